// With no sound server every audio call fails quietly: logged, nothing raised, nothing crashes.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <cstdlib>
#include <thread>

#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"
#include "Platforms/MacOS/Aurwick/ThruEngine.h"
#include "Core/Base/VistrelException.h"
#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "host/posix/Process.h"
#include "tests/support/core/WaitUntil.h"

namespace {

// Before anything connects: a server address where nothing listens.
struct NoServer
{
    NoServer() { setenv("PULSE_SERVER", "unix:/nonexistent/vistrel-test-no-server", 1); }
} const noServer;

TEST(NoServerTest, DeviceManagerFindsNothingAndChangesNothing)
{
    auto& m = Tolbek::Aurwick::AudioDeviceManager::Instance();
    EXPECT_FALSE(m.CanGrab());
    EXPECT_TRUE(m.GetDevices().empty());
    EXPECT_EQ(m.GetInitialOutput().id, 0u);
    m.StartGrabbing();
    EXPECT_FALSE(m.IsGrabbing());
    m.StopGrabbing();
    EXPECT_FLOAT_EQ(m.GetOutputAverageVolume(0x40000000u), 1.0f);
    m.SetDefaultOutput(Tolbek::Aurwick::AudioDeviceManager::DeviceInfo::nullDevice);
}

TEST(NoServerTest, ThruEngineDoesNotStart)
{
    Tolbek::Aurwick::ThruEngine engine;
    engine.SetDevices(0x40000001u, 0x40000000u);
    EXPECT_FALSE(engine.GetInputDevice().IsValid());
    EXPECT_FALSE(engine.Start());
    EXPECT_FALSE(engine.IsRunning());
}

TEST(NoServerTest, MicrophoneListsNothingAndRecordsNothing)
{
    testing::internal::CaptureStderr();
    const Tolbek::Core::Property list = Tolbek::Vistrel::MacMicrophoneCaptureSource::GetAvaliableDevices();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(list.GetName(), "");
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_NE(err.find("AudioObjectGetPropertyData (kAudioHardwarePropertyDevices) failed: 6"), std::string::npos)
        << err;

    boost::intrusive_ptr<Tolbek::Vistrel::MacMicrophoneCaptureSource> mic(
        new Tolbek::Vistrel::MacMicrophoneCaptureSource());
    Tolbek::Core::Property settings("root_id");
    settings.SetChildT<long long>("device_id", 0x80000000ll);
    Tolbek::Core::Property audio("audio");
    audio.SetChildT<long long>("quality_id", 2);
    settings.Add(audio);
    mic->SetSettings(settings);
    EXPECT_FALSE(mic->IsInitialized());
    // Without a server the start fails instead of recording an empty sound track.
    EXPECT_THROW(mic->StartCapture(), Tolbek::Vistrel::VistrelException);
    EXPECT_FALSE(mic->IsCapturing());
    EXPECT_FALSE(mic->Read());
}

// True once the process blocks SIGTERM (the watcher reads its signals from a descriptor).
bool BlocksSigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

TEST(NoServerTest, WatcherEndsWithAFailureWhenItCannotRestore)
{
    host::posix::SpawnOptions piped;
    piped.pipeStdin = true;
    auto watcher =
        host::posix::ChildProcess::Spawn(WATCHER_PATH, {"1073741825", "1073741824", "1073741824"}, piped);
    // Told to end only once it takes SIGTERM as a request (before that, the signal would kill it).
    ASSERT_TRUE(Tolbek::Vistrel::Testing::WaitUntil([&] { return BlocksSigterm(watcher->Pid()); }));
    EXPECT_EQ(watcher->Terminate(std::chrono::seconds(10)), 1);
    auto bad = host::posix::ChildProcess::Spawn(WATCHER_PATH, {"12x", "1", "1"}, piped);
    EXPECT_EQ(bad->WaitFor(std::chrono::milliseconds(3000)), 2);
}

} // namespace
