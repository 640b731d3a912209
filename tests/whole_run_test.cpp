// whole_run_test.cpp -- the whole 177 s sequence on the virtual clock: it ends by itself with
// nothing on its outputs, leaks only what it means to keep, and gives the same frames and the
// same audio on every run, from the -O0 build as well
//
// In the sanitizer build (DEMO_SANITIZE) the run is under ASan, UBSan and LSan: any report
// lands on standard error, which must hold nothing but LeakSanitizer's list of the
// suppressions it used.
//
// The first run is the one the other readers of the whole sequence share (support/whole_run.h,
// made before them); the second and the -O0 one are made here with the same settings.
#include "demo_run.h"
#include "whole_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A time inside each of the fourteen drawing windows, and the flash (its iteration swaps the
// fountains' frame first, which is the one saved).
const std::vector<long> SNAP_TIMES = {2000,  6500,  9500,   16000,  27000,  30500,  45000,
                                      66000, 77000, 100000, 110200, 130000, 160000, 175000};

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct WholeRun {
    DemoRun run;
    std::map<long, std::vector<std::uint8_t>> frames; // by snapshot time, as PPM files
    std::vector<std::uint8_t> wav;
};

WholeRun read_run(const DemoRun& run, const std::string& dir, const std::string& wav) {
    WholeRun result;
    result.run = run;
    for (long at : SNAP_TIMES) {
        const std::string path = dir + "/at_" + std::to_string(at) + ".ppm";
        if (std::filesystem::exists(path)) {
            result.frames[at] = read_bytes(path);
        }
    }
    result.wav = read_bytes(wav);
    return result;
}

// A run of program (demo_virtual by default) with the shared run's settings.
[[maybe_unused]] WholeRun whole_run(const std::string& program) {
    const std::string dir = make_temp_dir();
    const WholeRun result =
        read_run(demo_run(whole_run_vars(dir), "", program), dir, dir + "/run.wav");
    std::filesystem::remove_all(dir);
    return result;
}

// In the sanitizer build, LeakSanitizer's list of the suppressions it used is on its standard
// error (whole_run_vars asks for it).
const WholeRun& first_run() {
    const SharedRun& shared = shared_run(SNAP_TIMES);
    static const WholeRun run = read_run(shared.run, shared.dir, shared.wav);
    return run;
}

// The suppressions LeakSanitizer used, as (template, objects), and whatever else standard error
// holds.
struct LeakList {
    std::map<std::string, long> objects;
    std::string rest;
};

LeakList leak_list(const std::string& text) {
    LeakList list;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find("Suppressions used:") != std::string::npos) {
            inside = true;
            continue;
        }
        if (line.rfind("-----", 0) == 0 ||
            line.find("count      bytes template") != std::string::npos || line.empty()) {
            continue;
        }
        long count = 0;
        long bytes = 0;
        char name[256] = {};
        if (inside && std::sscanf(line.c_str(), "%ld %ld %255s", &count, &bytes, name) == 3) {
            list.objects[name] = count;
        } else {
            list.rest += line + "\n";
        }
    }
    return list;
}

// Pixels (not bytes of the PPM header) that differ between two frames.
long differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    long count = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    }
    return count;
}

[[maybe_unused]] void expect_same_output(const WholeRun& a, const WholeRun& b) {
    EXPECT_EQ(virtual_lines(a.run), virtual_lines(b.run));
    ASSERT_EQ(a.frames.size(), SNAP_TIMES.size());
    ASSERT_EQ(b.frames.size(), SNAP_TIMES.size());
    for (long at : SNAP_TIMES) {
        EXPECT_TRUE(a.frames.at(at) == b.frames.at(at))
            << "frame at " << at << ": " << differing_pixels(a.frames.at(at), b.frames.at(at))
            << " pixels differ";
    }
    ASSERT_GT(a.wav.size(), 44u);
    EXPECT_EQ(a.wav.size(), b.wav.size());
    EXPECT_TRUE(a.wav == b.wav) << "the audio differs";
}

} // namespace

TEST(WholeRun, EndsByItselfAfter177SecondsWithNothingOnItsOutputs) {
    const WholeRun& whole = first_run();
    const DemoRun& run = whole.run;
    ASSERT_TRUE(run.exited) << run.stderr_text;
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.exit_at, 177000);
    EXPECT_LE(run.exit_at, 177031);
    EXPECT_EQ(run.stdout_text, "");
    EXPECT_EQ(leak_list(run.stderr_text).rest, "");
    EXPECT_EQ(whole.frames.size(), SNAP_TIMES.size());
    // Four songs started, and the audio ran the whole time.
    EXPECT_EQ(run.plays.size(), 4u);
    EXPECT_NEAR(static_cast<double>(run.audio_frames), 44100.0 * run.exit_at / 1000.0, 2048.0);
}

// The demo frees only the latest song at shutdown: the three it replaced stay allocated until
// the process ends, each its handle and its bytes. Nothing else of the program's own leaks.
TEST(WholeRun, LeaksNothingButTheSongsItReplaced) {
#ifndef DEMO_SANITIZE
    GTEST_SKIP() << "LeakSanitizer runs in the sanitizer build (DEMO_SANITIZE)";
#else
    const LeakList leaks = leak_list(first_run().run.stderr_text);
    EXPECT_EQ(leaks.rest, "") << "a leak or another report";
    ASSERT_EQ(leaks.objects.count("music_play"), 1u) << first_run().run.stderr_text;
    EXPECT_EQ(leaks.objects.at("music_play"), 3 * 2);
#endif
}

TEST(WholeRun, TheSameRunTwiceGivesTheSameFramesAndAudio) {
#ifdef DEMO_SANITIZE
    GTEST_SKIP() << "shown by the optimised build";
#else
    const WholeRun second = whole_run("");
    expect_same_output(first_run(), second);
#endif
}

// The frame steps round every update to a 32-bit float and the build contracts no
// multiply-add (ISO C++, no FMA in the x86-64 baseline), so -O0 and -O2 compute the same
// values; FluidSynth and Mesa are the same libraries in both.
TEST(WholeRun, TheBuildAtO0GivesTheSameFramesAndAudio) {
#ifdef DEMO_SANITIZE
    GTEST_SKIP() << "shown by the optimised build";
#else
    const WholeRun unoptimised = whole_run(DEMO_VIRTUAL_O0_PATH);
    expect_same_output(first_run(), unoptimised);
#endif
}
