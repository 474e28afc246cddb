/*
 * Keeps a table of the sound server's devices and points the default output at a virtual device
 * while system sound is grabbed, then puts it back. LoadDevices fills the table and the role
 * indices through the backend; the getters and the SetDefault calls work from them. StartGrabbing
 * starts the play-through, then a watcher process, then switches the output; StopGrabbing undoes
 * this through StopAudioDeviceWatcher. m_mutex guards the table, the grabbing flag and the
 * watcher. It is not recursive: methods ending in Locked expect it held, and code holding it must
 * not call a method that locks.
 */
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <glog/logging.h>

#include "Platforms/MacOS/Aurwick/PendingDefaults.h"
#include "Platforms/MacOS/Aurwick/ThruEngine.h"
#include "host/posix/Process.h"
#include "host/pulse/Context.h"

namespace Tolbek {
namespace Aurwick {

namespace {

// Talks to the sound server through the shared context. A new default goes to the server first and
// is recorded in m_sink or m_source only when the server accepted it; GetDefaults passes the
// server's answer through those two records before handing it out.
class PulseAudioBackend : public IAudioBackend
{
public:
    PulseAudioBackend()
    {
        // The callback captures this, so the destructor has to remove the listener before the
        // members go. Names set on a server that was lost need not hold for the one that comes
        // back, so both records are dropped.
        m_listener = host::pulse::Context::AddChangeListener([this](host::pulse::ChangeEvent const& e) {
            if (e.kind == host::pulse::ChangeEvent::Kind::ServerLost) {
                m_sink.Forget();
                m_source.Forget();
            }
        });
    }
    ~PulseAudioBackend() override { host::pulse::Context::RemoveChangeListener(m_listener); }

    // On failure both strings are left untouched and only the status tells.
    int GetDefaults(std::string* sinkName, std::string* sourceName) override
    {
        host::pulse::ServerInfo info;
        const int status = host::pulse::Context::Shared()->GetServerInfo(&info);
        if (status == host::pulse::kOk) {
            *sinkName = m_sink.Current(info.defaultSinkName);
            *sourceName = m_source.Current(info.defaultSourceName);
        }
        return status;
    }
    int ListDevices(std::vector<host::pulse::Device>* devices) override
    {
        return host::pulse::Context::Shared()->ListDevices(devices);
    }
    int SetDefaultSink(std::string const& sinkName) override
    {
        const int status = host::pulse::Context::Shared()->SetDefaultSink(sinkName);
        if (status == host::pulse::kOk)
            m_sink.Set(sinkName);
        return status;
    }
    int SetDefaultSource(std::string const& sourceName) override
    {
        const int status = host::pulse::Context::Shared()->SetDefaultSource(sourceName);
        if (status == host::pulse::kOk)
            m_source.Set(sourceName);
        return status;
    }
    // Sends nothing to the server: another process has already switched the sink, and only the
    // record has to follow.
    void DefaultSinkSetElsewhere(std::string const& sinkName) override { m_sink.Set(sinkName); }

private:
    uint64_t m_listener = 0;
    PendingDefaults m_sink;
    PendingDefaults m_source;
};

// A grab or a watcher that needs longer than this to put the devices back is taken as failed.
constexpr std::chrono::milliseconds WATCHER_GRACE(1000);

std::mutex g_watcherPathMutex;
// Empty means that the watcher is looked for beside the executable.
std::string g_watcherPathOverride;

// Returns the directory without a trailing slash. Qt needs an application object to know it, so
// without one the link in /proc is read. There /opt/app/tool gives /opt/app, and /tool gives an
// empty string, which still works once the caller appends a slash and a name. A failed read gives
// the current directory.
std::string ExecutableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toUtf8().toStdString();
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

// The devices have to be set before Start. The result decides whether StartGrabbing goes on to
// switch the output.
bool IAudioBackend::StartThru(ThruEngine& engine, unsigned int inputId, unsigned int outputId)
{
    engine.SetDevices(inputId, outputId);
    return engine.Start();
}

std::shared_ptr<IAudioBackend> MakePulseAudioBackend()
{
    return std::make_shared<PulseAudioBackend>();
}

// ---------------------------------------------------------------- names, watcher path, volumes

AudioDeviceManager::DeviceInfo const AudioDeviceManager::DeviceInfo::nullDevice{};
std::string const AudioDeviceManager::tolbekAurwickDeviceName = "Tolbek Aurwick";
std::string const AudioDeviceManager::soundflowerDeviceName = "Soundflower (2ch)";

// Goes by the name alone and does not look at whether the device is still listed.
bool AudioDeviceManager::DeviceInfo::CanGrab() const
{
    return name == tolbekAurwickDeviceName || name == soundflowerDeviceName;
}

// Asks the manager that Instance returns, which need not be the one this copy came from. That
// takes the manager's mutex, so do not call it with the mutex held. A virtual device that is gone
// has flags 0 and matches nothing.
bool AudioDeviceManager::DeviceInfo::IsAurwick() const
{
    const DeviceInfo aurwick = AudioDeviceManager::Instance().GetAurwick();
    return aurwick.flags != 0 && aurwick.id == id;
}

std::string AudioDeviceWatcherPath()
{
    {
        std::lock_guard<std::mutex> lock(g_watcherPathMutex);
        if (!g_watcherPathOverride.empty())
            return g_watcherPathOverride;
    }
    return ExecutableDir() + "/Tolbek Audio Device Watcher";
}

void SetAudioDeviceWatcherPath(std::string const& path)
{
    std::lock_guard<std::mutex> lock(g_watcherPathMutex);
    g_watcherPathOverride = path;
}

// access alone would accept a directory, whose search permission also counts as X_OK, hence the
// test for a regular file. stat follows links, so a link to an executable passes.
bool HasAudioDeviceWatcher()
{
    const std::string path = AudioDeviceWatcherPath();
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void StopAudioDeviceWatcher()
{
    AudioDeviceManager::Instance().StopAudioDeviceWatcher();
}

// Any scope other than SCOPE_INPUT reads the output side.
float GetAverageVolume(unsigned long long id, unsigned int scope)
{
    return AudioDeviceManager::Instance().GetAverageVolume(id, scope == SCOPE_INPUT);
}

float CombineVolumes(bool masterRead, float master, bool firstRead, float first, bool secondRead, float second,
                     bool* readable)
{
    if (readable)
        *readable = true;
    const float m = masterRead ? master : 1.0f;
    if (firstRead && secondRead)
        return (first + second) / 2.0f * m;
    if (firstRead)
        return first * m;
    if (secondRead)
        return second * m;
    if (masterRead)
        return master;
    if (readable)
        *readable = false;
    return 1.0f;
}

// ---------------------------------------------------------------- the manager

namespace {
// Not owned. While set, it replaces the built-in manager in Instance.
std::atomic<AudioDeviceManager*> g_instanceOverride{nullptr};
}

// The built-in manager is made on the first call that finds no override, and its constructor
// already queries the sound server. An override set before that keeps it from being made.
AudioDeviceManager& AudioDeviceManager::Instance()
{
    if (AudioDeviceManager* replaced = g_instanceOverride.load())
        return *replaced;
    static AudioDeviceManager manager(MakePulseAudioBackend());
    return manager;
}

// The caller keeps ownership and must pass null before destroying the manager, or Instance would
// return a dangling reference. Null brings the built-in manager back.
void AudioDeviceManager::SetInstance(AudioDeviceManager* manager)
{
    g_instanceOverride.store(manager);
}

AudioDeviceManager::AudioDeviceManager(std::shared_ptr<IAudioBackend> backend)
    : m_backend(std::move(backend))
    , m_grabbing(false)
    , m_thruEngine(new ThruEngine())
{
    // -1 marks a role that no device holds.
    std::fill(std::begin(m_indices), std::end(m_indices), -1);
    LoadDevices();
}

// StopGrabbing comes first because it still needs the play-through engine and the watcher.
// Resetting the hook then breaks its connection, so aboutToQuit can no longer reach a manager that
// is being destroyed.
AudioDeviceManager::~AudioDeviceManager()
{
    StopGrabbing();
    m_shutdownHook.reset();
    m_thruEngine.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watcher.reset();   // reaps a watcher that is somehow still there
}

// Refreshes the table and assigns the roles anew. Entries are replaced or appended but never
// erased, so an index stays tied to the same device id across reloads. The initial and the current
// roles both take the present defaults, so the user's output is recorded correctly only while no
// grab is running; StartGrabbing tests for that before it calls this.
void AudioDeviceManager::LoadDevices()
{
    std::string defaultSink;
    std::string defaultSource;
    int status = m_backend->GetDefaults(&defaultSink, &defaultSource);
    if (status != host::pulse::kOk) {
        LOG(ERROR) << "Can't get default input device, reason: " << status;
        // With the roles cleared, the role getters return nullDevice and no grab can start. The
        // devices already in the table are kept.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fill(std::begin(m_indices), std::end(m_indices), -1);
        return;
    }
    std::vector<host::pulse::Device> list;
    status = m_backend->ListDevices(&list);
    if (status != host::pulse::kOk) {
        LOG(ERROR) << "Can't get audio device list, reason: " << status;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fill(std::begin(m_indices), std::end(m_indices), -1);
        return;
    }

    // Both queries are finished before the lock is taken, so a slow server does not hold up the
    // getters.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fill(std::begin(m_indices), std::end(m_indices), -1);
    for (host::pulse::Device const& d : list) {
        DeviceInfo info;
        info.id = d.id;
        info.name = d.name;
        info.uid = d.uid;
        if (d.hasInput)
            info.flags |= DeviceInfo::INPUT;
        if (d.hasOutput)
            info.flags |= DeviceInfo::OUTPUT;
        // The test for an empty default keeps a device without a source name from matching when
        // the server reports no default.
        const bool isDefaultInput = d.hasInput && !defaultSource.empty() && d.sourceName == defaultSource;
        const bool isDefaultOutput = d.hasOutput && !defaultSink.empty() && d.sinkName == defaultSink;
        if (isDefaultInput)
            info.flags |= DeviceInfo::DEFAULT_INPUT;
        if (isDefaultOutput)
            // Alerts play on the default sink as well.
            info.flags |= DeviceInfo::DEFAULT_OUTPUT | DeviceInfo::DEFAULT_SYSTEM_OUTPUT;
        // The entry has to be in the table before its index can be looked up, and the same index
        // then addresses the two name vectors.
        AddOrReplaceDeviceLocked(info);
        const int index = FindIndexByIdLocked(d.id);
        m_sinkNames[index] = d.sinkName;
        m_sourceNames[index] = d.sourceName;
        // The first name takes the role wherever it is listed, the second only while the role is
        // free. If soundflowerDeviceName comes at index 1 and tolbekAurwickDeviceName at 4, the
        // role goes to 1 and then moves to 4; in the opposite order it stays with the first.
        if (d.name == tolbekAurwickDeviceName ||
            (d.name == soundflowerDeviceName && m_indices[VIRTUAL_DEVICE] == -1))
            m_indices[VIRTUAL_DEVICE] = index;
        if (isDefaultInput)
            m_indices[INITIAL_INPUT] = m_indices[CURRENT_INPUT] = index;
        if (isDefaultOutput) {
            m_indices[INITIAL_OUTPUT] = m_indices[CURRENT_OUTPUT] = index;
            m_indices[INITIAL_SYSTEM_OUTPUT] = m_indices[CURRENT_SYSTEM_OUTPUT] = index;
        }
    }
    // A device the server no longer lists keeps its place but loses its flags. Flags of 0 are how
    // the other methods recognise a device that is gone.
    for (DeviceInfo& entry : m_devices) {
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&entry](host::pulse::Device const& d) { return d.id == entry.id; });
        if (!listed)
            entry.flags = 0;
    }
}

bool AudioDeviceManager::CanGrab() const
{
    return GetAurwick().flags != 0;
}

// Returns a copy, which the caller can go on using after the lock is released, even if a reload
// changes the entry.
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetByRole(Role role) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int index = m_indices[role];
    return index < 0 ? DeviceInfo::nullDevice : m_devices[static_cast<std::size_t>(index)];
}

AudioDeviceManager::DeviceInfo AudioDeviceManager::GetAurwick() const { return GetByRole(VIRTUAL_DEVICE); }
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetInitialInput() const { return GetByRole(INITIAL_INPUT); }
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetInitialOutput() const { return GetByRole(INITIAL_OUTPUT); }
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetInitialSystemOutput() const
{
    return GetByRole(INITIAL_SYSTEM_OUTPUT);
}
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetCurrentInput() const { return GetByRole(CURRENT_INPUT); }
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetCurrentOutput() const { return GetByRole(CURRENT_OUTPUT); }
AudioDeviceManager::DeviceInfo AudioDeviceManager::GetCurrentSystemOutput() const
{
    return GetByRole(CURRENT_SYSTEM_OUTPUT);
}

std::vector<AudioDeviceManager::DeviceInfo> AudioDeviceManager::GetDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

// An entry must carry every bit of the mask. A mask of 0 matches all entries, including those of
// devices that are gone.
std::vector<AudioDeviceManager::DeviceInfo> AudioDeviceManager::GetDevicesByFlags(int mask) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DeviceInfo> out;
    for (DeviceInfo const& d : m_devices)
        if ((d.flags & mask) == mask)
            out.push_back(d);
    return out;
}

int AudioDeviceManager::FindIndexByIdLocked(unsigned long long id) const
{
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int AudioDeviceManager::FindDeviceIndexById(unsigned long long id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindIndexByIdLocked(id);
}

// The first match wins. Devices that are gone are searched too, so an index alone does not show
// that the device is present.
int AudioDeviceManager::FindDeviceIndexByName(std::string const& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int AudioDeviceManager::FindDeviceIndexByUid(std::string const& uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].uid == uid)
            return static_cast<int>(i);
    return -1;
}

AudioDeviceManager::DeviceInfo AudioDeviceManager::FindDeviceById(unsigned long long id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int index = FindIndexByIdLocked(id);
    return index < 0 ? DeviceInfo::nullDevice : m_devices[static_cast<std::size_t>(index)];
}

// The index is fetched before the lock is taken because FindDeviceIndexByName locks the same
// mutex. The table may grow in between but is not reordered, so the index still means the same
// device.
AudioDeviceManager::DeviceInfo AudioDeviceManager::FindDeviceByName(std::string const& name) const
{
    const int index = FindDeviceIndexByName(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < 0 || index >= static_cast<int>(m_devices.size()) ? DeviceInfo::nullDevice
                                                                     : m_devices[static_cast<std::size_t>(index)];
}

AudioDeviceManager::DeviceInfo AudioDeviceManager::FindDeviceByUid(std::string const& uid) const
{
    const int index = FindDeviceIndexByUid(uid);
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < 0 || index >= static_cast<int>(m_devices.size()) ? DeviceInfo::nullDevice
                                                                     : m_devices[static_cast<std::size_t>(index)];
}

// The flags must match exactly. A copy taken before the device became the default lacks the
// default bits and counts as invalid, although the device is still there.
bool AudioDeviceManager::IsDeviceValid(DeviceInfo const& device) const
{
    const DeviceInfo entry = FindDeviceById(device.id);
    return entry.flags != 0 && entry.flags == device.flags;
}

// Keeps m_devices, m_sinkNames and m_sourceNames equally long, since one index addresses all
// three. A replaced entry keeps its server names; a new one has empty names until LoadDevices
// fills them in.
void AudioDeviceManager::AddOrReplaceDeviceLocked(DeviceInfo const& device)
{
    const int index = FindIndexByIdLocked(device.id);
    if (index >= 0) {
        m_devices[static_cast<std::size_t>(index)] = device;
        return;
    }
    m_devices.push_back(device);
    m_sinkNames.emplace_back();
    m_sourceNames.emplace_back();
}

void AudioDeviceManager::AddOrReplaceDevice(DeviceInfo const& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AddOrReplaceDeviceLocked(device);
}

// Refuses a device that is unknown, gone, lacking the needed side, or whose flags changed since
// the caller took its copy. Failures are only logged, so the caller learns nothing of them.
void AudioDeviceManager::SetDefault(DeviceInfo const& device, int neededFlag, bool input, char const* message)
{
    // The server name is copied under the lock so that the backend call can run without it. The
    // reference entry points into m_devices and is good only while the lock is held.
    std::string serverName;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int index = FindIndexByIdLocked(device.id);
        DeviceInfo const& entry = index < 0 ? DeviceInfo::nullDevice : m_devices[static_cast<std::size_t>(index)];
        if (entry.flags == 0 || entry.flags != device.flags || (entry.flags & neededFlag) == 0) {
            LOG(ERROR) << message << device.name << ", because it's invalid";
            return;
        }
        serverName = input ? m_sourceNames[static_cast<std::size_t>(index)] : m_sinkNames[static_cast<std::size_t>(index)];
    }
    const int status = input ? m_backend->SetDefaultSource(serverName) : m_backend->SetDefaultSink(serverName);
    if (status != host::pulse::kOk)
        LOG(ERROR) << message << device.name << ", reason: " << status;
}

void AudioDeviceManager::SetDefaultInput(DeviceInfo const& device)
{
    SetDefault(device, DeviceInfo::INPUT, true, "Can't set default input to ");
}

void AudioDeviceManager::SetDefaultOutput(DeviceInfo const& device)
{
    SetDefault(device, DeviceInfo::OUTPUT, false, "Can't set default output to ");
}

void AudioDeviceManager::SetDefaultSystemOutput(DeviceInfo const& device)
{
    // The system output is the default sink too.
    SetDefault(device, DeviceInfo::OUTPUT, false, "Can't set default system output to ");
}

bool AudioDeviceManager::IsGrabbing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_grabbing;
}

// Does nothing when the hook is already there or no application exists yet, so every successful
// grab can call it.
void AudioDeviceManager::HookApplicationShutdown()
{
    // Put the devices back while the application still exists, not in a static destructor.
    if (m_shutdownHook || !QCoreApplication::instance())
        return;
    m_shutdownHook.reset(new QObject());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_shutdownHook.get(),
                     [this] { StopGrabbing(); });
}

// True when a grab is running afterwards, also when it ran before. False means that there is no
// virtual device, that it already is the default output, or that the play-through did not start. A
// watcher that is missing or cannot be started is only logged, and the grab goes on.
bool AudioDeviceManager::StartGrabbing()
{
    if (IsGrabbing())
        return true;
    LoadDevices();
    const DeviceInfo aurwick = GetAurwick();
    const DeviceInfo currentOutput = GetCurrentOutput();
    // With the virtual device as the default output there is no other output to play through to,
    // and none to return to later.
    if (aurwick.flags == 0 || aurwick.id == currentOutput.id)
        return false;
    const DeviceInfo initialOutput = GetInitialOutput();
    const DeviceInfo initialSystemOutput = GetInitialSystemOutput();

    // The play-through runs before the output is switched: when it cannot start, the user's
    // output stays where it is instead of going silent for the whole recording.
    if (!m_backend->StartThru(*m_thruEngine, static_cast<unsigned int>(aurwick.id),
                              static_cast<unsigned int>(initialOutput.id))) {
        LOG(ERROR) << "Can't grab the system sound: the play-through to " << initialOutput.name
                   << " did not start; the default output is left unchanged";
        return false;
    }

    // Ends a watcher left from before, so that the manager holds one at most. When the executable
    // is missing, this also sets the default outputs, but to the ones LoadDevices has just read.
    StopAudioDeviceWatcher();
    const std::string path = AudioDeviceWatcherPath();
    if (!HasAudioDeviceWatcher()) {
        LOG(ERROR) << "Can't find " << path;
    } else {
        try {
            // The watcher's standard input is a pipe this process holds open: its end tells the
            // watcher that the program is gone, however it ended.
            host::posix::SpawnOptions options;
            options.pipeStdin = true;
            // Started before the switch below, so the watcher is already running when there is
            // something to put back. It gets the ids of the virtual device, the output and the
            // system output, in that order.
            std::unique_ptr<host::posix::ChildProcess> watcher = host::posix::ChildProcess::Spawn(
                path,
                {std::to_string(aurwick.id), std::to_string(initialOutput.id), std::to_string(initialSystemOutput.id)},
                options);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_watcher = std::move(watcher);
        } catch (std::system_error const& e) {
            LOG(ERROR) << "Can't start " << path << ", reason: " << e.code().value();
        }
    }

    SetDefaultOutput(aurwick);
    if (initialSystemOutput.id == initialOutput.id)
        SetDefaultSystemOutput(aurwick);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_grabbing = true;
    }
    HookApplicationShutdown();
    return true;
}

// The flag is cleared under the lock first, so when aboutToQuit and later the destructor both call
// this, only the first call does the work. The lock is released before the rest because
// StopAudioDeviceWatcher takes it again.
void AudioDeviceManager::StopGrabbing()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_grabbing)
            return;
        m_grabbing = false;
    }
    m_thruEngine->Stop();
    StopAudioDeviceWatcher();
}

// 0 when no watcher is held.
int AudioDeviceManager::GetWatcherPid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_watcher ? static_cast<int>(m_watcher->Pid()) : 0;
}

// The default outputs are put back in one of two ways: a held watcher does it as it ends, or this
// process does it when the executable is missing or the watcher's status is not 0.
void AudioDeviceManager::StopAudioDeviceWatcher()
{
    bool restoreHere = false;
    if (!HasAudioDeviceWatcher()) {
        LOG(ERROR) << "Can't find " << AudioDeviceWatcherPath();
        restoreHere = true;
    }
    std::unique_ptr<host::posix::ChildProcess> watcher;
    {
        // Moving the watcher out makes this call its sole owner, and the wait below then runs
        // without the lock, so other threads can still use the manager.
        std::lock_guard<std::mutex> lock(m_mutex);
        watcher = std::move(m_watcher);
    }
    if (watcher) {
        // The watcher puts the devices back when told to end; wait for it (bounded), and reap it.
        const int status = watcher->Terminate(WATCHER_GRACE);
        watcher.reset();
        if (status != 0) {
            LOG(ERROR) << "Can't restore the audio devices through the watcher, reason: " << status;
            restoreHere = true;
        } else {
            // It made the user's output the default sink again (the system output only stands in
            // for an output that is gone).
            const DeviceInfo output = GetInitialOutput();
            // The backend last recorded the virtual device as the sink, set by StartGrabbing. As
            // the watcher switched it back from another process, the backend has to be told here,
            // or its record would stay on the virtual device.
            std::string sinkName;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const int index = FindIndexByIdLocked(output.id);
                if (index >= 0 && (m_devices[static_cast<std::size_t>(index)].flags & DeviceInfo::OUTPUT) != 0)
                    sinkName = m_sinkNames[static_cast<std::size_t>(index)];
            }
            if (!sinkName.empty())
                m_backend->DefaultSinkSetElsewhere(sinkName);
        }
    }
    // SetDefault checks both devices against the table again, so an output marked as gone is
    // logged and not sent to the server.
    if (restoreHere) {
        SetDefaultOutput(GetInitialOutput());
        SetDefaultSystemOutput(GetInitialSystemOutput());
    }
}

// Reads the volumes from the server at each call, not from the table. Id 0 gives 0 without asking.
// A device that is not found or has no channel volumes gives 1.0 and an error in the log. Only the
// first two channels count: 0.2, 0.6 and 1.0 give 0.4.
float AudioDeviceManager::GetAverageVolume(unsigned long long id, bool inputScope) const
{
    if (id == 0)
        return 0.0f;
    std::vector<host::pulse::Device> list;
    int status = m_backend->ListDevices(&list);
    std::vector<double> volumes;
    if (status == host::pulse::kOk) {
        // Counts as not found until the loop meets the id, so that the log below has a reason to
        // give.
        status = host::pulse::kErrNoEntity;
        for (host::pulse::Device const& d : list) {
            if (d.id == id) {
                volumes = inputScope ? d.inputVolumes : d.outputVolumes;
                status = host::pulse::kOk;
            }
        }
    }
    // The server has no master element: channel volumes only.
    bool readable = false;
    const float volume = CombineVolumes(false, 1.0f, volumes.size() > 0, volumes.size() > 0 ? volumes[0] : 0.0f,
                                        volumes.size() > 1, volumes.size() > 1 ? volumes[1] : 0.0f, &readable);
    // A device that was found but has no volumes leaves the status at kOk, which would be no
    // reason at all, so kErrNoEntity is logged in its place.
    if (!readable)
        LOG(ERROR) << "Can't get" << (inputScope ? " input" : " output") << " volume of the device " << id
                   << ", reason: " << (status == host::pulse::kOk ? host::pulse::kErrNoEntity : status);
    return volume;
}

float AudioDeviceManager::GetInputAverageVolume(unsigned long long id) const
{
    return GetAverageVolume(id, true);
}

float AudioDeviceManager::GetOutputAverageVolume(unsigned long long id) const
{
    return GetAverageVolume(id, false);
}

} // namespace Aurwick
} // namespace Tolbek
