// frame_walk.h -- a scene's frame steps walked once per test program through a list of sequence
// times, as the timeline would call them: what each frame showed and left, and the pictures of
// a few, for every case of the program to read
//
// A scene runs once per process, as in the demo (its state carries from frame to frame): one
// walk, made on the first case's call and kept, serves them all.
//
//     const Walk& walk() {
//         return frame_walk_once<Walk>([](Walk& w) {
//             gl_test_display_init();
//             frame_walk(w, times, [](std::uint32_t t, const Walk&) {
//                 opening_frame(t, phase_at(t));     // its swap reads the frame back
//                 return WalkFrame{t, ...};
//             }, [](std::size_t i, std::uint32_t) { return i % 10 == 0; });
//         });
//     }
#pragma once

#include "gl_test.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// A walk's frames, each with its time in `t`, and the pictures kept of some of them.
template <class Frame> struct FrameWalk {
    std::vector<Frame> frames;                                 // one a time, in order
    std::map<std::size_t, std::vector<std::uint8_t>> pictures; // by frame index

    // The index of the frame at t; a failure of the running case, and 0, where there is none.
    std::size_t index_at(std::uint32_t t) const {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].t == t) {
                return i;
            }
        }
        ADD_FAILURE() << "the walk has no frame at " << t;
        return 0;
    }
    const Frame& frame_at(std::uint32_t t) const { return frames.at(index_at(t)); }
    const std::vector<std::uint8_t>& picture_at(std::uint32_t t) const {
        return pictures.at(index_at(t));
    }
};

// Walks `times` in order: step(t, walk so far) draws the frame at t (the frame step's own swap
// reads it back into gl_last_frame()) and returns its record; the picture of each frame that
// keep(index, t) names is kept.
template <class Walk, class Step, class Keep>
void frame_walk(Walk& walk, const std::vector<std::uint32_t>& times, Step step, Keep keep) {
    for (std::size_t i = 0; i < times.size(); ++i) {
        walk.frames.push_back(step(times[i], static_cast<const Walk&>(walk)));
        if (keep(i, times[i])) {
            walk.pictures[i] = gl_last_frame();
        }
    }
}

// The walk make(walk) fills, made on the first call only. Should a fatal assertion end make
// early, the cases read what it had made by then (and fail on what is missing) rather than
// make it again.
template <class Walk, class Make> const Walk& frame_walk_once(Make make) {
    static Walk walk;
    static bool made = false;
    if (!made) {
        made = true;
        make(walk);
    }
    return walk;
}
