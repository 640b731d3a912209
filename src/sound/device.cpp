// device.cpp -- the sound layer's audio device: SDL's audio, opened at start and pulling the
// synthesizer from its callback, with alsa-lib's and PipeWire's own messages kept off
// standard error.
// No FluidSynth audio driver is created: a machine without a sound card simply gets no device
// and the demo plays silent.
//
// SDL's audio start and stop talk to the sound server, and SDL waits on it without a limit: a
// PulseAudio that accepts the connection and never answers holds SDL_InitSubSystem and
// SDL_OpenAudio for ever, and one stopped while the demo plays holds SDL_CloseAudio for ever,
// joining an audio thread that waits on the server. So SDL's audio is started and ended on a
// thread of the layer's own, the same one for both (SDL's audio is best ended where it was
// started), and each step is waited for up to a deadline. A step that does not come back in
// time is left behind: the device counts as none, and nothing in SDL's audio is touched again
// by this layer (device_abandoned says so, for the way out: SDL_Quit would wait as well).
#include "device.h"
#include "synth.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

// The device, from device_start to device_stop.
static struct DeviceState {
    void* alsa_library = nullptr; // alsa-lib, while its error handler is replaced
    bool open = false;
    bool abandoned = false; // a start or a stop did not return in time: its thread is still in
                            // SDL's audio, which this layer never touches again
    std::shared_ptr<struct AudioSteps> steps; // shared with the audio thread, from a start
                                              // to its stop
} device;

namespace {

constexpr int SOUND_DEVICE_FRAMES = 1024; // per callback: about 23 ms at 44100 Hz
constexpr int SOUND_FRAME_BYTES = SOUND_CHANNELS * 2;

// How long the picture waits for the device to open, and the way out for it to close. A sound
// server that answers at all does either in milliseconds.
constexpr std::chrono::milliseconds DEVICE_OPEN_LIMIT{2000};
constexpr std::chrono::milliseconds DEVICE_CLOSE_LIMIT{2000};

} // namespace

// What the audio thread and the layer share: the thread's steps, each one marked done once it
// has returned. Shared, since the thread may outlive the layer's wait for it.
struct AudioSteps {
    std::mutex mutex;
    std::condition_variable changed;
    int mixrate = 0;
    bool opened = false;     // the start has returned ...
    bool open = false;       // ... with the device open
    bool stop_asked = false; // the layer asks the thread to close the device
    bool stopped = false;    // the close has returned
};

namespace {

// The audio thread: starts the subsystem and opens the device, says so, then waits to be asked
// to close it (not when it did not open) and ends the subsystem too.
void run_audio(const std::shared_ptr<AudioSteps>& steps) {
    const bool owns_audio = !SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // A failed subsystem start is left for SDL_OpenAudio to report.
    SDL_AudioSpec wanted{};
    wanted.freq = steps->mixrate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = SOUND_CHANNELS;
    wanted.samples = SOUND_DEVICE_FRAMES;
    wanted.callback = sound_mix;
    wanted.userdata = nullptr;
    // No obtained format: SDL converts to the device's own format behind the callback. The
    // device opens paused: a start that comes back too late never plays.
    const bool open = SDL_OpenAudio(&wanted, nullptr) == 0;
    if (!open && owns_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::unique_lock<std::mutex> lock(steps->mutex);
    steps->opened = true;
    steps->open = open;
    steps->changed.notify_all();
    if (!open) {
        return;
    }
    steps->changed.wait(lock, [&] { return steps->stop_asked; });
    lock.unlock();
    SDL_CloseAudio(); // the audio thread has ended when this returns
    if (owns_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    lock.lock();
    steps->stopped = true;
    steps->changed.notify_all();
}

// Waits up to limit, on the steady clock, for the audio thread to mark a step done (the demo's
// own clock is not read: a run on a virtual clock sees the same readings). When it has not,
// the thread is left to itself. The thread runs detached: after its last step it only ends.
bool wait_for_step(bool AudioSteps::* done, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(device.steps->mutex);
    if (device.steps->changed.wait_for(lock, limit, [&] { return (*device.steps).*done; })) {
        return true;
    }
    device.abandoned = true;
    return false;
}

// alsa-lib writes lines of its own to standard error while SDL looks for a device that is not
// there (eight of them on a machine without a sound card). Its error handler is replaced for
// as long as SDL's audio runs. The library is reached through dlopen, as SDL reaches it
// itself: the same soname gives the same library, and where it is missing there is nothing
// to quiet.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void alsa_ignore_error(const char*, int, const char*, int, const char*, ...) {}

void alsa_quiet(bool quiet) {
    if (quiet && !device.alsa_library) {
        device.alsa_library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    }
    if (!device.alsa_library) {
        return;
    }
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set_handler =
            reinterpret_cast<SetHandler>(dlsym(device.alsa_library, "snd_lib_error_set_handler"))) {
        set_handler(quiet ? alsa_ignore_error : nullptr); // null: alsa-lib's own again
    }
    if (!quiet) {
        dlclose(device.alsa_library);
        device.alsa_library = nullptr;
    }
}

// PipeWire's client library, which SDL 3 tries first, logs warnings and errors in colour on
// standard error: four lines on every start where the library is installed without its
// client.conf, or without a server. PIPEWIRE_DEBUG, read when SDL starts the library, sets
// its log level; 0 is none. A level the user has set, empty included, is kept.
constexpr const char* PIPEWIRE_LOG_LEVEL = "PIPEWIRE_DEBUG";

void pipewire_quiet() {
    setenv(PIPEWIRE_LOG_LEVEL, "0", 0);
}

} // namespace

bool device_start(int mixrate) {
    bool open = false;
    if (!device.abandoned) {
        alsa_quiet(true);
        pipewire_quiet(); // before the audio thread starts SDL's audio, and with it PipeWire
        device.steps = std::make_shared<AudioSteps>();
        device.steps->mixrate = mixrate;
        try {
            std::thread(run_audio, device.steps).detach();
            open = wait_for_step(&AudioSteps::opened, DEVICE_OPEN_LIMIT) && device.steps->open;
        } catch (const std::system_error&) {
            // No thread to open it on: no device.
        }
    }
    if (!open) {
        if (!device.abandoned) {
            alsa_quiet(false); // alsa-lib is left quiet while a thread may still be inside it
        }
        // The one word on standard error about sound: the demo goes on in silence.
        std::fputs("no audio device: playing without sound\n", stderr);
        return false;
    }
    device.open = true;
    SDL_PauseAudio(0);
    return true;
}

bool device_stop() {
    if (device.abandoned) {
        return false;
    }
    if (device.open) {
        // Pausing takes only the lock the callback runs under, as device_lock does, and the
        // callback never waits on the server: when it returns the callback is not called
        // again, however the close goes.
        SDL_PauseAudio(1);
        {
            const std::lock_guard<std::mutex> lock(device.steps->mutex);
            device.steps->stop_asked = true;
            device.steps->changed.notify_all();
        }
        device.open = false;
        if (!wait_for_step(&AudioSteps::stopped, DEVICE_CLOSE_LIMIT)) {
            return false;
        }
    }
    alsa_quiet(false);
    return true;
}

bool device_abandoned() {
    return device.abandoned;
}

void device_lock() {
    SDL_LockAudio();
}

void device_unlock() {
    SDL_UnlockAudio();
}

void sound_mix(void*, Uint8* stream, int len) {
    if (!stream || len <= 0) {
        return;
    }
    const int frames = len / SOUND_FRAME_BYTES;
    int written = 0;
    if (frames > 0 && synth_render(reinterpret_cast<std::int16_t*>(stream), frames)) {
        written = frames * SOUND_FRAME_BYTES;
    }
    std::memset(stream + written, 0, static_cast<std::size_t>(len - written));
}
