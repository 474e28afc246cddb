/*
 * Adds mouse click sounds to the audio of a wrapped capture source, changing the captured samples
 * in place. Mouse handlers leave the latest press and release in a mutex-guarded listener; each
 * read with click sounds on takes them, places them on the recording's time line with pauses
 * removed, and keeps a queue of clicks whose sounds may run on over several buffers. Settings must
 * be applied before reading, because they supply the click switch, the sample rate, the channel
 * layout and the sounds. Nearly everything else is handed straight to the wrapped source.
 */
#include "Core/CaptureSource/AudioCaptureSourceWithEffects.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>

#include <boost/thread/locks.hpp>
#include <boost/throw_exception.hpp>

#include <glog/logging.h>

#include "Core/Base/AudioQuality.h"
#include "Core/Interfaces/Keys.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"
#include "sdk/proc/DecodeToPcm.h"
#include "sdk/core/Blob.h"

namespace Tolbek {
namespace Vistrel {

// ---- listener

GlobalEventListener::GlobalEventListener() : m_pressed(false), m_released(false), m_paused(false) {}

// Takes the lock because Now() reads the clock while the handlers hold the same mutex. An empty
// function brings back SteadyTime::Now.
void GlobalEventListener::SetClock(std::function<SteadyTime()> clock)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

// There is one slot for a press, so a second press before TakePress replaces the time of the
// first.
void GlobalEventListener::OnMousePressed(QMouseEvent*)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    // The sound does not run while paused: a press then has no place in it.
    if (m_paused)
        return;
    m_pressed = true;
    m_pressTime = Now();
    // Copied now rather than read at TakePress: a pause that ends between the press and the next
    // buffer must not shift the press.
    m_pressPausedBefore = m_pausedTotal;
}

// Unlike a press, a release is recorded during a pause too, so that a click begun before the pause
// can still end.
void GlobalEventListener::OnMouseReleased(QMouseEvent*)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_released = true;
    // A release while paused ends its click where the sound stopped.
    m_releaseTime = m_paused && m_pauseStart ? m_pauseStart : Now();
    // The total excludes a pause under way, which matches a release time set to the start of that
    // pause. With 1 s paused earlier, a pause at 5 s and a release at 8 s, the release is kept as
    // 5 s with 1 s before it, so it sounds at 4 s.
    m_releasePausedBefore = m_pausedTotal;
}

// Reads and clears under one lock, so a press is handed out at most once. The time fields keep old
// values and mean something only when happened is true.
GlobalEventListener::Event GlobalEventListener::TakePress()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    Event event;
    event.happened = m_pressed;
    event.time = m_pressTime;
    event.pausedBefore = m_pressPausedBefore;
    m_pressed = false;
    return event;
}

GlobalEventListener::Event GlobalEventListener::TakeRelease()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    Event event;
    event.happened = m_released;
    event.time = m_releaseTime;
    event.pausedBefore = m_releasePausedBefore;
    m_released = false;
    return event;
}

// Paused time is counted from the capture start, so a new capture begins with no pause and a zero
// total.
void GlobalEventListener::OnCaptureStarted()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_paused = false;
    m_pauseStart = SteadyTime();
    m_pausedTotal = SteadyTime::Duration();
}

void GlobalEventListener::OnCapturePaused()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    // A repeated pause must not move m_pauseStart, or the time since the first pause would be
    // missing from the total.
    if (m_paused)
        return;
    m_paused = true;
    m_pauseStart = Now();
}

void GlobalEventListener::OnCaptureResumed()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_paused)
        return;
    m_paused = false;
    // Only a finished pause enters the total: paused at 5 s and resumed at 8 s adds 3 s. An empty
    // start has nothing to measure from and adds nothing.
    if (m_pauseStart)
        m_pausedTotal += Now() - m_pauseStart;
    m_pauseStart = SteadyTime();
}

// ---- mixer

class AudioCaptureSourceWithEffects::Impl
{
public:
    // One click being played. The positions count samples already mixed from each sound, so a
    // sound longer than a buffer carries on in the next; position 0 means not begun, and only then
    // is the time used to find the starting frame.
    struct ClickData
    {
        long long downTime = 0;          // microseconds on the sound time line
        long long upTime = 0;
        unsigned long long downPosition = 0;
        unsigned long long upPosition = 0;
        bool released = false;           // upTime holds the release
    };

    // The rate stays 0 until settings name a known quality, and the volume of 1 holds until the
    // first press reads the real level.
    Impl(boost::intrusive_ptr<IAudioCaptureSource> const& source,
         VolumeReader volumeReader)
        : m_source(source)
        , m_settings(std::string())
        , m_eventListener(new GlobalEventListener())
        , m_clickStarted(false)
        , m_deviceId(0)
        , m_useClickSounds(false)
        , m_sampleRate(0)
        , m_isMono(true)
        , m_volume(1.0f)
        , m_volumeReader(std::move(volumeReader))
    {
    }

    void Initialize();
    void CheckSettings();
    void UpdateVolume();
    boost::intrusive_ptr<Tolbek::Proc::IDataAudio> Read();
    // Adds the sound from `position` into the buffer from frame `offset` on; advances the position
    // and returns the frame after the last one mixed (the offset when nothing was left to mix).
    std::size_t Mix(Tolbek::Blob const& buffer, std::size_t offset, std::vector<short> const& sound,
                    unsigned long long& position) const;
    // The frame of a buffer stamped `ts` at which a sound due at `time` starts: 0 when it is due
    // already, past the buffer's end when it is due later.
    std::size_t OffsetInBuffer(long long time, long long ts) const;
    // A frame is one 16-bit sample per channel: 4096 bytes are 2048 mono frames or 1024 stereo
    // frames.
    std::size_t FramesIn(Tolbek::Blob const& buffer) const { return buffer.Size() / (m_isMono ? 2 : 4); }
    // Microseconds from the capture start to the event, paused time taken off.
    long long SoundTime(GlobalEventListener::Event const& event, SteadyTime const& start) const;

    // Never null, since the outer constructor throws on a null source; the forwarding methods rely
    // on this.
    boost::intrusive_ptr<IAudioCaptureSource> m_source;
    Tolbek::Core::Property m_settings;
    std::unique_ptr<GlobalEventListener> m_eventListener;
    // Mono at the capture rate, so one sample of a sound matches one frame of a buffer whatever
    // its channel count.
    std::vector<short> m_clickDownSound;
    std::vector<short> m_clickUpSound;
    // True from the moment a press is queued until its release is taken.
    bool m_clickStarted;
    std::deque<ClickData> m_clicks;
    long long m_deviceId;
    bool m_useClickSounds;
    int m_sampleRate;
    bool m_isMono;
    float m_volume;
    VolumeReader m_volumeReader;
};

namespace {

// Accepts a boolean or an integer, where any nonzero number is true: 2 gives true, while a string
// gives the fallback. The node is checked before the key so that the key is only looked up in a
// node that exists.
bool ReadBool(Tolbek::Core::Property const& tree, std::string const& node, std::string const& key, bool fallback)
{
    if (!tree.ChildExists(node) || !tree[node].ChildExists(key))
        return fallback;
    Tolbek::Core::Property const& value = tree[node][key];
    if (value.GetType() == Tolbek::PROPERTY_BOOL)
        return value.GetBool();
    if (value.GetType() == Tolbek::PROPERTY_INT64)
        return value.GetInt64() != 0;
    return fallback;
}

} // namespace

// A missing or mistyped device id, or a missing quality, keeps the previous value, whereas a
// missing click switch turns click sounds off.
void AudioCaptureSourceWithEffects::Impl::CheckSettings()
{
    if (m_settings.ChildExists(Keys::DEVICE_ID) && m_settings[Keys::DEVICE_ID].GetType() == Tolbek::PROPERTY_INT64)
        m_deviceId = m_settings[Keys::DEVICE_ID].GetInt64();
    m_useClickSounds = ReadBool(m_settings, Keys::CURSOR, Keys::USE_CLICK_SOUNDS, false);
    if (m_settings.ChildExists(Keys::AUDIO) && m_settings[Keys::AUDIO].ChildExists(Keys::QUALITY_ID) &&
        m_settings[Keys::AUDIO][Keys::QUALITY_ID].GetType() == Tolbek::PROPERTY_INT64) {
        // Taken as an unsigned 32-bit number, so that a negative id counts as any unknown one; an
        // unknown quality leaves the rate and layout as they were.
        AudioQuality quality;
        if (LookUpAudioQuality(static_cast<std::uint32_t>(m_settings[Keys::AUDIO][Keys::QUALITY_ID].GetInt64()),
                               quality)) {
            m_sampleRate = quality.sampleRate;
            m_isMono = quality.channels == 1;
        }
    }
}

namespace {

boost::mutex soundsFolderMutex;
QString soundsFolder;

} // namespace

void AudioCaptureSourceWithEffects::SetSoundsFolder(QString const& folder)
{
    boost::lock_guard<boost::mutex> lock(soundsFolderMutex);
    soundsFolder = folder;
}

// Returns a copy, so the caller can use the path after the lock is released.
QString AudioCaptureSourceWithEffects::GetSoundsFolder()
{
    boost::lock_guard<boost::mutex> lock(soundsFolderMutex);
    return soundsFolder;
}

void AudioCaptureSourceWithEffects::Impl::Initialize()
{
    // Must come first: the sounds below are converted to the rate read here.
    CheckSettings();
    QString const chosen = GetSoundsFolder();
    QDir folder(chosen.isEmpty() ? QCoreApplication::applicationDirPath() : chosen);
    // When the directory does not exist, cd leaves the folder unchanged, and the sounds are then
    // looked for beside the executable.
    if (chosen.isEmpty())
        folder.cd(QStringLiteral("../Resources/resources/sounds"));
    // The result is not checked because a failed load leaves the sound empty, and an empty sound
    // mixes nothing while the recording goes on.
    LoadWaveFile(folder.absoluteFilePath(QStringLiteral("clickdown.wav")), m_sampleRate, m_clickDownSound);
    LoadWaveFile(folder.absoluteFilePath(QStringLiteral("clickup.wav")), m_sampleRate, m_clickUpSound);
}

// Called when a press is queued, not for every buffer. The new level also applies to whatever is
// left of earlier clicks.
void AudioCaptureSourceWithEffects::Impl::UpdateVolume()
{
    if (m_volumeReader) {
        m_volume = m_volumeReader(m_deviceId);
        return;
    }
    Tolbek::Aurwick::AudioDeviceManager& manager = Tolbek::Aurwick::AudioDeviceManager::Instance();
    unsigned long long const device = static_cast<unsigned long long>(m_deviceId);
    // The virtual device carries the system sound, so its level is taken from the initial output;
    // another device is measured as an input.
    if (device == manager.GetAurwick().id)
        m_volume = manager.GetOutputAverageVolume(manager.GetInitialOutput().id);
    else
        m_volume = manager.GetInputAverageVolume(device);
}

// With the capture started at 10 s, a press at 17 s and 2 s of pauses before it, the result is
// 5,000,000 microseconds.
long long AudioCaptureSourceWithEffects::Impl::SoundTime(GlobalEventListener::Event const& event,
                                                         SteadyTime const& start) const
{
    return (event.time - start).Microseconds() - event.pausedBefore.Microseconds();
}

std::size_t AudioCaptureSourceWithEffects::Impl::OffsetInBuffer(long long time, long long ts) const
{
    if (time <= ts || m_sampleRate <= 0)
        return 0;
    // Multiplying before dividing keeps the fraction of a second: 10,000 microseconds after ts at
    // 48,000 Hz is frame 480.
    long long const frames = (time - ts) * m_sampleRate / 1000000;
    // The cap keeps a far-off time as a large frame number, which callers see as past the buffer's
    // end.
    return static_cast<std::size_t>(std::min<long long>(frames, std::numeric_limits<int>::max()));
}

std::size_t AudioCaptureSourceWithEffects::Impl::Mix(Tolbek::Blob const& buffer, std::size_t offset,
                                                     std::vector<short> const& sound, unsigned long long& position) const
{
    std::size_t const channels = m_isMono ? 1 : 2;
    std::size_t const count = FramesIn(buffer);
    // Also protects the unsigned subtractions below, which would wrap round if offset or position
    // were past the end.
    if (offset >= count || position >= sound.size())
        return offset;
    std::size_t const n = std::min<std::size_t>(sound.size() - position, count - offset);
    std::int16_t* samples = reinterpret_cast<std::int16_t*>(buffer.Data()) + offset * channels;
    for (std::size_t i = 0; i < n; ++i) {
        // The same scaled value goes into every channel of the frame, so the click sits in the
        // middle of a stereo recording.
        int const v = static_cast<int>(static_cast<float>(sound[position + i]) * m_volume);
        for (std::size_t c = 0; c < channels; ++c) {
            std::int16_t& sample = samples[i * channels + c];
            // The sum is formed as an int and clamped, since a wrapped 16-bit value would crackle:
            // 30,000 plus 5,000 becomes 32,767.
            sample = static_cast<std::int16_t>(std::max(-32768, std::min(32767, sample + v)));
        }
    }
    position += n;
    return offset + n;
}

// Returns the wrapped source's own data object after mixing into its buffer. Null data, or click
// sounds being off, returns before any event is taken.
boost::intrusive_ptr<Tolbek::Proc::IDataAudio> AudioCaptureSourceWithEffects::Impl::Read()
{
    boost::intrusive_ptr<Tolbek::Proc::IDataAudio> out = m_source->Read();
    if (!m_useClickSounds || !out)
        return out;
    SteadyTime const start = m_source->GetCaptureStartTime();
    // Without a time origin no event can be placed; they wait in the listener for the next buffer.
    if (!start)
        return out;

    // The press is taken before the release, so a click shorter than one buffer can open and close
    // within a single read.
    GlobalEventListener::Event const press = m_eventListener->TakePress();
    if (press.happened && !m_clickStarted) {
        ClickData click;
        click.downTime = SoundTime(press, start);
        m_clicks.push_back(click);
        m_clickStarted = true;
        UpdateVolume();
    }

    GlobalEventListener::Event const release = m_eventListener->TakeRelease();
    if (release.happened && m_clickStarted) {
        // Without an up sound, a click is erased once its down sound ends, even with the button
        // still held, so the queue may be empty by now.
        if (!m_clicks.empty() && !m_clicks.back().released) {
            m_clicks.back().upTime = SoundTime(release, start);
            m_clicks.back().released = true;
        }
        m_clickStarted = false;
    }

    long long const ts = out->GetTimeStamp();
    Tolbek::Blob const buffer = out->GetData();
    std::size_t const count = FramesIn(buffer);
    // Clicks may overlap; each adds to what is already in the buffer. The step is left to the end
    // of the body because erase returns the next click.
    for (std::deque<ClickData>::iterator click = m_clicks.begin(); click != m_clicks.end();) {
        // Each sound starts at the frame of the buffer where its press (release) falls; the up
        // sound no earlier than the down sound's end.
        std::size_t upFrom = 0;
        if (click->downPosition < m_clickDownSound.size()) {
            // A sound already begun continues at frame 0; its start time no longer matters.
            std::size_t const from = click->downPosition == 0 ? OffsetInBuffer(click->downTime, ts) : 0;
            upFrom = from < count ? Mix(buffer, from, m_clickDownSound, click->downPosition) : count;
            // Setting upFrom to count holds the up sound back. For example, a 1500-frame down
            // sound starting at frame 600 of 1024-frame buffers mixes 424, then 1024, then 52
            // frames, so the up sound can start at frame 52 of the third buffer.
            if (click->downPosition < m_clickDownSound.size())
                upFrom = count;
        }
        if (click->released && click->upPosition < m_clickUpSound.size()) {
            std::size_t from = click->upPosition == 0 ? std::max(upFrom, OffsetInBuffer(click->upTime, ts)) : upFrom;
            if (from < count)
                Mix(buffer, from, m_clickUpSound, click->upPosition);
        }
        // A click is done when both its sounds have been mixed; without an up sound that is when
        // the down sound has ended, whether or not the button is up.
        bool const downDone = click->downPosition >= m_clickDownSound.size();
        bool const upDone = m_clickUpSound.empty() || click->upPosition >= m_clickUpSound.size();
        // With an up sound loaded, a click whose button is still held stays queued until its
        // release arrives.
        if (downDone && upDone)
            click = m_clicks.erase(click);
        else
            ++click;
    }
    return out;
}

// ---- sound files

namespace {

void LogSoundError(char const* message, std::string const& fileName)
{
    LOG(ERROR) << message << '"' << fileName << '"';
}

} // namespace

bool AudioCaptureSourceWithEffects::LoadWaveFile(QString const& path, int sampleRate, std::vector<short>& samples)
{
    // Cleared before decoding, so every failing path leaves no samples of an earlier file behind.
    samples.clear();
    // Turns the Qt path into the 8-bit form the system uses for file names, as the decoder takes a
    // std::string.
    QByteArray const encoded = QFile::encodeName(path);
    std::string const fileName(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    // The file's own channels are mixed down to mono signed 16-bit samples at the capture rate.
    std::vector<std::int16_t> decoded;
    Tolbek::Proc::PcmDecodeStatus const status = Tolbek::Proc::DecodeToPcm(fileName, sampleRate, 1, decoded, true);
    switch (status) {
    case Tolbek::Proc::PcmDecodeStatus::Ok:
        samples.assign(decoded.begin(), decoded.end());
        return true;
    case Tolbek::Proc::PcmDecodeStatus::CannotOpen:
        LogSoundError("Can't read sound file ", fileName);
        break;
    case Tolbek::Proc::PcmDecodeStatus::NoStreamInfo:
        LogSoundError("Can't get stream info from ", fileName);
        break;
    case Tolbek::Proc::PcmDecodeStatus::NoAudioStream:
        LogSoundError("No audio stream in ", fileName);
        break;
    case Tolbek::Proc::PcmDecodeStatus::NoDecoder:
        LogSoundError("Can't find decoder for ", fileName);
        break;
    case Tolbek::Proc::PcmDecodeStatus::CannotOpenDecoder:
        LogSoundError("Can't open decoder for ", fileName);
        break;
    case Tolbek::Proc::PcmDecodeStatus::CannotConvert:
        LogSoundError("Can't convert sound from ", fileName);
        break;
    }
    return false;
}

// ---- forwarding

AudioCaptureSourceWithEffects::AudioCaptureSourceWithEffects(boost::intrusive_ptr<IAudioCaptureSource> const& source)
    : AudioCaptureSourceWithEffects(source, VolumeReader())
{
}

AudioCaptureSourceWithEffects::AudioCaptureSourceWithEffects(boost::intrusive_ptr<IAudioCaptureSource> const& source,
                                                             VolumeReader volumeReader)
{
    if (!source)
        BOOST_THROW_EXCEPTION(std::logic_error("AudioCaptureSourceWithEffects needs a source"));
    m_impl.reset(new Impl(source, std::move(volumeReader)));
}

// Defined here, where Impl is a complete type, as the unique_ptr needs for deleting it.
AudioCaptureSourceWithEffects::~AudioCaptureSourceWithEffects() {}

// Reaches the wrapped source only; the mixer's own settings and sounds come through SetSettings.
void AudioCaptureSourceWithEffects::Initialize(Tolbek::Core::Property const& settings)
{
    m_impl->m_source->Initialize(settings);
}

long long AudioCaptureSourceWithEffects::GetDuration() const
{
    return m_impl->m_source->GetDuration();
}

long long AudioCaptureSourceWithEffects::GetPosition()
{
    return m_impl->m_source->GetPosition();
}

boost::intrusive_ptr<Tolbek::Proc::IData> AudioCaptureSourceWithEffects::ReadStream()
{
    return Read();
}

void AudioCaptureSourceWithEffects::RequestSeek(long long position, boost::intrusive_ptr<Tolbek::Proc::IStream> requester)
{
    m_impl->m_source->RequestSeek(position, requester);
}

void AudioCaptureSourceWithEffects::DoSeek()
{
    m_impl->m_source->DoSeek();
}

bool AudioCaptureSourceWithEffects::GetSeekResult()
{
    return m_impl->m_source->GetSeekResult();
}

Tolbek::Core::Property AudioCaptureSourceWithEffects::GetStatistic() const
{
    return m_impl->m_source->GetStatistic();
}

void AudioCaptureSourceWithEffects::Terminate()
{
    m_impl->m_source->Terminate();
}

bool AudioCaptureSourceWithEffects::IsTerminated() const
{
    return m_impl->m_source->IsTerminated();
}

boost::intrusive_ptr<Tolbek::Proc::IDataAudio> AudioCaptureSourceWithEffects::Read()
{
    return m_impl->Read();
}

boost::intrusive_ptr<Tolbek::Conf::IFormatCodecAudio> AudioCaptureSourceWithEffects::GetFormatCodec() const
{
    return m_impl->m_source->GetFormatCodec();
}

// The pause totals are zeroed before the source runs, so none from an earlier capture shift the
// clicks of this one.
void AudioCaptureSourceWithEffects::StartCapture()
{
    m_impl->m_eventListener->OnCaptureStarted();
    m_impl->m_source->StartCapture();
}

void AudioCaptureSourceWithEffects::PauseCapture()
{
    PauseCaptureAt(SteadyTime::Now());
}

void AudioCaptureSourceWithEffects::ResumeCapture()
{
    ResumeCaptureAt(SteadyTime::Now());
}

// The listener pauses before the source and resumes after it, so presses are ignored for the whole
// time the source is paused. The moment is passed to the source, while the listener reads its own
// clock.
void AudioCaptureSourceWithEffects::PauseCaptureAt(SteadyTime const& moment)
{
    m_impl->m_eventListener->OnCapturePaused();
    m_impl->m_source->PauseCaptureAt(moment);
}

void AudioCaptureSourceWithEffects::ResumeCaptureAt(SteadyTime const& moment)
{
    m_impl->m_source->ResumeCaptureAt(moment);
    m_impl->m_eventListener->OnCaptureResumed();
}

void AudioCaptureSourceWithEffects::StopCapture()
{
    m_impl->m_source->StopCapture();
}

bool AudioCaptureSourceWithEffects::IsCapturing() const
{
    return m_impl->m_source->IsCapturing();
}

SteadyTime AudioCaptureSourceWithEffects::GetCaptureStartTime() const
{
    return m_impl->m_source->GetCaptureStartTime();
}

void AudioCaptureSourceWithEffects::SetCaptureStartTime(SteadyTime const& startTime)
{
    m_impl->m_source->SetCaptureStartTime(startTime);
}

DeviceTypeId AudioCaptureSourceWithEffects::GetDeviceType() const
{
    return m_impl->m_source->GetDeviceType();
}

// The tree is stored before Initialize, which reads it through CheckSettings. Both sounds are
// reloaded here, replacing any given to SetClickSounds.
void AudioCaptureSourceWithEffects::SetSettings(Tolbek::Core::Property const& settings)
{
    m_impl->m_settings = settings;
    m_impl->m_source->SetSettings(settings);
    m_impl->Initialize();
}

// The listener belongs to this object, so the reference must not be used after the object is
// destroyed.
GlobalEventListener& AudioCaptureSourceWithEffects::GetEventListener()
{
    return *m_impl->m_eventListener;
}

// Call it after SetSettings, which would overwrite these sounds. It does not switch click sounds
// on; only the settings do that.
void AudioCaptureSourceWithEffects::SetClickSounds(std::vector<short> const& downSound, std::vector<short> const& upSound)
{
    m_impl->m_clickDownSound = downSound;
    m_impl->m_clickUpSound = upSound;
}

// Refers to the live vector, so a later SetSettings or SetClickSounds changes what the caller
// sees.
std::vector<short> const& AudioCaptureSourceWithEffects::GetClickDownSound() const
{
    return m_impl->m_clickDownSound;
}

std::vector<short> const& AudioCaptureSourceWithEffects::GetClickUpSound() const
{
    return m_impl->m_clickUpSound;
}

} // namespace Vistrel
} // namespace Tolbek
