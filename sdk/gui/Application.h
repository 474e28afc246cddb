#pragma once

#include <QApplication>

#include <boost/shared_ptr.hpp>

#include <exception>
#include <memory>
#include <string>

class QSocketNotifier;

namespace Tolbek {
namespace Gui {

class CustomizationManager;
class ISettingsManager;
class LookAndFeelManager;
class ILinksManager;

// The Qt application object of the program. It keeps the customization, settings and look-and-feel
// managers for the whole run. An exception that leaves an event handler or slot is caught in notify,
// the event loop is ended, and exec() throws it again to its caller after the loop.
// The paths named on the command line reach the application object as file-open events once the
// event loop runs (what is no project bundle is the file-open handler's to refuse); options that
// are not Qt's own are logged and ignored.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The application object of the process, or null when there is none (or it is not of this class).
    static Application* Instance();

    void SetCustomizationManager(boost::shared_ptr<CustomizationManager> const& manager);
    boost::shared_ptr<CustomizationManager> GetCustomizationManager() const { return m_customization; }

    // Setting the settings manager also settles whether this is the product's first launch.
    void SetSettingsManager(boost::shared_ptr<ISettingsManager> const& manager);
    boost::shared_ptr<ISettingsManager> GetSettingsManager() const { return m_settings; }

    void SetLookAndFeelManager(boost::shared_ptr<LookAndFeelManager> const& manager);
    boost::shared_ptr<LookAndFeelManager> GetLookAndFeelManager() const { return m_lookAndFeel; }

    ILinksManager const& GetLinksManager() const;
    // The link of a key of ILinksManager (or "SOUNDFLOWER_URL") with a source tag, in UTF-8.
    std::string GetURL(std::string const& key, std::string const& sourceTag) const;

    QString GetFullApplicationName() const;
    // True when no earlier run of the product had stored its settings.
    bool IsFirstLauch() const { return m_firstLaunch; }

    bool notify(QObject* receiver, QEvent* event) override;

    // A usable projects folder: not empty, existing, a folder, writable. Otherwise false, with the
    // translated reason in *reason when given.
    static bool IsThisPathValid(QString const& path, QString* reason);

    // The paths named on a command line (the first argument, the program, left out): absolute and
    // cleaned, in their order, whatever they name. Arguments that begin with "-" are options, not
    // paths; they go to *options when given.
    static QStringList CommandLinePaths(QStringList const& arguments, QStringList* options = nullptr);

    // Runs the event loop; rethrows an exception caught during it.
    static int exec();
    // The first exception caught in notify since the last call (null when none), for callers that
    // process events without exec(), such as tests.
    std::exception_ptr TakeCaughtException();
    // True from the moment an exception caught in notify ends the event loop until it is taken.
    bool IsEndingAfterException() const { return static_cast<bool>(m_caught); }

    // From now until the object goes, SIGTERM, SIGINT and SIGHUP end the event loop with 0 instead
    // of the process (through a pipe into the event loop). Once one has come, further SIGTERM and
    // SIGHUP and a first SIGINT are absorbed until the process exits, also after the object has gone;
    // only a repeated SIGINT (a second Ctrl+C) ends the process at once.
    void HandleTerminationSignals();
    // The signal that ended the event loop; 0 when none came.
    int TerminationSignal() const { return m_terminationSignal; }
    // Gives the signals their default actions back and forgets a signal that came (also done when
    // the object goes without a signal having come).
    void StopHandlingTerminationSignals();

    // The settings key that marks an earlier launch.
    static inline const std::string KEY_LAUNCHED_BEFORE = "launched_before";

signals:
    // Asked once, shortly after the event loop has started.
    void AutoUpdateCheckRequested();

private:
    void PostCommandLineFileOpens();
    void OnTerminationSignal();

    boost::shared_ptr<CustomizationManager> m_customization;
    boost::shared_ptr<ISettingsManager> m_settings;
    boost::shared_ptr<LookAndFeelManager> m_lookAndFeel;
    std::unique_ptr<ILinksManager> m_links;
    bool m_firstLaunch = true;
    std::exception_ptr m_caught;
    int m_terminationSignal = 0;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_handlesSignals = false;
};

}  // namespace Gui
}  // namespace Tolbek
