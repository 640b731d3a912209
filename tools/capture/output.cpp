// output.cpp -- temporary files renamed into place, files written in place, bounded writes
#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

std::atomic<int> capture_stop_signal{0};

// Every temporary file made, for output_discard_all_now: a list the main thread only
// prepends to, so that a signal handler may walk it at any moment.
struct OutputTemp {
    char* path;
    std::atomic<bool> live;
    OutputTemp* next;
};

namespace {

std::atomic<OutputTemp*> temps{nullptr};

constexpr int FIFO_READER_WAIT_MS = 50;

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool writable_folder(const std::string& dir) {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

// What a new file gets: what the user's umask leaves of rw-rw-rw-. Read once, at start-up,
// before any other thread could make a file meanwhile.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The path a regular file at path really is (a link at path is followed, so that the
// finished file replaces what it leads to, not the link).
std::string resolved(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

void forget(Output& out) {
    if (out.registered) {
        out.registered->live = false;
        out.registered = nullptr;
    }
    out.temp.clear();
}

ssize_t stream_write(void* cookie, const char* data, std::size_t size) {
    Output& out = *static_cast<Output*>(cookie);
    if (out.error != 0) {
        return 0;
    }
    if (!output_write(out, data, size)) {
        out.error = errno;
        return 0;
    }
    return static_cast<ssize_t>(size);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    const Output& out = *static_cast<Output*>(cookie);
    const off_t at = lseek(out.fd, *offset, whence);
    if (at < 0) {
        return -1;
    }
    *offset = at;
    return 0;
}

int stream_close(void* cookie) {
    Output& out = *static_cast<Output*>(cookie);
    if (!output_close(out) && out.error == 0) {
        out.error = errno;
    }
    return out.error == 0 ? 0 : -1;
}

} // namespace

bool output_check(const std::string& path, bool needs_seek) {
    new_file_mode();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT && writable_folder(folder_of(path));
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        return writable_folder(folder_of(resolved(path)));
    }
    if (needs_seek && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        errno = ESPIPE;
        return false;
    }
    return access(path.c_str(), W_OK) == 0;
}

bool output_check_folder(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT && writable_folder(folder_of(path));
    }
    return writable_folder(path);
}

bool output_open(Output& out) {
    struct stat info {};
    const bool exists = stat(out.path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        out.target = out.path;
        out.streaming = !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode);
        // A FIFO opened for writing has no reader until someone opens it: wait for one.
        while ((out.fd = open(out.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || !S_ISFIFO(info.st_mode)) {
                return false;
            }
            if (capture_stop_signal) {
                errno = EINTR;
                return false;
            }
            poll(nullptr, 0, FIFO_READER_WAIT_MS);
        }
        return true;
    }
    out.target = exists ? resolved(out.path) : out.path;
    std::string pattern = folder_of(out.target) + "/." + name_of(out.target) + ".XXXXXX";
    out.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (out.fd < 0) {
        return false;
    }
    out.temp = pattern;
    out.registered = new OutputTemp{strdup(pattern.c_str()), {true}, temps.load()};
    temps = out.registered;
    // mkostemp makes it private; the finished file gets what the file it replaces had.
    if (fchmod(out.fd, exists ? info.st_mode & 07777 : new_file_mode()) != 0) {
        const int error = errno;
        output_discard(out);
        errno = error;
        return false;
    }
    return true;
}

bool output_write(Output& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(out.fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (capture_stop_signal) {
            errno = EINTR;
            return false;
        }
        pollfd ready = {out.fd, POLLOUT, 0};
        poll(&ready, 1, OUTPUT_POLL_MS);
    }
    return true;
}

std::FILE* output_stream(Output& out) {
    static const cookie_io_functions_t io = {nullptr, stream_write, stream_seek, stream_close};
    return fopencookie(&out, "w", io);
}

bool output_close(Output& out) {
    if (out.fd < 0) {
        return true;
    }
    const int fd = out.fd;
    out.fd = -1;
    return close(fd) == 0;
}

bool output_commit(Output& out) {
    if (!output_close(out)) {
        return false;
    }
    if (!out.temp.empty() && std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        return false;
    }
    forget(out);
    return true;
}

void output_discard(Output& out) {
    output_close(out);
    if (!out.temp.empty()) {
        unlink(out.temp.c_str());
    }
    forget(out);
}

void output_discard_all_now() {
    for (OutputTemp* temp = temps.load(); temp; temp = temp->next) {
        if (temp->live) {
            unlink(temp->path);
        }
    }
}
