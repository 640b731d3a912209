// sound.cpp -- the page's sound layer: silence, since the page plays a recording
//
// The soundtrack is the capture's recording of the whole run, encoded at build time
// (scripts/web.sh), and the page's clock is its playback position: every song starts on
// its cue because it is in the recording. The calls the demo makes find nothing to play.
#include "sound/sound.h"

extern "C" {

bool FSOUND_Init(int, int, unsigned int) {
    return false;
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char*) {
    return nullptr;
}

bool FMUSIC_PlaySong(FMUSIC_MODULE*) {
    return false;
}

void FMUSIC_FreeSong(FMUSIC_MODULE*) {}

void FSOUND_Close() {}

} // extern "C"
