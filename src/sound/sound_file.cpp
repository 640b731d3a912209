// sound_file.cpp -- non-blocking opens of regular files, and the checked SoundFont load
#include "sound_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t SOUNDFONT_HEADER_BYTES = 12; // "RIFF", the length of the rest, "sfbk"

// Reads exactly count bytes from the start of the file, or fails.
bool read_start(int fd, std::uint8_t* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, out + got, count - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A SoundFont's RIFF header, and a file at least as long as it says.
bool soundfont_header_valid(const char* path) {
    const int fd = sound_file_open(path);
    if (fd < 0) {
        return false;
    }
    std::array<std::uint8_t, SOUNDFONT_HEADER_BYTES> header{};
    struct stat info{};
    const bool read = fstat(fd, &info) == 0 && read_start(fd, header.data(), header.size());
    close(fd);
    if (!read || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, "sfbk", 4) != 0) {
        return false;
    }
    const std::uint64_t length =
        static_cast<std::uint64_t>(header[4]) | static_cast<std::uint64_t>(header[5]) << 8 |
        static_cast<std::uint64_t>(header[6]) << 16 | static_cast<std::uint64_t>(header[7]) << 24;
    return length >= 4 && static_cast<std::uint64_t>(info.st_size) >= length + 8;
}

// GLib's default log handler, replaced while FluidSynth loads a SoundFont: libinstpatch (the
// DLS reader FluidSynth tries after its own) reports a file it cannot read as a "CRITICAL"
// line of GLib's on standard error. GLib is reached as alsa-lib is in device.cpp: only where
// it is already loaded, by FluidSynth.
using GLogFunc = void (*)(const char*, int, const char*, void*);
using SetDefaultHandler = GLogFunc (*)(GLogFunc, void*);

void glib_ignore(const char*, int, const char*, void*) {}

struct GlibQuiet {
    void* library = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    SetDefaultHandler set = nullptr;
    GLogFunc previous = nullptr;

    GlibQuiet() {
        if (library) {
            set = reinterpret_cast<SetDefaultHandler>(dlsym(library, "g_log_set_default_handler"));
        }
        if (set) {
            previous = set(glib_ignore, nullptr);
        }
    }
    ~GlibQuiet() {
        if (set) {
            set(previous, nullptr);
        }
        if (library) {
            dlclose(library);
        }
    }
    GlibQuiet(const GlibQuiet&) = delete;
    GlibQuiet& operator=(const GlibQuiet&) = delete;
};

} // namespace

int sound_file_open(const char* path) {
    if (!path) {
        return -1;
    }
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int soundfont_load(fluid_synth_t* synth, const char* path) {
    if (!synth || !soundfont_header_valid(path)) {
        return FLUID_FAILED;
    }
    const GlibQuiet quiet;
    return fluid_synth_sfload(synth, path, 1);
}
