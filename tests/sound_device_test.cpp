// sound_device_test.cpp -- the sound layer on a real SDL audio device (the dummy driver), whose
// thread runs the callback while the main thread starts and frees songs
#include "demo_run.h"
#include "sound/device.h"
#include "sound/sound.h"
#include "sound_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class Device : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override {
        FSOUND_Close();
        std::filesystem::remove_all(dir);
    }
    FMUSIC_MODULE* load(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return load_song(dir, name, bytes);
    }
};

// What the device thread hears, sampled from the main thread under the audio lock.
int peak_now(double seconds) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(seconds_to_frames(seconds)) * 4);
    SDL_LockAudio();
    sound_mix(nullptr, buffer.data(), static_cast<int>(buffer.size()));
    SDL_UnlockAudio();
    std::vector<std::int16_t> samples(buffer.size() / 2);
    std::memcpy(samples.data(), buffer.data(), buffer.size());
    return audio_peak(samples);
}

TEST_F(Device, OpensAndPlaysOnTheDeviceThread) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0)) << SDL_GetError();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    FMUSIC_MODULE* song = load("organ.mid", song_held_note(0, 19, 32));
    ASSERT_TRUE(FMUSIC_PlaySong(song));
    SDL_Delay(200); // the device thread renders meanwhile
    EXPECT_GT(peak_now(0.2), AUDIBLE_PEAK);
    FMUSIC_FreeSong(song);
    FSOUND_Close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u); // the layer released what it started
}

// Songs started, replaced and freed as fast as the main thread can, while the device thread
// renders: every change to the player must be made under the audio lock.
TEST_F(Device, SongChangesWhileTheDeviceRenders) {
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    const std::vector<std::vector<std::uint8_t>> songs = {song_piano_and_drums(),
                                                          song_held_note(3, 19, 8), song_blip()};
    FMUSIC_MODULE* previous = nullptr;
    for (int round = 0; round < 60; ++round) {
        FMUSIC_MODULE* song = load("song" + std::to_string(round) + ".mid", songs[round % 3]);
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(FMUSIC_PlaySong(song));
        ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
        FMUSIC_FreeSong(previous); // earlier song: not the one playing
        previous = song;
        SDL_Delay(round % 4); // sometimes mid-callback, sometimes between
        if (round % 10 == 9) {
            FMUSIC_FreeSong(song); // the playing one
            previous = nullptr;
        }
    }
    FMUSIC_FreeSong(previous);
    FSOUND_Close();
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0)); // and a second life on the same device
}

// A program that brought up SDL audio itself keeps it after the layer closes.
TEST_F(Device, LeavesAnAudioSubsystemItDidNotStart) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_TRUE(FSOUND_Init(44100, 64, 0));
    FSOUND_Close();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
