// greetings.cpp -- 147 to 170 s: a title and slanted name plates in two groups that take turns;
// then the end screen to 177 s
//
// Both screens draw opaque, depth-tested images on black: blending off, the
// depth test on and the black clear colour are what the cube scroller left.
#include "greetings.h"

#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>

GreetingsState greetings;

namespace {

// One image of the greetings screen: drawn after a scale of 4 by 2 and a
// rotation about the view axis, so that a plate is rotated before it is
// stretched and shows as a slanted parallelogram. x and y are in that frame.
struct GreetingsQuad {
    int slot;
    float angle; // degrees about the view axis
    float x, y;
};

constexpr float GREETINGS_SCALE_X = 4.0f;
constexpr float GREETINGS_SCALE_Y = 2.0f;
constexpr float GREETINGS_Z = -10.0f;

constexpr GreetingsQuad GREETINGS_TITLE = {TEX_SPECIAL, 0.0f, 0.0f, 2.0f};

constexpr std::array<GreetingsQuad, 3> GREETINGS_FIRST_GROUP = {{
    {TEX_BRETHMUN, 20.0f, -0.7f, -0.7f},
    {TEX_DABE, 15.0f, 1.2f, -1.5f},
    {TEX_FERK, -22.0f, 0.7f, 1.2f},
}};

constexpr std::array<GreetingsQuad, 2> GREETINGS_SECOND_GROUP = {{
    {TEX_MURTO, 15.0f, 0.0f, -1.5f},
    {TEX_KADRY, -15.0f, 1.5f, 1.5f},
}};

constexpr float END_WIDTH = 16.0f; // a little wider than the view at distance 10
constexpr float END_HEIGHT = 8.0f; // lower than the view: black bands above and below
constexpr float END_Z = -10.0f;

void greetings_plate(const GreetingsQuad& plate) {
    glLoadIdentity();
    glScalef(GREETINGS_SCALE_X, GREETINGS_SCALE_Y, 1.0f);
    glRotatef(plate.angle, 0.0f, 0.0f, 1.0f);
    draw_quad_at(plate.x, plate.y, GREETINGS_Z, plate.slot);
}

template <std::size_t N> void greetings_group(const std::array<GreetingsQuad, N>& group) {
    for (const GreetingsQuad& plate : group) {
        greetings_plate(plate);
    }
}

} // namespace

void greetings_frame(std::uint32_t, int) {
    frame_begin();

    // The title, unrotated: x from -4 to 0 and y from 2 to 4 at distance 10.
    greetings_plate(GREETINGS_TITLE);

    // The group is chosen before the count is tested, so the frame in which
    // the count passes 40 still shows the old group; the next shows the new.
    const bool second = greetings.showing_second_group;
    ++greetings.count;
    if (greetings.count > GREETINGS_GROUP_FRAMES) {
        greetings.showing_second_group = !greetings.showing_second_group;
        greetings.count = 1;
    }
    if (second) {
        greetings_group(GREETINGS_SECOND_GROUP);
    } else {
        greetings_group(GREETINGS_FIRST_GROUP);
    }

    SDL_GL_SwapBuffers();
}

void end_frame(std::uint32_t, int) {
    frame_begin();
    glScalef(END_WIDTH, END_HEIGHT, 1.0f);
    draw_quad_at(0.5f, 0.5f, END_Z, TEX_TALVURI);
    SDL_GL_SwapBuffers();
}
