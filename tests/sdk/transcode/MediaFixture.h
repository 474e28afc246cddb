#pragma once

#include <string>
#include <vector>

namespace Tolbek {
namespace Testing {

// A small recording written with FFmpeg: a moving picture and a 440 Hz tone.
struct SourceSpec
{
    std::string path;
    std::string container = "mp4";
    std::string videoEncoder = "libx264";  // "" writes no video
    int width = 320;
    int height = 240;
    int fps = 30;
    double seconds = 2.0;
    std::string audioEncoder = "aac";      // "" writes no sound
    int sampleRate = 44100;
    int channels = 2;
    std::string muxerOptions;              // "movflags=frag_keyframe+empty_moov+delay_moov:frag_duration=250000"
    bool plainWhite = false;               // a still white picture instead of the moving pattern
    // As a recording stores its pictures: their capture times on a 1/90000 time base, each up to
    // this far (seconds) off the frame-rate grid, the first at videoStart.
    double jitter = 0.0;
    double videoStart = 0.0;
    // Flash and beep: a dark picture and silence, but for a white picture and a 1000 Hz beep of
    // 60 ms that start together every half second from 0.25 s on.
    bool flashAndBeep = false;
};

// When the flashes and beeps of flashAndBeep start (seconds).
std::vector<double> FlashTimes(SourceSpec const& spec);

// False with a reason when the file cannot be written.
bool WriteSource(SourceSpec const& spec, std::string* error);

// What libavformat reads back from a file.
struct MediaFacts
{
    bool opened = false;
    std::string container;      // the demuxer's name list ("mov,mp4,m4a,3gp,3g2,mj2", "avi", "mp3")
    double duration = 0.0;      // seconds
    bool hasVideo = false;
    std::string videoCodec;     // "h264", "mjpeg"
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    long long videoFrames = 0;  // packets counted by reading the file
    double videoDuration = 0.0; // seconds covered by the video stream
    bool hasAudio = false;
    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
    double audioDuration = 0.0;
};

MediaFacts Probe(std::string const& path);

// The brightness (luma) of the first picture of a file, row by row; empty when none decodes.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> luma;
    int At(int x, int y) const { return luma[size_t(y) * size_t(width) + size_t(x)]; }
};
Picture FirstPicture(std::string const& path);

// The times (seconds, as the file presents them) at which the picture turns bright and at which
// the sound rises out of silence.
struct Events
{
    std::vector<double> flashes;
    std::vector<double> beeps;
};
Events FindFlashesAndBeeps(std::string const& path);

}  // namespace Testing
}  // namespace Tolbek
