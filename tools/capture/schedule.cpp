// schedule.cpp -- the video's frames, the pictures and the audio's window, on the virtual
// clock
//
// Each video frame shows the last frame swapped up to half a frame after its time (at the
// default rate, one for each frame the demo draws, the frame on screen nearest its time);
// the audio is the callback's output, pulled in step with the same clock, so picture and
// sound keep time over the whole length.
#include "schedule.h"

#include "encoder.h"
#include "frame.h"
#include "output.h"
#include "outputs.h"
#include "virtual_sdl.h"

#include "sound/sound_format.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first and last frames of the video go to the encoder whatever they show. With
// B-frames libx264 gives each frame the decoding time of the frame two before it, and the
// first two frames times as far before the start as the third lies after it; the MP4
// counts a stream's length from its first decoding time to its last and one frame more.
// Over the opening's first picture, which stays five seconds, and the end card, the video's
// stream came out 174.87 s long against its sound's 177. With the first and last three
// frames each on the grid it lasts from the first frame's time to the end.
constexpr std::int64_t EDGE_FRAMES = 3;

struct {
    const Options* options = nullptr;
    ScheduleCounts counts;

    // The pictures.
    FramePool frames;
    BgraFrame frame;         // the frame swapped last; black before the first
    std::size_t next_at = 0; // the first PNG not yet written
    bool quit_sent = false;

    // The video.
    bool encoding = false;
    BgraFrame sent; // the picture sent last
    std::int64_t video_total = 0;

    // The audio's window.
    std::int64_t audio_origin_us = 0; // sequence time of the first audio frame
    bool audio_started = false;
    std::int64_t audio_pulled = 0; // frames the callback gave so far
    std::int64_t audio_first = 0;  // frames [audio_first, audio_end) are recorded
    std::int64_t audio_end = 0;
} schedule;

// The encoder stopped: ffmpeg failed, or a signal asks the capture to stop (capture_fail
// then ends the encoder with the rest).
[[noreturn]] void encoder_stopped() {
    if (capture_stop_signal) {
        capture_fail(EXIT_SIGNALLED, "interrupted");
    }
    const std::string why = encoder_failure();
    schedule.encoding = false;
    capture_fail(EXIT_FFMPEG_FAILED, why);
}

bool at_video_edge(std::int64_t index) {
    return index < EDGE_FRAMES || index >= schedule.video_total - EDGE_FRAMES;
}

// The next video frame. Its picture goes to the encoder only when it differs from the one
// sent last, which stays on screen until then (ffmpeg keeps each frame's time), and at the
// video's edges, so that the video lasts to its end.
void write_video_frame() {
    ScheduleCounts& counts = schedule.counts;
    const std::int64_t index = counts.video_frames++;
    const bool changed =
        !schedule.sent || (schedule.sent != schedule.frame && *schedule.sent != *schedule.frame);
    if (changed || at_video_edge(index)) {
        const FrameRate& rate = schedule.options->rate;
        if (!encoder_frame(schedule.frame, index * US_PER_S * rate.seconds / rate.frames)) {
            encoder_stopped();
        }
        schedule.sent = schedule.frame;
        ++counts.video_sent;
    }
}

// Video frame index shows the last frame swapped at or before this time: its own time
// and half a frame, so that every frame swapped is shown within half a frame of when it
// was (when it is on screen that long).
std::int64_t video_frame_shows_us(std::int64_t index) {
    const FrameRate& rate = schedule.options->rate;
    return schedule.options->from_us +
           (2 * index + 1) * US_PER_S * rate.seconds / (2 * rate.frames);
}

void write_png(std::int64_t at_us) {
    std::vector<std::uint8_t> rgb;
    const Options& o = *schedule.options;
    bgra_to_rgb(*schedule.frame, rgb, o.width, o.height);
    outputs_write_png(at_us, frame_png(rgb, o.width, o.height));
}

// Every picture due before time gets the frame swapped last.
void show_frames_before(std::int64_t time_us) {
    if (schedule.encoding) {
        while (schedule.counts.video_frames < schedule.video_total &&
               video_frame_shows_us(schedule.counts.video_frames) < time_us) {
            write_video_frame();
        }
    }
    const std::vector<std::int64_t>& at = schedule.options->at_us;
    while (schedule.next_at < at.size() && at[schedule.next_at] < time_us) {
        write_png(at[schedule.next_at]);
        ++schedule.next_at;
    }
}

} // namespace

void schedule_start(const Options& o) {
    schedule.options = &o;
    // The demo is asked to quit at the first swap at or past this time: --until when a
    // video or the music is recorded or --until is given, else (pictures alone, to the
    // default end) the last picture --at asks for.
    const bool pictures_alone = o.video.empty() && o.wav.empty() && o.until_us == DEMO_LENGTH_US;
    schedule.counts.end_us = pictures_alone ? o.at_us.back() : o.until_us;
    schedule.frame =
        std::make_shared<std::vector<std::uint8_t>>(std::size_t(o.width) * o.height * 4, 0);
}

void schedule_start_video(const std::string& ffmpeg, const std::string& file) {
    const Options& o = *schedule.options;
    FfmpegSettings settings;
    settings.program = ffmpeg;
    settings.output = file;
    settings.rate = o.rate;
    settings.preset = o.preset;
    settings.width = o.width;
    settings.height = o.height;
    settings.sample_rate = SOUND_RATE;
    std::string error;
    if (!encoder_start(settings, error)) {
        capture_fail(EXIT_FFMPEG_FAILED, "cannot start " + ffmpeg + ": " + error);
    }
    schedule.encoding = true;
    const std::int64_t span = o.until_us - o.from_us;
    const std::int64_t per = US_PER_S * o.rate.seconds;
    schedule.video_total = (span * o.rate.frames + per - 1) / per;
}

void schedule_swap(std::int64_t swap_us) {
    ScheduleCounts& counts = schedule.counts;
    ++counts.swaps;
    // The demo's clock reads whole milliseconds: the swap is at the one it reads.
    const std::int64_t at_us = swap_us - swap_us % US_PER_MS;
    virtual_audio_flush(); // the audio stays ahead of the pictures in ffmpeg's pipes
    show_frames_before(at_us);
    const bool wanted = schedule.encoding || schedule.next_at < schedule.options->at_us.size();
    if (wanted) {
        // Mesa draws in threads of its own: first wait for the frame to be done, so that
        // what follows is the read-back alone.
        const Clock::time_point drawing = Clock::now();
        glFinish();
        counts.finish_s += seconds_since(drawing);
        const Clock::time_point start = Clock::now();
        // A buffer of its own: the encoder's thread may still be converting earlier ones.
        std::shared_ptr<std::vector<std::uint8_t>> frame = schedule.frames.take();
        gl_read_bgra_into(*frame, schedule.options->width, schedule.options->height);
        schedule.frame = std::move(frame);
        counts.readback_s += seconds_since(start);
    }
    if (!schedule.quit_sent && at_us >= counts.end_us) {
        virtual_sdl_quit(); // the demo ends at its next iteration, through its own shutdown
        schedule.quit_sent = true;
    }
}

void schedule_audio(const std::int16_t* samples, std::size_t frames) {
    if (!schedule.audio_started) {
        schedule.audio_started = true;
        schedule.audio_origin_us = virtual_audio_origin_us();
        const std::int64_t rate = virtual_audio_rate();
        const Options& o = *schedule.options;
        schedule.audio_first = (o.from_us - schedule.audio_origin_us) * rate / US_PER_S;
        schedule.audio_end = schedule.audio_first + (o.until_us - o.from_us) * rate / US_PER_S;
    }
    const std::int64_t begin = std::max(schedule.audio_pulled, schedule.audio_first);
    const std::int64_t end =
        std::min(schedule.audio_pulled + static_cast<std::int64_t>(frames), schedule.audio_end);
    if (begin < end) {
        const std::int16_t* first = samples + (begin - schedule.audio_pulled) * SOUND_CHANNELS;
        const std::size_t count = static_cast<std::size_t>(end - begin);
        outputs_write_wav(first, count);
        if (schedule.encoding && !encoder_audio(first, count * SOUND_CHANNELS)) {
            encoder_stopped();
        }
    }
    schedule.audio_pulled += static_cast<std::int64_t>(frames);
}

void schedule_show_last_frame() {
    show_frames_before(std::numeric_limits<std::int64_t>::max());
}

void schedule_finish_video() {
    if (!schedule.encoding) {
        return;
    }
    if (!encoder_finish()) {
        encoder_stopped();
    }
    schedule.encoding = false;
    // ffmpeg said it succeeded: the MP4 must also hold its header and its index, or no
    // player can read it.
    std::string why;
    if (!ffmpeg_mp4_whole(outputs_video_file(), why)) {
        capture_fail(EXIT_FFMPEG_FAILED, "ffmpeg ended without writing a whole MP4: " + why);
    }
}

void schedule_abort() {
    if (schedule.encoding) {
        schedule.encoding = false;
        encoder_abort();
    }
}

const ScheduleCounts& schedule_counts() {
    return schedule.counts;
}
