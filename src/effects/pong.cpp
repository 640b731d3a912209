// pong.cpp -- 30 to 70 s: a scripted rally on a white table that tilts toward the viewer, sinks
// and turns; then a flicker of mist bands between Pong frames
//
// Phase 1 (30 to 31 s) shows the table flat; phase 2 (31 to 63 s) plays the
// rally and tilts the table by 0.1 degree a step; phase 3 (63 to 70 s)
// alternates a burst of eight band frames with a Pong frame.
#include "pong.h"

#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "effects/particles.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <cstdint>

PongState pong;

namespace {

constexpr float PONG_TILT_STEP = 0.1f;    // degrees per phase-2 step
constexpr float PONG_TILT_LIMIT = -60.0f; // the drawn tilt stops here
constexpr float PONG_DRIFT_STEP = 0.1f;   // per Pong frame once the tilt is clamped

// How a rally stage decides that it is over, on the values it has just moved.
enum RallyTest : std::uint8_t {
    RALLY_AT_OR_BELOW, // watched <= bound
    RALLY_AT_OR_ABOVE, // watched >= bound
    RALLY_ALWAYS,      // every step (the last stage never ends)
};

// One stage of the rally: what a step adds to the four positions, then the
// test that sets the stage's flag. A flag set here takes effect from the next
// step, so the step that ends a stage still moves as that stage.
struct RallyStage {
    float ball_dx, ball_dy, left_paddle_dy, right_paddle_dy;
    RallyTest test;
    float PongState::* watched;
    float bound;
    bool PongState::* flag;
};

constexpr std::array<RallyStage, 4> RALLY = {{
    // 1: down-left to the bottom wall
    {-0.2f, -0.2f, +0.1f, -0.1f, RALLY_AT_OR_BELOW, &PongState::ball_y, -78.0f,
     &PongState::bottom_bounce},
    // 2: bounced, up-left to the left paddle
    {-0.2f, +0.2f, -0.1f, +0.1f, RALLY_AT_OR_BELOW, &PongState::ball_x, -110.0f,
     &PongState::left_return},
    // 3: returned, up-right to the top wall
    {+0.2f, +0.2f, -0.1f, +0.1f, RALLY_AT_OR_ABOVE, &PongState::ball_y, -2.0f,
     &PongState::top_bounce},
    // 4: bounced, down-right until the rally ends, carrying the fountain
    {+0.2f, -0.2f, +0.1f, -0.1f, RALLY_ALWAYS, nullptr, 0.0f, &PongState::ball_fountain_on},
}};

// The stage follows from the flags alone.
const RallyStage& rally_stage() {
    if (!pong.bottom_bounce) {
        return RALLY[0];
    }
    if (!pong.left_return) {
        return RALLY[1];
    }
    if (!pong.top_bounce) {
        return RALLY[2];
    }
    return RALLY[3];
}

void rally_step() {
    const RallyStage& stage = rally_stage();
    pong.ball_x += stage.ball_dx;
    pong.ball_y += stage.ball_dy;
    pong.left_paddle_y += stage.left_paddle_dy;
    pong.right_paddle_y += stage.right_paddle_dy;
    const bool over = stage.test == RALLY_ALWAYS ||
                      (stage.test == RALLY_AT_OR_BELOW && pong.*stage.watched <= stage.bound) ||
                      (stage.test == RALLY_AT_OR_ABOVE && pong.*stage.watched >= stage.bound);
    if (over) {
        pong.*stage.flag = true;
    }
}

// A 4 x 3 x 3 box scaled by (sx, sy, 1) with its right, top, front corner at (x, y).
void draw_box(float x, float y, float sx, float sy) {
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glScalef(sx, sy, 1.0f);
    glCallList(display_lists.box);
    glPopMatrix();
}

} // namespace

void pong_draw_paddles_and_ball() {
    draw_box(-120.0f, pong.left_paddle_y, 1.0f, 6.0f);
    draw_box(0.0f, pong.right_paddle_y, 1.0f, 6.0f);

    glPushMatrix(); // the ball's own frame, for its fountain too
    glTranslatef(pong.ball_x, pong.ball_y, 0.0f);
    glCallList(display_lists.box);
    if (pong.ball_fountain_on) {
        // The pool draws about depth -40 of its frame: moved 38 forward, the
        // fountain sits just left of the ball. Texture name 0 is still bound,
        // so the particles are untextured squares in their own colours. The
        // previous Pong frame re-armed the pool: every particle is drawn with
        // its fresh colour and full life, one step on from where it stood.
        glColor4ubv(COLOR_WHITE);
        glTranslatef(-5.0f, 0.0f, 38.0f);
        glRotatef(-240.0f, 0.0f, 0.0f, 1.0f);
        particles_draw();
        glColor4ubv(COLOR_WHITE);
    }
    glPopMatrix();
}

void pong_draw_table() {
    glPushMatrix(); // the two walls, 120 long
    glScalef(30.0f, 1.0f, 1.0f);
    glCallList(display_lists.box);
    glTranslatef(0.0f, -80.0f, 0.0f);
    glCallList(display_lists.box);
    glPopMatrix();

    glPushMatrix(); // the net, behind the walls' front
    glTranslatef(-60.0f, 0.0f, -3.0f);
    glScalef(3.0f, 80.0f, 1.0f);
    glCallList(display_lists.quad);
    glPopMatrix();

    pong_draw_paddles_and_ball();
}

void pong_draw(float tilt) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The default texture never receives an image: with it bound, texturing
    // has no effect and the pieces come out in the current colour.
    glBindTexture(GL_TEXTURE_2D, 0);
    glColor4ubv(COLOR_WHITE);

    // Blending and the depth test are inherited: the first Pong frame finds
    // the chase scene's opaque, depth-tested state, every later one the
    // additive state that the re-arm below leaves. White on black looks the
    // same in both.
    glTranslatef(60.0f, 40.0f, -100.0f); // the table (x -124 to 0, y -83 to 0) to the middle
    float drawn_tilt = tilt;
    if (!(tilt > PONG_TILT_LIMIT)) {
        pong.drift -= PONG_DRIFT_STEP;
        glTranslatef(0.0f, pong.drift, 0.0f);
        drawn_tilt = PONG_TILT_LIMIT;
    }
    glRotatef(drawn_tilt, 1.0f, 0.0f, 0.0f); // about the top edge: the lower part comes forward
    glRotatef(pong.drift, 0.0f, 0.0f, 1.0f);
    pong_draw_table();

    // Every Pong frame ends by re-arming the pool, which leaves blending on
    // with (GL_SRC_ALPHA, GL_ONE), no depth test and the particle image bound:
    // the next Pong frame, the band frames and the orbiting cubes draw with it.
    glColor4ubv(COLOR_WHITE);
    particles_reset(TEX_PART);
    SDL_GL_SwapBuffers();
}

void static_band_frame(float band_y) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The scale applies to the translation too: the band spans x -300 to 200
    // and y 0.01 * (band_y - 1000) to 0.01 * band_y, across the whole screen.
    glScalef(0.5f, 0.01f, 1.0f);
    glTranslatef(400.0f, band_y, -140.0f);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_NIEBLA]);
    // No colour and no blending of its own: white and additive, as the Pong
    // frames leave them.
    glCallList(display_lists.backdrop);
    SDL_GL_SwapBuffers();
}

void pong_frame(std::uint32_t, int phase) {
    switch (phase) {
    case 1:
        pong.tilt = 0.0f;
        pong_draw(pong.tilt);
        break;
    case 2:
        pong.tilt -= PONG_TILT_STEP;
        rally_step();
        pong_draw(pong.tilt);
        break;
    case 3:
        // The rally and the tilt stand still; pong.drift goes on moving in
        // the Pong frames once the tilt is clamped. A burst's eight frames
        // are presented back to back: the pacing wait follows the last.
        if (pong.flicker_pong_next) {
            // The ball's fountain is left out of the flicker: with the white table it would
            // light more than a quarter of the view every other frame, a flash by WCAG 2.3.1's
            // measure, sixteen times a second; without it no part of the view flashes.
            pong.ball_fountain_on = false;
            pong_draw(pong.tilt);
            pong.flicker_pong_next = false;
        } else {
            for (const float band_y : FLICKER_BAND_Y) {
                static_band_frame(band_y);
            }
            pong.flicker_pong_next = true;
        }
        break;
    default:
        break;
    }
}
