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

// Runs the sequence to its end; leaves only through demo_quit.
[[noreturn]] void timeline_run();
