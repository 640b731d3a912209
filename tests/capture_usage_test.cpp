// capture_usage_test.cpp -- demo-capture used wrongly: bad options and --help's rows, each
// option tried for whether it takes a value as its row says, and a missing ffmpeg
//
// Part of capture_faults_test (the CaptureFaults suite), with capture_outputs_test.cpp and
// capture_signals_test.cpp. Every case must leave the folder it names as it found it.
#include "capture_run.h"
#include "demo_run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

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
