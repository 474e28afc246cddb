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

    // How ScaleInto filters: fast where the sizes only differ by a few pixels, else bilinear.
    enum class Filter { FastBilinear, Bilinear };

    // Scales a picture of the size and pixel format given, in up to four planes, into `out`, a
    // picture whose size and pixel format are set and whose planes are allocated (its colour range
    // follows its format). Throws MediaPipelineError when FFmpeg cannot convert.
    void ScaleInto(uint8_t const* const planes[4], int const strides[4], int width, int height, int pixelFormat,
                   AVFrame& out, Filter filter);
    // The same with the picture's shape kept: `in` scaled to fit inside width x height, centred, with
    // black bars on the sides or above and below where the shapes differ (FitInside's rectangle).
    AVFramePtr ScaleInside(AVFrame const& in, int width, int height, int pixelFormat, int colorRange);

private:
    SwsContext* m_context = nullptr;
};

} // namespace Proc
} // namespace Tolbek
