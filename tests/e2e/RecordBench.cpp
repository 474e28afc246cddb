// The recording benchmark's two programs in one:
//   record_bench --animate SECONDS      keeps the whole screen moving (a window whose colours and
//                                       bars change every frame) and circles the pointer over it;
//   record_bench --record SECONDS W H   records a W x H area at the top-left corner, H.264 at 30
//                                       frames per second with the cursor drawn, through the capture
//                                       graph the application builds, and prints
//                                       "<cpu seconds> <recorded seconds> <frames written>".

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "Harness.h"
#include "Media.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

int Animate(double seconds)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "record_bench: no X server\n";
        return 1;
    }
    int const screen = DefaultScreen(display);
    int const width = DisplayWidth(display, screen);
    int const height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    auto const start = std::chrono::steady_clock::now();
    for (int frame = 0;; ++frame) {
        double const t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (t > seconds)
            break;
        // Bars that sweep across the screen and change colour, so every frame differs everywhere.
        int const bars = 16;
        for (int i = 0; i < bars; ++i) {
            unsigned long const colour = ((frame * 7 + i * 40) & 0xff) << 16 | ((frame * 3 + i * 90) & 0xff) << 8 |
                                         ((255 - frame * 5 + i * 20) & 0xff);
            XSetForeground(display, gc, colour);
            int const x = (i * width / bars + frame * 12) % width;
            XFillRectangle(display, window, gc, x, 0, width / bars, height);
        }
        XSetForeground(display, gc, 0xffffff);
        XFillArc(display, window, gc, static_cast<int>((0.5 + 0.4 * std::sin(t * 2)) * width) - 60,
                 static_cast<int>((0.5 + 0.4 * std::cos(t * 3)) * height) - 60, 120, 120, 0, 360 * 64);
        XTestFakeMotionEvent(display, -1, static_cast<int>(width / 2 + 300 * std::cos(t * 4)),
                             static_cast<int>(height / 2 + 300 * std::sin(t * 4)), CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

int Record(double seconds, int width, int height)
{
    e2e::Harness h(false);
    std::string why;
    if (!h.Ready(&why)) {
        std::cerr << "record_bench: " << why << "\n";
        return 1;
    }
    h.Settings().SetVideoCodecId(Tolbek::Vistrel::VIDEO_CODEC_H264);
    h.Settings().SetFrameRate(30.0);
    h.Settings().SetFrameSizeId(Tolbek::Vistrel::FRAME_SIZE_FULL);
    h.Settings().SetHideCursor(false);
    h.ChooseArea(QRect(0, 0, width, height));
    double const cpuBefore = CpuSeconds();
    h.Start();
    h.Pump(static_cast<int>(seconds * 1000));
    h.Stop();
    double const cpu = CpuSeconds() - cpuBefore;
    e2e::MediaInfo const info = e2e::Probe(h.FilePath());
    if (!info.opened) {
        std::cerr << "record_bench: the recording cannot be read: " << info.error << "\n";
        return 1;
    }
    std::printf("%.3f %.3f %lld\n", cpu, h.RecordedSeconds(), info.video.packets);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--animate") == 0)
        return Animate(std::atof(argv[2]));
    if (argc >= 5 && std::strcmp(argv[1], "--record") == 0)
        return Record(std::atof(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    std::cerr << "usage: record_bench --animate SECONDS | --record SECONDS WIDTH HEIGHT\n";
    return 2;
}
