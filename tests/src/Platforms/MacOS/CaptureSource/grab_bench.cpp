// Grabs a 1920x1080 area through the display capture source as fast as it goes and prints
// "frames seconds fps".
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/CaptureSource/MacScreenCaptureSource.h"

using namespace Tolbek::Vistrel;

int main(int argc, char** argv)
{
    int const frames = argc > 1 ? std::atoi(argv[1]) : 300;
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    tree.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
    tree.SetChildT<long long>(Keys::DEVICE_ID, MacScreenCaptureSource::GetCurrentDisplayID());
    Tolbek::Core::Property& global = tree.SetChild(Keys::CAPTURE_AREA_GLOBAL);
    global.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::X, 0);
    global.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::Y, 0);
    global.SetChild(Keys::SIZE).SetChildT<long long>(Keys::WIDTH, 1920);
    global.SetChild(Keys::SIZE).SetChildT<long long>(Keys::HEIGHT, 1080);
    Tolbek::Core::Property& size = tree.SetChild(Keys::CAPTURE_AREA).SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, 1920);
    size.SetChildT<long long>(Keys::HEIGHT, 1080);
    // A rate far above what a grab reaches: the pacing never sleeps.
    tree.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, 1000000.0);
    boost::intrusive_ptr<MacScreenCaptureSource> source(new MacScreenCaptureSource());
    source->SetSettings(tree);
    source->StartCapture();
    if (!source->Read()) {  // the first grab sets up the shared segment
        std::fprintf(stderr, "grab_bench: no frame\n");
        return 1;
    }
    auto const begin = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (!source->Read()) {
            std::fprintf(stderr, "grab_bench: no frame\n");
            return 1;
        }
    }
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    source->StopCapture();
    std::printf("%d %.3f %.1f\n", frames, seconds, frames / seconds);
    return 0;
}
