// capture_end_test.cpp -- a capture that fails inside the demo's frame ends there, once: with
// its status and its message, its outputs as they were, and nothing of the demo's own way
// out taken again after it (no trace line written after the message)
//
// The capture runs with exit_watch.c preloaded, which tells of every line written to the
// trace's stream after the capture said why it failed.
#include "demo_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Result {
    int status = -1; // the exit status; -1 when it did not exit
    std::string err;
};

// Runs demo-capture with args, exit_watch preloaded, its standard error kept.
Result capture_watched(const std::vector<std::string>& args) {
    const std::string dir = make_temp_dir();
    const std::string err_path = dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("LD_PRELOAD", EXIT_WATCH_PATH, 1);
        // Under AddressSanitizer the preloaded library comes before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv(
            "ASAN_OPTIONS",
            ((asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(),
            1);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(DEMO_CAPTURE_PATH)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(DEMO_CAPTURE_PATH, argv.data());
        _exit(127);
    }
    Result result;
    int status = 0;
    if (!wait_child(pid, 300s, status)) {
        end_child(pid, SIGKILL, 5s);
        ADD_FAILURE() << "still running after 300 s: killed";
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.err = read_text(err_path);
    return result;
}

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(entry.path().string().substr(dir.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

long count_of(const std::string& text, const std::string& what) {
    long count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// An output that fails while the demo runs, each from another place in its stack. The
// failing file is a link to /dev/full: a file that is not regular is written in place, and
// every write to it fails (ENOSPC) once it reaches the device.
struct Fault {
    const char* name;
    std::vector<std::string> args; // DIR stands for the run's folder
    const char* fails;             // the output that cannot be written, under DIR
};

const Fault FAULTS[] = {
    // Written at the first swap after its time: inside __wrap_SDL_GL_SwapBuffers, inside the
    // opening's frame step.
    {"a picture, at a swap",
     {"--frames", "DIR/shots", "--at", "0.5,1", "--trace", "DIR/trace.txt"},
     "/shots/frame_000500.png"},
    // The WAV's buffer reaches the device while the audio callback is pulled: inside a clock
    // reading or a swap.
    {"the music, from the audio callback",
     {"--wav", "DIR/music.wav", "--until", "5", "--trace", "DIR/trace.txt"},
     "/music.wav"},
};

} // namespace

TEST(CaptureEnd, AnOutputThatFailsInsideTheDemoEndsTheRunThereOnce) {
    for (const Fault& fault : FAULTS) {
        SCOPED_TRACE(fault.name);
        const std::string dir = make_temp_dir();
        std::filesystem::create_directory(dir + "/shots");
        ASSERT_EQ(symlink("/dev/full", (dir + fault.fails).c_str()), 0);
        const std::vector<std::string> before = listing(dir);
        std::vector<std::string> args = {"--quiet"};
        for (std::string arg : fault.args) {
            if (arg.rfind("DIR", 0) == 0) {
                arg = dir + arg.substr(3);
            }
            args.push_back(arg);
        }
        const Result result = capture_watched(args);
        EXPECT_EQ(result.status, 3) << result.err;
        const std::string says =
            "demo-capture: cannot write " + dir + fault.fails + ": No space left on device\n";
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        EXPECT_EQ(count_of(result.err, "demo-capture: "), 1) << "said once\n" << result.err;
        // The trace was being written (so the watch would have seen more), and nothing
        // came after the message: no audio pulled and traced once more, no exit line.
        EXPECT_EQ(result.err.find("exit_watch: 0 lines before"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(" lines before\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("exit_watch: written after the failure"), std::string::npos)
            << result.err;
        EXPECT_EQ(listing(dir), before) << "the trace's temporary is gone, the link kept";
    }
}
