// Tolbek Audio Device Watcher: started by the program while it routes the system's sound through
// the virtual loop-back device. When told to end (SIGTERM, SIGINT, SIGHUP), or when the program
// dies, it makes the user's previous output the default sink again.
//
//   Tolbek Audio Device Watcher <virtual device id> <output id> <system output id>
//
// Exit status: 0 when the output was put back, 1 when that failed, 2 for bad arguments.

#include <signal.h>
#include <sys/prctl.h>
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

    // Signals are taken with sigtimedwait, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    // SIGTERM when the program dies; the parent check covers a program that died before this
    // line, or whose spawning thread ended before it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    for (;;) {
        if (getppid() != parent)
            break;
        struct timespec wait = {0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&signals, nullptr, &wait);
        if (sig > 0)
            break;
        if (sig < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return Restore(outputId, systemOutputId);
}
