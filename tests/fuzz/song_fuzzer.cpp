// song_fuzzer.cpp -- libFuzzer target: any bytes through the song checker; what it accepts must
// check again unchanged and must load into FluidSynth's player as a song with a length
#include "sound/song_check.h"

#include <fluidsynth.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

fluid_settings_t* fuzz_settings = nullptr;
fluid_synth_t* fuzz_synth = nullptr; // no SoundFont: the player runs, the synth is silent

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    fuzz_settings = new_fluid_settings();
    // The player advances with rendered samples: no timer thread.
    fluid_settings_setstr(fuzz_settings, "player.timing-source", "sample");
    fluid_settings_setint(fuzz_settings, "synth.lock-memory", 0);
    fuzz_synth = new_fluid_synth(fuzz_settings);
    return fuzz_synth ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> song = song_check(data, size);
    if (song.empty()) {
        return 0;
    }
    // Format 0 or 1 (format 2 comes back as 1: FluidSynth 2.4's player refuses it).
    if (song.size() < 14 || std::memcmp(song.data(), "MThd\0\0\0\6", 8) != 0 || song[8] != 0 ||
        song[9] > 1 || song[10] != 0 || song[11] < 1 || song[11] > SONG_MAX_TRACKS) {
        std::abort();
    }
    if (song_check(song.data(), song.size()) != song) {
        std::abort(); // the rebuilt song is already in the plain form
    }
    // The player reads the file when it first runs: after one block it must hold the song.
    fluid_player_t* player = new_fluid_player(fuzz_synth);
    if (!player || fluid_player_add_mem(player, song.data(), song.size()) != FLUID_OK ||
        fluid_player_play(player) != FLUID_OK) {
        std::abort();
    }
    float left[64];
    float right[64];
    fluid_synth_write_float(fuzz_synth, 64, left, 0, 1, right, 0, 1);
    if (fluid_player_get_status(player) != FLUID_PLAYER_PLAYING ||
        fluid_player_get_total_ticks(player) <= 0) {
        std::abort();
    }
    fluid_player_stop(player);
    delete_fluid_player(player);
    return 0;
}
