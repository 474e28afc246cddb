/*
 * Plays a sound server from plain fields and puts a real AudioDeviceManager on top of it. The
 * constructor fills the backend, builds the manager on it and installs that as the global
 * instance; the destructor undoes this in reverse. Since the instance is global, only one
 * FakeAudioDevices should be alive at a time.
 */
#include "FakeAudioDevices.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

using host::pulse::Device;
using Tolbek::Aurwick::AudioDeviceManager;

int FakeAudioBackend::GetDefaults(std::string* sinkName, std::string* sourceName)
{
    // On failure the output strings stay untouched.
    if (failStatus)
        return failStatus;
    *sinkName = defaultSink;
    *sourceName = defaultSource;
    return 0;
}

int FakeAudioBackend::ListDevices(std::vector<Device>* list)
{
    if (failStatus)
        return failStatus;
    *list = devices;
    return 0;
}

int FakeAudioBackend::SetDefaultSink(std::string const& sinkName)
{
    // The call is recorded and the default switched even when failStatus makes the result an
    // error.
    sinkCalls.push_back(sinkName);
    defaultSink = sinkName;
    return failStatus;
}

int FakeAudioBackend::SetDefaultSource(std::string const& sourceName)
{
    sourceCalls.push_back(sourceName);
    defaultSource = sourceName;
    return failStatus;
}

bool FakeAudioBackend::StartThru(Tolbek::Aurwick::ThruEngine&, unsigned int, unsigned int)
{
    return thruStarts;
}

Device FakeAudioDevices::Sink(unsigned int id, std::string const& name)
{
    Device d;
    d.id = id;
    d.name = name;
    // The prefix keeps an output and an input of the same name apart: "sink:X" against "source:X".
    d.uid = "sink:" + name;
    d.hasOutput = true;
    d.sinkName = "sink-" + std::to_string(id);
    d.outputVolumes = {1.0, 1.0};
    return d;
}

Device FakeAudioDevices::LoopBack(unsigned int id, std::string const& name)
{
    // Starts as a stereo output and gains an input side, so both share one id and uid. Id 900102
    // gives "sink-900102" and "sink-900102.monitor".
    Device d = Sink(id, name);
    d.hasInput = true;
    d.sourceName = d.sinkName + ".monitor";
    d.inputVolumes = {1.0, 1.0};
    return d;
}

Device FakeAudioDevices::Source(unsigned int id, std::string const& name)
{
    Device d;
    d.id = id;
    d.name = name;
    d.uid = "source:" + name;
    d.hasInput = true;
    d.sourceName = "source-" + std::to_string(id);
    d.inputVolumes = {1.0};
    return d;
}

FakeAudioDevices::FakeAudioDevices(VirtualDevice virtualDevice) : backend(std::make_shared<FakeAudioBackend>())
{
    backend->devices.push_back(Sink(kSpeakersId, "Speakers"));
    if (virtualDevice == AURWICK)
        backend->devices.push_back(LoopBack(kVirtualId, AudioDeviceManager::tolbekAurwickDeviceName));
    else if (virtualDevice == SOUNDFLOWER)
        backend->devices.push_back(LoopBack(kVirtualId, AudioDeviceManager::soundflowerDeviceName));
    // Added last, as the speakers are added first: the defaults below come from front() and
    // back(), whichever virtual device lies between.
    backend->devices.push_back(Source(kMicrophoneId, "Test Microphone"));
    backend->defaultSink = backend->devices.front().sinkName;
    backend->defaultSource = backend->devices.back().sourceName;
    // No watcher: the manager puts the scripted default back itself.
    Tolbek::Aurwick::SetAudioDeviceWatcherPath("/nonexistent/vistrel-test-watcher");
    manager.reset(new AudioDeviceManager(backend));
    // The instance is a raw pointer; `manager` keeps the ownership.
    AudioDeviceManager::SetInstance(manager.get());
}

FakeAudioDevices::~FakeAudioDevices()
{
    // Unset first, so that Instance() never hands out a destroyed manager.
    AudioDeviceManager::SetInstance(nullptr);
    manager.reset();
    Tolbek::Aurwick::SetAudioDeviceWatcherPath("");
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
