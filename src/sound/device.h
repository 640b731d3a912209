// device.h -- the audio device the sound layer plays through, SDL's: the one file to replace
// for another backend (device.cpp). Its callback, sound_mix, pulls every frame it plays from
// synth_render (synth.h).
#pragma once

#include <SDL.h>

// Opens the device at mixrate Hz and starts it pulling. False when there is none, or when SDL
// did not open it within a second or two (a sound server that does not answer): it then says
// so in one line on standard error, and nothing is left open that this layer will use.
bool device_start(int mixrate);

// Stops and closes the device, if open. True when the callback has ended; false when SDL's
// close did not come back within a second or two (a sound server stopped under it), or an
// earlier start or stop was left behind: the device is paused, but a thread of SDL's audio
// that this layer can no longer wait for is still there.
bool device_stop();

// An open or a close was left behind: SDL's audio is still in use on a thread this layer left
// to itself, and anything that ends SDL's audio (SDL_Quit) would wait for it.
bool device_abandoned();

// While locked, the callback does not run: what it renders changes only in between.
void device_lock();
void device_unlock();

// The SDL audio callback: renders interleaved signed 16-bit stereo into stream.
// Writes silence when no synthesizer runs.
void sound_mix(void* userdata, Uint8* stream, int len);
