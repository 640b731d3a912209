// display.h -- start-up, the fixed OpenGL state, the event pump and the one shutdown
#pragma once

#include <SDL.h>

#include <cstdint>

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;

// Fixed GL state, viewport, textures, display lists and the projection.
void display_init(int width, int height);

// Drains the event queue; ends the program on Escape or a quit event.
void pump_events();
void handle_key(const SDL_keysym* key);

// Every way out of the program passes through here. The sequence ending,
// Escape and a window close exit with 0; a failed video start-up with 1.
[[noreturn]] void demo_quit(int status = 0);
