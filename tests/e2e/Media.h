#pragma once

// Reads a recorded file back through libavformat/libavcodec: its streams, packet counts and times,
// decoded pictures (RGB) and the sound (mono float).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct StreamInfo
{
    bool present = false;
    int codecId = 0;             // AVCodecID
    int width = 0, height = 0;   // video
    int sampleRate = 0, channels = 0;
    int rateNum = 0, rateDen = 0; // video: the frame rate as libavformat reads it (r_frame_rate)
    long long packets = 0;
    double firstTime = 0;        // seconds, of the earliest packet
    double endTime = 0;          // seconds, the latest packet's time plus its duration
    double Duration() const { return endTime - firstTime; }
};

struct MediaInfo
{
    bool opened = false;
    std::string error;
    std::string container;       // the demuxer's name list ("mov,mp4,..." or "avi")
    StreamInfo video, audio;
    bool readToTheEnd = false;   // every packet was read without an error
};

MediaInfo Probe(std::string const& path);

// The length (seconds) an MP4 file states in its movie header (mvhd), where players read it before
// they look at any fragment; -1 when the file has none.
double StoredLength(std::string const& path);

struct Picture
{
    double time = 0;             // seconds
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;   // width * height * 3
    void Pixel(int x, int y, int& r, int& g, int& b) const
    {
        std::size_t const i = (static_cast<std::size_t>(y) * width + x) * 3;
        r = rgb[i];
        g = rgb[i + 1];
        b = rgb[i + 2];
    }
};

// Decodes the video stream and keeps the pictures whose time the filter accepts.
std::vector<Picture> DecodePictures(std::string const& path, std::function<bool(double)> const& keep);

// Decodes the sound as mono float samples; *sampleRate and *startTime (seconds) are set.
std::vector<float> DecodeSound(std::string const& path, int* sampleRate, double* startTime);

// The flash-and-beep fixture (made with the ffmpeg command line by bench/av-sync.sh and the tests):
// at every whole second a flash of FLASH_FRAMES frames at its frame rate (FLASH_RATE in the
// benchmark), white and then darker by FLASH_STEP of the range from black to white with each frame,
// and a 1 kHz beep of 50 ms. A picture of the flash tells by its level which of the flash's frames
// it caught, so its moment is known to one frame; at a rate that is no multiple of the pictures'
// rate the pictures of one flash catch its frames at different points, and their median is closer.
constexpr double FLASH_RATE = 120.0;
constexpr double FLASH_FRAMES = 12.0;
constexpr double FLASH_STEP = 12.0 / 255.0;

// The ffmpeg arguments (after "ffmpeg") that write that fixture, of the given size, length and frame
// rate, to the file (Motion JPEG and PCM in AVI).
std::string FlashFixtureArguments(int width, int height, int seconds, int rate, std::string const& path);

double Median(std::vector<double> values);

// Flash and beep times (seconds) of a file, by its own time stamps.
struct FlashesAndBeeps
{
    std::vector<double> flashes, beeps;
    bool ok = false;
};

// Finds the flashes (the picture turning bright, less the time the flash had been on as the levels
// of its pictures show; a flash is left out when the picture before it is more than 50 ms older: its
// moment is not known) and the beeps (the sound rising out of silence). flashRate: the fixture's
// frame rate.
FlashesAndBeeps FindFlashesAndBeeps(std::string const& path, double flashRate = FLASH_RATE);

// Each flash with the beep nearest to it (within 0.4 s), the beeps moved by shiftMs: (flash time in
// seconds, beep minus flash in ms).
std::vector<std::pair<double, double>> FlashBeepOffsets(FlashesAndBeeps const& events, double shiftMs);

} // namespace e2e
