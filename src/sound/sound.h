// sound.h -- the small sound layer the demo plays its songs through: MIDI files
// synthesized by FluidSynth, pulled from an SDL audio callback.
//
// The calls keep the shape of a classic module-player API: initialise once,
// load a song, play it, free it, close. What this layer decides:
//   - FSOUND_Init on a running system keeps it running and reports success;
//   - FMUSIC_PlaySong stops whatever song was playing: one song sounds at a time; a song
//     that replaces a playing one fades in while the old one fades out over SOUND_FADE_MS,
//     so a change never clicks (a first song starts, and a freed song stops, at once);
//   - every song loops at its end;
//   - the synthesizer's reverb, chorus, gain, interpolation and polyphony are this layer's
//     own, the same on every FluidSynth release, never the library's changing defaults;
//   - the synthesizer's output passes a high-pass at a few hertz, so that it holds no
//     constant offset from zero (some SoundFont samples carry one);
//   - no audio device or no SoundFont means silence, never a failure the demo sees; a
//     SoundFont that is not a regular file, or not a whole SoundFont, is no SoundFont, and
//     nothing is said about it (sound_file.h);
//     a start that found no device says so in one line on standard error and is not
//     retried until FSOUND_Close; alsa-lib's own messages are kept out meanwhile;
//   - opening and closing the device each wait a second or two at most: a sound server that
//     does not answer means silence from then on (a start that found no device), and a close
//     left behind leaves the synthesizer to the process's end (sound_device_abandoned);
//   - a song that is not a regular file (a FIFO, a device) is a song that cannot be opened;
//   - a song file is checked before the synthesizer's player sees it (song_check.h): one
//     it could not read (corrupt, SMPTE-timed, more than 127 tracks) or not loop in real
//     time (shorter than 100 ms, too many events per second) is refused;
//   - FMUSIC_FreeSong(nullptr) and FSOUND_Close() without FSOUND_Init do nothing.
#pragma once

#include <SDL.h>

// The length of the cross-fade at a song change, in milliseconds of audio: mixrate *
// SOUND_FADE_MS / 1000 frames of the callback, however the callback's blocks fall.
constexpr int SOUND_FADE_MS = 10;

extern "C" {

// A loaded song: the checked bytes of one Standard MIDI File.
struct FMUSIC_MODULE;

// Opens the audio device at mixrate Hz and loads the SoundFont. maxchannels
// bounds the synthesizer's polyphony from below; flags are reserved (pass 0).
bool FSOUND_Init(int mixrate, int maxchannels, unsigned int flags);

// Starts making the synthesizer and loading the SoundFont for an FSOUND_Init(mixrate,
// maxchannels, ...) to come, on a thread of its own, so that the load (a General MIDI
// SoundFont takes a hundred milliseconds and more) runs beside the rest of the program's
// start-up. That FSOUND_Init waits for it and takes it up: the same synthesizer, the same
// sound. An FSOUND_Init with other arguments, or FSOUND_Close, waits for it and deletes it.
// Nothing opens or plays until FSOUND_Init. Does nothing while the system runs, while a
// synthesizer is being made, or after a start that found no device.
void sound_prepare(int mixrate, int maxchannels);

// Reads and checks a MIDI file; null when it is missing or not a valid MIDI file.
FMUSIC_MODULE* FMUSIC_LoadSong(const char* path);

// Starts the song from its beginning, looping; the song that was playing fades out under it.
bool FMUSIC_PlaySong(FMUSIC_MODULE* song);

// Stops the song if it plays and releases it; null is ignored.
void FMUSIC_FreeSong(FMUSIC_MODULE* song);

// Closes the device and the synthesizer; harmless when nothing was initialised.
void FSOUND_Close();

// Whether an open or a close of the audio device did not come back in time: SDL's audio is
// then still in use on a thread the layer left behind, and SDL_Quit would wait for it too.
bool sound_device_abandoned();

} // extern "C"
