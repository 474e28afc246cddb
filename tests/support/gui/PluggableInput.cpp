/*
 * Loads and unloads a remap-source module through pactl, then polls the sound layer's device list,
 * with Qt events running, until the input has appeared or gone.
 */
#include "PluggableInput.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GuiTestEnvironment.h"
#include "host/pulse/Context.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

PluggableInput::PluggableInput(std::string sourceName, std::string description)
    : m_sourceName(std::move(sourceName)), m_description(std::move(description))
{
}

PluggableInput::~PluggableInput()
{
    Unplug();
}

bool PluggableInput::PlugIn()
{
    std::string const command = "pactl load-module module-remap-source source_name=" + m_sourceName +
                                " master=mic_feed.monitor channels=1 source_properties=device.description=" +
                                m_description;
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return false;
    char line[64] = {};
    // pactl prints the index of the module it loaded, which Unplug needs later; text that is not a
    // number reads as 0, and PlugIn then returns false without waiting.
    if (fgets(line, sizeof line, out))
        m_module = std::atoi(line);
    pclose(out);
    return m_module > 0 && GuiTestEnvironment::WaitFor([this] { return Id() != 0; }, 10000);
}

bool PluggableInput::Unplug()
{
    if (m_module <= 0)
        return true;
    std::system(("pactl unload-module " + std::to_string(m_module)).c_str());
    // Cleared before the wait, so a later call, such as the destructor's, returns at once.
    m_module = 0;
    return GuiTestEnvironment::WaitFor([this] { return Id() == 0; }, 10000);
}

long long PluggableInput::Id() const
{
    std::vector<host::pulse::Device> devices;
    host::pulse::Context::Shared()->ListDevices(&devices);
    for (host::pulse::Device const& device : devices) {
        // The sound layer's name for the input is its description, not the server's source name.
        if (device.hasInput && device.name == m_description)
            return static_cast<long long>(device.id);
    }
    return 0;
}

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
