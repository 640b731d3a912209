// sound_nofont_test.cpp -- the sound layer where SoundFonts fail to load: silence, or the fallback
#include "demo_run.h"
#include "sound/sound.h"
#include "seam.h"
#include "sound/synth.h"
#include "sound_fixture.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* FLUID_R3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* TIM_GM = "/usr/share/sounds/sf2/TimGM6mb.sf2";

bool refuse_all = true;         // every SoundFont fails; otherwise only FluidR3_GM does
std::vector<std::string> tried; // the SoundFont paths asked for, in order

} // namespace

DEMO_SEAM(fluid_synth_sfload);

extern "C" {
int __wrap_fluid_synth_sfload(fluid_synth_t* synth, const char* path, int reset_presets) {
    tried.emplace_back(path ? path : "");
    if (refuse_all || (path && std::string(path) == FLUID_R3)) {
        return FLUID_FAILED;
    }
    return __real_fluid_synth_sfload(synth, path, reset_presets);
}
}

namespace {

class NoSoundFont : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir();
        tried.clear();
    }
    void TearDown() override {
        FSOUND_Close();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(NoSoundFont, SystemRunsSilentAndQuiet) {
    refuse_all = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_EQ(sound_soundfont(), nullptr);
    EXPECT_EQ(tried, (std::vector<std::string>{FLUID_R3, TIM_GM})); // the fixed list, in order

    FMUSIC_MODULE* song = load_song(dir, "band.mid", song_piano_and_drums());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    // Every note finds no instrument: the synth would warn about each one.
    EXPECT_LE(audio_peak(pull_audio(seconds_to_frames(2.0))), SILENT_PEAK);
    FMUSIC_FreeSong(song);
    FSOUND_Close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(NoSoundFont, FallsBackToTheSmallGeneralMidiSet) {
    refuse_all = false;
    if (!std::filesystem::exists(TIM_GM)) {
        GTEST_SKIP() << TIM_GM << " is not installed";
    }
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_STREQ(sound_soundfont(), TIM_GM);
    FMUSIC_MODULE* song = load_song(dir, "band.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(1.0))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
}

} // namespace
