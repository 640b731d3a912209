// opening.cpp -- 0 to 11 s: a textured box hangs before a backdrop that turns about the line of
// sight; from 5 s the box turns and recedes, from 6 s four fountains play near the screen's corners
//
// Every frame advances the scene by one fixed step; the backdrop's angle is
// shared with the chase, which turns it further from where this scene leaves it.
#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "effects/particles.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <cstdint>

float backdrop_spin = 0.0f; // degrees; never reduced modulo 360

// The scene's state, as it stands at program start.
static struct OpeningState {
    float box_z = -2.5f;          // depth of the box's near face
    float box_spin = 0.0f;        // degrees about (1, 0, 1)
    bool fountains_armed = false; // the pool has been re-armed; cleared again after 6.4 s
} opening;

namespace {

// What one frame of each phase adds: still, then turning and receding, then fast.
struct OpeningStep {
    float box_z;
    float box_spin;
    float backdrop_spin;
};

constexpr std::array<OpeningStep, 3> OPENING_STEPS = {{
    {0.0f, 0.0f, 2.0f},  // phase 1, up to 5 s
    {-0.3f, 0.5f, 1.0f}, // phase 2, 5 to 8 s
    {-2.0f, 0.5f, 2.3f}, // phase 3, 8 to 11 s
}};

constexpr std::uint32_t FOUNTAINS_FROM_MS = 6000; // fountains only strictly after this
constexpr std::uint32_t REARM_FROM_MS = 6400;     // draw frames strictly after this re-arm the next

// The four fountains, on the corners of a square that turns against the backdrop.
struct Corner {
    float x, y;
};
constexpr std::array<Corner, 4> FOUNTAIN_CORNERS = {{{20, 20}, {-20, 20}, {20, -20}, {-20, -20}}};

void opening_draw(std::uint32_t t, float spin) {
    frame_begin();

    // Until the first re-arm, depth testing is on and blending off as start-up
    // left them: the box hides the backdrop behind it. From the frame after
    // it, particles_reset's additive state holds, nothing here undoes it, and
    // the backdrop, drawn second, adds its colour over the box.
    glTranslatef(2.0f, 1.5f, opening.box_z); // the box's centre on the line of sight
    glRotatef(opening.box_spin, 1.0f, 0.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_SPEC]);
    glCallList(display_lists.box);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4ubv(COLOR_WHITE);
    glRotatef(spin, 0.0f, 0.0f, 1.0f);
    glTranslatef(500.0f, 500.0f, -500.0f); // the 1000 x 1000 square centred, far behind
    glBindTexture(GL_TEXTURE_2D, textures[TEX_FONDO1]);
    glCallList(display_lists.backdrop);

    if (t > FOUNTAINS_FROM_MS) {
        if (!opening.fountains_armed) {
            // A re-arm frame shows no particles.
            particles_reset(TEX_PART);
            opening.fountains_armed = true;
            SDL_GL_SwapBuffers();
            return;
        }
        glBindTexture(GL_TEXTURE_2D, textures[TEX_PART]);
        for (const Corner& corner : FOUNTAIN_CORNERS) {
            glLoadIdentity(); // the modelview matrix is still selected
            glRotatef(-spin, 0.0f, 0.0f, 1.0f);
            glTranslatef(corner.x, corner.y, 0.0f);
            particles_draw(); // about depth -40, where (+-20, +-20) lies near a screen corner
        }
        // From 6.4 s on every draw frame is followed by a re-arm frame.
        if (t > REARM_FROM_MS) {
            opening.fountains_armed = false;
        }
    }
    SDL_GL_SwapBuffers();
}

} // namespace

void opening_frame(std::uint32_t t, int phase) {
    const OpeningStep& step = OPENING_STEPS[static_cast<std::size_t>(phase - 1)];
    opening.box_z += step.box_z;
    opening.box_spin += step.box_spin;
    backdrop_spin += step.backdrop_spin;
    opening_draw(t, backdrop_spin);
}
