#pragma once

#include <map>
#include <string>

#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Proc {

// The output video of a conversion. A width, height or rate of 0 keeps the source's.
struct TranscodeVideo
{
    std::string encoder;          // FFmpeg encoder name ("libx264", "mjpeg", "mpeg4", "libvpx")
    int width = 0;
    int height = 0;
    int frameRateNum = 0;
    int frameRateDen = 1;
    long long bitrate = 0;        // bits per second; 0 leaves it to the encoder
    int quality = -1;             // constant quality in the codec's scale (-1: none)
    std::string pixelFormat;      // FFmpeg name; "" picks the encoder's usual one
    std::map<std::string, std::string> options;  // the encoder's private options
};

// The output audio of a conversion. A rate or channel count of 0 keeps the source's.
struct TranscodeAudio
{
    std::string encoder;          // "aac", "libmp3lame", "libvorbis", "pcm_s16le" ...
    int sampleRate = 0;
    int channels = 0;
    long long bitrate = 0;
    std::map<std::string, std::string> options;
};

// One conversion: which source streams go where, in what form.
struct TranscodeJob
{
    std::string sourcePath;
    std::string outputPath;
    std::string container;        // FFmpeg muxer name ("mp4", "avi", "mp3", "matroska")
    int sourceVideoStream = -1;   // the source's stream index, -1: none
    int sourceAudioStream = -1;
    bool video = false;
    bool audio = false;
    TranscodeVideo videoSettings;
    TranscodeAudio audioSettings;
};

// The transcoding graph handed to the converter: a job, shared.
class TranscodingGraph : public RefCounted<IRefCountable>
{
public:
    explicit TranscodingGraph(TranscodeJob const& job) : m_job(job) {}

    TranscodeJob const& GetJob() const { return m_job; }

private:
    TranscodeJob m_job;
};

}  // namespace Proc
}  // namespace Tolbek
