// sound_bench.cpp -- what the sound layer costs: starting the synthesizer with each SoundFont,
// and rendering songs through the audio callback, as multiples of real time
#include "sound/device.h"
#include "sound/sound.h"
#include "sound_fixture.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::array<const char*, 2> FONTS = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                              "/usr/share/sounds/sf2/TimGM6mb.sf2"};

// Settings, synth and SoundFont made and released, as FSOUND_Init and FSOUND_Close do.
void BM_SynthStart(benchmark::State& state) {
    const char* font = FONTS[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(font);
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    for (auto _ : state) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.lock-memory", 0);
        fluid_synth_t* synth = new_fluid_synth(settings);
        if (fluid_synth_sfload(synth, font, 1) == FLUID_FAILED) {
            state.SkipWithError("SoundFont did not load");
        }
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
}
BENCHMARK(BM_SynthStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Six channels of held four-note chords plus drums: busier than any demo song.
std::vector<std::uint8_t> song_dense() {
    std::vector<SmfTrack> tracks(1);
    tracks[0].tempo(0, 500000).end(16 * SMF_DIVISION);
    constexpr std::array<int, 6> PROGRAMS = {0, 19, 33, 48, 61, 81};
    for (int channel = 0; channel < 6; ++channel) {
        SmfTrack track;
        track.program(0, channel, PROGRAMS[static_cast<std::size_t>(channel)]);
        for (int bar = 0; bar < 4; ++bar) {
            const int root = 48 + 5 * channel + bar;
            for (int k : {0, 4, 7, 11}) {
                track.note_on(0, channel, root + k, 90);
            }
            track.note_off(4 * SMF_DIVISION, channel, root);
            for (int k : {4, 7, 11}) {
                track.note_off(0, channel, root + k);
            }
        }
        tracks.push_back(track.end());
    }
    SmfTrack drums;
    for (int step = 0; step < 64; ++step) {
        drums.note_on(0, DRUM_CHANNEL, step % 4 == 0 ? 36 : 42, 100);
        drums.note_off(SMF_DIVISION / 4, DRUM_CHANNEL, step % 4 == 0 ? 36 : 42);
    }
    tracks.push_back(drums.end());
    return smf_file(1, tracks);
}

constexpr std::initializer_list<std::uint8_t> VOLUME = {0xB0, 0x07, 0x64};
constexpr std::initializer_list<std::uint8_t> GM_RESET = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// The songs rendered: two ordinary ones, then the heaviest the song checker lets through
// (song_check.h): its limits are there so that these still render faster than real time.
struct RenderCase {
    const char* label;
    std::vector<std::uint8_t> (*make)();
};
const std::array<RenderCase, 5> RENDER_CASES = {{
    {"piano and drums", song_piano_and_drums},
    {"dense, 7 channels", song_dense},
    {"limit: 10000 events at once, every 2 s",
     [] { return song_filled(4 * SMF_DIVISION, 500000, 9999, VOLUME, false); }},
    {"limit: 2000 events looping every 0.2 s",
     [] { return song_filled(192, 500000, 1998, VOLUME, true); }},
    {"limit: 128 GM resets at once, every 1 s",
     [] { return song_filled(2 * SMF_DIVISION, 500000, 128, GM_RESET, false); }},
}};

// One device buffer per iteration through sound_mix; the rate is seconds of audio per second.
void BM_Render(benchmark::State& state) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const RenderCase& c = RENDER_CASES[static_cast<std::size_t>(state.range(0))];
    const std::string file = write_file(path, "sound_bench.mid", c.make());
    state.SetLabel(c.label);
    if (!FSOUND_Init(44100, 64, 0)) {
        state.SkipWithError("no sound system");
        return;
    }
    FMUSIC_MODULE* song = FMUSIC_LoadSong(file.c_str());
    FMUSIC_PlaySong(song);
    const int frames = pulled_device.wanted.samples;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(frames) * 4);
    for (auto _ : state) {
        sound_mix(nullptr, buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames / 44100.0, benchmark::Counter::kIsRate);
    FMUSIC_FreeSong(song);
    FSOUND_Close();
    std::remove(file.c_str());
}
BENCHMARK(BM_Render)->DenseRange(0, RENDER_CASES.size() - 1)->Unit(benchmark::kMicrosecond);

// The biggest song the checker takes, a million events: checking it, then what happens with
// the audio lock held: the start, the first block (where the player reads the file) and the
// free on a song change.
std::string write_biggest_song() {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    SmfTrack track;
    track.tempo(0, 480000); // a tick of 1 ms: 1000 events per second for 1000 s
    for (int i = 0; i < 999998; ++i) {
        track.event(1, VOLUME);
    }
    return write_file(path, "sound_bench_big.mid", smf_file(0, {track.end(2)}));
}

void BM_BiggestSong(benchmark::State& state) {
    const std::string file = write_biggest_song();
    if (!FSOUND_Init(44100, 64, 0)) {
        state.SkipWithError("no sound system");
        return;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pulled_device.wanted.samples) * 4);
    for (auto _ : state) {
        state.PauseTiming();
        FMUSIC_MODULE* song = FMUSIC_LoadSong(file.c_str());
        state.ResumeTiming();
        FMUSIC_PlaySong(song);
        sound_mix(nullptr, buffer.data(), static_cast<int>(buffer.size()));
        FMUSIC_FreeSong(song);
    }
    FSOUND_Close();
    std::remove(file.c_str());
}
BENCHMARK(BM_BiggestSong)->Unit(benchmark::kMillisecond);

void BM_CheckBiggestSong(benchmark::State& state) {
    const std::string file = write_biggest_song();
    for (auto _ : state) {
        FMUSIC_MODULE* song = FMUSIC_LoadSong(file.c_str());
        if (!song) {
            state.SkipWithError("refused");
            break;
        }
        FMUSIC_FreeSong(song);
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_CheckBiggestSong)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
