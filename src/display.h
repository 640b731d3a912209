// display.h -- the screen's size and the fixed OpenGL state every scene starts from
#pragma once

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;

// Fixed GL state, viewport, textures, display lists and the projection.
void display_init(int width, int height);

// After a fullscreen SDL_SetVideoMode: where an X server has no window manager to carry
// the fullscreen request out, gives the window the desktop's size (read before the mode
// was set), which SDL already takes it for. Anywhere else it does nothing.
void window_fill_desktop(int desktop_width, int desktop_height);
