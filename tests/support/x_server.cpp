// x_server.cpp -- an Xvfb server of the test's own, started and proven reachable before use
#include "x_server.h"

#include "demo_run.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int SERVER_TRIES = 3;
constexpr auto NUMBER_WAIT = 20s; // Xvfb writes its display number once it listens
constexpr auto OPEN_WAIT = 5s;    // and a client should get in soon after

bool opens(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        return false;
    }
    XCloseDisplay(connection);
    return true;
}

} // namespace

XServer::XServer(const std::string& xvfb, const std::string& screen) : screen_(screen) {
    for (int attempt = 1; attempt <= SERVER_TRIES; ++attempt) {
        if (start_one(xvfb)) {
            return;
        }
        log_ += "server " + std::to_string(attempt) + ": " + server_.err() + "\n";
        stop_one();
    }
}

XServer::~XServer() {
    stop_one();
}

std::string XServer::display() const {
    return ":" + std::to_string(display_);
}

bool XServer::reachable() const {
    return ready() && opens(display());
}

std::string XServer::log() const {
    return log_ + (server_.started() ? "running server: " + server_.err() : "");
}

bool XServer::start_one(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) {
        log_ += "no pipe for the display number\n";
        return false;
    }
    ChildSetup setup;
    setup.kept = {fds[1]};
    server_ = spawn(xvfb,
                    {"-displayfd", std::to_string(fds[1]), "-screen", "0", screen_, "-nolisten",
                     "tcp", "-noreset"},
                    setup);
    close(fds[1]);
    // The number and its newline come in two writes, and Xvfb gives up if the second one
    // fails: the pipe is read up to the newline (or the end) before it is closed.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + NUMBER_WAIT;
    while (server_.started() && text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        char chunk[16];
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    const int number = text.find('\n') != std::string::npos ? std::atoi(text.c_str()) : -1;
    if (number < 0) {
        log_ += "no display number was written\n";
        return false;
    }
    const std::string name = ":" + std::to_string(number);
    const auto open_until = std::chrono::steady_clock::now() + OPEN_WAIT;
    while (!opens(name)) {
        if (server_.ended()) {
            log_ += "the server on " + name + " ended\n";
            return false;
        }
        if (std::chrono::steady_clock::now() > open_until) {
            log_ += "no client could open " + name + "\n";
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    display_ = number;
    return true;
}

void XServer::stop_one() {
    display_ = -1;
    server_.end(SIGTERM, 5s); // it removes its socket and lock file as it goes
    server_ = Child();
}

Child x_server_start_demo(const char* demo_path, const std::string& display,
                          const EnvChanges& environment) {
    ChildSetup setup;
    setup.env = environment;
    setup.env.insert(setup.env.end(), {{"SDL_VIDEODRIVER", std::nullopt},
                                       {"SDL12COMPAT_OPENGL_SCALING", std::nullopt},
                                       {"DISPLAY", display},
                                       // no sound card here; the demo degrades anyway
                                       {"SDL_AUDIODRIVER", "dummy"}});
    setup.cwd = demo_build_dir();
    return spawn(demo_path, {}, setup);
}
