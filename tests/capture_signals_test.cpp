// capture_signals_test.cpp -- demo-capture stopped by a signal, and started as a shell may start
// it: SIGHUP, SIGINT and SIGTERM while drawing, while the pipe to ffmpeg is full, while waiting
// for a FIFO's reader and inside the demo's start-up; signals ignored, standard descriptors
// closed, limits of open files, file size and memory
//
// Part of capture_faults_test (the CaptureFaults suite). Every wait on a capture is bounded,
// and a capture still running at the bound is killed and fails its test.
#include "capture_run.h"
#include "demo_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// With 14 descriptors the capture has its outputs and its pipes to ffmpeg but none left
// for ffmpeg's log; with 8 not even the pipes (their ends go above the descriptors ffmpeg
// is given, from 10 up).
TEST(CaptureFaults, ALowLimitOfOpenFilesIsReportedAsSuch) {
    const std::string dir = make_temp_dir();
    for (const rlim_t files : {8, 14}) {
        ChildSetup setup;
        setup.limits = {{RLIMIT_NOFILE, files}};
        const Result result = finish(
            spawn(DEMO_CAPTURE_PATH,
                  {"--until", "1", "--video", dir + "/x.mp4", "--wav", dir + "/x.wav", "--quiet"},
                  setup));
        EXPECT_EQ(result.status, 5) << files;
        EXPECT_NE(result.err.find("demo-capture: cannot start "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(": Too many open files\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Bad file descriptor"), std::string::npos) << result.err;
        EXPECT_EQ(joined(listing(dir)), "") << files;
    }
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
        struct stat info{};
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
    const pid_t pid = stand_in_pid(dir);
    if (pid < 0) {
        return false;
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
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
            EnvChanges env;
            if (moment.ffmpeg) {
                env = stand_in_ffmpeg(r.dir, moment.ffmpeg);
            }
            if (moment.gl_fifo) {
                env.emplace_back("SDL_VIDEO_GL_DRIVER", r.dir + "/gl");
            }
            r.child = spawn(DEMO_CAPTURE_PATH, args, with_env(env));
            runs.push_back(std::move(r));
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
                    sent[i] =
                        send_signal(runs[i].child.pid(), STOPS[i].signal, STOPS[i].to_encoder);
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
                r.child.signal(SIGKILL);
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
        ChildSetup setup;
        setup.limits = start.limits;
        setup.ignored = start.ignored;
        setup.closed = start.closed;
        r.child = spawn(DEMO_CAPTURE_PATH,
                        {"--until", until.str(), "--data", r.dir + "/demo", "--wav",
                         r.dir + "/x.wav", "--quiet"},
                        setup);
        runs.push_back(std::move(r));
    }
    // Each signal goes while its capture runs: its temporary is there before and after.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Start& start = STARTS[i];
        Run& r = runs[i];
        if (start.send != 0) {
            r.child.wait_until([&] { return holds_temporary(r.dir, ".x.wav."); }, 30s);
            r.child.signal(start.send);
            EXPECT_TRUE(holds_temporary(r.dir, ".x.wav.")) << start.name << ": still running";
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Start& start = STARTS[i];
        Run& r = runs[i];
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
            {"--until", "2", "--video", r.dir + "/x.mp4", "--wav", r.dir + "/x.wav", "--quiet"},
            setup);
        runs.push_back(std::move(r));
    }
    for (Run& r : runs) {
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
