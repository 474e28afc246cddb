#pragma once

// Decoding a whole sound file to signed 16-bit samples, through the pipeline's sound conversion.

#include <cstdint>
#include <string>
#include <vector>

namespace Tolbek {
namespace Proc {

enum class PcmDecodeStatus {
    Ok,
    CannotOpen,          // the file cannot be read
    NoStreamInfo,        // its streams cannot be told
    NoAudioStream,
    NoDecoder,           // no decoder for its sound
    CannotOpenDecoder,
    CannotConvert,       // the sound cannot be converted (then nothing is handed out)
};

// The first sound stream of the file as interleaved signed 16-bit samples at sampleRate with the
// given channel count (the file's channels mixed as needed). Packets that cannot be decoded are
// skipped. With describe, FFmpeg's description of the file goes to its log first.
PcmDecodeStatus DecodeToPcm(std::string const& path, int sampleRate, int channels, std::vector<int16_t>& samples,
                            bool describe = false);

} // namespace Proc
} // namespace Tolbek
