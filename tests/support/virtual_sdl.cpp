// virtual_sdl.cpp -- runs the real demo on a virtual clock, from outside
//
// Linked into demo_virtual with GNU ld's --wrap, this file stands in for a few
// SDL entry points: the millisecond clock, the event poll, the buffer swap,
// the audio device, the cursor and, at the very end, exit. The demo's own code
// is untouched. Everything is steered by environment variables and reported,
// one line per happening, to the trace file:
//
//   VSDL_TRACE=path        the trace (default: no trace)
//   VSDL_START_TICKS=n     the clock's first reading (default 1000)
//   VSDL_STEP_MS=n         ms the clock advances per SDL_GetTicks call (default 1)
//   VSDL_FIRST_STEP_MS=n   ms it advances after the first call, the sequence start
//                          (default: the step); 0 makes the first iteration read t = 0
//   VSDL_SWAP_COST_MS=n    ms each buffer swap costs (default 0)
//   VSDL_STALL=at:ms       once sequence time reaches `at`, the clock jumps ms ahead
//   VSDL_EVENTS=list       `at:key:SYM`, `at:keyup:SYM`, `at:quit`, separated by `;`;
//                          each is queued once sequence time reaches `at`
//   VSDL_FAIL=init|info|mode  the video start-up step that fails
//   VSDL_SNAP_AT=list      sequence times (ms, comma separated): the first frame
//                          whose iteration starts at or after each is saved
//   VSDL_SNAP_DIR=dir      where snapshots go, as at_<ms>.ppm (default .)
//   VSDL_WAV=path          the audio pulled from the callback, as a WAV file
//   VSDL_QUIT_AFTER_SWAPS=n  a quit event is queued after the n-th swap
//
// Trace lines (times are sequence times: ticks minus demo_start_ms, -1 before
// the sequence starts):
//   pump NOW                   the event queue was found empty
//   iter T CALLS               an iteration read its start time T (the first clock
//                              reading after a pump); CALLS is how many readings the
//                              iteration before it made after its own start
//   step NAME PHASE T          a frame step began, in the iteration that started at T
//   event NOW TYPE SYM         an event was handed to the demo
//   swap N FRAME_START NOW     the N-th swap (from 1); FRAME_START of its iteration
//   image PATH OK              an image file was found and decoded (OK 1) or refused (OK 0)
//   load NOW PATH OK           a song was loaded (OK 1) or refused (OK 0)
//   play NOW                   the loaded song was started
//   cursor NOW TOGGLE          SDL_ShowCursor was called
//   first_swap_wall NS         CLOCK_MONOTONIC at the first swap, in ns (real time)
//   audio FRAMES PEAK          at exit: stereo frames pulled, peak |sample|
//   exit NOW STATUS
#include "assets/textures.h"
#include "frame.h"
#include "sound/sound.h"
#include "timeline.h"

#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

extern "C" {
Uint32 __real_SDL_GetTicks(void);
int __real_SDL_PollEvent(SDL_Event* event);
void __real_SDL_GL_SwapBuffers(void);
int __real_SDL_Init(Uint32 flags);
const SDL_VideoInfo* __real_SDL_GetVideoInfo(void);
SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
int __real_SDL_ShowCursor(int toggle);
[[noreturn]] void __real_exit(int status);
FMUSIC_MODULE* __real_FMUSIC_LoadSong(const char* path);
bool __real_FMUSIC_PlaySong(FMUSIC_MODULE* song);
}

namespace {

struct PendingEvent {
    long at;
    SDL_Event event;
};

struct Virtual {
    bool configured = false;
    std::FILE* trace = nullptr;
    std::uint32_t now = 1000; // what the next reading returns
    std::uint32_t last = 0;   // what the latest reading returned
    std::uint32_t step = 1;
    long first_step = -1; // the advance after the first reading; -1: the step
    std::uint32_t swap_cost = 0;
    bool started = false; // the first SDL_GetTicks call is the timeline's start
    long stall_at = -1;
    std::uint32_t stall_ms = 0;
    std::string fail;
    std::deque<PendingEvent> events;
    std::deque<SDL_Event> queue;
    std::vector<long> snap_at;
    std::string snap_dir = ".";
    long swaps = 0;
    long quit_after_swaps = -1;
    bool pumped = false; // the queue was found empty: the next reading starts an iteration
    long readings_since_iter = -1;

    // The audio device in step with the clock.
    SDL_AudioSpec audio{};
    bool audio_open = false;
    bool audio_paused = true;
    std::uint32_t audio_resumed_ms = 0; // clock reading when playback last resumed
    std::uint64_t frames_at_resume = 0; // frames pulled before that
    std::uint64_t frames_pulled = 0;
    std::vector<std::uint8_t> audio_chunk; // one callback's buffer, kept across pulls
    int peak = 0;
    std::FILE* wav = nullptr;
};

Virtual v;

// Trace times are the clock's latest reading, as the demo saw it.
long elapsed_now() {
    return v.started ? static_cast<long>(v.last - demo_start_ms) : -1;
}

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void parse_events(const char* text) {
    std::string list = text;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(';', pos);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) {
            continue;
        }
        long at = 0;
        char kind[16] = {};
        int sym = 0;
        PendingEvent pending{};
        if (std::sscanf(item.c_str(), "%ld:%15[a-z]:%d", &at, kind, &sym) >= 2) {
            pending.at = at;
            if (std::strcmp(kind, "key") == 0 || std::strcmp(kind, "keyup") == 0) {
                const bool down = std::strcmp(kind, "key") == 0;
                pending.event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                pending.event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                pending.event.key.keysym.sym = static_cast<SDLKey>(sym);
            } else if (std::strcmp(kind, "quit") == 0) {
                pending.event.type = SDL_QUIT;
            } else {
                std::fprintf(stderr, "virtual_sdl: unknown event '%s'\n", item.c_str());
                continue;
            }
            v.events.push_back(pending);
        }
    }
}

void configure() {
    if (v.configured) {
        return;
    }
    v.configured = true;
    if (const char* path = env("VSDL_TRACE")) {
        v.trace = std::fopen(path, "w");
    }
    if (const char* s = env("VSDL_START_TICKS")) {
        v.now = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    }
    if (const char* s = env("VSDL_STEP_MS")) {
        v.step = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    }
    if (const char* s = env("VSDL_FIRST_STEP_MS")) {
        v.first_step = std::strtol(s, nullptr, 10);
    }
    if (const char* s = env("VSDL_SWAP_COST_MS")) {
        v.swap_cost = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    }
    if (const char* s = env("VSDL_STALL")) {
        unsigned long ms = 0;
        if (std::sscanf(s, "%ld:%lu", &v.stall_at, &ms) == 2) {
            v.stall_ms = static_cast<std::uint32_t>(ms);
        }
    }
    if (const char* s = env("VSDL_FAIL")) {
        v.fail = s;
    }
    if (const char* s = env("VSDL_EVENTS")) {
        parse_events(s);
    }
    if (const char* s = env("VSDL_SNAP_AT")) {
        std::string list = s;
        for (std::size_t pos = 0; pos < list.size();) {
            v.snap_at.push_back(std::strtol(list.c_str() + pos, nullptr, 10));
            const std::size_t comma = list.find(',', pos);
            pos = comma == std::string::npos ? list.size() : comma + 1;
        }
        std::sort(v.snap_at.begin(), v.snap_at.end());
    }
    if (const char* s = env("VSDL_QUIT_AFTER_SWAPS")) {
        v.quit_after_swaps = std::strtol(s, nullptr, 10);
    }
    if (const char* s = env("VSDL_SNAP_DIR")) {
        v.snap_dir = s;
    }
    if (const char* path = env("VSDL_WAV")) {
        v.wav = std::fopen(path, "wb");
        if (v.wav) {
            std::uint8_t header[44] = {};
            std::fwrite(header, 1, sizeof header, v.wav); // filled in at exit
        }
    }
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if (!v.trace) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(v.trace, format, args);
    va_end(args);
    std::fputc('\n', v.trace);
}

void put_le(std::uint8_t* p, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void finish_wav() {
    if (!v.wav) {
        return;
    }
    const int channels = v.audio_open ? v.audio.channels : 2;
    const std::uint32_t rate = v.audio_open ? static_cast<std::uint32_t>(v.audio.freq) : 44100;
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(v.frames_pulled * channels * 2);
    std::uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data_bytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2); // PCM
    put_le(h + 22, static_cast<std::uint32_t>(channels), 2);
    put_le(h + 24, rate, 4);
    put_le(h + 28, rate * channels * 2, 4);
    put_le(h + 32, static_cast<std::uint32_t>(channels * 2), 2);
    put_le(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
    std::fseek(v.wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, v.wav);
    std::fclose(v.wav);
    v.wav = nullptr;
}

// Pulls the callback for every audio frame that is due by the clock.
void pull_audio() {
    if (!v.audio_open || v.audio_paused || !v.audio.callback) {
        return;
    }
    const int channels = v.audio.channels;
    const std::uint64_t due =
        v.frames_at_resume +
        static_cast<std::uint64_t>(v.now - v.audio_resumed_ms) * v.audio.freq / 1000;
    if (v.frames_pulled + v.audio.samples > due) {
        return; // most readings: less than one buffer has fallen due
    }
    std::vector<std::uint8_t>& chunk = v.audio_chunk;
    chunk.resize(static_cast<std::size_t>(v.audio.samples) * channels * 2);
    while (v.frames_pulled + v.audio.samples <= due) {
        v.audio.callback(v.audio.userdata, chunk.data(), static_cast<int>(chunk.size()));
        const auto* samples = reinterpret_cast<const std::int16_t*>(chunk.data());
        for (std::size_t i = 0; i < chunk.size() / 2; ++i) {
            v.peak = std::max(v.peak, std::abs(static_cast<int>(samples[i])));
        }
        if (v.wav) {
            std::fwrite(chunk.data(), 1, chunk.size(), v.wav);
        }
        v.frames_pulled += v.audio.samples;
    }
}

void advance(std::uint32_t ms) {
    v.now += ms;
    if (v.stall_at >= 0 && v.started && static_cast<long>(v.now - demo_start_ms) >= v.stall_at) {
        v.now += v.stall_ms;
        v.stall_at = -1;
    }
    pull_audio();
}

// Marks every library loaded so far to stay loaded until the process ends. SDL_Quit unloads
// Mesa's driver with the OpenGL context; kept, LeakSanitizer can still name it at exit.
void keep_libraries_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name) {
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

void save_snapshot(long at) {
    frame_write_ppm(gl_read_frame(), v.snap_dir + "/at_" + std::to_string(at) + ".ppm");
}

} // namespace

extern "C" {

Uint32 __wrap_SDL_GetTicks(void) {
    configure();
    const std::uint32_t reading = v.now;
    v.last = reading;
    std::uint32_t advance_by = v.step;
    if (!v.started) {
        v.started = true; // this reading becomes demo_start_ms
        if (v.first_step >= 0) {
            advance_by = static_cast<std::uint32_t>(v.first_step);
        }
    }
    if (v.pumped) {
        v.pumped = false;
        trace("iter %ld %ld", elapsed_now(), v.readings_since_iter);
        v.readings_since_iter = 0;
    } else if (v.readings_since_iter >= 0) {
        ++v.readings_since_iter;
    }
    advance(advance_by);
    return reading;
}

int __wrap_SDL_PollEvent(SDL_Event* event) {
    configure();
    const long now = elapsed_now();
    while (!v.events.empty() && now >= v.events.front().at) {
        v.queue.push_back(v.events.front().event);
        v.events.pop_front();
    }
    if (v.queue.empty()) {
        trace("pump %ld", now);
        v.pumped = true;
        return 0;
    }
    if (event) {
        *event = v.queue.front();
        v.queue.pop_front();
        const int sym = (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP)
                            ? static_cast<int>(event->key.keysym.sym)
                            : 0;
        trace("event %ld %d %d", now, static_cast<int>(event->type), sym);
    }
    return 1;
}

void __wrap_SDL_GL_SwapBuffers(void) {
    configure();
    ++v.swaps;
    if (v.swaps == 1) {
        timespec wall{};
        clock_gettime(CLOCK_MONOTONIC, &wall);
        trace("first_swap_wall %lld",
              static_cast<long long>(wall.tv_sec) * 1000000000LL + wall.tv_nsec);
    }
    if (v.swaps == v.quit_after_swaps) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        v.queue.push_back(quit);
    }
    const long frame_start = static_cast<long>(frame_start_ms - demo_start_ms);
    trace("swap %ld %ld %ld", v.swaps, frame_start, elapsed_now());
    while (!v.snap_at.empty() && frame_start >= v.snap_at.front()) {
        save_snapshot(v.snap_at.front());
        v.snap_at.erase(v.snap_at.begin());
    }
    __real_SDL_GL_SwapBuffers();
    advance(v.swap_cost);
}

int __wrap_SDL_Init(Uint32 flags) {
    configure();
    if (v.fail == "init") {
        SDL_SetError("virtual video refused to start");
        return -1;
    }
    return __real_SDL_Init(flags);
}

const SDL_VideoInfo* __wrap_SDL_GetVideoInfo(void) {
    configure();
    if (v.fail == "info") {
        SDL_SetError("virtual video has no information");
        return nullptr;
    }
    return __real_SDL_GetVideoInfo();
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    configure();
    if (v.fail == "mode") {
        SDL_SetError("virtual video has no %dx%d mode", width, height);
        return nullptr;
    }
    // The offscreen driver has no full-screen mode to switch to.
    SDL_Surface* screen = __real_SDL_SetVideoMode(width, height, bpp, flags & ~SDL_FULLSCREEN);
    keep_libraries_loaded();
    return screen;
}

int __wrap_SDL_ShowCursor(int toggle) {
    configure();
    trace("cursor %ld %d", elapsed_now(), toggle);
    return __real_SDL_ShowCursor(toggle);
}

int __wrap_SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    configure();
    v.audio = *desired;
    v.audio_open = true;
    v.audio_paused = true;
    if (obtained) {
        *obtained = *desired;
    }
    return 0;
}

void __wrap_SDL_PauseAudio(int pause_on) {
    configure();
    if (v.audio_paused && !pause_on) {
        // Nothing falls due while paused: count from now.
        v.audio_resumed_ms = v.now;
        v.frames_at_resume = v.frames_pulled;
    }
    v.audio_paused = pause_on != 0;
}

void __wrap_SDL_CloseAudio(void) {
    v.audio_open = false;
}
void __wrap_SDL_LockAudio(void) {}
void __wrap_SDL_UnlockAudio(void) {}

[[noreturn]] void __wrap_exit(int status) {
    configure();
    trace("audio %llu %d", static_cast<unsigned long long>(v.frames_pulled), v.peak);
    trace("exit %ld %d", elapsed_now(), status);
    finish_wav();
    if (v.trace) {
        std::fclose(v.trace);
        v.trace = nullptr;
    }
    __real_exit(status);
}

// Song loads are traced so that the tests see every cue, whether or not its
// file exists.
FMUSIC_MODULE* __wrap_FMUSIC_LoadSong(const char* path) {
    configure();
    FMUSIC_MODULE* song = __real_FMUSIC_LoadSong(path);
    trace("load %ld %s %d", elapsed_now(), path, song ? 1 : 0);
    return song;
}

bool __wrap_FMUSIC_PlaySong(FMUSIC_MODULE* song) {
    configure();
    trace("play %ld", elapsed_now());
    return __real_FMUSIC_PlaySong(song);
}

// Image decodes are traced so that the tests see which files the demo found
// (a missing file never reaches the reader).
RgbImage* __real__Z10bmp_decodePKc(const char* path);
RgbImage* __wrap__Z10bmp_decodePKc(const char* path) {
    configure();
    RgbImage* image = __real__Z10bmp_decodePKc(path);
    trace("image %s %d", path, image ? 1 : 0);
    return image;
}

// The frame steps are wrapped by their mangled names, only to trace which
// scene drew each frame.
#define TRACED_STEP(mangled, name)                                                                 \
    void __real_##mangled(int);                                                                    \
    void __wrap_##mangled(int phase) {                                                             \
        trace("step %s %d %ld", name, phase, static_cast<long>(frame_start_ms - demo_start_ms));   \
        __real_##mangled(phase);                                                                   \
    }
#define TRACED_STEP_VOID(mangled, name)                                                            \
    void __real_##mangled();                                                                       \
    void __wrap_##mangled() {                                                                      \
        trace("step %s 0 %ld", name, static_cast<long>(frame_start_ms - demo_start_ms));           \
        __real_##mangled();                                                                        \
    }
TRACED_STEP(_Z13opening_framei, "opening")
TRACED_STEP(_Z11chase_framei, "chase")
TRACED_STEP(_Z10pong_framei, "pong")
TRACED_STEP_VOID(_Z11orbit_framev, "orbit")
TRACED_STEP_VOID(_Z15fountains_framev, "fountains")
TRACED_STEP_VOID(_Z11flash_framev, "flash")
TRACED_STEP_VOID(_Z14scroller_framev, "scroller")
TRACED_STEP_VOID(_Z15greetings_framev, "greetings")
TRACED_STEP_VOID(_Z9end_framev, "end")

} // extern "C"
