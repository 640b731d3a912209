// first_run_test.cpp -- the real demo binary started as a new user starts it: where there is
// no display, where there is no sound card, and on a real X display. Each run gets a clean
// environment of its own; a run that is to go on is ended after a while with SIGINT, which
// SDL turns into a quit event, so it leaves through the demo's own shutdown.
#include "demo_run.h"
#include "x_server.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto RUN_FOR = 2500ms; // long enough to be past the start-up and into the sequence

struct BinaryRun {
    bool ended_early = false; // exited before it was asked to quit
    bool exited = false;
    int status = -1;
    std::string stderr_text;
};

// Runs build/demo from the build folder with only `env` (and HOME) in its environment, and
// an empty runtime folder of its own (no Wayland compositor is found there) unless
// `runtime_folder` is false. A run still going after RUN_FOR is sent SIGINT.
BinaryRun run_demo(const std::vector<std::string>& env, bool runtime_folder = true) {
    ChildSetup setup;
    setup.clean_env = true;
    for (const std::string& var : env) {
        const std::size_t equals = var.find('=');
        setup.env.emplace_back(var.substr(0, equals), var.substr(equals + 1));
    }
    if (runtime_folder) {
        const std::string runtime = make_temp_dir() + "/runtime";
        mkdir(runtime.c_str(), 0700);
        setup.env.emplace_back("XDG_RUNTIME_DIR", runtime);
    }
    if (const char* home = std::getenv("HOME")) {
        setup.env.emplace_back("HOME", home);
    }
    setup.cwd = demo_build_dir();
    Child demo = spawn(DEMO_PATH, {}, setup);

    BinaryRun run;
    run.ended_early = demo.wait(RUN_FOR);
    if (!run.ended_early) {
        demo.end(SIGINT, 20s);
    }
    run.exited = WIFEXITED(demo.wait_status());
    run.status = demo.exit_status();
    run.stderr_text = demo.err();
    return run;
}

// No DISPLAY, no SDL_VIDEODRIVER: SDL falls back to offscreen, and the demo's own message is
// all there is on standard error, whatever the session says of Wayland: libwayland, asked to
// connect with no XDG_RUNTIME_DIR, would print a line of its own first.
TEST(FirstRun, WithNoDisplayTheDemoSaysSoAndExitsWithOne) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool runtime_folder;
    };
    const std::vector<Case> cases = {
        {"an empty runtime folder", {}, true},
        {"no XDG_RUNTIME_DIR", {}, false},
        {"a runtime folder that does not exist", {"XDG_RUNTIME_DIR=/nonexistent/run"}, false},
        {"WAYLAND_DISPLAY with no XDG_RUNTIME_DIR", {"WAYLAND_DISPLAY=wayland-0"}, false},
        {"WAYLAND_DISPLAY naming no socket", {"WAYLAND_DISPLAY=wayland-7"}, true},
        {"WAYLAND_DISPLAY a path to nothing", {"WAYLAND_DISPLAY=/nonexistent/wayland-0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = c.env;
        env.push_back("SDL_AUDIODRIVER=dummy");
        const BinaryRun run = run_demo(env, c.runtime_folder);
        EXPECT_TRUE(run.ended_early) << "the demo played with nothing to show it on";
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.stderr_text, "Fallo al inicializar el video: no display (SDL fell back to "
                                   "its offscreen driver, which shows nothing)\n");
    }
}

// A driver named in SDL_VIDEODRIVER is used as named, Wayland included: with no runtime
// folder libwayland's own complaint shows that it was tried. Names in any case, as SDL 2
// took them (SDL 3 takes only its own lower-case ones: "OFFSCREEN not available", and
// an audio driver "DUMMY" would leave the demo without sound).
TEST(FirstRun, TheOffscreenDriverAskedForByNameRunsAsBefore) {
    struct Case {
        const char* asked;
        const char* audio;
        bool runtime_folder;
        const char* stderr_holds; // "" for nothing at all
    };
    const std::vector<Case> cases = {
        {"offscreen", "dummy", true, ""},
        {"OFFSCREEN", "dummy", true, ""},
        {"Offscreen", "DUMMY", true, ""},
        {"X11,OFFSCREEN", "dummy", true, ""},
        {"x11,offscreen", "dummy", true, ""},
        {"x11,offscreen", "dummy", false, ""},
        {"wayland,offscreen", "dummy", false, "XDG_RUNTIME_DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + ", audio " + c.audio +
                     (c.runtime_folder ? "" : ", no XDG_RUNTIME_DIR"));
        const BinaryRun run =
            run_demo({std::string("SDL_VIDEODRIVER=") + c.asked,
                      std::string("SDL_AUDIODRIVER=") + c.audio, "SDL12COMPAT_OPENGL_SCALING=0"},
                     c.runtime_folder);
        EXPECT_FALSE(run.ended_early) << run.stderr_text;
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0); // the quit event, through the demo's shutdown
        if (*c.stderr_holds) {
            EXPECT_NE(run.stderr_text.find(c.stderr_holds), std::string::npos) << run.stderr_text;
        } else {
            EXPECT_EQ(run.stderr_text, "");
        }
    }
}

bool machine_has_sound_card() {
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    return cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

TEST(FirstRun, WithoutASoundDeviceOneLineSaysSoAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool runs_here;
    };
    const std::vector<Case> cases = {
        // A card that no machine has: alsa-lib complains about it on every machine.
        {"a missing card", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:99"}, true},
        // The default device of a machine without a sound card: eight lines of alsa-lib's.
        {"no card at all", {"SDL_AUDIODRIVER=alsa"}, !machine_has_sound_card()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runs_here) {
            std::printf("skipped \"%s\": this machine has a sound card\n", c.name);
            continue;
        }
        std::vector<std::string> env = c.env;
        env.push_back("SDL_VIDEODRIVER=offscreen");
        const BinaryRun run = run_demo(env);
        EXPECT_FALSE(run.ended_early) << run.stderr_text;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.stderr_text, "no audio device: playing without sound\n");
        EXPECT_EQ(run.stderr_text.find("ALSA"), std::string::npos);
    }
}

// PipeWire's client library, where it is installed but finds no client.conf (or no server),
// would print four coloured lines of its own on every start: only the demo's one line comes,
// unless the user asked PipeWire for its log level. Where the library is not installed, SDL's
// PipeWire driver fails without a word and the demo's line is all there is too.
TEST(FirstRun, PipeWireWithoutItsConfigurationSaysNothing) {
    const std::string config = make_temp_dir(); // holds no client.conf
    const std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=pipewire",
                                          "PIPEWIRE_CONFIG_DIR=" + config};
    const BinaryRun run = run_demo(env);
    EXPECT_FALSE(run.ended_early) << run.stderr_text;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stderr_text, "no audio device: playing without sound\n");

    void* pipewire = dlopen("libpipewire-0.3.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!pipewire) {
        std::printf("PipeWire's library is not installed: its own log level is not tried\n");
        return;
    }
    dlclose(pipewire);
    std::vector<std::string> asked = env;
    asked.push_back("PIPEWIRE_DEBUG=2"); // warnings and errors
    const BinaryRun loud = run_demo(asked);
    EXPECT_NE(loud.stderr_text.find("client.conf"), std::string::npos) << loud.stderr_text;
}

// On a real X server the display check stays out of the way. Xvfb is a real X server with a
// screen in memory (support/x_server.h); a server that cannot be opened once the run has failed
// is the machine's fault, and the run is tried again on a fresh one, three times in all.
TEST(FirstRun, OnARealXDisplayTheDemoRuns) {
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    BinaryRun run;
    std::string server_log;
    bool server_failed = true;
    for (int attempt = 1; attempt <= 3 && server_failed; ++attempt) {
        XServer server(xvfb);
        server_log = server.log();
        if (!server.ready()) {
            continue;
        }
        run = run_demo({"DISPLAY=" + server.display(), "SDL_AUDIODRIVER=dummy"});
        const bool failed = run.ended_early || run.status != 0;
        server_failed = failed && !server.reachable();
        server_log = server.log();
    }
    ASSERT_FALSE(server_failed) << "no X server stayed up\n" << server_log;
    EXPECT_FALSE(run.ended_early) << run.stderr_text;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stderr_text.find("video"), std::string::npos) << run.stderr_text;
}

} // namespace
