/*
 * Runs a CaptureController against a graph of test doubles and checks what it calls, in which
 * order, and what it still holds afterwards. MakeGraph fills a shared graph record with sources, a
 * converter and a volume filter. Initialize then makes the controller build from that record, so
 * the record has to be filled first. The doubles write their calls to one log, which lets a test
 * compare a whole recording with one list of strings. Events travel the other way, from the
 * handlers kept in the record through the controller to the application double.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <boost/make_shared.hpp>

#include "CaptureProject/IProject.h"
#include "Core/CaptureController.h"
#include "tests/support/core/CaptureGraphDoubles.h"

using namespace Tolbek::Vistrel;
using Strings = std::vector<std::string>;

namespace {

// A project without state: it answers with fixed values and drops the paths it is given. Two
// instances differ by address alone, which is what the failed-build test compares.
class NoProject : public IProject
{
public:
    Tolbek::Core::Property GetVideoSources() const override { return Tolbek::Core::Property(std::string()); }
    Tolbek::Core::Property GetAudioSources() const override { return Tolbek::Core::Property(std::string()); }
    Tolbek::Core::Property GetProjectInfo() const override { return Tolbek::Core::Property(std::string()); }
    std::string GetProjectPath() const override { return "/nonexistent/"; }
    std::string GenerateVideoSourcePath(std::string const&) const override { return "video"; }
    std::string GenerateAudioSourcePath() const override { return "audio"; }
    void AddVideoSourcePath(std::string const&) override {}
    void AddAudioSourcePath(std::string const&) override {}
    std::string GetMetaDataFilePath() const override { return "metadata.json"; }
    void DeleteProject() override {}
};

class CaptureControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_graph = std::make_shared<Testing::Builder::Graph>();
        // The factory captures a copy of the shared pointer, not the fixture. Doubles put into the
        // record after SetUp are seen by later builds, and the record stays alive in the factory
        // when a test resets m_graph.
        auto graph = m_graph;
        m_controller = new CaptureController(&m_app, [graph](IProject&) {
            return std::unique_ptr<ICaptureGraphBuilder>(new Testing::Builder(graph));
        });
    }

    // A display (knows its start at once), then a sound input (learns it later), one converter.
    void MakeGraph()
    {
        // The lists are assigned, not appended to, so a second call swaps in a fresh set of
        // doubles for the next build. Flags such as failStart belong to the doubles and have to be
        // set again after it.
        m_video = new Testing::Source("video", m_log);
        m_audio = new Testing::Source("audio", m_log, false);
        m_converter = new Testing::Converter(m_log);
        m_filter = new Testing::VolumeFilter;
        m_graph->sources = {m_video, m_audio};
        m_graph->converters = {m_converter};
        m_graph->filters = {m_filter};
    }

    // Makes a new project and a new build at each call, and lets the controller's exceptions
    // through to the test.
    void Initialize()
    {
        m_controller->Initialize(boost::make_shared<NoProject>(), Tolbek::Core::Property("root_id"),
                                 Tolbek::Core::Property("root_id"));
    }

    // Members are destroyed in reverse order, so the log and the application double outlive the
    // controller. It holds m_app by plain pointer and may still have a recording to stop when the
    // fixture goes away.
    Testing::CallLog m_log;
    Testing::AppController m_app;
    std::shared_ptr<Testing::Builder::Graph> m_graph;
    boost::intrusive_ptr<CaptureController> m_controller;
    boost::intrusive_ptr<Testing::Source> m_video, m_audio;
    boost::intrusive_ptr<Testing::Converter> m_converter;
    boost::intrusive_ptr<Testing::VolumeFilter> m_filter;
};

// Walks one recording through start, pause, resume and stop. A start that comes at the wrong
// moment is refused in two ways: it returns false while a recording runs or is paused, and throws
// std::logic_error once the graph is used up.
TEST_F(CaptureControllerTest, RecordingRunsSourcesBeforeTheConverterOnOneOrigin)
{
    MakeGraph();
    Initialize();
    EXPECT_TRUE(m_controller->WaitForInitializationComplete(0));
    ASSERT_TRUE(m_controller->StartCapture());
    EXPECT_TRUE(m_controller->IsCapturing());
    EXPECT_FALSE(m_controller->StartCapture()) << "a second start while recording";
    // The sound input was made without a known start, so the value found here was given to it
    // during StartCapture. A difference of zero to the display's start puts both on one origin.
    EXPECT_TRUE(bool(m_audio->startTime));
    EXPECT_EQ((m_audio->startTime - m_video->startTime).Nanoseconds(), 0);

    m_controller->PauseCapture();
    EXPECT_TRUE(m_controller->IsPaused());
    EXPECT_FALSE(m_controller->StartCapture()) << "a start while paused";
    m_controller->ResumeCapture();
    EXPECT_FALSE(m_controller->IsPaused());
    // One moment of the steady clock for every source's pause and resume: each takes out the same span.
    ASSERT_TRUE(m_video->pausedAt && m_audio->pausedAt && m_video->resumedAt && m_audio->resumedAt);
    EXPECT_EQ((m_audio->pausedAt - m_video->pausedAt).Nanoseconds(), 0);
    EXPECT_EQ((m_audio->resumedAt - m_video->resumedAt).Nanoseconds(), 0);
    m_controller->StopCapture();
    EXPECT_FALSE(m_controller->IsCapturing());
    // Sources go in graph order and the converter follows them, at the start as well as at the
    // stop. Pause and resume reach the sources only, so the converter has no entry for them.
    EXPECT_EQ(m_log.Get(), Strings({"video.start", "audio.start", "converter.start", "video.pause", "audio.pause",
                                    "video.resume", "audio.resume", "video.stop", "audio.stop", "converter.stop"}));
    // Stopping lets go of the graph but keeps the project, so a caller can still ask which project
    // was recorded.
    EXPECT_TRUE(m_controller->GetCaptureSources().empty());
    EXPECT_TRUE(m_controller->GetCurrentProject());
    EXPECT_THROW(m_controller->StartCapture(), std::logic_error) << "a graph serves one recording";
}

// Two ways to have nothing to record: no Initialize at all, and a graph that has a converter but
// no sources. Both end in the same exception and leave the controller idle.
TEST_F(CaptureControllerTest, StartWithoutGraphIsRefused)
{
    EXPECT_THROW(m_controller->StartCapture(), std::logic_error);
    m_graph->converters = {new Testing::Converter(m_log)};
    Initialize();   // a graph without sources
    EXPECT_THROW(m_controller->StartCapture(), std::logic_error);
    EXPECT_FALSE(m_controller->IsCapturing());
}

TEST_F(CaptureControllerTest, FailedStartStopsWhatItStartedAndReleasesTheGraph)
{
    struct Case {
        char const* what;
        bool audioFails, converterFails;
        Strings calls;
    };
    // A source whose start threw is not stopped, so the first list has no audio.stop and the
    // converter never appears. The converter is treated differently: converter.stop is expected
    // even though its own start threw.
    Case const cases[] = {
        {"sound input fails", true, false, {"video.start", "audio.start", "video.stop"}},
        {"converter fails", false, true,
         {"video.start", "audio.start", "converter.start", "video.stop", "audio.stop", "converter.stop"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share the fixture's log and controller, so the calls of the first must go
        // before the second. The second round also shows that a controller takes a new graph after
        // a failed start.
        m_log.calls.clear();
        MakeGraph();
        m_audio->failStart = c.audioFails;
        m_converter->failStart = c.converterFails;
        Initialize();
        EXPECT_THROW(m_controller->StartCapture(), std::runtime_error);
        EXPECT_EQ(m_log.Get(), c.calls);
        EXPECT_FALSE(m_video->capturing);
        EXPECT_FALSE(m_controller->IsCapturing());
        EXPECT_TRUE(m_controller->GetCaptureSources().empty());
        // The two references are m_video and the entry in m_graph->sources. A third would mean
        // that the controller still holds on to the failed graph.
        EXPECT_EQ(m_video->GetRefCount(), 2) << "only the test and its graph record hold the display";
    }
}

// The display's stop throws first, yet the sound input and the converter are still stopped after
// it. The exception reaches the caller, and the controller is idle and without sources by then.
TEST_F(CaptureControllerTest, FailedStopStillStopsTheRestAndFinishesTheFile)
{
    MakeGraph();
    m_video->failStop = true;
    Initialize();
    ASSERT_TRUE(m_controller->StartCapture());
    EXPECT_THROW(m_controller->StopCapture(), std::runtime_error);
    EXPECT_EQ(m_log.Get(), Strings({"video.start", "audio.start", "converter.start", "video.stop", "audio.stop",
                                    "converter.stop"}));
    EXPECT_FALSE(m_controller->IsCapturing());
    EXPECT_FALSE(m_converter->running);
    EXPECT_TRUE(m_controller->GetCaptureSources().empty());
}

TEST_F(CaptureControllerTest, DestroyingARunningControllerStopsTheRecording)
{
    MakeGraph();
    Initialize();
    ASSERT_TRUE(m_controller->StartCapture());
    // Drops the fixture's share of the record; the controller's factory keeps the other one. If
    // the handlers stored there counted as owners of the controller, the next reset would not
    // destroy it and no stop would be logged.
    m_graph.reset();
    m_controller.reset();   // the graph holds no reference that would keep it alive
    EXPECT_EQ(m_log.Get(), Strings({"video.start", "audio.start", "converter.start", "video.stop", "audio.stop",
                                    "converter.stop"}));
    EXPECT_FALSE(m_converter->running);
}

// Sets the level before a graph exists, during a recording and after it. The second MakeGraph
// creates a new filter, so the 55 found there can only come from the controller's memory, not from
// the old filter.
TEST_F(CaptureControllerTest, VolumeIsKeptForTheNextGraph)
{
    m_controller->SetAudioVolume(40);
    MakeGraph();
    Initialize();
    EXPECT_EQ(m_filter->level, 40) << "set before the graph existed";
    m_controller->StartCapture();
    m_controller->SetAudioVolume(70);
    EXPECT_EQ(m_filter->level, 70);
    m_controller->StopCapture();
    m_controller->SetAudioVolume(55);
    MakeGraph();
    Initialize();
    EXPECT_EQ(m_filter->level, 55) << "set after the last recording stopped";
}

// With no SetAudioVolume call the controller must not push a level of its own into the filters.
TEST_F(CaptureControllerTest, WithoutAVolumeTheFiltersKeepTheirDefault)
{
    MakeGraph();
    Initialize();
    EXPECT_EQ(m_filter->level, Tolbek::Proc::IFilterAudioVolume::DEFAULT_LEVEL);
}

TEST_F(CaptureControllerTest, FailedBuildLeavesTheNewProjectAndNoGraph)
{
    MakeGraph();
    Initialize();
    // The first build succeeded, so there is a graph to lose. The failing second one replaces the
    // project all the same and leaves no sources of the earlier graph behind.
    m_graph->fail = true;
    auto project = boost::make_shared<NoProject>();
    EXPECT_THROW(m_controller->Initialize(project, Tolbek::Core::Property("root_id"), Tolbek::Core::Property("root_id")),
                 std::runtime_error);
    EXPECT_EQ(m_controller->GetCurrentProject(), project);
    EXPECT_TRUE(m_controller->GetCaptureSources().empty());
}

TEST_F(CaptureControllerTest, SourceEventsAndConverterFailuresReachTheApplication)
{
    MakeGraph();
    Initialize();
    ASSERT_TRUE(m_graph->handler);
    ASSERT_TRUE(m_graph->events);
    m_graph->handler->ProcessCaptureEvent(CaptureEvent(CAPTURED_WINDOW_CLOSED));
    m_graph->handler->ProcessCaptureEvent(CaptureEvent(CAPTURED_WINDOW_CLOSED));
    // A different code from the two before it, so it is passed on. The converter failures below
    // add no further entry, and neither does the progress call: six calls in, two codes out.
    m_graph->handler->ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED));
    Tolbek::Proc::IConverter& converter = *m_converter;
    m_graph->events->OnException(converter,
                                 boost::copy_exception(std::runtime_error("disk full")));
    m_graph->events->OnException(converter,
                                 boost::copy_exception(std::runtime_error("disk still full")));
    m_graph->events->OnProgress(converter, -1, 1000000, 1, -1);
    EXPECT_EQ(m_app.Codes(), std::vector<int>({CAPTURED_WINDOW_CLOSED, CAPTURE_STREAM_FAILED}))
        << "each event once per recording";
    // A new recording reports again.
    Initialize();
    // The same code was already told in the last recording. Initialize clears that memory, so the
    // count goes from 2 to 3.
    m_graph->handler->ProcessCaptureEvent(CaptureEvent(CAPTURED_WINDOW_CLOSED));
    EXPECT_EQ(m_app.Codes().size(), 3u);
}

TEST_F(CaptureControllerTest, TheApplicationMayDropTheControllerFromAnEvent)
{
    // The event reaches the application without a lock of the controller held: dropping the
    // recording from there must not wait for the call it is in.
    MakeGraph();
    Initialize();
    ASSERT_TRUE(m_controller->StartCapture());
    // A counted copy keeps the handler usable after the controller is gone, which the last call of
    // this test relies on.
    boost::intrusive_ptr<ICaptureEventHandler> const handler = m_graph->handler;
    // Runs on the thread that raises the event, inside the handler's call, and there releases the
    // fixture's reference to the controller.
    m_app.onEvent = [this](int) { m_controller.reset(); };
    auto raised = std::async(std::launch::async, [handler] {
        handler->ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED));
    });
    ASSERT_EQ(raised.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the event handling hangs";
    // Passes on an exception from the other thread, and completes the hand-over before
    // m_controller is read here.
    raised.get();
    EXPECT_FALSE(m_controller);
    handler->ProcessCaptureEvent(CaptureEvent(CAPTURED_WINDOW_CLOSED));   // the graph outlived it: dropped
    EXPECT_EQ(m_app.Codes(), std::vector<int>({CAPTURE_STREAM_FAILED}));
}

// The refusal must leave the running recording alone: it still captures, both sources are still
// listed, and the normal stop works afterwards.
TEST_F(CaptureControllerTest, InitializeWhileRecordingIsRefused)
{
    MakeGraph();
    Initialize();
    ASSERT_TRUE(m_controller->StartCapture());
    EXPECT_THROW(Initialize(), std::logic_error);
    EXPECT_TRUE(m_controller->IsCapturing());
    EXPECT_EQ(m_controller->GetCaptureSources().size(), 2u);
    m_controller->StopCapture();
}

} // namespace
