// Key grabs against the test X server, pressed through XTest like a user.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>
#include <poll.h>

#include <chrono>
#include <vector>

#include "host/x11/Connection.h"
#include "host/x11/KeyGrabs.h"

namespace {

using host::x11::KeyEvent;
using host::x11::KeyGrabs;

// Waits (at most thirty seconds: a loaded test server may take long) for the grabbed key events.
std::vector<KeyEvent> WaitForEvents(KeyGrabs& grabs, size_t wanted)
{
    std::vector<KeyEvent> events;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (events.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{grabs.FileDescriptor(), POLLIN, 0};
        poll(&fd, 1, 50);
        for (KeyEvent const& e : grabs.TakeEvents())
            events.push_back(e);
    }
    return events;
}

// The symbol a key is marked with, whatever Shift would give on it (the test server's US layout).
TEST(KeyGrabsTest, TheBaseSymbolOfAKeyIsItsFirstLevel)
{
    auto user = host::x11::Connection::Open();
    ASSERT_TRUE(user);
    Display* d = user->display();
    struct Case {
        KeySym pressed;
        KeySym base;
    } const cases[] = {{XK_percent, XK_5}, {XK_5, XK_5}, {XK_A, XK_a}, {XK_F9, XK_F9}, {XK_question, XK_slash}};
    for (Case const& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.pressed));
        unsigned const code = XKeysymToKeycode(d, c.pressed);
        ASSERT_NE(code, 0u);
        EXPECT_EQ(uint32_t(c.base), host::x11::BaseKeysymOf(d, uint8_t(code)));
    }
    EXPECT_EQ(0u, host::x11::BaseKeysymOf(d, 0));
    EXPECT_EQ(0u, host::x11::BaseKeysymOf(nullptr, uint8_t(XKeysymToKeycode(d, XK_5))));
}

TEST(KeyGrabsTest, AGrabDeliversItsKeyAndASecondClientIsRefused)
{
    auto first = KeyGrabs::Open();
    auto second = KeyGrabs::Open();
    ASSERT_TRUE(first && second);
    uint8_t const f9 = first->KeycodeOf(XK_F9);
    ASSERT_NE(f9, 0);
    EXPECT_EQ(first->KeycodeOf(0), 0);
    // (Control with Alt and a function key would switch the server's terminal.)
    uint16_t const ctrlShift = host::x11::kModControl | host::x11::kModShift;
    ASSERT_TRUE(first->Grab(f9, ctrlShift));
    EXPECT_FALSE(second->Grab(f9, ctrlShift)) << "another client holds it";
    EXPECT_FALSE(second->IsBroken());

    // Pressed like a user: Control, Shift, F9 down and up.
    auto user = host::x11::Connection::Open();
    ASSERT_TRUE(user);
    Display* d = user->display();
    unsigned const control = XKeysymToKeycode(d, XK_Control_L);
    unsigned const shift = XKeysymToKeycode(d, XK_Shift_L);
    for (unsigned code : {control, shift, unsigned(f9)})
        XTestFakeKeyEvent(d, code, True, 0);
    for (unsigned code : {unsigned(f9), shift, control})
        XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    std::vector<KeyEvent> const events = WaitForEvents(*first, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].press);
    EXPECT_EQ(events[0].keycode, f9);
    EXPECT_EQ(events[0].modifiers, ctrlShift);
    EXPECT_FALSE(events[1].press);

    first->Ungrab(f9, ctrlShift);
    EXPECT_TRUE(second->Grab(f9, ctrlShift)) << "free again once released";
    second->Ungrab(f9, ctrlShift);
}

}  // namespace
