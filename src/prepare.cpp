// prepare.cpp -- every combination of state the scenes draw with is drawn once ahead of the
// frame that first needs it, so that the driver makes its code then and not where a scene begins
//
// A software OpenGL (Mesa's llvmpipe) compiles the code for a draw the first time it meets that
// draw's combination of blending, depth test, texture, vertex layout and clipping, and keeps it
// for the rest of the run: 10 to 60 ms of compiling, in the frame that first needs it, which is
// the frame where a scene begins (the opening's fountains at 6 s, the chase at 11 s, Pong at
// 30 s, the ball's fountain at 52.9 s). The combinations of the scenes before the still are
// drawn before the first frame; those of the scenes after it in the still itself, the 3.8 s
// between the chase's halves where no frame is drawn, which keeps their compiling out of the
// wait for the first picture. The draws land in the back buffer, and the next frame's clear
// covers every pixel of colour and depth before anything is drawn or shown; every piece of
// state is put back as it was, so the pictures do not change by a bit. (A scissor box of no
// pixels would keep even the back buffer clean, but the driver then leaves part of the pool's
// code unmade.)
#include "prepare.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "effects/particles.h"

#include <SDL_opengl.h>

#include <array>
#include <cstdint>

namespace {

// The blendings the scenes use.
enum PrepareBlend : std::uint8_t {
    BLEND_OFF,
    BLEND_GLOW, // (GL_SRC_ALPHA, GL_ONE): the pool's additive state, particles_reset
    BLEND_MASK, // (GL_DST_COLOR, GL_ZERO): the chase's masks
    BLEND_ADD,  // (GL_ONE, GL_ONE): the chase's sprites
    BLEND_COUNT,
};

struct BlendFunc {
    GLenum src, dst;
};

constexpr std::array<BlendFunc, BLEND_COUNT> BLEND_FUNCS = {{
    {GL_ONE, GL_ZERO},
    {GL_SRC_ALPHA, GL_ONE},
    {GL_DST_COLOR, GL_ZERO},
    {GL_ONE, GL_ONE},
}};

// What is drawn, by vertex layout: the display lists without normals (the box, the backdrop,
// the quads: position and texture coordinate), the cube (with normals), and the particle
// pool's vertex arrays (with and without a colour array, particles_send_sample).
enum PrepareShape : std::uint8_t { SHAPE_FLAT, SHAPE_CUBE, SHAPE_POOL };

// The lists of SHAPE_FLAT, each drawn: a polygon and quads, whatever the driver makes of them.
const std::array<std::uint32_t*, 4> FLAT_LISTS = {&display_lists.box, &display_lists.backdrop,
                                                  &display_lists.quad, &display_lists.quad_flipped};

// The lists are drawn twice, from an identity modelview: at the eye, where the near plane cuts
// them (the clipper's way), and pushed back to where the small ones lie wholly in view.
constexpr std::array<float, 2> LIST_DEPTHS = {0.0f, -100.0f};

// When a combination is drawn: before the first frame, or in the still (21.2 to 25 s).
enum PrepareWhen : std::uint8_t { BEFORE_FIRST_FRAME, IN_THE_STILL };

struct PrepareDraw {
    PrepareWhen when;
    PrepareBlend blend;
    bool depth_test;
    bool image; // a texture with an image bound; false: the default texture, which has none
    PrepareShape shape;
};

// Every combination a run draws with, by where it is first drawn (sequence time). One the table
// lacks costs its scene's first frame the compiling again (bench/pace.sh shows where). Those
// after the still cost 55 ms of compiling where no shader cache holds them yet: in the still,
// instead of before the first frame.
constexpr std::array<PrepareDraw, 11> PREPARE_DRAWS = {{
    // 0 s, the opening: the box and the backdrop in the state start-up leaves; 147 s, the
    // greetings' plates
    {BEFORE_FIRST_FRAME, BLEND_OFF, true, true, SHAPE_FLAT},
    // 6 s, the opening's fountains: the pool's additive state, which Pong leaves for the orbit,
    // the bands and the fountains
    {BEFORE_FIRST_FRAME, BLEND_GLOW, false, true, SHAPE_FLAT},
    {BEFORE_FIRST_FRAME, BLEND_GLOW, false, true, SHAPE_POOL},
    // 11 s, the chase: masks, sprites, the labels opaque, the fountain in the labels' state
    {BEFORE_FIRST_FRAME, BLEND_MASK, false, true, SHAPE_FLAT},
    {BEFORE_FIRST_FRAME, BLEND_ADD, false, true, SHAPE_FLAT},
    {BEFORE_FIRST_FRAME, BLEND_OFF, true, true, SHAPE_POOL},
    // 30 s, Pong: the table without an image, opaque in its first frame, additive after;
    // 52.9 s, the ball's fountain without an image
    {IN_THE_STILL, BLEND_OFF, true, false, SHAPE_FLAT},
    {IN_THE_STILL, BLEND_GLOW, false, false, SHAPE_FLAT},
    {IN_THE_STILL, BLEND_GLOW, false, false, SHAPE_POOL},
    // 70 s, the orbiting cubes, additive; 111 s, the scroller's cubes, opaque
    {IN_THE_STILL, BLEND_GLOW, false, true, SHAPE_CUBE},
    {IN_THE_STILL, BLEND_OFF, true, true, SHAPE_CUBE},
}};

void prepare_draw(const PrepareDraw& draw) {
    if (draw.blend == BLEND_OFF) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(BLEND_FUNCS[draw.blend].src, BLEND_FUNCS[draw.blend].dst);
    }
    if (draw.depth_test) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, draw.image ? textures[TEX_PART] : 0);
    switch (draw.shape) {
    case SHAPE_FLAT:
    case SHAPE_CUBE:
        for (const float depth : LIST_DEPTHS) {
            glLoadIdentity();
            glTranslatef(0.0f, 0.0f, depth);
            if (draw.shape == SHAPE_CUBE) {
                glCallList(display_lists.cube);
                continue;
            }
            for (const std::uint32_t* list : FLAT_LISTS) {
                glCallList(*list);
            }
        }
        break;
    case SHAPE_POOL:
        glLoadIdentity();
        particles_send_sample();
        break;
    }
}

void prepare_stage(PrepareWhen when) {
    // Everything these draws change is in the two attribute stacks (the enables, the blend
    // function, the binding, the current colour, normal and texture coordinate, the client
    // arrays, the matrix mode) but the modelview matrix, which is pushed and popped around them.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (const PrepareDraw& draw : PREPARE_DRAWS) {
        if (draw.when == when) {
            prepare_draw(draw);
        }
    }
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace

void prepare_draws() {
    prepare_stage(BEFORE_FIRST_FRAME);
}

void prepare_still_draws() {
    prepare_stage(IN_THE_STILL);
}
