#pragma once

// Child processes and pipes.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host::posix {

struct SpawnOptions {
    bool pipeStdin = false;   // the child's standard input becomes a pipe the parent writes
    bool pipeStdout = false;  // the child's standard output becomes a pipe the parent reads
};

// One child process, started by fork and exec. The child gets the given arguments after
// argv[0] (which is the path), the parent's environment, the default signal dispositions and an
// empty signal mask; every descriptor of the parent except 0, 1 and 2 is closed in the child.
//
// Exit statuses: the exit code for a normal exit, 128 + the signal number for a child killed by
// a signal.
class ChildProcess {
public:
    // Throws std::system_error when the pipes cannot be made, fork fails, or the program cannot
    // be executed (missing, not executable...); in the last case the error code is exec's errno.
    static std::unique_ptr<ChildProcess> Spawn(const std::string& path, const std::vector<std::string>& args,
                                               const SpawnOptions& options = {});

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Closes the pipes; a child that is still running gets SIGTERM, a bounded wait, then SIGKILL,
    // and is reaped.
    ~ChildProcess();

    pid_t Pid() const { return m_pid; }

    // -1 when not piped (or closed). Close-on-exec in the parent.
    int StdinFd() const { return m_stdin; }
    int StdoutFd() const { return m_stdout; }

    // Closes the write end of the child's standard input (the child reads the end of its input).
    void CloseStdin();
    // Closes the read end of the child's standard output.
    void CloseStdout();

    // Sends a signal to the child while it has not been reaped; false once it has been (or when
    // kill fails).
    bool Signal(int sig);

    // Waits up to timeout for the child to end. The exit status when it has ended (and it is
    // reaped); nothing when it still runs after the timeout.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);

    // Asks the child to end (SIGTERM), waits up to grace, then kills it (SIGKILL); always reaps.
    // The exit status; immediate when the child had already been reaped.
    int Terminate(std::chrono::milliseconds grace);

    bool HasExited() const;

private:
    ChildProcess() = default;
    // Reaps without blocking; true when the child has been reaped (now or earlier).
    bool TryReapLocked();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    mutable std::mutex m_mutex;
    bool m_reaped = false;
    int m_status = 0;
};

// Makes SIGPIPE ignored in the whole process, so that a write to a pipe whose reader has gone
// fails with EPIPE instead of ending the program. Idempotent.
void IgnoreSigpipe();

// Writes every byte, looping on partial writes and EINTR (and waiting when a non-blocking
// descriptor is full). False on EPIPE or any other error.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace host::posix
