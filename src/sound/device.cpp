// device.cpp -- the sound layer's audio device: SDL's audio, opened at start and pulling the
// synthesizer from its callback, with alsa-lib's own messages kept off standard error.
// No FluidSynth audio driver is created: a machine without a sound card simply gets no device
// and the demo plays silent.
//
// SDL's audio start and stop talk to the sound server, and SDL waits on it without a limit: a
// PulseAudio that accepts the connection and never answers holds SDL_InitSubSystem and
// SDL_OpenAudio for ever, and one stopped while the demo plays holds SDL_CloseAudio for ever,
// joining an audio thread that waits on the server. So the start and the stop each run on a
// thread of their own, waited for up to a deadline. One that does not come back in time is
// left behind: the device counts as none, and nothing in SDL's audio is touched again by this
// layer (device_abandoned says so, for the way out: SDL_Quit would wait as well).
#include "device.h"
#include "sound.h"
#include "synth.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// The device, from device_start to device_stop.
static struct DeviceState {
    void* alsa_library = nullptr; // alsa-lib, while its error handler is replaced
    bool owns_audio = false;      // this layer initialised SDL's audio subsystem
    bool open = false;
    bool abandoned = false; // a start or a stop did not return in time: its thread is still in
                            // SDL's audio, which this layer never touches again
} device;

namespace {

constexpr int SOUND_DEVICE_FRAMES = 1024; // per callback: about 23 ms at 44100 Hz
constexpr int SOUND_FRAME_BYTES = SOUND_CHANNELS * 2;

// How long the picture waits for the device to open, and the way out for it to close. A sound
// server that answers at all does either in milliseconds.
constexpr std::chrono::milliseconds DEVICE_OPEN_LIMIT{2000};
constexpr std::chrono::milliseconds DEVICE_CLOSE_LIMIT{2000};

// What a call on a thread of its own hands back: shared with that thread, which may outlive
// the wait.
template <typename Result> struct BoundedCall {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    Result result{};
};

// Runs call() on a thread of its own and waits for it up to limit, on the steady clock (the
// demo's own clock is not read: a run on a virtual clock sees the same readings). Its result
// when it returned in time; nothing when it did not, and its thread is left to itself. Where
// no thread can be started the call runs here, unbounded, as it always did.
template <typename Call>
auto call_bounded(Call call, std::chrono::milliseconds limit) -> std::optional<decltype(call())> {
    using Result = decltype(call());
    auto shared = std::make_shared<BoundedCall<Result>>();
    std::thread thread;
    try {
        thread = std::thread([shared, call] {
            Result result = call();
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = result;
            shared->done = true;
            shared->finished.notify_all();
        });
    } catch (const std::system_error&) {
        return call();
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->finished.wait_for(lock, limit, [&] { return shared->done; })) {
        thread.detach();
        return std::nullopt;
    }
    lock.unlock();
    thread.join();
    return shared->result;
}

// What the start did, on its own thread.
struct DeviceOpened {
    bool owns_audio = false;
    bool open = false;
};

DeviceOpened open_device(int mixrate) {
    DeviceOpened opened;
    opened.owns_audio = !SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // A failed subsystem start is left for SDL_OpenAudio to report.
    SDL_AudioSpec wanted{};
    wanted.freq = mixrate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = SOUND_CHANNELS;
    wanted.samples = SOUND_DEVICE_FRAMES;
    wanted.callback = sound_mix;
    wanted.userdata = nullptr;
    // No obtained format: SDL converts to the device's own format behind the callback. The
    // device opens paused: a start that comes back too late never plays.
    opened.open = SDL_OpenAudio(&wanted, nullptr) == 0;
    if (!opened.open && opened.owns_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        opened.owns_audio = false;
    }
    return opened;
}

// Pauses and closes the device if open, and ends the subsystem if this layer started it: when
// it returns the callback has ended.
bool close_device(bool open, bool owns_audio) {
    if (open) {
        SDL_PauseAudio(1);
        SDL_CloseAudio(); // the audio thread has ended when this returns
    }
    if (owns_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return true;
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

} // namespace

bool device_start(int mixrate) {
    std::optional<DeviceOpened> opened;
    if (!device.abandoned) {
        alsa_quiet(true);
        opened = call_bounded([mixrate] { return open_device(mixrate); }, DEVICE_OPEN_LIMIT);
        device.abandoned = !opened;
    }
    if (!opened || !opened->open) {
        if (!device.abandoned) {
            alsa_quiet(false); // alsa-lib is left quiet while a thread may still be inside it
        }
        // The one word on standard error about sound: the demo goes on in silence.
        std::fputs("no audio device: playing without sound\n", stderr);
        return false;
    }
    device.owns_audio = opened->owns_audio;
    device.open = true;
    SDL_PauseAudio(0);
    return true;
}

bool device_stop() {
    if (device.abandoned) {
        return false;
    }
    if (device.open || device.owns_audio) {
        const bool open = device.open;
        const bool owns_audio = device.owns_audio;
        device.abandoned = !call_bounded(
            [open, owns_audio] { return close_device(open, owns_audio); }, DEVICE_CLOSE_LIMIT);
        device.open = false;
        device.owns_audio = false;
        if (device.abandoned) {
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
