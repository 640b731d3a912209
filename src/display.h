// display.h -- start-up, the fixed OpenGL state, the event pump and the one shutdown
#pragma once

#include <SDL.h>

#include <cstdint>

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;

// Handed to glColor4ubv by every frame step that shows images unchanged.
extern const std::uint8_t COLOR_WHITE[4];

// Fixed GL state, viewport, textures, display lists and the projection.
void display_init(int width, int height);

// After a fullscreen SDL_SetVideoMode: where an X server has no window manager to carry
// the fullscreen request out, gives the window the desktop's size (read before the mode
// was set), which SDL already takes it for. Anywhere else it does nothing.
void window_fill_desktop(int desktop_width, int desktop_height);

// Drains the event queue; ends the program on Escape or a quit event.
void pump_events();
void handle_key(const SDL_keysym* key);

// Every way out of the program passes through here. The sequence ending,
// Escape and a window close exit with 0; a failed video start-up with 1.
[[noreturn]] void demo_quit(int status = 0);
