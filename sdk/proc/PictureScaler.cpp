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

} // namespace Proc
} // namespace Tolbek
