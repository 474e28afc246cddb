#pragma once

// The capture's sound qualities by their id ("audio"/"quality_id"): one table for the microphone,
// the click-sound mixer and the encoder settings.

namespace Tolbek {
namespace Vistrel {

struct AudioQuality
{
    int sampleRate = 0;
    int channels = 0;
};

// The quality of an id from 0 to 5 (22 050, 44 100 and 48 000 Hz, each mono then stereo); false, and
// `out` left alone, for any other id. Each user states what an unknown id means to it.
bool LookUpAudioQuality(long long qualityId, AudioQuality& out);

} // namespace Vistrel
} // namespace Tolbek
