// synth.cpp -- the synthesizer the songs play on: FluidSynth's settings set to this layer's own
// values, the SoundFont, the render the audio callback pulls, its high-pass and the fade.
#include "synth.h"
#include "sound_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// The synthesizer's output passes a high-pass at SOUND_DC_CUT_HZ, per channel: some SoundFont
// samples carry a constant offset (a pad of bb.mid's holds the output off zero for seconds), which
// no speaker plays but which costs headroom and thumps where it ends. SOUND_DC_STAGES first-order
// sections, y[n] = a * (y[n-1] + x[n] - x[n-1]) with a = RC / (RC + 1/rate), one after the other.
// One section alone leaves each change of the offset an excursion of its own (its area, RC times
// the change, shows as the mean of the second around it); a second section takes that excursion
// back.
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

// The output is brought up to about -16 LUFS over the whole demo by SOUND_MAKEUP_DB, and a
// limiter keeps its true peaks (the peaks between samples, which a converter or a lossy
// encoder makes) under SOUND_CEILING_DBTP. It looks LIMIT_AHEAD frames ahead (the delay it
// adds to the output, 1.5 ms at 44100 Hz): the gain each frame needs, its own sample and the
// points between it and its neighbours four times oversampled, is taken at its least over the
// look-ahead, let go of over LIMIT_RELEASE_MS, and averaged over the look-ahead, so that the
// gain slopes down to what the peak needs by the time the peak comes out, and no faster. Both
// channels take the same gain, so the stereo image holds. It is plain arithmetic on the
// samples: the same input gives the same output.
constexpr double SOUND_MAKEUP_DB = 4.5;
constexpr double SOUND_CEILING_DBTP = -1.5;
constexpr int LIMIT_TAPS = 8;                         // of the interpolation between samples
constexpr int LIMIT_LAG = LIMIT_TAPS / 2;             // frames until a frame's points are known
constexpr int LIMIT_WINDOW = 60;                      // the look-ahead the gain is planned over
constexpr int LIMIT_AHEAD = LIMIT_WINDOW + LIMIT_LAG; // the output's delay, in frames
constexpr int LIMIT_RING = 128;                       // a power of two above LIMIT_AHEAD + 1
static_assert(LIMIT_RING > LIMIT_AHEAD + 1 && (LIMIT_RING & (LIMIT_RING - 1)) == 0,
              "the ring holds the whole look-ahead, and wraps by a mask");
constexpr double LIMIT_RELEASE_MS = 150.0;
struct Limiter {
    // Rings indexed by frame number modulo LIMIT_RING; before the first frame they hold
    // silence, which needs no gain.
    std::array<std::array<double, SOUND_CHANNELS>, LIMIT_RING> in{}; // the input, made up
    std::array<double, LIMIT_RING> need{}; // the gain each frame needs (1: none)
    std::array<double, LIMIT_RING> held{}; // need at its least over the window, released
    double held_sum = LIMIT_WINDOW;        // of the last LIMIT_WINDOW held values
    // The settled frames in the window whose need no later frame's undercuts, oldest first:
    // the first is the least need over the window.
    std::array<std::int64_t, LIMIT_RING> least{};
    std::int64_t least_first = 0;
    std::int64_t least_end = 0;
    std::int64_t count = 0; // frames taken in
    double release = 0;     // the share of the way back to 1 a frame goes
    double makeup = 1;
    double ceiling = 32767;
    std::array<std::array<double, LIMIT_TAPS>, 3> kernel{}; // the points 1/4, 2/4, 3/4 along
};

} // namespace

// The synth and its output, from synth_start to synth_stop.
static struct SynthState {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr; // read by the audio callback; null: silence
    const char* font = nullptr;     // the SoundFont loaded, or null
    // Frames rendered since the synth was made. The synth renders in blocks of its own and
    // keeps what a call did not take for the next one: the count tells how much of a block is
    // left.
    std::uint64_t rendered = 0;
    Limiter limiter;
    // A song change cross-fades: the old song's next frames are rendered at the change, and
    // the callback mixes them out while the new song comes in.
    std::vector<std::int16_t> fade; // the old song's frames, interleaved; empty: no fade yet
    std::size_t fade_done = 0;      // frames of fade already mixed
    DcBlocker dc;
} synth;

namespace {

// The General MIDI SoundFonts Debian installs, best first. Named explicitly: default-GM.sf2
// is an alternatives link that points wherever the last installed package left it.
constexpr std::array<const char*, 2> SOUND_FONT_PATHS = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

// Master gain. FluidSynth's default, 0.2, leaves the songs' peaks far below full scale;
// 0.5 brings them up and still clear of clipping.
constexpr double SOUND_GAIN = 0.5;
// The synthesizer's voices: 256 (FluidSynth 2.3 and 2.4's default), or more when the caller
// asks for more channels.
constexpr int SOUND_POLYPHONY = 256;

// Everything the synthesizer's sound depends on, set explicitly instead of taken from the library's
// defaults, which change between releases: FluidSynth 2.4's reverb is a larger, duller room than
// 2.3's and its chorus slower and quieter, and the songs come out quieter and drier under them.
// These are 2.3's values, the sound the songs were written for; with them 2.3 and 2.4 render the
// songs alike. They are given in single precision, as FluidSynth 2.3 declares them: 0.2f is not
// 0.2, and the reverb's sound follows the difference.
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

struct SettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* made) const { delete_fluid_synth(made); }
};

void dc_start(double rate) {
    const double rc = 1.0 / (2.0 * M_PI * SOUND_DC_CUT_HZ);
    synth.dc = DcBlocker{};
    synth.dc.a = rc / (rc + 1.0 / rate);
}

// Full scale as FluidSynth's own 16-bit output takes it.
constexpr double SOUND_S16_SCALE = 32766.0;

// The high-pass on one rendered sample of channel c, at 16-bit scale.
double dc_filter(double x, int c) {
    for (int stage = 0; stage < SOUND_DC_STAGES; ++stage) {
        double& x1 = synth.dc.x1[stage][c];
        double& y1 = synth.dc.y1[stage][c];
        const double y = synth.dc.a * (y1 + x - x1);
        x1 = x;
        y1 = y;
        x = y;
    }
    return x;
}

// The synth renders in floating point and the samples are brought to 16 bits here, after the
// high-pass, rounded without dither. FluidSynth's own 16-bit output adds dither from a table
// it fills once per process from the C library's rand(): its samples then depend on whatever
// drew on rand() before the first synth was made (a graphics driver compiling its shaders,
// say), and the same song would come out otherwise from one run to the next.
bool render_s16(std::int16_t* out, int frames) {
    constexpr int CHUNK = 512;
    std::array<float, CHUNK * SOUND_CHANNELS> rendered;
    for (int done = 0; done < frames;) {
        const int n = std::min(CHUNK, frames - done);
        if (fluid_synth_write_float(synth.synth, n, rendered.data(), 0, SOUND_CHANNELS,
                                    rendered.data(), 1, SOUND_CHANNELS) != FLUID_OK) {
            return false;
        }
        for (int i = 0; i < n * SOUND_CHANNELS; ++i) {
            const double x = dc_filter(rendered[i] * SOUND_S16_SCALE, i % SOUND_CHANNELS);
            out[done * SOUND_CHANNELS + i] =
                static_cast<std::int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
        }
        done += n;
    }
    return true;
}

void limit_start(double rate) {
    Limiter& l = synth.limiter;
    l = Limiter{};
    l.need.fill(1.0);
    l.held.fill(1.0);
    l.release = 1.0 - std::exp(-1000.0 / (LIMIT_RELEASE_MS * rate));
    l.makeup = std::pow(10.0, SOUND_MAKEUP_DB / 20.0);
    l.ceiling = 32768.0 * std::pow(10.0, SOUND_CEILING_DBTP / 20.0);
    // a Hann-windowed sinc: the point p/4 past the window's middle pair of samples
    for (int p = 1; p <= 3; ++p) {
        for (int k = 0; k < LIMIT_TAPS; ++k) {
            const double x = (LIMIT_TAPS / 2 - 1) + p / 4.0 - k;
            const double w = 0.5 + 0.5 * std::cos(M_PI * x / (LIMIT_TAPS / 2 + 0.5));
            l.kernel[p - 1][k] = std::sin(M_PI * x) / (M_PI * x) * w;
        }
    }
}

void limit(std::int16_t* samples, int frames) {
    Limiter& l = synth.limiter;
    constexpr std::int64_t MASK = LIMIT_RING - 1;
    auto at = [](std::int64_t frame) { return static_cast<std::size_t>(frame & MASK); };
    for (int i = 0; i < frames; ++i) {
        const std::int64_t n = l.count++;
        double need = 1.0;
        for (int c = 0; c < SOUND_CHANNELS; ++c) {
            const double x = samples[i * SOUND_CHANNELS + c] * l.makeup;
            l.in[at(n)][c] = x;
            need = std::min(need, l.ceiling / std::max(std::fabs(x), 1e-9));
        }
        l.need[at(n)] = need;
        // the points between frames f and f + 1, now that the samples on both sides are in
        const std::int64_t f = n - LIMIT_LAG;
        double between = 0;
        for (int c = 0; c < SOUND_CHANNELS; ++c) {
            for (const auto& kernel : l.kernel) {
                double y = 0;
                for (int k = 0; k < LIMIT_TAPS; ++k) {
                    y += kernel[k] * l.in[at(f - (LIMIT_TAPS / 2 - 1) + k)][c];
                }
                between = std::max(between, std::fabs(y));
            }
        }
        if (between > l.ceiling) {
            for (const std::int64_t frame : {f, f + 1}) {
                l.need[at(frame)] = std::min(l.need[at(frame)], l.ceiling / between);
            }
        }
        // frame f - 1 has both its neighbours' points in: its need is settled
        const std::int64_t settled = f - 1;
        while (l.least_end > l.least_first &&
               l.need[at(l.least[at(l.least_end - 1)])] >= l.need[at(settled)]) {
            --l.least_end;
        }
        l.least[at(l.least_end++)] = settled;
        if (l.least[at(l.least_first)] < settled - LIMIT_WINDOW) {
            ++l.least_first;
        }
        const double least = l.need[at(l.least[at(l.least_first)])];
        const double before = l.held[at(settled - 1)];
        const double held = least < before ? least : before + (least - before) * l.release;
        l.held_sum += held - l.held[at(settled - LIMIT_WINDOW)];
        l.held[at(settled)] = held;
        // the frame the window has passed over comes out, under every need it was planned for
        const std::int64_t out = settled - LIMIT_WINDOW;
        const double gain = l.held_sum / LIMIT_WINDOW;
        for (int c = 0; c < SOUND_CHANNELS; ++c) {
            samples[i * SOUND_CHANNELS + c] = static_cast<std::int16_t>(
                std::clamp(std::lround(l.in[at(out)][c] * gain), -32768L, 32767L));
        }
    }
}

std::size_t fade_frames() {
    return synth.fade.size() / SOUND_CHANNELS;
}

// The synth's warnings (a missing preset, say) would come once per note: keep them off
// standard error, which belongs to the demo's own messages.
void quiet_synth() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
}

} // namespace

bool synth_start(int mixrate, int maxchannels) {
    quiet_synth();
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
    std::unique_ptr<fluid_synth_t, SynthDeleter> made(new_fluid_synth(settings.get()));
    if (!made ||
        // Neither has a setting: the chorus's wave and the interpolation of every channel.
        fluid_synth_set_chorus_group_type(made.get(), -1, FLUID_CHORUS_MOD_SINE) != FLUID_OK ||
        fluid_synth_set_interp_method(made.get(), -1, FLUID_INTERP_4THORDER) != FLUID_OK) {
        return false;
    }
    synth.font = nullptr;
    for (const char* path : SOUND_FONT_PATHS) {
        if (soundfont_load(made.get(), path) != FLUID_FAILED) {
            synth.font = path;
            break;
        }
    }
    // No SoundFont: the synth runs and renders silence.
    dc_start(mixrate);
    limit_start(mixrate);
    synth.settings = settings.release();
    synth.synth = made.release();
    return true;
}

void synth_stop() {
    std::vector<std::int16_t>().swap(synth.fade);
    synth.fade_done = 0;
    synth.rendered = 0;
    if (synth.synth) {
        delete_fluid_synth(synth.synth); // unloads the SoundFont with it
        synth.synth = nullptr;
    }
    if (synth.settings) {
        delete_fluid_settings(synth.settings);
        synth.settings = nullptr;
    }
    synth.font = nullptr;
}

fluid_synth_t* synth_running() {
    return synth.synth;
}

double synth_rate() {
    double rate = 0;
    fluid_settings_getnum(synth.settings, "synth.sample-rate", &rate);
    return rate;
}

// Frame i of a fade of n frames takes (i + 1) / (n + 1) of the new song and the rest of the old.
bool synth_render(std::int16_t* out, int frames) {
    if (!synth.synth || !render_s16(out, frames)) {
        return false;
    }
    synth.rendered += static_cast<std::uint64_t>(frames);
    limit(out, frames);
    const std::size_t total = fade_frames();
    for (int i = 0; i < frames && synth.fade_done < total; ++i, ++synth.fade_done) {
        const double in = static_cast<double>(synth.fade_done + 1) / static_cast<double>(total + 1);
        for (int c = 0; c < SOUND_CHANNELS; ++c) {
            std::int16_t& sample = out[i * SOUND_CHANNELS + c];
            const double old = synth.fade[synth.fade_done * SOUND_CHANNELS + c];
            sample = static_cast<std::int16_t>(std::lround(old + (sample - old) * in));
        }
    }
    return true;
}

void synth_drop_block_rest() {
    constexpr int MOST = 1024;
    std::array<float, MOST * SOUND_CHANNELS> rest;
    const int block = fluid_synth_get_internal_bufsize(synth.synth);
    if (block <= 0 || block > MOST) {
        return;
    }
    const auto left = static_cast<int>((block - synth.rendered % block) % block);
    if (left > 0 && fluid_synth_write_float(synth.synth, left, rest.data(), 0, SOUND_CHANNELS,
                                            rest.data(), 1, SOUND_CHANNELS) == FLUID_OK) {
        synth.rendered += static_cast<std::uint64_t>(left);
    }
}

void synth_silence() {
    synth.fade_done = fade_frames();
    if (synth.synth) {
        // The reset returns every channel to its General MIDI state for the next song but
        // only releases the voices; cutting them afterwards leaves no tail but the reverb's.
        fluid_synth_system_reset(synth.synth);
        fluid_synth_all_sounds_off(synth.synth, -1);
    }
}

void synth_new_song(std::vector<std::int16_t>& fade) {
    synth.fade.swap(fade);
    synth.fade_done = 0;
    dc_start(synth_rate());
    // The fade holds the old song's frames as they came out of the limiter, those it still
    // held back among them: it starts afresh, and the new song comes in a look-ahead late.
    limit_start(synth_rate());
}

// The player reads its file only once it runs, inside the audio callback, and a looping player
// that cannot read it tries again for ever there, the audio lock held: FluidSynth 2.4, say,
// refuses files that 2.3 reads. So each checked song is first read by a player of its own, not
// looping, on a synth of its own with no SoundFont and no effects, that renders one block: the
// song must then be playing, with a length.
bool song_plays(const std::vector<std::uint8_t>& bytes) {
    quiet_synth();
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
    if (!settings ||
        fluid_settings_setstr(settings.get(), "player.timing-source", "sample") != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.lock-memory", 0) != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.reverb.active", 0) != FLUID_OK ||
        fluid_settings_setint(settings.get(), "synth.chorus.active", 0) != FLUID_OK) {
        return false;
    }
    std::unique_ptr<fluid_synth_t, SynthDeleter> own(new_fluid_synth(settings.get()));
    if (!own) {
        return false;
    }
    fluid_player_t* player = new_fluid_player(own.get());
    bool plays = player && fluid_player_add_mem(player, bytes.data(), bytes.size()) == FLUID_OK &&
                 fluid_player_play(player) == FLUID_OK;
    if (plays) {
        std::array<float, 64> left;
        std::array<float, 64> right;
        plays = fluid_synth_write_float(own.get(), static_cast<int>(left.size()), left.data(), 0, 1,
                                        right.data(), 0, 1) == FLUID_OK &&
                fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
                fluid_player_get_total_ticks(player) > 0;
        fluid_player_stop(player);
    }
    if (player) {
        delete_fluid_player(player);
    }
    return plays;
}

const char* sound_soundfont() {
    return synth.font;
}
