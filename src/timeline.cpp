// timeline.cpp -- the demo's one loop: which frame step runs, which song starts, and when
//
// The clock decides which scene runs and when songs start; the pace of frames
// (at most one per FRAME_MS) decides how far each animation gets, since every
// frame step advances its scene by a fixed amount.
#include "timeline.h"

#include "program.h"
#include "effects/scenes.h"
#include "music.h"

#include <SDL.h>

#include <array>
#include <cstdint>

std::uint32_t demo_start_ms = 0;
std::uint32_t frame_start_ms = 0;

static std::uint8_t cue_flag = 1;        // cleared by the pacman cue, set again by the Ghouls cue
static std::uint8_t titles_cue_done = 0; // set when the titles cue has fired

namespace {

// A row's cue fires before or after its frame step, under its own guard.
enum Cue : std::uint8_t { CUE_NONE, CUE_PACMAN, CUE_GHOULS, CUE_TITLES };

constexpr std::int64_t NO_LOWER_BOUND = -1; // the first row also holds at t = 0

// One row of the window table: it acts on every iteration whose elapsed time
// lies strictly between after_ms and before_ms.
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
    {11000, 21200, CUE_NONE, chase_frame, 1, CUE_NONE, true},
    {23700, 24000, CUE_PACMAN, nullptr, 0, CUE_NONE, false},
    {25000, 30000, CUE_NONE, chase_frame, 2, CUE_NONE, true},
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

// Each cue starts its song at most once per run. The Ghouls cue waits for the
// flag that the pacman cue clears, so it fires only if that one did.
void timeline_cue(Cue cue, std::uint32_t t) {
    switch (cue) {
    case CUE_NONE:
        break;
    case CUE_PACMAN:
        if (cue_flag == 1) {
            music_play("data/pacman.mid");
            cue_flag = 0;
        }
        break;
    case CUE_GHOULS:
        if (cue_flag == 0) {
            music_play("data/Ghouls.mid");
            cue_flag = 1;
        }
        break;
    case CUE_TITLES:
        if (t > 110700 && titles_cue_done == 0) {
            music_play("data/titlesf2.mid");
            titles_cue_done = 1;
        }
        break;
    }
}

} // namespace

void wait_frame() {
    // Spins: no sleep, no yield, no events. Unsigned subtraction survives the
    // tick counter wrapping.
    while (SDL_GetTicks() - frame_start_ms < FRAME_MS) {
    }
}

void timeline_run() {
    demo_start_ms = SDL_GetTicks();
    for (;;) {
        pump_events();
        frame_start_ms = SDL_GetTicks();
        const std::uint32_t t = elapsed_ms();

        // The rows are independent tests, all against the same t: where two
        // windows overlap (the fountains and the flash) both act, in order.
        for (const TimelineRow& row : TIMELINE) {
            if (static_cast<std::int64_t>(t) <= row.after_ms ||
                static_cast<std::int64_t>(t) >= row.before_ms) {
                continue;
            }
            timeline_cue(row.cue_before, t);
            if (row.step) {
                row.step(t, row.phase);
            }
            timeline_cue(row.cue_after, t);
            if (row.wait) {
                wait_frame();
            }
        }

        if (t > DEMO_LENGTH_MS) {
            demo_quit();
        }
    }
}
