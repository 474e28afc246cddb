#pragma once

// The picture half of an FFmpeg pipeline: scaling and pixel-format conversion of decoded pictures.

#include "sdk/proc/AudioPipeline.h"

struct SwsContext;

namespace Tolbek {
namespace Proc {

class PictureScaler
{
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(PictureScaler const&) = delete;
    PictureScaler& operator=(PictureScaler const&) = delete;

    // A new picture of the size, pixel format and colour range given, holding `in` scaled to it.
    // The conversion is set up again when the input's size or format changes. Throws
    // MediaPipelineError when FFmpeg cannot convert or there is no memory.
    AVFramePtr Scale(AVFrame const& in, int width, int height, int pixelFormat, int colorRange);

    // The same with the picture's shape kept: `in` scaled to fit inside width x height, centred, with
    // black bars on the sides or above and below where the shapes differ (FitInside's rectangle).
    AVFramePtr ScaleInside(AVFrame const& in, int width, int height, int pixelFormat, int colorRange);

private:
    SwsContext* m_context = nullptr;
};

} // namespace Proc
} // namespace Tolbek
