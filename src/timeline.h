// timeline.h -- the demo's one loop: the window table, the music cues, the 30 ms pacing
#pragma once

#include <cstdint>

constexpr std::uint32_t FRAME_MS = 30;           // a drawing iteration lasts at least this long
constexpr std::uint32_t DEMO_LENGTH_MS = 177000; // the run ends after this much sequence time

// SDL_GetTicks() at the sequence's start, right after the first song started (read-only:
// the virtual clock tells sequence times by it).
std::uint32_t timeline_start_ticks();

// Sequence time of the current iteration, which every frame step is handed; changes only
// at the top of an iteration.
std::uint32_t elapsed_ms();

// Spins on the clock until FRAME_MS have passed since the top of the current iteration.
void wait_frame();

// The still between the chase's halves: no row draws from STILL_FROM_MS to STILL_TO_MS (both
// included) and the screen keeps the last frame.
constexpr std::int64_t STILL_FROM_MS = 21200;
constexpr std::int64_t STILL_TO_MS = 25000;

// Work for the still: run once, on the first iteration whose time lies in it, before the rows
// are tested. It must draw nothing that shows (the next frame clears all) and read no clock. A
// run whose clock passes over the whole still runs none. Null, as at start: none.
void timeline_still_work(void (*work)());

// Reads the sequence's start time: the clock at this call is sequence time 0.
void timeline_start();

// One iteration of the loop: pumps the events (which may end the program), reads the
// iteration's start time, then runs every row of the window table whose window holds, with its
// cues and pacing waits. False once the sequence is over (the iteration's time was past
// DEMO_LENGTH_MS), when the caller must end the run. The native loop and the web page's
// animation callback both run the sequence through this.
bool timeline_iterate();

// Runs the sequence to its end: timeline_start, iterations until the last, demo_quit.
[[noreturn]] void timeline_run();
