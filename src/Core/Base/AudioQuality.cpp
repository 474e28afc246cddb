/*
 * Turns a sound quality id into its sample rate and channel count by using the id as the index
 * into a constant table.
 */
#include "Core/Base/AudioQuality.h"

namespace Tolbek {
namespace Vistrel {

bool LookUpAudioQuality(long long qualityId, AudioQuality& out)
{
    static AudioQuality const table[] = {{22050, 1}, {22050, 2}, {44100, 1}, {44100, 2}, {48000, 1}, {48000, 2}};
    if (qualityId < 0 || qualityId >= static_cast<long long>(sizeof table / sizeof table[0]))
        return false;
    out = table[qualityId];
    return true;
}

} // namespace Vistrel
} // namespace Tolbek
