// encoder.cpp -- the samples and frames between the demo's thread and ffmpeg's pipes
//
// ffmpeg reads its two inputs in an order of its own: a stretch of one while the other
// waits. So the two streams never queue behind each other: samples go to the audio pipe
// as soon as it takes them, however many frames wait, and frames queue up to a second of
// video before the demo waits for ffmpeg, time enough for the audio ffmpeg may want
// ahead of the video it has read. Each stream goes out in its own order, so the MP4 is
// the same on every run.
//
// An ffmpeg that takes nothing for STALL_S (STALL_AFTER_ERROR_S once it has written an
// error) has stopped: on a full disk ffmpeg reports the error and may then wait for ever.
// So has one that is still running FINISH_S after the end of its input (STALL_AFTER_ERROR_S
// after it, once it has written an error): all it has left to do then is encode the few
// frames libx264 holds back and move the index to the front, well within a second.
#include "encoder.h"

#include "mkv.h"
#include "output.h"
#include "yuv.h"

#include "display.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MIN_QUEUED_FRAMES = 4;
constexpr int STALL_S = 10;
constexpr int STALL_AFTER_ERROR_S = 2;
constexpr int FINISH_S = 10;
constexpr int ENDING_MS = 2000; // for an ffmpeg that stopped reading to end by itself

// A frame as it goes down the pipe: its Matroska head (after the stream's own header, for
// the first), then the frame itself in YUV, converted on the thread.
struct VideoItem {
    std::vector<std::uint8_t> head;
    BgraFrame frame;
};

// The encoder's state, in sections by who may touch what.
struct Encoder {
    // Set by encoder_start before the thread starts; read by both threads after.
    FfmpegSettings settings;
    std::size_t max_frames = MIN_QUEUED_FRAMES; // a second of video, and at least this
    int wake = -1;                              // eventfd: readable when there is more to send

    // The main thread's before the thread starts and after it has ended (encoder_finish,
    // encoder_failure and encoder_abort join it first), the thread's alone in between.
    FfmpegPipe pipe;

    // Guarded by mutex while the thread runs; changed signals every change of frames and of
    // stopped.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<VideoItem> frames;      // not yet begun
    std::vector<std::uint8_t> samples; // not yet handed to the pipe
    bool closing = false;              // no more items: write the rest and end
    bool stopped = false;              // the thread has ended
    bool failed = false;               // ffmpeg stopped reading, or the capture stopped
    std::string reason;                // why, when ffmpeg's own end does not tell

    // The thread's alone while it runs; read by the main thread once it has been joined.
    double convert_s = 0.0; // converting frames to YUV
    double wait_s = 0.0;    // waiting for ffmpeg to take them

    // The main thread's alone.
    std::thread thread;
    bool header_sent = false; // the stream's header went with the first frame
};

Encoder encoder;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t yuv_frame_bytes() {
    return static_cast<std::size_t>(encoder.settings.width) * encoder.settings.height * 3 / 2;
}

// How many times an 800 x 600 frame's pixels a frame holds (--size), rounded up: how long
// ffmpeg may take nothing, or take to finish the file, grows with it, since libx264 takes
// that much longer over each frame, eight frames in flight, on a machine that may be small
// and busy.
int frame_scale() {
    const std::int64_t pixels = std::int64_t{encoder.settings.width} * encoder.settings.height;
    const std::int64_t base = std::int64_t{SCREEN_WIDTH} * SCREEN_HEIGHT;
    return static_cast<int>(std::max<std::int64_t>(1, (pixels + base - 1) / base));
}

int stall_limit_s() {
    return STALL_S * frame_scale();
}

void wake_thread() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(encoder.wake, &one, sizeof one);
}

void encoder_run() {
    VideoItem current;               // the frame being written
    std::vector<std::uint8_t> bytes; // its head and the frame in YUV, as they go down the pipe
    std::size_t sent = 0;
    bool video_open = true;
    Clock::time_point taken = Clock::now(); // when ffmpeg last took something, or was idle
    std::string reason;
    bool failed = false;
    for (;;) {
        bool closing = false;
        bool taking = false;
        {
            std::lock_guard<std::mutex> lock(encoder.mutex);
            if (encoder.failed) {
                break;
            }
            std::vector<std::uint8_t>& queue = encoder.pipe.audio_queue;
            queue.insert(queue.end(), encoder.samples.begin(), encoder.samples.end());
            encoder.samples.clear();
            if (!current.frame && !encoder.frames.empty()) {
                current = std::move(encoder.frames.front());
                encoder.frames.pop_front();
                encoder.changed.notify_all();
                taking = true;
            }
            closing = encoder.closing;
        }
        if (taking) {
            const auto start = Clock::now();
            const std::size_t head_bytes = current.head.size();
            bytes.resize(head_bytes + yuv_frame_bytes());
            std::copy(current.head.begin(), current.head.end(), bytes.begin());
            bgra_to_yuv420(*current.frame, encoder.settings.width, encoder.settings.height,
                           bytes.data() + head_bytes);
            encoder.convert_s += seconds_since(start);
        }
        if (!current.frame && closing && video_open) {
            ffmpeg_close_video(encoder.pipe);
            video_open = false;
        }
        const bool due = current.frame || !encoder.pipe.audio_queue.empty();
        if (!due && closing) {
            ffmpeg_close_audio(encoder.pipe);
            break;
        }
        const auto start = Clock::now();
        const FfmpegPump step = ffmpeg_pump(encoder.pipe, current.frame ? bytes.data() : nullptr,
                                            bytes.size(), sent, encoder.wake, OUTPUT_POLL_MS);
        if (step == FfmpegPump::GONE) {
            failed = true;
            break;
        }
        if (step == FfmpegPump::WAITED) {
            std::uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t n = read(encoder.wake, &wakes, sizeof wakes);
        }
        if (step == FfmpegPump::MOVED || !due) {
            taken = Clock::now();
        } else {
            encoder.wait_s += seconds_since(start);
            const int limit =
                ffmpeg_said_something(encoder.pipe) ? STALL_AFTER_ERROR_S : stall_limit_s();
            if (seconds_since(taken) >= limit) {
                reason = "ffmpeg took nothing for " + std::to_string(limit) + " s";
                failed = true;
                break;
            }
        }
        if (current.frame && sent == bytes.size()) {
            current = {};
            sent = 0;
        }
    }
    std::lock_guard<std::mutex> lock(encoder.mutex);
    encoder.stopped = true;
    encoder.failed = encoder.failed || failed;
    if (encoder.reason.empty()) {
        encoder.reason = reason;
    }
    encoder.changed.notify_all();
}

// Waits until done() holds, looking at the signal flag meanwhile; false when the encoder
// failed or a signal asked the capture to stop.
template <typename Done> bool wait_until(std::unique_lock<std::mutex>& lock, Done done) {
    while (!done() && !encoder.failed && !capture_stop_signal) {
        encoder.changed.wait_for(lock, std::chrono::milliseconds(OUTPUT_POLL_MS));
    }
    return !encoder.failed && !capture_stop_signal;
}

void stop_thread() {
    {
        std::lock_guard<std::mutex> lock(encoder.mutex);
        encoder.failed = true;
    }
    wake_thread();
    if (encoder.thread.joinable()) {
        encoder.thread.join();
    }
}

void release() {
    ffmpeg_release(encoder.pipe);
    if (encoder.wake >= 0) {
        close(encoder.wake);
        encoder.wake = -1;
    }
}

} // namespace

bool encoder_start(const FfmpegSettings& settings, std::string& error) {
    encoder.settings = settings;
    encoder.header_sent = false;
    const FrameRate& rate = settings.rate;
    encoder.max_frames =
        std::max(MIN_QUEUED_FRAMES,
                 static_cast<std::size_t>((rate.frames + rate.seconds - 1) / rate.seconds));
    encoder.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (encoder.wake < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!ffmpeg_start(encoder.pipe, settings, error)) {
        release();
        return false;
    }
    encoder.thread = std::thread(encoder_run);
    // Named, so that the thread can be told from the demo's, Mesa's and FluidSynth's (in
    // top -H, a debugger, the tests); here, so that it has its name before it first runs.
    pthread_setname_np(encoder.thread.native_handle(), ENCODER_THREAD_NAME);
    return true;
}

bool encoder_audio(const std::int16_t* samples, std::size_t count) {
    {
        std::lock_guard<std::mutex> lock(encoder.mutex);
        if (encoder.failed) {
            return false;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
        encoder.samples.insert(encoder.samples.end(), bytes, bytes + count * sizeof *samples);
    }
    wake_thread();
    return true;
}

bool encoder_frame(const BgraFrame& frame, std::int64_t time_us) {
    VideoItem item;
    if (!encoder.header_sent) {
        const FrameRate& rate = encoder.settings.rate;
        const std::uint64_t frame_ns =
            (std::uint64_t{1000000000} * rate.seconds + rate.frames / 2) / rate.frames;
        item.head = mkv_header(encoder.settings.width, encoder.settings.height, frame_ns);
        encoder.header_sent = true;
    }
    const std::vector<std::uint8_t> head = mkv_frame_head(time_us, yuv_frame_bytes());
    item.head.insert(item.head.end(), head.begin(), head.end());
    item.frame = frame;
    {
        std::unique_lock<std::mutex> lock(encoder.mutex);
        if (!wait_until(lock, [] { return encoder.frames.size() < encoder.max_frames; })) {
            return false;
        }
        encoder.frames.push_back(std::move(item));
    }
    wake_thread();
    return true;
}

bool encoder_finish() {
    {
        std::unique_lock<std::mutex> lock(encoder.mutex);
        encoder.closing = true;
        wake_thread();
        if (!wait_until(lock, [] { return encoder.stopped; })) {
            return false;
        }
    }
    encoder.thread.join();
    // The pipes are closed: ffmpeg finishes the file. One that does not end has stopped.
    const Clock::time_point closed = Clock::now();
    while (!ffmpeg_wait(encoder.pipe, OUTPUT_POLL_MS)) {
        if (capture_stop_signal) {
            return false;
        }
        const double waited = seconds_since(closed);
        if (ffmpeg_said_something(encoder.pipe) && waited >= STALL_AFTER_ERROR_S) {
            encoder.reason = "ffmpeg did not end after an error";
            return false;
        }
        if (waited >= FINISH_S * frame_scale()) {
            encoder.reason = "ffmpeg did not end within " +
                             std::to_string(FINISH_S * frame_scale()) +
                             " s of the end of its input";
            return false;
        }
    }
    if (!ffmpeg_succeeded(encoder.pipe)) {
        return false;
    }
    release();
    return true;
}

std::string encoder_failure() {
    stop_thread();
    if (encoder.reason.empty() && !ffmpeg_wait(encoder.pipe, ENDING_MS)) {
        encoder.reason = "ffmpeg stopped reading";
    }
    ffmpeg_kill(encoder.pipe);
    std::string message = ffmpeg_describe(encoder.pipe);
    if (!encoder.reason.empty()) {
        const std::string words = ffmpeg_last_words(encoder.pipe);
        message = encoder.reason + (words.empty() ? ", and said nothing" : ":\n" + words);
    }
    release();
    return message;
}

void encoder_abort() {
    stop_thread();
    ffmpeg_kill(encoder.pipe);
    release();
}

double encoder_convert_seconds() {
    return encoder.convert_s;
}

double encoder_wait_seconds() {
    return encoder.wait_s;
}
