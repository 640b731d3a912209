// sound.cpp -- the sound layer (not yet written: silence)
#include "sound.h"

#include <cstring>

bool FSOUND_Init(int, int, unsigned int) { return false; }
FMUSIC_MODULE* FMUSIC_LoadSong(const char*) { return nullptr; }
bool FMUSIC_PlaySong(FMUSIC_MODULE*) { return false; }
void FMUSIC_FreeSong(FMUSIC_MODULE*) {}
void FSOUND_Close() {}
void sound_mix(void*, Uint8* stream, int len) { std::memset(stream, 0, len); }
const char* sound_soundfont() { return nullptr; }
