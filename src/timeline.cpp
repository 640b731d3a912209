// timeline.cpp -- the demo's one loop: which frame step runs, which song starts, and when
//
// The clock decides which scene runs and when songs start; the pace of frames
// (at most one per FRAME_MS) decides how far each animation gets, since every
// frame step advances its scene by a fixed amount.
//
// A cue fires on the first iteration that starts after its time, at its row's
// place in the table, whether or not the row's own window still holds: a
// stall or a slow frame that carries the clock over a cue's time makes the
// song start late, never lose it. Where the clock runs on time the first
// iteration after a cue's time lies inside its row's window, so the songs
// start exactly where they always did.
#include "timeline.h"

#include "program.h"
#include "effects/scenes.h"
#include "music.h"

#include <SDL.h>

#include <array>
#include <cstdint>

namespace {

std::uint32_t demo_start_ms = 0;  // SDL_GetTicks() right after the first song started
std::uint32_t frame_start_ms = 0; // SDL_GetTicks() at the top of the current iteration

// A row's cue fires before or after its frame step, under its own guard.
enum Cue : std::uint8_t { CUE_NONE, CUE_PACMAN, CUE_GHOULS, CUE_TITLES, CUE_COUNT };

// Each cue's song and the time after which it is due.
struct CueSong {
    const char* path;
    std::int64_t due_after_ms;
};

constexpr std::array<CueSong, CUE_COUNT> CUE_SONGS = {{
    {nullptr, 0},
    {"data/pacman.mid", 23700},
    {"data/Ghouls.mid", 30000},
    {"data/titlesf2.mid", 110700},
}};

std::array<bool, CUE_COUNT> cue_fired = {}; // set when the cue has started its song

void (*still_work)() = nullptr; // timeline_still_work's, cleared once it has run

constexpr std::int64_t NO_LOWER_BOUND = -1; // the first row also holds at t = 0

// One row of the window table: its frame step runs on every iteration whose
// elapsed time lies strictly between after_ms and before_ms.
struct TimelineRow {
    std::int64_t after_ms;
    std::int64_t before_ms;
    Cue cue_before; // fired before the frame step
    FrameStep step; // the frame step, or null for a cue-only row
    int phase;      // handed to the frame step
    Cue cue_after;  // fired after the frame step, before the wait
    bool wait;      // ends with wait_frame()
};

constexpr std::array<TimelineRow, 15> TIMELINE = {{
    {NO_LOWER_BOUND, 5000, CUE_NONE, opening_frame, 1, CUE_NONE, true},
    {5000, 8000, CUE_NONE, opening_frame, 2, CUE_NONE, true},
    {8000, 11000, CUE_NONE, opening_frame, 3, CUE_NONE, true},
    {11000, STILL_FROM_MS, CUE_NONE, chase_frame, 1, CUE_NONE, true},
    {23700, 24000, CUE_PACMAN, nullptr, 0, CUE_NONE, false},
    {STILL_TO_MS, 30000, CUE_NONE, chase_frame, 2, CUE_NONE, true},
    {30000, 31000, CUE_GHOULS, pong_frame, 1, CUE_NONE, true},
    {31000, 63000, CUE_NONE, pong_frame, 2, CUE_NONE, true},
    {63000, 70000, CUE_NONE, pong_frame, 3, CUE_NONE, true},
    {70000, 85000, CUE_NONE, orbit_frame, 0, CUE_NONE, true},
    {85000, 111000, CUE_NONE, fountains_frame, 0, CUE_TITLES, true},
    {110000, 110500, CUE_NONE, flash_frame, 0, CUE_NONE, false},
    {111000, 147000, CUE_NONE, scroller_frame, 0, CUE_NONE, true},
    {147000, 170000, CUE_NONE, greetings_frame, 0, CUE_NONE, true},
    {170000, 177000, CUE_NONE, end_frame, 0, CUE_NONE, true},
}};

// Each cue starts its song at most once per run, on the first iteration after
// its time. The Ghouls cue follows the pacman cue: its row comes later in the
// table, so when one iteration is past both times, pacman.mid starts first.
void timeline_cue(Cue cue, std::uint32_t t) {
    if (cue == CUE_NONE || cue_fired[cue] ||
        static_cast<std::int64_t>(t) <= CUE_SONGS[cue].due_after_ms) {
        return;
    }
    music_play(CUE_SONGS[cue].path);
    cue_fired[cue] = true;
}

} // namespace

std::uint32_t timeline_start_ticks() {
    return demo_start_ms;
}

std::uint32_t elapsed_ms() {
    return frame_start_ms - demo_start_ms;
}

void wait_frame() {
    // Spins: no sleep, no yield, no events. Unsigned subtraction survives the
    // tick counter wrapping.
    while (SDL_GetTicks() - frame_start_ms < FRAME_MS) {
    }
}

void timeline_still_work(void (*work)()) {
    still_work = work;
}

void timeline_start() {
    demo_start_ms = SDL_GetTicks();
}

bool timeline_iterate() {
    pump_events();
    frame_start_ms = SDL_GetTicks();
    const std::uint32_t t = elapsed_ms();

    // The still's work, once, on its first iteration: no row draws there, and the next frame
    // step's clear covers whatever the work leaves in the back buffer.
    if (still_work && t >= STILL_FROM_MS && t <= STILL_TO_MS) {
        void (*work)() = still_work;
        still_work = nullptr;
        work();
    }

    // The rows are independent tests, all against the same t: where two
    // windows overlap (the fountains and the flash) both act, in order.
    for (const TimelineRow& row : TIMELINE) {
        const bool open = static_cast<std::int64_t>(t) > row.after_ms &&
                          static_cast<std::int64_t>(t) < row.before_ms;
        timeline_cue(row.cue_before, t);
        if (open && row.step) {
            row.step(t, row.phase);
        }
        timeline_cue(row.cue_after, t);
        if (open && row.wait) {
            wait_frame();
        }
    }
    return t <= DEMO_LENGTH_MS;
}

void timeline_run() {
    timeline_start();
    while (timeline_iterate()) {
    }
    demo_quit();
}
