// gl_test.h -- an offscreen OpenGL context for pixel tests, and probes on what was drawn
//
// Test programs that include this link with --wrap=SDL_GL_SwapBuffers: every
// swap a frame step makes is caught, the back buffer read into gl_last_frame()
// first, then swapped for real.
#pragma once

#include "frame.h"

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture of four flat quadrants, to tell up from down and left from right.
constexpr Rgb QUADRANT_TOP_LEFT = {0, 0, 255};
constexpr Rgb QUADRANT_TOP_RIGHT = {255, 255, 0};
constexpr Rgb QUADRANT_BOTTOM_LEFT = {255, 0, 0};
constexpr Rgb QUADRANT_BOTTOM_RIGHT = {0, 255, 0};

// width x height texels of the quadrant picture, packed RGB rows, bottom row
// first, as the reader delivers them.
std::vector<std::uint8_t> quadrant_texels(int width, int height);

// Opens the 800 x 600 OpenGL window on SDL's offscreen driver (once per process).
// False when no GL context can be had.
bool gl_test_open();

// display_init(800, 600) run where no data/ exists, so every slot holds the
// placeholder; then gl_test_flat_textures(). Once per process.
void gl_test_display_init();

// A distinct flat colour per texture slot: every slot gets one of the 25
// mixes of 0, 128 and 255 per channel other than black and white.
Rgb slot_color(int slot);

// Replaces the image of every slot with a 4 x 4 texture of slot_color(slot).
void gl_test_flat_textures();

// Replaces the image of one slot (packed RGB rows, bottom row first).
void gl_test_slot_image(int slot, int width, int height, const std::vector<std::uint8_t>& rgb);

// The frame read at the most recent SDL_GL_SwapBuffers, and how many swaps there were.
const std::vector<std::uint8_t>& gl_last_frame();
int gl_swap_count();

// Whether a swap reads the frame back first (on by default); benchmarks turn
// it off to time the frame alone.
void gl_test_read_back(bool on);

// The GL state that a draw call is made in, as the scenes set and inherit it.
struct GlState {
    unsigned texture; // bound to GL_TEXTURE_2D
    bool blend, depth_test;
    int blend_src, blend_dst;
    int matrix_mode;
    int stack_depth;     // of the modelview stack
    float modelview[16]; // column-major: the translation is modelview[12..14]
    float colour[4];     // the current colour
};
GlState gl_state_now();

// One pixel of a frame, x from the left, y from the top.
Rgb frame_pixel(const std::vector<std::uint8_t>& frame, int x, int y);

// How many pixels of the frame are within tolerance of colour c.
int frame_count(const std::vector<std::uint8_t>& frame, Rgb c, int tolerance = 8);

// Whether two colours differ by at most tolerance in every channel.
bool near(Rgb a, Rgb b, int tolerance = 8);

// Once the running test has failed, saves the frame as NAME.ppm in the folder the test
// runs in (the build folder's tests/), to look at.
void save_frame_on_failure(const std::vector<std::uint8_t>& frame, const std::string& name);

// The name of the test that is running, to name what it saves.
std::string current_test_name();
