// virtual_demo.cpp -- demo_virtual: the real demo on the virtual clock, steered by the
// environment and reporting to a trace file (tools/capture/virtual_sdl.cpp lists the
// trace lines; traced_steps.cpp adds the frame steps and image decodes)
//
//   VSDL_TRACE=path        the trace (default: no trace)
//   VSDL_START_TICKS=n     the clock's first reading (default 1000)
//   VSDL_STEP_MS=n         ms the clock advances per SDL_GetTicks call (default 1)
//   VSDL_STEP_US=n         the same in microseconds, in place of VSDL_STEP_MS (100 is the
//                          pace demo-capture records at)
//   VSDL_FIRST_STEP_MS=n   ms it advances after the first call, the sequence start
//                          (default: the step); 0 makes the first iteration read t = 0
//   VSDL_SWAP_COST_MS=n    ms each buffer swap costs (default 0)
//   VSDL_STALL=at:ms       once sequence time reaches `at`, the clock jumps ms ahead
//   VSDL_EVENTS=list       `at:key:SYM`, `at:keyup:SYM`, `at:quit`, separated by `;`;
//                          each is queued once sequence time reaches `at`
//   VSDL_FAIL=init|info|mode  the video start-up step that fails
//   VSDL_SNAP_AT=list      sequence times (ms, comma separated): the first frame
//                          whose iteration starts at or after each is saved
//   VSDL_SNAP_EVERY=list   ranges `from-to` of sequence time (comma separated): every
//                          frame whose iteration starts within one is saved, as
//                          swap_<N>.ppm with N the swap's number (the trace's)
//   VSDL_SNAP_SHOWN=list   ranges `from-to` as for VSDL_SNAP_EVERY: only the frame each
//                          iteration leaves on the screen (its last swap) is saved, as
//                          shown_<T>.ppm with T the iteration's start
//   VSDL_SNAP_DIR=dir      where snapshots go, as at_<ms>.ppm (default .)
//   VSDL_WAV=path          the audio pulled from the callback, as a WAV file
//   VSDL_QUIT_AFTER_SWAPS=n  a quit event is queued after the n-th swap
//   VSDL_NO_AUDIO_DEVICE=1 opening the audio device fails, as on a machine without one
//   VSDL_REAL_AUDIO=1      SDL's own audio device, the driver SDL_AUDIODRIVER names, in place
//                          of the one pulled in step with the clock (no audio is pulled or
//                          written of it)
//   VSDL_AUDIO_HANG=open|close  that call of the audio device never returns, as with a sound
//                          server that stopped answering
//   VSDL_NO_SOUNDFONT=1    loading a SoundFont fails, as where none is installed
//   VSDL_SOUNDFONT=path    the sound layer loads this file in place of every SoundFont it
//                          looks for, with all its checks
//
// Besides the layer's trace lines, this adds:
//   close NOW              the sound system was closed (FSOUND_Close)
#include "frame.h"
#include "seam.h"
#include "sound/sound.h"
#include "sound/sound_file.h"
#include "sound/sound_format.h"
#include "virtual_sdl.h"
#include "wav.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<long> snap_at;
std::vector<std::pair<long, long>> snap_every; // (from, to), both included
std::vector<std::pair<long, long>> snap_shown; // (from, to), both included
std::string snap_dir = ".";
// The last frame swapped in a VSDL_SNAP_SHOWN range, written once its iteration is over.
std::vector<std::uint8_t> shown_frame;
long shown_at = -1; // its iteration's start; -1 when none is held
WavWriter wav;

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::uint32_t env_ms(const char* name, std::uint32_t otherwise) {
    const char* s = env(name);
    return s ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : otherwise;
}

std::vector<VirtualEvent> parse_events(const std::string& list) {
    std::vector<VirtualEvent> events;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(';', pos);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        long at = 0;
        char kind[16] = {};
        int sym = 0;
        if (item.empty() || std::sscanf(item.c_str(), "%ld:%15[a-z]:%d", &at, kind, &sym) < 2) {
            continue;
        }
        VirtualEvent pending{};
        pending.at_ms = at;
        if (std::strcmp(kind, "key") == 0 || std::strcmp(kind, "keyup") == 0) {
            const bool down = std::strcmp(kind, "key") == 0;
            pending.event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            pending.event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            pending.event.key.keysym.sym = static_cast<SDLKey>(sym);
        } else if (std::strcmp(kind, "quit") == 0) {
            pending.event.type = SDL_QUIT;
        } else {
            std::fprintf(stderr, "virtual_demo: unknown event '%s'\n", item.c_str());
            continue;
        }
        events.push_back(pending);
    }
    return events;
}

std::vector<long> parse_times(const std::string& list) {
    std::vector<long> times;
    for (std::size_t pos = 0; pos < list.size();) {
        times.push_back(std::strtol(list.c_str() + pos, nullptr, 10));
        const std::size_t comma = list.find(',', pos);
        pos = comma == std::string::npos ? list.size() : comma + 1;
    }
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<std::pair<long, long>> parse_ranges(const char* list) {
    std::vector<std::pair<long, long>> ranges;
    for (const char* p = list; *p;) {
        long from = 0;
        long to = 0;
        int used = 0;
        if (std::sscanf(p, "%ld-%ld%n", &from, &to, &used) != 2) {
            break;
        }
        ranges.emplace_back(from, to);
        p += used;
        if (*p == ',') {
            ++p;
        }
    }
    return ranges;
}

bool in_ranges(const std::vector<std::pair<long, long>>& ranges, long t) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [t](const auto& range) { return t >= range.first && t <= range.second; });
}

void write_shown_frame() {
    if (shown_at >= 0) {
        frame_write_ppm(shown_frame, snap_dir + "/shown_" + std::to_string(shown_at) + ".ppm");
        shown_at = -1;
    }
}

void on_swap(long index, std::uint32_t frame_start_ms, std::int64_t) {
    const long frame_start = static_cast<long>(frame_start_ms);
    // A later iteration has swapped: the frame held is the one its iteration left up.
    if (shown_at >= 0 && frame_start != shown_at) {
        write_shown_frame();
    }
    if (in_ranges(snap_shown, frame_start)) {
        gl_read_frame_into(shown_frame);
        shown_at = frame_start;
    }
    while (!snap_at.empty() && frame_start >= snap_at.front()) {
        frame_write_ppm(gl_read_frame(),
                        snap_dir + "/at_" + std::to_string(snap_at.front()) + ".ppm");
        snap_at.erase(snap_at.begin());
    }
    for (const auto& [from, to] : snap_every) {
        if (frame_start >= from && frame_start <= to) {
            frame_write_ppm(gl_read_frame(), snap_dir + "/swap_" + std::to_string(index) + ".ppm");
            break;
        }
    }
}

void on_audio(const std::int16_t* samples, std::size_t frames) {
    wav_write(wav, samples, frames);
}

void on_exit(int) {
    write_shown_frame();
    if (wav.file) {
        wav.rate = virtual_audio_rate() > 0 ? virtual_audio_rate() : wav.rate;
        wav_close(wav);
    }
}

} // namespace

extern "C" int __wrap_main(int argc, char** argv) {
    VirtualSettings settings;
    if (const char* path = env("VSDL_TRACE")) {
        settings.trace = std::fopen(path, "w");
    }
    settings.clock.start_ticks = env_ms("VSDL_START_TICKS", 1000);
    settings.clock.reading_us =
        env("VSDL_STEP_US") ? env_ms("VSDL_STEP_US", 1000) : env_ms("VSDL_STEP_MS", 1) * 1000;
    if (const char* s = env("VSDL_FIRST_STEP_MS")) {
        settings.clock.first_reading_us = std::strtol(s, nullptr, 10) * 1000;
    }
    settings.clock.swap_cost_us = env_ms("VSDL_SWAP_COST_MS", 0) * 1000;
    if (const char* s = env("VSDL_STALL")) {
        unsigned long ms = 0;
        if (std::sscanf(s, "%ld:%lu", &settings.clock.stall_at_ms, &ms) == 2) {
            settings.clock.stall_ms = static_cast<std::uint32_t>(ms);
        } else {
            settings.clock.stall_at_ms = -1;
        }
    }
    if (const char* s = env("VSDL_FAIL")) {
        settings.fail = s;
    }
    if (const char* s = env("VSDL_EVENTS")) {
        settings.events = parse_events(s);
    }
    settings.no_audio_device = env("VSDL_NO_AUDIO_DEVICE") != nullptr;
    settings.real_audio = env("VSDL_REAL_AUDIO") != nullptr;
    if (const char* s = env("VSDL_AUDIO_HANG")) {
        settings.audio_hang = s;
    }
    if (const char* s = env("VSDL_QUIT_AFTER_SWAPS")) {
        settings.quit_after_swaps = std::strtol(s, nullptr, 10);
    }
    if (const char* s = env("VSDL_SNAP_AT")) {
        snap_at = parse_times(s);
    }
    if (const char* s = env("VSDL_SNAP_EVERY")) {
        snap_every = parse_ranges(s);
    }
    if (const char* s = env("VSDL_SNAP_SHOWN")) {
        snap_shown = parse_ranges(s);
    }
    if (const char* s = env("VSDL_SNAP_DIR")) {
        snap_dir = s;
    }
    if (const char* path = env("VSDL_WAV")) {
        wav_open(wav, path, SOUND_CHANNELS, SOUND_RATE);
    }
    settings.hooks.swap = on_swap;
    settings.hooks.audio = on_audio;
    settings.hooks.exit = on_exit;
    virtual_sdl_start(settings);
    return __real_main(argc, argv);
}

// The sound layer's SoundFont load and its close are wrapped too: the first to take the
// SoundFont away or put another file in its place, the second to trace that every way out
// closes the sound system.
DEMO_SEAM(soundfont_load);
DEMO_SEAM(fluid_synth_sfload);
DEMO_SEAM(FSOUND_Close);

extern "C" {
int __wrap_soundfont_load(fluid_synth_t* synth, const char* path) {
    const char* instead = env("VSDL_SOUNDFONT");
    return __real_soundfont_load(synth, instead ? instead : path);
}

int __wrap_fluid_synth_sfload(fluid_synth_t* synth, const char* filename, int reset_presets) {
    if (env("VSDL_NO_SOUNDFONT")) {
        return FLUID_FAILED;
    }
    return __real_fluid_synth_sfload(synth, filename, reset_presets);
}

void __wrap_FSOUND_Close() {
    virtual_trace("close %ld", static_cast<long>(virtual_sequence_us() / 1000));
    __real_FSOUND_Close();
}
}
