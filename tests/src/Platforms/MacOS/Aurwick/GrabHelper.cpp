// Starts grabbing the system sound through the process-wide device manager, says so on its
// standard output, and waits to be killed. argv[1]: the watcher executable.

#include <unistd.h>

#include <cstdio>

#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    Tolbek::Aurwick::SetAudioDeviceWatcherPath(argv[1]);
    auto& manager = Tolbek::Aurwick::AudioDeviceManager::Instance();
    manager.StartGrabbing();
    std::printf("%s %d\n", manager.IsGrabbing() ? "grabbing" : "not-grabbing", manager.GetWatcherPid());
    std::fflush(stdout);
    for (;;)
        pause();
}
