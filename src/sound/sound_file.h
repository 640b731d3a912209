// sound_file.h -- how the sound layer opens what it reads: the songs and the SoundFont. A
// name in data/ or a SoundFont path may be anything: a FIFO with no writer, whose plain
// open waits for one for ever, or a device. Only a regular file is read; anything else is
// a file that cannot be opened.
#pragma once

#include <fluidsynth.h>

// Opens path for reading without waiting (O_NONBLOCK, which a regular file does not heed)
// and returns its descriptor when it is a regular file; -1 for anything else or a failure.
int sound_file_open(const char* path);

extern "C" {

// Loads the SoundFont at path into synth, as fluid_synth_sfload does, and returns its id or
// FLUID_FAILED, saying nothing: a path that is not a regular file, or whose first bytes are
// not a SoundFont's ("RIFF", the length of the rest, "sfbk"), or that is shorter than its
// header says, is refused before FluidSynth opens it; one that FluidSynth refuses further in
// keeps the libraries under it quiet too (GLib's critical lines from libinstpatch, which
// tries every file FluidSynth's own reader refused).
int soundfont_load(fluid_synth_t* synth, const char* path);

} // extern "C"
