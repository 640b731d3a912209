// virtual_sdl.h -- the real demo on a virtual clock, from outside
//
// Linked with GNU ld's --wrap (the link options of the virtual_sdl target), this
// layer stands in for a few SDL entry points: the millisecond clock, the event poll,
// the buffer swap, the video start-up, the cursor, the audio device and, at the very
// end, exit; and one OpenGL entry point, the viewport, for a window larger than the
// demo's. The demo's own code is untouched. A program built on it (the test bench's
// demo_virtual, demo-capture) wraps main too: its own entry point reads its settings,
// calls virtual_sdl_start, then runs the demo's main.
//
// The clock counts microseconds; SDL_GetTicks returns whole milliseconds of it, and
// every reading advances it. The audio device is pulled in step with it: every
// sample is rendered once the clock has passed its time, and everything due is
// rendered before the sound layer takes the audio lock, so a song starts in the
// samples at the time of its cue.
#pragma once

#include "seam.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// How the virtual machine's time passes.
struct VirtualClock {
    std::uint32_t start_ticks = 1000; // the clock's first reading, in ms
    std::uint32_t reading_us = 1000;  // each SDL_GetTicks call advances the clock this much
    long first_reading_us = -1;       // the advance after the first reading (the sequence
                                      // start); -1: reading_us
    std::uint32_t swap_cost_us = 0;   // each buffer swap advances it this much
    long stall_at_ms = -1;            // once sequence time reaches this ...
    std::uint32_t stall_ms = 0;       // ... the clock jumps this far ahead, once
};

struct VirtualEvent {
    long at_ms; // queued once sequence time reaches this
    SDL_Event event;
};

// What the layer reports as it happens. Any of them may be null.
struct VirtualHooks {
    // Before the real swap: the back buffer holds the frame. index counts from 1;
    // swap_us is the sequence time of the swap, in microseconds.
    void (*swap)(long index, std::uint32_t frame_start_ms, std::int64_t swap_us) = nullptr;
    // Interleaved stereo pulled from the audio callback, in order, frames at a time.
    void (*audio)(const std::int16_t* samples, std::size_t frames) = nullptr;
    // The demo is leaving with status; the process ends when this returns.
    void (*exit)(int status) = nullptr;
};

struct VirtualSettings {
    VirtualClock clock;
    std::vector<VirtualEvent> events; // sorted by time
    std::string fail;                 // "init", "info" or "mode": the video step that fails
    long quit_after_swaps = -1;       // a quit event is queued after this swap
    bool no_audio_device = false;     // SDL_OpenAudio fails, as on a machine without one
    // SDL's own audio device (the driver SDL_AUDIODRIVER names) in place of the one in step
    // with the clock: nothing is pulled or traced of it. For a sound server's faults.
    bool real_audio = false;
    // "open" or "close": that call of the device's never returns, as with a sound server that
    // stopped answering; "" for neither.
    std::string audio_hang;
    // The window's buffers get an alpha channel, which nothing the demo draws reads: its
    // frames are then read back as they are stored, a copy (without one, Mesa converts
    // every texel). The colours drawn are the same.
    bool alpha_channel = false;
    // The window's size, when not the demo's own (0: as the demo asks). The demo's picture
    // is drawn in it as large as its shape allows, centred, at that resolution: its
    // viewport is mapped there, and the rest is black at every swap.
    int width = 0;
    int height = 0;
    std::FILE* trace = nullptr; // one line per happening (see virtual_sdl.cpp)
    VirtualHooks hooks;
};

// Where the demo's picture lies in a window of width x height when the demo asks for
// asked_width x asked_height: as large as fits with the demo's shape, centred, in whole
// pixels (x, y from the lower left, as OpenGL counts).
struct PictureBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PictureBox virtual_picture_box(int width, int height, int asked_width, int asked_height);

// Takes the settings; call once, before the demo's main.
void virtual_sdl_start(const VirtualSettings& settings);

// Queues a quit event: the demo ends at the top of its next iteration.
void virtual_sdl_quit();

// The program's own way out, for one that cannot go on (demo-capture when an output
// fails), from anywhere: inside a hook, inside the demo's frame. The process ends with
// status, exit's handlers run, and nothing of the demo's way out is taken: no more audio
// is pulled, the trace gets no more lines (it is closed), the exit hook is not called.
[[noreturn]] void virtual_sdl_end(int status);

// The sequence time now, in microseconds (0 before the sequence has started).
std::int64_t virtual_sequence_us();

// The sequence time of the first audio frame, in microseconds (negative when the
// device opened before the sequence started); the rate of the open device, or 0.
std::int64_t virtual_audio_origin_us();
int virtual_audio_rate();

// Renders every audio frame due by the clock now.
void virtual_audio_flush();

// Writes one line to the trace, if there is one.
void virtual_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The demo's own entry point, run by the program's __wrap_main once the layer is set up.
int main(int argc, char** argv);
DEMO_SEAM(main);
