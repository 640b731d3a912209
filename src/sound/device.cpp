// device.cpp -- the sound layer's audio device: SDL's audio, opened at start and pulling the
// synthesizer from its callback, with alsa-lib's and PipeWire's own messages kept off
// standard error.
// No FluidSynth audio driver is created: a machine without a sound card simply gets no device
// and the demo plays silent.
#include "device.h"
#include "sound.h"
#include "synth.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The device, from device_start to device_stop.
static struct DeviceState {
    void* alsa_library = nullptr; // alsa-lib, while its error handler is replaced
    bool owns_audio = false;      // this layer initialised SDL's audio subsystem
    bool open = false;
} device;

namespace {

constexpr int SOUND_DEVICE_FRAMES = 1024; // per callback: about 23 ms at 44100 Hz
constexpr int SOUND_FRAME_BYTES = SOUND_CHANNELS * 2;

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
    if (auto set_handler = reinterpret_cast<SetHandler>(
            dlsym(device.alsa_library, "snd_lib_error_set_handler"))) {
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
    alsa_quiet(true);
    pipewire_quiet();
    device.owns_audio = !SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // A failed subsystem start is left for SDL_OpenAudio to report.
    SDL_AudioSpec wanted{};
    wanted.freq = mixrate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = SOUND_CHANNELS;
    wanted.samples = SOUND_DEVICE_FRAMES;
    wanted.callback = sound_mix;
    wanted.userdata = nullptr;
    // No obtained format: SDL converts to the device's own format behind the callback.
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
        if (device.owns_audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            device.owns_audio = false;
        }
        alsa_quiet(false);
        // The one word on standard error about sound: the demo goes on in silence.
        std::fputs("no audio device: playing without sound\n", stderr);
        return false;
    }
    device.open = true;
    SDL_PauseAudio(0);
    return true;
}

void device_stop() {
    if (device.open) {
        SDL_PauseAudio(1);
        SDL_CloseAudio(); // the audio thread has ended when this returns
        device.open = false;
    }
    if (device.owns_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device.owns_audio = false;
    }
    alsa_quiet(false);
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
