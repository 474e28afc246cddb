// The main window's sound source on the test sound server: the rows, the saved device, the check
// box, the provider, and the system-sound routing.

#include <QCheckBox>
#include <QFrame>
#include <QSlider>
#include <QStandardItemModel>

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
        if (model->item(i)->data(KIND).toInt() != SYSTEM_SOUND && model->item(i)->data(ID).isValid())
            EXPECT_TRUE(model->item(i)->text().startsWith("Monitor of ")) << model->item(i)->text().toStdString();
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
