#pragma once
// Connections to the X server.
//
// Threading: XInitThreads() is called once, before this library opens its first connection, so a
// Display* may be used from more than one thread. All the same, every object of this library keeps a
// connection of its own, and the free functions use a connection private to the calling thread
// (ThreadConnection), so no two threads ever share one connection.
//
// Errors: a protocol error on one of our connections never ends the process. Requests that can fail
// (a window that vanished) run inside an ErrorTrap, which reports the first error code. When the server
// goes away, the connection is marked broken instead of the process being ended (Xlib's default).

// Xlib stays out of this header (its macros clash with other libraries).
struct _XDisplay;
typedef struct _XDisplay Display;

#include <memory>
#include <string>

namespace host::x11 {

class Connection {
public:
    // Opens a connection to `name` (nullptr: $DISPLAY). nullptr when no server answers.
    static std::unique_ptr<Connection> Open(const char* name = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return m_display; }
    unsigned long root() const;  // the root window
    // True once the server has gone away (an I/O error on this connection). Nothing works after that.
    bool IsBroken() const;

private:
    explicit Connection(Display* display);
    Display* m_display;
};

// The calling thread's own connection to $DISPLAY, opened on first use and closed when the thread ends.
// A broken connection is dropped and a new one tried at the next call. nullptr when no server answers.
Connection* ThreadConnection();

// Catches the protocol errors of the requests made on `display` while it lives.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server to handle every request so far; returns the first error code seen (0: none).
    int Sync();
    // The first error code seen so far without a round trip.
    int ErrorCode() const;

private:
    Display* m_display;
};

// An atom by name (created when missing).
unsigned long InternAtom(Display* display, const char* name);

}  // namespace host::x11
