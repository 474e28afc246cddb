/*
 * Carries the program from its start to its exit code. Unless the command line can be handed to a
 * program already running, it sets up the customization, the core, translations, codec policies
 * and appearance in that order, because each step reads what earlier ones stored. Only then is the
 * controller made by the function the caller supplied, the main window shown and the event loop
 * run. Exceptions from this stage are logged and, once a controller exists, passed to its
 * statistics handler. The main objects are then released in a fixed order.
 */
#include "ApplicationController/ApplicationMain.h"

#include <QApplication>
#include <QFileInfo>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <glog/logging.h>

#include <list>
#include <memory>
#include <new>
#include <string>

#include "ApplicationController/ApplicationEventFilter.h"
#include "ApplicationController/IVistrelAppController.h"
#include "ApplicationController/InstanceHandOver.h"
#include "ApplicationController/StartUp.h"
#include "Core/Interfaces/Property.h"
#include "Settings/IGeneralSettingsController.h"
#include "Settings/IUserSettingsController.h"
#include "Tracking/StatisticsHandler.h"
#include "Utils/ScopedFunctionCall.h"
#include "sdk/clientapi/PresetStorage.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/CodecPolicyController.h"
#include "sdk/gui/LocalizationManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/SettingsManager.h"
#include "sdk/gui/Utils.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/Policy.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Joins with exactly one slash added where it is missing: "a" and "b" give "a/b", as do "a/" and
// "b". An empty path gives the name alone, and an empty name leaves the path unchanged.
std::string JoinPath(std::string path, std::string const& name)
{
    if (name.empty())
        return path;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// The report of an exception that reached the top; it must never keep the log line from being
// written, nor throw out of the handler.
void ReportMainException(boost::shared_ptr<IVistrelAppController> const& controller, std::string const& what,
                         std::string const& details)
{
    // An exception during set-up can arrive before the controller exists; the log line is then all
    // there is.
    if (!controller)
        return;
    try {
        controller->GetStatisticsHandler().TrackMainException(what, details);
    } catch (...) {
        LOG(ERROR) << "Vistrel error: the exception could not be reported: "
                   << boost::current_exception_diagnostic_information();
    }
}

} // namespace

int VistrelMain(int argc, char** argv, MainParts const& parts)
{
    // Created first and released last, so that it outlives the controller that shares it.
    // ScopeEnter is called further down, only if the user's settings allow statistics.
    boost::shared_ptr<ScopedFunctionCall> trackerScope =
        boost::make_shared<ScopedFunctionCall>(&InitializeApplicationTracker, &DeinitializeApplicationTracker, false);

    boost::shared_ptr<Tolbek::Gui::Application> application(new Tolbek::Gui::Application(argc, argv));
    // A logout, Ctrl+C or a closed terminal ends the program as Quit does, except for a recording
    // under way: Quit cancels it, a signal stops it and keeps it with its file finished. Signals that
    // follow are absorbed until the program has ended; a second Ctrl+C ends it at once.
    application->HandleTerminationSignals();
    // Qt uses these names for default settings and standard paths, so they are set before anything
    // asks for one.
    QCoreApplication::setOrganizationName("Tolbek");
    QCoreApplication::setOrganizationDomain("tolbek.com");
    QCoreApplication::setApplicationName("vistrel");

    // A second start of the user's program hands its paths to the running one and ends.
    std::unique_ptr<InstanceHandOver> handOver;
    if (parts.singleInstance) {
        try {
            handOver.reset(new InstanceHandOver);
            // Both early returns come before the core is started. 0 tells the caller that the
            // running program took the paths, 1 that it did not confirm them.
            switch (handOver->HandOverOrListen(Tolbek::Gui::Application::CommandLinePaths(application->arguments()))) {
            case InstanceHandOver::HANDED_OVER:
                return 0;
            case InstanceHandOver::NOT_CONFIRMED:
                return 1;
            case InstanceHandOver::LISTENING:
                break;
            }
            // The queued connection lets the paths be opened from the event loop instead of inside
            // the code that received them. With the application as context, the connection ends
            // when the application does.
            QObject::connect(handOver.get(), &InstanceHandOver::PathsReceived, application.get(), &OpenHandedOverPaths,
                             Qt::QueuedConnection);
        } catch (...) {
            // A failed hand-over does not prevent the start: the program goes on as if it were the
            // first one.
            LOG(ERROR) << "Vistrel error: the running program could not be asked: "
                       << boost::current_exception_diagnostic_information();
        }
    }

    std::string const resources = Tolbek::Gui::GetPathToResources();
    // A program can be started with no arguments at all, not even its own name, and the name is
    // then empty. Otherwise only the last part counts: "/usr/bin/vistrel" gives "vistrel".
    std::string const executableName =
        argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString() : std::string();
    boost::shared_ptr<Tolbek::Gui::CustomizationManager> customization(
        new DummyCustomizationManager(resources, executableName));
    customization->InitSettings();
    application->SetCustomizationManager(customization);

    // Declared outside the try block so that the handlers can report through it. It stays null
    // until makeController has returned.
    boost::shared_ptr<IVistrelAppController> controller;
    // The exit code if an exception prevents the event loop from returning its own.
    int result = 1;
    try {
        Tolbek::Core::CoreManager& core = Tolbek::Core::CoreManager::Instance();

        Tolbek::Core::Property parameters("");
        parameters.SetChildT<std::string>(
            Tolbek::Core::CoreManager::LOCALIZATION_PATH,
            JoinPath(JoinPath(resources, Tolbek::Gui::LookAndFeelManager::ROOT), Tolbek::Gui::LookAndFeelManager::LOCALES));
        core.Initialize(boost::function<void()>(), parameters);
        // The callback given to Initialize is empty, so completion is awaited here, before the
        // core is asked for its localization path.
        core.WaitUntilInitialized();

        // The message domains are read from the folder the core was started with.
        Tolbek::Core::LocalizationManager& localization = Tolbek::Core::GetLocalizationManager();
        localization.SetLocalizationPath(core.GetLocalizationPath());
        localization.LoadDomain(Tolbek::Core::CoreManager::MESSAGE_DOMAIN);
        localization.LoadDomain(Tolbek::ClientAPI::PresetStorage::MESSAGE_DOMAIN);
        localization.LoadDomain("languages");

        // Closing a message box during start-up would otherwise count as closing the last window
        // and could end the program. The setting is turned back on once the main window is shown.
        QApplication::setQuitOnLastWindowClosed(false);

        boost::shared_ptr<Tolbek::Gui::ISettingsManager> settings(new Tolbek::Gui::SettingsManager("vistrel", "Tolbek"));

        boost::intrusive_ptr<Tolbek::Proc::PolicyDefault> decoderPolicy =
            Tolbek::Proc::PolicyDefault::CreateDecoderPolicy();
        boost::intrusive_ptr<Tolbek::Proc::PolicyDefault> encoderPolicy =
            Tolbek::Proc::PolicyDefault::CreateEncoderPolicy();
        // Each policy is filled from the saved settings before the core receives it; the two
        // prefixes keep decoder and encoder choices apart.
        Tolbek::Gui::CodecPolicyController::LoadFromSettings(decoderPolicy, Tolbek::Gui::CodecPolicyController::PREFIX_DECODER,
                                                             *settings);
        Tolbek::Gui::CodecPolicyController::LoadFromSettings(encoderPolicy, Tolbek::Gui::CodecPolicyController::PREFIX_ENCODER,
                                                             *settings);
        core.SetDecoderCodecPolicy(boost::intrusive_ptr<Tolbek::Proc::IPolicyEx>(decoderPolicy));
        core.SetEncoderCodecPolicy(boost::intrusive_ptr<Tolbek::Proc::IPolicyEx>(encoderPolicy));

        // Must come before the locale is read, which goes through the application's settings
        // manager.
        application->SetSettingsManager(settings);

        std::list<std::string> const catalogues{"qt", "Vistrel", "tbguiqt", "tbplayqt", "tbpresetsui", "tbupdate"};
        std::string const locale = application->GetSettingsManager()->GetString(
            Tolbek::Gui::LookAndFeelManager::locale, Tolbek::Gui::LookAndFeelManager::localeDefault);

        boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel(
            new Tolbek::Gui::LookAndFeelManager(resources, catalogues));
        application->SetLookAndFeelManager(lookAndFeel);
        lookAndFeel->Select(locale, "LightVL");
        // The domains loaded above follow the interface language chosen now.
        localization.SetLanguage(lookAndFeel->GetCurrentLocale());

        // The style sheet is fetched after Select, so that it belongs to the chosen look, and
        // applied before the controller is made, so that its windows start out with it.
        application->setStyleSheet(QString::fromUtf8(lookAndFeel->GetUnitedStylesheet().c_str()));
        VLOG(1) << "GetUnitedStylesheet: " << lookAndFeel->GetUnitedStylesheet();

        controller = parts.makeController(lookAndFeel);

        controller->GetStatisticsHandler().SetTrackerInitializer(trackerScope);
        if (controller->GetUserSettingsController()->GetGeneralSettingsController()->IsAllowSendStatistics())
            trackerScope->ScopeEnter();

        // The filter lives on the stack and holds a reference to the controller. It goes when the
        // try block is left, normally or by an exception, and its QObject destructor takes it off
        // the application. It therefore no longer holds the controller when that is released
        // below.
        ApplicationEventFilter filter(controller, nullptr);
        application->installEventFilter(&filter);

        controller->ShowMainWindow();
        QApplication::setQuitOnLastWindowClosed(true);

        result = Tolbek::Gui::Application::exec();
        core.Uninitialize();
    } catch (std::bad_alloc const& e) {
        LOG(ERROR) << "Vistrel error: out of memory";
        ReportMainException(controller, e.what(), boost::diagnostic_information(e));
    } catch (std::exception const& e) {
        LOG(ERROR) << "Vistrel error: uncaught exception, reason - " << boost::current_exception_diagnostic_information();
        ReportMainException(controller, e.what(), boost::diagnostic_information(e));
    } catch (...) {
        std::string const details = boost::current_exception_diagnostic_information();
        LOG(ERROR) << "Vistrel error: an unknown exception has been caught" << details;
        ReportMainException(controller, "Unknown exception", details);
    }

    // The order matters. The hand-over goes first, so no further paths arrive while the rest is
    // taken down; left to the end of the scope, it would outlive the controller. The controller
    // goes before the application, because widgets must not outlive the QApplication. The tracker
    // goes last, after everything that might still use it.
    handOver.reset();
    controller.reset();
    customization.reset();
    application.reset();
    trackerScope.reset();
    return result;
}

} // namespace Vistrel
} // namespace Tolbek
