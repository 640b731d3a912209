// capture_video_test.cpp -- demo-capture's MP4 from outside: its streams and their lengths, which
// picture each video frame shows, the same bytes from every run, --size
//
// Part of capture_test, with capture_test.cpp. The MP4s are read back with ffprobe and
// ffmpeg, not with the capture's own writers.
#include "capture_run.h"
#include "demo_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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
    for (Child& child : children) {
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
        EnvChanges env;
    };
    const std::vector<Row> rows = {
        {"0", {}}, {"0,1", {{"LP_NUM_THREADS", "1"}}}, {all, {}}, {all, {{"LP_NUM_THREADS", "1"}}}};
    std::vector<Child> children;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        children.push_back(spawn("taskset",
                                 {"-c", rows[i].cpus, DEMO_CAPTURE_PATH, "--until", "20", "--video",
                                  dir + "/" + std::to_string(i) + ".mp4", "--quiet"},
                                 with_env(rows[i].env)));
    }
    for (Child& child : children) {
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
