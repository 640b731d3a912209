// capture_test.cpp -- demo-capture from outside: its sound, its pictures and its clock models
//
// Its MP4s are capture_video_test.cpp's, in the same program; its failures are the
// CaptureFaults suite's (capture_usage_test.cpp, capture_outputs_test.cpp,
// capture_signals_test.cpp), which CTest runs beside it. Pictures are read back with ffmpeg,
// WAVs with the test's own reader (support/wav_file.h), not with the capture's own writers.
#include "box_view.h"
#include "capture_run.h"
#include "demo_run.h"
#include "wav_file.h"
#include "sound/sound.h"
#include "sound/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool blank(const std::vector<std::uint8_t>& frame) {
    return std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b < 8; });
}

// One capture of the first twelve seconds serves the picture and sound cases.
struct Opening {
    Result result;
    std::string dir;
    Wav wav;
};

const Opening& opening() {
    static const Opening o = [] {
        Opening run;
        run.dir = make_temp_dir();
        run.result = capture({"--until", "12", "--wav", run.dir + "/music.wav", "--frames", run.dir,
                              "--at", "3,11.5", "--quiet"});
        run.wav = read_wav(run.dir + "/music.wav");
        return run;
    }();
    return o;
}

} // namespace

TEST(Capture, TwelveSecondsGiveTheirMusicFromTheStart) {
    const Opening& o = opening();
    ASSERT_EQ(o.result.status, 0) << o.result.err;
    EXPECT_EQ(o.result.err, "") << "--quiet says nothing";
    EXPECT_EQ(o.wav.channels, 2);
    EXPECT_EQ(o.wav.rate, RATE);
    EXPECT_EQ(o.wav.samples.size(), 12u * RATE * 2) << "exactly the twelve seconds";
    for (double t = 0.0; t < 12.0; t += 0.5) {
        // Silence is a few units of dither at most; the quietest half second of the
        // opening still peaks near a thousand.
        EXPECT_GT(wav_peak(o.wav, t, t + 0.5), 300) << "the music sounds from " << t << " s";
    }
}

TEST(Capture, WithoutQuietAProgressLineTellsTimeFramesSpeedAndTimeLeft) {
    const std::string dir = make_temp_dir();
    const Result result = capture({"--until", "1", "--wav", dir + "/m.wav"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Not a terminal: whole lines, the last one at the end.
    EXPECT_NE(result.err.find("capture: 1.0 s of 1.0 s, 35 frames drawn, "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("x real time, 0 s left\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "no rewriting in place";
    // The first line, at the first swap, has no rate yet to give a speed or a time left by.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "capture: 0.0 s of 1.0 s, 1 frame drawn")
        << result.err;
}

TEST(Capture, TheOpeningAndTheChaseAreDifferentPictures) {
    const Opening& o = opening();
    ASSERT_EQ(o.result.status, 0) << o.result.err;
    const std::vector<std::uint8_t> at_3 = decode_rgb(png_at(o.dir, 3000));
    const std::vector<std::uint8_t> at_11_5 = decode_rgb(png_at(o.dir, 11500));
    ASSERT_EQ(at_3.size(), FRAME_BYTES) << "an 800 x 600 RGB PNG ffmpeg reads";
    ASSERT_EQ(at_11_5.size(), FRAME_BYTES);
    // The opening's box fills the screen at 3 s; by 11.5 s the chase has begun.
    const std::string spec_bmp = demo_build_dir() + "/data/spec.bmp";
    EXPECT_LT(box_view_difference(at_3, spec_bmp), 6.0) << "the opening's box at 3 s";
    EXPECT_GT(box_view_difference(at_11_5, spec_bmp), 20.0) << "no box at 11.5 s";
    EXPECT_FALSE(blank(at_11_5)) << "the chase draws its backdrop";
    EXPECT_GT(mean_difference(at_3, at_11_5), 4.0) << "the opening at 3 s, the chase at 11.5 s";
}

// The first `frames` frames of a song as the sound layer renders it from its start, alone.
std::vector<std::int16_t> song_opening(const std::string& file, int frames) {
    std::vector<std::int16_t> out;
    if (!synth_start(RATE, 0) || sound_soundfont() == nullptr) {
        synth_stop();
        return out;
    }
    std::vector<std::int16_t> no_fade;
    synth_new_song(no_fade);
    fluid_player_t* player = new_fluid_player(synth_running());
    if (player &&
        fluid_player_add(player, (demo_build_dir() + "/data/" + file).c_str()) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        out.resize(static_cast<std::size_t>(frames) * 2);
        synth_render(out.data(), frames);
    }
    if (player) {
        delete_fluid_player(player);
    }
    synth_stop();
    return out;
}

// The cue fires in the first iteration past 23.7 s, 1.7 s into the capture: the chase song's
// own opening, rendered alone, is found there, to within one video frame, and nowhere before
// it. (Its riser carries on from the opening song's break, so the change of song is not the
// largest change of sound around it.) Its first 15 ms, where the old song fades out under it,
TEST(Capture, TheSongChangesAtThePacmanCue) {
    const std::string dir = make_temp_dir();
    const Result result =
        capture({"--from", "22", "--until", "26", "--wav", dir + "/cue.wav", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Wav wav = read_wav(dir + "/cue.wav");
    ASSERT_EQ(wav.samples.size(), 4u * RATE * 2);

    const std::size_t skip = RATE * 15 / 1000;
    const std::size_t length = 2048;
    const std::vector<std::int16_t> opening =
        song_opening("pacman.mid", static_cast<int>(skip + length));
    ASSERT_FALSE(opening.empty()) << "no SoundFont";
    const SoundMatch best =
        best_match(wav.samples, opening, skip, length, RATE * 8 / 10, RATE * 32 / 10);
    ASSERT_GT(best.pattern_energy, 0.0);
    std::printf("the chase song's opening matches %.2f at %.3f s\n", best.score,
                static_cast<double>(best.at) / RATE);
    EXPECT_GT(best.score, 0.9) << "the chase song does not start from its beginning";
    EXPECT_NEAR(static_cast<double>(best.at) / RATE, 1.701, 0.03) << "the change is at the cue";
}

TEST(Capture, TheSameOptionsGiveTheSameFramesAndSamples) {
    const std::string a = make_temp_dir();
    const std::string b = make_temp_dir();
    for (const std::string& dir : {a, b}) {
        const Result result = capture({"--from", "5", "--until", "7", "--wav", dir + "/m.wav",
                                       "--frames", dir, "--at", "5.5,6.9", "--quiet"});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const char* name : {"/m.wav", "/frame_005500.png", "/frame_006900.png"}) {
        const std::string first = read_text(a + name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, read_text(b + name)) << name;
    }
}

// The music does not depend on what ran before the synthesizer: rand() drawn on before the
// demo starts (once, or a thousand times), Mesa's shader cache empty, warm or off. (The
// synthesizer's own 16-bit output took its dither from rand(): each row made a WAV of its
// own.)
TEST(Capture, TheSameSamplesWhateverRanBefore) {
    const std::string dir = make_temp_dir();
    const std::string empty_cache = make_temp_dir();
    struct Row {
        const char* name;
        EnvChanges env;
    };
    const std::vector<Row> rows = {
        {"as it comes", {}},
        {"rand() drawn on 1000 times", {{"LD_PRELOAD", RAND_DRAWN_PATH}, {"RAND_DRAWS", "1000"}}},
        {"rand() drawn on once", {{"LD_PRELOAD", RAND_DRAWN_PATH}, {"RAND_DRAWS", "1"}}},
        {"an empty shader cache", {{"XDG_CACHE_HOME", empty_cache}}},
        {"the shader cache warm", {{"XDG_CACHE_HOME", empty_cache}}},
        {"no shader cache", {{"MESA_SHADER_CACHE_DISABLE", "true"}}},
    };
    std::string first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::string wav = dir + "/m" + std::to_string(i) + ".wav";
        const Result result = capture({"--until", "8", "--wav", wav, "--quiet"}, rows[i].env);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string samples = read_text(wav);
        ASSERT_GT(samples.size(), 8u * RATE * 4) << "8 s of stereo";
        if (i == 0) {
            first = samples;
        } else {
            EXPECT_TRUE(samples == first) << "the WAV differs from the first run's";
        }
    }
}

// The run ends soon after the last thing asked for: the last picture when pictures are
// all it records and --until is not given, else --until (a trace then runs to it). The
// picture itself is the one a longer run takes.
TEST(Capture, TheRunEndsAfterTheLastPictureFrameOrSampleAskedFor) {
    struct Case {
        std::vector<std::string> args;
        long last_ms; // the exit comes at the next iteration at or past this time
        bool at_3;    // a picture at 3 s, to compare
    };
    const Case cases[] = {
        {{"--at", "3"}, 3000, true},
        {{"--at", "1,3"}, 3000, true},
        {{"--at", "3", "--until", "5"}, 5000, true},
        {{"--at", "3", "--until", "5", "--wav", "WAV"}, 5000, true},
        {{"--at", "1", "--until", "2", "--video", "MP4"}, 2000, false},
    };
    const Opening& o = opening();
    ASSERT_EQ(o.result.status, 0) << o.result.err;
    for (const Case& c : cases) {
        const std::string dir = make_temp_dir();
        std::vector<std::string> args = {"--frames", dir, "--trace", dir + "/trace", "--quiet"};
        for (const std::string& arg : c.args) {
            args.push_back(arg == "WAV" ? dir + "/m.wav" : arg == "MP4" ? dir + "/m.mp4" : arg);
        }
        std::string row;
        for (const std::string& arg : c.args) {
            row += arg + " ";
        }
        const Result result = capture(args);
        ASSERT_EQ(result.status, 0) << row << ": " << result.err;
        const DemoRun trace = demo_trace_parse(read_text(dir + "/trace"));
        EXPECT_GE(trace.exit_at, c.last_ms) << row;
        EXPECT_LE(trace.exit_at, c.last_ms + 100) << row << ": the demo ran on";
        ASSERT_FALSE(trace.swaps.empty()) << row;
        EXPECT_LE(trace.swaps.back().frame_start, c.last_ms + 60) << row;
        EXPECT_LT(trace.swaps.size(), static_cast<std::size_t>(c.last_ms / 30 + 5)) << row;
        if (c.at_3) {
            EXPECT_EQ(read_text(png_at(dir, 3000)), read_text(png_at(o.dir, 3000)))
                << row << ": the picture a run to 12 s takes";
        }
    }
}

namespace {

// Drawn frames per window of the sequence, from the trace: swaps by the time of
// their iteration.
struct Pace {
    DemoRun trace;
    std::string dir;
};

Pace paced(const std::string& cost) {
    Pace pace;
    pace.dir = make_temp_dir();
    std::vector<std::string> args = {"--until",  "27",     "--trace", pace.dir + "/trace",
                                     "--frames", pace.dir, "--at",    "4,10.9,20,26",
                                     "--quiet"};
    if (!cost.empty()) {
        args.insert(args.end(), {"--frame-cost", cost});
    }
    const Result result = capture(args);
    EXPECT_EQ(result.status, 0) << result.err;
    pace.trace = demo_trace_parse(read_text(pace.dir + "/trace"));
    return pace;
}

struct Span {
    long after, before;
};
constexpr Span WINDOWS[] = {
    {-1, 5000}, {5000, 8000}, {8000, 11000}, {11000, 21200}, {25000, 27000}};

std::vector<const TraceSwap*> swaps_in(const DemoRun& run, const Span& w) {
    std::vector<const TraceSwap*> in;
    for (const TraceSwap& swap : run.swaps) {
        if (swap.frame_start > w.after && swap.frame_start < w.before) {
            in.push_back(&swap);
        }
    }
    return in;
}

} // namespace

TEST(Capture, ASlowFrameDrawsFewerFramesInTheSameWindowsAndAFastOneTheSame) {
    const Pace fast = paced("");
    const Pace slow = paced("45");
    const Pace within = paced("15");

    for (const Span& w : WINDOWS) {
        const auto fast_swaps = swaps_in(fast.trace, w);
        const auto slow_swaps = swaps_in(slow.trace, w);
        const long length = w.before - std::max(w.after, 0L);
        // Every frame lasts 30 ms of the default clock, 45 ms of the slow one.
        EXPECT_NEAR(static_cast<double>(fast_swaps.size()), length / 30.0, 2.0) << w.after;
        EXPECT_NEAR(static_cast<double>(slow_swaps.size()), length / 45.0, 2.0) << w.after;
        ASSERT_FALSE(slow_swaps.empty());
        // The windows themselves keep their times.
        EXPECT_LE(slow_swaps.front()->frame_start - std::max(w.after, 0L), 46) << w.after;
        EXPECT_LE(w.before - slow_swaps.back()->frame_start, 46) << w.after;
    }
    for (const DemoRun* run : {&fast.trace, &slow.trace}) {
        for (const TraceSwap& swap : run->swaps) {
            EXPECT_FALSE(swap.frame_start >= 21200 && swap.frame_start <= 25000)
                << swap.frame_start;
        }
        ASSERT_EQ(run->loads.size(), 2u);
        EXPECT_EQ(run->loads[1].path, "data/pacman.mid");
        EXPECT_EQ(run->loads[1].at, fast.trace.loads[1].at) << "the cue at the same time";
    }

    // 15 ms fits within the 30 ms: the wait absorbs it, and nothing changes.
    ASSERT_EQ(within.trace.swaps.size(), fast.trace.swaps.size());
    for (std::size_t i = 0; i < fast.trace.swaps.size(); ++i) {
        EXPECT_EQ(within.trace.swaps[i].frame_start, fast.trace.swaps[i].frame_start);
    }
    for (long ms : {4000L, 10900L, 20000L, 26000L}) {
        EXPECT_EQ(read_text(png_at(within.dir, ms)), read_text(png_at(fast.dir, ms))) << ms;
    }
}
