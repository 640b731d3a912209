// scenes.h -- the frame steps the timeline calls, and what each scene hands on to the next
#pragma once

#include <cstdint>

// Every frame step draws one frame and swaps it (the flicker's bursts draw and
// swap eight). t is the sequence time of the iteration, in ms since the first
// song started; phase is the step's phase within its scene, 0 where it has one.
// The steps have C linkage: the test bench and the benchmarks wrap them at link
// time by these plain names.
extern "C" {
void opening_frame(std::uint32_t t, int phase);   // opening.cpp: phases 1 to 3, 0 to 11 s
void chase_frame(std::uint32_t t, int phase);     // chase.cpp: phases 1 and 2, 11 to 30 s
void pong_frame(std::uint32_t t, int phase);      // pong.cpp: phases 1 to 3, 30 to 70 s
void orbit_frame(std::uint32_t t, int phase);     // orbit.cpp: 70 to 85 s
void fountains_frame(std::uint32_t t, int phase); // fountains.cpp: 85 to 111 s
void flash_frame(std::uint32_t t, int phase);     // fountains.cpp: 110 to 110.5 s
void scroller_frame(std::uint32_t t, int phase);  // scroller.cpp: 111 to 147 s
void greetings_frame(std::uint32_t t, int phase); // greetings.cpp: 147 to 170 s
void end_frame(std::uint32_t t, int phase);       // greetings.cpp: 170 to 177 s
}

using FrameStep = void (*)(std::uint32_t t, int phase);

// What the scenes hand on, in the order the viewer sees them. No scene sets
// the whole GL state it draws with: each inherits what the one before left.
//
// - opening -> chase: backdrop_spin below, turned further by the chase from
//   where the opening left it; and the pool's additive state (blending
//   GL_SRC_ALPHA, GL_ONE; no depth test; the particle image bound), which the
//   chase's first frame draws its backdrop with.
// - chase -> Pong: blending off and the depth test on, the blend function
//   (GL_ONE, GL_ONE), the last label bound.
// - Pong -> orbit: every Pong frame ends by re-arming the pool, so the band
//   frames and the orbiting cubes draw additive with no depth test.
// - fountains -> flash -> scroller: the flash sets the clear colour white, so
//   the scroller's first frame clears to white before it sets black; the
//   scroller sets no colour, and its cubes are tinted by the colour the last
//   particle of the fountains left.
// - scroller -> greetings and the end screen: blending off, the depth test on,
//   the black clear colour.
// - the particle pool, wherever it draws: the current colour stays at the
//   last particle's (the chase's sprites and labels are tinted by it).
extern float backdrop_spin; // degrees, turned by the opening and then the chase; never wrapped
