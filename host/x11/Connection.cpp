#include "host/x11/Connection.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <set>

namespace host::x11 {
namespace {

std::once_flag g_initOnce;

// Connections of this library and, for each, the first protocol error caught by a trap (0: none yet).
std::mutex g_mutex;
std::set<Display*> g_ours;
std::set<Display*> g_broken;
std::map<Display*, int> g_traps;
int (*g_previousHandler)(Display*, XErrorEvent*) = nullptr;
int (*g_previousIOHandler)(Display*) = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
    int (*previous)(Display*, XErrorEvent*) = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto trap = g_traps.find(display);
        if (trap != g_traps.end()) {
            if (trap->second == 0) trap->second = event->error_code;
            return 0;
        }
        if (g_ours.count(display)) return 0;  // an untrapped error of ours: nothing to do
        previous = g_previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

int OnXIOError(Display* display) {
    int (*previous)(Display*) = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_ours.count(display)) {
            // Returning lets Xlib go on to the connection's exit handler, which marks it broken.
            g_broken.insert(display);
            return 0;
        }
        previous = g_previousIOHandler;
    }
    return previous ? previous(display) : 0;
}

// Installs our protocol-error handler again when somebody (a toolkit) replaced it; the other handler
// keeps getting the errors of connections that are not ours.
void EnsureErrorHandler() {
    auto current = XSetErrorHandler(OnXError);
    if (current != OnXError && current != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_previousHandler = current;
    }
    auto currentIO = XSetIOErrorHandler(OnXIOError);
    if (currentIO != OnXIOError && currentIO != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_previousIOHandler = currentIO;
    }
}

void OnIOErrorExit(Display* display, void*) {
    // The server is gone: keep the process alive and mark the connection.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_broken.insert(display);
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const char* name) {
    std::call_once(g_initOnce, [] { XInitThreads(); });
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ours.insert(display);
    }
    XSetIOErrorExitHandler(display, OnIOErrorExit, nullptr);
    EnsureErrorHandler();
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : m_display(display) {}

Connection::~Connection() {
    bool broken = IsBroken();
    if (!broken) XCloseDisplay(m_display);
    // A broken connection is left as it is: closing it would talk to a server that is gone.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ours.erase(m_display);
    g_traps.erase(m_display);
}

unsigned long Connection::root() const { return DefaultRootWindow(m_display); }

bool Connection::IsBroken() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_broken.count(m_display) != 0;
}

Connection* ThreadConnection() {
    thread_local std::unique_ptr<Connection> connection;
    if (connection && connection->IsBroken()) connection.reset();
    if (!connection) connection = Connection::Open();
    return connection.get();
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display) {
    EnsureErrorHandler();
    XSync(m_display, False);  // errors of earlier requests are not this trap's
    std::lock_guard<std::mutex> lock(g_mutex);
    g_traps[m_display] = 0;
}

ErrorTrap::~ErrorTrap() {
    XSync(m_display, False);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_traps.erase(m_display);
}

int ErrorTrap::Sync() {
    XSync(m_display, False);
    return ErrorCode();
}

int ErrorTrap::ErrorCode() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto trap = g_traps.find(m_display);
    return trap == g_traps.end() ? 0 : trap->second;
}

unsigned long InternAtom(Display* display, const char* name) { return XInternAtom(display, name, False); }

}  // namespace host::x11
