// sound.cpp -- the sound layer: MIDI songs through a FluidSynth synthesizer that the SDL
// audio callback pulls samples from. No FluidSynth audio driver is created: the device is
// SDL's, so a machine without a sound card simply gets no device and the demo plays silent.
//
// Threads: sound_mix runs on SDL's audio thread. The synth pointer is set before the device
// opens and cleared after it closes; every change to the player happens between
// SDL_LockAudio and SDL_UnlockAudio, so the callback never sees a half-made player.
#include "sound.h"
#include "song_check.h"
#include "sound_file.h"

#include <dlfcn.h>
#include <unistd.h>
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// A loaded song: a checked Standard MIDI File, rebuilt from the parts that were checked.
struct FMUSIC_MODULE {
    std::vector<std::uint8_t> bytes;
};

namespace {

// The General MIDI SoundFonts Debian installs, best first. Named explicitly: default-GM.sf2
// is an alternatives link that points wherever the last installed package left it.
constexpr std::array<const char*, 2> SOUND_FONT_PATHS = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

constexpr int SOUND_DEVICE_FRAMES = 1024; // per callback: about 23 ms at 44100 Hz
constexpr int SOUND_CHANNELS = 2;         // interleaved stereo
constexpr int SOUND_FRAME_BYTES = SOUND_CHANNELS * 2;
// Master gain. FluidSynth's default, 0.2, leaves the songs peaking at a quarter of
// full scale; 0.5 brings them to about two thirds and still clear of clipping.
constexpr double SOUND_GAIN = 0.5;
// The synthesizer's voices: 256 (FluidSynth 2.3 and 2.4's default), or more when the caller
// asks for more channels.
constexpr int SOUND_POLYPHONY = 256;

// Everything the synthesizer's sound depends on, set explicitly instead of taken from the
// library's defaults, which change between releases: FluidSynth 2.4 made its reverb a larger,
// duller room (0.5 room size, 0.3 damping, 0.8 width, 0.7 level) and its chorus slower and
// about 10 dB quieter (0.2 Hz, depth 4.25, level 0.6), so that the same song came out some
// 3 dB quieter and drier than under 2.3. These are 2.3's values, the sound the songs were
// written for; with them 2.3 and 2.4 render the songs alike. They are given in single
// precision, as FluidSynth 2.3 declares them: 0.2f is not 0.2, and the reverb's sound follows
// the difference.
struct NumSetting {
    const char* name;
    double value;
};
constexpr std::array<NumSetting, 8> SOUND_NUM_SETTINGS = {{
    {"synth.gain", SOUND_GAIN},
    {"synth.reverb.room-size", 0.2f},
    {"synth.reverb.damp", 0.0f},
    {"synth.reverb.width", 0.5f},
    {"synth.reverb.level", 0.9f},
    {"synth.chorus.level", 2.0f},
    {"synth.chorus.speed", 0.3f},
    {"synth.chorus.depth", 8.0f},
}};
struct IntSetting {
    const char* name;
    int value;
    bool everywhere; // false: a setting only newer releases have, set where it exists
};
constexpr std::array<IntSetting, 12> SOUND_INT_SETTINGS = {{
    {"synth.reverb.active", 1, true},
    {"synth.chorus.active", 1, true},
    {"synth.chorus.nr", 3, true},
    // Only system exclusive messages for this device (or for all) are acted on: 2.4 answers
    // to 16 by default, 2.3 to 0.
    {"synth.device-id", 0, true},
    {"synth.min-note-length", 10, true},
    {"synth.audio-channels", 1, true},
    {"synth.effects-groups", 1, true},
    {"synth.cpu-cores", 1, true},
    {"synth.dynamic-sample-loading", 0, true},
    // Pinning 140 MB of samples in RAM fails without privileges and buys nothing here.
    {"synth.lock-memory", 0, true},
    // A note that repeats while its voice still sounds: 2.4.3 and later may cut the old voice;
    // 0 lets it ring on, as earlier releases always do.
    {"synth.note-cut", 0, false},
    {"player.reset-synth", 1, true},
}};

fluid_settings_t* sound_settings = nullptr;
fluid_synth_t* sound_synth = nullptr; // read by the audio callback; null: silence
fluid_player_t* sound_player = nullptr;
const FMUSIC_MODULE* sound_playing = nullptr; // the song sound_player was made from
const char* sound_font = nullptr;             // the SoundFont loaded, or null
bool sound_owns_audio = false;                // this layer initialised SDL's audio subsystem
bool sound_device_open = false;
bool sound_failed = false; // the last start failed (no device): later FSOUND_Init calls give
                           // up at once instead of stalling every song cue; FSOUND_Close clears it

// alsa-lib writes lines of its own to standard error while SDL looks for a device that is not
// there (eight of them on a machine without a sound card). Its error handler is replaced for
// as long as SDL's audio runs. The library is reached through dlopen, as SDL reaches it
// itself: the same soname gives the same library, and where it is missing there is nothing
// to quiet.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void* alsa_library = nullptr;

void alsa_ignore_error(const char*, int, const char*, int, const char*, ...) {}

void alsa_quiet(bool quiet) {
    if (quiet && !alsa_library) {
        alsa_library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    }
    if (!alsa_library) {
        return;
    }
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set_handler =
            reinterpret_cast<SetHandler>(dlsym(alsa_library, "snd_lib_error_set_handler"))) {
        set_handler(quiet ? alsa_ignore_error : nullptr); // null: alsa-lib's own again
    }
    if (!quiet) {
        dlclose(alsa_library);
        alsa_library = nullptr;
    }
}

// A song change cross-fades: the old song's next frames are rendered at the change, and the
// callback mixes them out while the new song comes in. Both are touched only under the audio
// lock (the callback runs inside it).
std::vector<std::int16_t> sound_fade; // the old song's frames, interleaved; empty: no fade yet
std::size_t sound_fade_done = 0;      // frames of sound_fade already mixed
// The synthesizer's output passes a high-pass at SOUND_DC_CUT_HZ, per channel: some SoundFont
// samples carry a constant offset (a pad of bb.mid's holds the output up to 0.035 of full
// scale off zero for seconds), which no speaker plays but which costs headroom and thumps
// where it ends. SOUND_DC_STAGES first-order sections, y[n] = a * (y[n-1] + x[n] - x[n-1]) with
// a = RC / (RC + 1/rate), one after the other. One section alone leaves each change of the
// offset an excursion of its own (its area, RC times the change, shows as the mean of the
// second around it); a second section takes that excursion back.
// A new song starts the filter afresh, from rest: the synth was reset for it and starts from
// silence (but for the old song's reverb tail), while the old song's last frames, rendered for
// the fade, ran through the filter as it stood. So the old song's offset is never carried
// into the new one as a step.
constexpr double SOUND_DC_CUT_HZ = 7.0; // two sections: -0.26 dB at 40 Hz, -6 dB at 7 Hz
constexpr int SOUND_DC_STAGES = 2;
struct DcBlocker {
    double a = 0;
    std::array<std::array<double, SOUND_CHANNELS>, SOUND_DC_STAGES> x1{}; // last input
    std::array<std::array<double, SOUND_CHANNELS>, SOUND_DC_STAGES> y1{}; // last output
};
DcBlocker sound_dc;

void dc_start(double rate) {
    const double rc = 1.0 / (2.0 * M_PI * SOUND_DC_CUT_HZ);
    sound_dc = DcBlocker{};
    sound_dc.a = rc / (rc + 1.0 / rate);
}

void dc_filter(std::int16_t* samples, int frames) {
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < SOUND_CHANNELS; ++c) {
            std::int16_t& sample = samples[i * SOUND_CHANNELS + c];
            double x = sample;
            for (int stage = 0; stage < SOUND_DC_STAGES; ++stage) {
                double& x1 = sound_dc.x1[stage][c];
                double& y1 = sound_dc.y1[stage][c];
                const double y = sound_dc.a * (y1 + x - x1);
                x1 = x;
                y1 = y;
                x = y;
            }
            sample = static_cast<std::int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
        }
    }
}

// Frames rendered since the synth was made. The synth renders in blocks of its own and keeps
// what a call did not take for the next one: the count tells how much of a block is left.
std::uint64_t sound_rendered = 0;

struct SettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};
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

std::size_t sound_fade_frames() {
    return sound_fade.size() / SOUND_CHANNELS;
}

// Renders frames of the synth into out and mixes in what is left of a fade: frame i of a fade of
// n frames takes (i + 1) / (n + 1) of the new song and the rest of the old. Caller holds the
// audio lock (or is the callback).
bool sound_render(std::int16_t* out, int frames) {
    if (fluid_synth_write_s16(sound_synth, frames, out, 0, SOUND_CHANNELS, out, 1,
                              SOUND_CHANNELS) != FLUID_OK) {
        return false;
    }
    sound_rendered += static_cast<std::uint64_t>(frames);
    dc_filter(out, frames);
    const std::size_t total = sound_fade_frames();
    for (int i = 0; i < frames && sound_fade_done < total; ++i, ++sound_fade_done) {
        const double in = static_cast<double>(sound_fade_done + 1) / static_cast<double>(total + 1);
        for (int c = 0; c < SOUND_CHANNELS; ++c) {
            std::int16_t& sample = out[i * SOUND_CHANNELS + c];
            const double old = sound_fade[sound_fade_done * SOUND_CHANNELS + c];
            sample = static_cast<std::int16_t>(std::lround(old + (sample - old) * in));
        }
    }
    return true;
}

// Renders and drops what is left of the synth's current block, so that the next frame rendered
// is the first of a block: a song started now then begins at the callback's next frame.
void sound_drop_block_rest() {
    constexpr int MOST = 1024;
    std::array<std::int16_t, MOST * SOUND_CHANNELS> rest;
    const int block = fluid_synth_get_internal_bufsize(sound_synth);
    if (block <= 0 || block > MOST) {
        return;
    }
    const auto left = static_cast<int>((block - sound_rendered % block) % block);
    if (left > 0 && fluid_synth_write_s16(sound_synth, left, rest.data(), 0, SOUND_CHANNELS,
                                          rest.data(), 1, SOUND_CHANNELS) == FLUID_OK) {
        sound_rendered += static_cast<std::uint64_t>(left);
    }
}

// Stops the playing song and silences the synth, so no note of it hangs; a fade under way ends
// too. Caller holds the audio lock while the device runs.
void sound_stop_song() {
    sound_fade_done = sound_fade_frames();
    if (sound_player) {
        fluid_player_stop(sound_player);
        delete_fluid_player(sound_player);
        sound_player = nullptr;
    }
    sound_playing = nullptr;
    if (sound_synth) {
        // The reset returns every channel to its General MIDI state for the next song but
        // only releases the voices; cutting them afterwards leaves no tail but the reverb's.
        fluid_synth_system_reset(sound_synth);
        fluid_synth_all_sounds_off(sound_synth, -1);
    }
}

// The synth's warnings (a missing preset, say) would come once per note: keep them off
// standard error, which belongs to the demo's own messages.
void sound_quiet_synth() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
}

// Whether this release's player reads the song. The player reads its file only once it runs,
// inside the audio callback, and a looping player that cannot read it tries again for ever
// there, the audio lock held: FluidSynth 2.4, say, refuses files that 2.3 read. So each
// checked song is first read by a player of its own, not looping, on a synth of its own with
// no SoundFont and no effects, that renders one block: the song must then be playing, with
// a length.
bool song_plays(const std::vector<std::uint8_t>& bytes) {
    sound_quiet_synth();
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
    if (!settings ||
        fluid_settings_setstr(settings.get(), "player.timing-source", "sample") != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.lock-memory", 0) != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.reverb.active", 0) != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.chorus.active", 0) != FLUID_OK) {
        return false;
    }
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
    if (!synth) {
        return false;
    }
    fluid_player_t* player = new_fluid_player(synth.get());
    bool plays = player && fluid_player_add_mem(player, bytes.data(), bytes.size()) == FLUID_OK &&
                 fluid_player_play(player) == FLUID_OK;
    if (plays) {
        std::array<float, 64> left;
        std::array<float, 64> right;
        plays = fluid_synth_write_float(synth.get(), static_cast<int>(left.size()), left.data(),
                                        0, 1, right.data(), 0, 1) == FLUID_OK &&
                fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
                fluid_player_get_total_ticks(player) > 0;
        fluid_player_stop(player);
    }
    if (player) {
        delete_fluid_player(player);
    }
    return plays;
}

// Creates settings, synth and SoundFont, then opens the device. On failure everything made
// so far is released again.
bool sound_start(int mixrate, int maxchannels) {
    sound_quiet_synth();
    if (mixrate <= 0) {
        return false;
    }
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
    if (!settings) {
        return false;
    }
    if (fluid_settings_setnum(settings.get(), "synth.sample-rate", mixrate) != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.polyphony",
                              std::max(SOUND_POLYPHONY, maxchannels)) != FLUID_OK ||
        // The player advances with the samples rendered, so songs keep step with the device.
        fluid_settings_setstr(settings.get(), "player.timing-source", "sample") != FLUID_OK ||
        fluid_settings_setstr(settings.get(), "synth.midi-bank-select", "gs") != FLUID_OK) {
        return false;
    }
    for (const NumSetting& setting : SOUND_NUM_SETTINGS) {
        if (fluid_settings_setnum(settings.get(), setting.name, setting.value) != FLUID_OK) {
            return false;
        }
    }
    for (const IntSetting& setting : SOUND_INT_SETTINGS) {
        if ((setting.everywhere ||
             fluid_settings_get_type(settings.get(), setting.name) == FLUID_INT_TYPE) &&
            fluid_settings_setint(settings.get(), setting.name, setting.value) != FLUID_OK) {
            return false;
        }
    }
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
    if (!synth ||
        // Neither has a setting: the chorus's wave and the interpolation of every channel.
        fluid_synth_set_chorus_group_type(synth.get(), -1, FLUID_CHORUS_MOD_SINE) != FLUID_OK ||
        fluid_synth_set_interp_method(synth.get(), -1, FLUID_INTERP_4THORDER) != FLUID_OK) {
        return false;
    }
    sound_font = nullptr;
    for (const char* path : SOUND_FONT_PATHS) {
        if (soundfont_load(synth.get(), path) != FLUID_FAILED) {
            sound_font = path;
            break;
        }
    }
    // No SoundFont: the synth runs and renders silence.

    alsa_quiet(true);
    sound_owns_audio = !SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // A failed subsystem start is left for SDL_OpenAudio to report.
    SDL_AudioSpec wanted{};
    wanted.freq = mixrate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = SOUND_CHANNELS;
    wanted.samples = SOUND_DEVICE_FRAMES;
    wanted.callback = sound_mix;
    wanted.userdata = nullptr;
    sound_synth = synth.get(); // the callback cannot run before the device opens
    // No obtained format: SDL converts to the device's own format behind the callback.
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
        sound_synth = nullptr;
        sound_font = nullptr;
        if (sound_owns_audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sound_owns_audio = false;
        }
        alsa_quiet(false);
        // The one word on standard error about sound: the demo goes on in silence.
        std::fputs("no audio device: playing without sound\n", stderr);
        return false;
    }
    sound_device_open = true;
    dc_start(mixrate);
    sound_settings = settings.release();
    synth.release();
    SDL_PauseAudio(0);
    return true;
}

} // namespace

bool FSOUND_Init(int mixrate, int maxchannels, unsigned int) {
    if (sound_synth) {
        return true; // already running: the playing song goes on
    }
    if (sound_failed) {
        return false;
    }
    sound_failed = !sound_start(mixrate, maxchannels);
    return !sound_failed;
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
    if (!song || !sound_synth) {
        return false;
    }
    // The old song's next frames, for the fade; sized here, outside the lock.
    double rate = 0;
    fluid_settings_getnum(sound_settings, "synth.sample-rate", &rate);
    std::vector<std::int16_t> fade(
        static_cast<std::size_t>(std::max(1.0, rate * SOUND_FADE_MS / 1000)) * SOUND_CHANNELS);
    SDL_LockAudio();
    // Rendered from where the callback stands, a fade in progress included: what it would have
    // played next.
    const bool fading =
        sound_player && sound_render(fade.data(), static_cast<int>(fade.size() / SOUND_CHANNELS));
    if (fading) {
        sound_drop_block_rest(); // the old song's too
    }
    sound_stop_song();
    if (fading) {
        sound_fade.swap(fade);
        sound_fade_done = 0;
    }
    dc_start(rate);
    fluid_player_t* player = new_fluid_player(sound_synth);
    const bool started =
        player &&
        fluid_player_add_mem(player, song->bytes.data(), song->bytes.size()) == FLUID_OK &&
        fluid_player_set_loop(player, -1) == FLUID_OK && fluid_player_play(player) == FLUID_OK;
    if (started) {
        sound_player = player;
        sound_playing = song;
    } else if (player) {
        delete_fluid_player(player);
    }
    SDL_UnlockAudio();
    return started; // the buffer swapped out of sound_fade is freed here, outside the lock
}

void FMUSIC_FreeSong(FMUSIC_MODULE* song) {
    if (!song) {
        return;
    }
    if (song == sound_playing) {
        SDL_LockAudio();
        sound_stop_song();
        SDL_UnlockAudio();
    }
    delete song;
}

void FSOUND_Close() {
    if (sound_device_open) {
        SDL_LockAudio();
        sound_stop_song();
        SDL_UnlockAudio();
        SDL_PauseAudio(1);
        SDL_CloseAudio(); // the audio thread has ended when this returns
        sound_device_open = false;
    }
    std::vector<std::int16_t>().swap(sound_fade);
    sound_fade_done = 0;
    sound_rendered = 0;
    if (sound_owns_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound_owns_audio = false;
    }
    alsa_quiet(false);
    if (sound_synth) {
        delete_fluid_synth(sound_synth); // unloads the SoundFont with it
        sound_synth = nullptr;
    }
    if (sound_settings) {
        delete_fluid_settings(sound_settings);
        sound_settings = nullptr;
    }
    sound_font = nullptr;
    sound_failed = false;
}

void sound_mix(void*, Uint8* stream, int len) {
    if (!stream || len <= 0) {
        return;
    }
    const int frames = len / SOUND_FRAME_BYTES;
    int written = 0;
    if (sound_synth && frames > 0 &&
        sound_render(reinterpret_cast<std::int16_t*>(stream), frames)) {
        written = frames * SOUND_FRAME_BYTES;
    }
    std::memset(stream + written, 0, static_cast<std::size_t>(len - written));
}

const char* sound_soundfont() {
    return sound_font;
}
