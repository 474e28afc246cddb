#pragma once

// A sound input of a test's own on the test sound server, fed with the environment's tone (the
// monitor of "mic_feed"), that the test unplugs and plugs in again like a USB microphone. Each
// plug-in gives it a new id on the server under the same name.

#include <string>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class PluggableInput
{
public:
    // sourceName: the server's name (its uid is "source:" + sourceName); description: the name
    // the user sees, without spaces.
    PluggableInput(std::string sourceName, std::string description);
    ~PluggableInput();
    PluggableInput(PluggableInput const&) = delete;
    PluggableInput& operator=(PluggableInput const&) = delete;

    // True once the server lists the input.
    bool PlugIn();
    // Returns once the server no longer lists the input.
    bool Unplug();
    // The input's device id as the sound layer lists it now; 0 while it is not there.
    long long Id() const;

private:
    std::string m_sourceName;
    std::string m_description;
    int m_module = 0;
};

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
