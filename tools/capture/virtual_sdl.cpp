// virtual_sdl.cpp -- the SDL entry points the virtual clock stands in for
//
// Trace lines (times are sequence times in ms: ticks minus timeline_start_ticks(), -1 before
// the sequence starts):
//   pump NOW                   the event queue was found empty
//   iter T CALLS               an iteration read its start time T (the first clock
//                              reading after a pump); CALLS is how many readings the
//                              iteration before it made after its own start
//   event NOW TYPE SYM         an event was handed to the demo
//   swap N FRAME_START NOW     the N-th swap (from 1); FRAME_START of its iteration
//   load NOW PATH OK           a song was loaded (OK 1) or refused (OK 0)
//   play NOW                   the loaded song was started
//   cursor NOW TOGGLE          SDL_ShowCursor was called
//   first_swap_wall NS         CLOCK_MONOTONIC at the first swap, in ns (real time)
//   audio FRAMES PEAK          at exit: stereo frames pulled, peak |sample|
//   exit NOW STATUS
#include "virtual_sdl.h"

#include "seam.h"
#include "sound/sound.h"
#include "timeline.h"

#include <SDL_opengl.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

DEMO_SEAM(SDL_GetTicks);
DEMO_SEAM(SDL_PollEvent);
DEMO_SEAM(SDL_GL_SwapBuffers);
DEMO_SEAM(SDL_Init);
DEMO_SEAM(SDL_GetVideoInfo);
DEMO_SEAM(SDL_SetVideoMode);
DEMO_SEAM(glViewport);
DEMO_SEAM(SDL_ShowCursor);
DEMO_SEAM_NORETURN(exit);
DEMO_SEAM_NORETURN(_Exit);
DEMO_SEAM(SDL_OpenAudio);
DEMO_SEAM(SDL_CloseAudio);
DEMO_SEAM(SDL_PauseAudio);
DEMO_SEAM(SDL_LockAudio);
DEMO_SEAM(SDL_UnlockAudio);
DEMO_SEAM(FMUSIC_LoadSong);
DEMO_SEAM(FMUSIC_PlaySong);

namespace {

constexpr std::int64_t US_PER_MS = 1000;
constexpr std::int64_t US_PER_S = 1000000;

struct Virtual {
    VirtualSettings settings;
    std::uint64_t now_us = 1000 * US_PER_MS; // what the next reading returns, before rounding
    std::uint32_t last = 0;                  // what the latest reading returned
    bool started = false;                    // the first SDL_GetTicks call is the timeline's start
    std::uint64_t start_us = 0;              // the sequence start: its reading, in whole ms
    std::deque<VirtualEvent> events;
    std::deque<SDL_Event> queue;
    long swaps = 0;
    bool pumped = false; // the queue was found empty: the next reading starts an iteration
    long readings_since_iter = -1;
    bool exiting = false;

    // The audio device in step with the clock.
    SDL_AudioSpec audio{};
    bool audio_open = false;
    bool audio_paused = true;
    std::uint64_t audio_resumed_us = 0; // the clock when playback last resumed
    std::uint64_t frames_at_resume = 0; // frames pulled before that
    std::uint64_t frames_pulled = 0;
    std::vector<std::int16_t> audio_chunk;
    int peak = 0;

    // The window, when it is not the size the demo asked for.
    bool boxed = false;
    int asked_width = 0; // what the demo asked for
    int asked_height = 0;
    PictureBox box; // where its picture lies in the window
};

Virtual v;

// Trace times are the clock's latest reading, as the demo saw it.
long elapsed_now() {
    return v.started ? static_cast<long>(v.last - timeline_start_ticks()) : -1;
}

long sequence_ms_now() {
    return v.started ? static_cast<long>((v.now_us - v.start_us) / US_PER_MS) : -1;
}

std::uint64_t frames_due() {
    const std::uint64_t rate = static_cast<std::uint64_t>(v.audio.freq);
    return v.frames_at_resume + (v.now_us - v.audio_resumed_us) * rate / US_PER_S;
}

void pull_frames(std::uint64_t frames) {
    const int channels = v.audio.channels;
    v.audio_chunk.resize(static_cast<std::size_t>(frames) * channels);
    const int bytes = static_cast<int>(v.audio_chunk.size() * sizeof(std::int16_t));
    v.audio.callback(v.audio.userdata, reinterpret_cast<Uint8*>(v.audio_chunk.data()), bytes);
    for (const std::int16_t sample : v.audio_chunk) {
        v.peak = std::max(v.peak, std::abs(static_cast<int>(sample)));
    }
    if (v.settings.hooks.audio) {
        v.settings.hooks.audio(v.audio_chunk.data(), static_cast<std::size_t>(frames));
    }
    v.frames_pulled += frames;
}

// Pulls the callback a device buffer at a time, for every buffer the clock has passed;
// with whole set, the part of a buffer that is due as well.
void pull_audio(bool whole) {
    if (!v.audio_open || v.audio_paused || !v.audio.callback) {
        return;
    }
    const std::uint64_t due = frames_due();
    const std::uint64_t buffer = v.audio.samples;
    while (v.frames_pulled + buffer <= due) {
        pull_frames(buffer);
    }
    if (whole && v.frames_pulled < due) {
        pull_frames(due - v.frames_pulled);
    }
}

void advance(std::uint64_t us) {
    v.now_us += us;
    const VirtualClock& clock = v.settings.clock;
    if (clock.stall_at_ms >= 0 && v.started && sequence_ms_now() >= clock.stall_at_ms) {
        v.now_us += static_cast<std::uint64_t>(clock.stall_ms) * US_PER_MS;
        v.settings.clock.stall_at_ms = -1;
    }
    pull_audio(false);
}

// The window outside the demo's picture, black: the demo's clears and the points it
// draws near its edges reach past its viewport.
void clear_outside_picture() {
    const PictureBox& b = v.box;
    const int width = v.settings.width;
    const int height = v.settings.height;
    const PictureBox bars[] = {{0, 0, b.x, height},
                               {b.x + b.width, 0, width - b.x - b.width, height},
                               {b.x, 0, b.width, b.y},
                               {b.x, b.y + b.height, b.width, height - b.y - b.height}};
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (const PictureBox& bar : bars) {
        if (bar.width > 0 && bar.height > 0) {
            glScissor(bar.x, bar.y, bar.width, bar.height);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glPopAttrib();
}

void queue_quit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    v.queue.push_back(quit);
}

} // namespace

PictureBox virtual_picture_box(int width, int height, int asked_width, int asked_height) {
    PictureBox box{0, 0, width, height};
    // Wider than the demo's shape: full height, bars left and right; else full width.
    if (std::int64_t{width} * asked_height > std::int64_t{height} * asked_width) {
        box.width = static_cast<int>((std::int64_t{height} * asked_width + asked_height / 2) /
                                     asked_height);
    } else {
        box.height =
            static_cast<int>((std::int64_t{width} * asked_height + asked_width / 2) / asked_width);
    }
    box.x = (width - box.width) / 2;
    box.y = (height - box.height) / 2;
    return box;
}

void virtual_sdl_start(const VirtualSettings& settings) {
    v.settings = settings;
    v.now_us = static_cast<std::uint64_t>(settings.clock.start_ticks) * US_PER_MS;
    v.events.assign(settings.events.begin(), settings.events.end());
}

void virtual_sdl_quit() {
    queue_quit();
}

std::int64_t virtual_sequence_us() {
    return v.started ? static_cast<std::int64_t>(v.now_us - v.start_us) : 0;
}

std::int64_t virtual_audio_origin_us() {
    const std::int64_t rate = v.audio.freq > 0 ? v.audio.freq : 1;
    return static_cast<std::int64_t>(v.audio_resumed_us) - static_cast<std::int64_t>(v.start_us) -
           static_cast<std::int64_t>(v.frames_at_resume) * US_PER_S / rate;
}

int virtual_audio_rate() {
    return v.audio_open ? v.audio.freq : 0;
}

void virtual_audio_flush() {
    pull_audio(true);
}

void virtual_trace(const char* format, ...) {
    if (!v.settings.trace) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(v.settings.trace, format, args);
    va_end(args);
    std::fputc('\n', v.settings.trace);
}

extern "C" {

Uint32 __wrap_SDL_GetTicks(void) {
    const std::uint32_t reading = static_cast<std::uint32_t>(v.now_us / US_PER_MS);
    v.last = reading;
    std::uint64_t advance_by = v.settings.clock.reading_us;
    if (!v.started) {
        v.started = true; // this reading becomes timeline_start_ticks()
        v.start_us = v.now_us - v.now_us % US_PER_MS;
        if (v.settings.clock.first_reading_us >= 0) {
            advance_by = static_cast<std::uint64_t>(v.settings.clock.first_reading_us);
        }
    }
    if (v.pumped) {
        v.pumped = false;
        virtual_trace("iter %ld %ld", elapsed_now(), v.readings_since_iter);
        v.readings_since_iter = 0;
    } else if (v.readings_since_iter >= 0) {
        ++v.readings_since_iter;
    }
    advance(advance_by);
    return reading;
}

int __wrap_SDL_PollEvent(SDL_Event* event) {
    const long now = elapsed_now();
    while (!v.events.empty() && now >= v.events.front().at_ms) {
        v.queue.push_back(v.events.front().event);
        v.events.pop_front();
    }
    if (v.queue.empty()) {
        virtual_trace("pump %ld", now);
        v.pumped = true;
        return 0;
    }
    if (event) {
        *event = v.queue.front();
        v.queue.pop_front();
        const int sym = (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP)
                            ? static_cast<int>(event->key.keysym.sym)
                            : 0;
        virtual_trace("event %ld %d %d", now, static_cast<int>(event->type), sym);
    }
    return 1;
}

void __wrap_SDL_GL_SwapBuffers(void) {
    ++v.swaps;
    if (v.swaps == 1) {
        timespec wall{};
        clock_gettime(CLOCK_MONOTONIC, &wall);
        virtual_trace("first_swap_wall %lld",
                      static_cast<long long>(wall.tv_sec) * 1000000000LL + wall.tv_nsec);
    }
    if (v.swaps == v.settings.quit_after_swaps) {
        queue_quit();
    }
    const std::uint32_t frame_start = elapsed_ms();
    virtual_trace("swap %ld %ld %ld", v.swaps, static_cast<long>(frame_start), elapsed_now());
    if (v.boxed) {
        clear_outside_picture();
    }
    if (v.settings.hooks.swap) {
        v.settings.hooks.swap(v.swaps, frame_start, virtual_sequence_us());
    }
    __real_SDL_GL_SwapBuffers();
    advance(v.settings.clock.swap_cost_us);
}

int __wrap_SDL_Init(Uint32 flags) {
    if (v.settings.fail == "init") {
        SDL_SetError("virtual video refused to start");
        return -1;
    }
    return __real_SDL_Init(flags);
}

const SDL_VideoInfo* __wrap_SDL_GetVideoInfo(void) {
    if (v.settings.fail == "info") {
        SDL_SetError("virtual video has no information");
        return nullptr;
    }
    return __real_SDL_GetVideoInfo();
}

} // extern "C"

namespace {

// Marks every library loaded so far to stay loaded until the process ends. SDL_Quit unloads
// Mesa's driver with the OpenGL context; kept, LeakSanitizer can still name it at exit.
// The names are gathered first and opened after the walk: dl_iterate_phdr holds the loader's
// lock throughout, and a dlopen inside it waits, under a lock, on whatever another thread
// holds meanwhile (the SoundFont's thread closes a library while the window is made; under
// ThreadSanitizer, whose dlclose walks the libraries under its own lock, the two wait on each
// other for ever).
void keep_libraries_loaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* gathered) {
            if (info->dlpi_name && *info->dlpi_name) {
                static_cast<std::vector<std::string>*>(gathered)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// A call that never returns, as SDL's audio calls do against a sound server that stopped
// answering.
[[noreturn]] void hang() {
    for (;;) {
        pause();
    }
}

// The demo's way out: the trace's last lines and the exit hook, once, through exit or _Exit.
void leave(int status) {
    if (v.exiting) { // a hook that ends the run (virtual_sdl_end) does not come back here
        return;
    }
    v.exiting = true;
    pull_audio(true);
    virtual_trace("audio %llu %d", static_cast<unsigned long long>(v.frames_pulled), v.peak);
    virtual_trace("exit %ld %d", elapsed_now(), status);
    if (v.settings.trace) {
        std::fclose(v.settings.trace);
        v.settings.trace = nullptr;
    }
    if (v.settings.hooks.exit) {
        v.settings.hooks.exit(status);
    }
}

} // namespace

void virtual_sdl_end(int status) {
    v.exiting = true; // nothing that runs from here on goes through leave
    if (v.settings.trace) {
        std::fclose(v.settings.trace);
        v.settings.trace = nullptr;
    }
    __real_exit(status);
}

extern "C" {

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    if (v.settings.fail == "mode") {
        SDL_SetError("virtual video has no %dx%d mode", width, height);
        return nullptr;
    }
    if (v.settings.alpha_channel) {
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    }
    v.boxed = v.settings.width > 0 && v.settings.height > 0 &&
              (v.settings.width != width || v.settings.height != height);
    if (v.boxed) {
        v.asked_width = width;
        v.asked_height = height;
        v.box = virtual_picture_box(v.settings.width, v.settings.height, width, height);
    }
    // The offscreen driver has no full-screen mode to switch to.
    SDL_Surface* screen =
        __real_SDL_SetVideoMode(v.boxed ? v.settings.width : width,
                                v.boxed ? v.settings.height : height, bpp, flags & ~SDL_FULLSCREEN);
    keep_libraries_loaded();
    return screen;
}

// The demo's viewport, in the window it asked for, goes to the same place in its picture.
void __wrap_glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!v.boxed) {
        __real_glViewport(x, y, width, height);
        return;
    }
    const PictureBox& b = v.box;
    const auto across = [](GLint at, int picture, int asked) {
        return static_cast<GLint>((std::int64_t{at} * picture + asked / 2) / asked);
    };
    const GLint left = b.x + across(x, b.width, v.asked_width);
    const GLint bottom = b.y + across(y, b.height, v.asked_height);
    __real_glViewport(left, bottom, b.x + across(x + width, b.width, v.asked_width) - left,
                      b.y + across(y + height, b.height, v.asked_height) - bottom);
}

int __wrap_SDL_ShowCursor(int toggle) {
    virtual_trace("cursor %ld %d", elapsed_now(), toggle);
    return __real_SDL_ShowCursor(toggle);
}

int __wrap_SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    if (v.settings.audio_hang == "open") {
        hang();
    }
    if (v.settings.real_audio) {
        return __real_SDL_OpenAudio(desired, obtained);
    }
    if (v.settings.no_audio_device) {
        SDL_SetError("No available audio device");
        return -1;
    }
    v.audio = *desired;
    v.audio_open = true;
    v.audio_paused = true;
    if (obtained) {
        *obtained = *desired;
    }
    return 0;
}

void __wrap_SDL_PauseAudio(int pause_on) {
    if (v.settings.real_audio) {
        __real_SDL_PauseAudio(pause_on);
        return;
    }
    if (v.audio_paused && !pause_on) {
        // Nothing falls due while paused: count from now.
        v.audio_resumed_us = v.now_us;
        v.frames_at_resume = v.frames_pulled;
    } else if (!v.audio_paused && pause_on) {
        pull_audio(true);
    }
    v.audio_paused = pause_on != 0;
}

void __wrap_SDL_CloseAudio(void) {
    if (v.settings.audio_hang == "close") {
        hang();
    }
    if (v.settings.real_audio) {
        __real_SDL_CloseAudio();
        return;
    }
    v.audio_open = false;
}

// The sound layer changes its synthesizer only under the lock. A real device would
// have played everything due by now with the state from before: render it first.
void __wrap_SDL_LockAudio(void) {
    if (v.settings.real_audio) {
        __real_SDL_LockAudio();
        return;
    }
    pull_audio(true);
}
void __wrap_SDL_UnlockAudio(void) {
    if (v.settings.real_audio) {
        __real_SDL_UnlockAudio();
    }
}

[[noreturn]] void __wrap_exit(int status) noexcept {
    leave(status);
    __real_exit(status);
}

// The way out that runs no exit handlers (the demo's, where its audio device was left behind)
// is traced alike.
[[noreturn]] void __wrap__Exit(int status) noexcept {
    leave(status);
    __real__Exit(status);
}

// Song loads are traced so that the tests see every cue, whether or not its file
// exists.
FMUSIC_MODULE* __wrap_FMUSIC_LoadSong(const char* path) {
    FMUSIC_MODULE* song = __real_FMUSIC_LoadSong(path);
    virtual_trace("load %ld %s %d", elapsed_now(), path, song ? 1 : 0);
    return song;
}

bool __wrap_FMUSIC_PlaySong(FMUSIC_MODULE* song) {
    // Everything due is rendered first, as the audio lock would: the song's first
    // frame is the one after those.
    virtual_audio_flush();
    virtual_trace("play %ld %llu", elapsed_now(), static_cast<unsigned long long>(v.frames_pulled));
    return __real_FMUSIC_PlaySong(song);
}

} // extern "C"
