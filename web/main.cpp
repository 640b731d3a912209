// main.cpp -- the page's entry point: the native demo's start-up, then the page's clock
// runs the timeline one iteration at a time (web_advance)
//
// The page loads the images into the file system first (page.js), then calls main once.
// The sequence then runs on the same clock as a capture: every reading of SDL_GetTicks
// advances it a tenth of a millisecond, so the pacing wait ends on the 30 ms and no
// later, and each iteration starts where it would in a capture. web_advance runs the
// iterations that are due by the page's clock, the soundtrack's playback position, and
// the canvas shows the last frame drawn.
#include "assets/textures.h"
#include "display.h"
#include "music.h"
#include "timeline.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <GL/gl.h>
#include <GL/webgl11.h>

#include <cstdint>

// Tells the page that the picture cannot be drawn: it shows why in place of the picture.
EM_JS(void, page_failed, (const char* why), { Module.demoFailed(UTF8ToString(why)); });

namespace {

constexpr std::uint64_t US_PER_MS = 1000;
constexpr std::uint64_t READING_US = 100;           // each clock reading advances it this much
constexpr std::uint64_t FIRST_READING_US = 1000000; // the clock's first reading, as a capture's

struct {
    std::uint64_t now_us = FIRST_READING_US; // what the next reading returns, before rounding
    bool started = false;                    // the first reading was the sequence's start
    std::uint64_t start_us = 0;              // the sequence's start, whole milliseconds
    long swaps = 0;                          // frames drawn
    bool ended = false;                      // the last iteration has run
    bool running = false;                    // main has set the demo up
} web;

std::uint64_t sequence_ms_now() {
    return web.started ? (web.now_us - web.start_us) / US_PER_MS : 0;
}

} // namespace

extern "C" {

// The demo's clock: SDL_GetTicks of the page is the capture's, not the browser's.
Uint32 SDL_GetTicks(void) {
    const std::uint64_t reading = web.now_us / US_PER_MS;
    if (!web.started) {
        web.started = true;
        web.start_us = reading * US_PER_MS;
    }
    web.now_us += READING_US;
    return static_cast<Uint32>(reading);
}

// The canvas shows the frame drawn last when the animation callback returns: a swap
// sends what the GL layer still holds of the frame, and is counted.
void SDL_GL_SwapBuffers(void) {
    webgl11_flush();
    ++web.swaps;
}

// Runs every iteration that starts at or before target_ms of sequence time, until the
// sequence ends or budget_ms of real time have passed; then returns, so that the page
// stays responsive and shows what was drawn. Returns the sequence time reached.
EMSCRIPTEN_KEEPALIVE double web_advance(double target_ms, double budget_ms) {
    if (!web.running) {
        return 0;
    }
    const double deadline = emscripten_get_now() + budget_ms;
    while (!web.ended && static_cast<double>(sequence_ms_now()) <= target_ms) {
        const long swaps = web.swaps;
        if (!timeline_iterate()) {
            web.ended = true;
        }
        // Only a drawing iteration costs anything; the gaps' empty ones run on.
        if (web.swaps != swaps && emscripten_get_now() >= deadline) {
            break;
        }
    }
    return static_cast<double>(sequence_ms_now());
}

// The canvas's drawing buffer was made width x height pixels: the 800 x 600 picture is
// drawn at that size. The demo sets its viewport once, at start-up, to the whole window.
EMSCRIPTEN_KEEPALIVE void web_surface(int width, int height) {
    glViewport(0, 0, width, height);
}

EMSCRIPTEN_KEEPALIVE double web_time_ms() {
    return static_cast<double>(sequence_ms_now());
}

EMSCRIPTEN_KEEPALIVE double web_frames() {
    return static_cast<double>(web.swaps);
}

EMSCRIPTEN_KEEPALIVE int web_ended() {
    return web.ended ? 1 : 0;
}

// The images the demo reads, for the page to fetch before main: TEXTURE_FILES' paths,
// one a call, null past the last.
EMSCRIPTEN_KEEPALIVE const char* web_data_file(int index) {
    return index >= 0 && index < TEXTURE_COUNT ? TEXTURE_FILES[index].path : nullptr;
}

} // extern "C"

int main() {
    // The native start-up, less what a page has no use for (the display's depth, the
    // full-screen mode, which is the page's to ask for, and the cursor). The context is
    // the window's: no alpha channel, no antialiasing, a depth buffer, as natively.
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_FALSE;
    attributes.majorVersion = 1;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#picture", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        page_failed("WebGL could not start on this page");
        return 1;
    }
    display_init(SCREEN_WIDTH, SCREEN_HEIGHT);
    music_play("data/bb.mid"); // the soundtrack holds it: a song cue changes nothing here
    timeline_start();
    web.running = true;
    return 0; // the runtime stays: the page runs the timeline from here on
}
