// device.h -- the audio device the sound layer plays through, SDL's: the one file to replace
// for another backend (device.cpp). Its callback, sound_mix (sound.h), pulls every frame it
// plays from synth_render (synth.h).
#pragma once

// Opens the device at mixrate Hz and starts it pulling. False when there is none: it then
// says so in one line on standard error, and nothing is left open.
bool device_start(int mixrate);

// Stops and closes the device, if open; when this returns the callback has ended.
void device_stop();

// While locked, the callback does not run: what it renders changes only in between.
void device_lock();
void device_unlock();
