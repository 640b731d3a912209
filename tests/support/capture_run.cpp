// capture_run.cpp -- demo-capture and ffmpeg run from a test, and the failure cases' fixtures
#include "capture_run.h"

#include "temp_dir.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;

Result finish(Child& child, std::chrono::milliseconds limit, std::string* out) {
    Result result;
    if (!child.wait(limit)) {
        child.end(SIGKILL, 5s);
        ADD_FAILURE() << "still running after " << limit.count() << " ms: killed";
    } else {
        result.status = child.exit_status();
    }
    // Read while the child object still lives, since its destructor removes the folder these files
    // are in; a killed child's output is kept too.
    result.err = child.err();
    if (out) {
        *out = child.out();
    }
    return result;
}

Result finish(Child&& child, std::chrono::milliseconds limit, std::string* out) {
    // A named rvalue reference is an lvalue, so this reaches the overload above and does not call
    // itself.
    return finish(child, limit, out);
}

Result run(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
           std::string* out) {
    return finish(spawn(program, args, with_env(env)), RUN_LIMIT, out);
}

Result capture(const std::vector<std::string>& args, const EnvChanges& env) {
    return run(DEMO_CAPTURE_PATH, args, env);
}

std::string png_at(const std::string& dir, long ms) {
    char name[32];
    // Padding to six digits makes names sort by time up to 999999 ms: 1500 gives
    // /frame_001500.png.
    std::snprintf(name, sizeof name, "/frame_%06ld.png", ms);
    return dir + name;
}

// The rate is set by the fps filter, which every ffmpeg applies alike: ffmpeg 9's
// `-fps_mode cfr -r` made 260 frames of a 4.32 s variable-rate clip at 100/3, not 144. (A
// picture that stays on screen is in an MP4 once.)
std::vector<std::uint8_t> decode_rgb(const std::string& path, const std::string& rate) {
    const std::string dir = make_temp_dir();
    std::vector<std::string> args = {"-v", "error", "-i", path};
    if (rate.empty()) {
        args.insert(args.end(), {"-frames:v", "1"});
    } else {
        args.insert(args.end(), {"-vf", "fps=" + rate});
    }
    // Raw rgb24 has no header or row padding, so an 800 x 600 frame is exactly 1440000 bytes and
    // frames simply follow each other.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", dir + "/frame.rgb"});
    if (run("ffmpeg", args).status != 0) {
        return {};
    }
    const std::string bytes = read_text(dir + "/frame.rgb");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> decode_rgb_through(const std::string& path, const std::string& filter) {
    const std::string dir = make_temp_dir();
    if (run("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-vf", filter, "-f", "rawvideo",
                       "-pix_fmt", "rgb24", dir + "/frame.rgb"})
            .status != 0) {
        return {};
    }
    const std::string bytes = read_text(dir + "/frame.rgb");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Walks a's length, so b must be at least as long and a not empty: {10, 20, 30} against {13, 20,
// 24} gives (3 + 0 + 6) / 3 = 3.
double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code, a folder that cannot be opened gives an empty list, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += name + " ";
    }
    return text;
}

std::string device(const std::string& dir, const std::string& name, unsigned major, unsigned minor,
                   const std::string& system_path) {
    const std::string path = dir + "/" + name;
    // mknod can be refused even to root, as in some containers; the system's device then serves.
    if (geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0) {
        return path;
    }
    return system_path;
}

bool is_device(const std::string& path, unsigned major, unsigned minor) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == makedev(major, minor);
}

bool is_fifo(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

EnvChanges stand_in_ffmpeg(const std::string& dir, const std::string& body) {
    const std::string script = dir + "/ffmpeg";
    // The id is written before body runs. The temporary stream closes at the end of this
    // statement, so the script is complete before it is made executable.
    std::ofstream(script) << "#!/bin/sh\necho $$ >'" << dir << "/ffmpeg.pid'\n" << body << "\n";
    chmod(script.c_str(), 0755);
    return {{"PATH", dir + ":/usr/bin:/bin"}};
}

pid_t stand_in_pid(const std::string& dir) {
    const std::string pid = read_text(dir + "/ffmpeg.pid");
    // The shell creates the file before echo fills it, so an empty one means no id yet.
    return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
}

bool stand_in_running(const std::string& dir) {
    const pid_t pid = stand_in_pid(dir);
    if (pid < 0) {
        return false;
    }
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // Searched from the end because the program's name may itself hold a parenthesis: in "123 (sh)
    // S 1" the match is at 7 and the state letter at 9.
    const std::size_t state = stat.rfind(") ");
    return state != std::string::npos && stat[state + 2] != 'Z';
}

bool holds_temporary(const std::string& dir, const std::string& prefix) {
    for (const std::string& name : listing(dir)) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}
