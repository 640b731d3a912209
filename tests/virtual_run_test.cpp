// virtual_run_test.cpp -- the virtual-clock bench itself: audio in step with the clock, snapshots,
// WAV
#include "demo_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so the tests assert the
// size before they index into the bytes.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Needs at + 3 inside b. The top byte is widened to unsigned first, because as a promoted int a
// value of 0x80 or more would shift into the sign bit. Bytes 44 AC 00 00 (hex) give 0x44 + 0xAC00
// = 44100.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

TEST(VirtualRun, TheAudioCallbackIsPulledInStepWithTheClock) {
    const std::string dir = make_temp_dir();
    const std::string wav = dir + "/run.wav";
    const DemoRun run = demo_run({{"VSDL_EVENTS", "5000:quit"}, {"VSDL_WAV", wav}});
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(run.exit_at, 5000);

    // The device opened before the sequence started and plays the first
    // song: as many frames as the clock has run, to within one buffer.
    const double expected_frames = 44100.0 * static_cast<double>(run.exit_at) / 1000.0;
    // exit_at is in milliseconds: an exit at 5010 expects 220941 frames, and whole buffers may put
    // the count up to 2048 either side.
    EXPECT_NEAR(static_cast<double>(run.audio_frames), expected_frames, 2048.0);
    EXPECT_GT(run.audio_peak, 1000) << "the first song is heard";

    const std::vector<std::uint8_t> bytes = read_bytes(wav);
    // Fatal, since the header fields below are read at fixed offsets within these 44 bytes.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 24), 44100u);
    EXPECT_EQ(bytes[22], 2) << "stereo";
    // Four bytes a frame: two channels of 16-bit samples.
    EXPECT_EQ(le32(bytes, 40), run.audio_frames * 4);
    EXPECT_EQ(bytes.size(), 44 + run.audio_frames * 4);
    std::filesystem::remove_all(dir);
}

TEST(VirtualRun, WithoutSongsTheRunIsSilentAndGoesOn) {
    const DemoRun run = demo_run({{"VSDL_EVENTS", "3000:quit"}}, make_temp_dir());
    EXPECT_EQ(run.status, 0);
    // Three seconds would be 132300 frames; asking for more than 88200 only proves that audio kept
    // being pulled.
    EXPECT_GT(run.audio_frames, 44100u * 2);
    EXPECT_LE(run.audio_peak, 8) << "nothing but the synthesizer's dither";
}

TEST(VirtualRun, SnapshotsAreTheFramesOfTheIterationsAtTheirTimes) {
    const std::string dir = make_temp_dir();
    const DemoRun run = demo_run(
        {{"VSDL_EVENTS", "2500:quit"}, {"VSDL_SNAP_AT", "0,1000,2000"}, {"VSDL_SNAP_DIR", dir}});
    ASSERT_EQ(run.status, 0);
    for (const char* at : {"0", "1000", "2000"}) {
        const std::vector<std::uint8_t> ppm = read_bytes(dir + "/at_" + at + ".ppm");
        const std::string header = "P6\n800 600\n255\n";
        // 15 header bytes plus 1440000 of RGB; fatal because the next line copies the header's
        // length from ppm.
        ASSERT_EQ(ppm.size(), header.size() + 800u * 600u * 3u) << at;
        EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
    }
    // 3000 is neither in the snapshot list nor reached before the quit at 2500.
    EXPECT_FALSE(std::filesystem::exists(dir + "/at_3000.ppm"));
    std::filesystem::remove_all(dir);
}

TEST(VirtualRun, TheSameRunGivesTheSameTraceAndTheSameAudio) {
    const std::string dir = make_temp_dir();
    const DemoRun first = demo_run({{"VSDL_EVENTS", "4000:quit"}, {"VSDL_WAV", dir + "/a.wav"}});
    // A separate file name keeps the first run's audio for the byte comparison.
    const DemoRun second = demo_run({{"VSDL_EVENTS", "4000:quit"}, {"VSDL_WAV", dir + "/b.wav"}});
    EXPECT_EQ(virtual_lines(first), virtual_lines(second));
    EXPECT_EQ(read_bytes(dir + "/a.wav"), read_bytes(dir + "/b.wav"));
    std::filesystem::remove_all(dir);
}
