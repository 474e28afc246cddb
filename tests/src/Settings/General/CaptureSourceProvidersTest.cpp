/*
 * Checks the choice of capture sources: which providers can be active together, which order they
 * are listed in, and how the preset screen sizes are read from a JSON file. The first group works
 * in memory, setting providers by type and reading back the combined settings. The second builds a
 * temporary folder laid out like an application bundle, writes the size file into it and
 * constructs a source or controller over its path. The file must therefore exist before the object
 * is built, as a missing or broken one makes the constructor throw. Only the last display checks
 * need an X server.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "Settings/CaptureSourceSettingsProvider.h"
#include "Settings/StandardScreenCaptureSource.h"

#ifndef VISTREL_SOURCE_DIR
#error "VISTREL_SOURCE_DIR must name the checkout"
#endif

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace {

// The smallest provider the tests need: its type decides which other one it replaces, and the id
// shows which of two calls won.
Property Provider(long long type, long long id)
{
    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE, type);
    provider.SetChildT<long long>(Keys::DEVICE_ID, id);
    return provider;
}

// Entries are taken by position, because several children may carry the same name and a lookup by
// name couldn't tell them apart.
std::vector<long long> TypesOf(Property const& tree)
{
    std::vector<long long> types;
    for (unsigned long i = 0; i < tree.Count(); ++i)
        types.push_back(tree[i][Keys::DEVICE_TYPE].GetInt64());
    return types;
}

TEST(CaptureSourceSettingsProvider, ExcludingPairsReplaceEachOther)
{
    struct Case {
        long long first, second;
        std::vector<long long> kept;
    };
    // A screen and a window exclude each other, as do microphone and system sound, and the later
    // call wins. The cursor variants exclude neither their plain form nor each other. The kept
    // types are in listing order, not call order: in the last row the microphone is set first but
    // listed second.
    Case const cases[] = {
        {SCREEN, WINDOW, {WINDOW}},
        {WINDOW, SCREEN, {SCREEN}},
        {MICROPHONE, SYSTEM_SOUND, {SYSTEM_SOUND}},
        {SYSTEM_SOUND, MICROPHONE, {MICROPHONE}},
        {SCREEN, SCREEN_WITH_CURSOR, {SCREEN, SCREEN_WITH_CURSOR}},
        {SCREEN_WITH_CURSOR, WINDOW_WITH_CURSOR, {SCREEN_WITH_CURSOR, WINDOW_WITH_CURSOR}},
        {MICROPHONE, SCREEN, {SCREEN, MICROPHONE}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        // A new object for each case, so nothing kept from the previous pair can affect the
        // result.
        CaptureSourceSettingsProvider providers;
        providers.SetProvider(Provider(c.first, 1));
        providers.SetProvider(Provider(c.second, 2));
        EXPECT_EQ(TypesOf(providers.GetCaptureSettings()), c.kept);
    }
}

TEST(CaptureSourceSettingsProvider, SecondProviderOfATypeReplacesTheFirst)
{
    CaptureSourceSettingsProvider providers;
    providers.SetProvider(Provider(SCREEN, 1));
    providers.SetProvider(Provider(SCREEN, 2));
    Property const settings = providers.GetCaptureSettings();
    ASSERT_EQ(settings.Count(), 1u);
    // The id 2 shows that the second call replaced the entry; the count alone would also fit if
    // the second had been ignored.
    EXPECT_EQ(settings[0][Keys::DEVICE_ID].GetInt64(), 2);
    EXPECT_EQ(providers.providerByType(SCREEN)[Keys::DEVICE_ID].GetInt64(), 2);
}

TEST(CaptureSourceSettingsProvider, MissingTypeGivesAnEmptyProviderThatIsNotListed)
{
    CaptureSourceSettingsProvider providers;
    providers.SetProvider(Provider(MICROPHONE, 5));
    // Asking for an absent type gives an unnamed, childless property and adds nothing: the listing
    // below still holds just the microphone.
    Property const missing = providers.providerByType(WINDOW);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(missing.GetName(), "");
    EXPECT_EQ(missing.Count(), 0u);
    Property const settings = providers.GetCaptureSettings();
    EXPECT_EQ(settings.GetName(), "root_id");
    EXPECT_EQ(TypesOf(settings), std::vector<long long>({MICROPHONE}));
}

TEST(CaptureSourceSettingsProvider, DisplayComesBeforeSoundWhateverTheOrderOfSetting)
{
    CaptureSourceSettingsProvider providers;
    providers.SetProvider(Provider(SYSTEM_SOUND, 7));
    providers.SetProvider(Provider(SCREEN, 1));
    EXPECT_EQ(TypesOf(providers.GetCaptureSettings()), std::vector<long long>({SCREEN, SYSTEM_SOUND}));
    providers.UnsetProviderByType(SCREEN);
    // Unsetting a type that is already gone does nothing, and the sound provider stays.
    providers.UnsetProviderByType(SCREEN);
    EXPECT_EQ(TypesOf(providers.GetCaptureSettings()), std::vector<long long>({SYSTEM_SOUND}));
}

TEST(CaptureSourceSettingsProvider, UnnamedProviderWithChildrenIsListed)
{
    CaptureSourceSettingsProvider providers;
    Property unnamed = Provider(SCREEN, 3);
    // An absent provider also has an empty name, so the name alone must not decide what is listed.
    // This one still has its type and id as children and counts.
    unnamed.SetName("");
    providers.SetProvider(unnamed);
    EXPECT_EQ(providers.GetCaptureSettings().Count(), 1u);
}

TEST(CaptureSourceSettingsProvider, ProviderWithoutTypeIsRefused)
{
    CaptureSourceSettingsProvider providers;
    // The type is the key a provider is stored under, so one without it throws, and the count of 0
    // shows that nothing was stored before the exception.
    EXPECT_ANY_THROW(providers.SetProvider(Property(Keys::ROOT_ID)));
    EXPECT_EQ(providers.GetCaptureSettings().Count(), 0u);
}

// Each test gets a new fixture and so a new folder, which is deleted with it. The file is not
// created here, which lets a test start without one.
class StandardProvidersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(m_bundle.filePath("Contents/Resources"))); }

    // Opening for writing truncates, so a second call replaces the text. The file is closed, and
    // its data flushed, when the function returns, so a source built next reads all of it.
    void WriteFile(QByteArray const& text)
    {
        QFile file(m_bundle.filePath("Contents/Resources/standard_providers_utf-8.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_bundle;
};

TEST_F(StandardProvidersTest, EntriesAreReadInFileOrder)
{
    // The key root_id repeats on purpose. A reader that keeps one value per key would return a
    // single entry, so the count of 3 proves that duplicates survive, and the different widths
    // prove their order. An unknown key such as "extra" is carried along.
    WriteFile(R"({"root_id": {"screen_type": 1, "capture_area": {"size": {"width": 640, "height": 480}}},
                  "root_id": {"screen_type": 2, "capture_area": {"size": {"width": 1280, "height": 720}}},
                  "root_id": {"screen_type": 2, "extra": "kept", "capture_area": {"size": {"width": 854, "height": 480}}}})");
    StandardScreenCaptureSource source(m_bundle.path());
    Property const devices = source.GetAvaliableDevices();
    ASSERT_EQ(devices.Count(), 3u);
    EXPECT_EQ(devices[0][Keys::CAPTURE_AREA][Keys::SIZE][Keys::WIDTH].GetInt64(), 640);
    EXPECT_EQ(devices[1][Keys::SCREEN_TYPE].GetInt64(), 2);
    EXPECT_EQ(devices[2]["extra"].GetString(), "kept");
}

TEST_F(StandardProvidersTest, MissingOrMalformedFileBuildsNoSource)
{
    EXPECT_ANY_THROW(StandardScreenCaptureSource{m_bundle.path()});
    // Cut off after the opening braces, so the file exists but can't be parsed. The controller
    // must let that failure through as well.
    WriteFile("{\"root_id\": {");
    EXPECT_ANY_THROW(StandardScreenCaptureSource{m_bundle.path()});
    EXPECT_ANY_THROW(CaptureSourceProvidersController{m_bundle.path()});
}

// The shipped file: standard sizes first, then widescreen ones, nothing else, sizes a recording can take.
TEST_F(StandardProvidersTest, ShippedFileListsStandardThenWidescreenSizes)
{
    QFile shipped(QString(VISTREL_SOURCE_DIR) + "/resources/standard_providers_utf-8.json");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The shipped text goes through the same bundle path and loader as the handwritten samples.
    WriteFile(shipped.readAll());
    StandardScreenCaptureSource source(m_bundle.path());
    Property const devices = source.GetAvaliableDevices();
    ASSERT_GE(devices.Count(), 6u);
    int standard = 0, wide = 0;
    // Types may only stay or rise: 1, 1, 2, 2 passes, while 1, 2, 1 fails at the third entry.
    // Starting at 1 lets the first entry be of either type.
    long long previousType = 1;
    for (unsigned long i = 0; i < devices.Count(); ++i) {
        Property const& entry = devices[i];
        long long const type = entry[Keys::SCREEN_TYPE].GetInt64();
        // Stops the test at once, since the counting below treats everything that is not 1 as
        // widescreen.
        ASSERT_TRUE(type == 1 || type == 2) << i;
        EXPECT_GE(type, previousType) << "a standard size after a widescreen one at " << i;
        previousType = type;
        (type == 1 ? standard : wide)++;
        long long const width = entry[Keys::CAPTURE_AREA][Keys::SIZE][Keys::WIDTH].GetInt64();
        long long const height = entry[Keys::CAPTURE_AREA][Keys::SIZE][Keys::HEIGHT].GetInt64();
        EXPECT_GT(width, height);
        // Video formats that halve the colour planes in both directions need even sides.
        EXPECT_EQ(width % 2, 0);
        EXPECT_EQ(height % 2, 0);
        // The ratio 1.5 separates the groups: 640x480 gives 1.33 and 1280x720 gives 1.78. The cast
        // matters, as whole-number division would turn both into 1.
        if (type == 2)
            EXPECT_GE(static_cast<double>(width) / height, 1.5) << width << "x" << height;
        else
            EXPECT_LT(static_cast<double>(width) / height, 1.5) << width << "x" << height;
    }
    EXPECT_GE(standard, 3);
    EXPECT_GE(wide, 3);
}

TEST_F(StandardProvidersTest, ControllerListsDisplaysThenFileEntries)
{
    WriteFile(R"({"root_id": {"screen_type": 1, "capture_area": {"size": {"width": 640, "height": 480}}},
                  "root_id": {"screen_type": 1, "capture_area": {"size": {"width": 800, "height": 600}}},
                  "root_id": {"screen_type": 1, "capture_area": {"size": {"width": 1024, "height": 768}}},
                  "root_id": {"screen_type": 2, "capture_area": {"size": {"width": 1280, "height": 720}}},
                  "root_id": {"screen_type": 2, "capture_area": {"size": {"width": 1920, "height": 1080}}}})");
    CaptureSourceProvidersController controller(m_bundle.path());
    // A type this controller doesn't list gives an unnamed empty property, and -1 stands for no
    // current device. These checks come before the skip, so they run without a server too.
    Property const other = controller.GetAvaliableDevicesByType(WEB_CAMERA);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(other.GetName(), "");
    EXPECT_EQ(controller.GetCurrentDeviceByType(WINDOW), -1);
    EXPECT_EQ(controller.GetCurrentDeviceByType(MICROPHONE), -1);
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the display list needs the X server";
    Property const displays = controller.GetAvaliableDevicesByType(SCREEN);
    // One display of the test server plus the five entries of the file.
    ASSERT_EQ(displays.Count(), 6u);
    // Type 0 marks a real display, while the file's entries use 1 and 2. Its id must be the one
    // reported as current.
    EXPECT_EQ(displays[0][Keys::SCREEN_TYPE].GetInt64(), 0);
    EXPECT_EQ(displays[0][Keys::DEVICE_ID].GetInt64(), controller.GetCurrentDeviceByType(SCREEN));
    std::vector<long long> widths;
    // Starts at 1 to pass over the display, whose size depends on the server.
    for (unsigned long i = 1; i < displays.Count(); ++i)
        widths.push_back(displays[i][Keys::CAPTURE_AREA][Keys::SIZE][Keys::WIDTH].GetInt64());
    EXPECT_EQ(widths, std::vector<long long>({640, 800, 1024, 1280, 1920}));
}

} // namespace
