// capture_run.h -- demo-capture run from outside as a user runs it, and what it writes read back
// with independent tools: pictures and MP4 frames decoded by ffmpeg; and the fixtures of its
// failure cases (folders listed, devices of the test's own, stand-in ffmpegs)
#pragma once

#include "child.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr std::size_t FRAME_BYTES = WIDTH * HEIGHT * 3;
constexpr int RATE = 44100;

// The longest capture here takes a few tens of seconds on a loaded machine.
constexpr std::chrono::seconds RUN_LIMIT{300};

struct Result {
    int status = -1; // the exit status; -1 where a signal ended it
    std::string err;
};

// Waits up to limit for the child; one still running then is killed and fails the running
// test (status -1). What it wrote to standard output goes into out, where given.
Result finish(Child& child, std::chrono::milliseconds limit = RUN_LIMIT,
              std::string* out = nullptr);
Result finish(Child&& child, std::chrono::milliseconds limit = RUN_LIMIT,
              std::string* out = nullptr);

// program started with args and env and waited for (finish).
Result run(const std::string& program, const std::vector<std::string>& args,
           const EnvChanges& env = {}, std::string* out = nullptr);

// demo-capture run with args and env.
Result capture(const std::vector<std::string>& args, const EnvChanges& env = {});

// The size of the WAV a capture writes of `seconds`: its header and 16-bit stereo.
inline std::uintmax_t wav_bytes(double seconds) {
    return 44 + static_cast<std::uintmax_t>(seconds * RATE) * 4;
}

// The name --frames gives the picture at ms in dir.
std::string png_at(const std::string& dir, long ms);

// A picture or a video's first frame as RGB; given a frame rate, all the video's frames at that
// rate one after another. Empty where ffmpeg cannot read it.
std::vector<std::uint8_t> decode_rgb(const std::string& path, const std::string& rate = "");

// A picture file through an ffmpeg filter (crop, scale), as RGB.
std::vector<std::uint8_t> decode_rgb_through(const std::string& path, const std::string& filter);

// The mean difference of two pictures of the same size, per channel.
double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// What a folder holds, hidden files too, sorted: a capture that fails leaves it as it was.
std::vector<std::string> listing(const std::string& dir);
// Names one after the other, each followed by a space.
std::string joined(const std::vector<std::string>& names);

// A character device of the test's own, made with mknod where the test runs as root, so that a
// capture that removed it would remove nothing of the system's; elsewhere the system's own
// (system_path, which a user cannot remove).
std::string device(const std::string& dir, const std::string& name, unsigned major, unsigned minor,
                   const std::string& system_path);
bool is_device(const std::string& path, unsigned major, unsigned minor);
bool is_fifo(const std::string& path);

// A stand-in for ffmpeg in dir, first on PATH: it notes its process id in dir/ffmpeg.pid and
// then runs body. The environment that puts it first.
EnvChanges stand_in_ffmpeg(const std::string& dir, const std::string& body);
// Whether the stand-in that noted its id in dir is still running (a zombie has ended).
bool stand_in_running(const std::string& dir);
// The id the stand-in in dir noted; -1 before it has.
pid_t stand_in_pid(const std::string& dir);

// Whether dir holds a hidden file whose name begins with prefix (a capture's temporary).
bool holds_temporary(const std::string& dir, const std::string& prefix);
