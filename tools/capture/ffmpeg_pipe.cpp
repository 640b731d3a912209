// ffmpeg_pipe.cpp -- runs ffmpeg with the video on its descriptor 3 and the audio on 4
#include "ffmpeg_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace {

constexpr int FFMPEG_VIDEO_FD = 3;
constexpr int FFMPEG_AUDIO_FD = 4;
constexpr int LOG_TAIL_LINES = 8;
constexpr int HIGH_FD = 10; // above what the child's dup2 targets could collide with

int high_cloexec(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);
    close(fd);
    return moved;
}

constexpr int PIPE_BYTES = 1 << 20; // most of a frame per wake-up, where the system allows it

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes as much queued audio as the pipe takes now; false when ffmpeg is gone.
bool send_audio(FfmpegPipe& pipe) {
    while (pipe.audio_sent < pipe.audio_queue.size()) {
        const ssize_t n = write(pipe.audio_fd, pipe.audio_queue.data() + pipe.audio_sent,
                                pipe.audio_queue.size() - pipe.audio_sent);
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        pipe.audio_sent += static_cast<std::size_t>(n);
    }
    pipe.audio_queue.clear();
    pipe.audio_sent = 0;
    return true;
}

std::string log_tail(int fd) {
    std::string text;
    char chunk[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::size_t from = text.size();
    for (int lines = 0; lines < LOG_TAIL_LINES && from != std::string::npos && from > 0; ++lines) {
        from = text.rfind('\n', from - 1);
    }
    return from == std::string::npos ? text : text.substr(from + 1);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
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
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        pos = end + 1;
    }
    return "";
}

bool ffmpeg_start(FfmpegPipe& pipe, const FfmpegSettings& s, std::string& error) {
    int video[2];
    int audio[2];
    if (::pipe(video) != 0 || ::pipe(audio) != 0) {
        error = std::strerror(errno);
        return false;
    }
    for (int* fd : {&video[0], &video[1], &audio[0], &audio[1]}) {
        *fd = high_cloexec(*fd);
    }
    FILE* log = std::tmpfile();
    if (!log) {
        error = std::strerror(errno);
        return false;
    }
    pipe.log_fd = high_cloexec(dup(fileno(log)));
    std::fclose(log);

    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string fps = std::to_string(s.fps);
    const std::string rate = std::to_string(s.sample_rate);
    const std::string video_in = "pipe:" + std::to_string(FFMPEG_VIDEO_FD);
    const std::string audio_in = "pipe:" + std::to_string(FFMPEG_AUDIO_FD);
    std::vector<std::string> args = {s.program};
    auto add = [&args](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
    add({"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    // Raw inputs need no probing, and ffmpeg must not wait for seconds of one stream
    // before it reads the other.
    const std::initializer_list<std::string> no_probe = {"-probesize", "32", "-analyzeduration",
                                                         "0"};
    add(no_probe);
    add({"-f", "rawvideo", "-pixel_format", "yuv420p", "-video_size", size, "-framerate", fps});
    add({"-i", video_in});
    add(no_probe);
    add({"-f", "s16le", "-ar", rate, "-ac", "2", "-i", audio_in});
    add({"-map", "0:v:0", "-map", "1:a:0"});
    add({"-c:v", "libx264", "-preset", s.preset, "-crf", "18"});
    add({"-c:a", "aac", "-b:a", "192k"});
    // bitexact keeps ffmpeg's version and the time out of the file: the same capture
    // gives the same bytes.
    add({"-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a",
         "+bitexact"});
    add({"-movflags", "+faststart", "-f", "mp4", s.output});
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe.log_fd, 2);
    posix_spawn_file_actions_adddup2(&actions, video[0], FFMPEG_VIDEO_FD);
    posix_spawn_file_actions_adddup2(&actions, audio[0], FFMPEG_AUDIO_FD);
    const int spawned =
        posix_spawn(&pipe.pid, s.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(video[0]);
    close(audio[0]);
    if (spawned != 0) {
        close(video[1]);
        close(audio[1]);
        pipe.pid = -1;
        error = std::strerror(spawned);
        return false;
    }
    signal(SIGPIPE, SIG_IGN); // a write to an ffmpeg that is gone fails instead
    pipe.video_fd = video[1];
    pipe.audio_fd = audio[1];
    fcntl(pipe.video_fd, F_SETPIPE_SZ, PIPE_BYTES);
    set_nonblocking(pipe.video_fd);
    set_nonblocking(pipe.audio_fd);
    return true;
}

void ffmpeg_queue_audio(FfmpegPipe& pipe, const std::int16_t* samples, std::size_t count) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    pipe.audio_queue.insert(pipe.audio_queue.end(), bytes, bytes + count * sizeof(std::int16_t));
}

bool ffmpeg_write_frame(FfmpegPipe& pipe, const std::uint8_t* frame, std::size_t bytes) {
    std::size_t sent = 0;
    while (sent < bytes) {
        if (!send_audio(pipe)) {
            return false;
        }
        const ssize_t n = write(pipe.video_fd, frame + sent, bytes - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // Both pipes full: wait until ffmpeg takes from either.
        pollfd fds[2] = {{pipe.video_fd, POLLOUT, 0}, {pipe.audio_fd, POLLOUT, 0}};
        const nfds_t count = pipe.audio_queue.empty() ? 1 : 2;
        if (poll(fds, count, -1) < 0 && errno != EINTR) {
            return false;
        }
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP)) {
            return false;
        }
    }
    return true;
}

bool ffmpeg_finish(FfmpegPipe& pipe, std::string& log) {
    close_fd(pipe.video_fd);
    bool sent = true;
    if (pipe.audio_fd >= 0) {
        fcntl(pipe.audio_fd, F_SETFL, fcntl(pipe.audio_fd, F_GETFL) & ~O_NONBLOCK);
        sent = send_audio(pipe) && pipe.audio_queue.empty();
        close_fd(pipe.audio_fd);
    }
    int status = 0;
    const bool waited = pipe.pid > 0 && waitpid(pipe.pid, &status, 0) == pipe.pid;
    pipe.pid = -1;
    const bool ok = sent && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        log = log_tail(pipe.log_fd);
        if (waited && WIFEXITED(status)) {
            log = "exit status " + std::to_string(WEXITSTATUS(status)) +
                  (log.empty() ? "" : ":\n") + log;
        } else if (waited && WIFSIGNALED(status)) {
            log = "killed by signal " + std::to_string(WTERMSIG(status)) +
                  (log.empty() ? "" : ":\n") + log;
        }
    }
    close_fd(pipe.log_fd);
    return ok;
}

void ffmpeg_abort(FfmpegPipe& pipe) {
    close_fd(pipe.video_fd);
    close_fd(pipe.audio_fd);
    if (pipe.pid > 0) {
        kill(pipe.pid, SIGTERM);
        waitpid(pipe.pid, nullptr, 0);
        pipe.pid = -1;
    }
    close_fd(pipe.log_fd);
}
