// capture.cpp -- demo-capture: the whole demo, with its music, to an MP4, a WAV file or PNG
// frames, on the virtual clock and so faster than real time
//
// The demo's own main runs unchanged, offscreen. This file is the program's entry and the
// virtual layer's hooks: options.cpp reads the command line, outputs.cpp makes and keeps
// the files, schedule.cpp decides what each swap and each stretch of audio record,
// progress.cpp tells how far it is, signals.cpp handles what comes from outside. A failure
// anywhere, the demo's stack included, ends the run here, once: capture_fail.
#include "capture.h"

#include "options.h"
#include "output.h"
#include "outputs.h"
#include "progress.h"
#include "schedule.h"
#include "signals.h"
#include "virtual_sdl.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The default machine draws every frame well within the 30 ms: a clock reading costs
// a tenth of a millisecond, so the pacing wait ends on the 30 ms and no later.
constexpr std::uint32_t READING_US = 100;

struct {
    Options options;
} capture;

void on_swap(long, std::uint32_t, std::int64_t swap_us) {
    if (capture_stop_signal) {
        capture_fail(EXIT_SIGNALLED, "interrupted");
    }
    outputs_check_trace();
    schedule_swap(swap_us);
    progress_show(false);
}

void on_audio(const std::int16_t* samples, std::size_t frames) {
    schedule_audio(samples, frames);
}

// The demo leaves, through its own way out. A failure from here on ends the run in
// capture_fail as anywhere else; the virtual layer does not come back here.
void on_exit(int status) {
    signals_exit_planned();
    if (status != 0) {
        std::fprintf(stderr, "%sdemo-capture: the demo failed (exit status %d)\n",
                     progress_on_terminal() ? "\n" : "", status);
        schedule_abort();
        outputs_discard();
        return; // its status is the capture's
    }
    schedule_show_last_frame();
    outputs_close_wav();
    outputs_check_trace(); // its stream is closed by now
    schedule_finish_video();
    outputs_commit();
    progress_show(true);
}

// The demo reads data/ from its working folder. Every output path is absolute by now,
// so entering the data's folder leaves them where the user meant them.
void enter_data_folder(const Options& o) {
    if (!o.data_dir.empty()) {
        if (chdir(o.data_dir.c_str()) != 0) {
            options_usage_error("--data names a folder that cannot be entered, " + o.data_dir +
                                ": " + std::strerror(errno));
        }
        struct stat data{};
        if (stat("data", &data) != 0 || !S_ISDIR(data.st_mode)) {
            options_usage_error("--data names a folder without data/ in it, " + o.data_dir);
        }
    } else if (access("data", F_OK) != 0 && chdir(CAPTURE_BUILD_DIR) != 0) {
        std::fprintf(stderr, "demo-capture: cannot enter %s: %s\n", CAPTURE_BUILD_DIR,
                     std::strerror(errno));
        capture_end(EXIT_DEMO_FAILED);
    }
}

std::string find_ffmpeg() {
    const std::string ffmpeg = ffmpeg_find();
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "demo-capture: --video needs the ffmpeg program, which is not "
                             "on PATH; it comes in the Debian package ffmpeg\n");
        capture_end(EXIT_NO_FFMPEG);
    }
    return ffmpeg;
}

} // namespace

void capture_end(int status) {
    signals_exit_planned();
    virtual_sdl_end(status);
}

void capture_fail(int status, const std::string& message) {
    const int signal = capture_stop_signal;
    std::fprintf(stderr, "%sdemo-capture: %s\n", progress_on_terminal() ? "\n" : "",
                 signal ? "interrupted" : message.c_str());
    schedule_abort();
    outputs_discard();
    capture_end(signal ? EXIT_SIGNALLED + signal : status);
}

void capture_fail_output(const std::string& path, int error) {
    capture_fail(EXIT_OUTPUT, "cannot write " + path + ": " + std::strerror(error));
}

void capture_fail_stream(const Output& out) {
    capture_fail_output(out.path, out.error != 0 ? out.error : errno);
}

// The program's entry: options, outputs and the virtual clock, then the demo's own main.
extern "C" int __wrap_main(int argc, char** argv) {
    options_set_program(argc > 0 ? argv[0] : nullptr);
    output_prepare();
    signals_install();
    Options& o = capture.options;
    o = options_parse(argc, argv);
    outputs_take_paths(o);
    schedule_start(o);
    progress_start(o.quiet, !o.video.empty());
    signals_on_terminal(progress_on_terminal());

    enter_data_folder(o);
    const std::string ffmpeg = o.video.empty() ? "" : find_ffmpeg();
    outputs_check(o);
    outputs_open(o);
    if (!o.video.empty()) {
        schedule_start_video(ffmpeg, outputs_video_file());
    }

    // Offscreen, unscaled, and no sound device: the audio callback is pulled instead.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Mesa's software renderer starts a thread per processor of the machine; pinned to
    // fewer (taskset), those threads only take turns: one per processor we may run on.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        setenv("LP_NUM_THREADS", std::to_string(CPU_COUNT(&cpus)).c_str(), 0);
    }

    VirtualSettings settings;
    settings.alpha_channel = true; // frames are read back as stored
    settings.width = o.width;
    settings.height = o.height;
    settings.trace = outputs_trace();
    settings.clock.reading_us = READING_US;
    settings.clock.swap_cost_us = o.frame_cost_us;
    settings.hooks.swap = on_swap;
    settings.hooks.audio = on_audio;
    settings.hooks.exit = on_exit;
    virtual_sdl_start(settings);
    signals_watch_library_exits(); // after every static object: it runs before they go
    progress_start_clock();
    return __real_main(argc, argv);
}
