// sound_server_test.cpp -- a sound server that stops answering never holds the picture or the
// way out: the first frame comes a second or two late at most, the run plays in silence, and
// the end, Escape, a window close, SIGTERM and SIGINT all end it with status 0
//
// The server is a stand-in of the test's own: a UNIX socket that accepts PulseAudio's
// connection and never answers, as a server stopped with SIGSTOP does; SDL's PulseAudio
// driver then waits on it for ever, in the audio subsystem's start. A server stopped after
// the device opened holds SDL_CloseAudio instead; that call is made to hang from outside on
// the virtual clock (VSDL_AUDIO_HANG, support/virtual_demo.cpp), as is SDL_OpenAudio itself.
#include "demo_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* NO_DEVICE_LINE = "no audio device: playing without sound\n";

// Generous bounds for a loaded machine: the demo waits two seconds for the device, and a
// start on a quiet machine takes about one more. Before the fix each of these waited for ever.
constexpr auto FIRST_FRAME_WITHIN = 30s; // from the process start
constexpr auto RUN_LIMIT = 120s;         // a whole run at a second a frame, start-up included
constexpr auto QUIT_WITHIN = 30s;        // from the signal

// A PulseAudio server that takes every connection and never says a word: a UNIX socket, its
// connections accepted on a thread of its own and held open until the server goes.
class SilentServer {
  public:
    explicit SilentServer(const std::string& path) : path_(path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (listener_ < 0 || pipe2(stop_, O_CLOEXEC) != 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0) {
            return;
        }
        listening_ = true;
        thread_ = std::thread([this] { accept_all(); });
    }
    ~SilentServer() {
        if (thread_.joinable()) {
            const char byte = 0;
            if (write(stop_[1], &byte, 1) == 1) {
                thread_.join();
            } else {
                thread_.detach();
            }
        }
        for (int fd : {listener_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        for (int fd : held_) {
            close(fd);
        }
        unlink(path_.c_str());
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return listening_; }
    int connections() const { return connections_; } // accepted so far

  private:
    void accept_all() {
        for (;;) {
            pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(ready, 2, -1) < 0 || ready[1].revents) {
                return;
            }
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                held_.push_back(client); // read by no one: the client waits for its reply
                ++connections_;
            }
        }
    }

    std::string path_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    bool listening_ = false;
    std::thread thread_;
    std::vector<int> held_; // the accepting thread's, until it is joined
    std::atomic<int> connections_{0};
};

// The environment that points SDL's PulseAudio driver at `socket`, with a home and a runtime
// folder of the run's own (libpulse writes its cookie under the home).
std::map<std::string, std::string> pulse_at(const std::string& socket, const std::string& dir) {
    return {{"SDL_AUDIODRIVER", "pulseaudio"},
            {"PULSE_SERVER", "unix:" + socket},
            {"HOME", dir},
            {"XDG_RUNTIME_DIR", dir}};
}

// A test's own folder with a silent server in it.
struct SilentSetup {
    std::string dir = make_temp_dir();
    std::string socket = dir + "/native";
    SilentServer server{socket};
};

// CLOCK_MONOTONIC at the first swap, from the trace; -1 where there was none.
long long first_swap_ns(const DemoRun& run) {
    for (const std::string& line : run.lines) {
        if (line.rfind("first_swap_wall ", 0) == 0) {
            return std::atoll(line.c_str() + 16);
        }
    }
    return -1;
}

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// How the run is ended: by itself at 177 s, or by an event at a sequence time.
struct Ending {
    const char* name;
    const char* events; // VSDL_EVENTS, "" for none
    long exit_at_least; // the trace's exit time, at or after
};

const std::vector<Ending> ENDINGS = {
    {"the end", "", 177000},
    {"Escape at 45 s", "45000:key:27", 45000},
    {"a window close at 100 s", "100000:quit", 100000},
};

// What holds the device, and the run it must draw exactly as.
struct Fault {
    const char* name;
    bool silent_server; // SDL's own PulseAudio driver against the silent server
    const char* hang;   // VSDL_AUDIO_HANG
    bool opens;         // the device opened before the fault: a run with sound is the reference
};

const std::vector<Fault> FAULTS = {
    {"a PulseAudio server that never answers", true, "", false},
    {"an open that never returns", false, "open", false},
    {"a close that never returns", false, "close", true},
};

// On the virtual clock, a second a frame: the whole sequence in about 180 frames. Whatever
// holds the device, the first frame comes within a bound of the start, the frames, songs and
// exit are exactly those of the run without the fault (a silent one where the device never
// opened), and the process ends with status 0.
TEST(SoundServer, AServerThatStopsAnsweringHoldsNeitherThePictureNorTheWayOut) {
    SilentSetup setup;
    ASSERT_TRUE(setup.server.listening()) << setup.socket;
    for (const Ending& ending : ENDINGS) {
        std::map<bool, DemoRun> references; // by whether the device opens
        for (const Fault& fault : FAULTS) {
            SCOPED_TRACE(std::string(fault.name) + ", ended by " + ending.name);
            std::map<std::string, std::string> vars = {{"VSDL_SWAP_COST_MS", "1000"}};
            if (*ending.events) {
                vars["VSDL_EVENTS"] = ending.events;
            }
            std::map<std::string, std::string> reference_vars = vars;
            if (!fault.opens) {
                reference_vars["VSDL_NO_AUDIO_DEVICE"] = "1";
            }
            if (fault.silent_server) {
                vars.merge(pulse_at(setup.socket, setup.dir));
                vars["VSDL_REAL_AUDIO"] = "1";
            } else {
                vars["VSDL_AUDIO_HANG"] = fault.hang;
            }
            if (!references.count(fault.opens)) {
                references[fault.opens] = demo_run(reference_vars, "", "", RUN_LIMIT);
            }
            const DemoRun& reference = references[fault.opens];
            ASSERT_TRUE(reference.exited && reference.status == 0)
                << "the run without the fault: status " << reference.status
                << (reference.timed_out ? ", timed out" : "") << ", last trace line: "
                << (reference.lines.empty() ? "none" : reference.lines.back()) << "\n"
                << reference.stderr_text;

            const int connections = setup.server.connections();
            const long long started = monotonic_ns();
            const DemoRun run = demo_run(vars, "", "", RUN_LIMIT);

            EXPECT_FALSE(run.timed_out) << "still running after " << RUN_LIMIT.count() << " s";
            const long long first_swap = first_swap_ns(run);
            ASSERT_GT(first_swap, 0) << "no frame was drawn\n" << run.stderr_text;
            EXPECT_LT(first_swap - started, std::chrono::nanoseconds(FIRST_FRAME_WITHIN).count())
                << "the first frame came late";
            EXPECT_TRUE(run.exited);
            EXPECT_EQ(run.status, 0);
            EXPECT_GE(run.exit_at, ending.exit_at_least);
            EXPECT_EQ(run.traced_status, 0);
            EXPECT_EQ(virtual_lines(run), virtual_lines(reference))
                << "the run drew, played or ended otherwise than without the fault";
            EXPECT_EQ(run.stderr_text, fault.opens ? "" : NO_DEVICE_LINE);
            if (fault.silent_server) {
                EXPECT_GT(setup.server.connections(), connections)
                    << "SDL's PulseAudio driver never connected to the stand-in";
            }
        }
    }
}

// The real demo binary, offscreen, against the silent server: it says it plays without sound
// within a bound of its start (SDL's own wait has none), and a signal then ends it at once, with
// the status of a quit. SIGINT is set to its default in the child: a shell's background job
// would have it ignored.
TEST(SoundServer, TheRealDemoAgainstASilentServerPlaysAndASignalEndsIt) {
    SilentSetup setup;
    ASSERT_TRUE(setup.server.listening()) << setup.socket;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string stderr_path = setup.dir + "/stderr.txt";
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen",
                                        "SDL12COMPAT_OPENGL_SCALING=0"};
        for (const auto& [name, value] : pulse_at(setup.socket, setup.dir)) {
            env.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& var : env) {
            envp.push_back(var.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, demo_build_dir().c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        char* argv[] = {const_cast<char*>(DEMO_PATH), nullptr};
        pid_t demo = -1;
        const int spawned = posix_spawn(&demo, DEMO_PATH, &actions, &attributes, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0);

        // The state to wait for: the line, written once the device was given up.
        const auto until = std::chrono::steady_clock::now() + FIRST_FRAME_WITHIN;
        bool said = false;
        bool ended = false;
        int wstatus = 0;
        while (!said && !ended && std::chrono::steady_clock::now() < until) {
            said = read_text(stderr_path).find(NO_DEVICE_LINE) != std::string::npos;
            ended = !said && wait_child(demo, 20ms, wstatus);
        }
        if (!ended) {
            kill(demo, signal);
            ended = wait_child(demo, QUIT_WITHIN, wstatus);
            if (!ended) {
                end_child(demo, SIGKILL, 5s);
            }
        }
        const std::string text = read_text(stderr_path);
        EXPECT_TRUE(said) << "no word of the missing sound within " << FIRST_FRAME_WITHIN.count()
                          << " s\n"
                          << text;
        EXPECT_GT(setup.server.connections(), 0) << "the demo never connected to the stand-in";
        ASSERT_TRUE(ended) << "still running " << QUIT_WITHIN.count() << " s after the signal";
        EXPECT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
        EXPECT_EQ(text, NO_DEVICE_LINE);
    }
}

} // namespace
