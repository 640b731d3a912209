// pong_orbit_run_test.cpp -- seconds 30 to 80 of the real demo with the generated data, on the
// virtual clock: the flicker's timing and the frames at 30.5, 45, 62, 63, 65 and 80 s
#include "demo_run.h"
#include "gl_test.h"
#include "pong_view.h"
#include "run_frames.h"
#include "whole_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};

const std::vector<long> SNAP_AT = {30500, 45000, 62000, 63000, 65000, 80000};

struct Run {
    DemoRun trace;
    std::map<long, std::vector<std::uint8_t>> snaps; // frame, top row first
};

// One run for every case: the whole sequence (the run shared with the other readers of it,
// support/whole_run.h), of which these cases read the first 80 s.
const Run& run() {
    const SharedRun& shared = shared_run(SNAP_AT);
    static const Run r = [&] {
        Run out;
        out.trace = shared.run;
        for (long t : SNAP_AT) {
            out.snaps[t] = run_snapshot(shared.dir, t);
        }
        return out;
    }();
    return r;
}

const std::vector<std::uint8_t>& snap(long at) {
    static const std::vector<std::uint8_t> none;
    const auto found = run().snaps.find(at);
    EXPECT_NE(found, run().snaps.end()) << "no snapshot at " << at;
    return found == run().snaps.end() ? none : found->second;
}

// The first iteration at or after t that ran the given step, and its swaps.
struct Iteration {
    long at = -1;
    std::string name;
    int phase = 0;
    std::vector<TraceSwap> swaps;
};
Iteration iteration_at(long t) {
    Iteration it;
    for (const TraceStep& step : run().trace.steps) {
        if (step.at >= t) {
            it.at = step.at;
            it.name = step.name;
            it.phase = step.phase;
            break;
        }
    }
    for (const TraceSwap& swap : run().trace.swaps) {
        if (swap.frame_start == it.at) {
            it.swaps.push_back(swap);
        }
    }
    return it;
}

// How many phase-2 Pong steps ran up to and including the iteration at t: the
// table's tilt and drift follow from it as the scene computes them.
PongView view_after(long t) {
    float tilt = 0, drift = 0;
    for (const TraceStep& step : run().trace.steps) {
        if (step.name == "pong" && step.phase == 2 && step.at <= t) {
            tilt -= 0.1f;
            if (!(tilt > -60.0f)) {
                drift -= 0.1f;
            }
        }
    }
    return {tilt > -60.0f ? tilt : -60.0f, drift};
}

void expect_walls_and_net(const std::vector<std::uint8_t>& frame, PongView view) {
    int seen = 0;
    for (const TableRect& piece : {pong_top_wall(), pong_bottom_wall(), pong_net()}) {
        const ScreenPoint p = table_to_screen(piece.cx(), piece.cy(), piece.z, view);
        if (on_screen(p)) {
            ++seen;
            EXPECT_EQ(frame_pixel(frame, p.x, p.y), WHITE) << piece.name;
        }
    }
    EXPECT_GE(seen, 2);
}

} // namespace

TEST(PongOrbitRun, EachBurstPresentsItsEightBandsInOneIterationWithOneWaitAfterThem) {
    const DemoRun& trace = run().trace;
    ASSERT_EQ(trace.status, 0);
    int bursts = 0, pong_frames = 0;
    long calls_after_pong_frame = -1;
    for (std::size_t i = 0; i < trace.steps.size(); ++i) {
        const TraceStep& step = trace.steps[i];
        if (step.name != "pong" || step.phase != 3) {
            continue;
        }
        const Iteration it = iteration_at(step.at);
        // The iteration that follows, and how many clock readings this one made.
        long next_at = -1, calls = -1;
        for (const TraceIter& iter : trace.iters) {
            if (iter.at > step.at) {
                next_at = iter.at;
                calls = iter.prev_calls;
                break;
            }
        }
        ASSERT_GT(next_at, 0);
        const bool burst = (bursts + pong_frames) % 2 == 0; // the first flicker step is a burst
        if (burst) {
            ++bursts;
            ASSERT_EQ(it.swaps.size(), 8u) << "at " << step.at;
            for (const TraceSwap& swap : it.swaps) {
                EXPECT_LT(swap.now, step.at + 30) << "no pacing between the band frames";
            }
        } else {
            ++pong_frames;
            ASSERT_EQ(it.swaps.size(), 1u) << "at " << step.at;
            calls_after_pong_frame = calls;
        }
        // One 30 ms wait after the last frame, the same as after a single frame.
        EXPECT_GE(next_at - step.at, 30) << "at " << step.at;
        EXPECT_LE(next_at - step.at, 31) << "at " << step.at;
        if (burst && calls_after_pong_frame >= 0) {
            EXPECT_EQ(calls, calls_after_pong_frame) << "at " << step.at;
        }
    }
    // 63 to 70 s at one iteration per 31 ms.
    EXPECT_NEAR(bursts, 113, 2);
    EXPECT_NEAR(pong_frames, 113, 2);
}

TEST(PongOrbitRun, AtTheFastestPaceTheRallyReachesItsLastStageBeforeTheFlicker) {
    int phase_2_steps = 0;
    for (const TraceStep& step : run().trace.steps) {
        phase_2_steps += step.name == "pong" && step.phase == 2;
    }
    // Stage 4 and the fountain begin at the 724th step, the clamp at the 601st.
    EXPECT_NEAR(phase_2_steps, 32000 / 31, 2);
    EXPECT_GT(phase_2_steps, 724);
}

TEST(PongOrbitRun, At30_5SecondsTheFlatTableIsWhiteWithTheRealImagesLoaded) {
    const auto& frame = snap(30500);
    ASSERT_EQ(iteration_at(30500).name, "pong");
    ASSERT_EQ(iteration_at(30500).phase, 1);
    // Nothing but white on black: texture name 0 leaves the pieces untextured.
    EXPECT_EQ(count_coloured(frame), 0);
    const TableRect pieces[] = {pong_top_wall(),       pong_bottom_wall(),     pong_net(),
                                pong_left_paddle(-60), pong_right_paddle(-10), pong_ball(-10, -10)};
    for (const TableRect& piece : pieces) {
        const ScreenPoint p = table_to_screen(piece.cx(), piece.cy(), piece.z);
        EXPECT_EQ(frame_pixel(frame, p.x, p.y), WHITE) << piece.name;
    }
    EXPECT_EQ(frame_pixel(frame, 250, 300), BLACK);
    EXPECT_EQ(frame_pixel(frame, 550, 300), BLACK);
}

TEST(PongOrbitRun, At45SecondsTheTableTiltsWithoutTheFountain) {
    const auto& frame = snap(45000);
    const Iteration it = iteration_at(45000);
    ASSERT_EQ(it.phase, 2);
    const PongView view = view_after(it.at);
    EXPECT_NEAR(view.tilt, -45, 1.5);
    EXPECT_EQ(view.drift, 0);
    expect_walls_and_net(frame, view);
    EXPECT_EQ(count_coloured(frame), 0) << "white on black, no particles yet";
}

TEST(PongOrbitRun, At62SecondsTheClampedTableSinksAndTurnsWithTheFountainOnTheBall) {
    const auto& frame = snap(62000);
    const Iteration it = iteration_at(62000);
    ASSERT_EQ(it.phase, 2);
    const PongView view = view_after(it.at);
    EXPECT_EQ(view.tilt, -60);
    EXPECT_NEAR(view.drift, -40, 2);
    expect_walls_and_net(frame, view);
    EXPECT_GT(count_coloured(frame), 200) << "the fountain's particles";
}

TEST(PongOrbitRun, At63SecondsTheFirstBurstBeginsWithTheBandAcrossTheMiddle) {
    const auto& frame = snap(63000);
    const Iteration it = iteration_at(63000);
    ASSERT_EQ(it.phase, 3);
    ASSERT_EQ(it.swaps.size(), 8u);
    // The first band, band_y 100: eye y -9 to 1 at depth 140, lines 296 to 333.
    const int top = eye_to_screen(0, 1, -140).y, bottom = eye_to_screen(0, -9, -140).y;
    int lit_inside = 0, lit_outside = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const bool lit = !(frame_pixel(frame, x, y) == BLACK);
            if (y > top && y < bottom) {
                lit_inside += lit;
            } else if (y < top - 1 || y > bottom + 1) {
                lit_outside += lit;
            }
        }
    }
    EXPECT_EQ(lit_outside, 0);
    EXPECT_GT(lit_inside, 800 * (bottom - top - 2) * 9 / 10) << "the mist across the screen";
}

TEST(PongOrbitRun, At65SecondsTheFlickerShowsABandOrTheSunkTable) {
    const auto& frame = snap(65000);
    const Iteration it = iteration_at(65000);
    ASSERT_EQ(it.phase, 3);
    if (it.swaps.size() == 8u) {
        EXPECT_EQ(frame_pixel(frame, 400, 100), BLACK);
        EXPECT_FALSE(frame_pixel(frame, 400, 315) == BLACK);
    } else {
        // The tilt stands still; the drift has gone on in the flicker's Pong frames.
        PongView view = view_after(it.at);
        int pong_frames = 0;
        for (const TraceStep& step : run().trace.steps) {
            pong_frames += step.name == "pong" && step.phase == 3 && step.at <= it.at &&
                           iteration_at(step.at).swaps.size() == 1u;
        }
        view.drift -= 0.1f * static_cast<float>(pong_frames);
        expect_walls_and_net(frame, view);
    }
}

TEST(PongOrbitRun, At80SecondsTheCubesTurnBeforeTheBackdropBetweenBandsOfBlack) {
    const auto& frame = snap(80000);
    ASSERT_EQ(iteration_at(80000).name, "orbit");
    // Rows 0 to 13 and 586 to 599 show the clear colour but where a cube
    // passes; between them the backdrop covers the full width.
    int band_black = 0, band_pixels = 0, middle_black = 0;
    for (int x = 0; x < 800; ++x) {
        for (int y = 0; y < 13; ++y) {
            band_black += frame_pixel(frame, x, y) == BLACK;
            band_black += frame_pixel(frame, x, 599 - y) == BLACK;
            band_pixels += 2;
        }
        middle_black += frame_pixel(frame, x, 300) == BLACK;
    }
    EXPECT_GT(band_black, band_pixels * 8 / 10);
    EXPECT_LT(middle_black, 40);
}
