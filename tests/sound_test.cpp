// sound_test.cpp -- the sound layer with a real SoundFont, its device pulled by the test
//
// Songs are written here as MIDI files, loaded through FMUSIC_LoadSong and heard through
// the very callback the device would run: what the tests measure is rendered audio.
#include "audio_steps.h"
#include "demo_run.h"
#include "sound/device.h"
#include "sound/song_check.h"
#include "seam.h"
#include "sound/sound.h"
#include "sound/synth.h"
#include "sound_fixture.h"

#include "sound/sound_file.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Player and synth changes seen while the audio lock was not held.
int unlocked_player_changes = 0;
// The synth the last player was made for.
fluid_synth_t* player_synth = nullptr;
// The players that read a song once at its load, each on a silent synth of its own (no
// SoundFont): not the playing synth's, so the lock does not concern them.
std::set<fluid_player_t*> trial_players;

} // namespace

DEMO_SEAM(new_fluid_player);
DEMO_SEAM(delete_fluid_player);
DEMO_SEAM(fluid_synth_system_reset);

extern "C" {

fluid_player_t* __wrap_new_fluid_player(fluid_synth_t* synth) {
    fluid_player_t* player = __real_new_fluid_player(synth);
    if (fluid_synth_sfcount(synth) == 0) {
        trial_players.insert(player);
        return player;
    }
    unlocked_player_changes += pulled_device.lock_depth > 0 ? 0 : 1;
    player_synth = synth;
    return player;
}
void __wrap_delete_fluid_player(fluid_player_t* player) {
    if (trial_players.erase(player) == 0) {
        unlocked_player_changes += pulled_device.open && pulled_device.lock_depth == 0 ? 1 : 0;
    }
    __real_delete_fluid_player(player);
}
int __wrap_fluid_synth_system_reset(fluid_synth_t* synth) {
    unlocked_player_changes += pulled_device.open && pulled_device.lock_depth == 0 ? 1 : 0;
    return __real_fluid_synth_system_reset(synth);
}
}

namespace {

class Sound : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        dir = make_temp_dir();
        unlocked_player_changes = 0;
    }
    void TearDown() override {
        FSOUND_Close();
        EXPECT_EQ(pulled_device.lock_depth, 0);
        EXPECT_EQ(unlocked_player_changes, 0);
        std::filesystem::remove_all(dir);
    }

    FMUSIC_MODULE* load(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return load_song(dir, name, bytes);
    }
};

TEST_F(Sound, InitOpensOneStereoDeviceAndKeepsItOnRepeatedInit) {
    const int opens_before = pulled_device.open_calls;
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_EQ(pulled_device.open_calls, opens_before + 1);
    EXPECT_TRUE(pulled_device.open);
    EXPECT_FALSE(pulled_device.paused);
    EXPECT_EQ(pulled_device.wanted.freq, 44100);
    EXPECT_EQ(pulled_device.wanted.format, AUDIO_S16SYS);
    EXPECT_EQ(pulled_device.wanted.channels, 2);
    EXPECT_GE(pulled_device.wanted.samples, 256);
    EXPECT_LE(pulled_device.wanted.samples, 4096);
    EXPECT_EQ(pulled_device.wanted.callback, &sound_mix);

    ASSERT_NE(sound_soundfont(), nullptr);
    const bool fluid_r3 = std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    EXPECT_STREQ(sound_soundfont(), fluid_r3 ? "/usr/share/sounds/sf2/FluidR3_GM.sf2"
                                             : "/usr/share/sounds/sf2/TimGM6mb.sf2");

    // The demo calls FSOUND_Init before every song: the running song must go on.
    FMUSIC_MODULE* song = load("held.mid", song_held_note(0, 19, 16));
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    pull_audio(seconds_to_frames(0.3));
    EXPECT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_TRUE(FSOUND_Init(22050, 8, 0));
    EXPECT_EQ(pulled_device.open_calls, opens_before + 1);
    EXPECT_EQ(pulled_device.wanted.freq, 44100);
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.3))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
}

// The effects and the voice settings are the layer's own, not the library's defaults, which
// differ between releases (FluidSynth 2.4 has a larger, duller reverb and a chorus about
// 10 dB quieter than 2.3): read back from the running synth, each is what the songs were
// balanced with, whatever the release.
TEST_F(Sound, TheSynthRunsWithTheLayersOwnEffectsOnEveryRelease) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("held.mid", song_held_note(0, 19, 16));
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    fluid_synth_t* synth = player_synth;
    ASSERT_NE(synth, nullptr);
    using Getter = std::function<double()>;
    auto group = [synth](int (*get)(fluid_synth_t*, int, double*)) {
        return Getter([synth, get] {
            double value = -1;
            return get(synth, -1, &value) == FLUID_OK ? value : -1;
        });
    };
    auto setting = [synth](const char* name) {
        return Getter([synth, name] {
            int value = -1;
            return fluid_settings_getint(fluid_synth_get_settings(synth), name, &value) == FLUID_OK
                       ? value
                       : -1;
        });
    };
    const struct {
        const char* what;
        Getter get;
        double expected;
    } cases[] = {
        {"reverb room size", group(fluid_synth_get_reverb_group_roomsize), 0.2},
        {"reverb damping", group(fluid_synth_get_reverb_group_damp), 0.0},
        {"reverb width", group(fluid_synth_get_reverb_group_width), 0.5},
        {"reverb level", group(fluid_synth_get_reverb_group_level), 0.9},
        {"chorus level", group(fluid_synth_get_chorus_group_level), 2.0},
        {"chorus speed", group(fluid_synth_get_chorus_group_speed), 0.3},
        {"chorus depth", group(fluid_synth_get_chorus_group_depth), 8.0},
        {"chorus voices",
         [synth] {
             int n = -1;
             return fluid_synth_get_chorus_group_nr(synth, -1, &n) == FLUID_OK ? n : -1;
         },
         3},
        {"chorus wave",
         [synth] {
             int type = -1;
             return fluid_synth_get_chorus_group_type(synth, -1, &type) == FLUID_OK ? type : -1;
         },
         FLUID_CHORUS_MOD_SINE},
        {"reverb on", setting("synth.reverb.active"), 1},
        {"chorus on", setting("synth.chorus.active"), 1},
        {"gain", [synth] { return static_cast<double>(fluid_synth_get_gain(synth)); }, 0.5},
        {"polyphony", [synth] { return static_cast<double>(fluid_synth_get_polyphony(synth)); },
         256},
        {"device id", setting("synth.device-id"), 0},
        {"shortest note", setting("synth.min-note-length"), 10},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.get(), c.expected, 1e-6) << c.what;
    }
    FMUSIC_FreeSong(song);
}

TEST_F(Sound, SilentBeforePlayAndAudibleAfter) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(0.5))), SILENT_PEAK);

    FMUSIC_MODULE* song = load("band.mid", song_piano_and_drums());
    ASSERT_NE(song, nullptr);
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(0.2))), SILENT_PEAK); // loaded, not played
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    const std::vector<std::int16_t> heard = pull_audio(seconds_to_frames(1.0));
    EXPECT_GT(audio_peak(heard), AUDIBLE_PEAK);
    EXPECT_GT(audio_rms(heard), 100.0);
    FMUSIC_FreeSong(song);
}

// The limiter after the synthesizer: a chord as loud as General MIDI goes, on four channels at
// once, which the layer's make-up gain would carry past full scale, comes out loud and whole:
// its true peak under -1 dBTP but within 3 dB of it, and no sample at full scale.
TEST_F(Sound, TheLoudestChordComesOutUnderTheTruePeakCeiling) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    constexpr int CHANNELS = 4;
    constexpr int KEYS[] = {36, 48, 55, 60, 64, 67, 72};
    SmfTrack track;
    track.tempo(0, 500000);
    for (int channel = 0; channel < CHANNELS; ++channel) {
        track.event(0, {static_cast<std::uint8_t>(0xB0 | channel), 7, 127});
        for (int key : KEYS) {
            track.note_on(0, channel, key, 127);
        }
    }
    std::uint32_t delta = 2 * SMF_DIVISION;
    for (int channel = 0; channel < CHANNELS; ++channel) {
        for (int key : KEYS) {
            track.note_off(delta, channel, key);
            delta = 0;
        }
    }
    track.end(2 * SMF_DIVISION);
    FMUSIC_MODULE* song = load("loud.mid", smf_file(0, {track}));
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    const std::vector<std::int16_t> heard = pull_audio(seconds_to_frames(1.0));
    const double peak = true_peak(heard, 0, heard.size() / 2);
    const auto full = std::count_if(heard.begin(), heard.end(),
                                    [](std::int16_t s) { return s == 32767 || s == -32768; });
    std::printf("the loudest chord: true peak %.2f dBTP, %ld samples at full scale\n", peak,
                static_cast<long>(full));
    EXPECT_LE(peak, -1.0);
    EXPECT_GE(peak, -4.0) << "the chord is turned down, not limited";
    EXPECT_EQ(full, 0);
    FMUSIC_FreeSong(song);
}

// Channel 10 is the drum kit (bank 128): a drums-only song must sound as well as a piano.
TEST_F(Sound, PianoAndDrumChannelsEachSound) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    struct Case {
        const char* name;
        int channel;
        int key;
    };
    for (const Case& c : {Case{"piano", 0, 60}, Case{"drums", DRUM_CHANNEL, 38}}) {
        SCOPED_TRACE(c.name);
        SmfTrack track;
        track.tempo(0, 500000).note_on(0, c.channel, c.key, 110);
        track.note_off(SMF_DIVISION, c.channel, c.key).end(SMF_DIVISION);
        FMUSIC_MODULE* song = load(std::string(c.name) + ".mid", smf_file(0, {track}));
        ASSERT_TRUE(FMUSIC_PlaySong(song));
        EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.4))), AUDIBLE_PEAK);
        FMUSIC_FreeSong(song);
    }
}

TEST_F(Sound, SecondSongReplacesTheFirst) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* organ = load("organ.mid", song_held_note(0, 19, 32)); // 16 s of church organ
    FMUSIC_MODULE* silent = load("silent.mid", song_silent(32));
    ASSERT_NE(organ, nullptr);
    ASSERT_NE(silent, nullptr);

    ASSERT_TRUE(FMUSIC_PlaySong(organ));
    const double organ_rms = audio_rms(pull_audio(seconds_to_frames(1.0)));
    EXPECT_GT(organ_rms, 300.0);
    EXPECT_GT(audio_rms(pull_audio(seconds_to_frames(1.0))), 0.5 * organ_rms); // still held

    ASSERT_TRUE(FMUSIC_PlaySong(silent));
    pull_audio(seconds_to_frames(0.3)); // the cut and what is left of the reverb
    const std::vector<std::int16_t> after = pull_audio(seconds_to_frames(1.0));
    EXPECT_LE(audio_peak(after), SILENT_PEAK);

    // And back: the organ starts again from its beginning, as loud as the first time.
    ASSERT_TRUE(FMUSIC_PlaySong(organ));
    EXPECT_NEAR(audio_rms(pull_audio(seconds_to_frames(1.0))), organ_rms, 0.2 * organ_rms);

    FMUSIC_FreeSong(silent);
    FMUSIC_FreeSong(organ);
}

// A held note with no reverb or chorus send, so that nothing of it is left once it stops.
std::vector<std::uint8_t> song_dry_note(int program, int key, int beats) {
    SmfTrack track;
    track.tempo(0, 500000).program(0, 0, program);
    track.event(0, {0xB0, 91, 0}).event(0, {0xB0, 93, 0}).note_on(0, 0, key, 110);
    track.note_off(static_cast<std::uint32_t>(beats) * SMF_DIVISION, 0, key).end();
    return smf_file(0, {track});
}

// Whole device blocks only, so that what is pulled is one unbroken stretch of the stream.
std::vector<std::int16_t> pull_blocks(double seconds) {
    const int block = pulled_device.wanted.samples;
    return pull_audio((seconds_to_frames(seconds) + block - 1) / block * block);
}

std::vector<std::int16_t> joined(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const int FADE_FRAMES = 44100 * SOUND_FADE_MS / 1000;

// A song change in the middle of two held notes: the jump from one to the other is spread over
// the fade, so no step across it is larger than the notes' own steps around it.
TEST_F(Sound, SongChangeMakesNoStepLargerThanTheMusicsOwn) {
    ASSERT_GE(SOUND_FADE_MS, 5);
    ASSERT_LE(SOUND_FADE_MS, 20);
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> from;
        std::vector<std::uint8_t> to;
    };
    const Case cases[] = {
        {"organ to strings", song_held_note(0, 19, 32), song_held_note(0, 48, 32)},
        {"organ to silence", song_dry_note(19, 55, 32), song_silent(32)},
        {"band to organ", song_piano_and_drums(), song_held_note(0, 19, 32)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMUSIC_MODULE* from = load("from" + std::to_string(index) + ".mid", c.from);
        FMUSIC_MODULE* to = load("to" + std::to_string(index++) + ".mid", c.to);
        ASSERT_TRUE(FMUSIC_PlaySong(from));
        pull_blocks(0.6);
        const std::vector<std::int16_t> before = pull_blocks(0.1);
        ASSERT_TRUE(FMUSIC_PlaySong(to));
        const std::vector<std::int16_t> heard = joined(before, pull_blocks(0.2));
        const std::size_t at = before.size() / 2; // the first frame after the change
        const std::size_t window = static_cast<std::size_t>(FADE_FRAMES);
        const std::size_t around = static_cast<std::size_t>(seconds_to_frames(0.1));
        const int across = largest_step(heard, at - 1, at + window);
        const int own = std::max(largest_step(heard, 0, at - 1),
                                 largest_step(heard, at + window, at + window + around));
        EXPECT_GT(audio_peak(before), AUDIBLE_PEAK);
        EXPECT_LE(across, std::max(own, SILENT_PEAK)) << "own steps " << own;
        FMUSIC_FreeSong(to);
        FMUSIC_FreeSong(from);
    }
}

// A dry note replaced by silence: the note goes down to nothing over exactly the fade's frames,
// however the callback's blocks fall (here 100 frames each).
TEST_F(Sound, FadeTakesTheLengthItSays) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* note = load("note.mid", song_dry_note(19, 55, 32));
    FMUSIC_MODULE* silent = load("silent.mid", song_silent(32));
    ASSERT_TRUE(FMUSIC_PlaySong(note));
    pull_blocks(0.5);
    ASSERT_TRUE(FMUSIC_PlaySong(silent));
    std::vector<std::int16_t> heard(static_cast<std::size_t>(seconds_to_frames(0.1)) / 100 * 200);
    for (std::size_t frame = 0; frame < heard.size() / 2; frame += 100) {
        sound_mix(nullptr, reinterpret_cast<Uint8*>(heard.data() + 2 * frame), 100 * 4);
    }
    // (the note's own reverb comes back from 60 ms on: the 20 ms after the change hold none)
    int last_heard = -1; // the last frame above silence
    for (std::size_t i = 0; i < static_cast<std::size_t>(2 * seconds_to_frames(0.02)); ++i) {
        if (std::abs(heard[i]) > SILENT_PEAK) {
            last_heard = static_cast<int>(i / 2);
        }
    }
    EXPECT_LT(last_heard, FADE_FRAMES);
    EXPECT_GE(last_heard, FADE_FRAMES * 9 / 10);
    // and it falls on the way: its second half is the quieter
    const auto half = heard.begin() + FADE_FRAMES / 2 * 2;
    EXPECT_LT(audio_rms(std::vector<std::int16_t>(half, half + FADE_FRAMES / 2 * 2)),
              0.6 * audio_rms(std::vector<std::int16_t>(heard.begin(), half)));
    FMUSIC_FreeSong(silent);
    FMUSIC_FreeSong(note);
}

// A first song starts at full level at once; the same song coming in after another rises over
// the fade, frame i at (i + 1) / (fade + 1) of it. (Each start follows an earlier one, so the
// synth's voices start from the same state.)
TEST_F(Sound, FirstSongStartsAtOnceAndALaterOneFadesIn) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* band = load("band.mid", song_piano_and_drums());
    FMUSIC_MODULE* silent = load("silent.mid", song_silent(32));
    ASSERT_TRUE(FMUSIC_PlaySong(band));
    pull_blocks(0.5);
    FMUSIC_FreeSong(band); // nothing plays: the next start is a first start again
    pull_blocks(3.0);      // and the reverb has died away
    band = load("band2.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(band));
    const std::vector<std::int16_t> first = pull_blocks(0.05);
    ASSERT_TRUE(FMUSIC_PlaySong(silent));
    pull_blocks(3.0);
    ASSERT_TRUE(FMUSIC_PlaySong(band));
    const std::vector<std::int16_t> faded = pull_blocks(0.05);

    EXPECT_GT(audio_peak(std::vector<std::int16_t>(first.begin(), first.begin() + 2 * FADE_FRAMES)),
              AUDIBLE_PEAK);
    // (up to twice the fade: from 60 ms on the reverb brings back what played before)
    int worst = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(4 * FADE_FRAMES); ++i) {
        const std::size_t frame = i / 2;
        const double gain = frame < static_cast<std::size_t>(FADE_FRAMES)
                                ? static_cast<double>(frame + 1) / (FADE_FRAMES + 1)
                                : 1.0;
        const int d = static_cast<int>(std::lround(std::abs(first[i] * gain - faded[i])));
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 4) << "a later start is the first one under the fade";
    FMUSIC_FreeSong(silent);
    FMUSIC_FreeSong(band);
}

// A one-beat song (0.5 s) with a short note at its start keeps sounding long after its end.
TEST_F(Sound, SongsLoop) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("blip.mid", song_blip());
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    const std::vector<std::int16_t> heard = pull_audio(seconds_to_frames(4.0));
    const int beat = seconds_to_frames(0.5);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto start = heard.begin() + static_cast<std::ptrdiff_t>(round) * beat * 2;
        const std::vector<std::int16_t> onset(start, start + seconds_to_frames(0.1) * 2);
        EXPECT_GT(audio_peak(onset), AUDIBLE_PEAK);
    }
    FMUSIC_FreeSong(song);
}

TEST_F(Sound, MissingUnreadableAndOversizedFilesGiveNoSong) {
    EXPECT_EQ(FMUSIC_LoadSong(nullptr), nullptr);
    EXPECT_EQ(FMUSIC_LoadSong((dir + "/absent.mid").c_str()), nullptr);
    EXPECT_EQ(FMUSIC_LoadSong(dir.c_str()), nullptr); // a directory opens but does not read
    // Nor is anything but a regular file read: a FIFO without a writer, whose plain open
    // waits for one for ever, and a device that never ends.
    const std::string fifo = dir + "/fifo.mid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(FMUSIC_LoadSong(fifo.c_str()), nullptr);
    EXPECT_EQ(FMUSIC_LoadSong("/dev/zero"), nullptr);

    // A valid song padded with an unknown chunk past the 16 MiB bound.
    std::vector<std::uint8_t> huge = song_held_note(0, 0, 1);
    const std::uint32_t pad = 16 * 1024 * 1024;
    huge.insert(huge.end(), {'X', 'p', 'a', 'd'});
    smf_be32(huge, pad);
    huge.resize(huge.size() + pad, 0);
    EXPECT_EQ(load("huge.mid", huge), nullptr);
}

// A SoundFont path may hold anything. What is not a whole SoundFont in a regular file is
// refused, at once and without a word on standard error (GLib's critical lines included,
// which libinstpatch prints for files FluidSynth's own reader refused); a real one loads.
TEST_F(Sound, OnlyAWholeSoundFontInARegularFileLoadsAndNothingIsSaid) {
    const std::string real = std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")
                                 ? "/usr/share/sounds/sf2/TimGM6mb.sf2"
                                 : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::vector<std::uint8_t> start(65536);
    {
        std::FILE* in = std::fopen(real.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(std::fread(start.data(), 1, start.size(), in), start.size());
        std::fclose(in);
    }
    std::vector<std::uint8_t> noise(65536);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    auto with_header = [](std::vector<std::uint8_t> bytes, std::uint32_t rest) {
        std::memcpy(bytes.data(), "RIFF", 4);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<std::uint8_t>(rest >> (8 * i));
        }
        std::memcpy(bytes.data() + 8, "sfbk", 4);
        return bytes;
    };
    const std::string fifo = dir + "/fifo.sf2";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
    } refused[] = {
        {"missing", dir + "/absent.sf2"},
        {"a FIFO", fifo},
        {"a directory", dir},
        {"a device", "/dev/zero"},
        {"empty", write_file(dir, "empty.sf2", {})},
        {"noise", write_file(dir, "noise.sf2", noise)},
        {"a SoundFont's header over noise",
         write_file(dir, "header.sf2", with_header(noise, 65536 - 8))},
        {"the first 64 KB of a real one", write_file(dir, "start.sf2", start)},
        {"a DLS collection", write_file(dir, "dls.sf2",
                                        [&] {
                                            std::vector<std::uint8_t> dls =
                                                with_header(noise, 65536 - 8);
                                            std::memcpy(dls.data() + 8, "DLS ", 4);
                                            return dls;
                                        }())},
    };
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    ASSERT_NE(synth, nullptr);
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(soundfont_load(synth, c.path.c_str()), FLUID_FAILED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(fluid_synth_sfcount(synth), 0);
    EXPECT_NE(soundfont_load(synth, real.c_str()), FLUID_FAILED);
    EXPECT_EQ(fluid_synth_sfcount(synth), 1);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// One valid song, as a format 0 file of one track: the corrupt variants below start from it.
std::vector<std::uint8_t> track_file(const std::vector<std::uint8_t>& events,
                                     std::uint16_t format = 0, std::uint16_t tracks = 1) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    smf_be16(out, format);
    smf_be16(out, tracks);
    smf_be16(out, SMF_DIVISION);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    smf_be32(out, static_cast<std::uint32_t>(events.size()));
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

const std::vector<std::uint8_t> NOTE = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40};
const std::vector<std::uint8_t> END = {0x00, 0xFF, 0x2F, 0x00};

std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> base_song() {
    return track_file(cat(NOTE, END));
}

std::vector<std::uint8_t> edited(std::function<void(std::vector<std::uint8_t>&)> edit) {
    std::vector<std::uint8_t> bytes = base_song();
    edit(bytes);
    return bytes;
}

struct FileCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

constexpr std::size_t TRACK_LENGTH = 18; // offset of the first MTrk length field

std::vector<FileCase> corrupt_files() {
    return {
        {"empty", {}},
        {"wrong magic", edited([](auto& b) { std::memcpy(b.data(), "RIFF", 4); })},
        {"header cut short", edited([](auto& b) { b.resize(10); })},
        {"header and nothing else", edited([](auto& b) { b.resize(14); })},
        {"header length below 6", edited([](auto& b) { b[7] = 5; })},
        {"header length past the end", edited([](auto& b) { b[4] = 0x7F; })},
        {"format 3", edited([](auto& b) { b[9] = 3; })},
        {"zero tracks", edited([](auto& b) { b[11] = 0; })},
        {"announced track missing", track_file(cat(NOTE, END), 1, 2)},
        {"format 0 with two tracks", edited([](auto& b) {
             b[11] = 2;
             const std::vector<std::uint8_t> again(b.begin() + 14, b.end());
             b.insert(b.end(), again.begin(), again.end());
         })},
        {"division 0", edited([](auto& b) { b[12] = b[13] = 0; })},
        {"SMPTE division", edited([](auto& b) { b[12] = 0xE7, b[13] = 0x28; })},
        {"truncated in the last event", edited([](auto& b) { b.resize(b.size() - 2); })},
        {"track before the last without an end of track",
         smf_file(1, {SmfTrack{NOTE}, SmfTrack{cat(NOTE, END)}})},
        {"track before the last past the end of the file", edited([](auto& b) {
             b[11] = 2;
             b[TRACK_LENGTH + 3] = 0x7F;
         })},
        {"event runs past the track",
         edited([](auto& b) { b[TRACK_LENGTH + 3] = static_cast<std::uint8_t>(NOTE.size() - 1); })},
        {"data byte without a status", track_file(cat({0x00, 0x3C, 0x64}, END))},
        {"running status after a meta event",
         track_file(
             cat({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C, 0x00}, END))},
        {"note data with the high bit", track_file(cat({0x00, 0x90, 0xBC, 0x64}, END))},
        {"tempo of two bytes", track_file(cat({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, END))},
        {"tempo of zero", track_file(cat({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}, END))},
        {"end of track with data", track_file(cat(NOTE, {0x00, 0xFF, 0x2F, 0x01, 0x00}))},
        {"time signature of three bytes",
         track_file(cat({0x00, 0xFF, 0x58, 0x03, 0x04, 0x02, 0x18}, END))},
        {"delta time of five bytes",
         track_file(cat({0x81, 0x81, 0x81, 0x81, 0x00, 0xC0, 0x00}, END))},
        {"running status after an escape",
         track_file(cat({0x00, 0x90, 0x3C, 0x64, 0x00, 0xF7, 0x01, 0xF8, 0x00, 0x3C, 0x00}, END))},
        {"escape longer than the track", track_file(cat({0x00, 0xF7, 0x7F, 0xF8}, END))},
        {"system common message", track_file(cat({0x00, 0xF2, 0x00, 0x00}, END))},
        {"sysex longer than the track", track_file(cat({0x00, 0xF0, 0x7F, 0x7E}, END))},
        {"meta type with no length", track_file({0x00, 0xFF})},
        {"no length: end of track at tick 0", track_file(END)},
        {"no length in any track", smf_file(1, {SmfTrack().end(), SmfTrack().end()})},
        {"non-ASCII chunk id", edited([](auto& b) {
             const std::vector<std::uint8_t> junk = {0x80, 'x', 'y', 'z', 0, 0, 0, 0};
             b.insert(b.begin() + 14, junk.begin(), junk.end());
         })},
        {"unknown chunk past the end", edited([](auto& b) {
             const std::vector<std::uint8_t> junk = {'X', 'f', 'o', 'o', 0, 1, 0, 0};
             b.insert(b.begin() + 14, junk.begin(), junk.end());
         })},
    };
}

// Files that are unusual but valid: each must load and play, which also proves the player
// reads everything the check lets through (a looping player that cannot read its file
// would retry it forever).
std::vector<FileCase> valid_files() {
    std::vector<std::uint8_t> long_header = base_song();
    long_header[7] = 8;
    long_header.insert(long_header.begin() + 14, {0xAB, 0xCD});
    std::vector<std::uint8_t> unknown_chunk = base_song();
    unknown_chunk.insert(unknown_chunk.begin() + 14, {'X', 'f', 'o', 'o', 0, 0, 0, 3, 1, 2, 3});
    return {
        {"format 0", base_song()},
        {"format 1, three tracks", song_piano_and_drums()},
        {"format 2", track_file(cat(NOTE, END), 2, 1)},
        // FluidSynth 2.4's player refuses format 2: the checked song says format 1.
        {"format 2, two tracks played together",
         smf_file(2, {SmfTrack{cat(NOTE, END)}, SmfTrack().note_on(0, 0, 67, 100).end(960)})},
        {"header longer than 6 bytes", long_header},
        {"unknown chunk before the track", unknown_chunk},
        {"running status", track_file(cat({0x00, 0x90, 0x3C, 0x64, 0x00, 0x40, 0x64, 0x83, 0x60,
                                           0x3C, 0x00, 0x00, 0x40, 0x00},
                                          END))},
        {"sysex, text and signatures",
         track_file(cat({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF,
                         0x03, 0x04, 'S',  'o',  'n',  'g',  0x00, 0xFF, 0x58, 0x04,
                         0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00},
                        cat(NOTE, END)))},
        {"bytes after the end of track", track_file(cat(cat(NOTE, END), {0x12, 0x34}))},
        {"bytes after the last chunk", cat(base_song(), {0x00, 0x00, 0x00})},
        // A sysex split into packets, and a real-time message sent through an escape.
        {"sysex packets and escapes",
         track_file(cat({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0x09, 0x00, 0xF7, 0x02, 0x01, 0xF7, 0x00,
                         0xF7, 0x01, 0xF8},
                        cat(NOTE, {0x00, 0xF7, 0x01, 0xFC, 0x00, 0xFF, 0x2F, 0x00})))},
        {"last track without an end of track", track_file(NOTE)},
        {"last track without an end of track, after an escape",
         track_file(cat(NOTE, {0x00, 0xF7, 0x01, 0xF8}))},
        {"last track longer than the file", edited([](auto& b) { b[TRACK_LENGTH + 2] = 0x10; })},
        {"last track longer than the file, no end of track", edited([](auto& b) {
             b.resize(b.size() - END.size());
             b[TRACK_LENGTH] = 0x7F;
         })},
        {"two tracks, the last one cut after its notes",
         [] {
             std::vector<std::uint8_t> b =
                 smf_file(1, {SmfTrack{cat(NOTE, END)}, SmfTrack{cat(NOTE, END)}});
             b.resize(b.size() - END.size());
             return b;
         }()},
    };
}

TEST_F(Sound, CorruptFilesGiveNoSong) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    int index = 0;
    for (const FileCase& c : corrupt_files()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load("corrupt" + std::to_string(index++) + ".mid", c.bytes), nullptr);
    }
    EXPECT_EQ(FMUSIC_PlaySong(nullptr), false);
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(0.2))), SILENT_PEAK);
}

TEST_F(Sound, UnusualValidFilesLoadAndPlay) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    int index = 0;
    for (const FileCase& c : valid_files()) {
        SCOPED_TRACE(c.name);
        FMUSIC_MODULE* song = load("valid" + std::to_string(index++) + ".mid", c.bytes);
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(FMUSIC_PlaySong(song));
        EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.5))), AUDIBLE_PEAK);
        FMUSIC_FreeSong(song);
    }
}

// The tracks of a format 2 file play together: the checked song is format 1, which every
// release's player reads (FluidSynth 2.4's refuses format 2 and, looping, retries for ever).
TEST_F(Sound, AFormat2FileIsCheckedIntoFormat1) {
    const std::vector<std::uint8_t> file =
        smf_file(2, {SmfTrack{cat(NOTE, END)}, SmfTrack{cat(NOTE, END)}});
    const std::vector<std::uint8_t> song = song_check(file.data(), file.size());
    ASSERT_GE(song.size(), 14u);
    EXPECT_EQ(song[8] << 8 | song[9], 1) << "format";
    EXPECT_EQ(song[10] << 8 | song[11], 2) << "tracks";
    EXPECT_EQ(std::vector<std::uint8_t>(song.begin() + 14, song.end()),
              std::vector<std::uint8_t>(file.begin() + 14, file.end()));
}

// The shortest song accepted, 100 ms of nothing, restarts ten times a second: it must
// neither hang the player nor sound.
TEST_F(Sound, TheShortestSongLoopsInSilence) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("short.mid", track_file({0x60, 0xFF, 0x2F, 0x00})); // 96 ticks
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(1.0))), SILENT_PEAK);
    FMUSIC_FreeSong(song);
}

// FluidSynth reads the track count through a signed char: at 128 no track would load and the
// looping player would reload the empty song for ever inside the audio callback.
TEST_F(Sound, ASongOf127TracksPlaysAndOneOf128IsRefused) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    auto song_of = [](int tracks) {
        SmfTrack first;
        first.tempo(0, 500000).program(0, 0, 0).note_on(0, 0, 60, 110);
        first.note_off(SMF_DIVISION, 0, 60).end();
        std::vector<SmfTrack> all(static_cast<std::size_t>(tracks));
        all[0] = first;
        for (int i = 1; i < tracks; ++i) {
            all[static_cast<std::size_t>(i)].end(SMF_DIVISION);
        }
        return smf_file(1, all);
    };
    FMUSIC_MODULE* most = load("127.mid", song_of(127));
    ASSERT_NE(most, nullptr);
    ASSERT_TRUE(FMUSIC_PlaySong(most));
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.4))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(most);
    EXPECT_EQ(load("128.mid", song_of(128)), nullptr);
}

// An escape's delta time is not lost with the escape: the note after it starts on time.
TEST_F(Sound, EscapesAreDroppedWithoutMovingTheEventsAfterThem) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    SmfTrack track;
    track.tempo(0, 500000).program(0, 0, 0).event(SMF_DIVISION / 2, {0xF7, 0x01, 0xF8});
    track.event(SMF_DIVISION / 2, {0xF7, 0x02, 0xF8, 0xFA});
    track.note_on(0, 0, 60, 110).note_off(SMF_DIVISION, 0, 60).end(SMF_DIVISION); // at 0.5 s
    FMUSIC_MODULE* song = load("escapes.mid", smf_file(0, {track}));
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(0.45))), SILENT_PEAK);
    pull_audio(seconds_to_frames(0.05));
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.4))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
}

// Songs the looping player cannot keep up with: too short in time, or too many events or
// sysex messages per second, in one stretch or on average over the loop. Each limit is
// tried at its value and one past it.
struct PaceCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
};

std::vector<PaceCase> pace_cases() {
    const std::initializer_list<std::uint8_t> CC = {0xB0, 0x07, 0x64};
    const std::initializer_list<std::uint8_t> GM_RESET = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    constexpr std::uint32_t BEAT = SMF_DIVISION; // 0.5 s at 500000 us per beat
    SmfTrack fast_conductor;
    fast_conductor.tempo(0, 1).end(BEAT);
    SmfTrack slow_conductor;
    slow_conductor.tempo(0, 100000).end(BEAT); // 480 ticks of 100 ms per beat: 100 ms
    SmfTrack notes;
    notes.program(0, 0, 0).note_on(0, 0, 60, 100).note_off(BEAT, 0, 60).end();
    auto slowed = [&](std::uint32_t later_tempo) {
        SmfTrack t;
        t.tempo(0, 500000).tempo(BEAT / 10, later_tempo).end(BEAT - BEAT / 10);
        return smf_file(0, {t});
    };
    // Events count whole: the tempo and the end of track are events too.
    return {
        {"one tick", track_file({0x01, 0xFF, 0x2F, 0x00}), false},
        {"a beat of 1 us", song_filled(BEAT, 1, 0, {}), false},
        {"95 ticks: 98.96 ms", song_filled(95, 500000, 0, {}), false},
        {"96 ticks: 100 ms", song_filled(96, 500000, 0, {}), true},
        {"a tempo in another track makes it 1 us", smf_file(1, {fast_conductor, notes}), false},
        {"a tempo in another track makes it 100 ms", smf_file(1, {slow_conductor, notes}), true},
        {"a later tempo shortens it to 50 ms", slowed(1), false},
        {"a later tempo lengthens it", slowed(1000000), true},
        {"10000 events in the first second", song_filled(4 * BEAT, 500000, 9999, CC), true},
        {"10001 events in the first second", song_filled(4 * BEAT, 500000, 10000, CC), false},
        {"10001 events in a later second",
         [&] {
             SmfTrack t;
             t.tempo(0, 500000);
             for (int i = 0; i < 10001; ++i) {
                 t.event(i == 0 ? 10 * BEAT : 0, CC);
             }
             t.end(10 * BEAT);
             return smf_file(0, {t});
         }(),
         false},
        {"2000 events looping every 0.2 s", song_filled(192, 500000, 1998, CC, true), true},
        {"2001 events looping every 0.2 s", song_filled(192, 500000, 1999, CC, true), false},
        {"128 GM resets in a second", song_filled(4 * BEAT, 500000, 128, GM_RESET), true},
        {"129 GM resets in a second", song_filled(4 * BEAT, 500000, 129, GM_RESET), false},
        {"20000 GM resets in 10 s", song_filled(20 * BEAT, 500000, 20000, GM_RESET, true), false},
        {"4 MB of controller changes at the start of 20 minutes",
         song_filled(2400 * BEAT, 500000, (4 << 20) / 4, CC), false},
        {"64 resets looping every 0.5 s", song_filled(BEAT, 500000, 64, GM_RESET, true), true},
        {"65 resets looping every 0.5 s", song_filled(BEAT, 500000, 65, GM_RESET, true), false},
        // A tick of 1 ms: a thousand events per second for 1000 s.
        {"a million events", song_filled(1000000, 480000, 999998, CC, true), true},
        {"a million and one events", song_filled(1000000, 480000, 999999, CC, true), false},
    };
}

TEST_F(Sound, SongsThePlayerCannotLoopInRealTimeAreRefused) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    int index = 0;
    for (const PaceCase& c : pace_cases()) {
        SCOPED_TRACE(c.name);
        FMUSIC_MODULE* song = load("pace" + std::to_string(index++) + ".mid", c.bytes);
        EXPECT_EQ(song != nullptr, c.accepted);
        if (song) {
            // What is accepted plays: the device keeps being fed.
            ASSERT_TRUE(FMUSIC_PlaySong(song));
            pull_audio(seconds_to_frames(0.3));
            FMUSIC_FreeSong(song);
        }
    }
}

TEST_F(Sound, LoadingWorksWithoutTheSystem) {
    FMUSIC_MODULE* song = load("band.mid", song_piano_and_drums());
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(FMUSIC_PlaySong(song)); // nothing runs to play it on
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    ASSERT_TRUE(FMUSIC_PlaySong(song)); // the same handle plays once the system runs
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.5))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
}

TEST_F(Sound, FreeingThePlayingSongStopsTheSound) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("organ.mid", song_held_note(0, 19, 32));
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.5))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
    pull_audio(seconds_to_frames(0.3));
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(0.5))), SILENT_PEAK);
}

TEST_F(Sound, FreeingAnotherSongLeavesThePlayingOne) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* playing = load("organ.mid", song_held_note(0, 19, 32));
    FMUSIC_MODULE* other = load("band.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(playing));
    pull_audio(seconds_to_frames(0.3));
    FMUSIC_FreeSong(other);
    FMUSIC_FreeSong(nullptr);
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.5))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(playing);
}

TEST_F(Sound, CloseWithoutInitDoesNothing) {
    const int closes = pulled_device.close_calls;
    FSOUND_Close();
    FSOUND_Close();
    EXPECT_EQ(pulled_device.close_calls, closes);
    EXPECT_EQ(sound_soundfont(), nullptr);
    FMUSIC_FreeSong(nullptr);
}

// The demo's shutdown: free the latest song, then close; and close twice.
TEST_F(Sound, ShutdownReleasesEverythingOnceAndCanStartAgain) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("band.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    pull_audio(seconds_to_frames(0.3));
    FMUSIC_FreeSong(song);
    const int closes = pulled_device.close_calls;
    FSOUND_Close();
    EXPECT_EQ(pulled_device.close_calls, closes + 1);
    EXPECT_FALSE(pulled_device.open);
    EXPECT_EQ(sound_soundfont(), nullptr);
    FSOUND_Close();
    EXPECT_EQ(pulled_device.close_calls, closes + 1);

    // With nothing running the callback still writes every byte, as silence.
    std::vector<std::uint8_t> buffer(4096, 0x5A);
    sound_mix(nullptr, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));

    // A new start is a whole new system.
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_NE(sound_soundfont(), nullptr);
    FMUSIC_MODULE* again = load("band2.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(again));
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(0.5))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(again);
}

// Closing while a song plays, then freeing that song, must not touch the player twice.
TEST_F(Sound, FreeingAfterCloseIsSafe) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("band.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    pull_audio(seconds_to_frames(0.2));
    FSOUND_Close();
    FMUSIC_FreeSong(song);
    EXPECT_FALSE(FMUSIC_PlaySong(nullptr));
}

// The callback fills whatever length it is given, a partial frame included.
TEST_F(Sound, CallbackFillsOddLengths) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FMUSIC_MODULE* song = load("organ.mid", song_held_note(0, 19, 32));
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    pull_audio(seconds_to_frames(0.3));
    for (int len : {0, 1, 3, 4, 6, 4098}) {
        SCOPED_TRACE(len);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(len) + 8, 0x5A);
        sound_mix(nullptr, buffer.data(), len);
        const int whole = len / 4 * 4;
        EXPECT_EQ(std::count(buffer.begin() + whole, buffer.begin() + len, 0), len - whole);
        EXPECT_EQ(std::count(buffer.begin() + len, buffer.end(), 0x5A), 8); // nothing past len
    }
    FMUSIC_FreeSong(song);
}

// A synthesizer made ahead on sound_prepare's thread is the one FSOUND_Init would have made:
// the same samples, from the same first frame; made for other arguments it is thrown away and
// the right one made; closed without an FSOUND_Init it goes without a device ever opening.
TEST_F(Sound, ASynthMadeAheadPlaysTheSameSamples) {
    FMUSIC_MODULE* song = load("band.mid", song_piano_and_drums());
    ASSERT_NE(song, nullptr);
    auto play = [&] {
        EXPECT_TRUE(FMUSIC_PlaySong(song));
        return pull_audio(seconds_to_frames(1.5));
    };
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    const std::vector<std::int16_t> made_at_init = play();
    FSOUND_Close();
    ASSERT_GT(audio_peak(made_at_init), AUDIBLE_PEAK);

    struct Case {
        const char* name;
        int rate, channels; // what sound_prepare is asked for
        bool close_first;   // FSOUND_Close before the FSOUND_Init
    };
    constexpr Case CASES[] = {
        {"for the same arguments", 44100, 64, false},
        {"for other arguments", 22050, 8, false},
        {"closed before it was taken up", 44100, 64, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const int opens_before = pulled_device.open_calls;
        sound_prepare(c.rate, c.channels);
        sound_prepare(c.rate, c.channels); // a second call while it is being made does nothing
        EXPECT_EQ(pulled_device.open_calls, opens_before) << "nothing opens before FSOUND_Init";
        if (c.close_first) {
            FSOUND_Close();
            EXPECT_EQ(pulled_device.open_calls, opens_before);
        }
        ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
        EXPECT_EQ(pulled_device.open_calls, opens_before + 1);
        EXPECT_EQ(pulled_device.wanted.freq, 44100);
        EXPECT_EQ(play(), made_at_init);
        sound_prepare(44100, 64); // while the system runs: nothing
        EXPECT_EQ(pulled_device.open_calls, opens_before + 1);
        FSOUND_Close();
    }
    FMUSIC_FreeSong(song);
}

// A process that exits while the SoundFont is still loading (a library's exit during start-up,
// before any FSOUND_Init) ends with its own status, not in std::terminate over the thread.
TEST_F(Sound, AnExitWhileTheSynthIsBeingMadeEndsWithItsOwnStatus) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            sound_prepare(44100, 64);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

} // namespace
