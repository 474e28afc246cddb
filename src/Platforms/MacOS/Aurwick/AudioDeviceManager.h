#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/pulse/Types.h"

class QObject;

namespace host::posix {
class ChildProcess;
}

namespace Tolbek {
namespace Aurwick {

class ThruEngine;

// The sound server as the device manager sees it (the seam the tests replace).
class IAudioBackend
{
public:
    virtual ~IAudioBackend() = default;
    // Names of the default sink and source; a status (0 on success).
    virtual int GetDefaults(std::string* sinkName, std::string* sourceName) = 0;
    virtual int ListDevices(std::vector<host::pulse::Device>* devices) = 0;
    virtual int SetDefaultSink(std::string const& sinkName) = 0;
    virtual int SetDefaultSource(std::string const& sourceName) = 0;
    // Another process (the watcher) has just made sinkName the default sink for this program.
    virtual void DefaultSinkSetElsewhere(std::string const& sinkName) { (void)sinkName; }
    // Plays the input side of inputId through on the output side of outputId; false when the
    // play-through did not start (the engine has logged why).
    virtual bool StartThru(ThruEngine& engine, unsigned int inputId, unsigned int outputId);
};

// The sound server through the process-wide connection.
std::shared_ptr<IAudioBackend> MakePulseAudioBackend();

// Finds the virtual loop-back device, routes the system's sound through it while system sound is
// recorded, plays it on to the user's output (thru engine), and puts the user's output back
// afterwards, through the watcher process when it is installed.
//
// The default output and the default system output are both the server's default sink: there is
// no separate output for alerts.
class AudioDeviceManager
{
public:
    struct DeviceInfo
    {
        // What a device is and which defaults it is; a device that is gone has none.
        enum Flag : int {
            INPUT = 1,
            OUTPUT = 2,
            DEFAULT_INPUT = 4,
            DEFAULT_OUTPUT = 8,
            DEFAULT_SYSTEM_OUTPUT = 16,
        };

        unsigned long long id = 0;
        int flags = 0;   // Flag values
        std::string name;
        std::string uid;

        bool CanGrab() const;
        bool IsAurwick() const;

        static DeviceInfo const nullDevice;
    };

    static std::string const tolbekAurwickDeviceName;
    static std::string const soundflowerDeviceName;

    static AudioDeviceManager& Instance();
    // Makes Instance() return the given manager (tests build one on a scripted sound server); not owned,
    // kept alive by the caller while set. Null restores the process-wide manager.
    static void SetInstance(AudioDeviceManager* manager);

    explicit AudioDeviceManager(std::shared_ptr<IAudioBackend> backend);
    ~AudioDeviceManager();
    AudioDeviceManager(AudioDeviceManager const&) = delete;
    AudioDeviceManager& operator=(AudioDeviceManager const&) = delete;

    void LoadDevices();
    bool CanGrab() const;

    // The getters hand out copies, taken under the table's lock: a rescan on another thread
    // never changes what a caller holds.
    DeviceInfo GetAurwick() const;
    DeviceInfo GetInitialInput() const;
    DeviceInfo GetInitialOutput() const;
    DeviceInfo GetInitialSystemOutput() const;
    DeviceInfo GetCurrentInput() const;
    DeviceInfo GetCurrentOutput() const;
    DeviceInfo GetCurrentSystemOutput() const;
    std::vector<DeviceInfo> GetDevices() const;
    std::vector<DeviceInfo> GetDevicesByFlags(int mask) const;
    std::vector<DeviceInfo> GetInputs() const { return GetDevicesByFlags(DeviceInfo::INPUT); }
    std::vector<DeviceInfo> GetOutputs() const { return GetDevicesByFlags(DeviceInfo::OUTPUT); }
    DeviceInfo FindDeviceById(unsigned long long id) const;
    DeviceInfo FindDeviceByName(std::string const& name) const;
    DeviceInfo FindDeviceByUid(std::string const& uid) const;
    int FindDeviceIndexById(unsigned long long id) const;
    int FindDeviceIndexByName(std::string const& name) const;
    int FindDeviceIndexByUid(std::string const& uid) const;
    bool IsDeviceValid(DeviceInfo const& device) const;
    void AddOrReplaceDevice(DeviceInfo const& device);

    void SetDefaultInput(DeviceInfo const& device);
    void SetDefaultOutput(DeviceInfo const& device);
    void SetDefaultSystemOutput(DeviceInfo const& device);

    // Routes the system's sound through the virtual device. The default output is switched only
    // once the play-through to the user's output runs: true while grabbing.
    bool StartGrabbing();
    void StopGrabbing();
    bool IsGrabbing() const;

    float GetInputAverageVolume(unsigned long long id) const;
    float GetOutputAverageVolume(unsigned long long id) const;
    float GetAverageVolume(unsigned long long id, bool inputScope) const;

    // Ends the watcher started by StartGrabbing (it puts the user's output back), or without a
    // watcher executable puts it back itself.
    void StopAudioDeviceWatcher();
    // The running watcher's process id; 0 when there is none.
    int GetWatcherPid() const;

    ThruEngine& GetThruEngine() { return *m_thruEngine; }

private:
    enum Role { INITIAL_INPUT, INITIAL_OUTPUT, INITIAL_SYSTEM_OUTPUT, CURRENT_INPUT, CURRENT_OUTPUT,
                CURRENT_SYSTEM_OUTPUT, VIRTUAL_DEVICE, ROLE_COUNT };
    DeviceInfo GetByRole(Role role) const;
    int FindIndexByIdLocked(unsigned long long id) const;
    void AddOrReplaceDeviceLocked(DeviceInfo const& device);
    // Sets a default after checking the device against the table; message names the role.
    void SetDefault(DeviceInfo const& device, int neededFlag, bool input, char const* message);
    void HookApplicationShutdown();

    std::shared_ptr<IAudioBackend> m_backend;
    mutable std::mutex m_mutex;   // guards the flag, the indices, the table, the sound-server names and the watcher
    bool m_grabbing;
    int m_indices[ROLE_COUNT];
    std::vector<DeviceInfo> m_devices;
    std::vector<std::string> m_sinkNames;     // per entry: the sink of its output side
    std::vector<std::string> m_sourceNames;   // per entry: the source of its input side
    std::unique_ptr<ThruEngine> m_thruEngine;
    std::unique_ptr<host::posix::ChildProcess> m_watcher;
    std::unique_ptr<QObject> m_shutdownHook;
};

// The watcher executable beside the program's executable: "<exe dir>/Tolbek Audio Device Watcher".
std::string AudioDeviceWatcherPath();
// Points the manager at another watcher executable (tests); an empty path restores the default.
void SetAudioDeviceWatcherPath(std::string const& path);
// The watcher exists and the current user may run it.
bool HasAudioDeviceWatcher();
// StopAudioDeviceWatcher of the process-wide manager.
void StopAudioDeviceWatcher();

// The two sides a volume is read on, as four-character codes.
constexpr unsigned int SCOPE_INPUT = ('i' << 24) | ('n' << 16) | ('p' << 8) | 't';
constexpr unsigned int SCOPE_OUTPUT = ('o' << 24) | ('u' << 16) | ('t' << 8) | 'p';
// The volume of a device of the process-wide manager on that side.
float GetAverageVolume(unsigned long long id, unsigned int scope);

// The volume rule: channel 1 and 2 averaged and scaled by the master; one channel scaled
// by the master; no channel: the master; nothing readable: 1.0 and *readable false.
float CombineVolumes(bool masterRead, float master, bool firstRead, float first, bool secondRead, float second,
                     bool* readable);

} // namespace Aurwick
} // namespace Tolbek
