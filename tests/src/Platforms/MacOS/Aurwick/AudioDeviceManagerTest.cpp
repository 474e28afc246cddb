// The device manager's scans, defaults, volumes and watcher handling against a scripted server.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"
#include "Platforms/MacOS/Aurwick/ThruEngine.h"
#include "tests/support/core/WaitUntil.h"

using namespace Tolbek::Aurwick;
using host::pulse::Device;
using Info = AudioDeviceManager::DeviceInfo;

namespace {

// Ids far from any a real server hands out, so the thru engine finds none of these devices.
Device Sink(uint32_t id, std::string const& name, bool loopBack, std::vector<double> volumes = {1.0, 1.0})
{
    // Names derive from the id and the name: id 103 gives the sink "sink-103". With loopBack the
    // device also gets an input side, "sink-103.monitor", with a single channel at 0.5.
    Device d;
    d.id = id;
    d.name = name;
    d.uid = "sink:" + name;
    d.hasOutput = true;
    d.sinkName = "sink-" + std::to_string(id);
    d.outputVolumes = volumes;
    if (loopBack) {
        d.hasInput = true;
        d.sourceName = d.sinkName + ".monitor";
        d.inputVolumes = {0.5};
    }
    return d;
}

// An input-only device whose two channels, 0.8 and 0.6, average to 0.7.
Device Source(uint32_t id, std::string const& name)
{
    Device d;
    d.id = id;
    d.name = name;
    d.uid = "source:" + name;
    d.hasInput = true;
    d.sourceName = "source-" + std::to_string(id);
    d.inputVolumes = {0.8, 0.6};
    return d;
}

// Plays the sound server from plain fields. Tests edit the fields between calls to change what the
// next scan sees, and read the recorded calls to learn what the manager asked for. The fixture
// keeps a shared pointer to it, so the records can still be read after a manager is destroyed.
class FakeBackend : public IAudioBackend
{
public:
    int GetDefaults(std::string* sink, std::string* source) override
    {
        // A non-zero status returns before the out parameters are touched, as does ListDevices.
        if (failStatus)
            return failStatus;
        *sink = defaultSink;
        *source = defaultSource;
        return 0;
    }
    int ListDevices(std::vector<Device>* out) override
    {
        if (failStatus)
            return failStatus;
        *out = devices;
        return 0;
    }
    int SetDefaultSink(std::string const& name) override
    {
        // Logs each request, even one that repeats the current name, so tests can count calls as
        // well as see the final default.
        sinkCalls.push_back(name);
        defaultSink = name;
        return 0;
    }
    int SetDefaultSource(std::string const& name) override
    {
        defaultSource = name;
        return 0;
    }
    bool StartThru(ThruEngine&, unsigned int inputId, unsigned int outputId) override
    {
        // Only the pair of ids is recorded; the engine is left alone, and thruStarts decides
        // whether the start appears to work.
        thruCalls.push_back({inputId, outputId});
        return thruStarts;
    }

    int failStatus = 0;
    bool thruStarts = true;
    std::vector<std::pair<unsigned int, unsigned int>> thruCalls;
    std::vector<Device> devices;
    std::string defaultSink;
    std::string defaultSource;
    std::vector<std::string> sinkCalls;
};

// Gives each test the same four devices: plain speakers, two loop-back devices and a microphone.
// Tests change the backend before building a manager, or call LoadDevices afterwards to have the
// change seen.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = std::make_shared<FakeBackend>();
        backend->devices = {Sink(101, "Speakers", false, {0.8, 0.6}), Sink(102, "Soundflower (2ch)", true),
                            Sink(103, "Tolbek Aurwick", true), Source(104, "Microphone")};
        backend->defaultSink = "sink-101";
        backend->defaultSource = "source-104";
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = ::testing::TempDir() + "aurwick-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        // Names a file that does not exist, so grabbing runs without a watcher unless the test
        // calls WriteWatcher first.
        SetAudioDeviceWatcherPath(dir + "/missing watcher");
    }
    // The path is set through a free function and would otherwise outlast the fixture.
    void TearDown() override { SetAudioDeviceWatcherPath(""); }

    // A watcher script that writes its arguments and, on SIGTERM, "restored" (or, with ignoreTerm,
    // ignores SIGTERM).
    std::string WriteWatcher(bool ignoreTerm)
    {
        const std::string path = dir + "/Tolbek Audio Device Watcher";
        std::ofstream script(path);
        // The first echo overwrites the args file and the trap appends to it, so an orderly stop
        // leaves the ids on one line and "restored" on the next. The shell runs a trap only after
        // its current command ends, so the short sleep keeps the reaction to SIGTERM quick.
        script << "#!/bin/sh\n"
               << "echo \"$@\" > '" << dir << "/args'\n"
               << (ignoreTerm ? "trap '' TERM\n" : "trap 'echo restored >> \"" + dir + "/args\"; exit 0' TERM\n")
               << "while :; do sleep 0.05; done\n";
        // Closing flushes the buffered text, so the whole script is in the file before it can be
        // run.
        script.close();
        chmod(path.c_str(), 0700);
        SetAudioDeviceWatcherPath(path);
        return path;
    }
    std::string ReadArgs()
    {
        // A file that is not there yet reads as an empty string, which is what WaitForArgs polls
        // on.
        std::ifstream in(dir + "/args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool WaitForArgs()
    {
        return Tolbek::Vistrel::Testing::WaitUntil([this] { return !ReadArgs().empty(); });
    }

    std::shared_ptr<FakeBackend> backend;
    std::string dir;
};

TEST_F(ManagerTest, ScanSetsFlagsAndRoles)
{
    AudioDeviceManager m(backend);
    const auto devices = m.GetDevices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].flags, Info::OUTPUT | Info::DEFAULT_OUTPUT | Info::DEFAULT_SYSTEM_OUTPUT);
    EXPECT_EQ(devices[1].flags, Info::INPUT | Info::OUTPUT);
    EXPECT_EQ(devices[3].flags, Info::INPUT | Info::DEFAULT_INPUT);
    EXPECT_EQ(m.GetInitialOutput().id, 101u);
    EXPECT_EQ(m.GetInitialSystemOutput().id, 101u);
    EXPECT_EQ(m.GetCurrentInput().id, 104u);
    EXPECT_EQ(m.GetInputs().size(), 3u);
    EXPECT_EQ(m.GetOutputs().size(), 3u);
    EXPECT_EQ(m.GetDevicesByFlags(Info::INPUT | Info::OUTPUT).size(), 2u);
    EXPECT_EQ(m.FindDeviceByUid("sink:Tolbek Aurwick").id, 103u);
    EXPECT_EQ(m.FindDeviceIndexByName("Microphone"), 3);
    EXPECT_EQ(m.FindDeviceById(999).flags, 0);
    EXPECT_EQ(m.FindDeviceIndexById(999), -1);
}

TEST_F(ManagerTest, TheMakersDeviceWinsInEitherOrder)
{
    {
        // A new manager scans on construction, so each block sees the list as edited just before
        // it.
        AudioDeviceManager m(backend);
        EXPECT_EQ(m.GetAurwick().name, "Tolbek Aurwick");
    }
    // Puts the Tolbek device ahead of Soundflower, which shows that the choice goes by name and
    // not by scan order.
    std::swap(backend->devices[1], backend->devices[2]);
    {
        AudioDeviceManager m(backend);
        EXPECT_EQ(m.GetAurwick().name, "Tolbek Aurwick");
        EXPECT_TRUE(m.CanGrab());
    }
    backend->devices.erase(backend->devices.begin() + 1);   // only Soundflower left
    {
        AudioDeviceManager m(backend);
        EXPECT_EQ(m.GetAurwick().name, "Soundflower (2ch)");
        EXPECT_TRUE(m.CanGrab());
        EXPECT_TRUE(m.GetAurwick().CanGrab());
    }
    backend->devices.erase(backend->devices.begin() + 1);   // none
    {
        AudioDeviceManager m(backend);
        EXPECT_FALSE(m.CanGrab());
        EXPECT_EQ(m.GetAurwick().id, 0u);
        m.StartGrabbing();
        EXPECT_FALSE(m.IsGrabbing());
        EXPECT_TRUE(backend->sinkCalls.empty());
    }
}

TEST_F(ManagerTest, AVanishedDeviceKeepsItsEntryAndIsRefused)
{
    AudioDeviceManager m(backend);
    const Info before = m.FindDeviceById(102);
    backend->devices.erase(backend->devices.begin() + 1);
    backend->devices.insert(backend->devices.begin(), Sink(105, "USB Headset", false));   // ahead of the others
    m.LoadDevices();
    EXPECT_EQ(m.FindDeviceById(102).flags, 0);
    EXPECT_EQ(m.FindDeviceIndexById(102), 1);
    EXPECT_FALSE(m.IsDeviceValid(before));
    m.SetDefaultOutput(before);
    EXPECT_TRUE(backend->sinkCalls.empty());
    // The roles still name the devices found in them.
    EXPECT_EQ(m.GetInitialOutput().name, "Speakers");
    EXPECT_EQ(m.GetAurwick().name, "Tolbek Aurwick");
    EXPECT_EQ(m.FindDeviceIndexById(105), 4);
    // Back with the same id: the same entry, fresh flags.
    backend->devices.push_back(Sink(102, "Soundflower (2ch)", true));
    m.LoadDevices();
    EXPECT_EQ(m.FindDeviceIndexById(102), 1);
    EXPECT_EQ(m.FindDeviceById(102).flags, Info::INPUT | Info::OUTPUT);
}

TEST_F(ManagerTest, DefaultsNeedTheRightSide)
{
    AudioDeviceManager m(backend);
    m.SetDefaultOutput(m.FindDeviceById(104));   // an input only
    EXPECT_TRUE(backend->sinkCalls.empty());
    m.SetDefaultOutput(m.FindDeviceById(103));
    ASSERT_EQ(backend->sinkCalls.size(), 1u);
    EXPECT_EQ(backend->sinkCalls[0], "sink-103");
    m.SetDefaultInput(m.FindDeviceById(102));   // a loop-back device records through its monitor
    EXPECT_EQ(backend->defaultSource, "sink-102.monitor");
    Info stale = m.FindDeviceById(103);
    stale.flags = Info::OUTPUT;   // not the flags of the last scan
    m.SetDefaultOutput(stale);
    EXPECT_EQ(backend->sinkCalls.size(), 1u);
}

TEST_F(ManagerTest, AFailedScanLeavesNoRoles)
{
    AudioDeviceManager m(backend);
    // Any non-zero value makes both the defaults query and the device listing fail.
    backend->failStatus = 6;
    m.LoadDevices();
    EXPECT_FALSE(m.CanGrab());
    EXPECT_EQ(m.GetInitialOutput().id, 0u);
    EXPECT_EQ(m.GetDevices().size(), 4u);   // the list stays as it was
    m.StartGrabbing();
    EXPECT_FALSE(m.IsGrabbing());
    // The entry is still listed, but its volumes cannot be read, so the result is the fallback 1.0
    // and not the 0.7 of its channels.
    EXPECT_EQ(m.GetOutputAverageVolume(101), 1.0f);
}

TEST_F(ManagerTest, VolumesArePerChannelAveraged)
{
    AudioDeviceManager m(backend);
    // Two channels: (0.8 + 0.6) / 2 = 0.7.
    EXPECT_FLOAT_EQ(m.GetOutputAverageVolume(101), 0.7f);
    EXPECT_FLOAT_EQ(m.GetInputAverageVolume(104), 0.7f);
    EXPECT_FLOAT_EQ(m.GetInputAverageVolume(103), 0.5f);   // one channel
    EXPECT_FLOAT_EQ(m.GetInputAverageVolume(101), 1.0f);   // no input side
    EXPECT_FLOAT_EQ(m.GetOutputAverageVolume(999), 1.0f);  // gone
    // Id 0 stands for no device and reads as 0, unlike an unknown id, which reads as full volume.
    EXPECT_FLOAT_EQ(m.GetOutputAverageVolume(0), 0.0f);
}

TEST(CombineVolumesTest, Table)
{
    struct Case
    {
        bool mr;
        float m;
        bool ar;
        float a;
        bool br;
        float b;
        float expected;
        bool readable;
    };
    // With all three values readable the first scales the average of the other two: 0.5 * (0.8 +
    // 0.6) / 2 = 0.35. An unreadable value drops out, so the second row is 0.5 * 0.8 = 0.4. With
    // nothing readable the result is 1.0 and the flag is false.
    const Case cases[] = {
        {true, 0.5f, true, 0.8f, true, 0.6f, 0.35f, true},
        {true, 0.5f, true, 0.8f, false, 0, 0.4f, true},
        {true, 0.7f, false, 0, false, 0, 0.7f, true},
        {false, 0, true, 0.8f, true, 0.6f, 0.7f, true},
        {false, 0, false, 0, false, 0, 1.0f, false},
    };
    for (Case const& c : cases) {
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the test.
        bool readable = !c.readable;
        EXPECT_FLOAT_EQ(CombineVolumes(c.mr, c.m, c.ar, c.a, c.br, c.b, &readable), c.expected);
        EXPECT_EQ(readable, c.readable);
    }
}

TEST_F(ManagerTest, GrabbingStartsTheWatcherWithTheIdsAndItPutsTheOutputBack)
{
    WriteWatcher(false);
    AudioDeviceManager m(backend);
    m.StartGrabbing();
    ASSERT_TRUE(m.IsGrabbing());
    const int pid = m.GetWatcherPid();
    EXPECT_GT(pid, 0);
    ASSERT_EQ(backend->sinkCalls.size(), 2u);   // output and system output: one default sink
    EXPECT_EQ(backend->sinkCalls[0], "sink-103");
    ASSERT_TRUE(WaitForArgs());
    // The arguments are the virtual device's id, then the output and the system output to go back
    // to.
    EXPECT_EQ(ReadArgs(), "103 101 101\n");
    m.StartGrabbing();   // a second start does nothing
    EXPECT_EQ(m.GetWatcherPid(), pid);

    m.StopGrabbing();
    EXPECT_FALSE(m.IsGrabbing());
    EXPECT_EQ(m.GetWatcherPid(), 0);
    // Read without polling: StopGrabbing must not return before the watcher has finished
    // restoring.
    EXPECT_EQ(ReadArgs(), "103 101 101\nrestored\n");
    EXPECT_EQ(backend->sinkCalls.size(), 2u);   // the watcher put it back, not the program
    // A process that has ended keeps its /proc entry until its parent waits for it, so a missing
    // entry shows that it was reaped.
    EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << "the watcher was not reaped";
    m.StopGrabbing();   // a second stop does nothing
}

TEST_F(ManagerTest, WithoutAWatcherStopPutsTheOutputBackItself)
{
    AudioDeviceManager m(backend);
    m.StartGrabbing();
    ASSERT_TRUE(m.IsGrabbing());
    // The missing watcher does not prevent grabbing; it only leaves the process id at 0.
    EXPECT_EQ(m.GetWatcherPid(), 0);
    // Drops the calls made by the start, so what follows counts only those made by the stop.
    backend->sinkCalls.clear();
    m.StopGrabbing();
    ASSERT_FALSE(backend->sinkCalls.empty());
    EXPECT_EQ(backend->sinkCalls.back(), "sink-101");
    EXPECT_EQ(backend->defaultSink, "sink-101");
}

TEST_F(ManagerTest, AWatcherThatIgnoresTheStopIsKilledReapedAndTheProgramRestores)
{
    WriteWatcher(true);
    AudioDeviceManager m(backend);
    m.StartGrabbing();
    ASSERT_TRUE(WaitForArgs());
    const int pid = m.GetWatcherPid();
    ASSERT_GT(pid, 0);
    backend->sinkCalls.clear();
    m.StopGrabbing();
    // Checked right after the stop, so killing and reaping must both be done by the time it
    // returns.
    EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
    ASSERT_FALSE(backend->sinkCalls.empty());
    EXPECT_EQ(backend->defaultSink, "sink-101");
}

TEST_F(ManagerTest, APlayThroughThatFailsToStartLeavesTheDefaultOutputUnchanged)
{
    WriteWatcher(false);
    backend->thruStarts = false;
    AudioDeviceManager m(backend);
    EXPECT_FALSE(m.StartGrabbing());
    ASSERT_EQ(backend->thruCalls.size(), 1u);
    // The play-through is tried before the default sink is switched, which is why a failure here
    // leaves no sink call to undo.
    EXPECT_EQ(backend->thruCalls[0], std::make_pair(103u, 101u));   // the virtual device to the speakers
    EXPECT_FALSE(m.IsGrabbing());
    EXPECT_TRUE(backend->sinkCalls.empty());
    EXPECT_EQ(backend->defaultSink, "sink-101");
    EXPECT_EQ(m.GetWatcherPid(), 0);
    m.StopGrabbing();   // nothing to put back
    EXPECT_TRUE(backend->sinkCalls.empty());
}

TEST_F(ManagerTest, AlreadyOnTheVirtualDeviceNothingStarts)
{
    WriteWatcher(false);
    // Set before the manager is built, because its first scan fixes the output to play to. That
    // output would be device 103 itself, the same one the sound is taken from.
    backend->defaultSink = "sink-103";
    AudioDeviceManager m(backend);
    m.StartGrabbing();
    EXPECT_FALSE(m.IsGrabbing());
    EXPECT_EQ(m.GetWatcherPid(), 0);
    EXPECT_TRUE(backend->sinkCalls.empty());
}

TEST_F(ManagerTest, DestroyingAGrabbingManagerPutsTheOutputBack)
{
    {
        // The inner scope destroys the manager while it is still grabbing. No watcher runs here,
        // so the destructor has to restore the sink itself.
        AudioDeviceManager m(backend);
        m.StartGrabbing();
        ASSERT_TRUE(m.IsGrabbing());
    }
    EXPECT_EQ(backend->defaultSink, "sink-101");
}

} // namespace
