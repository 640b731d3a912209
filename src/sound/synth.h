// synth.h -- the sound layer's synthesizer: one FluidSynth synth with this layer's own settings
// and a General MIDI SoundFont, rendered as interleaved 16-bit stereo through a high-pass and a
// true-peak limiter (which brings the level up and delays the output by 1.5 ms), with the
// cross-fade of a song change mixed in.
//
// The audio callback renders through synth_render; everything else here that changes what it
// renders runs under the device's lock (device.h) or while no device runs.
#pragma once

#include "sound_format.h"

#include <fluidsynth.h>

#include <cstdint>
#include <vector>

// Makes settings, synth and SoundFont for mixrate Hz with at least maxchannels voices; no
// SoundFont found leaves a synth that renders silence. False, with nothing kept, on failure.
bool synth_start(int mixrate, int maxchannels);

// Deletes the synth, its SoundFont and settings, and any fade; harmless when none runs.
void synth_stop();

// The running synth, or null.
fluid_synth_t* synth_running();

// The synth's sample rate, in Hz; 0 when none runs.
double synth_rate();

// Renders frames into out and mixes in what is left of a fade; false when no synth runs or it
// fails.
bool synth_render(std::int16_t* out, int frames);

// Renders and drops what is left of the synth's current block, so that the next frame rendered
// is the first of a block: a song started now then begins at the callback's next frame.
void synth_drop_block_rest();

// Ends a fade under way and silences the synth, so no note of the song it played hangs.
void synth_silence();

// Starts the output afresh for a new song: fade holds the old song's next frames, to fade out
// under the new one (empty: no fade), and is left with what it replaced; the high-pass starts
// from rest and the limiter afresh (the new song comes out the limiter's delay after it starts).
void synth_new_song(std::vector<std::int16_t>& fade);

// Whether this release's player reads the song at all (on a synth of its own).
bool song_plays(const std::vector<std::uint8_t>& bytes);

// The SoundFont synth_start loaded (FSOUND_Init starts the synth), or null when none was found.
const char* sound_soundfont();
