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

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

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

// The pipe from the signal handler into the event loop. The handler runs on whichever thread the
// kernel picks, at any moment, so what it reads is atomic (lock-free, hence safe in a handler): the
// write end (-1 while there is none) and the count of handlers running, which lets the end be closed
// only once no handler still holds its number (a number closed under a handler could meanwhile name
// another file, which would get the byte).
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
std::atomic<int> g_signalWriteEnd{-1};
std::atomic<int> g_handlersRunning{0};
int g_signalReadEnd = -1;

extern "C" void WriteSignalToPipe(int signal)
{
    // Only async-signal-safe calls here. Without a pipe the signal is absorbed.
    ++g_handlersRunning;
    int const saved = errno;
    int const writeEnd = g_signalWriteEnd.load();
    if (writeEnd >= 0) {
        unsigned char const byte = static_cast<unsigned char>(signal);
        // What the write returns changes nothing: a full pipe (EAGAIN, the end does not block)
        // already holds a signal for the loop, which reads only the first one anyway.
        ssize_t const written = ::write(writeEnd, &byte, 1);
        static_cast<void>(written);
    }
    errno = saved;
    --g_handlersRunning;
}

void SetDisposition(int signal, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The first Ctrl+C is taken; the second gets the default action and ends the program at once.
    if (signal == SIGINT && handler != SIG_DFL)
        action.sa_flags |= SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
}

// Takes the pipe away from the handlers and closes it once none of them can still write to it.
void ClosePipe()
{
    int const writeEnd = g_signalWriteEnd.exchange(-1);
    // A handler that started before the exchange may still hold the old number; one that starts
    // after it sees -1. A handler's body is a few instructions, so this wait is short.
    while (g_handlersRunning.load() != 0)
        std::this_thread::yield();
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (g_signalReadEnd >= 0)
        ::close(g_signalReadEnd);
    g_signalReadEnd = -1;
}

} // namespace

Application::~Application()
{
    if (m_handlesSignals && m_terminationSignal != 0) {
        // The program ends because of a signal: until the process has exited, the handlers stay and
        // absorb SIGTERM and SIGHUP (a logout sends both) and the first SIGINT, so that nothing cuts
        // the end short. Only a repeated Ctrl+C still ends it at once.
        delete m_signalNotifier;
        m_signalNotifier = nullptr;
        ClosePipe();
        m_handlesSignals = false;
        return;
    }
    StopHandlingTerminationSignals();
}

void Application::HandleTerminationSignals()
{
    if (m_handlesSignals)
        return;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        LOG(ERROR) << "Application: the termination signals cannot be handled: " << std::strerror(errno);
        return;
    }
    m_handlesSignals = true;
    g_signalReadEnd = ends[0];
    g_signalWriteEnd.store(ends[1]);
    m_signalNotifier = new QSocketNotifier(g_signalReadEnd, QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &Application::OnTerminationSignal);
    for (int signal : TERMINATION_SIGNALS)
        SetDisposition(signal, &WriteSignalToPipe);
}

void Application::OnTerminationSignal()
{
    unsigned char byte = 0;
    int signal = 0;
    while (::read(g_signalReadEnd, &byte, 1) == 1) {
        if (signal == 0)
            signal = byte;
    }
    if (signal == 0)
        return;
    if (m_terminationSignal != 0) {
        // The handlers stay: a further SIGTERM or SIGHUP (or a first SIGINT) while the program winds
        // down is absorbed.
        LOG(WARNING) << "Application: signal " << signal << " (" << strsignal(signal)
                     << ") while the program ends is ignored";
        return;
    }
    m_terminationSignal = signal;
    LOG(WARNING) << "Application: signal " << signal << " (" << strsignal(signal) << ") ends the program";
    QCoreApplication::exit(0);
}

void Application::StopHandlingTerminationSignals()
{
    if (!m_handlesSignals)
        return;
    for (int signal : TERMINATION_SIGNALS)
        SetDisposition(signal, SIG_DFL);
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    ClosePipe();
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
