// The microphone source recording the test server's 440 Hz sine source "Test Microphone".

#include <gtest/gtest.h>

#include <iostream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "tests/host/pulse/ToneAnalysis.h"
#include "tests/support/core/SourceRules.h"

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace {

// Records from the inputs of a running sound server and checks packets, time stamps and failures.
// Most tests look a device up by its title, put its id and a quality number into a settings tree,
// apply that tree and only then start the source. Where a whole recording is collected, a second
// thread reads until it gets null, while the test thread sleeps and then stops the source. The
// packet list belongs to that reader until it is joined. The server has to offer "Test
// Microphone", "Tolbek Aurwick" and "Speakers" before the tests run.
long long DeviceIdOf(std::string const& title)
{
    const Property list = MacMicrophoneCaptureSource::GetAvaliableDevices();
    for (Property const& entry : list)
        if (entry["title"].GetString() == title)
            return entry["device_id"].GetInt64();
    // No device has this title. The tests assert an id above 0, so a missing device ends them here
    // and not in a later failure that is harder to read.
    return -1;
}

// The device id sits directly under the root, while the quality goes one level down, under
// "audio".
Property Settings(long long quality, long long deviceId)
{
    Property p("root_id");
    p.SetChildT<long long>("device_id", deviceId);
    Property audio("audio");
    audio.SetChildT<long long>("quality_id", quality);
    p.Add(audio);
    return p;
}

TEST(MicrophoneServerTest, InputListShowsTheTestInputs)
{
    const Property list = MacMicrophoneCaptureSource::GetAvaliableDevices();
    ASSERT_EQ(list.GetName(), "root_id");
    bool mic = false, aurwick = false, speakersAsInput = false;
    for (Property const& entry : list) {
        EXPECT_EQ(entry["device_type"].GetInt64(), 8);
        const std::string title = entry["title"].GetString();
        mic |= title == "Test Microphone";
        aurwick |= title == "Tolbek Aurwick";
        speakersAsInput |= title == "Speakers";
        // The uid the choice is saved by, and whether the input is an output's monitor.
        if (title == "Test Microphone") {
            EXPECT_EQ(entry["device_uid"].GetString(), "source:test_mic");
            EXPECT_FALSE(entry["output_monitor"].GetBool());
        }
        if (title == "Speakers") {
            EXPECT_EQ(entry["device_uid"].GetString(), "sink:speakers");
            EXPECT_TRUE(entry["output_monitor"].GetBool());
        }
    }
    EXPECT_TRUE(mic);
    EXPECT_TRUE(aurwick);   // a loop-back device records through its monitor
    EXPECT_TRUE(speakersAsInput);   // the test speakers are a null sink as well
}

// Reads packets on a producer thread for `duration`, pausing in the middle when asked.
std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> Record(MacMicrophoneCaptureSource& source,
                                                                   std::chrono::milliseconds duration,
                                                                   bool pauseInTheMiddle)
{
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> packets;
    source.StartCapture();
    // Only this thread touches the list while it runs. Read hands out null after the stop, which
    // ends the loop.
    std::thread reader([&] {
        while (auto packet = source.Read())
            packets.push_back(packet);
    });
    if (pauseInTheMiddle) {
        // With 1200 ms this records 600 ms, pauses for 400 ms and records 600 ms more: the pause
        // lengthens the call, not the recorded sound.
        std::this_thread::sleep_for(duration / 2);
        source.PauseCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        source.ResumeCapture();
        std::this_thread::sleep_for(duration / 2);
    } else {
        std::this_thread::sleep_for(duration);
    }
    // The stop must come before the join, since it is what brings the null that ends the reader's
    // loop. Joined first, the reader would go on recording and the join would never return.
    source.StopCapture();
    reader.join();
    return packets;
}

class MicrophoneQualityServerTest : public ::testing::TestWithParam<long long>
{
};

TEST_P(MicrophoneQualityServerTest, RecordsTheToneInFullPacketsWithContiguousStamps)
{
    const long long id = DeviceIdOf("Test Microphone");
    ASSERT_GT(id, 0);
    boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
    source->SetSettings(Settings(GetParam(), id));
    ASSERT_TRUE(source->IsInitialized());
    const auto format = source->GetCurrentFormat();
    const unsigned bytes = MacMicrophoneCaptureSource::BufferByteSize(format);

    const auto packets = Record(*source, std::chrono::milliseconds(1200), GetParam() == 3);
    ASSERT_GE(packets.size(), 5u);
    std::vector<int16_t> samples;
    long long expected = 0;
    long long frames = 0;
    // A pause cuts at its own frames, not at a buffer's edge: the buffer it begins in and the one it
    // ends in may be handed on in parts of other lengths, no other.
    const bool paused = GetParam() == 3;
    int partial = 0;
    for (auto const& p : packets) {
        // Full packets; the one the stop cut short holds what was there.
        if (p == packets.back()) {
            ASSERT_GT(p->GetData().Size(), 0u);
            ASSERT_LE(p->GetData().Size(), bytes);
        } else if (p->GetData().Size() != bytes) {
            ASSERT_TRUE(paused) << p->GetData().Size() << " bytes, not " << bytes;
            ASSERT_LE(++partial, 2) << "more packets than a pause's two of other lengths";
        }
        ASSERT_EQ(p->GetSampleRate(), format.sampleRate);
        ASSERT_EQ(p->GetChannels(), format.channels);
        EXPECT_EQ(p->GetTimeStamp(), expected);   // no gap, also across the pause
        frames += p->GetSampleCount();
        expected = frames * 1000000LL / format.sampleRate;
        const size_t old = samples.size();
        samples.resize(old + p->GetData().Size() / 2);
        std::memcpy(samples.data() + old, p->GetData().Data(), p->GetData().Size());
    }
    const auto first = tone::Channel(tone::FromS16(samples), format.channels, 0);
    EXPECT_NEAR(tone::Dominant(first, format.sampleRate), 440.0, 4.0);
    if (format.channels == 2) {
        const auto second = tone::Channel(tone::FromS16(samples), 2, 1);
        EXPECT_NEAR(tone::Dominant(second, format.sampleRate), 440.0, 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllQualities, MicrophoneQualityServerTest, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST(MicrophoneServerTest, StampsFollowTheClockFromTheCommonOrigin)
{
    const long long id = DeviceIdOf("Test Microphone");
    ASSERT_GT(id, 0);
    boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
    source->SetSettings(Settings(3, id));
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> packets;
    source->StartCapture();
    // The origin is set straight after the start, before a first buffer can fix one of its own.
    // The stamps and the stop time below then count from the same moment.
    const SteadyTime origin = SteadyTime::Now();
    source->SetCaptureStartTime(origin);
    std::thread reader([&] {
        while (auto packet = source->Read())
            packets.push_back(packet);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // Taken before the stop is called, so the time the stop itself needs does not count as
    // recorded sound.
    const long long stoppedAt = (SteadyTime::Now() - origin).Microseconds();
    source->StopCapture();
    reader.join();
    ASSERT_GE(packets.size(), 10u);
    // The first packet starts within the start-up of the device; the last ends at the stop (the
    // part-filled packet is handed on, so no tenth of a second goes missing).
    EXPECT_GE(packets.front()->GetTimeStamp(), 0);
    EXPECT_LT(packets.front()->GetTimeStamp(), 300000);
    const long long end = packets.back()->GetTimeStamp() + packets.back()->GetDuration();
    std::cout << "sound ends at " << end << ", stopped at " << stoppedAt << std::endl;
    // The sound may end up to 20 ms to either side of the stop: for a stop at 2000000, between
    // 1980000 and 2020000. A lost part-filled packet could leave up to 100 ms missing and would
    // fall outside.
    EXPECT_LE(end, stoppedAt + 20000);
    EXPECT_GT(end, stoppedAt - 20000);
}

TEST(MicrophoneServerTest, ReadReturnsOnceStopped)
{
    const long long id = DeviceIdOf("Test Microphone");
    ASSERT_GT(id, 0);
    boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
    source->SetSettings(Settings(2, id));
    EXPECT_TRUE(Testing::ReadReturnsOnceStopped(*source));
}

TEST(MicrophoneServerTest, UnknownDeviceFailsTheStart)
{
    boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
    // An id the server is not expected to have. Applying it does not throw: the source merely
    // stays uninitialized, and the error comes with the start. After that Read must return null at
    // once, not wait for sound.
    source->SetSettings(Settings(2, 0x7FFFFFFF));
    EXPECT_FALSE(source->IsInitialized());
    EXPECT_THROW(source->StartCapture(), VistrelException);
    EXPECT_FALSE(source->IsCapturing());
    EXPECT_FALSE(source->Read());
}

// A loop-back device of its own that the test takes away while recording.
class VanishingInput
{
public:
    VanishingInput()
    {
        // The description given here is the title under which the test later finds the device in
        // the input list.
        FILE* out = popen("pactl load-module module-null-sink sink_name=mic_vanishing "
                          "sink_properties=device.description=VanishingInput",
                          "r");
        if (!out)
            return;
        char line[64] = {};
        // pactl prints the index of the new module, which is needed to unload it again. Without
        // output, or with text that is no number, the index stays 0 and Loaded() is false.
        if (fgets(line, sizeof line, out))
            m_module = std::atoi(line);
        pclose(out);
    }
    ~VanishingInput() { Unload(); }
    bool Loaded() const { return m_module > 0; }
    // Setting the index back to 0 makes a second call do nothing, so the destructor can follow an
    // explicit Unload, and a module that never loaded is left alone.
    void Unload()
    {
        if (m_module > 0)
            std::system(("pactl unload-module " + std::to_string(m_module)).c_str());
        m_module = 0;
    }

private:
    int m_module = 0;
};

TEST(MicrophoneServerTest, ADeviceLostWhileRecordingFailsTheReadAfterWhatWasRecorded)
{
    VanishingInput input;
    ASSERT_TRUE(input.Loaded());
    const long long id = DeviceIdOf("VanishingInput");
    ASSERT_GT(id, 0);
    boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
    source->SetSettings(Settings(2, id));
    ASSERT_TRUE(source->IsInitialized());
    source->StartCapture();
    ASSERT_TRUE(source->Read());   // the device delivers
    input.Unload();
    bool failed = false;
    try {
        // Packets recorded before the loss may still come out first. A null would end the loop
        // without an exception and leave `failed` false, which is how a loss passed off as a
        // normal stop is caught.
        while (source->Read()) {
        }
    } catch (VistrelException const& e) {
        failed = true;
        ASSERT_TRUE(boost::get_error_info<CapDeviceTypeId>(e));
        EXPECT_EQ(*boost::get_error_info<CapDeviceTypeId>(e), MICROPHONE);
        // What the user is told: the device, by the name the server gave it, went away; the
        // server itself is still there.
        ASSERT_TRUE(boost::get_error_info<CapFailureKind>(e));
        EXPECT_EQ(*boost::get_error_info<CapFailureKind>(e), FAILURE_DEVICE_LOST);
        ASSERT_TRUE(boost::get_error_info<CapDeviceName>(e));
        EXPECT_EQ(*boost::get_error_info<CapDeviceName>(e), "VanishingInput");
    }
    EXPECT_TRUE(failed) << "the lost device ended the stream as if it had been stopped";
    source->StopCapture();

    // Still gone at the next start: the start fails and names it, by the title it was chosen by.
    Tolbek::Core::Property settings = Settings(2, id);
    // The device is no longer in the server's list, so its name can only reach the error through
    // the settings.
    settings.SetChildT<std::string>("title", "VanishingInput");
    source->SetSettings(settings);
    try {
        source->StartCapture();
        ADD_FAILURE() << "a start without its device";
    } catch (VistrelException const& e) {
        ASSERT_TRUE(boost::get_error_info<CapFailureKind>(e));
        // A device absent at the start is reported as a different kind of failure from one that
        // goes away during a recording.
        EXPECT_EQ(*boost::get_error_info<CapFailureKind>(e), FAILURE_DEVICE_MISSING);
        ASSERT_TRUE(boost::get_error_info<CapDeviceName>(e));
        EXPECT_EQ(*boost::get_error_info<CapDeviceName>(e), "VanishingInput");
    }
}

} // namespace
