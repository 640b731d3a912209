// xvfb_window_test.cpp -- the real demo's window destroyed by another X client, as
// `xdotool windowclose` does it: the run ends as for a window close, status 0, without Xlib's
// error report
//
// The test starts Xvfb itself (skipped only where no Xvfb is installed; support/x_server.h),
// runs build/demo on it, waits until the window shows the opening (so the demo is past its
// start-up and drawing), then destroys the window from a connection of its own.
#include "demo_run.h"
#include "x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xlib.h> // last: its macros (None, Bool, Status) would break GoogleTest's headers
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

constexpr auto DRAWING_WITHIN = 60s; // start-up on a loaded machine
constexpr auto ENDED_WITHIN = 30s;   // from the window's destruction

// The mapped top-level window whose middle is not black (the opening's box fills the
// picture), or 0.
Window drawing_window(Display* connection) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes window{};
        if (!XGetWindowAttributes(connection, children[i], &window) ||
            window.map_state != IsViewable || window.width < 16 || window.height < 16) {
            continue;
        }
        XImage* middle = XGetImage(connection, children[i], window.width / 2 - 8,
                                   window.height / 2 - 8, 16, 16, AllPlanes, ZPixmap);
        if (!middle) {
            continue;
        }
        int lit = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                lit += XGetPixel(middle, x, y) != 0;
            }
        }
        XDestroyImage(middle);
        if (lit > 128) {
            found = children[i];
        }
    }
    XFree(children);
    return found;
}

// Requests on a window another client destroyed fail; the watcher's own must not end it.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// One run: the demo on a fresh server, its window destroyed once it draws, its way out.
void destroy_and_wait(const std::string& xvfb) {
    XServer server(xvfb);
    ASSERT_TRUE(server.ready()) << server.log();
    Child demo = x_server_start_demo(DEMO_PATH, server.display());
    ASSERT_TRUE(demo.started());

    Display* connection = XOpenDisplay(server.display().c_str());
    ASSERT_NE(connection, nullptr);
    XSetErrorHandler(ignore_errors);
    Window window = 0;
    demo.wait_until([&] { return (window = drawing_window(connection)) != 0; }, DRAWING_WITHIN,
                    100ms);
    bool ended = demo.ended();
    if (window) {
        XDestroyWindow(connection, window); // what `xdotool windowclose` sends
        XSync(connection, False);
        ended = demo.wait(ENDED_WITHIN);
    }
    XCloseDisplay(connection);
    if (!ended) {
        demo.end(SIGKILL, 5s);
    }
    const int wstatus = demo.wait_status();
    const std::string text = demo.err();

    ASSERT_NE(window, 0u) << "no window showed the opening within " << DRAWING_WITHIN.count()
                          << " s\n"
                          << text << server.log();
    ASSERT_TRUE(ended) << "still running " << ENDED_WITHIN.count()
                       << " s after its window was destroyed";
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << text;
    EXPECT_EQ(text.find("X Error"), std::string::npos) << text;
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// Three times over: what SDL does with the errors on the way out depends on when they arrive.
TEST(XvfbWindow, ADestroyedWindowEndsTheRunAsAClose) {
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on PATH (Debian package xvfb)";
    }
    for (int round = 1; round <= 3 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        destroy_and_wait(xvfb);
    }
}

} // namespace
