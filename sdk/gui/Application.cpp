/*
 * Runs the Qt event loop and turns exceptions and termination signals into an orderly exit from
 * it. An exception travels from notify through m_caught to exec, which throws it again once the
 * loop has returned. A termination signal travels from the handler through a pipe to a socket
 * notifier, whose slot ends the loop. The pipe's descriptors are globals because a signal handler
 * is passed no object, so they serve one Application at a time. Before the loop starts, exec
 * queues the paths of the command line as events.
 */
#include "sdk/gui/Application.h"

#include "sdk/gui/CustomizationManager.h"
#include "sdk/gui/ISettingsManager.h"
#include "sdk/gui/LinksManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <glog/logging.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Tolbek {
namespace Gui {

// Starts with a LinksManager that has no customization, so m_links is never null and
// GetLinksManager and GetURL can dereference it unchecked.
Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), m_links(new LinksManager(nullptr))
{
}

namespace {

int const TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// The pipe from the signal handler into the event loop: [0] read by the loop, [1] written by the handler.
int g_signalPipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int signal)
{
    // The handler may interrupt code that is about to look at errno, and write can change it, so
    // the old value is put back at the end.
    int const saved = errno;
    unsigned char const byte = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here. A full pipe already holds a signal for the loop.
    if (g_signalPipe[1] >= 0 && ::write(g_signalPipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

void SetDisposition(int signal, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume where they can, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

Application::~Application()
{
    StopHandlingTerminationSignals();
}

void Application::HandleTerminationSignals()
{
    if (m_handlesSignals)
        return;
    // Non-blocking at both ends: the handler must never wait on a full pipe, and the read loop in
    // OnTerminationSignal needs a read that fails on an empty one in order to stop.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        LOG(ERROR) << "Application: the termination signals cannot be handled: " << std::strerror(errno);
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    // Stays set after a signal has come, so handling can be armed again only after
    // StopHandlingTerminationSignals.
    m_handlesSignals = true;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &Application::OnTerminationSignal);
    // The handlers go in last, when the pipe and its notifier are ready to take a signal.
    for (int signal : TERMINATION_SIGNALS)
        SetDisposition(signal, &WriteSignalToPipe);
}

void Application::OnTerminationSignal()
{
    unsigned char byte = 0;
    int signal = 0;
    // Empties the pipe, or the notifier would fire again for the bytes left over. The first byte
    // wins: SIGINT followed by SIGTERM reports SIGINT.
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        if (signal == 0)
            signal = byte;
    }
    if (signal == 0 || m_terminationSignal != 0)
        return;
    m_terminationSignal = signal;
    // A second signal while the program winds down ends it at once, as it would have without us.
    for (int each : TERMINATION_SIGNALS)
        SetDisposition(each, SIG_DFL);
    LOG(WARNING) << "Application: signal " << signal << " (" << strsignal(signal) << ") ends the program";
    QCoreApplication::exit(0);
}

void Application::StopHandlingTerminationSignals()
{
    if (!m_handlesSignals)
        return;
    // The order matters: default actions first, so the handler no longer writes to the pipe, then
    // the notifier, which watches the read end, and the descriptors last.
    for (int signal : TERMINATION_SIGNALS)
        SetDisposition(signal, SIG_DFL);
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    m_handlesSignals = false;
    m_terminationSignal = 0;
}

Application* Application::Instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::SetCustomizationManager(boost::shared_ptr<CustomizationManager> const& manager)
{
    m_customization = manager;
    // LinksManager gets a bare pointer, which m_customization keeps alive. As m_links is declared
    // after it, it is also destroyed before it.
    m_links.reset(new LinksManager(m_customization.get()));
}

void Application::SetSettingsManager(boost::shared_ptr<ISettingsManager> const& manager)
{
    m_settings = manager;
    if (m_settings) {
        // A missing mark reads as false and means a first launch. The mark is set at once, so a
        // later call that finds it in the settings turns m_firstLaunch to false.
        m_firstLaunch = !m_settings->GetBool(KEY_LAUNCHED_BEFORE, false);
        if (m_firstLaunch)
            m_settings->SetBool(KEY_LAUNCHED_BEFORE, true);
    }
}

void Application::SetLookAndFeelManager(boost::shared_ptr<LookAndFeelManager> const& manager)
{
    m_lookAndFeel = manager;
}

ILinksManager const& Application::GetLinksManager() const
{
    return *m_links;
}

std::string Application::GetURL(std::string const& key, std::string const& sourceTag) const
{
    return m_links->GetURL(key, sourceTag);
}

QString Application::GetFullApplicationName() const
{
    QString name = applicationDisplayName();
    if (name.isEmpty())
        name = applicationName();
    // The three-argument arg fills all places in one pass, so a "%2" inside the name is not
    // replaced.
    return QString("%1 %2.%3")
        .arg(name, Utf8ToQString(CustomizationManager::GetProductVersionMajor()),
             Utf8ToQString(CustomizationManager::GetProductVersionMinor()));
}

bool Application::IsThisPathValid(QString const& path, QString* reason)
{
    // Returns false so that each check below can report and leave in one statement; reason may be
    // null.
    auto fail = [reason](QString const& text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (path.trimmed().isEmpty())
        return fail(QCoreApplication::translate("Tolbek::Gui::Application", "No folder is chosen."));
    QFileInfo const info(path);
    if (!info.exists())
        return fail(QCoreApplication::translate("Tolbek::Gui::Application", "The folder \"%1\" does not exist.")
                        .arg(QDir::toNativeSeparators(path)));
    if (!info.isDir())
        return fail(QCoreApplication::translate("Tolbek::Gui::Application", "\"%1\" is not a folder.")
                        .arg(QDir::toNativeSeparators(path)));
    if (!info.isWritable())
        return fail(QCoreApplication::translate("Tolbek::Gui::Application", "The folder \"%1\" cannot be written to.")
                        .arg(QDir::toNativeSeparators(path)));
    if (reason)
        reason->clear();
    return true;
}

// Keeps exceptions from unwinding through Qt's event loop. Only the first is kept, since later
// ones may be mere consequences of it, and the event counts as not handled.
bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!m_caught)
            m_caught = std::current_exception();
        QCoreApplication::exit(1);
        return false;
    }
}

// With the working directory /w, the arguments "app", "-x", "" and "a/../b" give the path "/w/b"
// and the option "-x". A lone "-" counts as an option too.
QStringList Application::CommandLinePaths(QStringList const& arguments, QStringList* options)
{
    QStringList paths;
    for (int i = 1; i < arguments.size(); ++i) {
        QString const& argument = arguments[i];
        if (argument.isEmpty())
            continue;
        if (argument.startsWith('-')) {
            if (options)
                *options << argument;
            continue;
        }
        paths << QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    }
    return paths;
}

void Application::PostCommandLineFileOpens()
{
    QStringList options;
    // Uses arguments(), from which Qt has already removed the options it knows. The event queue
    // takes ownership of the posted events.
    for (QString const& path : CommandLinePaths(arguments(), &options))
        QCoreApplication::postEvent(this, new QFileOpenEvent(path));
    for (QString const& option : options)
        LOG(WARNING) << "Application: the unknown command-line option " << option.toStdString() << " is ignored";
}

int Application::exec()
{
    Application* self = Instance();
    if (self) {
        self->PostCommandLineFileOpens();
        // A zero timer fires only when events are processed, so the signal is emitted from inside
        // the loop.
        QTimer::singleShot(0, self, [self]() { emit self->AutoUpdateCheckRequested(); });
    }
    int const result = QApplication::exec();
    if (self) {
        // The loop's result is dropped when an exception was caught; the caller gets the exception
        // instead. Taking it clears m_caught, so a later exec starts fresh.
        if (std::exception_ptr caught = self->TakeCaughtException())
            std::rethrow_exception(caught);
    }
    return result;
}

std::exception_ptr Application::TakeCaughtException()
{
    std::exception_ptr caught = m_caught;
    // Clearing the member lets notify store a new exception and makes IsEndingAfterException false
    // again.
    m_caught = nullptr;
    return caught;
}

}  // namespace Gui
}  // namespace Tolbek
