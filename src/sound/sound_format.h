// sound_format.h -- the demo's sound as it leaves the sound layer: interleaved 16-bit stereo
// at SOUND_RATE. Apart from synth.h, which needs FluidSynth's header, so that code built
// without FluidSynth (music.cpp in the web page) reads the same numbers.
#pragma once

constexpr int SOUND_CHANNELS = 2; // interleaved stereo
constexpr int SOUND_RATE = 44100; // Hz: the rate the demo opens its sound at
