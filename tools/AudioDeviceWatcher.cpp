// Tolbek Audio Device Watcher: started by the program while it routes the system's sound through
// the virtual loop-back device. When told to end (SIGTERM, SIGINT, SIGHUP), or when the program
// dies, it makes the user's previous output the default sink again.
//
// The program's death shows three ways: the end of the pipe on the standard input (the program
// holds its write end; the kernel closes it whatever way the program ends), the parent-death
// signal, and a change of the parent process.
//
//   Tolbek Audio Device Watcher <virtual device id> <output id> <system output id>
//
// Exit status: 0 when the output was put back, 1 when that failed, 2 for bad arguments.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "host/pulse/Context.h"
#include "host/pulse/DeviceId.h"

namespace {

bool ParseId(char const* text, uint32_t* out)
{
    const auto value = host::pulse::ParseDecimalId(text);
    if (!value || *value > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(*value);
    return true;
}

// Makes the sink of the output id the default one.
int Restore(uint32_t outputId, uint32_t systemOutputId)
{
    auto context = host::pulse::Context::Connect("Tolbek Audio Device Watcher", std::chrono::milliseconds(2000));
    if (!context->IsConnected())
        return 1;
    // There is one default sink for sound and alerts alike: the output id decides; the system
    // output id only stands in when the output is unknown.
    for (uint32_t id : {outputId, systemOutputId}) {
        host::pulse::Device device;
        if (id == 0 || context->FindDevice(id, &device) != host::pulse::kOk || !device.hasOutput)
            continue;
        const int status = context->SetDefaultSink(device.sinkName);
        if (status == host::pulse::kOk)
            return 0;
        std::fprintf(stderr, "Can't set default output to %s, reason: %d\n", device.name.c_str(), status);
        return 1;
    }
    std::fprintf(stderr, "Can't set default output: device %u is gone\n", outputId);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t virtualId = 0;
    uint32_t outputId = 0;
    uint32_t systemOutputId = 0;
    if (argc != 4 || !ParseId(argv[1], &virtualId) || !ParseId(argv[2], &outputId) ||
        !ParseId(argv[3], &systemOutputId)) {
        std::fprintf(stderr, "usage: %s <virtual device id> <output id> <system output id>\n",
                     argc > 0 ? argv[0] : "watcher");
        return 2;
    }

    // Signals are read from a descriptor, never taken by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    // Only a pipe on the standard input tells of the program's end; a terminal or /dev/null does not.
    struct stat in;
    const bool watchInput = fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode);

    for (;;) {
        if (getppid() != parent)
            break;
        struct pollfd fds[2];
        int count = 0;
        if (signalFd >= 0)
            fds[count++] = {signalFd, POLLIN, 0};
        if (watchInput)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(fds, static_cast<nfds_t>(count), 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (signalFd >= 0 && (fds[0].revents & POLLIN))
            break;
        if (watchInput) {
            struct pollfd const& input = fds[count - 1];
            if (input.revents & (POLLHUP | POLLERR))
                break;
            if (input.revents & POLLIN) {
                char buffer[64];
                const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                    break;   // the program is gone
            }
        }
    }
    return Restore(outputId, systemOutputId);
}
