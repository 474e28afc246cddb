#include "sdk/proc/PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace Tolbek {
namespace Proc {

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
    AVFramePtr out = NewFrame();
    out->format = pixelFormat;
    out->width = width;
    out->height = height;
    out->color_range = static_cast<AVColorRange>(colorRange);
    if (av_frame_get_buffer(out.get(), 0) < 0)
        throw MediaPipelineError("out of memory");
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

} // namespace Proc
} // namespace Tolbek
