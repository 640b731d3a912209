// sound_nodevice_test.cpp -- the sound layer on a machine where no audio device opens
#include "demo_run.h"
#include "sound/device.h"
#include "sound/sound.h"
#include "sound/synth.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class NoDevice : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir();
        pulled_device.refuse = true;
    }
    void TearDown() override {
        FSOUND_Close();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(NoDevice, InitFailsAndEverythingElseIsHarmless) {
    testing::internal::CaptureStderr();
    const int opens = pulled_device.open_calls;
    EXPECT_FALSE(FSOUND_Init(44100, 64, 0));
    EXPECT_EQ(pulled_device.open_calls, opens + 1);
    EXPECT_EQ(sound_soundfont(), nullptr); // nothing half-made is left behind

    // Every song cue calls FSOUND_Init again: it gives up at once, without a new attempt.
    EXPECT_FALSE(FSOUND_Init(44100, 64, 0));
    EXPECT_EQ(pulled_device.open_calls, opens + 1);

    FMUSIC_MODULE* song = load_song(dir, "band.mid", song_piano_and_drums());
    ASSERT_NE(song, nullptr); // loading needs no device
    EXPECT_FALSE(FMUSIC_PlaySong(song));
    EXPECT_FALSE(FMUSIC_PlaySong(nullptr));

    std::vector<std::uint8_t> buffer(4096, 0x5A);
    sound_mix(nullptr, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));

    // The demo's shutdown: free the latest song, close, and nothing was opened to close.
    FMUSIC_FreeSong(song);
    FSOUND_Close();
    FSOUND_Close();
    EXPECT_EQ(pulled_device.close_calls, 0);
    // One plain line for the whole run, however many song cues try again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no audio device: playing without sound\n");
}

// A closed system starts from scratch: the next FSOUND_Init tries the device again.
TEST_F(NoDevice, CloseAllowsANewAttempt) {
    EXPECT_FALSE(FSOUND_Init(44100, 64, 0));
    const int opens = pulled_device.open_calls;
    FSOUND_Close();
    pulled_device.refuse = false; // the device is there now
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    EXPECT_EQ(pulled_device.open_calls, opens + 1);
    FMUSIC_MODULE* song = load_song(dir, "band.mid", song_piano_and_drums());
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    EXPECT_GT(audio_peak(pull_audio(seconds_to_frames(1.0))), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
}

} // namespace
