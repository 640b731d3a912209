// outputs.cpp -- every output of one capture: checked, opened, written, then committed or
// discarded together
#include "outputs.h"

#include "output.h"
#include "signals.h"
#include "wav.h"

#include "sound/sound_format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace {

struct {
    Output video; // ffmpeg writes it
    Output wav_file;
    WavWriter wav;
    Output trace;
    std::vector<Output> pngs;     // written, put in place at the end
    std::string frames_dir;       // --frames
    bool made_frames_dir = false; // it was made here: it goes again on a failure
} outputs;

// An output that cannot be written, found before anything was made: nothing to remove.
[[noreturn]] void output_error(const std::string& path) {
    std::fprintf(stderr, "demo-capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    capture_end(EXIT_OUTPUT);
}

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

std::string png_path(const std::string& frames_dir, std::int64_t at_us) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png",
                  static_cast<long long>(at_us / US_PER_MS));
    return frames_dir + name;
}

// Whether two output paths name one file, however they are spelled.
bool same_output(const std::string& a, const std::string& b) {
    struct stat sa{};
    struct stat sb{};
    const bool same_file = stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
                           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return same_file || output_resolved(a) == output_resolved(b);
}

// A picture of --frames on the path of another output would be renamed over it at the
// end: bad usage too.
void check_pictures_distinct(const Options& o) {
    for (const std::int64_t at : o.at_us) {
        const std::string png = png_path(o.frames_dir, at);
        for (const auto& [option, path] :
             {std::pair<const char*, const std::string&>{"--video", o.video},
              {"--wav", o.wav},
              {"--trace", o.trace}}) {
            if (!path.empty() && same_output(png, path)) {
                options_usage_error(std::string("--frames' picture ") + png + " and " + option +
                                    " name the same file");
            }
        }
    }
}

// Two outputs on one path would write over each other: bad usage.
void check_distinct(const Options& o) {
    const std::vector<std::pair<const char*, std::string>> paths = {
        {"--video", o.video}, {"--wav", o.wav}, {"--trace", o.trace}, {"--frames", o.frames_dir}};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t j = i + 1; j < paths.size(); ++j) {
            const std::string& a = paths[i].second;
            const std::string& b = paths[j].second;
            if (a.empty() || b.empty()) {
                continue;
            }
            if (same_output(a, b)) {
                options_usage_error(std::string(paths[i].first) + " and " + paths[j].first +
                                    " name the same file, " + b);
            }
        }
    }
    check_pictures_distinct(o);
}

// Opens out, or ends the capture (exit 3, or the signal's status).
void open_output(Output& out, const std::string& path) {
    out.path = path;
    if (!output_open(out)) {
        const int error = errno;
        if (capture_stop_signal) {
            capture_fail(EXIT_SIGNALLED, "interrupted");
        }
        capture_fail_output(path, error);
    }
}

} // namespace

void outputs_take_paths(Options& o) {
    for (std::string* path : {&o.video, &o.wav, &o.trace, &o.frames_dir}) {
        *path = absolute(*path);
    }
    check_distinct(o);
    outputs.frames_dir = o.frames_dir;
}

void outputs_check(const Options& o) {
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
            const std::string path = png_path(o.frames_dir, at);
            if (access(o.frames_dir.c_str(), F_OK) == 0 && !output_check(path, false)) {
                output_error(path);
            }
        }
    }
}

void outputs_open(const Options& o) {
    if (!o.frames_dir.empty() && access(o.frames_dir.c_str(), F_OK) != 0) {
        if (mkdir(o.frames_dir.c_str(), 0755) != 0) {
            capture_fail_output(o.frames_dir, errno);
        }
        outputs.made_frames_dir = true;
        signals_made_folder(outputs.frames_dir.c_str());
    }
    if (!o.wav.empty()) {
        open_output(outputs.wav_file, o.wav);
        // As many frames as the capture gives: the header is right from the start, and
        // the file may be a FIFO.
        const std::uint64_t frames =
            static_cast<std::uint64_t>((o.until_us - o.from_us) * SOUND_RATE / US_PER_S);
        std::FILE* file = output_stream(outputs.wav_file);
        if (!file) {
            capture_fail_output(o.wav, errno);
        }
        if (!wav_start(outputs.wav, file, SOUND_CHANNELS, SOUND_RATE, frames)) {
            capture_fail_stream(outputs.wav_file);
        }
    }
    if (!o.trace.empty()) {
        open_output(outputs.trace, o.trace);
    }
    if (!o.video.empty()) {
        open_output(outputs.video, o.video);
        output_close(outputs.video); // ffmpeg opens it by its name
    }
}

std::string outputs_video_file() {
    const Output& video = outputs.video;
    return video.temp.empty() ? video.path : video.temp;
}

std::FILE* outputs_trace() {
    if (outputs.trace.path.empty()) {
        return nullptr;
    }
    std::FILE* stream = output_stream(outputs.trace);
    if (!stream) {
        capture_fail_output(outputs.trace.path, errno);
    }
    return stream;
}

void outputs_check_trace() {
    if (outputs.trace.error != 0) {
        capture_fail_output(outputs.trace.path, outputs.trace.error);
    }
}

void outputs_write_wav(const std::int16_t* samples, std::size_t frames) {
    if (outputs.wav.file && !wav_write(outputs.wav, samples, frames)) {
        capture_fail_stream(outputs.wav_file);
    }
}

void outputs_write_png(std::int64_t at_us, const std::vector<std::uint8_t>& png) {
    Output out;
    out.path = png_path(outputs.frames_dir, at_us);
    if (png.empty()) {
        capture_fail_output(out.path, ENOMEM);
    }
    if (!output_open(out) || !output_write(out, png.data(), png.size()) || !output_close(out)) {
        const int error = errno;
        output_discard(out);
        capture_fail_output(out.path, error);
    }
    outputs.pngs.push_back(out);
}

void outputs_close_wav() {
    if (outputs.wav.file && !wav_close(outputs.wav)) {
        capture_fail_stream(outputs.wav_file);
    }
}

// The checks at start-up leave a rename little to fail on; one that still fails leaves
// those before it in place, and the message says which outputs were replaced and which
// kept as they were.
void outputs_commit() {
    std::vector<Output*> all = {&outputs.video, &outputs.wav_file, &outputs.trace};
    for (Output& png : outputs.pngs) {
        all.push_back(&png);
    }
    std::string replaced;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Output& out = *all[i];
        const bool renamed = !out.temp.empty();
        if (output_commit(out)) {
            replaced += renamed ? (replaced.empty() ? "" : ", ") + out.path : "";
            continue;
        }
        std::string message = "cannot put " + out.path + " in place: " + std::strerror(errno);
        std::string kept;
        for (std::size_t j = i; j < all.size(); ++j) {
            if (!all[j]->path.empty()) {
                kept += (kept.empty() ? "" : ", ") + all[j]->path;
            }
        }
        message += "; replaced: " + (replaced.empty() ? std::string("none") : replaced) +
                   "; kept as they were: " + kept;
        capture_fail(EXIT_OUTPUT, message);
    }
    outputs.made_frames_dir = false;
    signals_made_folder(nullptr);
}

void outputs_discard() {
    if (outputs.wav.file) {
        std::fclose(outputs.wav.file);
        outputs.wav.file = nullptr;
    }
    for (Output* out : {&outputs.video, &outputs.wav_file, &outputs.trace}) {
        output_discard(*out);
    }
    for (Output& png : outputs.pngs) {
        output_discard(png);
    }
    if (outputs.made_frames_dir) {
        rmdir(outputs.frames_dir.c_str());
        outputs.made_frames_dir = false;
    }
}
