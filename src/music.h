// music.h -- starts the demo's songs through the sound layer
#pragma once

#include "sound/sound.h"

extern FMUSIC_MODULE* current_song; // the most recently started song; null until the first

// Starts the song at path; a song that cannot be loaded leaves the music as it was.
void music_play(const char* path);
