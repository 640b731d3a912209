// capture.cpp -- demo-capture: the whole demo, with its music, to an MP4, a WAV file or PNG
// frames, on the virtual clock and so faster than real time
//
// The demo's own main runs unchanged, offscreen. Each video frame shows the last frame
// swapped up to half a frame after its time (at the default rate, one for each frame the
// demo draws, the frame on screen nearest its time); the audio is the callback's output,
// pulled in step with the same clock, so picture and sound keep time over the whole
// length.
#include "display.h"
#include "encoder.h"
#include "frame.h"
#include "output.h"
#include "timeline.h"
#include "virtual_sdl.h"
#include "wav.h"

#include <SDL_opengl.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::int64_t US_PER_MS = 1000;
constexpr std::int64_t US_PER_S = 1000000;
constexpr std::int64_t DEMO_LENGTH_US = DEMO_LENGTH_MS * US_PER_MS;
// The default machine draws every frame well within the 30 ms: a clock reading costs
// a tenth of a millisecond, so the pacing wait ends on the 30 ms and no later.
constexpr std::uint32_t READING_US = 100;
constexpr int MAX_FPS = 240;
constexpr long MAX_RATE_TERM = 1000000; // of a frame rate's fraction
constexpr double MAX_FRAME_COST_MS = 10000.0;
constexpr int MAX_WIDTH = 3840; // --size: up to 2160 lines
constexpr int MAX_HEIGHT = 2160;
constexpr int CHANNELS = 2;
constexpr int AUDIO_RATE = 44100;

enum ExitStatus {
    EXIT_DONE = 0,
    EXIT_DEMO_FAILED = 1, // the demo's own status is passed through
    EXIT_USAGE = 2,
    EXIT_OUTPUT = 3,
    EXIT_NO_FFMPEG = 4,
    EXIT_FFMPEG_FAILED = 5,
    EXIT_NO_MEMORY = 6,   // an allocation failed, or the demo crashed (as Mesa without memory)
    EXIT_SIGNALLED = 128, // and the signal's number: 129 SIGHUP, 130 SIGINT, 142 SIGALRM, ...
};

// For on_alarm: the frames folder the capture made, removed again when it fails, and
// whether standard error is a terminal. Atomics that need no lock, like every variable a
// handler shares: a handler runs on whichever thread the system picks among those that do
// not block the signal (the encoder's, FluidSynth's, ...), beside the main thread.
std::atomic<const char*> made_frames_dir{nullptr};
std::atomic<bool> capture_on_terminal{false};
// For on_library_exit: the exit passed the capture's exit hook (every exit of the demo's
// and the capture's own does).
std::atomic<bool> exit_planned{false};
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// SIGINT, SIGTERM or SIGHUP: the capture stops at the next frame, or at the next look
// any wait of its own takes (see output.h). (Installed before the demo starts SDL,
// which then leaves them alone instead of turning them into a quit event the virtual
// event queue would never see.) The first signal counts; errno is left as the
// interrupted code had it.
void on_signal(int signal) {
    const int saved_errno = errno;
    int none = 0;
    if (capture_stop_signal.compare_exchange_strong(none, signal)) {
        alarm(1);
    }
    errno = saved_errno;
}

// A second after the signal the capture still runs: it is somewhere none of its looks
// reach (the demo's own start-up, a library's wait). It ends here, as it would have.
void on_alarm(int) {
    if (capture_stop_signal == 0) { // not the capture's own: a stop asked from outside
        on_signal(SIGALRM);
        return;
    }
    ffmpeg_kill_now();
    output_discard_all_now();
    if (const char* dir = made_frames_dir.load()) {
        rmdir(dir);
    }
    static const char message[] = "\ndemo-capture: interrupted\n";
    const std::size_t skip = capture_on_terminal ? 0 : 1; // the newline ends a progress line
    [[maybe_unused]] const ssize_t n =
        write(STDERR_FILENO, message + skip, sizeof message - 1 - skip);
    _exit(EXIT_SIGNALLED + capture_stop_signal.load());
}

// A signal the capture was started with ignored (SIGHUP under nohup, SIGINT for a
// script's cmd &) stays ignored, as it does for any program that does not ask for it.
bool ignored_at_start(int signal) {
    struct sigaction was {};
    return sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN;
}

// The capture cannot go on (memory has run out, the demo crashed, a library ended the
// process): like on_alarm, everything it began goes, then it ends with status. Safe in a
// signal handler and on any thread.
[[noreturn]] void abandon(const char* message, std::size_t length, int status) {
    ffmpeg_kill_now();
    output_discard_all_now();
    if (made_frames_dir) {
        rmdir(made_frames_dir);
    }
    const std::size_t skip = capture_on_terminal ? 0 : 1; // the newline ends a progress line
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message + skip, length - skip);
    _exit(status);
}

// operator new found no memory, on whichever thread.
void out_of_memory() {
    static const char message[] = "\ndemo-capture: out of memory\n";
    abandon(message, sizeof message - 1, EXIT_NO_MEMORY);
}

// A crash: inside Mesa this is how an allocation that failed ends.
void on_crash(int signal) {
    char message[] = "\ndemo-capture: the demo crashed (signal NN: out of memory, or a fault in "
                     "a library)\n";
    char* number = std::strstr(message, "NN");
    number[0] = static_cast<char>('0' + signal / 10 % 10);
    number[1] = static_cast<char>('0' + signal % 10);
    abandon(message, sizeof message - 1, EXIT_NO_MEMORY);
}

// exit called from inside a library (libgomp's, when it cannot start a thread), which
// passes the capture's exit hook by: what was begun goes all the same.
void on_library_exit() {
    if (!exit_planned) {
        static const char message[] = "\ndemo-capture: a library ended the demo\n";
        abandon(message, sizeof message - 1, EXIT_DEMO_FAILED);
    }
}

void handle_failures() {
    std::set_new_handler(out_of_memory);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER; // a fault in the handler ends it as it would
    action.sa_handler = on_crash;
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
}

void handle_signals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_signal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (!ignored_at_start(signal)) {
            sigaction(signal, &action, nullptr);
        }
    }
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    // A write to an ffmpeg or a reader that is gone fails instead.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

struct Options {
    std::string video;
    std::string wav;
    std::string frames_dir;
    std::string trace;
    std::string data_dir; // holds data/; empty: the current folder or the build folder
    std::string preset = "veryfast";
    std::vector<std::int64_t> at_us; // sorted; empty without --at
    std::int64_t from_us = 0;
    std::int64_t until_us = DEMO_LENGTH_US;
    FrameRate rate; // one video frame per iteration of the demo: 100/3
    std::uint32_t frame_cost_us = 0;
    int width = SCREEN_WIDTH; // the picture's size: the video's and the PNGs'
    int height = SCREEN_HEIGHT;
    bool quiet = false;
};

struct Capture {
    Options options;
    // The demo is asked to quit at the first swap at or past this time: --until when a
    // video or the music is recorded or --until is given, else (pictures alone, to the
    // default end) the last picture --at asks for.
    std::int64_t end_us = DEMO_LENGTH_US;
    bool encoding = false;
    Output video; // ffmpeg writes it
    Output wav_file;
    WavWriter wav;
    Output trace;
    std::vector<Output> pngs; // written, put in place at the end
    bool made_frames_dir = false;
    bool failing = false;

    FramePool frames;
    BgraFrame frame;               // the frame swapped last; black before the first
    std::int64_t video_frames = 0; // written so far
    std::int64_t video_sent = 0;   // of them, sent to ffmpeg: the others repeat a picture
    BgraFrame sent;                // the picture sent last
    std::int64_t video_total = 0;
    std::size_t next_at = 0; // the first PNG not yet written
    long swaps = 0;
    bool quit_sent = false;

    std::int64_t audio_origin_us = 0; // sequence time of the first audio frame
    bool audio_started = false;
    std::int64_t audio_pulled = 0; // frames the callback gave so far
    std::int64_t audio_first = 0;  // frames [audio_first, audio_end) are recorded
    std::int64_t audio_end = 0;

    // Where the wall time goes: the rest is the demo itself, mostly rendering.
    double finish_s = 0.0; // waiting for Mesa to finish drawing a frame
    double readback_s = 0.0;

    Clock::time_point wall_start;
    Clock::time_point last_progress;
    bool terminal = false;
    Clock::time_point first_swap;      // the progress line's rate is measured from it
    std::string name = "demo-capture"; // the name it was run by: coco-demo-capture installed
};

Capture capture;

std::string usage(); // the options' table below gives its lines

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", capture.name.c_str(), message.c_str(), usage().c_str());
    std::exit(EXIT_USAGE);
}

// A number of seconds within the sequence.
std::int64_t parse_seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0 ||
        seconds * US_PER_S > static_cast<double>(DEMO_LENGTH_US)) {
        usage_error(option + " needs a time in seconds from 0 to 177, not '" + text + "'");
    }
    return std::llround(seconds * US_PER_S);
}

void set_at(Options& o, const std::string& option, const std::string& times) {
    o.at_us.clear();
    for (std::size_t pos = 0; pos <= times.size();) {
        std::size_t comma = times.find(',', pos);
        if (comma == std::string::npos) {
            comma = times.size();
        }
        o.at_us.push_back(parse_seconds(option, times.substr(pos, comma - pos)));
        pos = comma + 1;
    }
    std::sort(o.at_us.begin(), o.at_us.end());
}

// A whole number of frames per second, or a fraction: 100/3 is a frame every 30 ms.
void set_fps(Options& o, const std::string& option, const std::string& text) {
    // A run of digits from at, or 0 when there is none; end is left after what was read.
    const auto term = [](const char* at, const char*& end) {
        char* stop = const_cast<char*>(at);
        const long value =
            std::isdigit(static_cast<unsigned char>(*at)) ? std::strtol(at, &stop, 10) : 0L;
        end = stop;
        return value;
    };
    const char* end = nullptr;
    const long frames = term(text.c_str(), end);
    long seconds = 1;
    if (*end == '/') {
        seconds = term(end + 1, end);
    }
    if (*end != '\0' || frames < 1 || seconds < 1 || frames > MAX_RATE_TERM ||
        seconds > MAX_RATE_TERM || frames < seconds || frames > MAX_FPS * seconds) {
        usage_error(option + " needs frames a second from 1 to 240, as N or N/D, not '" + text +
                    "'");
    }
    o.rate = {static_cast<int>(frames), static_cast<int>(seconds)};
}

void set_frame_cost(Options& o, const std::string& option, const std::string& number) {
    char* end = nullptr;
    const double ms = std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0' || !std::isfinite(ms) || ms < 0.0 ||
        ms > MAX_FRAME_COST_MS) {
        usage_error(option + " needs milliseconds from 0 to 10000, not '" + number + "'");
    }
    o.frame_cost_us = static_cast<std::uint32_t>(std::llround(ms * US_PER_MS));
}

// WIDTHxHEIGHT, even numbers from the demo's own 800 x 600 to 3840 x 2160.
void set_size(Options& o, const std::string& option, const std::string& text) {
    int width = 0;
    int height = 0;
    char x = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%5d%c%5d%c", &width, &x, &height, &rest) != 3 || x != 'x' ||
        !std::isdigit(static_cast<unsigned char>(text[0])) || width < SCREEN_WIDTH ||
        width > MAX_WIDTH || height < SCREEN_HEIGHT || height > MAX_HEIGHT || width % 2 != 0 ||
        height % 2 != 0 || text.find_first_not_of("0123456789x") != std::string::npos) {
        usage_error(option +
                    " needs WIDTHxHEIGHT in even numbers from 800x600 to 3840x2160, not '" + text +
                    "'");
    }
    o.width = width;
    o.height = height;
}

void set_preset(Options& o, const std::string& option, const std::string& name) {
    std::string names;
    for (const char* preset :
         {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow"}) {
        if (name == preset) {
            o.preset = name;
            return;
        }
        names += (names.empty() ? "" : ", ") + std::string(preset);
    }
    usage_error(option + " needs one of " + names + ", not '" + name + "'");
}

// A file or folder named by option: an empty name (an unset variable in a script) would
// record nothing.
const std::string& path_value(const std::string& option, const std::string& path) {
    if (path.empty()) {
        usage_error(option + " needs a file name, not ''");
    }
    return path;
}

// One option of the command line: the parser, the check that its value is not another
// option and the usage text all read it from here.
struct Option {
    const char* name;
    const char* value; // the value's name in the usage; nullptr: the option takes none
    const char* help;  // its lines in the usage
    void (*set)(Options& o, const std::string& option, const std::string& value);
};

const Option OPTIONS[] = {
    {"--video", "FILE.mp4", "H.264 video and AAC audio in an MP4, encoded by ffmpeg",
     [](Options& o, const std::string& option, const std::string& file) {
         o.video = path_value(option, file);
     }},
    {"--wav", "FILE.wav", "the music alone, 16-bit stereo at 44100 Hz",
     [](Options& o, const std::string& option, const std::string& file) {
         o.wav = path_value(option, file);
     }},
    {"--frames", "DIR", "PNG pictures of the screen, at the times --at gives",
     [](Options& o, const std::string& option, const std::string& dir) {
         o.frames_dir = path_value(option, dir);
     }},
    {"--at", "S[,S...]",
     "times in seconds: each picture shows the last frame swapped at or\n"
     "before it, as DIR/frame_<milliseconds>.png",
     set_at},
    {"--from", "S",
     "start of the part to record, in seconds (default 0); the demo still\n"
     "runs from the start, since every scene carries its state",
     [](Options& o, const std::string& option, const std::string& time) {
         o.from_us = parse_seconds(option, time);
     }},
    {"--until", "S", "end of the part to record (default 177, the whole sequence)",
     [](Options& o, const std::string& option, const std::string& time) {
         o.until_us = parse_seconds(option, time);
     }},
    {"--fps", "N[/D]",
     "video frames per second (default 100/3, one for every 30 ms the demo\n"
     "draws); each shows the last frame swapped up to half a frame after its\n"
     "time, and one that repeats the picture before it is left out",
     set_fps},
    {"--size", "WxH",
     "the size of the video and the pictures (default 800x600), even numbers\n"
     "up to 3840x2160: the demo drawn at that resolution, as large as fits,\n"
     "centred, with black bars where the shape differs from 4:3",
     set_size},
    {"--preset", "NAME",
     "libx264's trade of speed for size (default veryfast): ultrafast,\n"
     "superfast, veryfast, faster, fast, medium, slow",
     set_preset},
    {"--frame-cost", "MS",
     "virtual time each drawn frame costs, to see a slower machine (default\n"
     "0: every frame is drawn well within the 30 ms the demo gives it)",
     set_frame_cost},
    {"--trace", "FILE", "what the virtual clock saw: every iteration, swap and song start",
     [](Options& o, const std::string& option, const std::string& file) {
         o.trace = path_value(option, file);
     }},
    {"--data", "DIR",
     "the folder that holds the demo's data/ (default: the current folder\n"
     "when it holds data/, else the build folder)",
     [](Options& o, const std::string& option, const std::string& dir) {
         o.data_dir = path_value(option, dir);
     }},
    {"--quiet", nullptr, "no progress line",
     [](Options& o, const std::string&, const std::string&) { o.quiet = true; }},
    {"--help", nullptr, "this text",
     [](Options&, const std::string&, const std::string&) {
         std::fputs(usage().c_str(), stdout);
         std::exit(EXIT_DONE);
     }},
};

std::string usage() {
    constexpr std::size_t HELP_COLUMN = 21;
    std::string text = "usage: " + capture.name +
                       " [OPTION]...\n"
                       "Runs the demo on a virtual clock, offscreen and faster than real time, "
                       "and records it.\n";
    for (const Option& option : OPTIONS) {
        std::string line = std::string("  ") + option.name;
        if (option.value) {
            line += std::string(" ") + option.value;
        }
        line.resize(std::max(line.size() + 1, HELP_COLUMN), ' ');
        for (const char* c = option.help; *c != '\0'; ++c) {
            line += *c;
            if (*c == '\n') {
                line.append(HELP_COLUMN, ' ');
            }
        }
        text += line + "\n";
    }
    return text +
           R"(Outputs are written to temporary files beside them and put in place only when the
capture succeeds; an existing path that is not a regular file (/dev/null, a FIFO) is
written in place.
Exit status: 0 done, 1 the demo failed (its own status), 2 bad usage, 3 an output cannot
be written, 4 ffmpeg is not installed, 5 ffmpeg failed, 6 out of memory (or the demo
crashed), 129 hung up (SIGHUP), 130 interrupted (SIGINT), 142 SIGALRM, 143 terminated
(SIGTERM).
)";
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const Option* option =
            std::find_if(std::begin(OPTIONS), std::end(OPTIONS),
                         [&](const Option& known) { return name == known.name; });
        if (option == std::end(OPTIONS)) {
            usage_error("unknown option '" + name + "'");
        }
        std::string value;
        if (option->value) {
            if (i + 1 >= argc) {
                usage_error(name + " needs a value");
            }
            value = argv[++i];
            if (value.rfind("--", 0) == 0) {
                usage_error(name + " needs a value, not the option '" + value + "'");
            }
        }
        option->set(o, name, value);
    }
    if (o.video.empty() && o.wav.empty() && o.frames_dir.empty()) {
        usage_error("nothing to record: give --video, --wav or --frames");
    }
    if (o.frames_dir.empty() != o.at_us.empty()) {
        usage_error("--frames and --at go together");
    }
    if (o.from_us >= o.until_us) {
        usage_error("--from must come before --until");
    }
    if (!o.at_us.empty() && o.at_us.back() > o.until_us) {
        usage_error("--at asks for a picture after --until");
    }
    return o;
}

[[noreturn]] void output_error(const std::string& path);

// Output paths are taken from where the user stands; the demo then runs in the folder
// that holds its data. From a working folder too deep to name (deeper than PATH_MAX),
// which cannot be found again by name once left, a relative path is refused: it is never
// written elsewhere.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        errno = errno == ERANGE ? ENAMETOOLONG : errno;
        output_error(path);
    }
    return std::string(cwd) + "/" + path;
}

// The path with its folders resolved (links, "..", "."), as far as they exist.
std::string resolved(const std::string& path) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) {
        return real;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return path;
    }
    return resolved(path.substr(0, slash)) + path.substr(slash);
}

// Whether two output paths name one file, however they are spelled.
bool same_output(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    const bool same_file = stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
                           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return same_file || resolved(a) == resolved(b);
}

std::string png_path(std::int64_t at_us);

// A picture of --frames on the path of another output would be renamed over it at the
// end: bad usage too.
void check_pictures_distinct(const Options& o) {
    for (const std::int64_t at : o.at_us) {
        const std::string png = png_path(at);
        for (const auto& [option, path] :
             {std::pair<const char*, const std::string&>{"--video", o.video},
              {"--wav", o.wav},
              {"--trace", o.trace}}) {
            if (!path.empty() && same_output(png, path)) {
                usage_error(std::string("--frames' picture ") + png + " and " + option +
                            " name the same file");
            }
        }
    }
}

// Two outputs on one path would write over each other: bad usage.
void check_distinct(const Options& o) {
    const std::vector<std::pair<const char*, std::string>> outputs = {
        {"--video", o.video}, {"--wav", o.wav}, {"--trace", o.trace}, {"--frames", o.frames_dir}};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const std::string& a = outputs[i].second;
            const std::string& b = outputs[j].second;
            if (a.empty() || b.empty()) {
                continue;
            }
            if (same_output(a, b)) {
                usage_error(std::string(outputs[i].first) + " and " + outputs[j].first +
                            " name the same file, " + b);
            }
        }
    }
    check_pictures_distinct(o);
}

[[noreturn]] void output_error(const std::string& path) {
    std::fprintf(stderr, "demo-capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(EXIT_OUTPUT);
}

std::string png_path(std::int64_t at_us) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png",
                  static_cast<long long>(at_us / US_PER_MS));
    return capture.options.frames_dir + name;
}

// Everything the capture began goes again: ffmpeg, and the temporary files. What
// was at the paths before stays as it was.
void remove_partial_outputs() {
    if (capture.encoding) {
        encoder_abort();
        capture.encoding = false;
    }
    if (capture.wav.file) {
        std::fclose(capture.wav.file);
        capture.wav.file = nullptr;
    }
    for (Output* out : {&capture.video, &capture.wav_file, &capture.trace}) {
        output_discard(*out);
    }
    for (Output& png : capture.pngs) {
        output_discard(png);
    }
    if (capture.made_frames_dir) {
        rmdir(capture.options.frames_dir.c_str());
        capture.made_frames_dir = false;
    }
}

// A signal's stop overrides whatever else went wrong meanwhile (the signal may have
// reached ffmpeg too).
[[noreturn]] void fail(int status, const std::string& message) {
    const int signal = capture_stop_signal;
    std::fprintf(stderr, "%sdemo-capture: %s\n", capture.terminal ? "\n" : "",
                 signal ? "interrupted" : message.c_str());
    capture.failing = true;
    remove_partial_outputs();
    std::exit(signal ? EXIT_SIGNALLED + signal : status);
}

[[noreturn]] void fail_output(const std::string& path, int error) {
    fail(EXIT_OUTPUT, "cannot write " + path + ": " + std::strerror(error));
}

// A write through an output's stream failed: its own error, or errno's.
[[noreturn]] void fail_stream(const Output& out) {
    fail_output(out.path, out.error != 0 ? out.error : errno);
}

// The encoder stopped: ffmpeg failed, or a signal asks the capture to stop (fail then
// ends the encoder with the rest).
[[noreturn]] void ffmpeg_stopped() {
    if (capture_stop_signal) {
        fail(EXIT_SIGNALLED, "interrupted");
    }
    const std::string why = encoder_failure();
    capture.encoding = false;
    fail(EXIT_FFMPEG_FAILED, why);
}

// The first and last frames of the video go to the encoder whatever they show. With
// B-frames libx264 gives each frame the decoding time of the frame two before it, and the
// first two frames times as far before the start as the third lies after it; the MP4
// counts a stream's length from its first decoding time to its last and one frame more.
// Over the opening's first picture, which stays five seconds, and the end card, the video's
// stream came out 174.87 s long against its sound's 177. With the first and last three
// frames each on the grid it lasts from the first frame's time to the end.
constexpr std::int64_t EDGE_FRAMES = 3;

bool at_video_edge(std::int64_t index) {
    return index < EDGE_FRAMES || index >= capture.video_total - EDGE_FRAMES;
}

// The next video frame. Its picture goes to the encoder only when it differs from the one
// sent last, which stays on screen until then (ffmpeg keeps each frame's time), and at the
// video's edges, so that the video lasts to its end.
void write_video_frame() {
    const std::int64_t index = capture.video_frames++;
    const bool changed =
        !capture.sent || (capture.sent != capture.frame && *capture.sent != *capture.frame);
    if (changed || at_video_edge(index)) {
        const FrameRate& rate = capture.options.rate;
        if (!encoder_frame(capture.frame, index * US_PER_S * rate.seconds / rate.frames)) {
            ffmpeg_stopped();
        }
        capture.sent = capture.frame;
        ++capture.video_sent;
    }
}

// Video frame index shows the last frame swapped at or before this time: its own time
// and half a frame, so that every frame swapped is shown within half a frame of when it
// was (when it is on screen that long).
std::int64_t video_frame_shows_us(std::int64_t index) {
    const FrameRate& rate = capture.options.rate;
    return capture.options.from_us +
           (2 * index + 1) * US_PER_S * rate.seconds / (2 * rate.frames);
}

void write_png(const std::string& path) {
    std::vector<std::uint8_t> rgb;
    const Options& o = capture.options;
    bgra_to_rgb(*capture.frame, rgb, o.width, o.height);
    const std::vector<std::uint8_t> png = frame_png(rgb, o.width, o.height);
    Output out;
    out.path = path;
    if (png.empty()) {
        fail_output(path, ENOMEM);
    }
    if (!output_open(out) || !output_write(out, png.data(), png.size()) || !output_close(out)) {
        const int error = errno;
        output_discard(out);
        fail_output(path, error);
    }
    capture.pngs.push_back(out);
}

// Every picture due before time gets the frame swapped last.
void show_frames_before(std::int64_t time_us) {
    if (capture.encoding) {
        while (capture.video_frames < capture.video_total &&
               video_frame_shows_us(capture.video_frames) < time_us) {
            write_video_frame();
        }
    }
    const std::vector<std::int64_t>& at = capture.options.at_us;
    while (capture.next_at < at.size() && at[capture.next_at] < time_us) {
        write_png(png_path(at[capture.next_at]));
        ++capture.next_at;
    }
}

constexpr double PROGRESS_RATE_AFTER_S = 1.0;

void progress(bool last) {
    if (capture.options.quiet) {
        return;
    }
    const auto now = Clock::now();
    const double since = std::chrono::duration<double>(now - capture.last_progress).count();
    const bool first = capture.swaps == 1; // the line that says the drawing has begun
    if (first) {
        capture.first_swap = now;
    }
    if (!last && !first && since < (capture.terminal ? 0.25 : 5.0)) {
        return;
    }
    capture.last_progress = now;
    const double wall = std::chrono::duration<double>(now - capture.wall_start).count();
    const double t =
        std::min(static_cast<double>(virtual_sequence_us()), static_cast<double>(capture.end_us)) /
        US_PER_S;
    const double until = static_cast<double>(capture.end_us) / US_PER_S;
    // The speed and what is left only once there is a rate to tell them by: a second of
    // drawing, or the end (at the first frame, after the start-up, it would promise days).
    const double drawing = std::chrono::duration<double>(now - capture.first_swap).count();
    char rate[64] = "";
    if (t > 0.0 && wall > 0.0 && (last || (!first && drawing >= PROGRESS_RATE_AFTER_S))) {
        const double speed = t / wall;
        std::snprintf(rate, sizeof rate, ", %.1fx real time, %.0f s left", speed,
                      (until - t) / speed);
    }
    std::fprintf(stderr, "%scapture: %.1f s of %.1f s, %ld %s drawn%s%s",
                 capture.terminal ? "\r" : "", t, until, capture.swaps,
                 capture.swaps == 1 ? "frame" : "frames", rate, capture.terminal ? "\x1b[K" : "\n");
    if (last && !capture.options.video.empty()) {
        std::fprintf(stderr,
                     "%scapture: %.1f s in all, %ld video frames of which %ld new pictures; "
                     "the demo's thread spent %.1f s waiting for frames to be drawn and %.1f s "
                     "reading them back, the encoder's %.1f s converting them and %.1f s "
                     "waiting for ffmpeg\n",
                     capture.terminal ? "\n" : "", wall, static_cast<long>(capture.video_frames),
                     static_cast<long>(capture.video_sent), capture.finish_s, capture.readback_s,
                     encoder_convert_seconds(), encoder_wait_seconds());
    }
}

void on_swap(long, std::uint32_t, std::int64_t swap_us) {
    if (capture_stop_signal) {
        fail(EXIT_SIGNALLED, "interrupted");
    }
    if (capture.trace.error != 0) {
        fail_output(capture.trace.path, capture.trace.error);
    }
    ++capture.swaps;
    // The demo's clock reads whole milliseconds: the swap is at the one it reads.
    const std::int64_t at_us = swap_us - swap_us % US_PER_MS;
    virtual_audio_flush(); // the audio stays ahead of the pictures in ffmpeg's pipes
    show_frames_before(at_us);
    const bool wanted = capture.encoding || capture.next_at < capture.options.at_us.size();
    if (wanted) {
        // Mesa draws in threads of its own: first wait for the frame to be done, so that
        // what follows is the read-back alone.
        const Clock::time_point drawing = Clock::now();
        glFinish();
        capture.finish_s += seconds_since(drawing);
        const Clock::time_point start = Clock::now();
        // A buffer of its own: the encoder's thread may still be converting earlier ones.
        std::shared_ptr<std::vector<std::uint8_t>> frame = capture.frames.take();
        gl_read_bgra_into(*frame, capture.options.width, capture.options.height);
        capture.frame = std::move(frame);
        capture.readback_s += seconds_since(start);
    }
    if (!capture.quit_sent && at_us >= capture.end_us) {
        virtual_sdl_quit(); // the demo ends at its next iteration, through its own shutdown
        capture.quit_sent = true;
    }
    progress(false);
}

void on_audio(const std::int16_t* samples, std::size_t frames) {
    if (!capture.audio_started) {
        capture.audio_started = true;
        capture.audio_origin_us = virtual_audio_origin_us();
        const std::int64_t rate = virtual_audio_rate();
        const Options& o = capture.options;
        capture.audio_first = (o.from_us - capture.audio_origin_us) * rate / US_PER_S;
        capture.audio_end = capture.audio_first + (o.until_us - o.from_us) * rate / US_PER_S;
    }
    const std::int64_t begin = std::max(capture.audio_pulled, capture.audio_first);
    const std::int64_t end =
        std::min(capture.audio_pulled + static_cast<std::int64_t>(frames), capture.audio_end);
    if (begin < end) {
        const std::int16_t* first = samples + (begin - capture.audio_pulled) * CHANNELS;
        const std::size_t count = static_cast<std::size_t>(end - begin);
        if (capture.wav.file && !wav_write(capture.wav, first, count)) {
            fail_stream(capture.wav_file);
        }
        if (capture.encoding) {
            if (!encoder_audio(first, count * CHANNELS)) {
                ffmpeg_stopped();
            }
        }
    }
    capture.audio_pulled += static_cast<std::int64_t>(frames);
}

// ffmpeg said it succeeded: the MP4 must also hold its header and its index, or no
// player can read it.
void check_video_written() {
    const Output& video = capture.video;
    std::string why;
    if (!ffmpeg_mp4_whole(video.temp.empty() ? video.path : video.temp, why)) {
        fail(EXIT_FFMPEG_FAILED, "ffmpeg ended without writing a whole MP4: " + why);
    }
}

// All is well: every file goes in its place. The checks at start-up leave a rename little
// to fail on; one that still fails leaves those before it in place, and the message says
// which outputs were replaced and which kept as they were.
void commit_outputs() {
    std::vector<Output*> outputs = {&capture.video, &capture.wav_file, &capture.trace};
    for (Output& png : capture.pngs) {
        outputs.push_back(&png);
    }
    std::string replaced;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Output& out = *outputs[i];
        const bool renamed = !out.temp.empty();
        if (output_commit(out)) {
            replaced += renamed ? (replaced.empty() ? "" : ", ") + out.path : "";
            continue;
        }
        std::string message = "cannot put " + out.path + " in place: " + std::strerror(errno);
        std::string kept;
        for (std::size_t j = i; j < outputs.size(); ++j) {
            if (!outputs[j]->path.empty()) {
                kept += (kept.empty() ? "" : ", ") + outputs[j]->path;
            }
        }
        message += "; replaced: " + (replaced.empty() ? std::string("none") : replaced) +
                   "; kept as they were: " + kept;
        fail(EXIT_OUTPUT, message);
    }
}

void on_exit(int status) {
    exit_planned = 1;
    if (capture.failing) {
        return;
    }
    if (status != 0) {
        std::fprintf(stderr, "%sdemo-capture: the demo failed (exit status %d)\n",
                     capture.terminal ? "\n" : "", status);
        remove_partial_outputs();
        return; // its status is the capture's
    }
    // The last frame swapped stays on screen to the end.
    show_frames_before(std::numeric_limits<std::int64_t>::max());
    if (capture.wav.file && !wav_close(capture.wav)) {
        fail_stream(capture.wav_file);
    }
    if (capture.trace.error != 0) { // its stream is closed by now
        fail_output(capture.trace.path, capture.trace.error);
    }
    if (capture.encoding) {
        if (!encoder_finish()) {
            ffmpeg_stopped();
        }
        capture.encoding = false;
        check_video_written();
    }
    commit_outputs();
    capture.made_frames_dir = false;
    made_frames_dir = nullptr;
    progress(true);
}

// The outputs are looked at before anything is made: a capture that cannot write one
// of them makes none.
void check_outputs(const Options& o) {
    if (!o.video.empty() && !output_check(o.video, true)) {
        output_error(o.video);
    }
    for (const std::string* path : {&o.wav, &o.trace}) {
        if (!path->empty() && !output_check(*path, false)) {
            output_error(*path);
        }
    }
    if (!o.frames_dir.empty()) {
        if (!output_check_folder(o.frames_dir)) {
            output_error(o.frames_dir);
        }
        for (const std::int64_t at : o.at_us) {
            const std::string path = png_path(at);
            if (access(o.frames_dir.c_str(), F_OK) == 0 && !output_check(path, false)) {
                output_error(path);
            }
        }
    }
}

// Opens out, or ends the capture (exit 3, or the signal's status).
void open_output(Output& out, const std::string& path) {
    out.path = path;
    if (!output_open(out)) {
        const int error = errno;
        if (capture_stop_signal) {
            fail(EXIT_SIGNALLED, "interrupted");
        }
        fail_output(path, error);
    }
}

void open_outputs(const Options& o, const std::string& ffmpeg) {
    if (!o.frames_dir.empty() && access(o.frames_dir.c_str(), F_OK) != 0) {
        if (mkdir(o.frames_dir.c_str(), 0755) != 0) {
            fail_output(o.frames_dir, errno);
        }
        capture.made_frames_dir = true;
        made_frames_dir = o.frames_dir.c_str();
    }
    if (!o.wav.empty()) {
        open_output(capture.wav_file, o.wav);
        // As many frames as the capture gives: the header is right from the start, and
        // the file may be a FIFO.
        const std::uint64_t frames =
            static_cast<std::uint64_t>((o.until_us - o.from_us) * AUDIO_RATE / US_PER_S);
        std::FILE* file = output_stream(capture.wav_file);
        if (!file) {
            fail_output(o.wav, errno);
        }
        if (!wav_start(capture.wav, file, CHANNELS, AUDIO_RATE, frames)) {
            fail_stream(capture.wav_file);
        }
    }
    if (!o.trace.empty()) {
        open_output(capture.trace, o.trace);
    }
    if (!o.video.empty()) {
        open_output(capture.video, o.video);
        output_close(capture.video); // ffmpeg opens it by its name
        FfmpegSettings settings;
        settings.program = ffmpeg;
        settings.output = capture.video.temp.empty() ? capture.video.path : capture.video.temp;
        settings.rate = o.rate;
        settings.preset = o.preset;
        settings.width = o.width;
        settings.height = o.height;
        std::string error;
        if (!encoder_start(settings, error)) {
            fail(EXIT_FFMPEG_FAILED, "cannot start " + ffmpeg + ": " + error);
        }
        capture.encoding = true;
        const std::int64_t span = o.until_us - o.from_us;
        const std::int64_t per = US_PER_S * o.rate.seconds;
        capture.video_total = (span * o.rate.frames + per - 1) / per;
    }
}

} // namespace

// The program's entry: options, outputs and the virtual clock, then the demo's own main.
extern "C" int __wrap_main(int argc, char** argv) {
    if (argc > 0 && argv[0] && *argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        capture.name = slash ? slash + 1 : argv[0];
    }
    output_prepare();
    handle_failures();
    handle_signals();
    Options& o = capture.options;
    o = parse_options(argc, argv);
    for (std::string* path : {&o.video, &o.wav, &o.trace, &o.frames_dir}) {
        *path = absolute(*path);
    }
    check_distinct(o);
    const bool pictures_alone = o.video.empty() && o.wav.empty() && o.until_us == DEMO_LENGTH_US;
    capture.end_us = pictures_alone ? o.at_us.back() : o.until_us;
    capture.frame =
        std::make_shared<std::vector<std::uint8_t>>(std::size_t(o.width) * o.height * 4, 0);
    capture.terminal = isatty(STDERR_FILENO) == 1;
    capture_on_terminal = capture.terminal;

    // The demo reads data/ from its working folder. Every output path is absolute by now,
    // so entering the data's folder leaves them where the user meant them.
    if (!o.data_dir.empty()) {
        if (chdir(o.data_dir.c_str()) != 0) {
            usage_error("--data names a folder that cannot be entered, " + o.data_dir + ": " +
                        std::strerror(errno));
        }
        struct stat data {};
        if (stat("data", &data) != 0 || !S_ISDIR(data.st_mode)) {
            usage_error("--data names a folder without data/ in it, " + o.data_dir);
        }
    } else if (access("data", F_OK) != 0 && chdir(DEMO_DATA_DIR) != 0) {
        std::fprintf(stderr, "demo-capture: cannot enter %s: %s\n", DEMO_DATA_DIR,
                     std::strerror(errno));
        std::exit(EXIT_DEMO_FAILED);
    }
    std::string ffmpeg;
    if (!o.video.empty()) {
        ffmpeg = ffmpeg_find();
        if (ffmpeg.empty()) {
            std::fprintf(stderr, "demo-capture: --video needs the ffmpeg program, which is not "
                                 "on PATH; it comes in the Debian package ffmpeg\n");
            std::exit(EXIT_NO_FFMPEG);
        }
    }
    check_outputs(o);
    open_outputs(o, ffmpeg);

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
    if (!o.trace.empty()) {
        settings.trace = output_stream(capture.trace);
        if (!settings.trace) {
            fail_output(o.trace, errno);
        }
    }
    settings.clock.reading_us = READING_US;
    settings.clock.swap_cost_us = o.frame_cost_us;
    settings.hooks.swap = on_swap;
    settings.hooks.audio = on_audio;
    settings.hooks.exit = on_exit;
    virtual_sdl_start(settings);
    std::atexit(on_library_exit); // after every static object: it runs before they go
    capture.wall_start = capture.last_progress = Clock::now();
    return __real_main(argc, argv);
}
