// display_lists.h -- the five display lists and the two helpers that draw with them
#pragma once

#include <cstdint>

// The lists' GL names, given once by display_lists_build; zero until then. Each
// shape has its origin at its right, top, front corner and extends towards
// negative x, y and z.
struct DisplayLists {
    std::uint32_t box = 0;          // 4 x 3 x 3 textured box
    std::uint32_t backdrop = 0;     // 1000 x 1000 square
    std::uint32_t quad = 0;         // unit square, image upright
    std::uint32_t quad_flipped = 0; // unit square, image turned half a turn
    std::uint32_t cube = 0;         // unit cube with normals
};
extern DisplayLists display_lists;

// Handed to glColor4ubv by every frame step that shows images unchanged.
constexpr std::uint8_t COLOR_WHITE[4] = {255, 255, 255, 255};

// Compiles the five lists; needs a current GL context.
void display_lists_build();

// Translate the current matrix by (x, y, z), bind textures[slot], draw the
// unit cube or the unit quad. The translation and the binding stay.
void draw_cube_at(float x, float y, float z, int slot);
void draw_quad_at(float x, float y, float z, int slot);

// Clears colour and depth, then selects the modelview matrix, loads the identity and sets
// the colour white: where most frame steps begin.
void frame_begin();

// The 32 x 22 backdrop of the orbiting cubes and the drifting fountains, centred at
// distance 20: the full width of the view. Scales the current matrix; the scale, the
// translation and the binding stay.
void draw_wide_backdrop(int slot);
