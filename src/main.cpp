/*
 * Starts logging, then hands VistrelMain a factory for the application controller and returns its
 * result as the exit code.
 */
#include <glog/logging.h>

#include <boost/shared_ptr.hpp>

#include "ApplicationController/ApplicationMain.h"
#include "ApplicationController/VistrelAppController.h"

int main(int argc, char** argv)
{
    // Set before the logging starts, so messages go to stderr instead of log files from the first
    // one.
    FLAGS_logtostderr = true;
    google::InitGoogleLogging(argc > 0 && argv[0] ? argv[0] : "vistrel");

    Tolbek::Vistrel::MainParts parts;
    parts.makeController = [](boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const& lookAndFeel) {
        return boost::shared_ptr<Tolbek::Vistrel::IVistrelAppController>(
            new Tolbek::Vistrel::VistrelAppController(lookAndFeel));
    };
    return Tolbek::Vistrel::VistrelMain(argc, argv, parts);
}
