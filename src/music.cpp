// music.cpp -- music_play: every song start goes through here
#include "music.h"

#include "sound/sound_format.h"

FMUSIC_MODULE* current_song = nullptr;

void music_play(const char* path) {
    FSOUND_Init(SOUND_RATE, 64, 0); // a running system stays as it is
    FMUSIC_MODULE* song = FMUSIC_LoadSong(path);
    if (!song) {
        return; // nothing to play: the song that plays goes on
    }
    current_song = song;
    FMUSIC_PlaySong(song);
}
