// chase.cpp -- 11 to 30 s: six rows of masked, animated sprites cross the screen, each trailed by
// its label; until 20.5 s the opening's backdrop turns on behind them, until 15.7 s with a fountain
//
// Each sprite is drawn twice at one place: its mask multiplies the frame
// (GL_DST_COLOR, GL_ZERO), cutting the sprite's shape out of whatever lies
// behind, then the sprite is added into the hole (GL_ONE, GL_ONE).
#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "effects/particles.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <cstdint>

// The scene's state, as it stands at program start.
static struct ChaseState {
    float odd_x = -10.0f;          // rows 1, 3, 5: start off screen left, move right
    float even_x = 11.0f;          // rows 0, 2, 4: start off screen right, move left
    bool fountain_armed = false;   // set on the first frame; never cleared
    std::int32_t anim_counter = 0; // mask and sprite passes, 0 to 299
} chase;

namespace {

enum RowSide : std::uint8_t { ROW_EVEN, ROW_ODD };

// One row of sprites: its height, which x it follows, the quad it is drawn
// with, where its label goes relative to the sprite, and the label's image.
struct ChaseRow {
    float y;
    RowSide side;  // ROW_EVEN follows even_x, ROW_ODD odd_x
    bool flipped;  // display_lists.quad_flipped for the sprites moving left
    float label_x; // added to the sprite's x for the label's own translation
    TextureSlot label;
};

constexpr std::array<ChaseRow, 6> CHASE_ROWS = {{
    {3.0f, ROW_EVEN, true, 10.0f, TEX_C1},
    {2.0f, ROW_ODD, false, -2.2445f, TEX_C2},
    {1.0f, ROW_EVEN, true, 10.0f, TEX_C3},
    {0.0f, ROW_ODD, false, -2.2445f, TEX_C4},
    {-1.0f, ROW_EVEN, true, 10.0f, TEX_C5},
    {-2.0f, ROW_ODD, false, -2.2445f, TEX_C6},
}};

// The two animation images, each a mask with its sprite.
struct AnimImage {
    TextureSlot mask;
    TextureSlot sprite;
};
constexpr std::array<AnimImage, 2> ANIM_IMAGES = {{
    {TEX_COCO2_MASK, TEX_COCO2}, // counter 0 to 149
    {TEX_COCO1_MASK, TEX_COCO1}, // counter 150 to 299
}};
constexpr std::int32_t ANIM_SWITCH = 150; // even, so a row's two passes see one image
constexpr std::int32_t ANIM_CYCLE = 300;

// What one frame of each phase adds.
struct ChaseStep {
    float odd_x;
    float even_x;
    float backdrop_spin;
};
constexpr std::array<ChaseStep, 2> CHASE_STEPS = {{
    {0.04f, -0.04f, 4.0f}, // phase 1, 11 to 21.2 s
    {0.04f, -0.04f, 3.0f}, // phase 2, 25 to 30 s: no backdrop
}};

constexpr std::uint32_t BACKDROP_UNTIL_MS = 20500;  // phase 1 shows it up to and including this
constexpr std::uint32_t FOUNTAIN_BEFORE_MS = 15700; // the fountain only strictly before this
constexpr float SPRITE_Z = -5.0f;

// The image of this pass; every mask pass and sprite pass counts one.
const AnimImage& anim_image_for_pass() {
    if (chase.anim_counter >= ANIM_CYCLE) {
        chase.anim_counter = 0;
    }
    const AnimImage& image = ANIM_IMAGES[chase.anim_counter < ANIM_SWITCH ? 0 : 1];
    ++chase.anim_counter;
    return image;
}

void chase_draw(std::uint32_t t, float spin, bool show_backdrop) {
    frame_begin();

    // The first chase frame inherits the opening's additive state, so its
    // backdrop is added onto the black frame; every later frame inherits
    // step 6's opaque, depth-tested state from the frame before, and the
    // backdrop and the fountain are drawn opaque.
    if (show_backdrop) {
        glRotatef(spin, 0.0f, 0.0f, 1.0f);
        glTranslatef(500.0f, 500.0f, -500.0f); // as the opening placed it: it turns on seamlessly
        glBindTexture(GL_TEXTURE_2D, textures[TEX_FONDO1]);
        glCallList(display_lists.backdrop);
    }

    if (t < FOUNTAIN_BEFORE_MS) {
        if (!chase.fountain_armed) {
            // Re-arms the pool and binds the logo, which nothing draws with:
            // every pass below binds its own image.
            particles_reset(TEX_LOGO);
            chase.fountain_armed = true;
        } else {
            glLoadIdentity();
            glRotatef(spin, 0.0f, 0.0f, 1.0f);
            glTranslatef(-3.0f, 0.0f, 0.0f); // circles the screen's centre with the backdrop
            glBindTexture(GL_TEXTURE_2D, textures[TEX_HOJA]);
            particles_draw();
            // The current colour is now the last particle's: it tints the
            // masks, sprites and labels of this frame.
        }
    }

    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    for (const ChaseRow& row : CHASE_ROWS) {
        const float x = row.side == ROW_EVEN ? chase.even_x : chase.odd_x;
        const GLuint quad = row.flipped ? display_lists.quad_flipped : display_lists.quad;

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBlendFunc(GL_DST_COLOR, GL_ZERO); // the mask multiplies: black cuts the shape out
        glBindTexture(GL_TEXTURE_2D, textures[anim_image_for_pass().mask]);
        glTranslatef(x, row.y, SPRITE_Z);
        glCallList(quad);

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBlendFunc(GL_ONE, GL_ONE); // the sprite adds into the hole
        glBindTexture(GL_TEXTURE_2D, textures[anim_image_for_pass().sprite]);
        glTranslatef(x, row.y, SPRITE_Z);
        glCallList(quad);

        // The label's translation adds to the sprite's: (2x + label_x, 2y,
        // -10) in all, which under the perspective lies on the line of sight
        // of (x + label_x / 2, y, -5). Scaled by (10, 2), the label looks like
        // a 5 x 1 image in the sprite's row, moving with it, behind the
        // sprites and in front of the backdrop and the fountain.
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glTranslatef(x + row.label_x, row.y, SPRITE_Z);
        glScalef(10.0f, 2.0f, 1.0f);
        glBindTexture(GL_TEXTURE_2D, textures[row.label]);
        glCallList(display_lists.quad);

        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    }
    // Left for the next frame and for Pong: opaque and depth-tested, the
    // blend function (GL_ONE, GL_ONE), the last label bound.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    SDL_GL_SwapBuffers();
}

} // namespace

void chase_frame(std::uint32_t t, int phase) {
    const ChaseStep& step = CHASE_STEPS[static_cast<std::size_t>(phase - 1)];
    chase.odd_x += step.odd_x;
    chase.even_x += step.even_x;
    backdrop_spin += step.backdrop_spin;
    const bool show_backdrop = phase == 1 && t <= BACKDROP_UNTIL_MS;
    chase_draw(t, backdrop_spin, show_backdrop);
}
