/*
 * Runs real conversions of small generated recordings through the transcoding controller and
 * checks the events, output files, threads and memory they leave behind. A conversion test writes
 * a source into its own temporary folder, describes the wanted output as a TranscodeJob, registers
 * a Recorder and executes the commands the controller hands out. Stops and total progress wake the
 * test thread through the recorder's condition variable, so tests wait for a state with a time
 * limit. A recorder must outlive its registration: it is either declared before the controller or
 * removed by hand. The last test feeds frame rates to NominalFrameRate without converting
 * anything.
 */
#include "MediaFixture.h"

#include "sdk/core/Exception.h"
#include "sdk/transcode/FrameRate.h"
#include "sdk/transcode/IConverterController.h"
#include "sdk/transcode/TranscodingGraph.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <dirent.h>
#include <unistd.h>

using namespace Tolbek;
using namespace Tolbek::Proc;

namespace {

// Counts what the controller reports. Callbacks may arrive on a worker thread while the test
// thread waits, so the callbacks that store something take the mutex first.
class Recorder : public IConverterControllerStatusEvents, public IConverterControllerProgressEvents
{
public:
    void OnError(IConverterController&, ProcessingError const& error, std::string const&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++errors;
        // get_error_info gives a null pointer when the error carries no such tag; 0 then stands
        // for "not told", here and for the FFmpeg code below.
        int const* kind = boost::get_error_info<TagConversionErrorKind>(error);
        lastKind = kind ? *kind : 0;
        lastError = GetDescription(error);
        int const* ffmpeg = boost::get_error_info<ProcessingError::TagFFmpegError>(error);
        lastFFmpegError = ffmpeg ? *ffmpeg : 0;
        // True only if no stop had been counted when the latest error came, which lets a test
        // check the order of the two events and not just their numbers. An error wakes no waiter;
        // the stop that follows does.
        errorBeforeStop = stops == 0;
    }
    void OnCompositionCreated(IConverterController&, std::vector<std::string> const&, std::string const&) override {}
    void OnStart(IConverterController&, std::string const&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++starts;
    }
    void OnPause(IConverterController&, std::string const&) override {}
    void OnResume(IConverterController&, std::string const&) override {}
    void OnStop(IConverterController&, std::string const&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
        changed.notify_all();
    }
    void OnProgressSource(IConverterController&, int, long long, int, int, std::string const&) override {}
    void OnProgressTotal(IConverterController&, int percent, long long, int, int remaining, std::string const&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        percents.push_back(percent);
        remainings.push_back(remaining);
        changed.notify_all();
    }

    // Returns at once if the stop was already counted, because the predicate is tested before
    // waiting. False means the limit passed without a stop.
    bool WaitForStop(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return stops > 0; });
    }
    // Also returns true when the run stops before reaching the percentage, so that a run that
    // fails early does not use up the whole limit. True therefore does not prove the percentage
    // was reached.
    bool WaitForPercent(int percent, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The empty check must come first: back() on an empty vector is undefined. With 10 asked
        // for and 8 then 12 reported, the wait ends at 12.
        return changed.wait_for(lock, limit, [&] { return stops > 0 || (!percents.empty() && percents.back() >= percent); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    int stops = 0;
    int errors = 0;
    bool errorBeforeStop = false;
    int lastKind = 0;
    int lastFFmpegError = 0;
    std::string lastError;
    std::vector<int> percents;
    std::vector<int> remainings;
};

// Gives each test a fresh folder for its sources and outputs, and the helpers to build a job and
// run it.
class TranscodingControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vistrel-transcode-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // The file name is fixed, so a second call in the same test replaces the first source.
    std::string MakeSource(double seconds = 2.0, int width = 320, int height = 240)
    {
        Testing::SourceSpec spec;
        spec.path = folder + "/source.mp4";
        spec.seconds = seconds;
        spec.width = width;
        spec.height = height;
        std::string error;
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a function that returns a string.
        EXPECT_TRUE(Testing::WriteSource(spec, &error)) << error;
        return spec.path;
    }

    // The common job: 1280x720 H.264 at 25 pictures a second with mono AAC at 48 kHz. The defaults
    // of SourceSpec differ from it in size, frame rate, sample rate and channels, so a setting
    // that was ignored shows in the output.
    static TranscodeJob Job720(std::string const& source, std::string const& output)
    {
        TranscodeJob job;
        job.sourcePath = source;
        job.outputPath = output;
        job.container = "mp4";
        job.video = job.audio = true;
        // Stream indexes within the source: the picture first, then the sound.
        job.sourceVideoStream = 0;
        job.sourceAudioStream = 1;
        job.videoSettings.encoder = "libx264";
        job.videoSettings.width = 1280;
        job.videoSettings.height = 720;
        job.videoSettings.frameRateNum = 25;
        job.videoSettings.bitrate = 2000000;
        // The quickest preset, for tests that only need the result. Tests that must catch a run
        // half-way replace it with "medium", which encodes more slowly and leaves time to act.
        job.videoSettings.options["preset"] = "ultrafast";
        job.audioSettings.encoder = "aac";
        job.audioSettings.sampleRate = 48000;
        job.audioSettings.channels = 1;
        job.audioSettings.bitrate = 96000;
        return job;
    }

    // Receivers are added before the start so that no early event is missed, and the graph is set
    // before Start because a run without one ends in an error. Returns while the conversion may
    // still be running.
    static void Start(TranscodeJob const& job, Recorder& recorder, IConverterController& controller)
    {
        controller.AddStatusEventsReceiver(&recorder);
        controller.AddProgressEventsReceiver(&recorder);
        controller.SetGraph(new TranscodingGraph(job), "")->Execute();
        controller.Start()->Execute();
    }

    // Runs a job to its end, whether it succeeds or fails. The fatal assertion on a timeout leaves
    // only this function; the calling test goes on with its own checks.
    void Run(TranscodeJob const& job, Recorder& recorder, IConverterController& controller)
    {
        Start(job, recorder, controller);
        ASSERT_TRUE(recorder.WaitForStop(std::chrono::seconds(60)));
        // Stop gives no command when there is nothing left to stop, so the result is tested before
        // use.
        if (auto stop = controller.Stop())
            stop->Execute();
    }

    std::string folder;
};

TEST_F(TranscodingControllerTest, ConvertsToTheAskedFormatWithRisingProgressAndOneStop)
{
    std::string const source = MakeSource();
    std::string const output = folder + "/out.mp4";
    // Declared before the controller and so destroyed after it: the controller never outlives the
    // receiver it still points to.
    Recorder recorder;
    auto controller = CreateTranscodingController(0);
    Run(Job720(source, output), recorder, *controller);

    EXPECT_EQ(1, recorder.starts);
    // Run has also executed the Stop command by now, if there was one, so this shows that stopping
    // a finished run does not report a second stop.
    EXPECT_EQ(1, recorder.stops);
    EXPECT_EQ(0, recorder.errors) << recorder.lastError;
    ASSERT_FALSE(recorder.percents.empty());
    EXPECT_EQ(100, recorder.percents.back());
    // Strictly rising: a percentage reported twice fails as well as one that goes back.
    for (size_t i = 1; i < recorder.percents.size(); ++i)
        EXPECT_GT(recorder.percents[i], recorder.percents[i - 1]);
    EXPECT_EQ(0, recorder.remainings.back());

    Testing::MediaFacts const in = Testing::Probe(source);
    Testing::MediaFacts const out = Testing::Probe(output);
    ASSERT_TRUE(out.opened);
    EXPECT_NE(std::string::npos, out.container.find("mp4"));
    EXPECT_EQ("h264", out.videoCodec);
    EXPECT_EQ(1280, out.width);
    EXPECT_EQ(720, out.height);
    EXPECT_NEAR(25.0, out.frameRate, 0.01);
    // 2 seconds at 25 pictures a second make 50, from a source of 30 a second: pictures are
    // dropped to keep the length instead of playing more slowly.
    EXPECT_EQ(50, out.videoFrames);
    EXPECT_EQ("aac", out.audioCodec);
    EXPECT_EQ(48000, out.sampleRate);
    EXPECT_EQ(1, out.channels);
    // The lengths may differ by one output picture, 1/25 = 0.04 s.
    EXPECT_NEAR(in.videoDuration, out.videoDuration, 1.0 / 25);
    EXPECT_NEAR(in.duration, out.duration, 1.0 / 25);
}

TEST_F(TranscodingControllerTest, MissingOrCorruptSourceReportsOneErrorThenOneStop)
{
    std::string const garbage = folder + "/garbage.mp4";
    {
        // The inner block closes the file, so that all bytes are on disk before a conversion reads
        // it.
        std::ofstream file(garbage, std::ios::binary);
        // A fixed byte pattern and not random data, so every run of the test sees the same file.
        // The largest product, 99999 * 7919, still fits an int.
        for (int i = 0; i < 100000; ++i)
            file.put(char((i * 7919) & 0xff));
    }
    std::string const truncated = folder + "/truncated.mp4";
    {
        std::string const source = MakeSource();
        std::ifstream in(source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A third of a valid file. FFmpeg's mp4 muxer puts the index at the end unless told
        // otherwise, so this piece begins like a recording but has lost the index. The unnamed
        // stream closes at the end of the statement, which flushes it.
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 3));
    }
    // The first path is never created, the other two exist but cannot be read as a recording; all
    // three must be blamed on the source.
    for (std::string const& source : {folder + "/missing.mp4", garbage, truncated}) {
        SCOPED_TRACE(source);
        Recorder recorder;
        auto controller = CreateTranscodingController(0);
        std::string const output = folder + "/out.mp4";
        Run(Job720(source, output), recorder, *controller);
        EXPECT_EQ(1, recorder.errors);
        EXPECT_TRUE(recorder.errorBeforeStop);
        EXPECT_EQ(1, recorder.stops);
        EXPECT_EQ(CONVERSION_ERROR_SOURCE, recorder.lastKind) << recorder.lastError;
        EXPECT_FALSE(Testing::Probe(output).opened) << "a failed conversion leaves no output";
    }
}

TEST_F(TranscodingControllerTest, StopHalfWayFinishesAShorterFileWithOneStop)
{
    std::string const source = MakeSource(8.0, 640, 480);
    std::string const output = folder + "/out.mp4";
    Recorder recorder;
    auto controller = CreateTranscodingController(0);
    TranscodeJob job = Job720(source, output);
    job.videoSettings.options["preset"] = "medium";
    Start(job, recorder, *controller);
    // The run has to be under way but not finished: the checks below need some pictures in the
    // output and a last percentage under 100.
    ASSERT_TRUE(recorder.WaitForPercent(20, std::chrono::seconds(60)));
    auto stop = controller->Stop();
    ASSERT_TRUE(stop);
    stop->Execute();  // returns when the workers are gone
    EXPECT_EQ(1, recorder.stops);
    EXPECT_EQ(0, recorder.errors);
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_LT(recorder.percents.back(), 100);
    // The stopped output must still open, so stopping has to complete the file and not just
    // abandon it.
    Testing::MediaFacts const out = Testing::Probe(output);
    ASSERT_TRUE(out.opened);
    EXPECT_GT(out.videoFrames, 0);
    EXPECT_LT(out.videoDuration, 8.0);
    EXPECT_FALSE(controller->Stop()) << "nothing left to stop";
}

TEST_F(TranscodingControllerTest, PauseHoldsTheConversionAndResumeFinishesIt)
{
    std::string const source = MakeSource(6.0, 640, 480);
    std::string const output = folder + "/paused.mp4";
    Recorder recorder;
    auto controller = CreateTranscodingController(0);
    TranscodeJob job = Job720(source, output);
    job.videoSettings.options["preset"] = "medium";
    Start(job, recorder, *controller);
    ASSERT_TRUE(recorder.WaitForPercent(10, std::chrono::seconds(60)));
    controller->Pause()->Execute();  // returns once the packet in hand is finished
    // Taken after Pause has returned; a count taken earlier could miss the progress of the packet
    // still in hand.
    size_t held;
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        held = recorder.percents.size();
    }
    // Nothing moves while paused: no progress within a while that a running conversion would fill.
    {
        std::unique_lock<std::mutex> lock(recorder.mutex);
        // Waits for the thing that must not happen: it returns early if progress or a stop
        // arrives, and otherwise lasts the full 700 ms. The wait releases the mutex, so a callback
        // can get in and be noticed.
        recorder.changed.wait_for(lock, std::chrono::milliseconds(700),
                                  [&] { return recorder.percents.size() != held || recorder.stops > 0; });
        EXPECT_EQ(held, recorder.percents.size()) << "no progress while paused";
        EXPECT_EQ(0, recorder.stops);
    }
    controller->Resume()->Execute();
    ASSERT_TRUE(recorder.WaitForStop(std::chrono::seconds(60)));
    controller->Stop()->Execute();
    EXPECT_EQ(100, recorder.percents.back());
    EXPECT_EQ(0, recorder.errors);
    // 6 seconds at 25 pictures a second: the pause neither lost nor repeated any.
    EXPECT_EQ(150, Testing::Probe(output).videoFrames);
}

// Threads of this process right now.
int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        // The directory has one entry for each thread, named by its number, besides "." and "..".
        // With three threads five entries are read and three counted. If the directory cannot be
        // opened the count stays 0.
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

TEST_F(TranscodingControllerTest, TheLastReferenceDroppedByAReceiverOnTheWorkerEndsCleanly)
{
    // The receiver holds the only reference and drops it when told the run stopped: the controller
    // then goes away on its own worker thread, which must neither terminate the process nor hang.
    class Dropper : public Recorder
    {
    public:
        void OnStop(IConverterController& controller, std::string const& text) override
        {
            // Must come before the reference is dropped, since the controller may be gone after
            // that.
            controller.RemoveStatusEventsReceiver(this);
            held.reset();
            // Last, because it wakes the test thread: by then the reference has been given up. The
            // base version does not use its controller argument.
            Recorder::OnStop(controller, text);
        }
        boost::intrusive_ptr<IConverterController> held;
    };
    // Counted before the controller exists, so its worker has to be gone for the count to come
    // back to this.
    int const threadsBefore = ThreadCount();
    Dropper dropper;
    {
        // The local reference ends with this block and leaves the receiver's as the only one.
        auto controller = CreateTranscodingController(0);
        dropper.held = controller;
        controller->AddStatusEventsReceiver(&dropper);
        controller->SetGraph(new TranscodingGraph(Job720(MakeSource(1.0), folder + "/dropped.mp4")), "")->Execute();
        controller->Start()->Execute();
    }
    ASSERT_TRUE(dropper.WaitForStop(std::chrono::seconds(60)));
    EXPECT_EQ(0, dropper.errors) << dropper.lastError;
    // The worker ends once the controller is gone.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The stop is reported from the worker itself, so that thread is still alive when the wait
    // above returns. The deadline turns a worker that hangs into a failed check.
    while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_LE(ThreadCount(), threadsBefore);
}

// Resident memory of this process in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmRSS:   51200 kB". The text after the six-character label goes to
        // stol, which skips the blanks and stops at the unit, giving 51200. Without such a line
        // the result is -1, which the caller checks for.
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Threads may end a little after the stop is reported, so this polls for up to 10 seconds. The
// count is taken once more at the end, so reaching it just at the deadline still passes.
bool WaitForThreadsAtMost(int count)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() > count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ThreadCount() <= count;
}

TEST_F(TranscodingControllerTest, AFinishedConversionGivesBackItsThreadsAndBuffers)
{
    // The controller stays, as the player keeps its own: what a run took (the codecs' threads,
    // the encoder's look-ahead pictures, the decoder's frame pool) must go when the run ends, for a
    // finished, a failed and a stopped run alike, and repeated runs must not add up.
    std::string const source = MakeSource(3.0, 640, 480);
    auto controller = CreateTranscodingController(0);
    auto job = [&](int run) {
        TranscodeJob job = Job720(source, folder + "/run" + std::to_string(run) + ".mp4");
        job.videoSettings.options["preset"] = "medium";
        return job;
    };
    // Not stopped once it ended, as the player leaves a finished conversion.
    auto runWith = [&](TranscodeJob const& j, Recorder& recorder) {
        Start(j, recorder, *controller);
        EXPECT_TRUE(recorder.WaitForStop(std::chrono::seconds(60)));
        // The recorder may die before the controller here, so it has to be taken off both lists
        // before this returns.
        controller->RemoveStatusEventsReceiver(&recorder);
        controller->RemoveProgressEventsReceiver(&recorder);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(1, recorder.stops);
        return recorder.errors;
    };
    auto runOnce = [&](TranscodeJob const& j) {
        Recorder recorder;
        return runWith(j, recorder);
    };
    // A first run sets up what the libraries keep for good (their tables, the thread stacks' cache).
    int const threadsBefore = ThreadCount();
    // Run 0 is the warm-up, and the memory baseline is taken after it. The thread baseline is
    // taken before it, but with the controller already created, so threads that the idle
    // controller keeps are allowed.
    ASSERT_EQ(0, runOnce(job(0)));
    ASSERT_TRUE(WaitForThreadsAtMost(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
    long const residentBefore = ResidentKiB();
    ASSERT_GT(residentBefore, 0);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(0, runOnce(job(run)));
        EXPECT_TRUE(WaitForThreadsAtMost(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
        // Loosely: a 720p encoder with its look-ahead holds well over this.
        EXPECT_LT(ResidentKiB(), residentBefore + 48 * 1024) << "KiB, " << residentBefore << " KiB before";
    }
    // A run that fails half-way gives back the same: its output is a full disk (a link to
    // /dev/full, which the failed run removes instead of the device).
    TranscodeJob broken = job(4);
    broken.outputPath = folder + "/full.mp4";
    // /dev/full can be opened but refuses every write with ENOSPC, so the run gets as far as
    // writing its output before it fails.
    ASSERT_EQ(0, symlink("/dev/full", broken.outputPath.c_str()));
    Recorder failed;
    EXPECT_EQ(1, runWith(broken, failed));
    EXPECT_EQ(CONVERSION_ERROR_OUTPUT, failed.lastKind) << failed.lastError;
    // On Linux FFmpeg's error codes for system errors are the negated errno values.
    EXPECT_EQ(-ENOSPC, failed.lastFFmpegError) << "the cause is told: " << failed.lastError;
    // access follows links and /dev/full exists, so -1 here means that the link itself is gone.
    EXPECT_EQ(-1, access(broken.outputPath.c_str(), F_OK)) << "nothing is left of the failed output";
    EXPECT_TRUE(WaitForThreadsAtMost(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
    EXPECT_LT(ResidentKiB(), residentBefore + 48 * 1024);
}

TEST_F(TranscodingControllerTest, AReceiverMayAskAndStopTheControllerFromAPauseOrResume)
{
    // Called on the thread that pauses: asking the controller or stopping it from there used to
    // wait for a lock that thread itself held.
    class Asker : public Recorder
    {
    public:
        // Asks from inside the callback, so a controller that held its own lock while calling
        // receivers would hang here. A paused run still counts as running.
        void OnPause(IConverterController& controller, std::string const&) override
        {
            runningWhenPaused = controller.IsRunning();
        }
        void OnResume(IConverterController& controller, std::string const&) override
        {
            // The Stop command runs nested inside the Resume command, on the same thread, and has
            // to complete there.
            if (auto stop = controller.Stop())
                stop->Execute();
        }
        bool runningWhenPaused = false;
    };
    Asker asker;
    auto controller = CreateTranscodingController(0);
    TranscodeJob job = Job720(MakeSource(6.0, 640, 480), folder + "/asked.mp4");
    job.videoSettings.options["preset"] = "medium";
    Start(job, asker, *controller);
    ASSERT_TRUE(asker.WaitForPercent(5, std::chrono::seconds(60)));
    controller->Pause()->Execute();
    EXPECT_TRUE(asker.runningWhenPaused);
    controller->Resume()->Execute();  // the receiver stops the run from within
    // No wait is needed: the nested stop has finished by the time Resume returns.
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(1, asker.stops);
    EXPECT_EQ(0, asker.errors) << asker.lastError;
}

TEST_F(TranscodingControllerTest, SecondRunOnTheSameControllerAndNoGraph)
{
    std::string const source = MakeSource(1.0);
    auto controller = CreateTranscodingController(0);
    {
        Recorder recorder;
        controller->AddStatusEventsReceiver(&recorder);
        // A start without a graph does not throw; it is reported as one graph error followed by a
        // stop.
        controller->Start()->Execute();  // nothing loaded
        ASSERT_TRUE(recorder.WaitForStop(std::chrono::seconds(10)));
        controller->Stop()->Execute();
        // The controller lives on into the next runs while this recorder ends with the block.
        controller->RemoveStatusEventsReceiver(&recorder);
        EXPECT_EQ(1, recorder.errors);
        EXPECT_EQ(CONVERSION_ERROR_GRAPH, recorder.lastKind);
    }
    for (int run = 0; run < 2; ++run) {
        Recorder recorder;
        TranscodeJob job = Job720(source, folder + "/out" + std::to_string(run) + ".mp4");
        // The same controller takes a new graph after the failed start and again after a finished
        // run, so neither may leave anything behind that blocks the next one.
        Run(job, recorder, *controller);
        controller->RemoveStatusEventsReceiver(&recorder);
        controller->RemoveProgressEventsReceiver(&recorder);
        EXPECT_EQ(1, recorder.stops);
        EXPECT_EQ(0, recorder.errors) << recorder.lastError;
        // 1 second at 25 pictures a second.
        EXPECT_EQ(25, Testing::Probe(job.outputPath).videoFrames);
    }
    EXPECT_THROW(CreateTranscodingController(1), Tolbek::Exception);
}

}  // namespace

// A preset of another shape than the recording gets the whole picture, unstretched: scaled to fit,
// centred, with black bars where the shapes differ.
TEST_F(TranscodingControllerTest, APresetOfAnotherShapeKeepsThePictureShapeBetweenBlackBars)
{
    struct Case
    {
        int width, height;  // the recording's size; the preset is 1280x720
    };
    // Fitted into 1280x720: 300x300 becomes 720x720 with bars of 280 left and right, 500x400
    // becomes 900x720 with bars of 190, 640x240 becomes 1280x480 with bars of 120 above and below,
    // and 320x180 fills the picture with no bars.
    std::vector<Case> const table = {{300, 300}, {500, 400}, {640, 240}, {320, 180}};
    for (Case const& row : table) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        Testing::SourceSpec spec;
        std::string const name = std::to_string(row.width) + "x" + std::to_string(row.height);
        spec.path = folder + "/white-" + name + ".mp4";
        spec.seconds = 0.5;
        spec.width = row.width;
        spec.height = row.height;
        // An all-white picture can be told from the bars by brightness alone, which is how its
        // edges are found below.
        spec.plainWhite = true;
        std::string error;
        ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
        std::string const output = folder + "/fitted-" + name + ".mp4";
        Recorder recorder;
        auto controller = CreateTranscodingController(0);
        Run(Job720(spec.path, output), recorder, *controller);
        ASSERT_EQ(0, recorder.errors) << recorder.lastError;

        Testing::Picture const picture = Testing::FirstPicture(output);
        ASSERT_EQ(1280, picture.width);
        ASSERT_EQ(720, picture.height);
        // The bright rectangle the recording became.
        int left = picture.width, right = -1, top = picture.height, bottom = -1;
        // The bounds start inside out (left beyond the last column, right at -1) and close in on
        // the bright pixels. One bright pixel sets all four.
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (picture.At(x, y) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        // Fails when no pixel was bright. Past this point width and height are at least 1, so the
        // division below cannot be by zero.
        ASSERT_GE(right, left);
        int const width = right + 1 - left;
        int const height = bottom + 1 - top;
        // It fills the preset in one direction and keeps the recording's shape.
        EXPECT_TRUE(width >= 1278 || height >= 718) << width << "x" << height;
        // For 640x240 the shape is 2.667. 1280x483 gives 2.650 and passes, 1280x484 gives 2.645
        // and fails, so only a few rows of blending are allowed.
        EXPECT_NEAR(double(width) / height, double(row.width) / row.height, 0.02) << width << "x" << height;
        // Centred: the bars on either side are equal.
        EXPECT_NEAR(left, picture.width - 1 - right, 2);
        EXPECT_NEAR(top, picture.height - 1 - bottom, 2);
        // The bars are black (a few pixels at the picture's edge blend).
        for (int y = 0; y < picture.height; y += 7) {
            // Every seventh pixel in both directions is enough to notice a bar of the wrong
            // colour.
            for (int x = 0; x < picture.width; x += 7) {
                if (x < left - 3 || x > right + 3 || y < top - 3 || y > bottom + 3) {
                    // Black is 16 in video-range luma, so this leaves a little room for coding
                    // noise. The assertion is fatal, so a wrong bar gives one message and not
                    // thousands.
                    ASSERT_LT(picture.At(x, y), 24) << "at " << x << "," << y;
                }
            }
        }
    }
}

// Checks the choice between the two rates a stream states. An average of 54810000/1826129 is about
// 30.01, so a stated 120 gives way to 30; with an average of 27.3 no usual rate is close and the
// average itself is expected.
TEST(NominalFrameRateTest, TheRateARecordingWasMadeAtFromWhatTheDemuxerStates)
{
    struct Case
    {
        AVRational stated, average, expected;
        char const* what;
    };
    std::vector<Case> const table = {
        {{30, 1}, {54810000, 1826129}, {30, 1}, "the stated rate, the average a long fraction"},
        {{120, 1}, {54810000, 1826129}, {30, 1}, "a multiple guessed from jittery gaps"},
        {{90000, 1}, {2700000, 90343}, {30, 1}, "the time base's rate"},
        {{359, 12}, {2700000, 90343}, {30, 1}, "a guess that is no whole rate"},
        {{15000, 1001}, {2025000, 135547}, {15, 1}, "a 1000/1001 guess the average does not keep to"},
        {{30000, 1001}, {30000, 1001}, {30000, 1001}, "1000/1001 material"},
        {{15, 1}, {27, 2}, {15, 1}, "dropped pictures: the average lower"},
        {{0, 0}, {0, 0}, {30, 1}, "nothing stated"},
        {{25, 1}, {0, 0}, {25, 1}, "only the stated rate"},
        {{120, 1}, {273, 10}, {273, 10}, "no usual rate near the average"},
    };
    // No file is opened: the stream is made by hand, and each row overwrites its two rates. The
    // stream belongs to the context and is freed with it.
    AVFormatContext* context = avformat_alloc_context();
    ASSERT_TRUE(context);
    AVStream* stream = avformat_new_stream(context, nullptr);
    ASSERT_TRUE(stream);
    for (Case const& row : table) {
        SCOPED_TRACE(row.what);
        stream->r_frame_rate = row.stated;
        stream->avg_frame_rate = row.average;
        AVRational const rate = NominalFrameRate(stream);
        // Compares values and not the written fractions, so 60/2 would match 30/1. A result of 0/0
        // does not compare as equal and fails.
        EXPECT_EQ(0, av_cmp_q(row.expected, rate)) << rate.num << "/" << rate.den;
    }
    avformat_free_context(context);
}
