// ffmpeg_pipe.cpp -- runs ffmpeg with the video on its descriptor 3 and the audio on 4
#include "ffmpeg_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

constexpr int FFMPEG_VIDEO_FD = 3;
constexpr int FFMPEG_AUDIO_FD = 4;
constexpr int LOG_TAIL_LINES = 8;
constexpr std::size_t LOG_KEPT_BYTES = 8192; // of the end of ffmpeg's log: its last lines
constexpr int LOG_POLL_MS = 100;
constexpr int HIGH_FD = 10; // above what the child's dup2 targets could collide with
constexpr int EXIT_POLL_MS = 20;

// The ffmpeg running now, for ffmpeg_kill_now (a signal handler, on any thread); 0 when
// none.
std::atomic<pid_t> running_pid{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// fd moved to a descriptor of its own at HIGH_FD or above, closed on exec; -1 (errno
// set) when there is none free. fd is closed either way.
int high_cloexec(int fd) {
    if (fd < 0) {
        return -1;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);
    // EINVAL: the limit of open files is below HIGH_FD.
    const int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
    close(fd);
    errno = error;
    return moved;
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// A pipe whose two ends sit at HIGH_FD or above; false (errno set, nothing left open)
// when it cannot be made.
bool high_pipe(int ends[2]) {
    int made[2];
    if (::pipe(made) != 0) {
        return false;
    }
    ends[0] = high_cloexec(made[0]);
    if (ends[0] < 0) {
        close(made[1]);
        return false;
    }
    ends[1] = high_cloexec(made[1]);
    if (ends[1] < 0) {
        const int error = errno;
        close_fd(ends[0]);
        errno = error;
        return false;
    }
    return true;
}

// libx264's output depends on how many threads it runs, which by default follows the
// processors the capture may use: a fixed count makes one file on one core or sixty-four.
// Eight keep a many-core machine busy at 3840 x 2160 and only take turns on a small one.
// Its lookahead runs in the encoding thread (sync-lookahead=0): in a thread of its own it
// decides the frame types on as many frames as have arrived by then, and with a variable
// frame rate now and then decided a GOP otherwise.
const std::initializer_list<std::string> FIXED_THREADS = {"-threads", "8", "-x264-params",
                                                          "sync-lookahead=0:sliced-threads=0"};

constexpr int PIPE_BYTES = 1 << 20; // most of a frame per wake-up, where the system allows it

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes as much queued audio as the pipe takes now; false when ffmpeg is gone.
bool send_audio(FfmpegPipe& pipe, bool& moved) {
    while (pipe.audio_sent < pipe.audio_queue.size()) {
        const ssize_t n = write(pipe.audio_fd, pipe.audio_queue.data() + pipe.audio_sent,
                                pipe.audio_queue.size() - pipe.audio_sent);
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        pipe.audio_sent += static_cast<std::size_t>(n);
        moved = true;
    }
    pipe.audio_queue.clear();
    pipe.audio_sent = 0;
    return true;
}

void reaped(FfmpegPipe& pipe, int status) {
    pipe.status = status;
    pipe.pid = -1;
    running_pid = 0;
}

} // namespace

// ffmpeg's standard error comes down a pipe that a thread of its own reads as it comes, so
// that ffmpeg never waits on it, and only its end is kept: an ffmpeg that writes a
// gigabyte of it costs no more memory or disk than one that writes a line.
struct FfmpegLog {
    std::mutex mutex;
    std::string kept;               // the last LOG_KEPT_BYTES bytes read, at most
    std::atomic<bool> heard{false}; // anything at all was read
    std::atomic<bool> stop{false};
    bool ended = false; // the pipe reached its end
    std::thread reader;
};

namespace {

// Reads what the log's pipe holds now; false at its end.
bool log_drain(FfmpegLog& log, int fd) {
    std::lock_guard<std::mutex> lock(log.mutex);
    char chunk[4096];
    while (!log.ended) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            log.kept.append(chunk, static_cast<std::size_t>(n));
            if (log.kept.size() > LOG_KEPT_BYTES) {
                log.kept.erase(0, log.kept.size() - LOG_KEPT_BYTES);
            }
            log.heard = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        log.ended = true; // its end, or a pipe that cannot be read
    }
    return !log.ended;
}

void log_read(FfmpegLog* log, int fd) {
    while (!log->stop) {
        pollfd ready = {fd, POLLIN, 0};
        poll(&ready, 1, LOG_POLL_MS);
        if (!log_drain(*log, fd)) {
            break;
        }
    }
}

// The last LOG_TAIL_LINES lines of what ffmpeg wrote lately, without the final newlines.
std::string log_tail(FfmpegLog& log, int fd) {
    log_drain(log, fd);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        text = log.kept;
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::size_t from = text.size();
    for (int lines = 0; lines < LOG_TAIL_LINES; ++lines) {
        from = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
        if (from == std::string::npos) {
            return text;
        }
    }
    return text.substr(from + 1);
}

void log_stop(FfmpegPipe& pipe) {
    if (pipe.log) {
        pipe.log->stop = true;
        if (pipe.log->reader.joinable()) {
            pipe.log->reader.join();
        }
        delete pipe.log;
        pipe.log = nullptr;
    }
}

} // namespace

std::string ffmpeg_find() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t pos = 0; pos <= dirs.size();) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = end > pos ? dirs.substr(pos, end - pos) : ".";
        const std::string candidate = dir + "/ffmpeg";
        struct stat info{};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        pos = end + 1;
    }
    return "";
}

bool ffmpeg_start(FfmpegPipe& pipe, const FfmpegSettings& s, std::string& error) {
    int video[2] = {-1, -1};
    int audio[2] = {-1, -1};
    int log[2] = {-1, -1};
    auto give_up = [&] { // what was opened is closed again
        error = std::strerror(errno);
        log_stop(pipe);
        for (int* fd : {&video[0], &video[1], &audio[0], &audio[1], &log[0], &log[1]}) {
            close_fd(*fd);
        }
        pipe.log_fd = -1;
        return false;
    };
    if (!high_pipe(video) || !high_pipe(audio) || !high_pipe(log)) {
        return give_up();
    }
    set_nonblocking(log[0]);

    const std::string time_base =
        std::to_string(s.rate.seconds) + "/" + std::to_string(s.rate.frames);
    const std::string rate = std::to_string(s.sample_rate);
    const std::string video_in = "pipe:" + std::to_string(FFMPEG_VIDEO_FD);
    const std::string audio_in = "pipe:" + std::to_string(FFMPEG_AUDIO_FD);
    std::vector<std::string> args = {s.program};
    auto add = [&args](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
    add({"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    add({"-filter_threads", "1"}); // one thread between the pipe and libx264, everywhere
    // The inputs need no probing (the video's Matroska header says what its frames are,
    // the audio is raw): ffmpeg must not wait for a stretch of one stream before it reads
    // the other (ffmpeg 7 waits for 16 KiB of audio after one frame of video when it
    // probes).
    const std::initializer_list<std::string> no_probe = {"-probesize", "32", "-analyzeduration",
                                                         "0", "-nofind_stream_info"};
    add(no_probe);
    add({"-f", "matroska"});
    add({"-i", video_in});
    add(no_probe);
    add({"-f", "s16le", "-ar", rate, "-ac", "2", "-i", audio_in});
    add({"-map", "0:v:0", "-map", "1:a:0"});
    // Each frame keeps the time it came with (a picture that stays on screen comes once),
    // on the frame rate's grid.
    add({"-c:v", "libx264", "-preset", s.preset, "-crf", "18", "-fps_mode", "vfr",
         "-enc_time_base:v", time_base});
    add(FIXED_THREADS);
    add({"-c:a", "aac", "-b:a", "192k"});
    // bitexact keeps ffmpeg's version and the time out of the file: the same capture
    // gives the same bytes.
    add({"-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a",
         "+bitexact"});
    // Packets go into the file in the order of their times, however far the video lags:
    // libx264 holds back some thirty frames, over a minute of the video where pictures
    // change slowly, and past ffmpeg's default of 10 s the muxer wrote whatever it held,
    // in the order ffmpeg 7's threads happened to hand it over.
    add({"-max_interleave_delta", "0"});
    add({"-movflags", "+faststart", "-f", "mp4", s.output});
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // The capture ignores SIGPIPE; ffmpeg gets the usual dispositions.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int spawned = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (int more : {posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0),
                     posix_spawn_file_actions_adddup2(&actions, log[1], 2),
                     posix_spawn_file_actions_adddup2(&actions, video[0], FFMPEG_VIDEO_FD),
                     posix_spawn_file_actions_adddup2(&actions, audio[0], FFMPEG_AUDIO_FD)}) {
        spawned = spawned != 0 ? spawned : more;
    }
    pid_t pid = -1;
    if (spawned == 0) {
        spawned = posix_spawn(&pid, s.program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(video[0]);
    close_fd(audio[0]);
    close_fd(log[1]);
    if (spawned != 0) {
        errno = spawned;
        return give_up();
    }
    pipe.log_fd = log[0];
    log[0] = -1;
    pipe.log = new FfmpegLog;
    try {
        pipe.log->reader = std::thread(log_read, pipe.log, pipe.log_fd);
    } catch (const std::system_error& failed) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        errno = failed.code().value();
        log[0] = pipe.log_fd;
        return give_up();
    }
    pipe.pid = pid;
    running_pid = pid;
    pipe.status = -1;
    pipe.video_fd = video[1];
    pipe.audio_fd = audio[1];
    fcntl(pipe.video_fd, F_SETPIPE_SZ, PIPE_BYTES);
    set_nonblocking(pipe.video_fd);
    set_nonblocking(pipe.audio_fd);
    return true;
}

FfmpegPump ffmpeg_pump(FfmpegPipe& pipe, const std::uint8_t* frame, std::size_t bytes,
                       std::size_t& sent, int wake_fd, int timeout_ms) {
    bool moved = false;
    if (pipe.audio_fd >= 0 && !send_audio(pipe, moved)) {
        return FfmpegPump::GONE;
    }
    const bool video_due = frame && sent < bytes && pipe.video_fd >= 0;
    if (video_due) {
        const ssize_t n = write(pipe.video_fd, frame + sent, bytes - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            moved = true;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return FfmpegPump::GONE;
        }
    }
    if (moved) {
        return FfmpegPump::MOVED;
    }
    // Both pipes full, or nothing to write: wait until ffmpeg takes from either, or until
    // there is more to write.
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wake_fd, POLLIN, 0};
    if (video_due) {
        fds[count++] = {pipe.video_fd, POLLOUT, 0};
    }
    if (!pipe.audio_queue.empty() && pipe.audio_fd >= 0) {
        fds[count++] = {pipe.audio_fd, POLLOUT, 0};
    }
    if (poll(fds, count, timeout_ms) < 0 && errno != EINTR) {
        return FfmpegPump::GONE;
    }
    for (nfds_t i = 1; i < count; ++i) {
        if (fds[i].revents & (POLLERR | POLLHUP)) {
            return FfmpegPump::GONE;
        }
    }
    return FfmpegPump::WAITED;
}

void ffmpeg_close_video(FfmpegPipe& pipe) {
    close_fd(pipe.video_fd);
}

void ffmpeg_close_audio(FfmpegPipe& pipe) {
    close_fd(pipe.audio_fd);
}

bool ffmpeg_said_something(const FfmpegPipe& pipe) {
    if (!pipe.log) {
        return false;
    }
    log_drain(*pipe.log, pipe.log_fd);
    return pipe.log->heard;
}

bool ffmpeg_wait(FfmpegPipe& pipe, int timeout_ms) {
    for (int waited = 0; pipe.pid > 0; waited += EXIT_POLL_MS) {
        int status = 0;
        const pid_t ended = waitpid(pipe.pid, &status, WNOHANG);
        if (ended == pipe.pid || (ended < 0 && errno != EINTR)) {
            reaped(pipe, ended == pipe.pid ? status : -1);
            break;
        }
        if (waited >= timeout_ms) {
            return false;
        }
        poll(nullptr, 0, EXIT_POLL_MS);
    }
    return true;
}

void ffmpeg_kill(FfmpegPipe& pipe) {
    close_fd(pipe.video_fd);
    close_fd(pipe.audio_fd);
    if (pipe.pid > 0) {
        kill(pipe.pid, SIGKILL);
        int status = 0;
        while (waitpid(pipe.pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped(pipe, status);
    }
}

bool ffmpeg_succeeded(const FfmpegPipe& pipe) {
    return pipe.pid <= 0 && pipe.status >= 0 && WIFEXITED(pipe.status) &&
           WEXITSTATUS(pipe.status) == 0;
}

std::string ffmpeg_last_words(const FfmpegPipe& pipe) {
    return pipe.log ? log_tail(*pipe.log, pipe.log_fd) : "";
}

std::string ffmpeg_describe(const FfmpegPipe& pipe) {
    std::string how = "it could not be waited for";
    if (pipe.status >= 0 && WIFEXITED(pipe.status)) {
        how = "exit status " + std::to_string(WEXITSTATUS(pipe.status));
    } else if (pipe.status >= 0 && WIFSIGNALED(pipe.status)) {
        how = "killed by signal " + std::to_string(WTERMSIG(pipe.status));
    }
    const std::string words = ffmpeg_last_words(pipe);
    return words.empty() ? "ffmpeg ended without a message (" + how + ")"
                         : "ffmpeg failed (" + how + "):\n" + words;
}

bool ffmpeg_mp4_whole(const std::string& path, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info{};
    if (fd < 0 || fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    bool header = false;
    bool index = false;
    // The file's top-level boxes: a 32-bit size (1: a 64-bit one follows; 0: to the end)
    // and a four-letter type. ftyp comes first.
    for (std::uint64_t at = 0; S_ISREG(info.st_mode) && at + 8 <= std::uint64_t(info.st_size);) {
        unsigned char head[16];
        if (pread(fd, head, sizeof head, static_cast<off_t>(at)) < 8) {
            break;
        }
        std::uint64_t size = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                             std::uint64_t{head[2]} << 8 | head[3];
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = size << 8 | head[i];
            }
        } else if (size == 0) {
            size = std::uint64_t(info.st_size) - at;
        }
        if (at == 0 && type != "ftyp") {
            break;
        }
        header = header || type == "ftyp";
        index = index || type == "moov";
        if (size < 8) {
            break;
        }
        at += size;
    }
    close(fd);
    if (!S_ISREG(info.st_mode)) {
        return true;
    }
    why = info.st_size == 0 ? "the file is empty"
          : !header         ? "it has no header (ftyp)"
          : !index          ? "it has no index (moov)"
                            : "";
    return header && index;
}

void ffmpeg_release(FfmpegPipe& pipe) {
    log_stop(pipe);
    close_fd(pipe.video_fd);
    close_fd(pipe.audio_fd);
    close_fd(pipe.log_fd);
    pipe.audio_queue.clear();
    pipe.audio_sent = 0;
}

void ffmpeg_kill_now() {
    const pid_t pid = running_pid;
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
