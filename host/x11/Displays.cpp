/*
 * Lists the monitors of the X screen and finds their product names. ListMonitors asks RandR on the
 * calling thread's connection, falls back to the whole screen, and moves primary monitors to the
 * front, which is where MainMonitorId takes its answer from. Names come from EdidName, which reads
 * an output's EDID property and leaves the parsing to MonitorNameFromEdid.
 */
#include "host/x11/Displays.h"

#include "host/x11/Connection.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace host::x11 {

std::string MonitorNameFromEdid(const unsigned char* edid, size_t size) {
    if (!edid || size < 128) return {};
    // The base block holds four descriptors of 18 bytes, at offsets 54, 72, 90 and 108; the last
    // ends at 126, before the extension count and checksum.
    for (size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const unsigned char* d = edid + offset;
        // A timing descriptor starts with a nonzero pixel clock, so the leading zeros mark a
        // display descriptor and the fourth byte tells its kind.
        if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0xFC) {
            std::string name;
            // The text has at most 13 bytes and ends early at a line feed; the padding spaces are
            // trimmed after it.
            for (int i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i) name.push_back(static_cast<char>(d[i]));
            while (!name.empty() && name.back() == ' ') name.pop_back();
            return name;
        }
    }
    return {};
}

namespace {

std::string EdidName(Display* display, RROutput output) {
    // With True the atom is only looked up, not created; None means that no output can carry the
    // property.
    Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) return {};
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // An output can vanish after it was listed; the trap absorbs the resulting protocol error. Its
    // constructor and destructor each wait for the server, which adds to the cost of asking for
    // names.
    ErrorTrap trap(display);
    // The length counts 32-bit units, so 128 asks for up to 512 bytes.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 128, False, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) != Success)
        return {};
    std::string name;
    if (data && format == 8) name = MonitorNameFromEdid(data, count);
    if (data) XFree(data);
    return name;
}

}  // namespace

std::vector<Monitor> ListMonitors(bool withNames) {
    std::vector<Monitor> monitors;
    Connection* connection = ThreadConnection();
    if (!connection) return monitors;
    Display* display = connection->display();
    int eventBase, errorBase, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5; older servers take the whole-screen path below.
    bool randr15 = XRRQueryExtension(display, &eventBase, &errorBase) &&
                   XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (randr15) {
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display, connection->root(), True, &count);
        for (int i = 0; infos && i < count; ++i) {
            Monitor m;
            m.id = infos[i].noutput > 0 ? static_cast<uint32_t>(infos[i].outputs[0])
                                        : static_cast<uint32_t>(infos[i].name);
            if (withNames && infos[i].noutput > 0) m.name = EdidName(display, infos[i].outputs[0]);
            m.x = infos[i].x;
            m.y = infos[i].y;
            m.width = infos[i].width;
            m.height = infos[i].height;
            m.primary = infos[i].primary != 0;
            monitors.push_back(m);
        }
        if (infos) XRRFreeMonitors(infos);
    }
    // This also covers a RandR that lists no active monitor. From here on the list has at least
    // one entry, which front() below relies on.
    if (monitors.empty()) {
        Screen* screen = DefaultScreenOfDisplay(display);
        Monitor m;
        m.id = 1;
        m.width = WidthOfScreen(screen);
        m.height = HeightOfScreen(screen);
        m.primary = true;
        monitors.push_back(m);
    }
    // A stable partition keeps RandR's order within the primary and the other monitors.
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    monitors.front().primary = true;  // without a primary output the first monitor is the main one
    return monitors;
}

uint32_t MainMonitorId() {
    auto monitors = ListMonitors(false);
    return monitors.empty() ? 0 : monitors.front().id;
}

}  // namespace host::x11
