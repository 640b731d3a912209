// run_frames.h -- the frames a virtual run saved, read back, and where things land on the screen
#pragma once

#include "demo_run.h"
#include "gl_test.h"
#include "picture_files.h"
#include "screen_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A frame the run saved (a PPM of 800 x 600), top row first, as gl_last_frame() gives frames;
// a black frame and a test failure when there is none.
inline std::vector<std::uint8_t> run_frame(const std::string& path) {
    Picture picture{};
    if (!parse_ppm(read_bytes(path), &picture) || picture.width != 800 || picture.height != 600) {
        ADD_FAILURE() << "no frame in " << path;
        return std::vector<std::uint8_t>(800 * 600 * 3, 0);
    }
    return picture.rgb;
}

// The frame VSDL_SNAP_AT saved for time `at`, and the one VSDL_SNAP_EVERY saved for a swap.
inline std::vector<std::uint8_t> run_snapshot(const std::string& dir, long at) {
    return run_frame(dir + "/at_" + std::to_string(at) + ".ppm");
}
inline std::vector<std::uint8_t> run_swap_frame(const std::string& dir, long index) {
    return run_frame(dir + "/swap_" + std::to_string(index) + ".ppm");
}

// The swaps of the iteration that started at t, in order.
inline std::vector<long> swaps_of(const DemoRun& run, long t) {
    std::vector<long> swaps;
    for (const TraceSwap& swap : run.swaps) {
        if (swap.frame_start == t) {
            swaps.push_back(swap.index);
        }
    }
    return swaps;
}

// The start times of the iterations strictly between after and before.
inline std::vector<long> iterations_in(const DemoRun& run, long after, long before) {
    std::vector<long> at;
    for (const TraceIter& iter : run.iters) {
        if (iter.at > after && iter.at < before) {
            at.push_back(iter.at);
        }
    }
    return at;
}

// The frame steps that ran up to the snapshot at `at`, the snapshot's own included: a
// snapshot is the first frame whose iteration starts at or after its time.
inline std::vector<TraceStep> steps_until(const DemoRun& run, long at) {
    std::vector<TraceStep> steps;
    for (const TraceStep& s : run.steps) {
        steps.push_back(s);
        if (s.at >= at) {
            break;
        }
    }
    return steps;
}

// How many pixels of a rectangle differ from black by more than tolerance.
inline int count_not_black(const std::vector<std::uint8_t>& frame, int x0, int y0, int x1, int y1,
                           int tolerance = 12) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += !near(frame_pixel(frame, x, y), Rgb{0, 0, 0}, tolerance);
        }
    }
    return n;
}

// How many pixels are neither pure white nor pure black.
inline int count_coloured(const std::vector<std::uint8_t>& frame) {
    return 800 * 600 - frame_count(frame, Rgb{255, 255, 255}, 0) -
           frame_count(frame, Rgb{0, 0, 0}, 0);
}

inline bool rows_black(const std::vector<std::uint8_t>& frame, int y0, int y1) {
    return count_not_black(frame, 0, y0, 800, y1) == 0;
}

// The glow of part.bmp added up: pixels near white, away from the middle of the screen
// (where the opening's box stands).
inline int bright_away_from_centre(const std::vector<std::uint8_t>& frame) {
    int n = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const Rgb c = frame_pixel(frame, x, y);
            if (std::hypot(x - 400, y - 300) > 150 && std::min({c.r, c.g, c.b}) > 170) {
                ++n;
            }
        }
    }
    return n;
}
