// options.cpp -- the command line: one table of options gives the parser, the check that a
// value is not another option, and the usage text
#include "options.h"

#include "sound/sound_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Turns the command line into a checked Options. Each argument's name is looked up in a table,
// whose entry tells the parser whether to take the next argument as a value and which setter
// parses it and stores it in the Options being built. Checks that span several options wait until
// every argument is read, so their order on the command line doesn't matter. The usage text is
// built from the same table. Every failure goes through one function that prints the message and
// the usage and does not return, so the code after a failed check relies on its value being good.
constexpr int MAX_FPS = 240;
// Bounding both terms keeps MAX_FPS * seconds at 240,000,000 or less and makes the casts to int in
// set_fps lossless.
constexpr long MAX_RATE_TERM = 1000000; // of a frame rate's fraction
constexpr double MAX_FRAME_COST_MS = 10000.0;
constexpr int MAX_WIDTH = 3840; // --size: up to 2160 lines
constexpr int MAX_HEIGHT = 2160;

// The help's lines name these numbers as text.
static_assert(SOUND_RATE == 44100 && SOUND_CHANNELS == 2, "--wav's help names the format");
static_assert(SCREEN_WIDTH == 800 && SCREEN_HEIGHT == 600, "--size's help names the default");
static_assert(DEMO_LENGTH_MS == 177000, "--until's help names the length");

// Both the usage text and the error messages read this, so options_set_program has to run before
// options_parse for them to show the name actually used.
struct {
    std::string program = "demo-capture"; // the name it was run by
} options_state;

// Declared ahead of the table because the two need each other: the --help entry calls usage, and
// usage walks the table.
std::string usage(); // the options' table below gives its lines

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A number of seconds within the sequence.
std::int64_t parse_seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    // strtod leaves end at the first character it can't use: "12s" stops at the s and "abc" at its
    // start, so *end catches both. An empty text also ends at '\0' and needs its own test.
    // isfinite is needed for NaN, which would pass both range comparisons.
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0 ||
        seconds * US_PER_S > static_cast<double>(DEMO_LENGTH_US)) {
        options_usage_error(option + " needs a time in seconds from 0 to " +
                            std::to_string(DEMO_LENGTH_MS / 1000) + ", not '" + text + "'");
    }
    // Rounds to the nearest microsecond instead of cutting off: "1.5" gives 1500000.
    return std::llround(seconds * US_PER_S);
}

// Splits the list at its commas and leaves each piece to parse_seconds. A repeated --at replaces
// the earlier list. Equal times are kept, so the list may hold duplicates.
void set_at(Options& o, const std::string& option, const std::string& times) {
    o.at_us.clear();
    // The <= lets an empty last piece through to parse_seconds, which refuses it: in "1," the
    // position after the comma equals the size. "5,2.5" gives "5", then "2.5" from position 2, and
    // ends with pos at 6, past the size of 5.
    for (std::size_t pos = 0; pos <= times.size();) {
        std::size_t comma = times.find(',', pos);
        if (comma == std::string::npos) {
            comma = times.size();
        }
        o.at_us.push_back(parse_seconds(option, times.substr(pos, comma - pos)));
        pos = comma + 1;
    }
    // options_parse takes the last element as the latest time, which holds only once the list is
    // sorted.
    std::sort(o.at_us.begin(), o.at_us.end());
}

// A whole number of frames per second, or a fraction: 100/3 is a frame every 30 ms.
void set_fps(Options& o, const std::string& option, const std::string& text) {
    // A run of digits from at, or 0 when there is none; end is left after what was read.
    const auto term = [](const char* at, const char*& end) {
        // strtol wants a pointer to a non-const char*; nothing is written through it. The digit
        // test keeps out the blanks and signs strtol would accept. With no digit, stop stays at
        // the start and the term is 0, which the check below refuses.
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
    // The order matters: seconds is bounded before it is multiplied, and a number too large for
    // strtol comes back as LONG_MAX and fails the same bound. frames < seconds means less than one
    // frame a second. For 100/3 the tests are 100 >= 3 and 100 <= 720, so it passes.
    if (*end != '\0' || frames < 1 || seconds < 1 || frames > MAX_RATE_TERM ||
        seconds > MAX_RATE_TERM || frames < seconds || frames > MAX_FPS * seconds) {
        options_usage_error(option + " needs frames a second from 1 to 240, as N or N/D, not '" +
                            text + "'");
    }
    o.rate = {static_cast<int>(frames), static_cast<int>(seconds)};
}

// Takes fractions of a millisecond: "2.5" is stored as 2500 microseconds. The upper limit,
// 10,000,000 microseconds, fits the 32-bit field.
void set_frame_cost(Options& o, const std::string& option, const std::string& number) {
    char* end = nullptr;
    const double ms = std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0' || !std::isfinite(ms) || ms < 0.0 ||
        ms > MAX_FRAME_COST_MS) {
        options_usage_error(option + " needs milliseconds from 0 to 10000, not '" + number + "'");
    }
    o.frame_cost_us = static_cast<std::uint32_t>(std::llround(ms * US_PER_MS));
}

// WIDTHxHEIGHT, even numbers from the demo's own size to 3840 x 2160.
void set_size(Options& o, const std::string& option, const std::string& text) {
    int width = 0;
    int height = 0;
    char x = 0;
    char rest = 0;
    // Exactly three conversions means nothing follows the height, since a fourth would have read
    // it into rest. Five digits at most keep %d from overflowing: "100000x600" reads 10000 and
    // then '0' where the x should be. The last test refuses the blanks and signs %d accepts, as in
    // "800x +600".
    if (std::sscanf(text.c_str(), "%5d%c%5d%c", &width, &x, &height, &rest) != 3 || x != 'x' ||
        !std::isdigit(static_cast<unsigned char>(text[0])) || width < SCREEN_WIDTH ||
        width > MAX_WIDTH || height < SCREEN_HEIGHT || height > MAX_HEIGHT || width % 2 != 0 ||
        height % 2 != 0 || text.find_first_not_of("0123456789x") != std::string::npos) {
        options_usage_error(option + " needs WIDTHxHEIGHT in even numbers from " +
                            size_text(SCREEN_WIDTH, SCREEN_HEIGHT) + " to " +
                            size_text(MAX_WIDTH, MAX_HEIGHT) + ", not '" + text + "'");
    }
    o.width = width;
    o.height = height;
}

// Collects the names while it searches, so the list is complete exactly when no preset matched and
// the error needs it.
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
    options_usage_error(option + " needs one of " + names + ", not '" + name + "'");
}

// A file or folder named by option: an empty name (an unset variable in a script) would
// record nothing.
const std::string& path_value(const std::string& option, const std::string& path) {
    if (path.empty()) {
        options_usage_error(option + " needs a file name, not ''");
    }
    return path;
}

// One option of the command line: the parser, the check that its value is not another
// option and the usage text all read it from here.
struct Option {
    // Matched whole: neither a shortened name nor "--fps=30" is recognised.
    const char* name;
    const char* value; // the value's name in the usage; nullptr: the option takes none
    const char* help;  // its lines in the usage
    // A plain function pointer, so the table's lambdas can't capture anything; all they need comes
    // in as arguments. For an option without a value, the last argument is an empty string.
    void (*set)(Options& o, const std::string& option, const std::string& value);
};

// The entries appear in the usage in this order. A '\n' in a help text starts a new line there,
// which usage indents to the help column.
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
         // Runs as soon as the parser reaches --help: arguments after it are not looked at, while
         // an error before it is reported instead. The text goes to standard output here, but to
         // standard error for bad usage.
         std::fputs(usage().c_str(), stdout);
         capture_end(EXIT_DONE);
     }},
};

std::string usage() {
    constexpr std::size_t HELP_COLUMN = 21;
    std::string text = "usage: " + options_state.program +
                       " [OPTION]...\n"
                       "Runs the demo on a virtual clock, offscreen and faster than real time, "
                       "and records it.\n";
    for (const Option& option : OPTIONS) {
        std::string line = std::string("  ") + option.name;
        if (option.value) {
            line += std::string(" ") + option.value;
        }
        // Pads to the help column, or by one blank when the left part already reaches it. "
        // --video FILE.mp4" is 18 characters and gets three blanks.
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

} // namespace

// Starts from the defaults in Options and applies the arguments from left to right, so the last of
// a repeated option wins.
Options options_parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const Option* option =
            std::find_if(std::begin(OPTIONS), std::end(OPTIONS),
                         [&](const Option& known) { return name == known.name; });
        if (option == std::end(OPTIONS)) {
            options_usage_error("unknown option '" + name + "'");
        }
        std::string value;
        if (option->value) {
            if (i + 1 >= argc) {
                options_usage_error(name + " needs a value");
            }
            value = argv[++i];
            // Catches a forgotten value, as in "--wav --quiet". Only a leading "--" counts, so
            // "-5" reaches its setter and is refused there, and a file whose name starts with two
            // dashes can be given as "./--name".
            if (value.rfind("--", 0) == 0) {
                options_usage_error(name + " needs a value, not the option '" + value + "'");
            }
        }
        option->set(o, name, value);
    }
    if (o.video.empty() && o.wav.empty() && o.frames_dir.empty()) {
        options_usage_error("nothing to record: give --video, --wav or --frames");
    }
    // True when just one of the two is given: a folder without times, or times without a folder.
    if (o.frames_dir.empty() != o.at_us.empty()) {
        options_usage_error("--frames and --at go together");
    }
    // Equal times are refused too, since the part between them would be empty. "--from 177" alone
    // fails here against the default end.
    if (o.from_us >= o.until_us) {
        options_usage_error("--from must come before --until");
    }
    // The list is sorted, so checking its last time covers the rest: "--at 12,3 --until 10" fails
    // on 12. A time equal to --until is accepted, and so is one before --from.
    if (!o.at_us.empty() && o.at_us.back() > o.until_us) {
        options_usage_error("--at asks for a picture after --until");
    }
    return o;
}

// Keeps what follows the last slash: "/usr/bin/demo-capture" becomes "demo-capture". A null or
// empty argv0 leaves the default name.
void options_set_program(const char* argv0) {
    if (argv0 && *argv0) {
        const char* slash = std::strrchr(argv0, '/');
        options_state.program = slash ? slash + 1 : argv0;
    }
}

// The message carries text the user typed, so it is passed as an argument to %s and never as the
// format: a '%' in it prints as it is.
[[noreturn]] void options_usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", options_state.program.c_str(), message.c_str(),
                 usage().c_str());
    capture_end(EXIT_USAGE);
}
