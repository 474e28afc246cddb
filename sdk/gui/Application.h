#pragma once

#include <QApplication>

#include <boost/shared_ptr.hpp>

#include <exception>
#include <memory>
#include <string>

namespace Tolbek {
namespace Gui {

class CustomizationManager;
class ISettingsManager;
class LookAndFeelManager;
class ILinksManager;

// The Qt application object of the program. It keeps the customization, settings and look-and-feel
// managers for the whole run. An exception that leaves an event handler or slot is caught in notify,
// the event loop is ended, and exec() throws it again to its caller after the loop.
// Project bundles ("*.tvlproj") named on the command line reach the application object as file-open
// events once the event loop runs.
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

    // Runs the event loop; rethrows an exception caught during it.
    static int exec();
    // The first exception caught in notify since the last call (null when none), for callers that
    // process events without exec(), such as tests.
    std::exception_ptr TakeCaughtException();

    // The settings key that marks an earlier launch.
    static inline const std::string KEY_LAUNCHED_BEFORE = "launched_before";

signals:
    // Asked once, shortly after the event loop has started.
    void AutoUpdateCheckRequested();

private:
    void PostCommandLineFileOpens();

    boost::shared_ptr<CustomizationManager> m_customization;
    boost::shared_ptr<ISettingsManager> m_settings;
    boost::shared_ptr<LookAndFeelManager> m_lookAndFeel;
    std::unique_ptr<ILinksManager> m_links;
    bool m_firstLaunch = true;
    std::exception_ptr m_caught;
};

}  // namespace Gui
}  // namespace Tolbek
