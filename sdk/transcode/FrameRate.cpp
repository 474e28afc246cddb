#include "sdk/transcode/FrameRate.h"

#include <cmath>

namespace Tolbek {
namespace Proc {

namespace {

bool Valid(AVRational rate)
{
    return rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 0.5 && av_q2d(rate) <= 240.0;
}

// Whole pictures a second, or the 1000/1001 rate the measured average holds to closely (which a
// demuxer's guess from a few jittery gaps does not).
bool Plain(AVRational rate, double measured)
{
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
    return rate.den == 1 || (rate.den == 1001 && std::fabs(measured / av_q2d(rate) - 1.0) < 0.0005);
}

}  // namespace

AVRational NominalFrameRate(AVStream const* stream)
{
    AVRational const stated = stream->r_frame_rate;
    AVRational const average = stream->avg_frame_rate;
    if (!Valid(average))
        return Valid(stated) && Plain(stated, av_q2d(stated)) ? stated : AVRational{30, 1};
    double const measured = av_q2d(average);
    if (Valid(stated) && Plain(stated, measured) && measured >= 0.6 * av_q2d(stated) &&
        measured <= 1.02 * av_q2d(stated))
        return stated;
    // This program records at whole rates; dropped pictures make the average a little lower.
    static int const usual[] = {5, 10, 12, 15, 20, 24, 25, 30, 48, 50, 60, 90, 100, 120, 144, 240};
    int best = 0;
    for (int const rate : usual) {
        if (std::fabs(measured / rate - 1.0) <= 0.03 && (best == 0 || std::fabs(measured - rate) < std::fabs(measured - best)))
            best = rate;
    }
    if (best > 0)
        return AVRational{best, 1};
    AVRational rounded{int(std::lround(measured * 100.0)), 100};
    av_reduce(&rounded.num, &rounded.den, rounded.num, rounded.den, 1 << 30);
    return rounded;
}

}  // namespace Proc
}  // namespace Tolbek
