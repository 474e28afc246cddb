/*
 * Passively grabs keys on the root window and hands their presses and releases to a polling
 * caller. Open connects through Xlib, switches the event queue to XCB and works out the Num Lock
 * modifier, which Grab and Ungrab both rely on. A caller turns a keysym into a keycode, grabs it,
 * waits on the descriptor and drains the queue with TakeEvents. State lives in one Impl, and most
 * calls do nothing once its connection has failed.
 */
#include "host/x11/KeyGrabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <cstdio>
#include <cstdlib>

#include "host/x11/Connection.h"

namespace host::x11 {

namespace {
// Caps Lock and Num Lock are left out, so a key event reads the same whichever grabbed variant
// matched: state 0x16 (Control, Caps Lock, Mod2) becomes 0x04.
constexpr uint16_t kRelevantModifiers = kModShift | kModControl | kModAlt | kModMeta;
}  // namespace

struct KeyGrabs::Impl {
    std::unique_ptr<Connection> connection;   // owns the display; its events are read through XCB
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    uint16_t numLockMask = 0;

    // The body runs before the members are destroyed, so the symbol table is freed while its
    // connection is still open.
    ~Impl() {
        if (symbols) xcb_key_symbols_free(symbols);
    }

    // Both layers are asked because XCB reads the socket itself and can see a failure that Xlib's
    // handlers have not been told about.
    bool Usable() const { return xcb && !connection->IsBroken() && !xcb_connection_has_error(xcb); }
};

std::unique_ptr<KeyGrabs> KeyGrabs::Open() {
    std::unique_ptr<Impl> impl(new Impl);
    impl->connection = Connection::Open();
    if (!impl->connection) {
        std::fprintf(stderr, "Key grabs: cannot connect to the X server\n");
        return nullptr;
    }
    Display* display = impl->connection->display();
    // A held key then repeats as presses without releases, which tells a repeat from a new press.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    const int screenNumber = DefaultScreen(display);
    impl->xcb = XGetXCBConnection(display);
    // From here events land in XCB's queue, where TakeEvents polls for them; Xlib's event calls no
    // longer receive them.
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    if (xcb_connection_has_error(impl->xcb)) {
        std::fprintf(stderr, "Key grabs: the connection to the X server failed\n");
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(impl->xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        std::fprintf(stderr, "Key grabs: the X server has no screen %d\n", screenNumber);
        return nullptr;
    }
    impl->root = screens.data->root;
    impl->symbols = xcb_key_symbols_alloc(impl->xcb);

    // Which modifier bit Num Lock sets on this keyboard.
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(impl->symbols, XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t* mapping =
        xcb_get_modifier_mapping_reply(impl->xcb, xcb_get_modifier_mapping(impl->xcb), nullptr);
    if (numLock && mapping) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        // The mapping is eight rows of perModifier keycodes, row n belonging to modifier bit n.
        // With four per row, Num Lock at index 17 is row 4, so the mask is 1 << 4 = 0x10. Code 0
        // marks an unused slot and also ends the numLock list.
        for (int modifier = 0; modifier < 8 && !impl->numLockMask; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                for (xcb_keycode_t* n = numLock; code && *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code) impl->numLockMask = uint16_t(1u << modifier);
                }
            }
        }
    }
    free(mapping);
    free(numLock);
    // Mod2 is the usual place for Num Lock, used when the key or the mapping could not be found.
    if (!impl->numLockMask) impl->numLockMask = XCB_MOD_MASK_2;

    std::unique_ptr<KeyGrabs> self(new KeyGrabs);
    self->m_impl = std::move(impl);
    return self;
}

KeyGrabs::~KeyGrabs() = default;

// Waiting for replies in Grab can move events from the socket into XCB's queue, so TakeEvents may
// have some while the descriptor is not readable.
int KeyGrabs::FileDescriptor() const { return m_impl->xcb ? xcb_get_file_descriptor(m_impl->xcb) : -1; }

bool KeyGrabs::IsBroken() const { return !m_impl->Usable(); }

uint32_t BaseKeysymOf(Display* display, uint8_t keycode) {
    if (!display || !keycode) return 0;
    const KeySym symbol = XkbKeycodeToKeysym(display, keycode, 0, 0);
    return symbol == NoSymbol ? 0 : uint32_t(symbol);
}

uint8_t KeyGrabs::KeycodeOf(uint32_t keysym) const {
    if (!keysym || !m_impl->Usable()) return 0;
    // The list is allocated by XCB and ended by XCB_NO_SYMBOL; the caller frees it.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_impl->symbols, keysym);
    if (!codes) return 0;
    const uint8_t code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
    free(codes);
    return code;
}

bool KeyGrabs::Grab(uint8_t keycode, uint16_t modifiers) {
    if (!keycode || !m_impl->Usable()) return false;
    const uint16_t lock = XCB_MOD_MASK_LOCK;
    const uint16_t num = m_impl->numLockMask;
    // A passive grab matches the modifier state exactly, so each lock combination needs its own.
    // Control (4) with Num Lock on 0x10 gives the masks 4, 6, 20 and 22.
    const uint16_t variants[] = {0, lock, num, uint16_t(lock | num)};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i) {
        cookies[i] = xcb_grab_key_checked(m_impl->xcb, 1, m_impl->root, uint16_t(modifiers | variants[i]), keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool refused = false;
    // All four requests are sent before the first wait, and every cookie is checked even after a
    // refusal so that each error is collected and freed.
    for (int i = 0; i < 4; ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(m_impl->xcb, cookies[i])) {
            refused = true;
            free(error);
        }
    }
    if (refused || !m_impl->Usable()) {
        // Some of the four may have been granted; releasing all of them leaves no half-grabbed
        // key.
        Ungrab(keycode, modifiers);
        return false;
    }
    return true;
}

void KeyGrabs::Ungrab(uint8_t keycode, uint16_t modifiers) {
    if (!keycode || !m_impl->Usable()) return;
    const uint16_t lock = XCB_MOD_MASK_LOCK;
    const uint16_t num = m_impl->numLockMask;
    const uint16_t variants[] = {0, lock, num, uint16_t(lock | num)};
    for (uint16_t variant : variants)
        xcb_ungrab_key(m_impl->xcb, keycode, m_impl->root, uint16_t(modifiers | variant));
    // Nothing here waits for a reply, so without the flush the requests could stay in the output
    // buffer and the key stay grabbed.
    xcb_flush(m_impl->xcb);
}

std::vector<KeyEvent> KeyGrabs::TakeEvents() {
    std::vector<KeyEvent> events;
    if (!m_impl->xcb) return events;
    // Null means an empty queue or a failed connection alike; IsBroken tells them apart.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_impl->xcb)) {
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            // Presses and releases share their layout.
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            KeyEvent out;
            out.press = type == XCB_KEY_PRESS;
            out.keycode = key->detail;
            out.modifiers = key->state & kRelevantModifiers;
            events.push_back(out);
        }
        free(event);
    }
    return events;
}

}  // namespace host::x11
