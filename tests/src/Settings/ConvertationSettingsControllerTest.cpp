/*
 * Checks how conversion presets are loaded, ordered, looked up and saved, and how the user
 * settings object hands out its two controllers. The fixture points the data folder at a temporary
 * directory and creates the one application object before any controller asks for a path. A
 * controller starts empty, LoadSettings fills it from the resources folder, and SetUserPresets
 * writes to disk straight away, so a second controller can stand for a restart. The tests share
 * that data folder, which is why the preset file is removed before each of them.
 */
#include "Settings/ConvertationSettingsController.h"
#include "Settings/UserSettingsController.h"

#include "sdk/clientapi/PresetStorage.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/SettingsManager.h"
#include "tests/src/Tracking/FakeGeneralSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

using namespace Tolbek;
using namespace Tolbek::Vistrel;

namespace {

std::string const kResources = VISTREL_SOURCE_DIR "/resources";

// The source preset is const, so a clone is changed. Apart from the id it differs from the
// original only by the user tag, which is how a test tells the two apart when the ids are equal.
boost::intrusive_ptr<Conf::IPreset const> UserCopy(boost::intrusive_ptr<Conf::IPreset const> const& preset,
                                                   std::string const& id)
{
    boost::intrusive_ptr<Conf::Preset> copy = preset->Clone();
    copy->SetId(id);
    copy->AddTag(Conf::IPreset::KEY_USER_PRESET);
    return copy;
}

std::vector<std::string> Ids(PresetList const& presets)
{
    std::vector<std::string> ids;
    for (auto const& p : presets)
        ids.push_back(p->GetId());
    return ids;
}

class ConvertationSettingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so the folder lasts for the whole run; a local one would be deleted when this
        // function returns, while the variable still named it.
        static QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        static int argc = 1;
        static char name[] = "vistrel";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            // Qt picks its platform plugin while the application is constructed, so this must come
            // first. It lets the suite run without a display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            new Gui::Application(argc, argv);
        }
        // Both names become part of the data path, which the first test expects to contain
        // /Tolbek/vistrel.
        QCoreApplication::setOrganizationName("Tolbek");
        QCoreApplication::setApplicationName("vistrel");
    }
    void SetUp() override
    {
        // The probe is only there to learn the path. Removing a file that doesn't exist just
        // returns false, so the first test is fine too.
        ConvertationSettingsController probe;
        QFile::remove(probe.GetUserPresetsFilePath());
    }
};

TEST_F(ConvertationSettingsTest, ListsAreEmptyUntilLoadedThenHoldTheStandardPresetsInOrder)
{
    ConvertationSettingsController settings;
    EXPECT_TRUE(settings.GetUserPresetsFilePath().endsWith("/Tolbek/vistrel/user_presets-utf8.txt"));
    EXPECT_TRUE(QFileInfo(QFileInfo(settings.GetUserPresetsFilePath()).path()).isDir()) << "the data folder is made";
    EXPECT_TRUE(settings.GetAllStandardPresets().empty());
    EXPECT_TRUE(settings.GetUserPresets().empty());
    EXPECT_FALSE(settings.GetConvertationPreset("mp4_h264_720p"));

    settings.LoadSettings(kResources);
    // The expected order is read from the order file itself, so the two lists must match exactly:
    // a named preset that is not loaded, or a loaded one that is not named, fails here.
    EXPECT_EQ(ClientAPI::PresetOrderer::Create(kResources + "/PresetsOrder-utf8.json")->GetOrder(),
              Ids(settings.GetAllStandardPresets()));
    EXPECT_TRUE(settings.GetUserPresets().empty());
    ASSERT_TRUE(settings.GetConvertationPreset("mp4_h264_720p"));
    EXPECT_FALSE(settings.GetConvertationPreset("MP4_H264_720P")) << "identifiers match exactly";
}

TEST_F(ConvertationSettingsTest, UserPresetsAreSavedAtOnceAndAStandardPresetWinsOverAUserOne)
{
    // The name differs from plain "C", so the string comparison after saving can tell a restored
    // locale from one left changed.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    {
        ConvertationSettingsController settings;
        settings.LoadSettings(kResources);
        auto const base = settings.GetConvertationPreset("mp4_h264_480p");
        // "mine" is handed over first but expected second, so the result can't simply be the order
        // of the call.
        settings.SetUserPresets({UserCopy(base, "mine"), UserCopy(base, "mp4_h264_480p")});
        EXPECT_STREQ("C.UTF-8", std::setlocale(LC_NUMERIC, nullptr)) << "the locale is put back";
        EXPECT_TRUE(QFileInfo(settings.GetUserPresetsFilePath()).isFile());
        // In the storage's order: an identifier the order file names comes first.
        EXPECT_EQ((std::vector<std::string>{"mp4_h264_480p", "mine"}), Ids(settings.GetUserPresets()));
        // Two presets now share this id. The missing user tag proves that the standard one was
        // returned.
        auto const found = settings.GetConvertationPreset("mp4_h264_480p");
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->HasTag(Conf::IPreset::KEY_USER_PRESET));
        ASSERT_TRUE(settings.GetConvertationPreset("mine"));
    }
    std::setlocale(LC_NUMERIC, "C");
    // After a restart the user's presets come back in their order.
    ConvertationSettingsController restarted;
    restarted.LoadSettings(kResources);
    EXPECT_EQ((std::vector<std::string>{"mp4_h264_480p", "mine"}), Ids(restarted.GetUserPresets()));

    // An empty hand-over still writes the file; presets it does not name stay.
    QFile::remove(restarted.GetUserPresetsFilePath());
    // The file was removed just before, so finding it again proves that this call wrote it.
    restarted.SetUserPresets({});
    EXPECT_TRUE(QFileInfo(restarted.GetUserPresetsFilePath()).isFile());
    EXPECT_EQ(2u, restarted.GetUserPresets().size());
}

TEST_F(ConvertationSettingsTest, UserSettingsMakeBothControllersOverTheApplicationsStore)
{
    QTemporaryDir folder;
    boost::shared_ptr<Gui::ISettingsManager> store(new Gui::SettingsManager(folder.filePath("settings.ini")));
    // The value travels from this store through the application to the general controller, which
    // must report 25 below.
    store->SetDouble("frame_rate", 25.0);
    // The store has to be installed before the default constructor runs, as that takes it from the
    // application.
    Gui::Application::Instance()->SetSettingsManager(store);
    {
        UserSettingsController user;
        EXPECT_EQ(APP_MODE_DEFAULT, user.GetWorkMode());
        ASSERT_TRUE(user.GetConvertationSettingsController());
        ASSERT_TRUE(user.GetGeneralSettingsController());
        EXPECT_DOUBLE_EQ(25.0, user.GetGeneralSettingsController()->GetFrameRate());
        EXPECT_TRUE(user.GetConvertationSettingsController()->GetAllStandardPresets().empty()) << "loaded later";
    }
    // Takes the store out of the shared application again, since its folder disappears at the end
    // of this test. The settings object is already gone by then.
    Gui::Application::Instance()->SetSettingsManager(boost::shared_ptr<Gui::ISettingsManager>());
}

TEST_F(ConvertationSettingsTest, UserSettingsOwnBothControllersAndAWorkMode)
{
    boost::shared_ptr<IConvertationSettingsController> conversion(new ConvertationSettingsController);
    boost::shared_ptr<IGeneralSettingsController> general(new FakeGeneralSettings);
    UserSettingsController user(conversion, general);
    EXPECT_EQ(APP_MODE_DEFAULT, user.GetWorkMode());
    user.SetWorkMode(AppMode(2));
    EXPECT_EQ(AppMode(2), user.GetWorkMode());
    // Pointer equality: the very objects passed in come back, not copies.
    EXPECT_EQ(conversion, user.GetConvertationSettingsController());
    EXPECT_EQ(general, user.GetGeneralSettingsController());
}

}  // namespace
