// prepare.h -- the rehearsal of the scenes' state: the driver's code made ahead of the frame
// that first needs it instead of in the frame where a scene begins
#pragma once

// Each draws once with every combination of blending, depth test, texture and vertex layout a
// part of the run uses, into the back buffer where the next frame's clear covers it all, then
// puts every piece of GL state back as it was: the pictures do not change by a bit. Neither
// reads a clock, swaps or calls anything of the sound layer. C linkage: the tests wrap them at
// link time by these names.
//
// prepare_draws: the scenes up to the still (the opening and the chase). Call it after
// display_init (it draws with the textures and lists) and before the first frame step.
extern "C" void prepare_draws();

// prepare_still_draws: the scenes after the still (Pong to the end), for the still between the
// chase's halves, where no frame is drawn (timeline_still_work).
extern "C" void prepare_still_draws();
