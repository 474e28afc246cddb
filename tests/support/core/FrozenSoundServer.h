#pragma once
// The test sound server stopped (SIGSTOP) as a server that hangs is: it keeps its socket and its
// clients but answers nothing until it is continued. The process is the one that listens on the
// socket of PULSE_SERVER; it is continued when this object goes, whatever the test did meanwhile.

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>

#include "tests/support/core/ServerDefaults.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class FrozenSoundServer
{
public:
    FrozenSoundServer() : m_pid(ListeningPid()) {}
    ~FrozenSoundServer() { Continue(); }
    FrozenSoundServer(FrozenSoundServer const&) = delete;
    FrozenSoundServer& operator=(FrozenSoundServer const&) = delete;

    // 0 when no process listens on the socket (no test server, or ss cannot tell).
    pid_t Pid() const { return m_pid; }
    bool Freeze()
    {
        if (m_pid <= 0 || kill(m_pid, SIGSTOP) != 0)
            return false;
        m_frozen = true;
        return true;
    }
    void Continue()
    {
        if (m_frozen)
            kill(m_pid, SIGCONT);
        m_frozen = false;
    }

    static pid_t ListeningPid()
    {
        char const* server = std::getenv("PULSE_SERVER");
        std::string socket = server ? server : "";
        if (socket.rfind("unix:", 0) != 0)
            return 0;
        socket = socket.substr(5);
        // "... /path/native 12345 * 0 users:(("pulseaudio",pid=4641,fd=9))"
        std::string const listing = CommandOutput("ss -xlpn 2>/dev/null");
        std::size_t at = listing.find(socket + " ");
        if (at == std::string::npos)
            return 0;
        at = listing.find("pid=", at);
        std::size_t const line = listing.find('\n', listing.find(socket + " "));
        if (at == std::string::npos || (line != std::string::npos && at > line))
            return 0;
        return static_cast<pid_t>(std::atol(listing.c_str() + at + 4));
    }

private:
    pid_t m_pid;
    bool m_frozen = false;
};

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
