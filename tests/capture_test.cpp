// capture_test.cpp -- demo-capture from outside: its pictures, its sound, its MP4, its clock
// models and its errors (the CaptureFaults suite, which CTest runs beside the rest)
//
// Pictures and MP4s are read back with ffmpeg and ffprobe, not with the capture's own
// writers.
#include "box_view.h"
#include "demo_run.h"
#include "sound/sound.h"
#include "sound/synth.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr std::size_t FRAME_BYTES = WIDTH * HEIGHT * 3;
constexpr int RATE = 44100;

struct Result {
    int status = -1;
    std::string err;
};

// The longest capture here takes a few tens of seconds on a loaded machine.
constexpr std::chrono::seconds RUN_LIMIT{300};

struct Child {
    pid_t pid = -1;
    std::string dir; // its standard output and error
};

// What a child starts with besides its arguments and environment, as a shell could set it
// up: limits (ulimit), signals ignored (nohup, a script's cmd &), standard descriptors
// closed (2>&-), another user.
struct ChildSetup {
    rlim_t open_files = 0; // when not 0, the descriptors it may hold
    std::vector<std::pair<int, rlim_t>> limits;
    std::vector<int> ignored;
    std::vector<int> closed;
    bool other_user = false; // as root: run as nobody, for whom permissions hold
};

constexpr uid_t NOBODY = 65534;

// Starts a program with args; env entries replace variables of the same name.
Child spawn(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}, const ChildSetup& setup = {}) {
    Child child;
    child.dir = make_temp_dir();
    const std::string err_path = child.dir + "/stderr";
    const std::string out_path = child.dir + "/stdout";
    child.pid = fork();
    if (child.pid == 0) {
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int output = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(output, 1);
        dup2(err, 2);
        close_range(3, ~0U, 0); // it holds only what a shell would give it
        if (setup.open_files > 0) {
            const rlimit limit = {setup.open_files, setup.open_files};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (const auto& [resource, value] : setup.limits) {
            const rlimit limit = {value, value};
            setrlimit(resource, &limit);
        }
        for (const int signal : setup.ignored) {
            std::signal(signal, SIG_IGN);
        }
        for (const int fd : setup.closed) {
            close(fd);
        }
        if (setup.other_user && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
            _exit(126);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Waits up to limit for the child; one still running then is killed (status -1).
Result finish(const Child& child, std::chrono::milliseconds limit = RUN_LIMIT,
              std::string* out = nullptr) {
    Result result;
    int status = 0;
    if (!wait_child(child.pid, limit, status)) {
        status = end_child(child.pid, SIGKILL, 5s);
        ADD_FAILURE() << "still running after " << limit.count() << " ms: killed";
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.err = read_text(child.dir + "/stderr");
    if (out) {
        *out = read_text(child.dir + "/stdout");
    }
    return result;
}

Result run(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env = {}, std::string* out = nullptr) {
    return finish(spawn(program, args, env), RUN_LIMIT, out);
}

Result capture(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}) {
    return run(DEMO_CAPTURE_PATH, args, env);
}

std::string png_at(const std::string& dir, long ms) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06ld.png", ms);
    return dir + name;
}

// A picture or a video's first frame as RGB; given a frame rate, all the video's frames
// at that rate one after another (a picture that stays on screen is in an MP4 once). The
// rate is set by the fps filter, which every ffmpeg applies alike: ffmpeg 9's
// `-fps_mode cfr -r` made 260 frames of a 4.32 s variable-rate clip at 100/3, not 144.
std::vector<std::uint8_t> decode_rgb(const std::string& path, const std::string& rate = "") {
    const std::string dir = make_temp_dir();
    std::vector<std::string> args = {"-v", "error", "-i", path};
    if (rate.empty()) {
        args.insert(args.end(), {"-frames:v", "1"});
    } else {
        args.insert(args.end(), {"-vf", "fps=" + rate});
    }
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", dir + "/frame.rgb"});
    if (run("ffmpeg", args).status != 0) {
        return {};
    }
    const std::string bytes = read_text(dir + "/frame.rgb");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool blank(const std::vector<std::uint8_t>& frame) {
    return std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b < 8; });
}

double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples; // interleaved
};

Wav read_wav(const std::string& path) {
    const std::string bytes = read_text(path);
    Wav wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ")) {
        return wav;
    }
    auto le = [&bytes](std::size_t at, int count) {
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) {
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        }
        return value;
    };
    wav.channels = static_cast<int>(le(22, 2));
    wav.rate = static_cast<int>(le(24, 4));
    const std::size_t data = le(40, 4);
    wav.samples.resize(std::min(data, bytes.size() - 44) / 2);
    std::copy_n(bytes.data() + 44, wav.samples.size() * 2,
                reinterpret_cast<char*>(wav.samples.data()));
    return wav;
}

int peak(const Wav& wav, double from_s, double to_s) {
    int most = 0;
    const std::size_t first = static_cast<std::size_t>(from_s * wav.rate) * 2;
    const std::size_t last =
        std::min(wav.samples.size(), static_cast<std::size_t>(to_s * wav.rate) * 2);
    for (std::size_t i = first; i < last; ++i) {
        most = std::max(most, std::abs(static_cast<int>(wav.samples[i])));
    }
    return most;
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
        EXPECT_GT(peak(o.wav, t, t + 0.5), 300) << "the music sounds from " << t << " s";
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
// are left out of the comparison.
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
    auto mono = [](const std::vector<std::int16_t>& s, std::size_t frame) {
        return static_cast<double>(s[2 * frame]) + s[2 * frame + 1];
    };
    double opening_energy = 0;
    for (std::size_t i = 0; i < length; ++i) {
        opening_energy += mono(opening, skip + i) * mono(opening, skip + i);
    }
    ASSERT_GT(opening_energy, 0.0);
    double best = 0;
    std::size_t best_at = 0;
    for (std::size_t at = RATE * 8 / 10; at < RATE * 32 / 10; ++at) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = mono(wav.samples, at + skip + i);
            dot += x * mono(opening, skip + i);
            energy += x * x;
        }
        const double ncc = energy > 0 ? dot / std::sqrt(energy * opening_energy) : 0.0;
        if (ncc > best) {
            best = ncc;
            best_at = at;
        }
    }
    std::printf("the chase song's opening matches %.2f at %.3f s\n", best,
                static_cast<double>(best_at) / RATE);
    EXPECT_GT(best, 0.9) << "the chase song does not start from its beginning";
    EXPECT_NEAR(static_cast<double>(best_at) / RATE, 1.701, 0.03) << "the change is at the cue";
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
        std::map<std::string, std::string> env;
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

TEST(Capture, TheVideoIsH264AndAacOfTheRightLengthAndTheSameEveryTime) {
    const std::string dir = make_temp_dir();
    const std::string mp4 = dir + "/part.mp4";
    const Result result = capture({"--from", "10", "--until", "12.5", "--video", mp4, "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;

    std::string probe;
    ASSERT_EQ(run("ffprobe",
                  {"-v", "error", "-show_entries",
                   "stream=codec_type,codec_name,width,height,duration,nb_frames,r_frame_rate",
                   "-of", "compact=p=0:nk=0", mp4},
                  {}, &probe)
                  .status,
              0);
    std::vector<std::string> streams;
    for (std::size_t pos = 0, end; (end = probe.find('\n', pos)) != std::string::npos;
         pos = end + 1) {
        streams.push_back(probe.substr(pos, end - pos));
    }
    ASSERT_EQ(streams.size(), 2u) << probe;
    EXPECT_NE(streams[0].find("codec_name=h264|codec_type=video|width=800|height=600"),
              std::string::npos)
        << streams[0];
    // One video frame for each 30 ms the demo draws: 2.5 s take 83 and a third.
    EXPECT_NE(streams[0].find("r_frame_rate=100/3"), std::string::npos) << streams[0];
    EXPECT_NE(streams[0].find("nb_frames=84"), std::string::npos) << streams[0];
    EXPECT_NE(streams[1].find("codec_name=aac|codec_type=audio"), std::string::npos) << streams[1];
    for (const std::string& stream : streams) {
        const std::size_t at = stream.find("duration=");
        ASSERT_NE(at, std::string::npos) << stream;
        EXPECT_NEAR(std::stod(stream.substr(at + 9)), 2.5, 0.03) << stream;
    }

    // ffmpeg's own output is deterministic too.
    const Result again =
        capture({"--from", "10", "--until", "12.5", "--video", dir + "/again.mp4", "--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_text(dir + "/again.mp4"), read_text(mp4));
}

// Each video frame shows the last frame swapped up to half a frame after its time: at the
// default rate, the frame on screen nearest its time. Past 25 s the demo swaps at 30 ms
// steps from 25.001 s, 11 ms after each 30 ms step of a video that starts at 25.5 s, so
// that frame and the last one swapped before the video frame's time differ at every
// frame, at each rate.
TEST(Capture, EachVideoFrameShowsTheFrameSwappedLastByHalfAFrameAfterItsTime) {
    constexpr long FROM_MS = 25500;
    constexpr long UNTIL_MS = 25800;
    std::string at; // a PNG of every swap from 25.481 s on
    std::vector<long> swaps;
    for (long ms = 25481; ms <= UNTIL_MS; ms += 30) {
        swaps.push_back(ms);
        at += (at.empty() ? "" : ",") + std::to_string(ms / 1000.0);
    }
    struct Row {
        const char* fps; // none: the default
        const char* rate;
        long frames;
        double frames_per_s;
    };
    for (const Row& row : {Row{nullptr, "100/3", 10, 100.0 / 3.0}, Row{"20", "20", 6, 20.0},
                           Row{"50/2", "25", 8, 25.0}}) {
        SCOPED_TRACE(row.fps ? row.fps : "the default rate");
        const std::string dir = make_temp_dir();
        std::vector<std::string> args = {"--from",   std::to_string(FROM_MS / 1000.0),
                                         "--until",  std::to_string(UNTIL_MS / 1000.0),
                                         "--video",  dir + "/part.mp4",
                                         "--frames", dir,
                                         "--at",     at,
                                         "--trace",  dir + "/trace",
                                         "--quiet"};
        if (row.fps) {
            args.insert(args.end(), {"--fps", row.fps});
        }
        const Result result = capture(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const DemoRun trace = demo_trace_parse(read_text(dir + "/trace"));
        for (const long swap : swaps) {
            EXPECT_TRUE(std::any_of(trace.swaps.begin(), trace.swaps.end(),
                                    [&](const TraceSwap& s) { return s.now == swap; }))
                << "the demo swaps at " << swap << " ms";
        }
        std::vector<std::vector<std::uint8_t>> pngs;
        for (const long swap : swaps) {
            pngs.push_back(decode_rgb(png_at(dir, swap)));
            ASSERT_EQ(pngs.back().size(), FRAME_BYTES) << swap;
        }
        const std::vector<std::uint8_t> video = decode_rgb(dir + "/part.mp4", row.rate);
        ASSERT_EQ(video.size(), FRAME_BYTES * row.frames);
        for (long n = 0; n < row.frames; ++n) {
            const double time_ms = FROM_MS + 1000.0 * n / row.frames_per_s;
            const double half_ms = 500.0 / row.frames_per_s;
            const std::size_t shown = static_cast<std::size_t>(
                std::upper_bound(swaps.begin(), swaps.end(), time_ms + half_ms) - swaps.begin() -
                1);
            const std::vector<std::uint8_t> frame(video.begin() + n * FRAME_BYTES,
                                                  video.begin() + (n + 1) * FRAME_BYTES);
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < pngs.size(); ++i) {
                if (mean_difference(frame, pngs[i]) < mean_difference(frame, pngs[nearest])) {
                    nearest = i;
                }
            }
            EXPECT_EQ(swaps[nearest], swaps[shown]) << "video frame " << n << " at " << time_ms;
            EXPECT_LT(mean_difference(frame, pngs[shown]), 6.0) << "video frame " << n;
        }
    }
}

// Both streams last the span asked for, also where a picture stays on screen at the
// start (the opening's first five seconds) or at the end (the pause at 21 s): libx264's
// B-frames once took the video's stream 2.1 s short of its sound over the whole demo.
TEST(Capture, BothStreamsLastTheWholeSpanWithAStillAtEitherEnd) {
    struct Row {
        const char* from;
        const char* until;
        double seconds;
    };
    for (const Row& row : {Row{"0", "6", 6.0}, Row{"19", "23.98", 4.98}}) {
        SCOPED_TRACE(std::string(row.from) + " to " + row.until);
        const std::string dir = make_temp_dir();
        const std::string mp4 = dir + "/part.mp4";
        const Result result =
            capture({"--from", row.from, "--until", row.until, "--video", mp4, "--quiet"});
        ASSERT_EQ(result.status, 0) << result.err;
        std::string probe;
        ASSERT_EQ(run("ffprobe",
                      {"-v", "error", "-show_entries", "stream=codec_type,start_time,duration",
                       "-show_entries", "format=duration", "-of", "compact=p=0:nk=1", mp4},
                      {}, &probe)
                      .status,
                  0);
        std::istringstream lines(probe);
        std::vector<std::string> fields;
        for (std::string field; std::getline(lines, field, '|');) {
            std::istringstream parts(field);
            for (std::string part; parts >> part;) {
                fields.push_back(part);
            }
        }
        // video|start|duration, audio|start|duration, then the file's duration
        ASSERT_EQ(fields.size(), 7u) << probe;
        EXPECT_EQ(fields[0], "video") << probe;
        EXPECT_EQ(fields[3], "audio") << probe;
        for (const std::size_t at : {std::size_t{1}, std::size_t{4}}) {
            EXPECT_NEAR(std::stod(fields[at]), 0.0, 1e-6) << probe;
        }
        for (const std::size_t at : {std::size_t{2}, std::size_t{5}, std::size_t{6}}) {
            EXPECT_NEAR(std::stod(fields[at]), row.seconds, 0.0015) << probe;
        }
    }
}

// The README's command for a copy at a constant rate, run as it stands there, on a clip
// across the pause at 21 s: 100/3 frames a second for the whole length, none past it.
TEST(Capture, TheReadmesConstantRateCopyHasEveryFrameOfTheWholeLength) {
    std::string line;
    std::istringstream readme(read_text(std::string(DEMO_SOURCE_DIR) + "/README.md"));
    for (std::string each; std::getline(readme, each);) {
        if (each.rfind("    ffmpeg -i demo.mp4 -vf fps=", 0) == 0) {
            line = each;
        }
    }
    ASSERT_FALSE(line.empty()) << "the README shows no constant-rate copy";
    const std::string dir = make_temp_dir();
    const Result result =
        capture({"--from", "19", "--until", "25.6", "--video", dir + "/demo.mp4", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Result copy = run("sh", {"-c", "cd '" + dir + "' && " + line});
    ASSERT_EQ(copy.status, 0) << line << "\n" << copy.err;

    std::string probe;
    ASSERT_EQ(run("ffprobe",
                  {"-v", "error", "-count_frames", "-show_entries",
                   "stream=codec_type,duration,nb_read_frames,r_frame_rate", "-show_entries",
                   "format=duration", "-of", "compact=p=0:nk=0", dir + "/demo-cfr.mp4"},
                  {}, &probe)
                  .status,
              0);
    // 6.6 s at 100/3 frames a second.
    EXPECT_NE(
        probe.find("codec_type=video|r_frame_rate=100/3|duration=6.600000|nb_read_frames=220"),
        std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_type=audio|r_frame_rate=0/0|duration=6.600000"), std::string::npos)
        << probe;
    EXPECT_NE(probe.find("\nduration=6.600000\n"), std::string::npos) << "the file's\n" << probe;
}

// A picture that stays on screen goes into the MP4 once and lasts until the next: the
// demo draws nothing from 21.18 s to 25 s, while the next song loads. Played at the
// frame rate, the video shows that picture all the while, and lasts as long as its sound.
TEST(Capture, APictureThatStaysOnScreenIsInTheVideoOnce) {
    const std::string dir = make_temp_dir();
    const std::string mp4 = dir + "/still.mp4";
    const Result result = capture({"--from", "21", "--until", "25.3", "--video", mp4, "--frames",
                                   dir, "--at", "21.3,23,24.9", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string probe;
    ASSERT_EQ(run("ffprobe",
                  {"-v", "error", "-show_entries", "stream=codec_type,nb_frames", "-show_entries",
                   "format=duration", "-of", "compact=p=0:nk=0", mp4},
                  {}, &probe)
                  .status,
              0);
    // 4.3 s take 144 video frames; about 6 before the pause, 1 for it and 10 after it.
    const std::size_t frames_at = probe.find("codec_type=video|nb_frames=");
    ASSERT_NE(frames_at, std::string::npos) << probe;
    const long frames = std::stol(probe.substr(frames_at + 27));
    EXPECT_GE(frames, 12) << probe;
    EXPECT_LE(frames, 24) << probe;
    const std::size_t duration_at = probe.find("duration=");
    ASSERT_NE(duration_at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(duration_at + 9)), 4.3, 0.03) << probe;

    const std::vector<std::uint8_t> video = decode_rgb(mp4, "100/3");
    ASSERT_EQ(video.size(), FRAME_BYTES * 144);
    const std::vector<std::uint8_t> still = decode_rgb(png_at(dir, 23000));
    ASSERT_EQ(still.size(), FRAME_BYTES);
    EXPECT_EQ(decode_rgb(png_at(dir, 21300)), still) << "the picture before the pause stays";
    EXPECT_EQ(decode_rgb(png_at(dir, 24900)), still);
    for (long n = 12; n < 126; n += 6) { // 21.36 s to 24.78 s
        const std::vector<std::uint8_t> frame(video.begin() + n * FRAME_BYTES,
                                              video.begin() + (n + 1) * FRAME_BYTES);
        EXPECT_LT(mean_difference(frame, still), 3.0) << "video frame " << n;
    }
}

// Two captures of the same 20 s at once, so that each finds the machine busy in its own
// way and the pipes reach ffmpeg at other moments: the same MP4, byte for byte. (A
// stretch this long: ffmpeg's frame handling once set two runs apart from 16 s on.)
TEST(Capture, TwoCapturesAtOnceOfTwentySecondsGiveTheSameMp4) {
    const std::string dir = make_temp_dir();
    std::vector<Child> children;
    for (const char* name : {"/a.mp4", "/b.mp4"}) {
        children.push_back(spawn(
            DEMO_CAPTURE_PATH, {"--from", "0", "--until", "20", "--video", dir + name, "--quiet"}));
    }
    for (const Child& child : children) {
        const Result result = finish(child);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    const std::string a = read_text(dir + "/a.mp4");
    ASSERT_GT(a.size(), 100000u) << "20 s of video";
    EXPECT_TRUE(a == read_text(dir + "/b.mp4")) << "the two MP4s differ";
}

// The MP4 does not follow the processors the capture may use: libx264 picked its thread
// count from them, and one core, two and all gave three files. Three captures of the same
// 20 s at once, pinned to one core, to two and to all of them (taskset), with llvmpipe's
// threads as the capture sets them and with one.
TEST(Capture, OneCoreTwoOrAllGiveTheSameMp4) {
    const std::string dir = make_temp_dir();
    const std::string all = "0-" + std::to_string(std::thread::hardware_concurrency() - 1);
    struct Row {
        std::string cpus;
        std::map<std::string, std::string> env;
    };
    const std::vector<Row> rows = {
        {"0", {}}, {"0,1", {{"LP_NUM_THREADS", "1"}}}, {all, {}}, {all, {{"LP_NUM_THREADS", "1"}}}};
    std::vector<Child> children;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        children.push_back(spawn("taskset",
                                 {"-c", rows[i].cpus, DEMO_CAPTURE_PATH, "--until", "20", "--video",
                                  dir + "/" + std::to_string(i) + ".mp4", "--quiet"},
                                 rows[i].env));
    }
    for (const Child& child : children) {
        const Result result = finish(child);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    const std::string first = read_text(dir + "/0.mp4");
    ASSERT_GT(first.size(), 100000u) << "20 s of video";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(read_text(dir + "/" + std::to_string(i) + ".mp4") == first)
            << "pinned to " << rows[i].cpus << " the MP4 differs from one core's";
    }
}

// A picture file through an ffmpeg filter (crop, scale), as RGB.
std::vector<std::uint8_t> decode_rgb_through(const std::string& path, const std::string& filter) {
    const std::string dir = make_temp_dir();
    if (run("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-vf", filter, "-f", "rawvideo",
                       "-pix_fmt", "rgb24", dir + "/frame.rgb"})
            .status != 0) {
        return {};
    }
    const std::string bytes = read_text(dir + "/frame.rgb");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The energy of an RGB picture's changes from each pixel to the next across and down: an
// edge spread over more pixels has less of it.
double detail(const std::vector<std::uint8_t>& rgb, int width, int height) {
    double sum = 0.0;
    const auto at = [&](int x, int y, int c) {
        return int(rgb[(std::size_t(y) * width + x) * 3 + c]);
    };
    for (int y = 0; y + 1 < height; ++y) {
        for (int x = 0; x + 1 < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int across = at(x + 1, y, c) - at(x, y, c);
                const int down = at(x, y + 1, c) - at(x, y, c);
                sum += across * across + down * down;
            }
        }
    }
    return sum / (double(width) * height);
}

// --size: the demo drawn at that resolution, as large as fits and centred, black around it.
// Its picture brought down to 800 x 600 is the default frame's, within what the finer
// rendering changes, and it holds more detail than the default frame scaled up to its
// size. In a window 800 wide and taller than 4:3 the picture is the default frame itself.
// The MP4 has the size too, with black bars.
TEST(Capture, ALargerSizeDrawsTheSamePictureSharperWithBlackBars) {
    struct Box {
        int x, y, width, height; // from the top left
    };
    struct Row {
        const char* size;
        int width, height;
        Box box;        // where the picture lies
        double closest; // largest mean difference from the default frame, brought down
    };
    const std::vector<Row> rows = {
        {"1920x1080", 1920, 1080, {240, 0, 1440, 1080}, 4.0},
        // (Mesa clips what crosses the viewport's edge a little otherwise when the viewport
        // is not the whole window: a handful of edge pixels differ by one.)
        {"800x1000", 800, 1000, {0, 200, 800, 600}, 0.001},
    };
    const std::string plain = make_temp_dir();
    // The opening's box and the chase's rows, the video's first frame showing the last of
    // them (the frame swapped last by half a frame after 19.9 s).
    // The opening's box is texture to its edges, magnified either way: it gains least.
    struct Moment {
        long ms;
        double sharper; // at least this much more detail than the default frame scaled up
    };
    const char* at = "3,16,19.915";
    const std::vector<Moment> moments = {{3000, 1.04}, {16000, 1.15}, {19915, 1.15}};
    ASSERT_EQ(capture({"--frames", plain, "--at", at, "--quiet"}).status, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string dir = make_temp_dir();
        const Result result =
            capture({"--size", row.size, "--frames", dir, "--at", at, "--video", dir + "/v.mp4",
                     "--from", "19.9", "--until", "20", "--quiet"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Box& b = row.box;
        const std::string crop = "crop=" + std::to_string(b.width) + ":" +
                                 std::to_string(b.height) + ":" + std::to_string(b.x) + ":" +
                                 std::to_string(b.y);
        for (const auto& [ms, sharper] : moments) {
            SCOPED_TRACE(ms);
            const std::vector<std::uint8_t> whole = decode_rgb(png_at(dir, ms));
            ASSERT_EQ(whole.size(), std::size_t(row.width) * row.height * 3);
            std::size_t lit_outside = 0;
            for (int y = 0; y < row.height; ++y) {
                for (int x = 0; x < row.width; ++x) {
                    const bool inside =
                        x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
                    const std::size_t i = (std::size_t(y) * row.width + x) * 3;
                    lit_outside += !inside && (whole[i] | whole[i + 1] | whole[i + 2]) != 0;
                }
            }
            EXPECT_EQ(lit_outside, 0u) << "pixels outside the picture that are not black";
            if (ms == moments.back().ms) { // the MP4's first frame shows the same
                const std::vector<std::uint8_t> video = decode_rgb(dir + "/v.mp4");
                ASSERT_EQ(video.size(), whole.size());
                EXPECT_LT(mean_difference(video, whole), 3.0);
                int brightest_outside = 0;
                for (int y = 0; y < row.height; ++y) {
                    for (int x = 0; x < row.width; ++x) {
                        if (x < b.x - 2 || x >= b.x + b.width + 2 || y < b.y - 2 ||
                            y >= b.y + b.height + 2) {
                            const std::size_t i = (std::size_t(y) * row.width + x) * 3;
                            brightest_outside = std::max({brightest_outside, int(video[i]),
                                                          int(video[i + 1]), int(video[i + 2])});
                        }
                    }
                }
                EXPECT_LE(brightest_outside, 2) << "the MP4's bars";
            }

            const std::vector<std::uint8_t> small =
                decode_rgb_through(png_at(dir, ms), crop + ",scale=800:600:flags=area");
            const std::vector<std::uint8_t> reference = decode_rgb(png_at(plain, ms));
            ASSERT_EQ(small.size(), FRAME_BYTES);
            ASSERT_EQ(reference.size(), FRAME_BYTES);
            EXPECT_LE(mean_difference(small, reference), row.closest);
            if (b.width > WIDTH) {
                const std::vector<std::uint8_t> drawn = decode_rgb_through(png_at(dir, ms), crop);
                const std::vector<std::uint8_t> scaled_up = decode_rgb_through(
                    png_at(plain, ms), "scale=" + std::to_string(b.width) + ":" +
                                           std::to_string(b.height) + ":flags=bicubic");
                EXPECT_GT(detail(drawn, b.width, b.height),
                          sharper * detail(scaled_up, b.width, b.height));
            }
        }
        std::string probe;
        ASSERT_EQ(run("ffprobe",
                      {"-v", "error", "-select_streams", "v", "-show_entries",
                       "stream=width,height", "-of", "compact=p=0:nk=0", dir + "/v.mp4"},
                      {}, &probe)
                      .status,
                  0);
        EXPECT_EQ(probe, "width=" + std::to_string(row.width) +
                             "|height=" + std::to_string(row.height) + "\n");
    }
}

// The MP4's packets lie in the file in the order of their times, the two streams
// interleaved, however far libx264 holds the video back: at 1 frame a second its thirty
// frames of delay are half a minute, and the muxer once wrote the sound ahead of it, in
// the order ffmpeg 7's threads happened to hand the packets over (whole captures on
// Debian 13 differed in their index from 167 s on, where the pictures change slowly).
TEST(Capture, TheMp4HoldsItsPacketsInTheOrderOfTheirTimes) {
    const std::string dir = make_temp_dir();
    const std::string mp4 = dir + "/slow.mp4";
    const Result result = capture({"--until", "20", "--fps", "1", "--video", mp4, "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string probe;
    ASSERT_EQ(run("ffprobe",
                  {"-v", "error", "-show_entries", "packet=stream_index,dts_time,pos", "-of",
                   "csv=p=0", mp4},
                  {}, &probe)
                  .status,
              0);
    std::vector<std::tuple<long, double, int>> packets; // where, when, which stream
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);) {
        int stream = -1;
        double dts = 0.0;
        long pos = -1;
        if (std::sscanf(line.c_str(), "%d,%lf,%ld", &stream, &dts, &pos) == 3) {
            packets.emplace_back(pos, dts, stream);
        }
    }
    ASSERT_GT(packets.size(), 800u) << probe; // 20 s of AAC frames and 20 video frames
    std::sort(packets.begin(), packets.end());
    for (std::size_t i = 1; i < packets.size(); ++i) {
        const auto& [pos, dts, stream] = packets[i];
        const double before = std::get<1>(packets[i - 1]);
        ASSERT_GE(dts, before - 1e-5) << "stream " << stream << " at " << dts << " s lies after "
                                      << before << " s, at byte " << pos;
    }
}

namespace {

// What a folder holds, hidden files too: a capture that fails leaves it as it was.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += name + " ";
    }
    return text;
}

// A character device of the test's own, made with mknod where the test runs as root, so
// that a capture that removed it would remove nothing of the system's; elsewhere the
// system's own (which a user cannot remove).
std::string device(const std::string& dir, const std::string& name, unsigned major, unsigned minor,
                   const std::string& system_path) {
    const std::string path = dir + "/" + name;
    if (geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0) {
        return path;
    }
    return system_path;
}

bool is_device(const std::string& path, unsigned major, unsigned minor) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == makedev(major, minor);
}

bool is_fifo(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A stand-in for ffmpeg in dir, first on PATH: it notes its process id in dir/ffmpeg.pid
// and then runs body.
std::map<std::string, std::string> stand_in_ffmpeg(const std::string& dir,
                                                   const std::string& body) {
    const std::string script = dir + "/ffmpeg";
    std::ofstream(script) << "#!/bin/sh\necho $$ >'" << dir << "/ffmpeg.pid'\n" << body << "\n";
    chmod(script.c_str(), 0755);
    return {{"PATH", dir + ":/usr/bin:/bin"}};
}

// Whether the stand-in that noted its id in dir is still running (a zombie has ended).
bool stand_in_running(const std::string& dir) {
    const std::string pid = read_text(dir + "/ffmpeg.pid");
    if (pid.empty()) {
        return false;
    }
    const std::string stat = read_text("/proc/" + std::to_string(std::stol(pid)) + "/stat");
    const std::size_t state = stat.rfind(") ");
    return state != std::string::npos && stat[state + 2] != 'Z';
}

// Whether dir holds a hidden file whose name begins with prefix (a capture's temporary).
bool holds_temporary(const std::string& dir, const std::string& prefix) {
    for (const std::string& name : listing(dir)) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

struct BadUse {
    std::vector<std::string> args;
    const char* says;
};

const BadUse BAD_USES[] = {
    {{}, "nothing to record"},
    {{"--video"}, "--video needs a value"},
    {{"--wav", "x.wav", "--loud"}, "unknown option '--loud'"},
    {{"--wav", "x.wav", "--fps", "0"},
     "--fps needs frames a second from 1 to 240, as N or N/D, not '0'"},
    {{"--wav", "x.wav", "--fps", "30x"}, "--fps needs frames a second"},
    {{"--wav", "x.wav", "--fps", "241"}, "--fps needs frames a second from 1 to 240"},
    {{"--wav", "x.wav", "--fps", "481/2"}, "--fps needs frames a second from 1 to 240"},
    {{"--wav", "x.wav", "--fps", "1/2"}, "--fps needs frames a second from 1 to 240"},
    {{"--wav", "x.wav", "--fps", "100/0"}, "--fps needs frames a second"},
    {{"--wav", "x.wav", "--fps", "100/"}, "--fps needs frames a second"},
    {{"--wav", "x.wav", "--fps", "/3"}, "--fps needs frames a second"},
    {{"--wav", "x.wav", "--fps", "-100/-3"}, "--fps needs frames a second"},
    {{"--wav", "x.wav", "--fps", "99999999999999999999/3"}, "--fps needs frames a second"},
    {{"--wav", "x.wav", "--until", "178"}, "--until needs a time in seconds from 0 to 177"},
    {{"--wav", "x.wav", "--from", "-1"}, "--from needs a time in seconds"},
    {{"--wav", "x.wav", "--from", "9", "--until", "9"}, "--from must come before --until"},
    {{"--wav", "x.wav", "--frame-cost", "fast"}, "--frame-cost needs milliseconds"},
    {{"--wav", "x.wav", "--frame-cost", "10001"},
     "--frame-cost needs milliseconds from 0 to 10000, not '10001'"},
    {{"--wav", "x.wav", "--preset", "quick"},
     "--preset needs one of ultrafast, superfast, veryfast, faster, fast, medium, slow, not "
     "'quick'"},
    {{"--frames", "d", "--at", "3", "--size", "801x600"},
     "--size needs WIDTHxHEIGHT in even numbers from 800x600 to 3840x2160, not '801x600'"},
    {{"--frames", "d", "--at", "3", "--size", "640x480"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "3842x2160"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "1920x2162"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "1920x"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "1920X1080"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "+1920x1080"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "1920x1080x"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d", "--at", "3", "--size", "0001920x1080"}, "--size needs WIDTHxHEIGHT"},
    {{"--frames", "d"}, "--frames and --at go together"},
    {{"--wav", "x.wav", "--at", "3"}, "--frames and --at go together"},
    {{"--frames", "d", "--at", "3,x"}, "--at needs a time in seconds"},
    {{"--frames", "d", "--at", "1,,2"}, "--at needs a time in seconds from 0 to 177, not ''"},
    {{"--frames", "d", "--at", "13", "--until", "12"}, "--at asks for a picture after --until"},
    // An option where a value belongs is not taken for a file name.
    {{"--wav", "--quiet"}, "--wav needs a value, not the option '--quiet'"},
    {{"--frames", "--at", "3"}, "--frames needs a value, not the option '--at'"},
    // --help after a bad option does not hide it.
    {{"--fps", "0", "--help"}, "--fps needs frames a second from 1 to 240, as N or N/D, not '0'"},
    {{"--loud", "--help"}, "unknown option '--loud'"},
    // Two outputs on one file would write over each other, however the path is spelled.
    {{"--video", "x.wav", "--wav", "x.wav"}, "--video and --wav name the same file"},
    {{"--wav", "x.wav", "--trace", "./x.wav"}, "--wav and --trace name the same file"},
    {{"--wav", "held.wav", "--trace", "link.wav"}, "--wav and --trace name the same file"},
    {{"--wav", "d", "--frames", "d", "--at", "1"}, "--wav and --frames name the same file"},
    // A picture would be renamed over the other output at the end.
    {{"--frames", "d", "--at", "1", "--wav", "d/frame_001000.png"},
     "--frames' picture DIR/d/frame_001000.png and --wav name the same file"},
    {{"--frames", "d", "--at", "0.5,2", "--video", "d/frame_002000.png"},
     "--frames' picture DIR/d/frame_002000.png and --video name the same file"},
    {{"--frames", "d", "--at", "1", "--trace", "d/frame_001000.png"},
     "--frames' picture DIR/d/frame_001000.png and --trace name the same file"},
    // An empty name (an unset variable in a script) records nothing.
    {{"--wav", ""}, "--wav needs a file name, not ''"},
    {{"--wav", "x.wav", "--trace", ""}, "--trace needs a file name, not ''"},
    {{"--wav", "x.wav", "--video", ""}, "--video needs a file name, not ''"},
    {{"--frames", "", "--at", "1"}, "--frames needs a file name, not ''"},
    {{"--wav", "x.wav", "--data", ""}, "--data needs a file name, not ''"},
    // The data's folder is entered before anything is made.
    {{"--wav", "x.wav", "--data", "missing"},
     "--data names a folder that cannot be entered, DIR/missing: No such file or directory"},
    // A folder without data/ (the data folder itself, say) would give a silent WAV of
    // placeholder pictures.
    {{"--wav", "x.wav", "--data", "here"}, "--data names a folder without data/ in it, DIR"},
};

} // namespace

TEST(CaptureFaults, BadOptionsExitTwoWithTheUsage) {
    const std::string dir = make_temp_dir();
    // An existing file and a second name for it.
    std::ofstream(dir + "/held.wav") << "held";
    ASSERT_EQ(link((dir + "/held.wav").c_str(), (dir + "/link.wav").c_str()), 0);
    const std::vector<std::string> before = listing(dir);
    for (const BadUse& bad : BAD_USES) {
        std::vector<std::string> args = bad.args;
        for (std::string& arg : args) {
            if (arg == "x.wav" || arg == "d" || arg == "held.wav" || arg == "link.wav" ||
                arg == "missing" || arg.rfind("d/", 0) == 0) {
                arg = dir + "/" + arg;
            } else if (arg == "here") {
                arg = dir;
            } else if (arg.rfind("./", 0) == 0) {
                arg = dir + arg.substr(1);
            }
        }
        std::string says = std::string("demo-capture: ") + bad.says;
        if (const std::size_t at = says.find("DIR"); at != std::string::npos) {
            says.replace(at, 3, dir);
        }
        const Result result = capture(args);
        EXPECT_EQ(result.status, 2) << bad.says;
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("usage: demo-capture"), std::string::npos) << bad.says;
        EXPECT_EQ(listing(dir), before) << bad.says << ": nothing written";
        EXPECT_EQ(read_text(dir + "/held.wav"), "held") << bad.says;
    }
}

namespace {

// Each option's row in the usage: its name and the name of its value ("": none).
const std::pair<const char*, const char*> USAGE_ROWS[] = {
    {"--video", "FILE.mp4"}, {"--wav", "FILE.wav"},  {"--frames", "DIR"}, {"--at", "S[,S...]"},
    {"--from", "S"},         {"--until", "S"},       {"--fps", "N[/D]"},  {"--size", "WxH"},
    {"--preset", "NAME"},    {"--frame-cost", "MS"}, {"--trace", "FILE"}, {"--data", "DIR"},
    {"--quiet", ""},         {"--help", ""},
};

} // namespace

// --help prints on standard output the usage that bad usage prints after its message,
// each option on a row with its help in one column below the other, and each option it
// lists is taken as it says: with a value where it names one.
TEST(CaptureFaults, HelpGivesTheUsageAndEachOptionInItIsTakenAsItSays) {
    std::string help;
    const Result result = run(DEMO_CAPTURE_PATH, {"--help"}, {}, &help);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(help.rfind("usage: demo-capture [OPTION]...\n", 0), 0u) << help;
    EXPECT_EQ(capture({"--loud"}).err, "demo-capture: unknown option '--loud'\n" + help);
    // Run by another name (the installed launcher runs it as coco-demo-capture), it says that
    // one, in its usage and in its messages.
    const std::string dir = make_temp_dir();
    const std::string renamed = dir + "/coco-demo-capture";
    ASSERT_EQ(symlink(DEMO_CAPTURE_PATH, renamed.c_str()), 0) << std::strerror(errno);
    std::string renamed_help;
    EXPECT_EQ(run(renamed, {"--help"}, {}, &renamed_help).status, 0);
    EXPECT_EQ(renamed_help.rfind("usage: coco-demo-capture [OPTION]...\n", 0), 0u) << renamed_help;
    EXPECT_EQ(run(renamed, {"--loud"}).err,
              "coco-demo-capture: unknown option '--loud'\n" + renamed_help);

    constexpr std::size_t HELP_COLUMN = 21; // the characters before each line's help
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != ' ') {
            continue;
        }
        ASSERT_GT(line.size(), HELP_COLUMN) << line;
        EXPECT_NE(line[HELP_COLUMN], ' ') << "the help's column: " << line;
        EXPECT_EQ(line[HELP_COLUMN - 1], ' ') << "the help's column: " << line;
        if (line.rfind("  --", 0) != 0) {
            EXPECT_EQ(line.find_first_not_of(' '), HELP_COLUMN) << "a further line: " << line;
            continue;
        }
        std::string left = line.substr(2, HELP_COLUMN - 2);
        left.erase(left.find_last_not_of(' ') + 1);
        const std::size_t space = left.find(' ');
        rows.emplace_back(left.substr(0, space),
                          space == std::string::npos ? "" : left.substr(space + 1));
    }
    ASSERT_EQ(rows.size(), std::size(USAGE_ROWS)) << help;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, USAGE_ROWS[i].first);
        EXPECT_EQ(rows[i].second, USAGE_ROWS[i].second);
        const std::string& option = rows[i].first;
        if (option == "--help") {
            continue;
        }
        const Result taken = capture({option, "--quiet"});
        EXPECT_EQ(taken.status, 2) << option;
        const std::string says = rows[i].second.empty()
                                     ? "nothing to record: give --video, --wav or --frames"
                                     : option + " needs a value, not the option '--quiet'";
        EXPECT_EQ(taken.err.rfind("demo-capture: " + says + "\n", 0), 0u) << taken.err;
    }
}

TEST(CaptureFaults, AMissingFfmpegIsNamedWithItsPackage) {
    const std::string dir = make_temp_dir();
    const Result result = capture({"--video", dir + "/x.mp4", "--quiet"}, {{"PATH", dir}});
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.err.find("--video needs the ffmpeg program, which is not on PATH; it comes "
                              "in the Debian package ffmpeg"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.mp4"));
}

namespace {

// Stand-ins for an ffmpeg that fails: with its last words, without a word, by no longer
// taking what the capture writes (on a full disk ffmpeg reports the error and may then
// wait for ever), or by never ending once it has read everything.
struct FfmpegFault {
    const char* name;
    const char* body; // of the stand-in's script
    const char* says;
    const char* until = "60"; // the capture's length
};

const FfmpegFault FFMPEG_FAULTS[] = {
    {"its last lines",
     "for i in 1 2 3 4 5 6 7 8 9 10; do echo \"line $i\" >&2; done\n"
     "echo 'Unknown encoder libx264' >&2\nexit 1",
     "demo-capture: ffmpeg failed (exit status 1):\nline 4\nline 5\nline 6\nline 7\nline 8\n"
     "line 9\nline 10\nUnknown encoder libx264\n"},
    {"exits without a word", "exit 1",
     "demo-capture: ffmpeg ended without a message (exit status 1)\n"},
    {"killed", "kill -KILL $$",
     "demo-capture: ffmpeg ended without a message (killed by signal 9)\n"},
    {"reports a full disk and waits",
     "echo 'av_interleaved_write_frame(): No space left on device' >&2\nexec sleep 120",
     "demo-capture: ffmpeg took nothing for 2 s:\n"
     "av_interleaved_write_frame(): No space left on device\n"},
    {"stops reading without a word", "exec sleep 120",
     "demo-capture: ffmpeg took nothing for 10 s, and said nothing\n"},
    // Success is more than its word: the MP4 must be whole.
    {"takes everything, writes nothing and exits 0",
     "cat <&3 >/dev/null & cat <&4 >/dev/null; wait; exit 0",
     "demo-capture: ffmpeg ended without writing a whole MP4: the file is empty\n"},
    {"writes a header alone and exits 0",
     "cat <&3 >/dev/null & cat <&4 >/dev/null; wait\nfor last; do :; done\n"
     "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000' >\"$last\"; exit 0",
     "demo-capture: ffmpeg ended without writing a whole MP4: it has no index (moov)\n"},
    // A log of 256 MiB on one line, written while it takes what the capture sends (so
    // that no stall ends it first, however slow the machine): only its end is kept and
    // shown.
    {"writes a quarter of a gigabyte to its standard error",
     "cat <&3 >/dev/null & video=$!; cat <&4 >/dev/null & audio=$!\n"
     "head -c 268435456 /dev/zero | tr '\\0' x >&2; printf '\\nthe reason\\n' >&2\n"
     "kill $video $audio; exit 1",
     "xxxx\nthe reason\n"},
    // The real ffmpeg makes the whole MP4, and then its wrapper waits instead of ending.
    {"finishes and never ends", "PATH=/usr/bin:/bin ffmpeg \"$@\"\nexec sleep 120",
     "demo-capture: ffmpeg did not end within 10 s of the end of its input, and said nothing\n",
     "2"},
};

} // namespace

TEST(CaptureFaults, AFailingFfmpegIsShownWithItsLastLinesAndLeavesEveryFileAsItWas) {
    struct Run {
        std::string dir;
        Child child;
    };
    std::vector<Run> runs;
    for (const FfmpegFault& fault : FFMPEG_FAULTS) { // side by side: the stalls take seconds
        Run r;
        r.dir = make_temp_dir();
        std::ofstream(r.dir + "/old.mp4") << "an older MP4";
        std::ofstream(r.dir + "/old.wav") << "an older WAV";
        r.child = spawn(DEMO_CAPTURE_PATH,
                        {"--until", fault.until, "--video", r.dir + "/old.mp4", "--wav",
                         r.dir + "/old.wav", "--trace", r.dir + "/new.trace", "--quiet"},
                        stand_in_ffmpeg(r.dir, fault.body));
        runs.push_back(r);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const FfmpegFault& fault = FFMPEG_FAULTS[i];
        const Run& r = runs[i];
        const Result result = finish(r.child, 60s);
        EXPECT_EQ(result.status, 5) << fault.name;
        EXPECT_NE(result.err.find(fault.says), std::string::npos)
            << fault.name << ": " << result.err;
        EXPECT_EQ(result.err.find("line 2\n"), std::string::npos) << "only the last lines";
        EXPECT_LT(result.err.size(), 10000u) << fault.name << ": only the last lines";
        EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
        EXPECT_EQ(read_text(r.dir + "/old.mp4"), "an older MP4") << fault.name;
        EXPECT_EQ(read_text(r.dir + "/old.wav"), "an older WAV") << fault.name;
        EXPECT_EQ(joined(listing(r.dir)), "ffmpeg ffmpeg.pid old.mp4 old.wav ")
            << fault.name << ": no half-made file is left";
        EXPECT_FALSE(stand_in_running(r.dir)) << fault.name << ": ffmpeg is ended";
    }
}

TEST(CaptureFaults, AFullDiskEndsTheCaptureWithFfmpegsReason) {
    const std::string dir = make_temp_dir();
    const std::string full = device(dir, "full", 1, 7, "/dev/full");
    std::vector<std::string> targets = {full};
    // A file system of a few KB, where the test may mount one.
    const std::string small = dir + "/small";
    std::filesystem::create_directory(small);
    const bool mounted =
        geteuid() == 0 && mount("capture_test", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) {
        targets.push_back(small + "/x.mp4");
    }
    std::vector<Child> children;
    for (const std::string& target : targets) {
        children.push_back(
            spawn(DEMO_CAPTURE_PATH, {"--until", "30", "--video", target, "--quiet"}));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Result result = finish(children[i], 60s);
        EXPECT_EQ(result.status, 5) << targets[i];
        EXPECT_NE(result.err.find("demo-capture: ffmpeg"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(is_device(full, 1, 7)) << "the full device is written in place and kept";
    if (mounted) {
        EXPECT_EQ(joined(listing(small)), "") << "nothing is left on the full disk";
        umount2(small.c_str(), MNT_DETACH);
    }
}

namespace {

struct OutputFault {
    std::vector<std::string> args; // DIR, FILE, FIFO, FULL, READONLY, STICKY and BOUND stand
                                   // for the fixture's paths
    const char* says;              // after "demo-capture: cannot write "
    bool other_user = false;       // run as nobody, whose permissions hold
};

const OutputFault OUTPUT_FAULTS[] = {
    {{"--wav", "DIR/no/such/folder/x.wav"}, "DIR/no/such/folder/x.wav: No such file or directory"},
    {{"--video", "FILE/x.mp4"}, "FILE/x.mp4: Not a directory"},
    {{"--frames", "FILE/frames", "--at", "1"}, "FILE/frames: Not a directory"},
    {{"--wav", "DIR/x.wav", "--trace", "DIR/no/such/trace"},
     "DIR/no/such/trace: No such file or directory"},
    {{"--frames", "FILE", "--at", "1"}, "FILE: Not a directory"},
    {{"--wav", "DIR"}, "DIR: Is a directory"},
    // ffmpeg seeks in an MP4 to put its index first: a FIFO cannot take one.
    {{"--video", "FIFO"}, "FIFO: Illegal seek"},
    {{"--wav", "FULL"}, "FULL: No space left on device"},
    {{"--frames", "DIR/shots", "--at", "0.5", "--trace", "FULL"}, "FULL: No space left on device"},
    {{"--wav", "DIR/x.wav", "--video", "DIR/x.mp4", "--trace", "FULL"},
     "FULL: No space left on device"},
    // A file its owner made read-only: > and ffmpeg -y refuse it.
    {{"--wav", "READONLY"}, "READONLY: Permission denied", true},
    {{"--video", "DIR/x.mp4", "--wav", "READONLY"}, "READONLY: Permission denied", true},
    // Files a rename cannot replace are refused before anything is written: another
    // user's file in a sticky folder, a bind-mounted file (where the test may mount).
    {{"--video", "DIR/x.mp4", "--wav", "STICKY"}, "STICKY: Operation not permitted", true},
    {{"--video", "DIR/x.mp4", "--wav", "BOUND"}, "BOUND: Device or resource busy"},
    {{"--trace", "BOUND", "--frames", "DIR/shots", "--at", "0.5"},
     "BOUND: Device or resource busy"},
};

} // namespace

TEST(CaptureFaults, AnOutputThatCannotBeWrittenExitsThreeAndLeavesEveryPathAsItWas) {
    const std::string dir = make_temp_dir();
    const std::string file = dir + "/plain-file";
    std::ofstream(file) << "x";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string full = device(dir, "full", 1, 7, "/dev/full");
    // Where nobody may write (the folder is theirs) but not replace these two.
    const bool as_root = geteuid() == 0;
    const uid_t user = as_root ? NOBODY : geteuid();
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    const std::string readonly = dir + "/readonly.wav";
    std::ofstream(readonly) << "read-only";
    ASSERT_EQ(chown(readonly.c_str(), user, user), 0);
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    const std::string sticky_dir = dir + "/sticky";
    std::filesystem::create_directory(sticky_dir);
    ASSERT_EQ(chmod(sticky_dir.c_str(), 01777), 0);
    const std::string sticky = sticky_dir + "/theirs.wav";
    std::ofstream(sticky) << "theirs";
    ASSERT_EQ(chmod(sticky.c_str(), 0666), 0);
    const std::string bound = dir + "/bound.wav";
    const std::string source = dir + "/bound-source";
    std::ofstream(bound) << "bound";
    std::ofstream(source) << "mounted";
    const bool mounted =
        as_root && mount(source.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Run as nobody, the capture must be reachable: not where a folder on the way is its
    // owner's alone (a clone under /root, or a home of mode 700 as Debian 13 makes them).
    const bool nobody_reaches = as_root && [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            const bool reaches = setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 &&
                                 setuid(NOBODY) == 0 && access(DEMO_CAPTURE_PATH, X_OK) == 0 &&
                                 access(dir.c_str(), W_OK | X_OK) == 0;
            _exit(reaches ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }();
    if (as_root && !nobody_reaches) {
        std::printf("nobody cannot reach %s or %s: the cases run as nobody are left out\n",
                    DEMO_CAPTURE_PATH, dir.c_str());
    }
    const std::vector<std::string> before = listing(dir);
    auto expand = [&](std::string text) {
        for (const auto& [name, path] :
             {std::pair{"FILE", file}, std::pair{"FIFO", fifo}, std::pair{"FULL", full},
              std::pair{"READONLY", readonly}, std::pair{"STICKY", sticky},
              std::pair{"BOUND", bound}, std::pair{"DIR", dir}}) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
                text.replace(at, std::strlen(name), path);
            }
        }
        return text;
    };
    for (const OutputFault& fault : OUTPUT_FAULTS) {
        std::vector<std::string> args = {"--until", "1", "--quiet"};
        for (const std::string& arg : fault.args) {
            args.push_back(expand(arg));
        }
        const std::string all = joined(args);
        if ((!mounted && all.find(bound) != std::string::npos) ||
            (!as_root && all.find(sticky) != std::string::npos) ||
            (fault.other_user && as_root && !nobody_reaches)) {
            continue; // a case this machine cannot set up: no mount, or no other user
        }
        ChildSetup setup;
        setup.other_user = fault.other_user;
        const Result result = finish(spawn(DEMO_CAPTURE_PATH, args, {}, setup));
        const std::string says = "demo-capture: cannot write " + expand(fault.says) + "\n";
        EXPECT_EQ(result.status, 3) << says;
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        EXPECT_EQ(listing(dir), before) << says << ": nothing made, nothing removed";
        EXPECT_EQ(read_text(file), "x");
        EXPECT_TRUE(is_fifo(fifo));
        EXPECT_TRUE(is_device(full, 1, 7)) << says;
        EXPECT_EQ(read_text(readonly), "read-only") << says;
        EXPECT_EQ(read_text(sticky), "theirs") << says;
        EXPECT_EQ(read_text(bound), mounted ? "mounted" : "bound") << says;
    }
    if (mounted) {
        umount2(bound.c_str(), MNT_DETACH);
    }
}

// With 14 descriptors the capture has its outputs and its pipes to ffmpeg but none left
// for ffmpeg's log; with 8 not even the pipes (their ends go above the descriptors ffmpeg
// is given, from 10 up).
TEST(CaptureFaults, ALowLimitOfOpenFilesIsReportedAsSuch) {
    const std::string dir = make_temp_dir();
    for (const rlim_t files : {8, 14}) {
        ChildSetup setup;
        setup.open_files = files;
        const Result result = finish(
            spawn(DEMO_CAPTURE_PATH,
                  {"--until", "1", "--video", dir + "/x.mp4", "--wav", dir + "/x.wav", "--quiet"},
                  {}, setup));
        EXPECT_EQ(result.status, 5) << files;
        EXPECT_NE(result.err.find("demo-capture: cannot start "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(": Too many open files\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Bad file descriptor"), std::string::npos) << result.err;
        EXPECT_EQ(joined(listing(dir)), "") << files;
    }
}

TEST(CaptureFaults, FilesThatAreNotRegularAreWrittenInPlaceAndKept) {
    const std::string dir = make_temp_dir();
    const std::string null = device(dir, "null", 1, 3, "/dev/null");
    const std::string fifo = dir + "/music";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The capture waits for the FIFO's reader; this one reads until the capture ends.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Child child =
        spawn(DEMO_CAPTURE_PATH, {"--until", "1", "--video", null, "--wav", fifo, "--quiet"});
    std::string wav;
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (bool ended = false; std::chrono::steady_clock::now() < until;) {
        pollfd ready = {reader, POLLIN, 0};
        poll(&ready, 1, 50);
        char chunk[65536];
        const ssize_t n = read(reader, chunk, sizeof chunk);
        if (n > 0) {
            wav.append(chunk, static_cast<std::size_t>(n));
        } else if (ended) {
            break;
        }
        siginfo_t info{};
        ended = ended || (waitid(P_PID, static_cast<id_t>(child.pid), &info,
                                 WEXITED | WNOHANG | WNOWAIT) == 0 &&
                          info.si_pid == child.pid);
    }
    close(reader);
    const Result result = finish(child, 5s);
    EXPECT_EQ(result.status, 0) << result.err;
    // The header is right from the start: a FIFO cannot seek back to fill it in.
    ASSERT_EQ(wav.size(), 44u + RATE * 4);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    std::uint32_t data_bytes = 0;
    std::memcpy(&data_bytes, wav.data() + 40, 4);
    EXPECT_EQ(data_bytes, RATE * 4u);
    EXPECT_TRUE(is_fifo(fifo));
    EXPECT_TRUE(is_device(null, 1, 3));
    EXPECT_EQ(listing(dir).size(), null == "/dev/null" ? 1u : 2u) << joined(listing(dir));
}

namespace {

// One capture that a signal is to stop.
struct SignalRun {
    std::string dir;
    std::string null; // a null device of its own
    Child child;
    int held = -1; // the write end of the FIFO the demo's start-up reads, once it reads
};

// The size of the temporary file in dir whose name begins with prefix; -1 when there is none.
long temporary_size(const std::string& dir, const std::string& prefix) {
    for (const std::string& name : listing(dir)) {
        struct stat info {};
        if (name.rfind(prefix, 0) == 0 && stat((dir + "/" + name).c_str(), &info) == 0) {
            return static_cast<long>(info.st_size);
        }
    }
    return -1;
}

// Whether the stand-in ffmpeg's pipe on descriptor fd holds all it can (to within a page,
// where a write could not fill the last one): the capture's writes to it wait. Read through
// /proc, which opens the pipe itself.
bool stand_in_pipe_full(const std::string& dir, int fd) {
    const std::string pid = read_text(dir + "/ffmpeg.pid");
    if (pid.empty()) {
        return false;
    }
    const std::string path =
        "/proc/" + std::to_string(std::stol(pid)) + "/fd/" + std::to_string(fd);
    const int pipe = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) {
        return false;
    }
    int held = 0;
    const int size = fcntl(pipe, F_GETPIPE_SZ);
    const bool full = ioctl(pipe, FIONREAD, &held) == 0 && size > 0 && held + 4096 > size;
    close(pipe);
    return full;
}

// Where a signal may find the capture, and how the test sees that it is there before it
// sends the signal: every state lasts until the signal (or, for the full pipe, until the
// capture's own 10 s limit on a stalled ffmpeg).
struct Moment {
    const char* name;
    std::vector<std::string> args; // DIR stands for the run's folder, NULL for a null device
    const char* ffmpeg;            // a stand-in's script, or null for the real ffmpeg
    bool gl_fifo;                  // SDL loads its OpenGL library from the FIFO DIR/gl
    bool encoding;                 // the encoder's thread runs
    bool (*there)(SignalRun& r);
};

const Moment MOMENTS[] = {
    // The MP4's temporary grows past its header: ffmpeg encodes what the demo draws.
    {"drawing and encoding",
     {"--video", "DIR/old.mp4", "--wav", "DIR/old.wav", "--trace", "NULL"},
     nullptr,
     false,
     true,
     [](SignalRun& r) { return temporary_size(r.dir, ".old.mp4.") > 1024; }},
    // A stand-in that takes the audio but never reads the video: the video pipe fills and
    // the capture waits on it (taking no audio either, it could stall on that before the
    // first frames came, on a loaded machine).
    {"a pipe to ffmpeg that is full",
     {"--video", "DIR/old.mp4"},
     "cat <&4 >/dev/null &\nexec sleep 120",
     false,
     true,
     [](SignalRun& r) { return stand_in_pipe_full(r.dir, 3); }},
    // The WAV's temporary is made just before the trace is opened, and the trace is a FIFO
    // nobody reads: from then on the capture waits for a reader (and ffmpeg, which comes
    // after, never starts).
    {"waiting for a FIFO's reader",
     {"--wav", "DIR/old.wav", "--trace", "DIR/fifo", "--video", "DIR/old.mp4"},
     nullptr,
     false,
     false,
     [](SignalRun& r) { return holds_temporary(r.dir, ".old.wav."); }},
    // The demo itself waits, in a read none of the capture's looks reach: SDL opens its
    // OpenGL library from a FIFO, whose writer (the test, once the reader has come: a
    // writer's open without blocking succeeds only then) never writes.
    {"the demo's start-up",
     {"--wav", "DIR/old.wav", "--video", "DIR/old.mp4"},
     nullptr,
     true,
     true,
     [](SignalRun& r) {
         r.held = open((r.dir + "/gl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
         return r.held >= 0;
     }},
};

struct Stop {
    int signal;
    int status;
    bool to_encoder; // to the encoder's thread, where it runs: the handlers run there
};
constexpr Stop STOPS[] = {{SIGHUP, 129, false}, {SIGINT, 130, true}, {SIGTERM, 143, false}};

constexpr const char* TO_ENCODER = "to the encoder's thread";

// Sends signal to the capture pid, or with to_encoder to its encoder's thread where that
// runs (a signal goes to one thread: to the process, the system picks one that does not
// block it, mostly the main thread). Says where it went.
std::string send_signal(pid_t pid, int signal, bool to_encoder) {
    std::error_code ignored;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ignored)) {
        const long tid = std::stol(entry.path().filename().string());
        if (to_encoder && read_text(entry.path().string() + "/comm") == "capture-encode\n" &&
            syscall(SYS_tgkill, pid, tid, signal) == 0) {
            return TO_ENCODER;
        }
    }
    kill(pid, signal);
    return "to the process";
}

} // namespace

TEST(CaptureFaults, SighupSigintAndSigtermEndItSoonInEveryStateAndLeaveEveryFileAsItWas) {
    for (const Moment& moment : MOMENTS) {
#ifdef DEMO_TSAN
        // ThreadSanitizer holds a signal back until the thread that took it next enters a
        // call it intercepts: a thread stuck in a read of the dynamic loader's never does.
        if (moment.gl_fifo) {
            continue;
        }
#endif
        std::vector<SignalRun> runs;
        for (std::size_t i = 0; i < std::size(STOPS); ++i) {
            SignalRun r;
            r.dir = make_temp_dir();
            std::ofstream(r.dir + "/old.mp4") << "an older MP4";
            std::ofstream(r.dir + "/old.wav") << "an older WAV";
            mkfifo((r.dir + "/fifo").c_str(), 0644);
            mkfifo((r.dir + "/gl").c_str(), 0644);
            r.null = device(r.dir, "null", 1, 3, "/dev/null");
            std::vector<std::string> args = {"--until", "100", "--quiet"};
            for (std::string arg : moment.args) {
                if (arg == "NULL") {
                    arg = r.null;
                } else if (arg.rfind("DIR", 0) == 0) {
                    arg = r.dir + arg.substr(3);
                }
                args.push_back(arg);
            }
            std::map<std::string, std::string> env;
            if (moment.ffmpeg) {
                env = stand_in_ffmpeg(r.dir, moment.ffmpeg);
            }
            if (moment.gl_fifo) {
                env["SDL_VIDEO_GL_DRIVER"] = r.dir + "/gl";
            }
            r.child = spawn(DEMO_CAPTURE_PATH, args, env);
            runs.push_back(r);
        }
        // Each is signalled as soon as it is there, not after the others. The limit only
        // catches a capture that never gets there: a start-up at a load of 200 takes tens
        // of seconds.
        std::vector<std::string> sent(runs.size());
        const auto until = std::chrono::steady_clock::now() + RUN_LIMIT;
        for (std::size_t waiting = runs.size();
             waiting > 0 && std::chrono::steady_clock::now() < until;) {
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (sent[i].empty() && moment.there(runs[i])) {
                    sent[i] = send_signal(runs[i].child.pid, STOPS[i].signal, STOPS[i].to_encoder);
                    --waiting;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SignalRun& r = runs[i];
            const Stop& stop = STOPS[i];
            const std::string what = std::string(moment.name) + ", signal " +
                                     std::to_string(stop.signal) + " " + sent[i];
            if (sent[i].empty()) {
                kill(r.child.pid, SIGKILL);
            }
            // Within about a second; the bound here only catches a capture that stays.
            const Result result = finish(r.child, 10s);
            if (r.held >= 0) {
                close(r.held);
            }
            if (sent[i].empty()) {
                ADD_FAILURE() << what << ": the capture never got there: " << result.err;
                continue;
            }
            EXPECT_EQ(sent[i] == TO_ENCODER, stop.to_encoder && moment.encoding) << what;
            EXPECT_EQ(result.status, stop.status) << what << ": " << result.err;
            EXPECT_NE(result.err.find("demo-capture: interrupted\n"), std::string::npos)
                << what << ": " << result.err;
            EXPECT_EQ(read_text(r.dir + "/old.mp4"), "an older MP4") << what;
            EXPECT_EQ(read_text(r.dir + "/old.wav"), "an older WAV") << what;
            EXPECT_FALSE(holds_temporary(r.dir, ".old.")) << what << ": " << joined(listing(r.dir));
            EXPECT_TRUE(is_fifo(r.dir + "/fifo")) << what;
            EXPECT_TRUE(is_device(r.null, 1, 3)) << what;
            EXPECT_FALSE(stand_in_running(r.dir)) << what << ": ffmpeg is ended";
        }
    }
}

namespace {

std::uintmax_t wav_bytes(double seconds) {
    return 44 + static_cast<std::uintmax_t>(seconds * RATE) * 4;
}

// A file a capture replaces as a shell's > writes it: the file each name leads to.
struct Replaced {
    const char* name;
    // Makes what the capture finds in dir; the path to give --wav.
    std::string (*prepare)(const std::string& dir);
    // What it must find afterwards, where the WAV is one second long.
    void (*check)(const std::string& dir);
};

const Replaced REPLACED[] = {
    {"another user's file, as root: its owner, group and mode stay",
     [](const std::string& dir) {
         const std::string path = dir + "/theirs.wav";
         std::ofstream(path) << "theirs";
         if (geteuid() == 0) {
             EXPECT_EQ(chown(path.c_str(), NOBODY, NOBODY + 1), 0);
         }
         chmod(path.c_str(), 0640);
         return path;
     },
     [](const std::string& dir) {
         struct stat info {};
         ASSERT_EQ(stat((dir + "/theirs.wav").c_str(), &info), 0);
         EXPECT_EQ(info.st_uid, geteuid() == 0 ? NOBODY : geteuid());
         EXPECT_EQ(info.st_gid, geteuid() == 0 ? NOBODY + 1 : getegid());
         EXPECT_EQ(info.st_mode & 07777, 0640u);
         EXPECT_EQ(static_cast<std::uintmax_t>(info.st_size), wav_bytes(1));
     }},
    {"a link that leads nowhere yet: the file it names is made",
     [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/sub");
         std::filesystem::create_symlink("sub/made.wav", dir + "/link.wav");
         return dir + "/link.wav";
     },
     [](const std::string& dir) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.wav"));
         EXPECT_EQ(std::filesystem::file_size(dir + "/sub/made.wav"), wav_bytes(1));
     }},
    {"a name of 255 bytes, the longest a folder holds",
     [](const std::string& dir) { return dir + "/" + std::string(251, 'n') + ".wav"; },
     [](const std::string& dir) {
         EXPECT_EQ(std::filesystem::file_size(dir + "/" + std::string(251, 'n') + ".wav"),
                   wav_bytes(1));
     }},
    {"a name of 248 bytes, over it",
     [](const std::string& dir) {
         const std::string path = dir + "/" + std::string(244, 'o') + ".wav";
         std::ofstream(path) << "older";
         return path;
     },
     [](const std::string& dir) {
         EXPECT_EQ(std::filesystem::file_size(dir + "/" + std::string(244, 'o') + ".wav"),
                   wav_bytes(1));
     }},
    // As the manual says: the new file takes the name, the other name keeps the old.
    {"a file with a second name",
     [](const std::string& dir) {
         std::ofstream(dir + "/first.wav") << "older";
         EXPECT_EQ(link((dir + "/first.wav").c_str(), (dir + "/second.wav").c_str()), 0);
         return dir + "/first.wav";
     },
     [](const std::string& dir) {
         EXPECT_EQ(std::filesystem::file_size(dir + "/first.wav"), wav_bytes(1));
         EXPECT_EQ(read_text(dir + "/second.wav"), "older");
     }},
};

} // namespace

TEST(CaptureFaults, AReplacedFileIsTheOneEachNameLeadsToWithItsOwnerAndMode) {
    struct Run {
        std::string dir;
        Child child;
    };
    std::vector<Run> runs;
    for (const Replaced& replaced : REPLACED) { // side by side
        Run r;
        r.dir = make_temp_dir();
        r.child =
            spawn(DEMO_CAPTURE_PATH, {"--until", "1", "--wav", replaced.prepare(r.dir), "--quiet"});
        runs.push_back(r);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Result result = finish(runs[i].child);
        EXPECT_EQ(result.status, 0) << REPLACED[i].name << ": " << result.err;
        REPLACED[i].check(runs[i].dir);
        EXPECT_FALSE(holds_temporary(runs[i].dir, ".")) << REPLACED[i].name;
    }
}

namespace {

// How a shell may start the capture, and what must come of it. Each capture records
// --until seconds of music to DIR/x.wav; send, when not 0, is sent once its temporary
// file is there.
struct Start {
    const char* name;
    std::vector<std::pair<int, rlim_t>> limits;
    std::vector<int> ignored;
    std::vector<int> closed;
    double until;
    int send;
    int status;
    const char* says; // in its standard error; null: anything
};

const Start STARTS[] = {
    // The demo complains of an image it cannot read (in a data folder of the test's own):
    // with standard error closed that must not land in the WAV.
    {"standard error closed (2>&-)", {}, {}, {STDERR_FILENO}, 1, 0, 0, nullptr},
    {"standard input and output closed", {}, {}, {STDIN_FILENO, STDOUT_FILENO}, 1, 0, 0, ""},
    {"under nohup: SIGHUP ignored", {}, {SIGHUP}, {}, 170, SIGHUP, 0, ""},
    {"a script's cmd &: SIGINT ignored", {}, {SIGINT}, {}, 170, SIGINT, 0, ""},
    // SIGALRM is what the capture sends itself a second after a stop: one from outside is
    // a stop of its own.
    {"an outside SIGALRM", {}, {}, {}, 170, SIGALRM, 142, "demo-capture: interrupted\n"},
    // ulimit -f 100: 100 KiB, a WAV of about half a second.
    {"a limit of file size",
     {{RLIMIT_FSIZE, 100 * 1024}},
     {},
     {},
     5,
     0,
     3,
     "demo-capture: cannot write DIR/x.wav: File too large\n"},
};

std::string any_image_name() {
    for (const std::string& name : listing(demo_build_dir() + "/data")) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) {
            return name;
        }
    }
    return "";
}

} // namespace

TEST(CaptureFaults, WhatAShellSetsUpAtStartLeavesTheOutputsWhole) {
    const std::string image = any_image_name();
    ASSERT_FALSE(image.empty());
    struct Run {
        std::string dir;
        Child child;
    };
    std::vector<Run> runs;
    for (const Start& start : STARTS) {
        Run r;
        r.dir = make_temp_dir();
        std::filesystem::create_directories(r.dir + "/demo/data");
        std::ofstream(r.dir + "/demo/data/" + image) << "not a bitmap";
        std::ostringstream until;
        until << start.until;
        r.child = spawn(DEMO_CAPTURE_PATH,
                        {"--until", until.str(), "--data", r.dir + "/demo", "--wav",
                         r.dir + "/x.wav", "--quiet"},
                        {}, ChildSetup{0, start.limits, start.ignored, start.closed, false});
        runs.push_back(r);
    }
    // Each signal goes while its capture runs: its temporary is there before and after.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Start& start = STARTS[i];
        const Run& r = runs[i];
        if (start.send != 0) {
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!holds_temporary(r.dir, ".x.wav.") && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(20ms);
            }
            kill(r.child.pid, start.send);
            EXPECT_TRUE(holds_temporary(r.dir, ".x.wav.")) << start.name << ": still running";
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Start& start = STARTS[i];
        const Run& r = runs[i];
        const Result result = finish(r.child);
        EXPECT_EQ(result.status, start.status) << start.name << ": " << result.err;
        if (start.says && *start.says) {
            std::string says = start.says;
            if (const std::size_t at = says.find("DIR"); at != std::string::npos) {
                says.replace(at, 3, r.dir);
            }
            EXPECT_NE(result.err.find(says), std::string::npos) << start.name << ": " << result.err;
        }
        if (start.status == 0) {
            const std::string wav = read_text(r.dir + "/x.wav");
            EXPECT_EQ(wav.size(), wav_bytes(start.until)) << start.name;
            EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0) << start.name;
            EXPECT_EQ(wav.find("DIB"), std::string::npos) << start.name << ": a message in it";
            EXPECT_EQ(joined(listing(r.dir)), "demo x.wav ") << start.name;
        } else {
            EXPECT_EQ(joined(listing(r.dir)), "demo ") << start.name << ": nothing left";
        }
    }
}

// Memory limits (ulimit -v) from where the capture cannot start its GL to where it can
// record: each ends with a status the manual lists and a message, and leaves nothing but
// what it finished. Which status comes where depends on the machine (Mesa's threads, one
// per processor, take address space).
TEST(CaptureFaults, ALimitOfMemoryEndsItWithAStatusOfItsOwnAndLeavesNothing) {
#ifdef DEMO_TSAN
    // ThreadSanitizer maps terabytes of shadow memory at start: under any of these limits
    // the capture dies in its runtime before main.
    GTEST_SKIP() << "ThreadSanitizer cannot start under a limit of address space";
#endif
    struct Run {
        rlim_t megabytes;
        std::string dir;
        Child child;
    };
    std::vector<Run> runs;
    for (const rlim_t megabytes : {400, 800, 1200, 1600, 2000, 2500}) {
        Run r{megabytes, make_temp_dir(), {}};
        ChildSetup setup;
        setup.limits = {{RLIMIT_AS, megabytes << 20}};
        r.child = spawn(
            DEMO_CAPTURE_PATH,
            {"--until", "2", "--video", r.dir + "/x.mp4", "--wav", r.dir + "/x.wav", "--quiet"}, {},
            setup);
        runs.push_back(r);
    }
    for (const Run& r : runs) {
        const Result result = finish(r.child);
        const std::string what =
            std::to_string(r.megabytes) + " MB, status " + std::to_string(result.status);
        const std::vector<int> listed = {0, 1, 3, 5, 6};
        EXPECT_NE(std::find(listed.begin(), listed.end(), result.status), listed.end())
            << what << ": " << result.status << "\n"
            << result.err.substr(result.err.size() > 2000 ? result.err.size() - 2000 : 0);
        if (result.status == 0) {
            EXPECT_EQ(joined(listing(r.dir)), "x.mp4 x.wav ") << what;
        } else {
            EXPECT_NE(result.err.find("demo-capture: "), std::string::npos) << what;
            EXPECT_EQ(joined(listing(r.dir)), "") << what << ": nothing left";
        }
    }
}

namespace {

// Makes dir/d/d/... deeper than PATH_MAX; the depth made.
int make_deep(const std::string& dir, int depth) {
    int fd = open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    int made = 0;
    for (; made < depth && fd >= 0; ++made) {
        if (mkdirat(fd, "d", 0755) != 0) {
            break;
        }
        const int next = openat(fd, "d", O_DIRECTORY | O_RDONLY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        close(fd);
    }
    return made;
}

// Removes what make_deep made, which a path could not name.
void remove_deep(const std::string& dir, int depth) {
    std::vector<int> fds = {open(dir.c_str(), O_DIRECTORY | O_RDONLY)};
    for (int i = 0; i < depth && fds.back() >= 0; ++i) {
        fds.push_back(openat(fds.back(), "d", O_DIRECTORY | O_RDONLY));
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
        if (fds[i] < 0) {
            continue;
        }
        if (i + 1 < fds.size()) {
            unlinkat(fds[i], "d", AT_REMOVEDIR);
        }
        close(fds[i]);
    }
}

} // namespace

// From a working folder deeper than PATH_MAX, a relative output cannot be named once the
// capture has entered the data's folder: it is refused with the reason, never written
// there.
TEST(CaptureFaults, AWorkingFolderTooDeepToNameIsRefusedNotWrittenElsewhere) {
    const std::string dir = make_temp_dir();
    constexpr int DEPTH = PATH_MAX / 2 + 10; // "d/" a level
    ASSERT_EQ(make_deep(dir, DEPTH), DEPTH);
    const std::string data = dir + "/demo";
    std::filesystem::create_directories(data + "/data");
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        chdir(dir.c_str());
        for (int i = 0; i < DEPTH; ++i) {
            chdir("d");
        }
        execl(DEMO_CAPTURE_PATH, DEMO_CAPTURE_PATH, "--until", "1", "--data", data.c_str(), "--wav",
              "out.wav", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_TRUE(wait_child(pid, RUN_LIMIT, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(read_text(dir + "/stderr"),
              "demo-capture: cannot write out.wav: File name too long\n");
    EXPECT_EQ(joined(listing(data)), "data ") << "nothing in the data's folder";
    remove_deep(dir, DEPTH);
}

// A rename that fails at the end all the same (here a file mounted over the WAV's path
// while the capture runs): the capture fails, and says which outputs it had already
// replaced and which it kept.
TEST(CaptureFaults, ARenameThatFailsAtTheEndNamesWhatWasReplacedAndWhatKept) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a file needs root";
    }
    const std::string dir = make_temp_dir();
    for (const char* name : {"a.mp4", "b.wav", "c.trace", "mounted"}) {
        std::ofstream(dir + "/" + name) << "older " << name;
    }
    const Child child =
        spawn(DEMO_CAPTURE_PATH, {"--until", "3", "--video", dir + "/a.mp4", "--wav",
                                  dir + "/b.wav", "--trace", dir + "/c.trace", "--quiet"});
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!holds_temporary(dir, ".b.wav.") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    // Mounted once the checks at start-up have passed: the temporary is there.
    const bool mounted =
        holds_temporary(dir, ".b.wav.") &&
        mount((dir + "/mounted").c_str(), (dir + "/b.wav").c_str(), nullptr, MS_BIND, nullptr) == 0;
    const Result result = finish(child);
    if (!mounted) {
        GTEST_SKIP() << "the file could not be mounted";
    }
    umount2((dir + "/b.wav").c_str(), MNT_DETACH);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("demo-capture: cannot put " + dir +
                              "/b.wav in place: Device or "
                              "resource busy; replaced: " +
                              dir + "/a.mp4; kept as they were: " + dir + "/b.wav, " + dir +
                              "/c.trace\n"),
              std::string::npos)
        << result.err;
    EXPECT_GT(read_text(dir + "/a.mp4").size(), 1000u) << "replaced";
    EXPECT_EQ(read_text(dir + "/b.wav"), "older b.wav");
    EXPECT_EQ(read_text(dir + "/c.trace"), "older c.trace");
    EXPECT_EQ(joined(listing(dir)), "a.mp4 b.wav c.trace mounted ") << "no temporary left";
}
