// display.h -- the screen's size and the fixed OpenGL state every scene starts from
#pragma once

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;

// Fixed GL state, viewport, textures, display lists and the projection.
void display_init(int width, int height);
