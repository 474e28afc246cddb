/*
 * Checks MacConverterWrapper, the Qt side of the converter: its signals, the status it keeps, the
 * choice of a free output path and the removal of output from failed jobs. The status is 0 without
 * a job, 1 while one runs, 3 after success and 4 after a failure. Signals arrive on the job
 * thread, so SignalLog collects them under a mutex and the tests wait on it before they look at
 * the results. The helper is scripted in the same way as in the tests of the plain converter.
 */
#include "Platforms/MacOS/Converter/MacConverterWrapper.h"

#include "ConverterTestSupport.h"
#include "sdk/clientapi/Preset.h"
#include "sdk/core/Property.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMetaMethod>

#include <condition_variable>

using Tolbek::Conf::Preset;
using Tolbek::Core::Property;
using Tolbek::Vistrel::MacConverterWrapper;
using namespace convertertest;
using namespace std::chrono_literals;

namespace {

// Records both signals (connected directly: they arrive on the job thread).
class SignalLog {
public:
    // The lambdas are connected without a receiver object, so they run in the thread that emits.
    // They keep a bare this, so the log has to live until the last signal; tests wait for the
    // status or stop the job first.
    explicit SignalLog(MacConverterWrapper& wrapper) {
        QObject::connect(&wrapper, &MacConverterWrapper::ProcessConvertationStatus, [this](int s) {
            Add("status " + std::to_string(s));
        });
        QObject::connect(&wrapper, &MacConverterWrapper::ProcessConvertationProgress, [this](int p) {
            Add("progress " + std::to_string(p));
        });
    }
    // Waits for a status signal; the events so far.
    std::vector<std::string> WaitForStatus(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The count is tested before waiting, so a status that came earlier returns at once. A
        // timeout is no failure here; the caller notices it by the missing event.
        m_changed.wait_for(lock, timeout, [this] { return m_statuses > 0; });
        return m_events;
    }
    // Returns a copy made under the lock, because the job thread may still be adding events.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        // rfind with position 0 tests for a prefix. Progress events wake the waiter as well, but
        // leave the count unchanged, so it goes on waiting.
        if (e.rfind("status", 0) == 0) ++m_statuses;
        m_changed.notify_all();
    }
    // Guards both m_events and m_statuses.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    int m_statuses = 0;
};

// The container name "mp4" is what the request's format_id=5 is expected to follow from in
// FinishedJobKeepsItsOutput.
boost::intrusive_ptr<Tolbek::Conf::IPreset> Mp4Preset() {
    boost::intrusive_ptr<Preset> preset = Preset::Create();
    preset->SetId("mp4");
    Property format("format");
    format.Add(Property("container", "mp4"));
    preset->SetFormat(format);
    return preset;
}

// The outputPath given here reaches the helper as settings.outputfile, with a number added if the
// file exists.
Property Request(const std::string& output) {
    Property params("ConvertationSettins");
    params.Add(Property("videoFileName", "/p/VistrelProject1.tvlproj/video_1.mp4"));
    params.Add(Property("audioFileName", "/p/VistrelProject1.tvlproj/video_1.mp4"));
    params.Add(Property("outputPath", output));
    return params;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class MacConverterWrapperTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

}  // namespace

TEST_F(MacConverterWrapperTest, QtFaceOfTheWrapper) {
    MacConverterWrapper wrapper;
    const QMetaObject* meta = wrapper.metaObject();
    EXPECT_STREQ(meta->className(), "Tolbek::Vistrel::MacConverterWrapper");
    EXPECT_NE(wrapper.qt_metacast("IFileConverter"), nullptr);
    EXPECT_NE(wrapper.qt_metacast("IConvertationNotificationHandler"), nullptr);
    // Subtracting methodOffset leaves out the methods inherited from QObject. The signals must
    // keep the positions 0 and 1.
    EXPECT_EQ(meta->indexOfSignal("ProcessConvertationStatus(int)") - meta->methodOffset(), 0);
    EXPECT_EQ(meta->indexOfSignal("ProcessConvertationProgress(int)") - meta->methodOffset(), 1);
    EXPECT_EQ(meta->methodCount() - meta->methodOffset(), 2) << "no slots";
    EXPECT_EQ(wrapper.parent(), nullptr);
    EXPECT_EQ(wrapper.GetStatus(), 0);
    EXPECT_FALSE(wrapper.IsConverting());
    EXPECT_EQ(wrapper.GetOutputFilePath(), "");
}

TEST_F(MacConverterWrapperTest, OutputPathsAreNumberedWhenTaken) {
    struct Case {
        const char* what;
        // A trailing slash marks a folder, which has to be listed before the files in it.
        std::vector<std::string> existing;
        std::string output;
        std::string expected;
    } cases[] = {
        {"free name unchanged", {}, "out.mp4", "out.mp4"},
        {"taken name gets the first free number", {"out.mp4", "out_1.mp4"}, "out.mp4", "out_2.mp4"},
        {"name without extension", {"out"}, "out", "out_1"},
        {"dot in the folder name only", {"dir.d/", "dir.d/out"}, "dir.d/out", "dir.d/out_1"},
        {"two dots", {"a.b.mp4"}, "a.b.mp4", "a.b_1.mp4"},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        for (const auto& e : c.existing) {
            if (e.back() == '/')  // a folder
                std::filesystem::create_directory(scratch.Path() + "/" + e);
            else
                Touch(scratch.Path() + "/" + e);
        }
        HelperScript script(scratch, "handshake; read; send status=3 pid=$pid");
        MacConverterWrapper wrapper;
        SignalLog log(wrapper);
        wrapper.StartConvertation(Request(scratch.Path() + "/" + c.output), Mp4Preset());
        // Read right after the start and before any wait, so the path must be settled when
        // StartConvertation returns.
        EXPECT_EQ(wrapper.GetOutputFilePath(), scratch.Path() + "/" + c.expected) << c.what;
        log.WaitForStatus();
        // The helper has to be given the same path that the wrapper reports, or it would write
        // over the existing file.
        EXPECT_NE(script.Find("request ").find("settings.outputfile=\"" + scratch.Path() + "/" + c.expected + "\""),
                  std::string::npos)
            << c.what << ": " << script.Find("request ");
    }
}

TEST_F(MacConverterWrapperTest, FinishedJobKeepsItsOutput) {
    HelperScript script(folder, "handshake; read; send progress=40 pid=$pid; write-output; send status=3 pid=$pid");
    MacConverterWrapper wrapper;
    SignalLog log(wrapper);
    std::string output = folder.Path() + "/out.mp4";
    wrapper.StartConvertation(Request(output), Mp4Preset());
    // The job runs on its own thread and may already be finished here, so status 3 is accepted
    // too.
    EXPECT_TRUE(wrapper.IsConverting() || wrapper.GetStatus() == 3);
    EXPECT_EQ(Join(log.WaitForStatus()), "progress 40, status 3");
    EXPECT_EQ(wrapper.GetStatus(), 3);
    EXPECT_FALSE(wrapper.IsConverting());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(output)));
    EXPECT_NE(script.Find("request ").find("settings.format_id=5"), std::string::npos) << script.Find("request ");
}

TEST_F(MacConverterWrapperTest, ProgressLeavesTheStatusAlone) {
    HelperScript script(folder, "handshake; read; send progress=40 pid=$pid");
    MacConverterWrapper wrapper;
    SignalLog log(wrapper);
    wrapper.StartConvertation(Request(folder.Path() + "/out.mp4"), Mp4Preset());
    // Polls for up to 10 seconds (2000 times 5 ms). WaitForStatus would not help, since this
    // script never sends a status.
    for (int i = 0; i < 2000 && log.Events().empty(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Join(log.Events()), "progress 40");
    EXPECT_EQ(wrapper.GetStatus(), 1);
    EXPECT_TRUE(wrapper.IsConverting());
    wrapper.StopConvertation();
    // The status is back at 0 as soon as StopConvertation returns.
    EXPECT_EQ(wrapper.GetStatus(), 0);
    EXPECT_FALSE(wrapper.IsConverting());
    // The helper may log the shutdown a little later than the call returns, hence a wait instead
    // of a plain look.
    EXPECT_TRUE(script.WaitFor("shutdown"));
    EXPECT_EQ(Join(log.Events()), "progress 40") << "no signal for a stop";
}

TEST_F(MacConverterWrapperTest, FailedAndBrokenJobsRemoveTheirOutput) {
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"helper reports failure", "handshake; read; write-output; send status=4 pid=$pid"},
        {"helper closes its output mid-job", "handshake; read; write-output; close-stdout"},
        {"helper sends an unreadable frame", "handshake; read; write-output; length 5; raw xxxxx"},
    };
    for (const auto& c : cases) {
        // The cases share one folder and one output name. This works because each failed job
        // removes its file; a leftover would make the next case write to out_1.mp4.
        HelperScript script(folder, c.script);
        MacConverterWrapper wrapper;
        SignalLog log(wrapper);
        std::string output = folder.Path() + "/out.mp4";
        wrapper.StartConvertation(Request(output), Mp4Preset());
        EXPECT_EQ(Join(log.WaitForStatus()), "status 4") << c.what;
        // Shows that the file did exist, so its absence below means that it was deleted and not
        // that it was never written.
        EXPECT_TRUE(script.Has("wrote ")) << c.what;
        EXPECT_EQ(wrapper.GetStatus(), 4) << c.what;
        EXPECT_FALSE(wrapper.IsConverting()) << c.what;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(output))) << c.what;
    }
}

TEST_F(MacConverterWrapperTest, HelperThatCannotBeLaunchedEndsWithAnErrorStatus) {
    MacConverterWrapper wrapper(folder.Path() + "/no/ConverterVL");
    SignalLog log(wrapper);
    wrapper.StartConvertation(Request(folder.Path() + "/out.mp4"), Mp4Preset());
    EXPECT_EQ(Join(log.WaitForStatus()), "status 4");
    EXPECT_EQ(wrapper.GetStatus(), 4);
    EXPECT_FALSE(wrapper.IsConverting());
}

TEST_F(MacConverterWrapperTest, StopWithoutAJobOnlyResetsTheStatus) {
    MacConverterWrapper wrapper;
    SignalLog log(wrapper);
    wrapper.StopConvertation();
    EXPECT_EQ(wrapper.GetStatus(), 0);
    EXPECT_FALSE(wrapper.IsConverting());
    // Gives a signal from another thread time to arrive before the log is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(log.Events().empty());
}

TEST_F(MacConverterWrapperTest, DestroyingTheWrapperDuringAJobIsSafe) {
    // The pause holds back the final status, so the wrapper is destroyed in the middle of the job.
    HelperScript script(folder, "handshake; read; send progress=1 pid=$pid; sleep 200; send status=3 pid=$pid");
    // Held by pointer so that the test can choose the moment of destruction and still run checks
    // afterwards.
    auto wrapper = std::make_unique<MacConverterWrapper>();
    wrapper->StartConvertation(Request(folder.Path() + "/out.mp4"), Mp4Preset());
    ASSERT_TRUE(script.WaitFor("request"));
    wrapper.reset();
    // The destructor has to wait for the helper's end, because there is no further wait before
    // this check.
    EXPECT_FALSE(ProcessExists(script.HelperPid()));
}
