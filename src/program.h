// program.h -- the program's life once it runs: the event pump, the Escape key, the one way out
#pragma once

#include <SDL.h>

// Drains the event queue; ends the program on Escape or a quit event.
void pump_events();
void handle_key(const SDL_keysym* key);

// Every way out of the program passes through here. The sequence ending,
// Escape and a window close exit with 0; a failed video start-up with 1.
[[noreturn]] void demo_quit(int status = 0);
