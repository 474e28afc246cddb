#pragma once
// System-wide key grabs: passive grabs of keys on the root window, on a connection of their own
// with this library's error handling (a broken connection is reported, never ends the process).

#include <cstdint>
#include <memory>
#include <vector>

// Xlib stays out of this header (its macros clash with other libraries).
struct _XDisplay;
typedef struct _XDisplay Display;

namespace host::x11 {

class Connection;

// Modifier bits of a grabbed key, as the X server numbers them.
constexpr uint16_t kModShift = 1u << 0;
constexpr uint16_t kModControl = 1u << 2;
constexpr uint16_t kModAlt = 1u << 3;    // Mod1
constexpr uint16_t kModMeta = 1u << 6;   // Mod4

struct KeyEvent {
    bool press = false;
    uint8_t keycode = 0;
    uint16_t modifiers = 0;   // only kModShift, kModControl, kModAlt and kModMeta
};

// The key symbol on the first level of the key's first group, as the keyboard of `display` (a
// connection of this library or the caller's own) maps it: what the key is marked with, "5" for the
// key that gives "%" with Shift. 0 when the key has none.
uint32_t BaseKeysymOf(Display* display, uint8_t keycode);

class KeyGrabs {
public:
    // Connects to $DISPLAY; null (logged) when no server answers.
    static std::unique_ptr<KeyGrabs> Open();
    ~KeyGrabs();
    KeyGrabs(const KeyGrabs&) = delete;
    KeyGrabs& operator=(const KeyGrabs&) = delete;

    // The connection's socket: readable when events may be waiting.
    int FileDescriptor() const;
    // The first key code of a key symbol on this keyboard; 0 when no key has it.
    uint8_t KeycodeOf(uint32_t keysym) const;
    // Grabs the key with the modifiers, also with Caps Lock and Num Lock on; false when the server
    // refused one of them (another client holds it), and then none is kept.
    bool Grab(uint8_t keycode, uint16_t modifiers);
    void Ungrab(uint8_t keycode, uint16_t modifiers);
    // The key presses and releases of grabbed keys received so far, without waiting.
    std::vector<KeyEvent> TakeEvents();
    // True once the server went away; nothing works after that.
    bool IsBroken() const;

private:
    KeyGrabs() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace host::x11
