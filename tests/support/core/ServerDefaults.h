#pragma once
// The sound server's default sink as a client that has just connected sees it, and the output of
// the commands that ask it.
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

// What a shell command writes to its standard output.
inline std::string CommandOutput(std::string const& command)
{
    std::string text;
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
            text.append(buffer, n);
        pclose(out);
    }
    return text;
}

inline std::string ServerDefaultSink()
{
    std::string name = CommandOutput("pactl get-default-sink 2>/dev/null");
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
