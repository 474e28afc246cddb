#pragma once

// Tone measurements for the sound tests.

#include <cmath>
#include <cstdint>
#include <vector>

namespace tone {

// Amplitude (peak, 1.0 = full scale) of the component at `freq` over the whole signal (Goertzel).
inline double Level(const std::vector<float>& x, double rate, double freq) {
    if (x.empty()) return 0.0;
    const double w = 2.0 * M_PI * freq / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / x.size();
}

// The strongest frequency between lo and hi Hz, in steps of `step` Hz.
inline double Dominant(const std::vector<float>& x, double rate, double lo = 50.0, double hi = 4000.0,
                       double step = 2.0) {
    double best = 0.0, bestLevel = -1.0;
    for (double f = lo; f <= hi; f += step) {
        const double l = Level(x, rate, f);
        if (l > bestLevel) {
            bestLevel = l;
            best = f;
        }
    }
    return best;
}

inline std::vector<float> FromS16(const std::vector<int16_t>& s) {
    std::vector<float> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = s[i] / 32768.0f;
    return out;
}

// The first channel of interleaved samples.
template <typename T>
std::vector<T> Channel(const std::vector<T>& interleaved, unsigned channels, unsigned which = 0) {
    std::vector<T> out;
    for (size_t i = which; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
    return out;
}

}  // namespace tone
