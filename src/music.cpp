// music.cpp -- music_play: every song start goes through here
#include "music.h"

FMUSIC_MODULE* current_song = nullptr;

void music_play(const char* path) {
    FSOUND_Init(MUSIC_RATE, MUSIC_CHANNELS, 0);
    FMUSIC_MODULE* song = FMUSIC_LoadSong(path);
    if (!song) {
        return; // nothing to play: the song that plays goes on
    }
    current_song = song;
    FMUSIC_PlaySong(song);
}
