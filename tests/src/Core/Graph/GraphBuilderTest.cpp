/*
 * Runs CaptureGraphBuilder against a real project in a temporary folder and checks what it makes
 * and what it refuses. Settings and Devices create the two property trees that BuildCaptureGraph
 * takes, and the results are read from the builder's lists, the project's source lists and the
 * files in the bundle. A refused build has to throw an error that tells the reason and must not
 * register a source in the project.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <boost/exception/get_error_info.hpp>

#include "CaptureProject/Project.h"
#include "Core/CaptureGraphBuilder.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "tests/support/core/CaptureGraphDoubles.h"

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace {

// The default size is acceptable, so a test spoils just the value it is about: Settings(0, 0, 0)
// is codec 0 with a 0x0 frame.
Property Settings(long long codec, long long width = 640, long long height = 480)
{
    Property settings(Keys::ROOT_ID);
    Property& video = settings.SetChild(Keys::VIDEO);
    video.SetChildT<long long>(Keys::CODEC_ID, codec);
    video.SetChildT<double>(Keys::FRAME_RATE, 30.0);
    video.SetChild(Keys::FRAME_SIZE).SetChildT<long long>(Keys::WIDTH, width);
    // Looks up the frame size node created by the line above, so the width has to be set first.
    video[Keys::FRAME_SIZE].SetChildT<long long>(Keys::HEIGHT, height);
    settings.SetChild(Keys::AUDIO).SetChildT<long long>(Keys::QUALITY_ID, 3);
    Property& cursor = settings.SetChild(Keys::CURSOR);
    cursor.SetChildT<bool>(Keys::HIDE_CURSOR, false);
    cursor.SetChildT<bool>(Keys::USE_CLICK_SOUNDS, false);
    return settings;
}

// Adds one node per type, with device id 0 throughout; an empty list gives a root without devices.
Property Devices(std::vector<long long> const& types)
{
    Property devices(Keys::ROOT_ID);
    for (long long type : types) {
        Property device(Keys::ROOT_ID);
        device.SetChildT<long long>(Keys::DEVICE_TYPE, type);
        device.SetChildT<long long>(Keys::DEVICE_ID, 0);
        devices.Add(device);
    }
    return devices;
}

class GraphBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_project = Project::CreateProject(m_dir.filePath("VistrelProject1.tvlproj").toStdString() + "/");
        m_builder.reset(new CaptureGraphBuilder(*m_project));
    }

    QStringList BundleFiles() const
    {
        return QDir(QString::fromStdString(m_project->GetProjectPath())).entryList(QDir::Files);
    }

    void Build(Property const& settings, Property const& devices)
    {
        m_builder->BuildCaptureGraph(settings, devices, nullptr, nullptr);
    }

    // The order matters: members are destroyed in reverse, so the builder goes before the project
    // it was given, and the temporary folder is removed last.
    QTemporaryDir m_dir;
    boost::shared_ptr<IProject> m_project;
    std::unique_ptr<CaptureGraphBuilder> m_builder;
};

TEST_F(GraphBuilderTest, NoDevicesGiveAConverterAndNothingElse)
{
    Build(Settings(0), Devices({}));
    std::vector<boost::intrusive_ptr<ICaptureSource>> sources;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>> converters;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>> filters;
    EXPECT_EQ(m_builder->GetCaptureSourceList(sources), 0u);
    EXPECT_EQ(m_builder->GetConverterList(converters), 1u);
    EXPECT_EQ(m_builder->GetAudioVolumeFilterList(filters), 0u);
    EXPECT_EQ(m_project->GetVideoSources().Count(), 0u);
    EXPECT_EQ(m_project->GetAudioSources().Count(), 0u);
    // Uses the same builder a second time, with the other codec; the tests below create a new
    // builder for each case.
    EXPECT_NO_THROW(Build(Settings(1), Devices({}))) << "a build without sources may be repeated";
}

TEST_F(GraphBuilderTest, BadInputIsRefusedBeforeAnyFileIsMade)
{
    struct Case {
        char const* what;
        Property settings;
        Property devices;
        char const* message;
    };
    Property untyped = Devices({});
    // A device node without a DEVICE_TYPE child, which Devices cannot produce.
    untyped.Add(Property(Keys::ROOT_ID));
    Case const cases[] = {
        {"codec 2", Settings(2), Devices({SCREEN}), "Bad codec id"},
        {"codec -1", Settings(-1), Devices({}), "Bad codec id"},
        {"no device type", Settings(0), untyped, "Device type is not specified!"},
        {"empty frame", Settings(0, 0, 0), Devices({SCREEN}), "0x0 is too small"},
        {"one pixel high", Settings(1, 640, 1), Devices({MICROPHONE, WINDOW}), "640x1 is too small"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new builder but the same project, so a source registered by one case
        // would also show up in the later ones.
        CaptureGraphBuilder builder(*m_project);
        try {
            builder.BuildCaptureGraph(c.settings, c.devices, nullptr, nullptr);
            // Reached only if the build did not throw; without it, accepted bad input would pass
            // unnoticed.
            ADD_FAILURE() << "built";
        } catch (std::exception const& e) {
            // Searches the full diagnostic text because a message attached as boost error info
            // need not appear in what().
            EXPECT_NE(boost::diagnostic_information(e).find(c.message), std::string::npos)
                << boost::diagnostic_information(e);
        }
        EXPECT_TRUE(BundleFiles().filter("video_").isEmpty()) << BundleFiles().join(",").toStdString();
        EXPECT_EQ(m_project->GetVideoSources().Count(), 0u);
    }
}

TEST_F(GraphBuilderTest, DeviceKindWithoutCreatorNamesTheKind)
{
    for (long long type : {4LL, 32LL, 64LL, 3LL}) {
        SCOPED_TRACE(type);
        CaptureGraphBuilder builder(*m_project);
        try {
            // The codec and frame size are valid here, which leaves the device kind as the reason
            // for the refusal.
            builder.BuildCaptureGraph(Settings(0), Devices({type}), nullptr, nullptr);
            ADD_FAILURE() << "built";
        } catch (VistrelException const& e) {
            DeviceTypeId const* kind = boost::get_error_info<CapDeviceTypeId>(e);
            // get_error_info returns null when the exception lacks that information, so the
            // pointer is checked before it is read.
            ASSERT_TRUE(kind);
            EXPECT_EQ(*kind, type);
            std::string const* description = boost::get_error_info<ErrDescription>(e);
            ASSERT_TRUE(description);
            EXPECT_EQ(*description, "Creator function has not been found for specified DeviceTypeId");
        }
        EXPECT_EQ(m_project->GetVideoSources().Count(), 0u);
        EXPECT_EQ(m_project->GetAudioSources().Count(), 0u);
    }
}

} // namespace
