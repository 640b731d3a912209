// capture_test.cpp -- demo-capture from outside: its pictures, its sound, its MP4, its clock
// models and its errors
//
// Pictures and MP4s are read back with ffmpeg and ffprobe, not with the capture's own
// writers.
#include "box_view.h"
#include "demo_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr std::size_t FRAME_BYTES = WIDTH * HEIGHT * 3;
constexpr int RATE = 44100;

struct Result {
    int status = -1;
    std::string err;
};

// Runs a program with args; env entries replace variables of the same name.
Result run(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env = {}, std::string* out = nullptr) {
    const std::string dir = make_temp_dir();
    const std::string err_path = dir + "/stderr";
    const std::string out_path = dir + "/stdout";
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int output = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(output, 1);
        dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    Result result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.err = read_text(err_path);
    if (out) {
        *out = read_text(out_path);
    }
    return result;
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

// A picture file (PNG, or the MP4's frame at a time) decoded by ffmpeg to RGB.
std::vector<std::uint8_t> decode_rgb(const std::string& path, const std::string& at = "") {
    const std::string dir = make_temp_dir();
    std::vector<std::string> args = {"-v", "error"};
    if (!at.empty()) {
        args.insert(args.end(), {"-ss", at});
    }
    args.insert(args.end(), {"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                             dir + "/frame.rgb"});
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

// The sound's colour over [from, to): energy in 32 bands a third of an octave wide from
// 60 Hz up, from Hann-windowed 2048-sample spectra of the left and right mean.
std::vector<double> band_energies(const Wav& wav, double from_s, double to_s) {
    constexpr int N = 2048;
    constexpr int BANDS = 32;
    std::vector<double> bands(BANDS, 1e-9);
    const long first = static_cast<long>(from_s * wav.rate);
    const long last = static_cast<long>(to_s * wav.rate);
    for (long start = first; start + N <= last; start += N / 2) {
        std::vector<std::complex<double>> x(N);
        for (int i = 0; i < N; ++i) {
            const double mono =
                (wav.samples[2 * (start + i)] + wav.samples[2 * (start + i) + 1]) / 2.0;
            x[i] = mono * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / (N - 1)));
        }
        // Radix-2 FFT in place.
        for (int i = 1, j = 0; i < N; ++i) {
            int bit = N >> 1;
            for (; j & bit; bit >>= 1) {
                j ^= bit;
            }
            j ^= bit;
            if (i < j) {
                std::swap(x[i], x[j]);
            }
        }
        for (int len = 2; len <= N; len <<= 1) {
            const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / len);
            for (int i = 0; i < N; i += len) {
                std::complex<double> wk = 1.0;
                for (int k = 0; k < len / 2; ++k, wk *= w) {
                    const std::complex<double> u = x[i + k];
                    const std::complex<double> t = wk * x[i + k + len / 2];
                    x[i + k] = u + t;
                    x[i + k + len / 2] = u - t;
                }
            }
        }
        for (int k = 1; k < N / 2; ++k) {
            const double hz = static_cast<double>(k) * wav.rate / N;
            const int band = static_cast<int>(std::floor(3.0 * std::log2(hz / 60.0)));
            if (band >= 0 && band < BANDS) {
                bands[band] += std::norm(x[k]);
            }
        }
    }
    return bands;
}

// How unlike two stretches sound: the mean difference of their band levels, in dB,
// after each is normalised to its own loudness.
double timbre_distance(const Wav& wav, double a0, double a1, double b0, double b1) {
    const std::vector<double> a = band_energies(wav, a0, a1);
    const std::vector<double> b = band_energies(wav, b0, b1);
    double total_a = 0.0, total_b = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        total_a += a[i];
        total_b += b[i];
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(10.0 * std::log10((a[i] / total_a) / (b[i] / total_b)));
    }
    return sum / static_cast<double>(a.size());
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

TEST(Capture, TheSongChangesAtThePacmanCue) {
    const std::string dir = make_temp_dir();
    const Result result =
        capture({"--from", "22", "--until", "26", "--wav", dir + "/cue.wav", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Wav wav = read_wav(dir + "/cue.wav");
    ASSERT_EQ(wav.samples.size(), 4u * RATE * 2);

    // The cue fires in the first iteration past 23.7 s, 1.7 s into the capture: the
    // sound is most unlike itself across that moment, to within one video frame.
    double best_at = 0.0;
    double best = 0.0;
    for (double c = 0.8; c <= 3.2; c += 0.005) {
        const double d = timbre_distance(wav, c - 0.6, c, c, c + 0.6);
        if (d > best) {
            best = d;
            best_at = c;
        }
    }
    // bb's last bar is a held chord that begins just before the cue, so the largest
    // change may land a few frames early; the song change itself is the cue's.
    EXPECT_NEAR(best_at, 1.701, 0.1) << "the change is heard at the cue";
    const double same_song = timbre_distance(wav, 0.0, 0.8, 0.85, 1.65);
    EXPECT_GT(timbre_distance(wav, 1.101, 1.701, 1.701, 2.301), 2.0 * same_song)
        << "a new song at the cue, not a new bar of the old one";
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

TEST(Capture, TheVideoIsH264AndAacOfTheRightLengthShowingTheSameFrames) {
    const std::string dir = make_temp_dir();
    const std::string mp4 = dir + "/part.mp4";
    const Result result = capture({"--from", "10", "--until", "12.5", "--video", mp4, "--frames",
                                   dir, "--at", "11,12", "--quiet"});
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
    EXPECT_NE(streams[0].find("r_frame_rate=60/1"), std::string::npos) << streams[0];
    EXPECT_NE(streams[0].find("nb_frames=150"), std::string::npos) << streams[0];
    EXPECT_NE(streams[1].find("codec_name=aac|codec_type=audio"), std::string::npos) << streams[1];
    for (const std::string& stream : streams) {
        const std::size_t at = stream.find("duration=");
        ASSERT_NE(at, std::string::npos) << stream;
        EXPECT_NEAR(std::stod(stream.substr(at + 9)), 2.5, 1.0 / 60.0) << stream;
    }

    // 1 s into the video is 11 s into the sequence: each video frame is its own PNG,
    // up to the encoder's loss, and nearer to it than to the other one.
    const std::vector<std::uint8_t> png_11 = decode_rgb(png_at(dir, 11000));
    const std::vector<std::uint8_t> png_12 = decode_rgb(png_at(dir, 12000));
    ASSERT_EQ(png_11.size(), FRAME_BYTES);
    ASSERT_EQ(png_12.size(), FRAME_BYTES);
    for (const auto& [video_at, own, other] :
         {std::tuple{"1", &png_11, &png_12}, std::tuple{"2", &png_12, &png_11}}) {
        const std::vector<std::uint8_t> frame = decode_rgb(mp4, video_at);
        ASSERT_EQ(frame.size(), FRAME_BYTES);
        EXPECT_LT(mean_difference(frame, *own), 6.0) << "at " << video_at << " s";
        EXPECT_LT(mean_difference(frame, *own), mean_difference(frame, *other))
            << "at " << video_at << " s";
    }

    // ffmpeg's own output is deterministic too.
    const Result again =
        capture({"--from", "10", "--until", "12.5", "--video", dir + "/again.mp4", "--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_text(dir + "/again.mp4"), read_text(mp4));
}

namespace {

struct BadUse {
    std::vector<std::string> args;
    const char* says;
};

const BadUse BAD_USES[] = {
    {{}, "nothing to record"},
    {{"--video"}, "--video needs a value"},
    {{"--wav", "x.wav", "--loud"}, "unknown option '--loud'"},
    {{"--wav", "x.wav", "--fps", "0"}, "--fps needs a whole number from 1 to 240, not '0'"},
    {{"--wav", "x.wav", "--fps", "30x"}, "--fps needs a whole number"},
    {{"--wav", "x.wav", "--until", "178"}, "--until needs a time in seconds from 0 to 177"},
    {{"--wav", "x.wav", "--from", "-1"}, "--from needs a time in seconds"},
    {{"--wav", "x.wav", "--from", "9", "--until", "9"}, "--from must come before --until"},
    {{"--wav", "x.wav", "--frame-cost", "fast"}, "--frame-cost needs milliseconds"},
    {{"--wav", "x.wav", "--preset", "quick"}, "--preset needs one of"},
    {{"--frames", "d"}, "--frames and --at go together"},
    {{"--wav", "x.wav", "--at", "3"}, "--frames and --at go together"},
    {{"--frames", "d", "--at", "3,x"}, "--at needs a time in seconds"},
    {{"--frames", "d", "--at", "13", "--until", "12"}, "--at asks for a picture after --until"},
};

} // namespace

TEST(Capture, BadOptionsExitTwoWithTheUsage) {
    const std::string dir = make_temp_dir();
    for (const BadUse& bad : BAD_USES) {
        std::vector<std::string> args = bad.args;
        for (std::string& arg : args) {
            if (arg == "x.wav" || arg == "d") {
                arg = dir + "/" + arg;
            }
        }
        const Result result = capture(args);
        EXPECT_EQ(result.status, 2) << bad.says;
        EXPECT_NE(result.err.find(std::string("demo-capture: ") + bad.says), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("usage: demo-capture"), std::string::npos) << bad.says;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << bad.says << ": nothing written";
    }
}

TEST(Capture, AMissingFfmpegIsNamedWithItsPackage) {
    const std::string dir = make_temp_dir();
    const Result result = capture({"--video", dir + "/x.mp4", "--quiet"}, {{"PATH", dir}});
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.err.find("--video needs the ffmpeg program, which is not on PATH; it comes "
                              "in the Debian package ffmpeg"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.mp4"));
}

TEST(Capture, AFailingFfmpegIsShownWithItsLastLines) {
    const std::string dir = make_temp_dir();
    const std::string fake = dir + "/ffmpeg";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10; do echo \"line $i\" >&2; done\n"
                  "echo 'Unknown encoder libx264' >&2\nexit 1\n";
    }
    chmod(fake.c_str(), 0755);
    const Result result = capture({"--until", "1", "--video", dir + "/x.mp4", "--quiet"},
                                  {{"PATH", dir + ":/usr/bin:/bin"}});
    EXPECT_EQ(result.status, 5);
    EXPECT_NE(result.err.find("demo-capture: ffmpeg"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Unknown encoder libx264"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("line 2\n"), std::string::npos) << "only the last lines";
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.mp4")) << "no half-made video is left";
}

TEST(Capture, AnOutputThatCannotBeWrittenExitsThree) {
    const std::string dir = make_temp_dir();
    const std::string file = dir + "/plain-file";
    std::ofstream(file) << "x";
    const std::vector<std::vector<std::string>> cases = {
        {"--wav", dir + "/no/such/folder/x.wav"},
        {"--video", file + "/x.mp4"},
        {"--frames", file + "/frames", "--at", "1"},
        {"--wav", dir + "/x.wav", "--trace", dir + "/no/such/trace"},
    };
    for (std::vector<std::string> args : cases) {
        args.push_back("--quiet");
        const Result result = capture(args);
        EXPECT_EQ(result.status, 3) << args[1];
        EXPECT_NE(result.err.find("demo-capture: cannot write "), std::string::npos) << result.err;
    }
}
