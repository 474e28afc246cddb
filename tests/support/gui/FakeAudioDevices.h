#pragma once

// The audio-device manager on a scripted sound server: while the object lives,
// AudioDeviceManager::Instance() is a manager built on `backend`, whose devices and defaults the test
// sets (call Reload() after changing them). Grabbing switches the scripted default sink, recorded in
// backend->sinkCalls; no watcher runs, and the play-through is scripted too (thruStarts) instead of
// looking for these devices on a real server.

#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"

#include <memory>
#include <string>
#include <vector>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class FakeAudioBackend : public Tolbek::Aurwick::IAudioBackend
{
public:
    int GetDefaults(std::string* sinkName, std::string* sourceName) override;
    int ListDevices(std::vector<host::pulse::Device>* devices) override;
    int SetDefaultSink(std::string const& sinkName) override;
    int SetDefaultSource(std::string const& sourceName) override;
    bool StartThru(Tolbek::Aurwick::ThruEngine& engine, unsigned int inputId, unsigned int outputId) override;

    // A status other than 0 makes every query fail with it.
    int failStatus = 0;
    std::vector<host::pulse::Device> devices;
    std::string defaultSink;
    std::string defaultSource;
    std::vector<std::string> sinkCalls;
    std::vector<std::string> sourceCalls;
    // Whether the play-through starts (a grab switches the output only when it does).
    bool thruStarts = true;
};

class FakeAudioDevices
{
public:
    // Which loop-back device the scripted server has besides "Speakers" and "Test Microphone".
    enum VirtualDevice { AURWICK, SOUNDFLOWER, NO_VIRTUAL_DEVICE };

    // Ids of the scripted devices.
    static constexpr unsigned int kSpeakersId = 900101;
    static constexpr unsigned int kVirtualId = 900102;
    static constexpr unsigned int kMicrophoneId = 900103;

    explicit FakeAudioDevices(VirtualDevice virtualDevice = AURWICK);
    ~FakeAudioDevices();
    FakeAudioDevices(FakeAudioDevices const&) = delete;
    FakeAudioDevices& operator=(FakeAudioDevices const&) = delete;

    // Scripted devices: an output, a loop-back device (both sides), an input.
    static host::pulse::Device Sink(unsigned int id, std::string const& name);
    static host::pulse::Device LoopBack(unsigned int id, std::string const& name);
    static host::pulse::Device Source(unsigned int id, std::string const& name);

    // Scans the scripted devices again.
    void Reload() { manager->LoadDevices(); }

    std::shared_ptr<FakeAudioBackend> backend;
    std::unique_ptr<Tolbek::Aurwick::AudioDeviceManager> manager;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
