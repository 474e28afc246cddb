#pragma once

#include <boost/shared_ptr.hpp>

#include <functional>

namespace Tolbek {
namespace Gui {
class LookAndFeelManager;
}
namespace Vistrel {

class IVistrelAppController;

struct MainParts
{
    // Makes the application controller once the media core, the settings and the look exist.
    std::function<boost::shared_ptr<IVistrelAppController>(boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const&)>
        makeController;
    // Whether a start hands its project bundles to a running program of the user and ends.
    bool singleInstance = true;
};

// The whole run of the program: start-up in its fixed order, the event loop, shut-down. Returns the
// exit code: the event loop's result, 1 after an exception that ended the start-up or the loop.
int VistrelMain(int argc, char** argv, MainParts const& parts);

} // namespace Vistrel
} // namespace Tolbek
