#include "sdk/proc/PictureScaler.h"

#include <algorithm>

#include "sdk/proc/Filters.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace Tolbek {
namespace Proc {

namespace {

// An empty picture of that size, pixel format and colour range, with its buffers.
AVFramePtr NewPicture(int width, int height, int pixelFormat, int colorRange)
{
    AVFramePtr out = NewFrame();
    out->format = pixelFormat;
    out->width = width;
    out->height = height;
    out->color_range = static_cast<AVColorRange>(colorRange);
    if (av_frame_get_buffer(out.get(), 0) < 0)
        throw MediaPipelineError("out of memory");
    return out;
}

}  // namespace

PictureScaler::~PictureScaler()
{
    sws_freeContext(m_context);
}

AVFramePtr PictureScaler::Scale(AVFrame const& in, int width, int height, int pixelFormat, int colorRange)
{
    m_context = sws_getCachedContext(m_context, in.width, in.height, static_cast<AVPixelFormat>(in.format), width,
                                     height, static_cast<AVPixelFormat>(pixelFormat), SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    if (!m_context)
        throw MediaPipelineError("cannot scale the source picture");
    AVFramePtr out = NewPicture(width, height, pixelFormat, colorRange);
    sws_scale(m_context, in.data, in.linesize, 0, in.height, out->data, out->linesize);
    return out;
}

void PictureScaler::ScaleInto(uint8_t const* const planes[4], int const strides[4], int width, int height,
                              int pixelFormat, AVFrame& out, Filter filter)
{
    m_context = sws_getCachedContext(m_context, width, height, static_cast<AVPixelFormat>(pixelFormat), out.width,
                                     out.height, static_cast<AVPixelFormat>(out.format),
                                     filter == Filter::FastBilinear ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!m_context)
        throw MediaPipelineError("cannot scale the source picture");
    if (sws_scale(m_context, planes, strides, 0, height, out.data, out.linesize) < 0)
        throw MediaPipelineError("cannot scale the source picture");
}

AVFramePtr PictureScaler::ScaleInside(AVFrame const& in, int width, int height, int pixelFormat, int colorRange)
{
    AVPixelFormat const format = static_cast<AVPixelFormat>(pixelFormat);
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(format);
    FitRect fit = FitInside(in.width, in.height, width, height);
    if (!desc || (fit.width == width && fit.height == height))
        return Scale(in, width, height, pixelFormat, colorRange);

    // The picture's rectangle starts and ends on whole chroma samples, so every plane's part of it is
    // a rectangle of whole samples too.
    int const stepX = 1 << desc->log2_chroma_w;
    int const stepY = 1 << desc->log2_chroma_h;
    fit.width = std::max(stepX, fit.width / stepX * stepX);
    fit.height = std::max(stepY, fit.height / stepY * stepY);
    fit.x = (width - fit.width) / 2 / stepX * stepX;
    fit.y = (height - fit.height) / 2 / stepY * stepY;

    // Scaled on its own first: the scaler may write a few pixels past a row's end, which would reach
    // into the bar on the right.
    AVFramePtr const picture = Scale(in, fit.width, fit.height, pixelFormat, colorRange);
    AVFramePtr out = NewPicture(width, height, pixelFormat, colorRange);
    ptrdiff_t linesizes[4] = {out->linesize[0], out->linesize[1], out->linesize[2], out->linesize[3]};
    if (av_image_fill_black(out->data, linesizes, format, static_cast<AVColorRange>(colorRange), width, height) < 0)
        throw MediaPipelineError("cannot clear the picture");

    // Each plane's start of the rectangle: the bytes of fit.x pixels into the row, fit.y rows down
    // (chroma rows counted at their own height).
    int offsetsX[4] = {0, 0, 0, 0};
    if (fit.x > 0 && av_image_fill_linesizes(offsetsX, format, fit.x) < 0)
        throw MediaPipelineError("cannot place the picture");
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 4 && out->data[i]; ++i) {
        bool const chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        int const rows = chroma ? fit.y >> desc->log2_chroma_h : fit.y;
        planes[i] = out->data[i] + static_cast<ptrdiff_t>(rows) * out->linesize[i] + offsetsX[i];
    }
    av_image_copy(planes, out->linesize, const_cast<uint8_t const**>(picture->data), picture->linesize, format,
                  fit.width, fit.height);
    return out;
}

} // namespace Proc
} // namespace Tolbek
