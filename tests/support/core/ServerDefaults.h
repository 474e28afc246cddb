#pragma once
// The sound server's default sink as a client that has just connected sees it.
//
// A long-lived connection to PipeWire's pulse server can go on reporting an old default after the
// server has taken a new one (its session manager has written the new default while that
// connection still answers with the old one). A test that checks where the server now sends sound
// asks through a new connection each time, as pactl does.

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/core/WaitUntil.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

inline std::string ServerDefaultSink()
{
    std::string name;
    if (FILE* out = popen("pactl get-default-sink 2>/dev/null", "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, out))
            name += buffer;
        pclose(out);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

// The default sink once the server reports `name` (a server may take a new default a moment after
// it acknowledged it), or what it reports when the deadline has passed.
inline std::string ServerDefaultSinkOnceItIs(std::string const& name,
                                             std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    std::string sink;
    WaitUntil([&] { return (sink = ServerDefaultSink()) == name; }, deadline);
    return sink;
}

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
