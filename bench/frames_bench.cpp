// frames_bench.cpp -- the cost of one frame step of every scene and phase, at 800 x 600,
// with the real generated images, swap included
//
// Run it as the demo's users would meet the software renderer:
//   LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen build/bench/frames_bench
// (it sets both itself when they are not set). The rows run in sequence order,
// so each scene starts from the GL state and the pool the one before it left,
// as in the demo. The target is under 5 ms a step, a sixth of the 30 ms frame.
#include "gl_test.h"

#include "demo_run.h"
#include "display.h"
#include "effects/pong.h"
#include "effects/scenes.h"
#include "timeline.h"

#include <SDL_opengl.h>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct FrameRow {
    const char* name;
    std::uint32_t at_ms; // the sequence time the step sees
    FrameStep step;      // one timed step; a Pong flicker burst counts as one
    int phase;           // handed to the step
    int warm_up;         // untimed steps first, to reach the state the row is about
};

// The flicker alternates a burst of eight band frames with a Pong frame; the
// flag pins which half a row times.
void pong_flicker_burst(std::uint32_t t, int phase) {
    pong.flicker_pong_next = 0;
    pong_frame(t, phase);
}
void pong_flicker_frame(std::uint32_t t, int phase) {
    pong.flicker_pong_next = 1;
    pong_frame(t, phase);
}

// From 6.4 s on a re-arm frame and a draw frame alternate: the pair is one row.
void opening_rearm_and_draw(std::uint32_t t, int phase) {
    opening_frame(t, phase);
    opening_frame(t, phase);
}

// In sequence order: the pool and the GL state carry from one row to the next.
const FrameRow FRAME_ROWS[] = {
    {"opening_1", 1000, opening_frame, 1, 1},
    {"opening_2", 5500, opening_frame, 2, 1},
    {"opening_2_fountains", 6200, opening_frame, 2, 2},
    {"opening_3_rearm_and_draw", 9000, opening_rearm_and_draw, 3, 2},
    {"chase_1_fountain", 12000, chase_frame, 1, 2},
    {"chase_1", 16000, chase_frame, 1, 1},
    {"chase_2", 26000, chase_frame, 2, 1},
    {"pong_1", 30500, pong_frame, 1, 1},
    // Warmed up through the 724th rally step, where the fountain starts to
    // ride on the ball of the clamped table: the phase's heaviest step.
    {"pong_2_fountain", 55000, pong_frame, 2, 724},
    {"pong_3_burst", 65000, pong_flicker_burst, 3, 1},
    {"pong_3_frame", 65000, pong_flicker_frame, 3, 1},
    {"orbit", 75000, orbit_frame, 0, 1},
    // The call that only re-arms the pool, then the 161 frames drawn by 90 s:
    // three fountains of a spread-out pool over the backdrop.
    {"fountains", 90000, fountains_frame, 0, 162},
    // 42 cubes, opaque and depth-tested; the first frame (cleared white) untimed.
    {"scroller", 120000, scroller_frame, 0, 1},
    // The title and a group of plates; which group does not change the cost.
    {"greetings", 150000, greetings_frame, 0, 1},
    {"end", 172000, end_frame, 0, 1},
};

bool demo_ready() {
    static int state = 0; // 0 untried, 1 ready, -1 failed
    if (state == 0) {
        state = -1;
        // display_init in the build folder: the real images from data/.
        if (gl_test_open() && chdir(demo_build_dir().c_str()) == 0) {
            display_init(SCREEN_WIDTH, SCREEN_HEIGHT);
            gl_test_read_back(false);
            state = 1;
        }
    }
    return state > 0;
}

void BM_FrameStep(benchmark::State& state, const FrameRow* row) {
    if (!demo_ready()) {
        state.SkipWithError("no GL context or no build folder");
        return;
    }
    for (int i = 0; i < row->warm_up; ++i) {
        row->step(row->at_ms, row->phase);
    }
    glFinish();
    for (auto _ : state) {
        row->step(row->at_ms, row->phase);
        glFinish(); // the frame is drawn, not only queued
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "2", 0);
    for (const FrameRow& row : FRAME_ROWS) {
        benchmark::RegisterBenchmark(row.name, BM_FrameStep, &row)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
