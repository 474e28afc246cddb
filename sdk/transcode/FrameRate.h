#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace Tolbek {
namespace Proc {

// The rate a recording was made at. Its pictures keep their capture times, a few milliseconds off
// the grid, so the measured average is a long fraction (54810000/1826129 for 30 a second) and the
// rate a demuxer guesses from the smallest gaps may be a multiple (120/1, 90000/1). The stated rate
// counts where it is a whole rate (or a 1000/1001 one the average keeps to) and the average agrees
// with it (a few dropped pictures make the average lower), else the average is taken to the nearest
// usual whole rate within 3 %, else to hundredths.
// 30/1 for a stream that tells neither.
AVRational NominalFrameRate(AVStream const* stream);

}  // namespace Proc
}  // namespace Tolbek
