// audio_steps.h -- the largest sample-to-sample change in a stretch of stereo audio: what a
// click at a song change shows as
#pragma once

#include <algorithm>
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
