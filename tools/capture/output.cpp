// output.cpp -- temporary files renamed into place, files written in place, bounded writes
#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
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
    struct stat info{};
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

// Where a chain of symbolic links from path ends: path itself when it is no link, the
// file the last link names (which may not exist yet) otherwise; empty with errno set
// (ELOOP) for a chain too long to follow, as the system's own limit has it.
std::string link_end(std::string path) {
    constexpr int MAX_LINKS = 40;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string to(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1,
                       '\0');
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<std::size_t>(n) >= to.size()) {
            return path;
        }
        to.resize(static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : folder_of(path) + "/" + to;
    }
    errno = ELOOP;
    return "";
}

// Whether a file that exists at target (a regular file, with info) may be replaced by a
// rename of a new file beside it: as a shell's > would, it must be writable, and the
// rename must be possible (not a mount point, as a bind-mounted file is; not another
// user's file in a sticky folder such as /tmp). False with errno set.
bool replaceable(const std::string& target, const struct stat& info) {
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    const std::string dir = folder_of(target);
    if (!writable_folder(dir)) {
        return false;
    }
    struct stat folder{};
    if (stat(dir.c_str(), &folder) != 0) {
        return false;
    }
    // A mount point, as the kernel says (Linux 5.8 on); where it cannot say, a file on
    // another device than its folder. (Only then: on an overlay a file may report the
    // device of the layer it lies in.)
    struct statx extra{};
    const bool told = statx(AT_FDCWD, target.c_str(), 0, STATX_BASIC_STATS, &extra) == 0 &&
                      (extra.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    const bool mount_root =
        told ? (extra.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 : folder.st_dev != info.st_dev;
    if (mount_root) {
        errno = EBUSY;
        return false;
    }
    const uid_t me = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && info.st_uid != me && folder.st_uid != me) {
        errno = EPERM;
        return false;
    }
    return true;
}

// The temporary's name beside target: ".NAME.XXXXXX", with NAME cut short where the whole
// would pass the longest name a folder may hold.
std::string temp_pattern(const std::string& target) {
    constexpr std::size_t ADDED = 8; // the dot before, the dot and six characters after
    std::string name = name_of(target);
    if (name.size() + ADDED > NAME_MAX) {
        name.resize(NAME_MAX - ADDED);
    }
    return folder_of(target) + "/." + name + ".XXXXXX";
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

namespace {

// output_resolved, with the links it may still follow: a link on the way that leads back
// under itself would otherwise be followed for ever.
std::string resolved_within(const std::string& path, int links) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) {
        return real;
    }
    const std::string end = links > 0 ? link_end(path) : path;
    if (end.empty()) {
        return path; // a chain of links too long to follow: as it is spelled
    }
    const std::size_t slash = end.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return end;
    }
    return resolved_within(end.substr(0, slash), links - (end == path ? 0 : 1)) + end.substr(slash);
}

} // namespace

std::string output_resolved(const std::string& path) {
    constexpr int MAX_LINKS = 40; // as the system's own limit has it
    return resolved_within(path, MAX_LINKS);
}

void output_prepare() {
    // Descriptors 0 to 2 that are closed would be taken by the first files opened: the
    // demo's messages to standard error would land in a WAV.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
    // Past a limit of file size (ulimit -f) a write fails with EFBIG, which is reported,
    // instead of killing the capture with its temporary files left.
    signal(SIGXFSZ, SIG_IGN);
    new_file_mode();
}

bool output_check(const std::string& path, bool needs_seek) {
    new_file_mode();
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        const std::string end = link_end(path); // a link that leads nowhere yet
        return !end.empty() && writable_folder(folder_of(end));
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        return replaceable(output_resolved(path), info);
    }
    if (needs_seek && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        errno = ESPIPE;
        return false;
    }
    return access(path.c_str(), W_OK) == 0;
}

bool output_check_folder(const std::string& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT && writable_folder(folder_of(path));
    }
    return writable_folder(path);
}

bool output_open(Output& out) {
    struct stat info{};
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
    out.target = output_resolved(out.path);
    std::string pattern = temp_pattern(out.target);
    out.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (out.fd < 0) {
        return false;
    }
    out.temp = pattern;
    out.registered = new OutputTemp{strdup(pattern.c_str()), {true}, temps.load()};
    temps = out.registered;
    // mkostemp makes it private and ours; the finished file gets the owner, the group
    // and the mode of the file it replaces, as a file written in place keeps them. Only
    // root may give a file away: anyone else keeps what the system allows (the group
    // where they are in it), and the mode is set after, since a change of owner clears
    // the set-user-ID bits.
    if (exists && fchown(out.fd, info.st_uid, info.st_gid) != 0) {
        [[maybe_unused]] const int group_only = fchown(out.fd, static_cast<uid_t>(-1), info.st_gid);
    }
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
