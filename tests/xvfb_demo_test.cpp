// xvfb_demo_test.cpp -- the real demo, nothing wrapped, on a real X server: its own clock, its own
// swap, its own window; a screenshot 3 s in shows the opening
//
// The test starts Xvfb itself (skipped only where no Xvfb is installed), runs
// build/demo in the build folder with DISPLAY set and SDL left to pick its
// video driver, reads the root window with ImageMagick's `import`, then ends
// the demo with SIGTERM (which SDL turns into a quit event) and the server.
#include "box_view.h"
#include "demo_run.h"
#include "gl_test.h"

#include "display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

namespace {

// The first executable called name on PATH, or "" when there is none.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Waits up to timeout for the child to end; its exit status, or -1 if it did not.
int wait_for(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    if (wait_for(pid, std::chrono::seconds(5)) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// An X server of its own on a free display; the display number, or -1.
struct XServer {
    pid_t pid = -1;
    int display = -1;

    explicit XServer(const std::string& xvfb) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  "800x600x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display it took once it accepts clients.
        pollfd ready{fds[0], POLLIN, 0};
        char text[16] = {};
        if (pid > 0 && poll(&ready, 1, 20000) == 1 && read(fds[0], text, sizeof text - 1) > 0) {
            display = std::atoi(text);
        }
        close(fds[0]);
    }
    ~XServer() { stop(pid); }
};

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

} // namespace

TEST(XvfbDemo, ThreeSecondsInTheRealDemoShowsTheOpeningOnARealXServer) {
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on PATH (Debian package xvfb)";
    }
    const std::string import = find_on_path("import");
    ASSERT_FALSE(import.empty()) << "ImageMagick's import is needed for the screenshot";

    XServer server(xvfb);
    ASSERT_GE(server.display, 0) << "Xvfb did not start";
    const std::string display = ":" + std::to_string(server.display);

    const pid_t demo = fork();
    if (demo == 0) {
        // SDL picks X11 by itself: no video driver named, no test settings.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL12COMPAT_OPENGL_SCALING");
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1); // no sound card here; the demo degrades anyway
        if (chdir(demo_build_dir().c_str()) != 0) {
            _exit(126);
        }
        execl(DEMO_PATH, DEMO_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(demo, 0);
    // 3 s in, most of it past start-up: the opening's first phase,
    // which lasts 5 s from the end of start-up. Where start-up itself is slow
    // (a loaded machine), the screen is tried again every half second, up to
    // 20 s: the first frame that is not black is then still one of that phase.
    const std::string shot = make_temp_dir() + "/screen.ppm";
    const std::string command =
        import + " -display " + display + " -window root -depth 8 ppm:" + shot + " 2>/dev/null";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<std::uint8_t> frame;
    int early_exit = -1, import_status = 0, tries = 0;
    for (; tries < 35; ++tries) {
        early_exit = wait_for(demo, std::chrono::milliseconds(0));
        import_status = std::system(command.c_str());
        frame = read_ppm(shot);
        if (early_exit != -1 || import_status != 0 || frame.empty() ||
            frame_count(frame, {0, 0, 0}, 4) < SCREEN_WIDTH * SCREEN_HEIGHT / 10) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    stop(demo);

    ASSERT_EQ(early_exit, -1) << "the demo ended by itself, status " << early_exit;
    ASSERT_EQ(import_status, 0) << command;
    ASSERT_FALSE(frame.empty()) << "an 800 x 600 screenshot";
    if (tries > 0) {
        std::printf("the opening showed %.1f s after the demo started\n", 3.0 + 0.5 * tries);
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
