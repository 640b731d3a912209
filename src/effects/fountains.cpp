// fountains.cpp -- 85 to 111 s: three fountains drift over a backdrop towards the lower left,
// and from 110 s a flash turns the screen white
//
// The three fountains are the one particle pool drawn three times a frame at
// three places, so the pool advances three steps per frame and the middle and
// right-hand fountains show it one and two steps after the left-hand one.
#include "fountains.h"

#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "particles.h"

#include <SDL.h>
#include <SDL_opengl.h>

FountainsState fountains;

namespace {

constexpr double FOUNTAINS_DRIFT_X = 0.07; // taken from fountains.x every drawn frame
constexpr double FOUNTAINS_DRIFT_Y = 0.05; // taken from fountains.y every drawn frame
constexpr float FOUNTAINS_SPACING = 10.0f; // the fountains stand 10 and 20 units left of x

} // namespace

void fountains_frame(std::uint32_t, int) {
    if (!fountains.started) {
        // Re-arms the pool and sets the additive state the whole scene draws
        // with: clear colour black, no depth test, blending (GL_SRC_ALPHA,
        // GL_ONE). Nothing is drawn or swapped: the orbiting cubes' last
        // frame stays on the screen for this iteration.
        particles_reset(TEX_PART);
        fountains.started = true;
        return;
    }

    frame_begin();

    // The backdrop is blended additively like the particles, so once the flash has
    // made the clear colour white, every frame of this scene saturates to white.
    draw_wide_backdrop(TEX_FONDOM);

    // The particle image stays bound for all three fountains: particles_draw binds nothing.
    glBindTexture(GL_TEXTURE_2D, textures[TEX_PART]);
    glLoadIdentity();
    fountains.y = static_cast<float>(fountains.y - FOUNTAINS_DRIFT_Y);
    fountains.x = static_cast<float>(fountains.x - FOUNTAINS_DRIFT_X);
    glTranslatef(fountains.x - 2.0f * FOUNTAINS_SPACING, fountains.y, 0.0f);
    particles_draw();
    glLoadIdentity();
    glTranslatef(fountains.x - FOUNTAINS_SPACING, fountains.y, 0.0f);
    particles_draw();
    glLoadIdentity();
    glTranslatef(fountains.x, fountains.y, 0.0f);
    particles_draw();
    // The current colour is now the last particle's: the cube scroller tints its cubes with it.

    SDL_GL_SwapBuffers();
}

void flash_frame(std::uint32_t, int) {
    // Cleared with the colour in force: in the first iteration of the flash
    // that is still black, so the frame it swaps is black. The white it sets
    // shows from the next clear of any frame step, until the scroller sets black.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    SDL_GL_SwapBuffers();
}
