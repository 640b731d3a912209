// xvfb_demo_test.cpp -- the real demo, nothing wrapped, on a real X server: its own clock, its own
// swap, its own window; a screenshot once it plays shows the opening
//
// The test starts Xvfb itself (skipped only where no Xvfb is installed; support/x_server.h),
// runs build/demo in the build folder with DISPLAY set and SDL left to pick its
// video driver, reads the root window with ImageMagick's `import`, then ends
// the demo with SIGTERM (which SDL turns into a quit event) and the server. The demo's
// opens are traced (support/fopen_trace.c): its first song's, which comes after its window
// is set up, says that its start-up is done. No step waits a fixed time.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A screenshot of the whole screen, top row first; empty where it cannot be read.
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

Screen read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Screen screen;
    int max = 0;
    in >> magic >> screen.width >> screen.height >> max;
    in.get();
    if (magic != "P6" || screen.width <= 0 || screen.height <= 0 || screen.width > 4096 ||
        screen.height > 4096 || max != 255) {
        return {};
    }
    screen.pixels.resize(static_cast<std::size_t>(screen.width) * screen.height * 3);
    in.read(reinterpret_cast<char*>(screen.pixels.data()),
            static_cast<std::streamsize>(screen.pixels.size()));
    return in ? screen : Screen{};
}

// The 800 x 600 picture as a fullscreen window shows it on a screen of any size: scaled to
// the largest size that fits, centred, the rest black. Read back at 800 x 600, one sample
// per picture pixel, where the picture should lie.
std::vector<std::uint8_t> picture_on(const Screen& screen) {
    if (screen.pixels.empty()) {
        return {};
    }
    const double scale = std::min(static_cast<double>(screen.width) / SCREEN_WIDTH,
                                  static_cast<double>(screen.height) / SCREEN_HEIGHT);
    const double left = (screen.width - SCREEN_WIDTH * scale) / 2;
    const double top = (screen.height - SCREEN_HEIGHT * scale) / 2;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const int sy = std::clamp(static_cast<int>(top + (y + 0.5) * scale), 0, screen.height - 1);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int sx =
                std::clamp(static_cast<int>(left + (x + 0.5) * scale), 0, screen.width - 1);
            const std::size_t from = (static_cast<std::size_t>(sy) * screen.width + sx) * 3;
            const std::size_t to = (static_cast<std::size_t>(y) * SCREEN_WIDTH + x) * 3;
            std::copy_n(screen.pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                        frame.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return frame;
}

// build/demo on `display` (x_server_start_demo), every file it opens traced into `trace_path`.
Child start_demo(const std::string& display, const std::string& trace_path) {
    return x_server_start_demo(DEMO_PATH, display,
                               {{"FOPEN_TRACE", trace_path}, {"LD_PRELOAD", FOPEN_TRACE_LIBRARY}});
}

// Waits up to `limit` for the demo's start-up to be done: it has opened its first song
// (after its window), as its trace says. False when it ends or the time is up first.
bool started_up(Child& demo, const std::string& trace_path, std::chrono::milliseconds limit) {
    return demo.wait_until(
        [&] { return read_text(trace_path).find("data/bb.mid ") != std::string::npos; }, limit);
}

// One try: a fresh server, the demo on it, the screen read until the opening shows.
struct Attempt {
    bool server_failed = false; // it did not start, or could not be opened when the demo failed
    std::string server_log;
    int early_exit = -1;   // the demo's status if it ended by itself
    int import_status = 0; // the screenshot's
    std::string demo_stderr;
    Screen screen;                   // the last screenshot
    std::vector<std::uint8_t> frame; // and the picture on it, at 800 x 600
    int tries = 0;                   // screenshots after the first
    double shown_after_s = 0.0;      // from the demo's start to the last screenshot
};

Attempt run_once(const std::string& xvfb, const std::string& import, const std::string& geometry) {
    Attempt attempt;
    XServer server(xvfb, geometry);
    attempt.server_log = server.log();
    if (!server.ready()) {
        attempt.server_failed = true;
        return attempt;
    }
    const std::string dir = make_temp_dir();
    const std::string trace = dir + "/opens.txt";

    const auto started = std::chrono::steady_clock::now();
    Child demo = start_demo(server.display(), trace);
    // Once start-up is done, the opening's first phase, which lasts 5 s: the screen is
    // read until its first frame shows (the window is black until then), every fifth of a
    // second, up to 20 s.
    const std::string shot = dir + "/screen.ppm";
    const std::vector<std::string> screenshot = {
        "-display", server.display(), "-window", "root", "-depth", "8", "ppm:" + shot};
    started_up(demo, trace, std::chrono::seconds(60));
    for (; attempt.tries < 100; ++attempt.tries) {
        if (demo.ended()) {
            attempt.early_exit = exit_status(demo.wait_status());
            break;
        }
        Child shooter = spawn(import, screenshot); // killed if it outlives its minute
        attempt.import_status = shooter.wait(std::chrono::seconds(60)) ? shooter.exit_status() : -1;
        attempt.screen = read_ppm(shot);
        attempt.frame = picture_on(attempt.screen);
        if (attempt.import_status != 0 || attempt.frame.empty() ||
            frame_count(attempt.frame, {0, 0, 0}, 4) < SCREEN_WIDTH * SCREEN_HEIGHT / 10) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    attempt.shown_after_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (attempt.early_exit == -1) {
        if (demo.ended()) {
            attempt.early_exit = exit_status(demo.wait_status());
        } else {
            demo.end(SIGTERM, std::chrono::seconds(5));
        }
    }
    attempt.demo_stderr = demo.err();
    const bool failed = attempt.early_exit != -1 || attempt.import_status != 0;
    attempt.server_failed = failed && !server.reachable();
    attempt.server_log = server.log();
    return attempt;
}

} // namespace

// The demo asks for a fullscreen window. With no window manager on the server (a kiosk, a
// bare xinit) SDL's request for one goes unanswered, yet SDL and sdl12-compat take the window
// for the size of the screen and scale the picture to it: the demo must make the window
// that size itself, or show only the lower left of a picture too large for it.
TEST(XvfbDemo, OnceStartedTheRealDemoShowsTheOpeningOnARealXServer) {
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on PATH (Debian package xvfb)";
    }
    const std::string import = find_on_path("import");
    ASSERT_FALSE(import.empty()) << "ImageMagick's import is needed for the screenshot";

    struct Case {
        const char* screen; // Xvfb's -screen 0
        int width, height;
    };
    const std::vector<Case> cases = {
        {"800x600x24", 800, 600},     // the picture's own size
        {"1024x768x24", 1024, 768},   // larger: scaled up 1.28 times
        {"1280x1024x24", 1280, 1024}, // another shape: scaled 1.6 times, black above and below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // A server that fails under the demo is the machine's fault, not the demo's: the whole
        // run is tried again on a fresh one, three times in all.
        Attempt attempt;
        for (int run = 1; run <= 3; ++run) {
            attempt = run_once(xvfb, import, c.screen);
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
        ASSERT_EQ(attempt.screen.width, c.width);
        ASSERT_EQ(attempt.screen.height, c.height);
        ASSERT_FALSE(frame.empty());
        std::printf("%s: the opening showed %.1f s after the demo started, %d screenshots\n",
                    c.screen, attempt.shown_after_s, attempt.tries + 1);

        // Not black: the opening's first five seconds, the box's image over the whole picture.
        const int black = frame_count(frame, {0, 0, 0}, 4);
        EXPECT_LT(black, SCREEN_WIDTH * SCREEN_HEIGHT / 10) << "black pixels";
        const double difference = box_view_difference(frame, demo_build_dir() + "/data/spec.bmp");
        EXPECT_GE(difference, 0) << "spec.bmp is read";
        EXPECT_LT(difference, 8.0) << "mean difference per channel from the box's image";
        if (HasFailure()) {
            save_frame_on_failure(frame, std::string("xvfb_demo_test_") + c.screen);
            return;
        }
    }
}

// How many descriptors process pid holds: a server's grow by one for each connection it
// accepts and shrink by one for each it closes.
int descriptors(pid_t pid) {
    std::error_code ignored;
    int count = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        ++count;
    }
    return count;
}

// Waits up to 20 s until process pid holds more descriptors than `than` (more is true) or
// fewer; the count then.
int descriptors_past(pid_t pid, int than, bool more) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int count = descriptors(pid);
    while ((more ? count <= than : count >= than) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = descriptors(pid);
    }
    return count;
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
    XSync(first, False);
    const int with_first = descriptors(server.pid());
    ASSERT_EQ(connect(late, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The server takes the new connection, and then reads the close.
    const int with_both = descriptors_past(server.pid(), with_first, true);
    ASSERT_GT(with_both, with_first) << "the server did not accept the connection";
    XCloseDisplay(first);
    ASSERT_LT(descriptors_past(server.pid(), with_both, false), with_both)
        << "the server did not close the first client's connection";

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

// A window manager that does what it is asked and nothing more, in a child process: windows
// are mapped and configured as their clients request, and no full-screen state is honoured.
// It writes one byte to `ready` once it manages the screen.
[[noreturn]] void run_plain_window_manager(const std::string& display, int ready) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        _exit(1);
    }
    XSelectInput(connection, DefaultRootWindow(connection),
                 SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(connection, False);
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) {
        _exit(1);
    }
    close(ready);
    for (;;) {
        XEvent event;
        XNextEvent(connection, &event);
        if (event.type == MapRequest) {
            XMapWindow(connection, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(connection, request.window, static_cast<unsigned>(request.value_mask),
                             &changes);
        }
        XFlush(connection);
    }
}

// Where a window manager runs, the window's size is its business: the demo sizes its window
// itself only where nobody manages the screen. Under this one, which grants what is asked and
// knows nothing of full screen, the window keeps the 800 x 600 SDL made it.
TEST(XvfbDemo, UnderAWindowManagerTheDemoLeavesItsWindowsSizeAlone) {
    using namespace std::chrono_literals;
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on PATH (Debian package xvfb)";
    }
    XServer server(xvfb, "1024x768x24");
    ASSERT_TRUE(server.ready()) << server.log();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t forked = fork();
    if (forked == 0) {
        close(ready[0]);
        run_plain_window_manager(server.display(), ready[1]);
    }
    ASSERT_GT(forked, 0);
    Child manager = Child::adopt(forked);
    close(ready[1]);
    pollfd readable{ready[0], POLLIN, 0};
    char byte = 0;
    const bool managing = poll(&readable, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!managing) {
        manager.end(SIGKILL, 1s);
        FAIL() << "the window manager did not start";
    }

    const std::string trace = make_temp_dir() + "/opens.txt";
    Child demo = start_demo(server.display(), trace);
    ASSERT_TRUE(demo.started());
    Display* connection = XOpenDisplay(server.display().c_str());
    ASSERT_NE(connection, nullptr);
    // The window, once it is mapped and the demo is past its video start-up, where it would
    // size the window (and wait for the server to have done so): its first song is opened
    // after it.
    XWindowAttributes window{};
    bool mapped = false;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!mapped && std::chrono::steady_clock::now() < until) {
        if (demo.ended()) {
            break;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !mapped; ++i) {
            mapped = XGetWindowAttributes(connection, children[i], &window) &&
                     window.map_state == IsViewable;
        }
        XFree(children);
        std::this_thread::sleep_for(100ms);
    }
    const bool up = mapped && started_up(demo, trace, 60s);
    XSync(connection, False);
    if (up) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes now{};
            if (XGetWindowAttributes(connection, children[i], &now) &&
                now.map_state == IsViewable) {
                window = now;
            }
        }
        XFree(children);
    }
    XCloseDisplay(connection);
    const bool ended = demo.ended();
    if (!ended) {
        demo.end(SIGTERM, 5s);
    }
    manager.end(SIGTERM, 5s);

    ASSERT_FALSE(ended) << "the demo ended by itself\n" << demo.err();
    ASSERT_TRUE(mapped) << "no window was mapped within 20 s";
    ASSERT_TRUE(up) << "the demo did not open its first song within a minute";
    EXPECT_EQ(window.width, SCREEN_WIDTH);
    EXPECT_EQ(window.height, SCREEN_HEIGHT);
}
