// audio_steps.h -- the largest sample-to-sample change in a stretch of stereo audio (what a
// click at a song change shows as), and its true peak
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The largest change from one stereo frame to the next, over frames [from, to) of
// interleaved 16-bit samples.
inline int largest_step(const std::vector<std::int16_t>& samples, std::size_t from,
                        std::size_t to) {
    int step = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            step = std::max(step, std::abs(samples[2 * i + c] - samples[2 * (i - 1) + c]));
        }
    }
    return step;
}

// The true peak (dBTP) of frames [from, to): every sample and three points between each two,
// interpolated by a windowed sinc of 48 taps (12 a phase), the oversampling BS.1770-4 asks for.
inline double true_peak(const std::vector<std::int16_t>& samples, std::size_t from,
                        std::size_t to) {
    constexpr int PHASES = 4;
    constexpr int TAPS = 12; // input samples each interpolated point is made of
    std::array<std::array<double, TAPS>, PHASES> kernel{};
    for (int p = 0; p < PHASES; ++p) {
        for (int k = 0; k < TAPS; ++k) {
            // the point p/PHASES past sample TAPS/2 - 1 of the window
            const double x = (k - (TAPS / 2 - 1)) - static_cast<double>(p) / PHASES;
            const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double w = 0.5 + 0.5 * std::cos(M_PI * x / (TAPS / 2 + 1));
            kernel[p][k] = sinc * w;
        }
    }
    double peak = 0;
    for (int channel = 0; channel < 2; ++channel) {
        for (std::size_t i = from + TAPS; i + TAPS < to; ++i) {
            const std::size_t base = i - (TAPS / 2 - 1);
            for (int p = 0; p < PHASES; ++p) {
                double y = 0;
                for (int k = 0; k < TAPS; ++k) {
                    y += kernel[p][k] * samples[2 * (base + k) + channel];
                }
                peak = std::max(peak, std::fabs(y) / 32768.0);
            }
        }
    }
    return 20.0 * std::log10(std::max(peak, 1e-9));
}
