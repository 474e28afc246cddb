// The main window's sound source on the test sound server: the rows, the saved device, the check
// box, the provider, and the system-sound routing.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QSlider>
#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FakeAudioDevices.h"
#include "MainWindowFixture.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"
#include "PluggableInput.h"
#include "tests/support/core/ServerDefaults.h"

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;
using Tolbek::Aurwick::AudioDeviceManager;

namespace {

int const ID = Qt::UserRole + 1;
int const KIND = Qt::UserRole + 2;

class VLMainWindowAudio : public MainWindowTest
{
protected:
    ~VLMainWindowAudio() override
    {
        window.reset();
        // The environment's default output is put back for the tests after this one.
        AudioDeviceManager::Instance().StopGrabbing();
    }
    QComboBox* Devices() const { return Child<QComboBox>("audioDevicesComboBox"); }
    int RowOf(QString const& text) const { return Devices()->findText(text); }
    void Choose(int row)
    {
        Devices()->setCurrentIndex(row);
        emit Devices()->activated(row);
    }
    static std::string DefaultSink() { return Tolbek::Vistrel::Testing::ServerDefaultSink(); }
    static std::string DefaultSinkOnceItIs(std::string const& name)
    {
        return Tolbek::Vistrel::Testing::ServerDefaultSinkOnceItIs(name);
    }
    void SaveDevice(std::string const& uid)
    {
        GuiTestEnvironment::App()->GetSettingsManager()->SetString("user_audio_device_uid", uid);
    }
    std::string SavedDevice() const
    {
        return GuiTestEnvironment::App()->GetSettingsManager()->GetString("user_audio_device_uid", "?");
    }
    // The id a row gives its input; 0 while no row has that text.
    long long IdOfRow(QString const& text) const
    {
        int const row = RowOf(text);
        return row < 0 ? 0 : Devices()->itemData(row, ID).toLongLong();
    }
    // The stored sound provider: {type, id, volume}, or type 0 when none is stored.
    struct Sound
    {
        long long type = 0;
        long long id = 0;
        double volume = 0;
    };
    Sound StoredSound()
    {
        Sound sound;
        for (DeviceTypeId type : {MICROPHONE, SYSTEM_SOUND}) {
            Tolbek::Core::Property const provider = Provider(type);
            if (provider.Count() == 0)
                continue;
            EXPECT_EQ(sound.type, 0) << "two sound providers";
            sound.type = provider["device_type"].GetInt64();
            sound.id = provider["device_id"].GetInt64();
            sound.volume = provider["volume"].GetDouble();
        }
        return sound;
    }
};

TEST_F(VLMainWindowAudio, RowsListTheInputsThenTheOutputsMonitorsThenSystemSound)
{
    VISTREL_REQUIRE_DISPLAY();
    Create();
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(Devices()->model());
    ASSERT_GE(model->rowCount(), 4);
    EXPECT_EQ(model->item(0)->text(), "Devices");
    EXPECT_FALSE(model->item(0)->isEnabled());
    EXPECT_EQ(RowOf("Tolbek Aurwick"), -1);  // the loop-back device is offered as System Sound
    EXPECT_EQ(RowOf("Monitor of Tolbek Aurwick"), -1);
    struct Row
    {
        char const* text;
        char const* device;  // the device's own name
        int kind;
    };
    // The environment's microphone first (the default input), the outputs' monitors after it, named
    // as such and never like the outputs themselves.
    std::vector<Row> const rows = {{"Test Microphone", "Test Microphone", MICROPHONE},
                                   {"Monitor of Speakers", "Speakers", MICROPHONE},
                                   {"Monitor of Soundflower (2ch)", "Soundflower (2ch)", SOUNDFLOWER}};
    for (Row const& row : rows) {
        int const index = RowOf(row.text);
        ASSERT_GT(index, 0) << row.text;
        EXPECT_EQ(model->item(index)->data(KIND).toInt(), row.kind) << row.text;
        EXPECT_EQ(model->item(index)->data(ID).toLongLong(),
                  static_cast<long long>(AudioDeviceManager::Instance().FindDeviceByName(row.device).id));
        EXPECT_EQ(RowOf(row.device), row.text == std::string(row.device) ? index : -1) << row.device;
    }
    EXPECT_EQ(RowOf("Test Microphone"), 1);
    for (int i = 2; i < model->rowCount(); ++i) {
        if (model->item(i)->data(KIND).toInt() != SYSTEM_SOUND && model->item(i)->data(ID).isValid()) {
            EXPECT_TRUE(model->item(i)->text().startsWith("Monitor of ")) << model->item(i)->text().toStdString();
        }
    }
    int const last = model->rowCount() - 1;
    EXPECT_EQ(model->item(last)->text(), "System Sound");
    EXPECT_EQ(model->item(last)->data(ID).toInt(), -1);
    EXPECT_EQ(model->item(last)->data(KIND).toInt(), SYSTEM_SOUND);
    EXPECT_EQ(model->item(last - 1)->data(Qt::AccessibleDescriptionRole).toString(), "separator");
    // Nothing saved, as at a first start: the microphone is chosen.
    EXPECT_EQ(Devices()->currentIndex(), 1);
    EXPECT_EQ(Devices()->currentText(), "Test Microphone");
    EXPECT_EQ(StoredSound().id, model->item(1)->data(ID).toLongLong());

    // A monitor chosen before is found again by its uid.
    SaveDevice(AudioDeviceManager::Instance().FindDeviceByName("Speakers").uid);
    window.reset();
    Create();
    EXPECT_EQ(Devices()->currentText(), "Monitor of Speakers");
    EXPECT_EQ(StoredSound().id, static_cast<long long>(AudioDeviceManager::Instance().FindDeviceByName("Speakers").id));
}

TEST_F(VLMainWindowAudio, TheSavedDeviceComesBackAndTheBoxSwitchesSoundOnAndOff)
{
    VISTREL_REQUIRE_DISPLAY();
    AudioDeviceManager::DeviceInfo const microphone = AudioDeviceManager::Instance().FindDeviceByName("Test Microphone");
    ASSERT_FALSE(microphone.uid.empty());
    SaveDevice(microphone.uid);
    Create();
    EXPECT_EQ(Devices()->currentText(), "Test Microphone");
    Sound sound = StoredSound();
    EXPECT_EQ(sound.type, MICROPHONE);
    EXPECT_EQ(sound.id, static_cast<long long>(microphone.id));
    EXPECT_DOUBLE_EQ(sound.volume, 0.5);
    EXPECT_EQ(window->GetSoundDeviceId(), MICROPHONE);

    QCheckBox* box = Child<QCheckBox>("audioCheckBox");
    box->setChecked(false);
    EXPECT_EQ(StoredSound().type, 0);
    EXPECT_FALSE(Child<QFrame>("audioSettingsFrame")->isEnabled());
    EXPECT_FALSE(GuiTestEnvironment::App()->GetSettingsManager()->GetBool("user_audio_device_enabled", true));
    // The volume reaches the provider when a row is applied again.
    Child<QSlider>("volumeSlider")->setValue(30);
    box->setChecked(true);
    sound = StoredSound();
    EXPECT_EQ(sound.id, static_cast<long long>(microphone.id));
    EXPECT_DOUBLE_EQ(sound.volume, static_cast<double>(0.3f));

    // Switched off when the program ends: the next start keeps it off but shows the saved device.
    box->setChecked(false);
    window.reset();
    settingsProvider.reset(new FakeCaptureSourceSettingsProvider());
    Create();
    EXPECT_FALSE(Child<QCheckBox>("audioCheckBox")->isChecked());
    EXPECT_FALSE(Child<QFrame>("audioSettingsFrame")->isEnabled());
    EXPECT_EQ(Devices()->currentText(), "Test Microphone");
    EXPECT_EQ(StoredSound().type, 0);
}

TEST_F(VLMainWindowAudio, AChosenInputThatWasUnpluggedIsChosenAgainWhenItIsBack)
{
    VISTREL_REQUIRE_DISPLAY();
    PluggableInput microphone("pluggable_mic", "PluggableMicrophone");
    ASSERT_TRUE(microphone.PlugIn());
    long long const before = microphone.Id();
    SaveDevice("source:pluggable_mic");
    Create();
    ASSERT_EQ(Devices()->currentText(), "PluggableMicrophone");
    ASSERT_EQ(StoredSound().id, before);

    // Gone: the choice stays, so that a start names it, and another input is not chosen instead.
    ASSERT_TRUE(microphone.Unplug());
    GuiTestEnvironment::WaitFor([&] { return StoredSound().id != before; }, 1000);
    EXPECT_EQ(StoredSound().id, before);
    EXPECT_EQ(SavedDevice(), "source:pluggable_mic");
    Tolbek::Core::Property const provider = Provider(MICROPHONE);
    ASSERT_TRUE(provider.ChildExists("title"));
    EXPECT_EQ(provider["title"].GetString(), "PluggableMicrophone") << "a start names the input it misses";

    // Back under its name with a new id: chosen again, with that id.
    ASSERT_TRUE(microphone.PlugIn());
    long long const after = microphone.Id();
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return StoredSound().id == after; }, 10000))
        << "stored " << StoredSound().id << ", the input is " << after;
    EXPECT_EQ(Devices()->currentText(), "PluggableMicrophone");
    EXPECT_EQ(SavedDevice(), "source:pluggable_mic");
}

// An output of a test's own (a null sink): the list offers its monitor.
class PluggableOutput
{
public:
    PluggableOutput(std::string sinkName, std::string description)
        : m_sinkName(std::move(sinkName)), m_description(std::move(description))
    {
    }
    ~PluggableOutput() { Unplug(); }
    bool PlugIn()
    {
        FILE* out = popen(("pactl load-module module-null-sink sink_name=" + m_sinkName +
                           " sink_properties=device.description=" + m_description)
                              .c_str(),
                          "r");
        if (!out)
            return false;
        char line[64] = {};
        if (fgets(line, sizeof line, out))
            m_module = std::atoi(line);
        pclose(out);
        return m_module > 0;
    }
    void Unplug()
    {
        if (m_module > 0)
            std::system(("pactl unload-module " + std::to_string(m_module)).c_str());
        m_module = 0;
    }

private:
    std::string m_sinkName;
    std::string m_description;
    int m_module = 0;
};

// While the chosen input is gone, or while System Sound is chosen (the routing keeps the devices it
// took over), inputs still come and go: the list offers them as the server has them now, and the one
// the user picks is recorded from with its current id.
enum class Absent { CHOSEN_INPUT_UNPLUGGED, SYSTEM_SOUND_CHOSEN };

class VLMainWindowAudioWhile : public VLMainWindowAudio, public ::testing::WithParamInterface<Absent>
{
};

TEST_P(VLMainWindowAudioWhile, InputsThatComeOrComeBackAreListedWithTheirCurrentIds)
{
    VISTREL_REQUIRE_DISPLAY();
    PluggableInput chosen("chosen_mic", "ChosenMicrophone");
    PluggableInput other("other_mic", "OtherMicrophone");
    ASSERT_TRUE(chosen.PlugIn());
    ASSERT_TRUE(other.PlugIn());
    std::string const sinkBefore = DefaultSink();
    SaveDevice("source:chosen_mic");
    Create();
    ASSERT_EQ(Devices()->currentText(), "ChosenMicrophone");
    long long const otherBefore = other.Id();
    ASSERT_EQ(IdOfRow("OtherMicrophone"), otherBefore);
    if (GetParam() == Absent::CHOSEN_INPUT_UNPLUGGED) {
        ASSERT_TRUE(chosen.Unplug());
    } else {
        Choose(Devices()->count() - 1);
        ASSERT_EQ(DefaultSinkOnceItIs("aurwick"), "aurwick");
    }
    Sound const kept = StoredSound();

    // One input plugged out and in again (a new id), one new input, one new output.
    ASSERT_TRUE(other.Unplug());
    ASSERT_TRUE(other.PlugIn());
    PluggableInput late("late_mic", "LateMicrophone");
    ASSERT_TRUE(late.PlugIn());
    PluggableOutput output("late_output", "LateOutput");
    ASSERT_TRUE(output.PlugIn());
    ASSERT_NE(other.Id(), otherBefore);
    EXPECT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            return IdOfRow("OtherMicrophone") == other.Id() && IdOfRow("LateMicrophone") == late.Id() &&
                   RowOf("Monitor of LateOutput") > 0;
        },
        10000))
        << "listed: OtherMicrophone " << IdOfRow("OtherMicrophone") << " (now " << other.Id() << "), LateMicrophone "
        << IdOfRow("LateMicrophone") << " (now " << late.Id() << "), Monitor of LateOutput "
        << RowOf("Monitor of LateOutput");
    EXPECT_EQ(RowOf("LateOutput"), -1) << "an output is offered as its monitor";
    // Meanwhile the choice stays as it was: the missing input (a start names it), or the routing.
    EXPECT_EQ(Devices()->currentText(),
              GetParam() == Absent::CHOSEN_INPUT_UNPLUGGED ? QString("ChosenMicrophone") : QString("System Sound"));
    EXPECT_EQ(StoredSound().type, kept.type);
    EXPECT_EQ(StoredSound().id, kept.id);
    if (GetParam() == Absent::SYSTEM_SOUND_CHOSEN) {
        EXPECT_EQ(DefaultSink(), "aurwick") << "the routing keeps the output it took over";
    }

    // The input the user picks is recorded from with the id it has now, and saved by its uid.
    Choose(RowOf("OtherMicrophone"));
    Sound const sound = StoredSound();
    EXPECT_EQ(sound.type, MICROPHONE);
    EXPECT_EQ(sound.id, other.Id());
    EXPECT_EQ(SavedDevice(), "source:other_mic");
    EXPECT_EQ(DefaultSinkOnceItIs(sinkBefore), sinkBefore);
    // The list read again once the routing gave the devices back keeps that choice.
    EXPECT_FALSE(GuiTestEnvironment::WaitFor([&] { return Devices()->currentText() != "OtherMicrophone"; }, 1000));
    EXPECT_EQ(StoredSound().id, other.Id());
    Choose(RowOf("LateMicrophone"));
    EXPECT_EQ(StoredSound().id, late.Id());
    EXPECT_EQ(SavedDevice(), "source:late_mic");
}

INSTANTIATE_TEST_SUITE_P(Absent, VLMainWindowAudioWhile,
                         ::testing::Values(Absent::CHOSEN_INPUT_UNPLUGGED, Absent::SYSTEM_SOUND_CHOSEN),
                         [](::testing::TestParamInfo<Absent> const& info) {
                             return info.param == Absent::CHOSEN_INPUT_UNPLUGGED ? "TheChosenInputIsUnplugged"
                                                                                 : "SystemSoundIsChosen";
                         });

TEST_F(VLMainWindowAudio, ASavedInputMissingAtTheStartStaysSavedAndIsChosenOnceItIsBack)
{
    VISTREL_REQUIRE_DISPLAY();
    PluggableInput microphone("saved_mic", "SavedMicrophone");
    SaveDevice("source:saved_mic");
    Create();
    // The first input stands in, and is recorded from, while the saved one is missing.
    EXPECT_EQ(Devices()->currentIndex(), 1);
    long long const standIn = Devices()->itemData(1, ID).toLongLong();
    EXPECT_EQ(StoredSound().type, MICROPHONE);
    EXPECT_EQ(StoredSound().id, standIn);
    EXPECT_EQ(SavedDevice(), "source:saved_mic");
    // Neither the check box nor a list read again for another device saves the stand-in.
    QCheckBox* box = Child<QCheckBox>("audioCheckBox");
    box->setChecked(false);
    box->setChecked(true);
    EXPECT_EQ(StoredSound().id, standIn);
    PluggableInput other("unsaved_mic", "UnsavedMicrophone");
    ASSERT_TRUE(other.PlugIn());
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return RowOf("UnsavedMicrophone") > 0; }, 10000));
    EXPECT_EQ(Devices()->currentIndex(), 1);
    EXPECT_EQ(StoredSound().id, standIn);
    EXPECT_EQ(SavedDevice(), "source:saved_mic");

    // Plugged in: chosen, with the id it has now.
    ASSERT_TRUE(microphone.PlugIn());
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return StoredSound().id == microphone.Id(); }, 10000))
        << "stored " << StoredSound().id << ", the input is " << microphone.Id();
    EXPECT_EQ(Devices()->currentText(), "SavedMicrophone");
    EXPECT_EQ(StoredSound().type, MICROPHONE);
    EXPECT_EQ(SavedDevice(), "source:saved_mic");

    // Missing at the next start as well: still saved; the stand-in is saved once the user picks it.
    ASSERT_TRUE(microphone.Unplug());
    window.reset();
    Create();
    EXPECT_EQ(Devices()->currentIndex(), 1);
    EXPECT_EQ(SavedDevice(), "source:saved_mic");
    ASSERT_EQ(Devices()->currentText(), "Test Microphone");
    Choose(1);
    EXPECT_EQ(SavedDevice(), "source:test_mic");
}

TEST_F(VLMainWindowAudio, ALongNameIsWholeInTheListAndTheBoxStopsAtAWidthOfItsFont)
{
    VISTREL_REQUIRE_DISPLAY();
    PluggableInput microphone("long_mic", "AMicrophoneWithAVeryLongNameFromTheHubBehindTheScreen");
    ASSERT_TRUE(microphone.PlugIn());
    Create();
    QComboBox* box = Devices();
    auto fitted = [&](int pointSize) {
        QFont font = box->font();
        font.setPointSize(pointSize);
        box->setFont(font);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window.get(), &change);
        int const name = box->fontMetrics().horizontalAdvance(
            box->itemText(RowOf("AMicrophoneWithAVeryLongNameFromTheHubBehindTheScreen")));
        EXPECT_GE(box->view()->minimumWidth(), name) << pointSize << " pt: the list shows the name whole";
        EXPECT_LT(box->minimumWidth(), name) << pointSize << " pt: the box stops short of it";
        // Room for a name of twenty characters, whatever the font.
        EXPECT_GT(box->minimumWidth(), box->fontMetrics().averageCharWidth() * 20) << pointSize << " pt";
        return box->minimumWidth();
    };
    int const small = fitted(10);
    int const large = fitted(20);
    EXPECT_GT(large, small * 3 / 2) << "the limit grows with the font";
}

TEST_F(VLMainWindowAudio, SystemSoundRoutesTheOutputThroughTheVirtualDevice)
{
    VISTREL_REQUIRE_DISPLAY();
    std::string const before = DefaultSink();
    Create();
    Choose(Devices()->count() - 1);
    AudioDeviceManager::DeviceInfo const virtualDevice = AudioDeviceManager::Instance().GetAurwick();
    EXPECT_EQ(virtualDevice.name, "Tolbek Aurwick");
    EXPECT_EQ(DefaultSinkOnceItIs("aurwick"), "aurwick");
    Sound const sound = StoredSound();
    EXPECT_EQ(sound.type, SYSTEM_SOUND);
    EXPECT_EQ(sound.id, static_cast<long long>(virtualDevice.id));
    EXPECT_EQ(SavedDevice(), "SYSTEM_SOUND_FAKE_UID");
    EXPECT_EQ(window->GetSoundDeviceId(), SYSTEM_SOUND);

    // Another row puts the output back.
    Choose(RowOf("Test Microphone"));
    EXPECT_EQ(DefaultSinkOnceItIs(before), before);
    EXPECT_EQ(StoredSound().type, MICROPHONE);

    // So does quitting; the next start chooses System Sound again.
    Choose(Devices()->count() - 1);
    EXPECT_EQ(DefaultSinkOnceItIs("aurwick"), "aurwick");
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(DefaultSinkOnceItIs(before), before);
    EXPECT_EQ(controller.calls.back(), "Quit()");
    window.reset();
    AudioDeviceManager::Instance().StopGrabbing();
    Create();
    EXPECT_EQ(Devices()->currentText(), "System Sound");
}

TEST_F(VLMainWindowAudio, WithoutTheVirtualDeviceThePreviousSourceStays)
{
    VISTREL_REQUIRE_DISPLAY();
    FakeAudioDevices devices(FakeAudioDevices::NO_VIRTUAL_DEVICE);
    UrlRecorder urls;
    SaveDevice("SYSTEM_SOUND_FAKE_UID");  // saved, but there is nothing to record it with
    Create();
    EXPECT_EQ(Devices()->currentIndex(), 1);
    Sound const before = StoredSound();
    ASSERT_EQ(before.type, MICROPHONE);
    EXPECT_EQ(SavedDevice(), "SYSTEM_SOUND_FAKE_UID") << "the row standing in is not saved over the choice";

    Choose(Devices()->count() - 1);
    EXPECT_EQ(Devices()->currentIndex(), 1);
    Sound const after = StoredSound();
    EXPECT_EQ(after.type, MICROPHONE);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(urls.opened, std::vector<std::string>{controller.soundflowerHelpURL.toStdString()});
    EXPECT_TRUE(devices.backend->sinkCalls.empty());
    window.reset();
}

}  // namespace
