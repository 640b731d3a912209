// xvfb_demo_test.cpp -- the real demo, nothing wrapped, on a real X server: its own clock, its own
// swap, its own window; a screenshot 3 s in shows the opening
//
// The test starts Xvfb itself (skipped only where no Xvfb is installed; support/x_server.h),
// runs build/demo in the build folder with DISPLAY set and SDL left to pick its
// video driver, reads the root window with ImageMagick's `import`, then ends
// the demo with SIGTERM (which SDL turns into a quit event) and the server.
#include "box_view.h"
#include "demo_run.h"
#include "gl_test.h"
#include "x_server.h"

#include "display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h> // last: its macros (None, Bool, Status) would break GoogleTest's headers

namespace {

// The exit status a wait status stands for (128 + the signal for a child a signal ended).
int exit_status(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::vector<std::uint8_t> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || w != SCREEN_WIDTH || h != SCREEN_HEIGHT || max != 255) {
        return {};
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    return in ? frame : std::vector<std::uint8_t>{};
}

// One try: a fresh server, the demo on it, the screen read until the opening shows.
struct Attempt {
    bool server_failed = false; // it did not start, or could not be opened when the demo failed
    std::string server_log;
    int early_exit = -1;   // the demo's status if it ended by itself
    int import_status = 0; // the screenshot's
    std::string demo_stderr;
    std::vector<std::uint8_t> frame;
    int tries = 0; // screenshots after the first
};

Attempt run_once(const std::string& xvfb, const std::string& import) {
    Attempt attempt;
    XServer server(xvfb);
    attempt.server_log = server.log();
    if (!server.ready()) {
        attempt.server_failed = true;
        return attempt;
    }
    const std::string dir = make_temp_dir();
    const std::string demo_stderr = dir + "/demo.txt";

    const pid_t demo = fork();
    if (demo == 0) {
        // SDL picks X11 by itself: no video driver named, no test settings.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL12COMPAT_OPENGL_SCALING");
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1); // no sound card here; the demo degrades anyway
        const int err = open(demo_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
        }
        if (chdir(demo_build_dir().c_str()) != 0) {
            _exit(126);
        }
        execl(DEMO_PATH, DEMO_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (demo < 0) {
        return attempt;
    }
    // 3 s in, most of it past start-up: the opening's first phase,
    // which lasts 5 s from the end of start-up. Where start-up itself is slow
    // (a loaded machine), the screen is tried again every half second, up to
    // 20 s: the first frame that is not black is then still one of that phase.
    const std::string shot = dir + "/screen.ppm";
    const std::string command = import + " -display " + server.display() +
                                " -window root -depth 8 ppm:" + shot + " 2>/dev/null";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (; attempt.tries < 35; ++attempt.tries) {
        int wstatus = 0;
        if (wait_child(demo, std::chrono::milliseconds(0), wstatus)) {
            attempt.early_exit = exit_status(wstatus);
            break;
        }
        attempt.import_status = std::system(command.c_str());
        attempt.frame = read_ppm(shot);
        if (attempt.import_status != 0 || attempt.frame.empty() ||
            frame_count(attempt.frame, {0, 0, 0}, 4) < SCREEN_WIDTH * SCREEN_HEIGHT / 10) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (attempt.early_exit == -1) {
        int wstatus = 0;
        if (wait_child(demo, std::chrono::milliseconds(0), wstatus)) {
            attempt.early_exit = exit_status(wstatus);
        } else {
            end_child(demo, SIGTERM, std::chrono::seconds(5));
        }
    }
    attempt.demo_stderr = read_text(demo_stderr);
    const bool failed = attempt.early_exit != -1 || attempt.import_status != 0;
    attempt.server_failed = failed && !server.reachable();
    attempt.server_log = server.log();
    return attempt;
}

} // namespace

TEST(XvfbDemo, ThreeSecondsInTheRealDemoShowsTheOpeningOnARealXServer) {
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on PATH (Debian package xvfb)";
    }
    const std::string import = find_on_path("import");
    ASSERT_FALSE(import.empty()) << "ImageMagick's import is needed for the screenshot";

    // A server that fails under the demo is the machine's fault, not the demo's: the whole
    // run is tried again on a fresh one, three times in all.
    Attempt attempt;
    for (int run = 1; run <= 3; ++run) {
        attempt = run_once(xvfb, import);
        if (!attempt.server_failed) {
            break;
        }
        std::printf("run %d: the X server failed under the demo; trying a fresh one\n%s\n", run,
                    attempt.server_log.c_str());
    }
    ASSERT_FALSE(attempt.server_failed) << "no X server stayed up\n" << attempt.server_log;
    const std::vector<std::uint8_t>& frame = attempt.frame;

    ASSERT_EQ(attempt.early_exit, -1)
        << "the demo ended by itself, status " << attempt.early_exit << "\n"
        << attempt.demo_stderr;
    ASSERT_EQ(attempt.import_status, 0) << "the screenshot failed\n" << attempt.server_log;
    ASSERT_FALSE(frame.empty()) << "an 800 x 600 screenshot";
    if (attempt.tries > 0) {
        std::printf("the opening showed %.1f s after the demo started\n",
                    3.0 + 0.5 * attempt.tries);
    }

    // Not black: the opening's first five seconds, the box's image over the whole screen.
    const int black = frame_count(frame, {0, 0, 0}, 4);
    EXPECT_LT(black, SCREEN_WIDTH * SCREEN_HEIGHT / 10) << "black pixels";
    const double difference = box_view_difference(frame, demo_build_dir() + "/data/spec.bmp");
    EXPECT_GE(difference, 0) << "spec.bmp is read";
    EXPECT_LT(difference, 8.0) << "mean difference per channel from the box's image";
    if (HasFailure()) {
        frame_write_ppm(frame, "xvfb_demo_test_screen.ppm");
    }
}

// An X server resets when its last client leaves, and drops every connection it has accepted
// but not yet set up. The servers of these tests are opened once before use and then closed:
// on a loaded machine the demo's connection can come in before the server has read that close,
// and SDL, shut out, falls back to offscreen. Here the two meet for certain: a raw connection
// the server has accepted, then the only set-up client closes, then the connection's setup.
TEST(XvfbDemo, AClientThatConnectsAsTheLastOneLeavesIsStillLetIn) {
    using namespace std::chrono_literals;
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on PATH (Debian package xvfb)";
    }
    XServer server(xvfb);
    ASSERT_TRUE(server.ready()) << server.log();
    Display* first = XOpenDisplay(server.display().c_str());
    ASSERT_NE(first, nullptr);

    const int late = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(late, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s",
                  server.display().c_str() + 1);
    ASSERT_EQ(connect(late, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    XSync(first, False);
    std::this_thread::sleep_for(200ms); // the server takes the new connection
    XCloseDisplay(first);
    std::this_thread::sleep_for(300ms); // and reads the close

    // The connection setup: LSB first, protocol 11.0, no authorization. The reply's first
    // byte is 1 for success; a server that reset has closed the connection.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(send(late, setup, sizeof setup, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof setup))
        << "the server closed the connection";
    pollfd readable{late, POLLIN, 0};
    unsigned char reply = 0;
    ASSERT_EQ(poll(&readable, 1, 10000), 1) << "no reply within 10 s";
    EXPECT_EQ(read(late, &reply, 1), 1) << "the server closed the connection";
    EXPECT_EQ(reply, 1) << "the server refused the connection";
    close(late);
}
