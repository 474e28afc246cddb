/*
 * Runs MacConverter against a scripted helper process and checks three sides of a job: the events
 * the handler gets, the lines the helper logs, and whether the process is gone afterwards. In the
 * usual exchange the helper announces its pid, reads the request, and answers with length-prefixed
 * keyed archives. Tests set up the HelperScript before StartConvertation, then wait with
 * WaitForJob, because the job runs in the background and its results are complete only after that.
 * Where the order matters, they first wait for the helper's "request" line.
 */
#include "Platforms/MacOS/Converter/MacConverter.h"

#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using Tolbek::Vistrel::ArchiveValue;
using Tolbek::Vistrel::MacConverter;
using namespace convertertest;
using namespace std::chrono_literals;

namespace {

// Builds the input of StartConvertation, whose keys differ from those of the request the helper
// receives. Without audio the key is left out altogether rather than set to an empty text.
ArchiveValue::Dictionary Job(const std::string& output, bool withAudio = true) {
    ArchiveValue::Dictionary fileData = {{"videoFileName", "/projects/VistrelProject1.tvlproj/video_1.mp4"}};
    if (withAudio) {
        fileData["audioFileName"] = "/projects/VistrelProject1.tvlproj/video_1.mp4";
    }
    ArchiveValue::Dictionary settings = {{"format_id", 5}, {"file_extension", "mp4"}, {"outputfile", output}};
    return {{"fileData", fileData}, {"convertationSettings", settings}};
}

// GoogleTest creates a fresh fixture for each test, so the folder and the recorded events do not
// carry over from one test to the next.
class MacConverterTest : public ::testing::Test {
protected:
    // Runs one job against the fixture helper with the given script; the handler's events.
    std::vector<std::string> Run(const HelperScript& script) {
        (void)script;
        // Being local, the converter is destroyed before the caller goes on, so checks made after
        // Run see the state after its destructor.
        MacConverter converter;
        converter.SetConvertationNotificationHandler(&handler);
        converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
        // A fatal ASSERT cannot be used here, since it needs a function that returns void.
        EXPECT_TRUE(converter.WaitForJob(20s));
        return handler.Events();
    }

    ScratchFolder folder;
    RecordingHandler handler;
};

}  // namespace

TEST_F(MacConverterTest, HelperLiesWhereTheBridgeLooksForIt) {
    std::string path = MacConverter::DefaultHelperPath();
    // The helper is an app bundle nested in the test's own bundle, so the test has to run from
    // inside ConverterTest.app.
    EXPECT_NE(path.find("ConverterTest.app/Contents/MacOS/ConverterVL.app/Contents/MacOS/ConverterVL"),
              std::string::npos)
        << path;
    struct stat st;
    // Fatal, because st is filled only when stat succeeds.
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(MacConverterTest, ConversationEdgeCases) {
    // Each script is one conversation, with $pid standing for the helper's own pid. Frames with
    // another pid are skipped, even a final status: in "foreign pid ignored" neither progress 10
    // nor the first status 3 is reported. Statuses 3 and 4 end a job, 2 does not. The length
    // 4294967280 is 0xFFFFFFF0, 16 below 2^32, so it must be refused before memory is reserved or
    // sums are made with it.
    struct Case {
        const char* what;
        const char* script;
        std::vector<std::string> events;
        // True where the helper itself sent a final status. In the other cases the conversation
        // broke down, the converter made up the status 4, and no shutdown message is expected.
        bool shutdownSent;
    } cases[] = {
        {"final status 3", "handshake; read; send status=3 pid=$pid", {"status 3"}, true},
        {"final status 4", "handshake; read; send status=4 pid=$pid", {"status 4"}, true},
        {"foreign pid ignored",
         "handshake; read; send status=3 pid=$pid+1; send progress=10 pid=$pid+1; send progress=20 pid=$pid;"
         "send status=3 pid=$pid",
         {"progress 20", "status 3"},
         true},
        {"non-final status", "handshake; read; send status=2 pid=$pid; send status=3 pid=$pid",
         {"status 2", "status 3"}, true},
        {"status with progress counts as status",
         "handshake; read; send status=3 progress=50 pid=$pid", {"status 3"}, true},
        {"progress then status",
         "handshake; read; send progress=40 pid=$pid; send progress=90 pid=$pid; send status=3 pid=$pid",
         {"progress 40", "progress 90", "status 3"},
         true},
        {"empty dictionary changes nothing", "handshake; read; send; send status=3 pid=$pid", {"status 3"}, true},
        {"numbers as decimal texts", "handshake; read; send status=s:3 pid=s:$pid", {"status 3"}, true},
        {"status written just before the helper closes its output",
         "handshake; read; send status=3 pid=$pid; close-stdout", {"status 3"}, true},
        {"pid line and final status in one write, output closed at once",
         "handshake-with status=3 pid=$pid; close-stdout; read", {"status 3"}, true},
        {"pid line and first frame in one write", "handshake-with status=3 pid=$pid; read", {"status 3"}, true},
        {"pid text without digits is 0", "handshake-text abc\\n; read; send status=3 pid=0", {"status 3"}, true},
        {"early close", "handshake; read; close-stdout", {"status 4"}, false},
        {"short payload", "handshake; read; length 100; raw abc; close-stdout", {"status 4"}, false},
        {"zero length", "handshake; read; length 0", {"status 4"}, false},
        {"length over the cap", "handshake; read; length 4294967280; raw abcdefgh", {"status 4"}, false},
        {"payload is no archive", "handshake; read; length 8; raw xxxxxxxx", {"status 4"}, false},
        {"progress then early close", "handshake; read; send progress=30 pid=$pid; close-stdout",
         {"progress 30", "status 4"}, false},
        {"helper exits without handshake", "exit 0", {"status 4"}, false},
        {"helper closes its input: the request meets EPIPE", "close-stdin; handshake; sleep 300", {"status 4"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HelperScript script(folder, c.script);
        // Declared before the converter so that it is destroyed after it; the converter holds a
        // pointer to it and may notify until its destructor has finished.
        RecordingHandler caseHandler;
        MacConverter converter;
        converter.SetConvertationNotificationHandler(&caseHandler);
        converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
        ASSERT_TRUE(converter.WaitForJob(20s));
        EXPECT_EQ(Join(caseHandler.Events()), Join(c.events));
        EXPECT_EQ(script.Has("shutdown"), c.shutdownSent) << Join(script.Lines());
        // The stop message belongs to StopConvertation; a job that ends by itself must not send
        // one.
        EXPECT_FALSE(script.Has("stop")) << Join(script.Lines());
        pid_t pid = script.HelperPid();
        EXPECT_GT(pid, 0);
        // Checked while the converter still exists: the helper must be gone when WaitForJob
        // returns, not just after the destructor.
        EXPECT_FALSE(ProcessExists(pid)) << "helper reaped";
    }
}

TEST_F(MacConverterTest, RequestCarriesTheFileEntrySettingsAndPid) {
    // Without an audio file the entry lacks audioFileName, while isAudioVideoSeparated stays YES
    // and audiostream stays 0.
    for (bool withAudio : {true, false}) {
        HelperScript script(folder, "handshake; read; send status=3 pid=$pid");
        RecordingHandler h;
        MacConverter converter;
        converter.SetConvertationNotificationHandler(&h);
        converter.StartConvertation(Job(folder.Path() + "/out.mp4", withAudio));
        ASSERT_TRUE(converter.WaitForJob(20s));
        std::string request = script.Find("request ");
        pid_t pid = script.HelperPid();
        std::string expected = "request ";
        if (withAudio) {
            expected += "files[0].audioFileName=\"/projects/VistrelProject1.tvlproj/video_1.mp4\" ";
        }
        // The log lists the members by path in byte order, so "audioFileName" comes before
        // "audiostream". The input's videoFileName arrives as "name", and the pid is the helper's
        // own.
        expected += "files[0].audiostream=0 files[0].isAudioVideoSeparated=YES "
                    "files[0].name=\"/projects/VistrelProject1.tvlproj/video_1.mp4\" pid=" +
                    std::to_string(pid) +
                    " settings.file_extension=\"mp4\" settings.format_id=5 settings.outputfile=\"" + folder.Path() +
                    "/out.mp4\"";
        EXPECT_EQ(request, expected);
        // The pid stays readable after the job has ended.
        EXPECT_EQ(converter.Pid(), pid);
    }
}

TEST_F(MacConverterTest, StopSendsStopAndShutdownAndReportsNothing) {
    HelperScript script(folder, "handshake; read; send progress=5 pid=$pid");
    MacConverter converter;
    converter.SetConvertationNotificationHandler(&handler);
    converter.StopConvertation();  // no job: nothing happens
    converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
    // Stopping before the helper has logged the request could cut the conversation short, and the
    // lines checked below would differ.
    ASSERT_TRUE(script.WaitFor("request"));
    ASSERT_FALSE(converter.WaitForJob(100ms)) << "the job runs until stopped";
    converter.StopConvertation();
    ASSERT_TRUE(converter.WaitForJob(20s));
    pid_t pid = script.HelperPid();
    auto lines = script.Lines();
    ASSERT_GE(lines.size(), 4u) << Join(lines);
    // Counted from the end of the log: stop, shutdown, then one closing line. The stop message has
    // to come first.
    EXPECT_EQ(lines[lines.size() - 3], "stop pid=" + std::to_string(pid) + " stopConvert=YES") << Join(lines);
    EXPECT_EQ(lines[lines.size() - 2], "shutdown");
    // Whether progress 5 was recorded before the stop depends on timing, so the test only rules
    // out a status.
    for (const auto& e : handler.Events()) {
        EXPECT_EQ(e.rfind("status", 0), std::string::npos) << "a stopped job reports no status";
    }
    EXPECT_FALSE(ProcessExists(pid));
}

TEST_F(MacConverterTest, HelperThatIgnoresShutdownAndSigtermIsKilledAndReaped) {
    // After the final status the helper neither reacts to the shutdown message nor to SIGTERM,
    // which leaves SIGKILL. The events stay at "status 3": the forced end is not reported as a
    // second, failed status.
    HelperScript script(folder, "ignore-term; handshake; read; send status=3 pid=$pid; hang");
    EXPECT_EQ(Join(Run(script)), "status 3");
    EXPECT_TRUE(script.Has("hang"));
    EXPECT_FALSE(ProcessExists(script.HelperPid()));
}

TEST_F(MacConverterTest, HelperThatCannotBeLaunchedEndsTheJobWithAnError) {
    std::string notExecutable = folder.Path() + "/ConverterVL";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the launch. It has no execute permission, whereas the other path does not exist at all.
    std::ofstream(notExecutable) << "not a program";
    for (const std::string& path : {folder.Path() + "/missing/ConverterVL", notExecutable}) {
        RecordingHandler h;
        MacConverter converter(path);
        converter.SetConvertationNotificationHandler(&h);
        converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
        ASSERT_TRUE(converter.WaitForJob(20s));
        EXPECT_EQ(Join(h.Events()), "status 4") << path;
    }
}

TEST_F(MacConverterTest, DestroyingTheConverterStopsTheJobWithoutNotifying) {
    // The script sends no status, so the job is still running when the converter leaves its scope.
    HelperScript script(folder, "handshake; read");
    {
        MacConverter converter;
        converter.SetConvertationNotificationHandler(&handler);
        converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
        ASSERT_TRUE(script.WaitFor("request"));
    }
    // The handler belongs to the fixture and outlives the converter, so a late event would show up
    // here.
    EXPECT_TRUE(handler.Events().empty()) << Join(handler.Events());
    EXPECT_TRUE(script.Has("shutdown"));
    EXPECT_FALSE(ProcessExists(script.HelperPid()));
}

TEST_F(MacConverterTest, NewJobStopsTheRunningOne) {
    HelperScript first(folder, "handshake; read");
    MacConverter converter;
    converter.SetConvertationNotificationHandler(&handler);
    converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
    // The first helper must be under way with its own script before the second one is set up.
    ASSERT_TRUE(first.WaitFor("request"));
    pid_t firstPid = first.HelperPid();
    std::vector<std::string> firstLines;

    // A separate folder keeps the second helper's log apart from the first one's.
    ScratchFolder other;
    HelperScript second(other, "handshake; read; send status=3 pid=$pid");
    converter.StartConvertation(Job(folder.Path() + "/out2.mp4"));
    ASSERT_TRUE(converter.WaitForJob(20s));
    EXPECT_TRUE(first.Has("stop pid=" + std::to_string(firstPid))) << Join(first.Lines());
    EXPECT_TRUE(first.Has("shutdown"));
    EXPECT_FALSE(ProcessExists(firstPid));
    // The stopped job leaves no event, so the one status comes from the second job.
    EXPECT_EQ(Join(handler.Events()), "status 3");
}

TEST_F(MacConverterTest, StopIsHonouredWhileTheHelperStallsInsideAFrame) {
    // The frame announces 100 bytes and delivers 3, so the converter waits for 97 that never come.
    HelperScript script(folder, "handshake; read; length 100; raw abc");
    MacConverter converter;
    converter.SetConvertationNotificationHandler(&handler);
    converter.StartConvertation(Job(folder.Path() + "/out.mp4"));
    ASSERT_TRUE(script.WaitFor("request"));
    std::this_thread::sleep_for(100ms);  // the bridge is waiting for the rest of the frame
    converter.StopConvertation();
    ASSERT_TRUE(converter.WaitForJob(20s));
    EXPECT_TRUE(script.Has("stop pid=")) << Join(script.Lines());
    EXPECT_TRUE(script.Has("shutdown"));
    // The half-read frame must not be reported as status 4 once the job has been stopped.
    EXPECT_TRUE(handler.Events().empty()) << Join(handler.Events());
    EXPECT_FALSE(ProcessExists(script.HelperPid()));
}
