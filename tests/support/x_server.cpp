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

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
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

XServer::XServer(const std::string& xvfb, const std::string& screen) : screen_(screen) {
    log_path_ = make_temp_dir() + "/xvfb.txt";
    for (int attempt = 1; attempt <= SERVER_TRIES; ++attempt) {
        if (start_one(xvfb)) {
            return;
        }
        log_ += "server " + std::to_string(attempt) + ": " + read_text(log_path_) + "\n";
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
    return log_ + (pid_ > 0 ? "running server: " + read_text(log_path_) : "");
}

bool XServer::start_one(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) {
        log_ += "no pipe for the display number\n";
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        const int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(quiet, STDOUT_FILENO);
        dup2(log >= 0 ? log : quiet, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
              screen_.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The number and its newline come in two writes, and Xvfb gives up if the second one
    // fails: the pipe is read up to the newline (or the end) before it is closed.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + NUMBER_WAIT;
    while (pid_ > 0 && text.find('\n') == std::string::npos) {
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
        int wstatus = 0;
        if (wait_child(pid_, 0ms, wstatus)) {
            pid_ = -1;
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
    if (pid_ <= 0) {
        return;
    }
    end_child(pid_, SIGTERM, 5s); // it removes its socket and lock file as it goes
    pid_ = -1;
}

pid_t x_server_start_demo(const char* demo_path, const std::string& display,
                          const std::string& stderr_path,
                          const std::vector<std::pair<std::string, std::string>>& environment) {
    const pid_t demo = fork();
    if (demo == 0) {
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL12COMPAT_OPENGL_SCALING");
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1); // no sound card here; the demo degrades anyway
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
        }
        if (chdir(demo_build_dir().c_str()) != 0) {
            _exit(126);
        }
        execl(demo_path, demo_path, static_cast<char*>(nullptr));
        _exit(127);
    }
    return demo;
}
