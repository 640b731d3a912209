// program.cpp -- the page's stand-ins for the native program's life: no events, no way out
//
// On the page the keys and the window belong to the page (page.js): Escape leaves full
// screen and stops, and the run ends when the timeline says so (web_advance). The demo's
// own event pump has nothing to drain.
#include "program.h"

#include <emscripten.h>

void handle_key(const SDL_keysym*) {}

void pump_events() {}

// Nothing on the page leaves through here; should anything, the runtime stays and the
// page keeps the last picture.
void demo_quit(int) {
    emscripten_exit_with_live_runtime();
}
