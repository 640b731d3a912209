// sound.cpp -- the sound layer's calls (sound.h): songs read, checked and played, one at a
// time, on the synthesizer (synth.h) through the audio device (device.h).
//
// Threads: the device's callback renders on its own thread. The synth is made before the
// device opens and deleted after it closes; every change to the player happens under the
// device's lock, so the callback never sees a half-made player. A synth sound_prepare makes
// is made on a thread of its own, which FSOUND_Init and FSOUND_Close join before they touch
// the synth: until then nothing else reads it.
#include "sound.h"
#include "device.h"
#include "song_check.h"
#include "sound_file.h"
#include "synth.h"

#include <unistd.h>
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// A loaded song: a checked Standard MIDI File, rebuilt from the parts that were checked.
struct FMUSIC_MODULE {
    std::vector<std::uint8_t> bytes;
};

// The song playing, and whether the layer may start at all.
static struct SongState {
    fluid_player_t* player = nullptr;
    const FMUSIC_MODULE* playing = nullptr; // the song player was made from
    bool failed = false; // the last start failed (no device): later FSOUND_Init calls give up
                         // at once instead of stalling every song cue; FSOUND_Close clears it
    // The synth sound_prepare makes ahead of FSOUND_Init, and what for.
    std::thread preparing; // joinable until FSOUND_Init or FSOUND_Close has waited for it
    int prepared_rate = 0;
    int prepared_channels = 0;
    bool prepared = false; // the thread made a synth (read once it is joined)

    // An exit while the synth is still being made (a library's exit during start-up, before
    // FSOUND_Init) waits for it rather than ending in std::terminate over a joinable thread.
    ~SongState() {
        if (preparing.joinable()) {
            preparing.join();
        }
    }
} songs;

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

// Reads a regular file (sound_file.h), at most SONG_MAX_BYTES + 1 bytes, so an oversized
// file is seen without reading it all.
bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
    const int fd = sound_file_open(path);
    if (fd < 0) {
        return false;
    }
    const FdCloser closer{fd};
    std::array<std::uint8_t, 65536> chunk;
    for (;;) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
        if (bytes.size() > SONG_MAX_BYTES) {
            return false;
        }
    }
}

// Stops the playing song and silences the synth, so no note of it hangs; a fade under way ends
// too. Caller holds the device's lock while the device runs.
void stop_song() {
    if (songs.player) {
        fluid_player_stop(songs.player);
        delete_fluid_player(songs.player);
        songs.player = nullptr;
    }
    songs.playing = nullptr;
    synth_silence();
}

// Waits for the synth sound_prepare is making, if any. True when one was made for these
// arguments, which is then the running synth; one made for others is deleted.
bool prepared_take(int mixrate, int maxchannels) {
    if (!songs.preparing.joinable()) {
        return false;
    }
    songs.preparing.join();
    const bool fits =
        songs.prepared && songs.prepared_rate == mixrate && songs.prepared_channels == maxchannels;
    if (songs.prepared && !fits) {
        synth_stop();
    }
    songs.prepared = false;
    return fits;
}

// Makes the synth (unless sound_prepare made it for these arguments), then opens the device. On
// failure everything made so far is released again.
bool sound_start(int mixrate, int maxchannels) {
    if (!prepared_take(mixrate, maxchannels) && !synth_start(mixrate, maxchannels)) {
        return false;
    }
    if (!device_start(mixrate)) {
        synth_stop();
        return false;
    }
    return true;
}

} // namespace

void sound_prepare(int mixrate, int maxchannels) {
    if (songs.preparing.joinable() || songs.failed || synth_running()) {
        return; // being made, given up on, or made
    }
    songs.prepared_rate = mixrate;
    songs.prepared_channels = maxchannels;
    try {
        songs.preparing = std::thread(
            [mixrate, maxchannels] { songs.prepared = synth_start(mixrate, maxchannels); });
    } catch (const std::system_error&) {
        // no thread: FSOUND_Init makes the synth itself
    }
}

bool FSOUND_Init(int mixrate, int maxchannels, unsigned int) {
    if (!songs.preparing.joinable() && synth_running()) {
        return true; // already running: the playing song goes on
    }
    if (songs.failed) {
        return false;
    }
    songs.failed = !sound_start(mixrate, maxchannels);
    return !songs.failed;
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char* path) {
    if (!path) {
        return nullptr;
    }
    try {
        std::vector<std::uint8_t> bytes;
        if (!read_file(path, bytes)) {
            return nullptr;
        }
        bytes = song_check(bytes.data(), bytes.size());
        if (bytes.empty() || !song_plays(bytes)) {
            return nullptr;
        }
        auto song = std::make_unique<FMUSIC_MODULE>();
        song->bytes = std::move(bytes);
        return song.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool FMUSIC_PlaySong(FMUSIC_MODULE* song) {
    fluid_synth_t* synth = synth_running();
    if (!song || !synth) {
        return false;
    }
    // The old song's next frames, for the fade; sized here, outside the lock.
    std::vector<std::int16_t> fade(
        static_cast<std::size_t>(std::max(1.0, synth_rate() * SOUND_FADE_MS / 1000)) *
        SOUND_CHANNELS);
    device_lock();
    // Rendered from where the callback stands, a fade in progress included: what it would have
    // played next.
    const bool fading =
        songs.player && synth_render(fade.data(), static_cast<int>(fade.size() / SOUND_CHANNELS));
    if (fading) {
        synth_drop_block_rest(); // the old song's too
    } else {
        fade.clear(); // nothing to fade from: the new song starts at once
    }
    stop_song();
    synth_new_song(fade);
    fluid_player_t* player = new_fluid_player(synth);
    const bool started =
        player &&
        fluid_player_add_mem(player, song->bytes.data(), song->bytes.size()) == FLUID_OK &&
        fluid_player_set_loop(player, -1) == FLUID_OK && fluid_player_play(player) == FLUID_OK;
    if (started) {
        songs.player = player;
        songs.playing = song;
    } else if (player) {
        delete_fluid_player(player);
    }
    device_unlock();
    return started; // the buffer synth_new_song swapped out is freed here, outside the lock
}

void FMUSIC_FreeSong(FMUSIC_MODULE* song) {
    if (!song) {
        return;
    }
    if (song == songs.playing) {
        device_lock();
        stop_song();
        device_unlock();
    }
    delete song;
}

void FSOUND_Close() {
    prepared_take(0, 0); // a synth made ahead and never taken up goes too
    if (synth_running()) {
        device_lock();
        stop_song();
        device_unlock();
    }
    // A close left behind leaves a thread in SDL's audio: the synth goes with the process.
    if (device_stop()) {
        synth_stop();
    }
    songs.failed = false;
}

bool sound_device_abandoned() {
    return device_abandoned();
}
