// timeline.h -- the demo's one loop: the window table, the music cues, the 30 ms pacing
#pragma once

#include <cstdint>

constexpr std::uint32_t FRAME_MS = 30;           // a drawing iteration lasts at least this long
constexpr std::uint32_t DEMO_LENGTH_MS = 177000; // the run ends after this much sequence time

extern std::uint32_t demo_start_ms;  // SDL_GetTicks() right after the first song started
extern std::uint32_t frame_start_ms; // SDL_GetTicks() at the top of the current iteration

// Sequence time of the current iteration, which every frame step is handed; changes only
// at the top of an iteration.
inline std::uint32_t elapsed_ms() {
    return frame_start_ms - demo_start_ms;
}

// Spins on the clock until FRAME_MS have passed since frame_start_ms.
void wait_frame();

// Reads the sequence's start time, demo_start_ms: the clock at this call is sequence time 0.
void timeline_start();

// One iteration of the loop: pumps the events (which may end the program), reads
// frame_start_ms, then runs every row of the window table whose window holds, with its
// cues and pacing waits. False once the sequence is over (the iteration's time was past
// DEMO_LENGTH_MS), when the caller must end the run. The native loop and the web page's
// animation callback both run the sequence through this.
bool timeline_iterate();

// Runs the sequence to its end: timeline_start, iterations until the last, demo_quit.
[[noreturn]] void timeline_run();
