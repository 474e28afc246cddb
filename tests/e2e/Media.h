#pragma once

// Reads a recorded file back through libavformat/libavcodec: its streams, packet counts and times,
// decoded pictures (RGB) and the sound (mono float).

#include <cstdint>
#include <functional>
#include <string>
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

} // namespace e2e
