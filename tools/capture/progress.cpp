// progress.cpp -- the progress line, told from the schedule's counts and the virtual clock
#include "progress.h"

#include "capture.h"
#include "encoder.h"
#include "schedule.h"
#include "virtual_sdl.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double PROGRESS_RATE_AFTER_S = 1.0;

struct {
    bool quiet = false;
    bool video = false;
    bool terminal = false;
    Clock::time_point wall_start;
    Clock::time_point last;       // the line was written last
    Clock::time_point first_swap; // the line's rate is measured from it
} progress;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

void progress_start(bool quiet, bool video) {
    progress.quiet = quiet;
    progress.video = video;
    progress.terminal = isatty(STDERR_FILENO) == 1;
}

void progress_start_clock() {
    progress.wall_start = progress.last = Clock::now();
}

bool progress_on_terminal() {
    return progress.terminal;
}

void progress_show(bool last) {
    if (progress.quiet) {
        return;
    }
    const ScheduleCounts& counts = schedule_counts();
    const auto now = Clock::now();
    const double since = seconds_between(progress.last, now);
    const bool first = counts.swaps == 1; // the line that says the drawing has begun
    if (first) {
        progress.first_swap = now;
    }
    if (!last && !first && since < (progress.terminal ? 0.25 : 5.0)) {
        return;
    }
    progress.last = now;
    const double wall = seconds_between(progress.wall_start, now);
    const double t =
        std::min(static_cast<double>(virtual_sequence_us()), static_cast<double>(counts.end_us)) /
        US_PER_S;
    const double until = static_cast<double>(counts.end_us) / US_PER_S;
    // The speed and what is left only once there is a rate to tell them by: a second of
    // drawing, or the end (at the first frame, after the start-up, it would promise days).
    const double drawing = seconds_between(progress.first_swap, now);
    char rate[64] = "";
    if (t > 0.0 && wall > 0.0 && (last || (!first && drawing >= PROGRESS_RATE_AFTER_S))) {
        const double speed = t / wall;
        std::snprintf(rate, sizeof rate, ", %.1fx real time, %.0f s left", speed,
                      (until - t) / speed);
    }
    std::fprintf(stderr, "%scapture: %.1f s of %.1f s, %ld %s drawn%s%s",
                 progress.terminal ? "\r" : "", t, until, counts.swaps,
                 counts.swaps == 1 ? "frame" : "frames", rate, progress.terminal ? "\x1b[K" : "\n");
    if (last && progress.video) {
        std::fprintf(stderr,
                     "%scapture: %.1f s in all, %ld video frames of which %ld new pictures; "
                     "the demo's thread spent %.1f s waiting for frames to be drawn and %.1f s "
                     "reading them back, the encoder's %.1f s converting them and %.1f s "
                     "waiting for ffmpeg\n",
                     progress.terminal ? "\n" : "", wall, static_cast<long>(counts.video_frames),
                     static_cast<long>(counts.video_sent), counts.finish_s, counts.readback_s,
                     encoder_convert_seconds(), encoder_wait_seconds());
    }
}
