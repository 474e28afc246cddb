/*
 * Checks how click sounds are mixed into microphone audio and how the sound files are loaded. A
 * Mixer wraps a test microphone: a test hands it sounds, sends it mouse events, queues a stamped
 * buffer and reads that buffer back through the source. The stamp, in microseconds, set against
 * the time of the press decides whether a sound starts and at which sample. An unfinished sound
 * goes on in the next buffer, so the order of presses and reads matters. The last tests decode
 * shipped, generated and broken files and compare samples and logged errors.
 */
#include "Core/CaptureSource/AudioCaptureSourceWithEffects.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "tests/support/core/CaptureSourceDoubles.h"

namespace Tolbek {
namespace Vistrel {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

// Collects the error lines logged meanwhile.
class ErrorLog : public google::LogSink
{
public:
    // Collects only between construction and destruction, so it has to exist before the code under
    // test logs anything.
    ErrorLog() { google::AddLogSink(this); }
    ~ErrorLog() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity severity, char const*, char const*, int, struct ::tm const*, char const* message,
              std::size_t length) override
    {
        // glog calls this on whichever thread logs, so the lines are guarded here and copied out
        // under the same lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (severity == google::GLOG_ERROR)
            m_lines.emplace_back(message, length);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The quality id picks rate and channels. In these tests 1 is 22050 Hz, 2 is 44100 Hz and 4 is
// 48000 Hz, and odd ids are stereo. Device 7 is the number that the level callback is expected to
// receive.
Core::Property Settings(long long qualityId, bool clickSounds = true)
{
    Core::Property root(Keys::ROOT_ID);
    root.SetChildT(Keys::DEVICE_ID, 7LL);
    root.SetChild(Keys::AUDIO).SetChildT(Keys::QUALITY_ID, qualityId);
    root.SetChild(Keys::CURSOR).SetChildT(Keys::USE_CLICK_SOUNDS, clickSounds);
    return root;
}

// The mixer over a test microphone, at a fixed level, with sounds of the test's own.
struct Mixer
{
    explicit Mixer(long long qualityId = 2, float volume = 1.0f, bool clickSounds = true)
    {
        microphone = new TestMicrophone();
        // The callback writes into this object, so a Mixer must stay where it is for as long as
        // the source may ask for the level.
        mixer = new AudioCaptureSourceWithEffects(microphone, [this, volume](long long device) {
            volumeDevice = device;
            return volume;
        });
        // Applying settings makes the source look for its own sound files. The tests therefore
        // hand in their sounds after this constructor has run.
        mixer->SetSettings(Settings(qualityId, clickSounds));
        mixer->StartCapture();
    }

    // Hands the event straight to the listener, so no window is needed. The time of the press
    // comes from the listener's clock, which a test can replace.
    void Press()
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPoint(), QPoint(), QPoint(), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        mixer->GetEventListener().OnMousePressed(&event);
    }
    void Release()
    {
        QMouseEvent event(QEvent::MouseButtonRelease, QPoint(), QPoint(), QPoint(), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        mixer->GetEventListener().OnMouseReleased(&event);
    }

    // Reads one buffer of `count` samples of `value`, stamped `stamp`.
    std::vector<std::int16_t> Read(long long stamp, std::size_t count, std::int16_t value = 0)
    {
        // The microphone gets one buffer, and the source takes it in the same call, so buffers
        // never pile up between reads. The count is in single samples: a stereo frame takes two.
        microphone->Queue(new TestAudio(stamp, std::vector<std::int16_t>(count, value), 1));
        boost::intrusive_ptr<Proc::IDataAudio> out = mixer->Read();
        EXPECT_TRUE(out);
        // A missing buffer has already failed the test above; the empty result only lets the
        // comparison at the caller go on without a null pointer.
        return out ? static_cast<TestAudio*>(out.get())->Samples() : std::vector<std::int16_t>();
    }

    boost::intrusive_ptr<TestMicrophone> microphone;
    boost::intrusive_ptr<AudioCaptureSourceWithEffects> mixer;
    long long volumeDevice = -1;
};

// A sound whose sample i is base + i.
std::vector<short> Ramp(std::size_t count, short base)
{
    // Rising values show which part of the sound ended up where: with base 1000, a mixed value of
    // 1100 can only be sample 100.
    std::vector<short> sound(count);
    for (std::size_t i = 0; i < count; ++i)
        sound[i] = static_cast<short>(base + static_cast<short>(i));
    return sound;
}

// Builds an expected buffer: count samples of the sound at the front, zeros up to size. With from
// 50, count 10 and size 100 it holds samples 50 to 59 and then 90 zeros. The range must lie within
// the sound.
std::vector<std::int16_t> Slice(std::vector<short> const& sound, std::size_t from, std::size_t count, std::size_t size)
{
    std::vector<std::int16_t> out(size, 0);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = sound[from + i];
    return out;
}

// Buffer stamps are in microseconds, so a multiple of this lies far from a press made at the start
// of a test.
long long const SECOND = 1000000;

TEST(AudioCaptureSourceWithEffectsTest, MixesTheDownSoundOverBuffersAndTheUpSoundRightAfterIt)
{
    Mixer m;
    std::vector<short> const down = Ramp(150, 1000);
    std::vector<short> const up = Ramp(60, 5000);
    m.mixer->SetClickSounds(down, up);

    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(0, 100));
    m.Press();
    // A buffer stamped before the press takes nothing of it.
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(-SECOND, 100));
    EXPECT_EQ(7, m.volumeDevice);   // the level is read at the press
    m.Release();
    // The press lies before these buffers: the down sound starts at the first one's first sample
    // and goes on in the next; the up sound follows right where the down sound ends.
    EXPECT_EQ(Slice(down, 0, 100, 100), m.Read(10 * SECOND, 100));
    // Of the 150 samples of the down sound 100 are already played. The last 50 fill the first half
    // here, the up sound's samples 0 to 49 the second, and its last 10 go to the next buffer.
    std::vector<std::int16_t> expected = Slice(down, 100, 50, 100);
    for (std::size_t i = 0; i < 50; ++i)
        expected[50 + i] = up[i];
    EXPECT_EQ(expected, m.Read(11 * SECOND, 100));
    EXPECT_EQ(Slice(up, 50, 10, 100), m.Read(12 * SECOND, 100));
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(13 * SECOND, 100));

    // A second press while the first is still down is dropped: one down sound only.
    m.Press();
    EXPECT_EQ(Slice(down, 0, 100, 100), m.Read(20 * SECOND, 100));
    m.Press();
    EXPECT_EQ(Slice(down, 100, 50, 100), m.Read(21 * SECOND, 100));
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(22 * SECOND, 100));
}

// The first sample of the click's sound lies where the press falls in the buffer, to the sample.
TEST(AudioCaptureSourceWithEffectsTest, StartsTheSoundAtTheSampleOfThePress)
{
    struct Case
    {
        long long qualityId;
        int rate;
        long long bufferStamp;   // microseconds after the origin; the press comes at 300 ms
    };
    // The expected starts follow from the distance to the press. 50 ms at 44100 Hz is sample 2205,
    // 100 ms at 48000 Hz is 4800, and 1 ms at 22050 Hz is 22.05, cut to 22.
    Case const cases[] = {{2, 44100, 250000}, {4, 48000, 200000}, {1, 22050, 299000}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rate);
        Mixer m(c.qualityId);
        // Constant and not zero, because the search below takes any value other than zero as part
        // of the sound.
        std::vector<short> const down(40, 1000);
        m.mixer->SetClickSounds(down, {});
        SteadyTime const origin = SteadyTime::Now();
        m.mixer->SetCaptureStartTime(origin);
        SteadyTime const pressed = origin + SteadyTime::Duration(300000000LL);
        // The clock is fixed at exactly 300 ms after the start, so the result does not depend on
        // how fast the test runs.
        m.mixer->GetEventListener().SetClock([pressed] { return pressed; });
        m.Press();
        // Both bounds are equal because the clock is fixed, so the range checked below shrinks to
        // a single sample.
        long long const earliest = 300000;
        long long const latest = 300000;

        bool const stereo = c.qualityId % 2 == 1;
        std::size_t const frames = static_cast<std::size_t>(c.rate);   // one second
        std::vector<std::int16_t> const out = m.Read(c.bufferStamp, frames * (stereo ? 2 : 1));
        // Starts past the end: if nothing was mixed in, it stays there and fails the upper bound.
        std::size_t first = out.size();
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0) {
                // Turns a position among interleaved samples into a frame number, since the rate
                // counts frames.
                first = i / (stereo ? 2 : 1);
                break;
            }
        long long const low = (earliest - c.bufferStamp) * c.rate / 1000000;
        long long const high = (latest - c.bufferStamp) * c.rate / 1000000;
        EXPECT_GE(static_cast<long long>(first), low);
        EXPECT_LE(static_cast<long long>(first), high);
        // The whole sound is there, and nothing else.
        long long mixed = 0;
        for (std::int16_t v : out)
            mixed += v != 0;
        EXPECT_EQ(40 * (stereo ? 2 : 1), mixed);
    }
}

TEST(AudioCaptureSourceWithEffectsTest, TakesPausedTimeOffAndIgnoresPressesWhilePaused)
{
    Mixer m;
    std::vector<short> const down = Ramp(50, 100);
    m.mixer->SetClickSounds(down, {});

    // 100 ms of sound, then a pause of 400 ms: the microphone's stamps go on at 100 ms after it.
    SteadyTime now = SteadyTime::Now();
    // Held by reference: time moves only when the test changes now, so the pause lasts exactly 400
    // ms.
    m.mixer->GetEventListener().SetClock([&now] { return now; });
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(0, 100));
    m.mixer->PauseCapture();
    EXPECT_EQ(1, m.microphone->pauses);
    m.Press();     // while paused: no click
    m.Release();
    now = now + SteadyTime::Duration(400000000LL);
    m.mixer->ResumeCapture();
    EXPECT_EQ(1, m.microphone->resumes);
    // Also shows that the press made during the pause was not kept for later, as it would sound in
    // this buffer.
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(100000, 100));

    // A press right after the resume lies about 100 ms into the sound, not 500 ms: the buffer
    // stamped 200 ms takes it.
    m.Press();
    // 100 samples last only about 2.3 ms at 44100 Hz. A press counted at 500 ms would lie beyond
    // this buffer and leave it silent.
    EXPECT_EQ(Slice(down, 0, 50, 100), m.Read(200000, 100));
}

TEST(AudioCaptureSourceWithEffectsTest, EmptyUpSoundLeavesTheDownSoundWhole)
{
    Mixer m;
    std::vector<short> const down = Ramp(250, 10);
    m.mixer->SetClickSounds(down, {});
    m.Press();
    m.Release();
    // The release comes before anything was played, and still the down sound is not cut short: its
    // 250 samples take 100, 100 and 50 places in three buffers.
    EXPECT_EQ(Slice(down, 0, 100, 100), m.Read(SECOND, 100));
    EXPECT_EQ(Slice(down, 100, 100, 100), m.Read(2 * SECOND, 100));
    EXPECT_EQ(Slice(down, 200, 50, 100), m.Read(3 * SECOND, 100));
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(4 * SECOND, 100));

    // Without a down sound the up sound follows the release at once.
    std::vector<short> const up = Ramp(30, 700);
    m.mixer->SetClickSounds({}, up);
    m.Press();
    // With an empty down sound the press alone adds nothing; the up sound waits for the release.
    EXPECT_EQ(std::vector<std::int16_t>(100, 0), m.Read(5 * SECOND, 100));
    m.Release();
    EXPECT_EQ(Slice(up, 0, 30, 100), m.Read(6 * SECOND, 100));
}

TEST(AudioCaptureSourceWithEffectsTest, ScalesByTheLevelAndSaturates)
{
    struct Case
    {
        long long qualityId;
        float volume;
        std::int16_t buffer;
        short click;
        std::int16_t expected;
    };
    // Only the click is scaled, not the microphone's sample: 100 + 400 * 0.25 gives 200. A sum
    // outside 16 bits is held at the limit, so 10000 + 30000 gives 32767. Fractions are cut
    // towards zero, which turns -1.5 into -1.
    Case const cases[] = {
        {2, 1.0f, 10000, 30000, 32767},
        {2, 1.0f, -10000, -30000, -32768},
        {2, 0.5f, 0, 3, 1},        // trunc(1.5)
        {2, 0.5f, 0, -3, -1},
        {2, 0.25f, 100, 400, 200},
        {3, 1.0f, 32000, 1000, 32767},   // stereo: both channels
        {5, 1.0f, -5, 7, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.qualityId << " volume " << c.volume << " " << c.buffer
                                        << " + " << c.click);
        Mixer m(c.qualityId, c.volume);
        m.mixer->SetClickSounds(std::vector<short>(4, c.click), {});
        m.Press();
        bool const stereo = c.qualityId % 2 == 1;
        // Six frames for a click of four, so the last two must keep the microphone's value. In
        // stereo that is 12 samples, of which 8 change.
        std::vector<std::int16_t> const out = m.Read(SECOND, stereo ? 12 : 6, c.buffer);
        std::vector<std::int16_t> expected(out.size(), c.buffer);
        for (std::size_t i = 0; i < (stereo ? 8u : 4u); ++i)
            expected[i] = c.expected;
        EXPECT_EQ(expected, out);
    }
}

TEST(AudioCaptureSourceWithEffectsTest, StereoBuffersAdvanceByFrames)
{
    Mixer m(3);
    std::vector<short> const down = Ramp(6, 1);
    m.mixer->SetClickSounds(down, {});
    m.Press();
    // 4 frames (8 samples): sound samples 0..3 on both channels, then 4..5 in the next buffer.
    EXPECT_EQ((std::vector<std::int16_t>{1, 1, 2, 2, 3, 3, 4, 4}), m.Read(SECOND, 8));
    EXPECT_EQ((std::vector<std::int16_t>{5, 5, 6, 6, 0, 0, 0, 0}), m.Read(2 * SECOND, 8));
}

TEST(AudioCaptureSourceWithEffectsTest, WithoutClickSoundsBuffersPassAndPressesStayUntaken)
{
    Mixer m(2, 1.0f, false);
    m.mixer->SetClickSounds(Ramp(10, 1), Ramp(10, 1));
    m.Press();
    EXPECT_EQ(std::vector<std::int16_t>(20, 5), m.Read(SECOND, 20, 5));
    // The press is still waiting in the listener: with click sounds off, the read above passed the
    // buffer on without taking it.
    EXPECT_TRUE(m.mixer->GetEventListener().TakePress().happened);
    // The end of the wrapped source is passed on.
    EXPECT_EQ(nullptr, m.mixer->Read());
}

TEST(AudioCaptureSourceWithEffectsTest, SetSettingsLooksForBothSoundsBesideTheProgram)
{
    ErrorLog log;
    boost::intrusive_ptr<TestMicrophone> microphone(new TestMicrophone());
    boost::intrusive_ptr<AudioCaptureSourceWithEffects> mixer(new AudioCaptureSourceWithEffects(microphone));
    mixer->SetSettings(Settings(4));
    // The settings must reach the wrapped microphone too, not just the mixer around it.
    EXPECT_TRUE(microphone->m_settings.ChildExists(Keys::AUDIO));
    // The test program has no application folder around it: both sounds stay empty, each logged.
    EXPECT_TRUE(mixer->GetClickDownSound().empty());
    EXPECT_TRUE(mixer->GetClickUpSound().empty());
    std::vector<std::string> const lines = log.Lines();
    // An ASSERT, because the lines are indexed below. The down sound is looked for first, so its
    // message comes first.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].find("Can't read sound file \"")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("clickdown.wav\"")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("clickup.wav\"")) << lines[1];
}

TEST(AudioCaptureSourceWithEffectsTest, SetSettingsLoadsTheSoundsAtTheCaptureRate)
{
    // The folder is static state shared by all instances, so the test sets it again at its end and
    // does not leave this one to later tests.
    AudioCaptureSourceWithEffects::SetSoundsFolder(QStringLiteral(VISTREL_SOUNDS_APP_DIR));
    boost::intrusive_ptr<AudioCaptureSourceWithEffects> mixer(new AudioCaptureSourceWithEffects(new TestMicrophone()));
    mixer->SetSettings(Settings(2));   // 44100 Hz, the files' own rate
    EXPECT_EQ(1984u, mixer->GetClickDownSound().size());
    EXPECT_EQ(1323u, mixer->GetClickUpSound().size());
    mixer->SetSettings(Settings(1));   // 22050 Hz: loaded again, resampled
    // Half the rate gives half the samples, 1984 to 992. Resampling may gain or lose a few at the
    // ends, hence the margin of 2.
    EXPECT_NEAR(992.0, static_cast<double>(mixer->GetClickDownSound().size()), 2.0);
    AudioCaptureSourceWithEffects::SetSoundsFolder(QString());
}

// ---- the sound files

struct WaveFile
{
    char const* name;
    char const* path;
    std::size_t frames;   // at 44100 Hz
};

// Each sound is listed twice, in the source folder and in the application folder, with the same
// frame count, so a copy of another length is noticed.
WaveFile const shippedSounds[] = {
    {"clickdown.wav (source)", VISTREL_SOUNDS_SOURCE_DIR "/clickdown.wav", 1984},
    {"clickup.wav (source)", VISTREL_SOUNDS_SOURCE_DIR "/clickup.wav", 1323},
    {"clickdown.wav (application folder)", VISTREL_SOUNDS_APP_DIR "/clickdown.wav", 1984},
    {"clickup.wav (application folder)", VISTREL_SOUNDS_APP_DIR "/clickup.wav", 1323},
};

TEST(AudioCaptureSourceWithEffectsTest, DecodesTheShippedSoundsAtEveryCaptureRate)
{
    for (WaveFile const& file : shippedSounds) {
        SCOPED_TRACE(file.name);
        std::vector<short> same;
        ASSERT_TRUE(AudioCaptureSourceWithEffects::LoadWaveFile(QString::fromUtf8(file.path), 44100, same));
        EXPECT_EQ(file.frames, same.size());
        short peak = 0;
        for (short s : same)
            peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
        // A count alone would also fit a buffer of zeros; the peak shows that real sound was
        // decoded.
        EXPECT_GT(peak, 5000);
        for (int rate : {22050, 48000}) {
            std::vector<short> resampled;
            ASSERT_TRUE(AudioCaptureSourceWithEffects::LoadWaveFile(QString::fromUtf8(file.path), rate, resampled));
            // For 1323 frames this gives 661.5 at 22050 Hz and 1440 at 48000 Hz.
            double const expected = static_cast<double>(file.frames) * rate / 44100;
            EXPECT_NEAR(expected, static_cast<double>(resampled.size()), 2.0) << rate;
        }
    }
}

// Writes a 16-bit PCM file with the plain 44-byte header. The samples must already be interleaved
// by channel.
void WriteWave(std::string const& path, int channels, int rate, std::vector<std::int16_t> const& samples)
{
    // Numbers in a wave header are little-endian, so the bytes are taken out by shifting, lowest
    // first.
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::uint32_t const dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    // The first size leaves out the 8 bytes before its own end, so it is 36 header bytes plus the
    // data. 882 samples make 1764 data bytes and a size of 1800.
    std::string header = "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) +
                         le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16) + "data" +
                         le32(dataBytes);
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.write(reinterpret_cast<char const*>(samples.data()), dataBytes);
}

TEST(AudioCaptureSourceWithEffectsTest, MixesAStereoFileDownToMono)
{
    QTemporaryDir dir;
    std::string const path = dir.filePath("stereo.wav").toStdString();
    std::vector<std::int16_t> interleaved;
    // 441 frames, 10 ms, with the same value on both channels. Their mean is 8000 again, while a
    // plain sum would give 16000.
    for (int i = 0; i < 441; ++i) {
        interleaved.push_back(8000);
        interleaved.push_back(8000);
    }
    WriteWave(path, 2, 44100, interleaved);
    std::vector<short> samples;
    ASSERT_TRUE(AudioCaptureSourceWithEffects::LoadWaveFile(QString::fromStdString(path), 44100, samples));
    ASSERT_EQ(441u, samples.size());
    // Taken from the middle, away from any effect at the ends; the margin allows for rounding in
    // the conversion.
    EXPECT_NEAR(8000, samples[200], 2);
}

TEST(AudioCaptureSourceWithEffectsTest, ReportsFilesItCannotDecode)
{
    QTemporaryDir dir;
    std::string const missing = dir.filePath("missing.wav").toStdString();
    std::string const garbage = dir.filePath("garbage.wav").toStdString();
    {
        std::ofstream out(garbage, std::ios::binary);
        // The bytes follow a formula, so the file is the same in each run, and the block closes it
        // before it is read.
        for (int i = 0; i < 4000; ++i)
            out.put(static_cast<char>((i * 7919) & 0xff));
    }
    std::string const silentRate = VISTREL_SOUNDS_SOURCE_DIR "/clickdown.wav";

    struct Case
    {
        std::string path;
        int rate;
        std::string message;
    };
    // A missing file and one that cannot be decoded give the same message. A rate of 0 gives
    // another, because there the file itself can be read.
    Case const cases[] = {
        {missing, 44100, "Can't read sound file \"" + missing + "\""},
        {garbage, 44100, "Can't read sound file \"" + garbage + "\""},
        // No capture format yet (an unknown quality): the file cannot be converted to anything.
        {silentRate, 0, "Can't convert sound from \"" + silentRate + "\""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        ErrorLog log;
        // Filled beforehand to show that a failed load empties the vector and does not leave old
        // samples in it.
        std::vector<short> samples{1, 2, 3};
        EXPECT_FALSE(AudioCaptureSourceWithEffects::LoadWaveFile(QString::fromStdString(c.path), c.rate, samples));
        EXPECT_TRUE(samples.empty());
        // Comparing the whole list also makes sure that a failure is logged once and with nothing
        // else beside it.
        EXPECT_EQ(std::vector<std::string>{c.message}, log.Lines());
    }
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
