// encoder.cpp -- a queue of samples and frames between the demo's thread and ffmpeg's pipes
//
// The queue holds a few frames at most: when ffmpeg falls behind, the demo waits for it.
// Everything goes out in the order it was queued, so the MP4 is the same on every run.
#include "encoder.h"

#include "yuv.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t MAX_QUEUED_FRAMES = 4;

struct Item {
    RgbFrame frame;                  // null: samples
    std::vector<std::int16_t> audio; // interleaved stereo
};

FfmpegSettings encoder_settings;
FfmpegPipe encoder_pipe;
std::thread encoder_thread;
std::mutex encoder_mutex;
std::condition_variable encoder_changed;
std::deque<Item> encoder_queue;
std::size_t encoder_queued_frames = 0;
bool encoder_closing = false; // no more items: write the rest and end
bool encoder_failed = false;  // ffmpeg stopped reading
double encoder_convert_s = 0.0;
double encoder_wait_s = 0.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void encoder_run() {
    RgbFrame converted; // the frame yuv holds
    std::vector<std::uint8_t> yuv;
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(encoder_mutex);
            encoder_changed.wait(lock, [] { return !encoder_queue.empty() || encoder_closing; });
            if (encoder_queue.empty() || encoder_failed) {
                return;
            }
            item = std::move(encoder_queue.front());
            encoder_queue.pop_front();
        }
        bool written = true;
        if (!item.frame) {
            ffmpeg_queue_audio(encoder_pipe, item.audio.data(), item.audio.size());
        } else {
            if (item.frame != converted) {
                const auto start = std::chrono::steady_clock::now();
                rgb_to_yuv420(*item.frame, encoder_settings.width, encoder_settings.height, yuv);
                converted = item.frame;
                encoder_convert_s += seconds_since(start);
            }
            const auto start = std::chrono::steady_clock::now();
            written = ffmpeg_write_frame(encoder_pipe, yuv.data(), yuv.size());
            encoder_wait_s += seconds_since(start);
        }
        std::lock_guard<std::mutex> lock(encoder_mutex);
        if (item.frame) {
            --encoder_queued_frames;
        }
        if (!written) {
            encoder_failed = true;
        }
        encoder_changed.notify_all();
        if (encoder_failed) {
            return;
        }
    }
}

bool push(Item item) {
    std::unique_lock<std::mutex> lock(encoder_mutex);
    encoder_changed.wait(
        lock, [] { return encoder_queued_frames < MAX_QUEUED_FRAMES || encoder_failed; });
    if (encoder_failed) {
        return false;
    }
    if (item.frame) {
        ++encoder_queued_frames;
    }
    encoder_queue.push_back(std::move(item));
    encoder_changed.notify_all();
    return true;
}

void stop_thread() {
    {
        std::lock_guard<std::mutex> lock(encoder_mutex);
        encoder_closing = true;
    }
    encoder_changed.notify_all();
    if (encoder_thread.joinable()) {
        encoder_thread.join();
    }
}

} // namespace

bool encoder_start(const FfmpegSettings& settings, std::string& error) {
    encoder_settings = settings;
    if (!ffmpeg_start(encoder_pipe, settings, error)) {
        return false;
    }
    encoder_thread = std::thread(encoder_run);
    return true;
}

bool encoder_audio(const std::int16_t* samples, std::size_t count) {
    return push(Item{nullptr, std::vector<std::int16_t>(samples, samples + count)});
}

bool encoder_frame(const RgbFrame& frame) {
    return push(Item{frame, {}});
}

bool encoder_finish(std::string& log) {
    stop_thread();
    const bool finished = ffmpeg_finish(encoder_pipe, log);
    return finished && !encoder_failed;
}

void encoder_abort() {
    if (encoder_pipe.pid > 0) {
        kill(encoder_pipe.pid, SIGTERM); // a write the thread waits on fails now
    }
    {
        std::lock_guard<std::mutex> lock(encoder_mutex);
        encoder_failed = true;
    }
    stop_thread();
    ffmpeg_abort(encoder_pipe);
}

double encoder_convert_seconds() {
    return encoder_convert_s;
}

double encoder_wait_seconds() {
    return encoder_wait_s;
}
