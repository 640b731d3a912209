// music.h -- starts the demo's songs through the sound layer
#pragma once

#include "sound/sound.h"
#include "sound/sound_format.h"

// The sound system's settings, FSOUND_Init's arguments at every song start (a running
// system stays as it is): the mixing rate, and the channels asked for.
constexpr int MUSIC_RATE = SOUND_RATE;
constexpr int MUSIC_CHANNELS = 64;

extern FMUSIC_MODULE* current_song; // the most recently started song; null until the first

// Starts the song at path; a song that cannot be loaded leaves the music as it was.
void music_play(const char* path);
