/*
 * Starts a program with fork and exec, optionally with pipes on its standard input and output, and
 * follows it until it is reaped. Spawn prepares arguments and pipes, forks, then reads a
 * close-on-exec error pipe to learn whether exec worked. Waiting, signalling and termination work
 * under m_mutex; m_reaped records that the status has been collected, after which the pid is
 * neither waited for nor signalled again. Two free helpers deal with SIGPIPE and with complete
 * writes to a descriptor.
 */
#include "host/posix/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>
#include <thread>

namespace host::posix {

namespace {

// Sole owner of one descriptor, with -1 for none. Its destructor keeps Spawn from leaking pipe
// ends when a later pipe2 or fork throws.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return m_fd; }
    // Gives up ownership without closing, so that the parent's pipe ends can outlive Spawn inside
    // the ChildProcess.
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

void MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // O_CLOEXEC is set as the pipe is created, so a fork and exec on another thread cannot carry
    // these ends into an unrelated program.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
}

int DecodeWaitStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // SIGKILL (9) gives 137 and SIGTERM (15) gives 143; a program that itself exits with 143
        // looks the same to the caller.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Runs in the child between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void ExecChild(const char* path, char* const* argv, int stdinFd, int stdoutFd, int errorFd,
                            int maxFd) {
    // A signal mask and ignored signals survive exec. Without this reset, a parent that called
    // IgnoreSigpipe would start children that ignore SIGPIPE too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        // The system does not let these two be changed.
        if (sig != SIGKILL && sig != SIGSTOP) {
            sigaction(sig, &dfl, nullptr);
        }
    }

    // Ends with _exit, not exit, so that atexit handlers and stdio buffers copied from the parent
    // are not run or flushed here.
    auto fail = [errorFd]() {
        int err = errno;
        ssize_t unused = ::write(errorFd, &err, sizeof err);
        (void)unused;
        ::_exit(127);
    };
    auto redirect = [&fail](int from, int to) {
        if (from < 0) {
            return;
        }
        // dup2 onto the same number changes nothing and would leave FD_CLOEXEC set, so exec would
        // close the stream; the flag is cleared by hand instead. A real dup2 copy starts without
        // the flag.
        if (from == to) {
            int flags = ::fcntl(to, F_GETFD);
            if (flags < 0 || ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC) < 0) {
                fail();
            }
        } else if (::dup2(from, to) < 0) {
            fail();
        }
    };
    // The error pipe must not sit on 0 or 1 when those are replaced.
    if (errorFd <= 2) {
        int moved = ::fcntl(errorFd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            ::_exit(127);
        }
        errorFd = moved;
    }
    // When the parent runs with standard descriptors closed, a pipe end can itself land on 0 to 2.
    // If stdoutFd were 0, placing stdinFd on 0 would overwrite it, so such ends move to 3 or above
    // first.
    if (stdinFd >= 0 && stdinFd <= 2 && stdinFd != 0) {
        stdinFd = ::fcntl(stdinFd, F_DUPFD_CLOEXEC, 3);
    }
    if (stdoutFd >= 0 && stdoutFd <= 2 && stdoutFd != 1) {
        stdoutFd = ::fcntl(stdoutFd, F_DUPFD_CLOEXEC, 3);
    }
    redirect(stdinFd, 0);
    redirect(stdoutFd, 1);

    // Close every other descriptor; the error pipe closes itself on a successful exec.
    auto closeRange = [maxFd](int low, int high) {
        if (low > high) {
            return;
        }
        // If the kernel refuses close_range, descriptors are closed one at a time; maxFd bounds
        // that loop when high is INT_MAX.
        if (::close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0) {
            for (int fd = low; fd <= high && fd <= maxFd; ++fd) {
                ::close(fd);
            }
        }
    };
    // The two ranges leave a gap at errorFd: for 7 they are 3 to 6 and 8 upward. For 3 the first
    // range is empty and is skipped.
    closeRange(3, errorFd - 1);
    closeRange(errorFd + 1, INT_MAX);

    ::execv(path, argv);
    fail();
    ::_exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::string& path, const std::vector<std::string>& args,
                                                   const SpawnOptions& options) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(path);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& s : storage) {
        // argv points into the strings of storage, so storage must not change from here to the
        // fork.
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    // Stays 1024 when the limit is unlimited or cannot be read. Otherwise it is the highest number
    // the limit admits, so a limit of 4096 gives 4095.
    int maxFd = 1024;
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX)) - 1;
    }

    Fd stdinRead, stdinWrite, stdoutRead, stdoutWrite, errorRead, errorWrite;
    if (options.pipeStdin) {
        MakePipe(stdinRead, stdinWrite);
    }
    if (options.pipeStdout) {
        MakePipe(stdoutRead, stdoutWrite);
    }
    MakePipe(errorRead, errorWrite);

    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid == 0) {
        ExecChild(path.c_str(), argv.data(), stdinRead.Get(), stdoutWrite.Get(), errorWrite.Get(), maxFd);
    }

    // The parent has to drop the child's ends. With errorWrite still open here the read below
    // would never see the end of the pipe, and a kept stdoutWrite would hide the end of the
    // child's output.
    stdinRead.Reset();
    stdoutWrite.Reset();
    errorWrite.Reset();

    // The error pipe ends without data when exec succeeded; otherwise it carries exec's errno.
    int childErrno = 0;
    size_t got = 0;
    while (got < sizeof childErrno) {
        ssize_t n = ::read(errorRead.Get(), reinterpret_cast<char*>(&childErrno) + got, sizeof childErrno - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got > 0) {
        int status = 0;
        // No ChildProcess will exist for this child, so it is reaped here and leaves no zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A partly received errno has no usable value, so EIO is reported instead.
        if (got < sizeof childErrno) {
            childErrno = EIO;
        }
        throw std::system_error(childErrno, std::generic_category(), "exec " + path);
    }

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->m_pid = pid;
    child->m_stdin = stdinWrite.Release();
    child->m_stdout = stdoutRead.Release();
    return child;
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    CloseStdout();
    // The lock covers only the check, because Terminate takes the same non-recursive mutex itself.
    bool reaped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reaped = TryReapLocked();
    }
    if (!reaped) {
        Terminate(std::chrono::milliseconds(1000));
    }
}

void ChildProcess::CloseStdin() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

void ChildProcess::CloseStdout() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stdout >= 0) {
        ::close(m_stdout);
        m_stdout = -1;
    }
}

// The caller holds m_mutex. After the first success the stored result answers, since the system
// may have given the pid to another process by then.
bool ChildProcess::TryReapLocked() {
    if (m_reaped) {
        return true;
    }
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = DecodeWaitStatus(status);
            m_reaped = true;
            return true;
        }
        if (r == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        // ECHILD: nobody is left to wait for (the status went elsewhere).
        m_status = -1;
        m_reaped = true;
        return true;
    }
}

bool ChildProcess::HasExited() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asking may reap the child and store its status, hence the const_cast.
    return const_cast<ChildProcess*>(this)->TryReapLocked();
}

bool ChildProcess::Signal(int sig) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unreaped child keeps its pid (at worst as a zombie), so the signal cannot reach a stranger.
    if (m_pid <= 0 || TryReapLocked()) {
        return false;
    }
    // Still under the lock, so no other thread can reap the child between the check and this call.
    return ::kill(m_pid, sig) == 0;
}

// Polls with pauses of 1, 2, 4, 8, 16 and then 20 ms, and frees m_mutex during each pause. The
// child is checked before the deadline, so a timeout of 0 still makes one check.
std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto step = std::chrono::milliseconds(1);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (TryReapLocked()) {
                return m_status;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The cast drops fractions: with 0.4 ms left, left is 0, and the added millisecond
        // prevents a run of zero-length sleeps.
        std::this_thread::sleep_for(std::min(step, left + std::chrono::milliseconds(1)));
        step = std::min(step * 2, std::chrono::milliseconds(20));
    }
}

int ChildProcess::Terminate(std::chrono::milliseconds grace) {
    Signal(SIGTERM);
    if (auto status = WaitFor(grace)) {
        return *status;
    }
    // Held through the kill and the blocking wait, so nobody else can reap the child in between;
    // other callers wait here meanwhile.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The child may have ended after the last check in WaitFor.
    if (TryReapLocked()) {
        return m_status;
    }
    ::kill(m_pid, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_status = r == m_pid ? DecodeWaitStatus(status) : -1;
    m_reaped = true;
    return m_status;
}

void IgnoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    });
}

// A size of 0 succeeds without touching fd. After false, part of the data may already have been
// written.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit. An error or hang-up also ends the poll, and the next
            // write then reports it.
            struct pollfd pfd = {fd, POLLOUT, 0};
            if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace host::posix
