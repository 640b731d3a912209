// prepare.h -- start-up's rehearsal of the scenes' state: the driver's code made before the
// first frame instead of in the frame where a scene begins
#pragma once

// Draws once with every combination of blending, depth test, texture and vertex layout the
// scenes use, into the back buffer before the first frame (whose clear covers it all), then puts
// every piece of GL state back as it was: the pictures do not change by a bit. Call it after
// display_init (it draws with the textures and lists) and before the first frame step; it reads
// no clock, swaps nothing and calls nothing of the sound layer.
void prepare_draws();
