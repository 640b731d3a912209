// frames_bench.cpp -- the cost of one frame step of every scene and phase, at 800 x 600,
// with the real generated images, swap included
//
// Run it as the demo's users would meet the software renderer:
//   LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen build/bench/frames_bench
// (it sets both itself when they are not set). The rows run in sequence order,
// so each scene starts from the GL state and the pool the one before it left,
// as in the demo. The target is under 5 ms a step, a sixth of the 30 ms frame.
//
// Two floor rows come first: a clear and a swap, and the same with one
// full-screen GL_LINEAR textured quad, about the least a frame of a scene can
// cost on this renderer. Every scene row reports `floors`, its time over the
// quad floor's median.
//
// Like the tests and the capture, the bench turns off sdl12-compat's scaling
// pass unless asked; the demo itself runs with it, its default, where every
// swap also draws the 800 x 600 picture into the window. To time that path:
//   SDL12COMPAT_OPENGL_SCALING=1 build/bench/frames_bench
// and on a desktop of 1080 lines, in a window scaled to 1440 x 1080 (its
// full-screen mode draws the same picture there, between black bars):
//   SDL12COMPAT_OPENGL_SCALING=1 SDL12COMPAT_WINDOW_SCALING=1.8 SDL_VIDEODRIVER=x11
//       build/bench/frames_bench
//
// FRAMES_BENCH_STEPS=n times exactly n steps per row, once: to count a row's
// instructions under callgrind, with the rendering in the drawing thread:
//   FRAMES_BENCH_STEPS=1 LP_NUM_THREADS=0 valgrind --tool=callgrind
//       --toggle-collect=fountains_frame build/bench/frames_bench
//       --benchmark_filter=^fountains$
#include "gl_test.h"

#include "demo_run.h"
#include "assets/textures.h"
#include "display.h"
#include "effects/pong.h"
#include "effects/scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// ---- The floor ----

void floor_clear_and_swap() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}

// One image over the whole screen, as a backdrop is drawn: opaque, filtered,
// nothing else.
void floor_quad() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    SDL_GL_SwapBuffers();
}

struct FloorRow {
    const char* name;
    void (*step)();
};

const FloorRow FLOOR_ROWS[] = {
    {"floor_clear_swap", floor_clear_and_swap},
    {"floor_quad", floor_quad},
};

std::vector<double> floor_quad_runs; // ms a step, one per repetition of the quad floor

// The median of the quad floor's repetitions, as its row reports it; 0 before it ran.
double floor_quad_ms() {
    if (floor_quad_runs.empty()) {
        return 0;
    }
    std::vector<double> runs = floor_quad_runs;
    std::sort(runs.begin(), runs.end());
    const std::size_t n = runs.size();
    return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

// Milliseconds a step over the timed loop, which ends on a glFinish.
template <typename Step> double time_steps(benchmark::State& state, Step step) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        step();
        glFinish(); // the frame is drawn, not only queued
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() /
           static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_Floor(benchmark::State& state, const FloorRow* row) {
    if (!demo_ready()) {
        state.SkipWithError("no GL context or no build folder");
        return;
    }
    // Drawn in a state of its own; the scenes' rows find theirs as they left it.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_FONDOM]);
    glColor4f(1, 1, 1, 1);
    glFinish();
    const double ms = time_steps(state, row->step);
    if (row->step == floor_quad) {
        floor_quad_runs.push_back(ms);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// ---- The scenes ----

void BM_FrameStep(benchmark::State& state, const FrameRow* row) {
    if (!demo_ready()) {
        state.SkipWithError("no GL context or no build folder");
        return;
    }
    for (int i = 0; i < row->warm_up; ++i) {
        row->step(row->at_ms, row->phase);
    }
    glFinish();
    const double ms = time_steps(state, [row] { row->step(row->at_ms, row->phase); });
    if (floor_quad_ms() > 0) {
        state.counters["floors"] = ms / floor_quad_ms();
    }
}

// Five repetitions of at least a second each, or FRAMES_BENCH_STEPS steps once.
void repeat(benchmark::internal::Benchmark* b) {
    // The CPU time of the whole process, llvmpipe's threads with it: on a
    // busy machine a steadier figure than the real time.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
    const char* steps = std::getenv("FRAMES_BENCH_STEPS");
    if (steps && std::atoi(steps) > 0) {
        b->Iterations(std::atoi(steps))->Repetitions(1);
    } else {
        b->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "2", 0);
    for (const FloorRow& row : FLOOR_ROWS) {
        repeat(benchmark::RegisterBenchmark(row.name, BM_Floor, &row));
    }
    for (const FrameRow& row : FRAME_ROWS) {
        repeat(benchmark::RegisterBenchmark(row.name, BM_FrameStep, &row));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
