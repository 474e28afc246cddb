/*
 * Runs small system programs through ChildProcess and checks start, pipes, waiting, ending and
 * reaping. The helpers ask the kernel about the child, through /proc and signal 0, so the class's
 * own answers are compared with an outside view. Tests that depend on a child's signal setup first
 * wait until its exec is done, as Spawn may return before that. An ended child stays visible as a
 * zombie until it is reaped, which is why a vanished pid counts as proof of reaping.
 */
#include "host/posix/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

using host::posix::ChildProcess;
using host::posix::SpawnOptions;
using namespace std::chrono_literals;

namespace {

// True while a process with this pid exists in any state, zombies included.
bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Waits (at most five seconds) until the child runs `program`: by then whatever its shell set up
// before the exec (a trap, restored signals) is in place.
bool WaitUntilRunning(pid_t pid, const std::string& program) {
    // The kernel changes comm at the exec, for example from sh to sleep. It keeps 15 characters at
    // most, so a longer program name would never match.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == program) return true;
        std::this_thread::yield();
    }
    return false;
}

// Returns at end of file or on an error; for a pipe, the end comes once the last writing
// descriptor is closed.
std::string ReadAllFrom(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The "SigIgn:" mask of /proc/<pid>/status.
unsigned long long IgnoredSignals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigIgn:", 0) == 0) {
            // Skips the seven characters of the label; stoull then passes over the blank and reads
            // hexadecimal. A mask of 0000000000001000 gives 0x1000, bit 12, which is signal 13.
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    // All bits set reads as everything ignored, so a status file that cannot be read fails the
    // check for a clear bit.
    return ~0ULL;
}

}  // namespace

TEST(ChildProcessTest, ExitStatusesOfNormalAndSignalledChildren) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-c", "exit 0"}, 0},
        {{"-c", "exit 1"}, 1},
        {{"-c", "exit 42"}, 42},
        {{"-c", "kill -9 $$"}, 128 + SIGKILL},
    };
    // A child ended by a signal reports 128 plus its number: the shell that kills itself with
    // signal 9 gives 137.
    for (const auto& c : cases) {
        auto child = ChildProcess::Spawn("/bin/sh", c.args);
        ASSERT_GT(child->Pid(), 0);
        EXPECT_EQ(child->StdinFd(), -1);
        EXPECT_EQ(child->StdoutFd(), -1);
        auto status = child->WaitFor(10s);
        ASSERT_TRUE(status.has_value()) << c.args[1];
        EXPECT_EQ(*status, c.status) << c.args[1];
        EXPECT_FALSE(ProcessExists(child->Pid())) << "reaped";
        // The kernel may give a reaped pid to a new process, which a late signal would hit.
        EXPECT_FALSE(child->Signal(SIGTERM)) << "no signal after reaping";
        EXPECT_EQ(child->WaitFor(0ms), c.status) << "status kept";
    }
}

TEST(ChildProcessTest, ProgramThatCannotRunThrowsAndLeavesNoChild) {
    char tmpl[] = "/tmp/posix-test-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);  // an existing file without execute permission
    // The first path gives ENOENT. The second exists, but mkstemp creates it without execute
    // permission, which gives EACCES.
    for (std::string path : {std::string("/nonexistent/program"), std::string(tmpl)}) {
        try {
            ChildProcess::Spawn(path, {});
            ADD_FAILURE() << "spawned " << path;
        } catch (const std::system_error& e) {
            EXPECT_TRUE(e.code().value() == ENOENT || e.code().value() == EACCES) << e.what();
        }
    }
    ::unlink(tmpl);
}

TEST(ChildProcessTest, PipesRoundTripAndEndOfInput) {
    auto child = ChildProcess::Spawn("/bin/cat", {}, SpawnOptions{true, true});
    ASSERT_GE(child->StdinFd(), 0);
    ASSERT_GE(child->StdoutFd(), 0);
    EXPECT_TRUE(::fcntl(child->StdinFd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(child->StdoutFd(), F_GETFD) & FD_CLOEXEC);

    std::string payload(200000, 'x');  // more than a pipe holds: the writer loops on partial writes
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>('a' + i % 26);
    }
    std::string echoed;
    // Reading must go on while the payload is written: with nobody emptying its output, cat would
    // block on a full pipe, stop reading its input, and WriteAll would never finish.
    std::thread reader([&] { echoed = ReadAllFrom(child->StdoutFd()); });
    EXPECT_TRUE(host::posix::WriteAll(child->StdinFd(), payload.data(), payload.size()));
    // cat ends when its input does, and the reader ends when cat closes its output, so this has to
    // come before the join.
    child->CloseStdin();
    EXPECT_EQ(child->StdinFd(), -1);
    reader.join();
    EXPECT_EQ(echoed, payload);
    EXPECT_EQ(child->WaitFor(10s), 0);
}

TEST(ChildProcessTest, ArgumentsReachTheChildUnchanged) {
    // With -c the shell takes the first extra argument as $0 and the rest as $@, and printf
    // repeats its format for each. The empty argument shows as two bars in a row, and $HOME;x
    // arrives literally because no shell parses it again.
    auto child = ChildProcess::Spawn("/bin/sh", {"-c", "printf '%s|' \"$0\" \"$@\"", "zero", "a b", "", "$HOME;x"},
                                     SpawnOptions{false, true});
    EXPECT_EQ(ReadAllFrom(child->StdoutFd()), "zero|a b||$HOME;x|");
    EXPECT_EQ(child->WaitFor(10s), 0);
}

TEST(ChildProcessTest, ChildGetsNoOtherDescriptorsAndDefaultSignals) {
    // An ignored signal stays ignored across exec, so without a reset in the child it would
    // inherit this setting.
    host::posix::IgnoreSigpipe();
    int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
    // Descriptors 0 to 2 are the standard streams, which a child may have anyway, so finding one
    // there would prove nothing.
    ASSERT_GE(leaked, 3);
    std::string fd = std::to_string(leaked);
    auto probe = ChildProcess::Spawn("/bin/sh", {"-c", "[ -e /proc/self/fd/" + fd + " ] && exit 1; exit 0"});
    EXPECT_EQ(probe->WaitFor(10s), 0) << "descriptor " << fd << " reached the child";

    auto child = ChildProcess::Spawn("/bin/sleep", {"30"}, SpawnOptions{true, true});
    ASSERT_TRUE(WaitUntilRunning(child->Pid(), "sleep"));
    // Signals count from 1 and mask bits from 0: SIGPIPE, 13 on Linux, is bit 12, or 0x1000.
    EXPECT_EQ(IgnoredSignals(child->Pid()) & (1ULL << (SIGPIPE - 1)), 0ULL) << "SIGPIPE restored in the child";
    EXPECT_EQ(child->Terminate(2s), 128 + SIGTERM);
    ::close(leaked);
}

TEST(ChildProcessTest, BoundedWaitThenTerminate) {
    auto child = ChildProcess::Spawn("/bin/sleep", {"30"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->WaitFor(100ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // Signal 0 delivers nothing and just tests that the process is there, so the wait that timed
    // out left the child running.
    EXPECT_TRUE(child->Signal(0));
    EXPECT_EQ(child->Terminate(5s), 128 + SIGTERM);
    EXPECT_FALSE(ProcessExists(child->Pid()));
}

TEST(ChildProcessTest, ChildIgnoringTerminationIsKilledAndReaped) {
    auto child = ChildProcess::Spawn("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}, SpawnOptions{false, true});
    ASSERT_TRUE(WaitUntilRunning(child->Pid(), "sleep"));  // the trap is set before the exec
    // The empty trap makes the shell ignore SIGTERM, and sleep keeps that across the exec. The
    // grace time of 200 ms therefore runs out and the status is 128 + 9 = 137, not 143.
    EXPECT_EQ(child->Terminate(200ms), 128 + SIGKILL);
    EXPECT_FALSE(ProcessExists(child->Pid()));
}

TEST(ChildProcessTest, DestructorEndsAndReapsARunningChild) {
    pid_t pid;
    {
        auto child = ChildProcess::Spawn("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}, SpawnOptions{true, true});
        // Copied out because the child object is gone when the pid is checked.
        pid = child->Pid();
        ASSERT_TRUE(WaitUntilRunning(pid, "sleep"));
    }
    EXPECT_FALSE(ProcessExists(pid)) << "no zombie, no orphan";
}

TEST(ChildProcessTest, WriteToAChildThatEndedFailsWithoutKillingUs) {
    host::posix::IgnoreSigpipe();
    host::posix::IgnoreSigpipe();  // idempotent
    auto child = ChildProcess::Spawn("/bin/true", {}, SpawnOptions{true, false});
    // Waiting first makes sure that the pipe's reading end is closed; a write to a child still
    // running could land in the pipe's buffer and succeed.
    ASSERT_EQ(child->WaitFor(10s), 0);
    const char data[] = "hello";
    errno = 0;
    EXPECT_FALSE(host::posix::WriteAll(child->StdinFd(), data, sizeof data));
    EXPECT_EQ(errno, EPIPE);
}
