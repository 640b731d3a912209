// pong_test.cpp -- the Pong scene: the rally's stages, the tilt and its clamp, the flicker's bands,
// and the table on real pixels
#include "gl_test.h"
#include "list_calls.h"
#include "pong_view.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "display.h"
#include "effects/particles.h"
#include "effects/pong.h"
#include "effects/scenes.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Every display list a frame step calls, with the state it is drawn in.
namespace {

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};
constexpr Rgb PARTICLE_PINK = {255, 128, 128}; // a freshly re-armed particle, opaque
constexpr std::uint32_t PONG_PHASE_AT[] = {0, 30500, 40000, 65000}; // a time in each phase

class Pong : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_test_display_init();
        ASSERT_TRUE(gl_test_open());
        gl_test_read_back(true);
        pong = {}; // the scene's state at program start
        // A fresh pool, and the state the chase scene leaves: opaque, depth-tested.
        std::memset(particles, 0, sizeof particles);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        list_calls_start();
    }
    void TearDown() override {
        save_frame_on_failure(gl_last_frame(), "pong_test_" + current_test_name());
    }

    // The frame step's swaps since the last call.
    int swaps_since() {
        const int now = gl_swap_count();
        const int n = now - swaps_seen;
        swaps_seen = now;
        return n;
    }
    int swaps_seen = gl_swap_count();
};

Rgb at(const std::vector<std::uint8_t>& frame, ScreenPoint p) {
    return frame_pixel(frame, p.x, p.y);
}

// The centre of each piece is white, and a point just beside the paddles and
// the ball, on the side away from the walls and the net, black. Paddles near
// the viewer leave the view once the table tilts far: with_paddles false.
void expect_pieces(const std::vector<std::uint8_t>& frame, PongView view,
                   bool with_paddles = true) {
    std::vector<TableRect> pieces = {pong_top_wall(), pong_bottom_wall(), pong_net(),
                                     pong_ball(pong.ball_x, pong.ball_y)};
    if (with_paddles) {
        pieces.push_back(pong_left_paddle(pong.left_paddle_y));
        pieces.push_back(pong_right_paddle(pong.right_paddle_y));
        EXPECT_EQ(at(frame, table_to_screen(-114, pong.left_paddle_y - 9, 0, view)), BLACK);
        EXPECT_EQ(at(frame, table_to_screen(-10, pong.right_paddle_y - 9, 0, view)), BLACK);
    }
    for (const TableRect& piece : pieces) {
        EXPECT_EQ(at(frame, table_to_screen(piece.cx(), piece.cy(), piece.z, view)), WHITE)
            << piece.name;
    }
    EXPECT_EQ(at(frame, table_to_screen(pong.ball_x - 8, pong.ball_y - 1.5, 0, view)), BLACK);
}

// The float from which one step of d lands exactly on target.
float start_for(float target, float d) {
    float c = target - d;
    for (int i = 0; i < 16; ++i) {
        c = std::nextafter(c, -1e9f);
    }
    for (int i = 0; i < 32; ++i, c = std::nextafter(c, 1e9f)) {
        if (c + d == target) {
            return c;
        }
    }
    ADD_FAILURE() << "no start lands on " << target;
    return c;
}

// How far the pool's particles stand from the fountain's origin, all together.
double pool_spread() {
    double sum = 0;
    for (const Particle& p : particles) {
        sum += std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    }
    return sum;
}

} // namespace

// --- The table on real pixels ----------------------------------------------------------------

TEST_F(Pong, TheFlatTableIsWhiteWhereTheTableCoordinatesPutIt) {
    // Every texture slot holds a flat colour that is not white: a piece that
    // came out textured would show it. The pieces are drawn with texture name
    // 0, which holds no image, so they come out in the current colour, white.
    pong_frame(30500, 1);
    expect_pieces(gl_last_frame(), {});
    // The net stands 3 behind the walls' front faces, 3 wide and 80 high.
    ASSERT_EQ(list_calls().size(), 6u);
    ASSERT_EQ(list_calls()[2].list, display_lists.quad);
    const GLfloat* net = list_calls()[2].modelview;
    EXPECT_FLOAT_EQ(net[12], 0);
    EXPECT_FLOAT_EQ(net[13], 40);
    EXPECT_FLOAT_EQ(net[14], -103);
    EXPECT_FLOAT_EQ(net[0], 3);
    EXPECT_FLOAT_EQ(net[5], 80);
    // The second frame starts with the particle image bound by the re-arm.
    pong_frame(30500, 1);
    expect_pieces(gl_last_frame(), {});
    EXPECT_EQ(frame_count(gl_last_frame(), WHITE, 0) + frame_count(gl_last_frame(), BLACK, 0),
              800 * 600)
        << "nothing but white pieces on black";
}

TEST_F(Pong, ThePiecesFollowTheirPositionsAndTheTilt) {
    struct Case {
        float ball_x, ball_y, left, right, tilt;
        float drift_before, drift; // pong.drift before the frame and as the frame uses it
        bool paddles_in_view;
    };
    const Case cases[] = {
        {-50, -40, -30, -50, 0, 0, 0, true},           // flat, everything moved
        {-80, -60, -20, -40, -30, 0, 0, true},         // tilted 30 degrees
        {-30, -40, -32, -37, -60, 0, -0.1f, false},    // clamped: the first sunk frame
        {-30, -40, -32, -37, -75, -20, -20.1f, false}, // sunk by 20 and turned 20 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tilt);
        pong.ball_x = c.ball_x;
        pong.ball_y = c.ball_y;
        pong.left_paddle_y = c.left;
        pong.right_paddle_y = c.right;
        pong.drift = c.drift_before;
        pong_draw(c.tilt);
        EXPECT_FLOAT_EQ(pong.drift, c.drift);
        expect_pieces(gl_last_frame(), {c.tilt < -60 ? -60 : c.tilt, c.drift}, c.paddles_in_view);
    }
}

TEST_F(Pong, TheFirstFrameIsOpaqueAndDepthTestedLaterOnesAdditive) {
    // All 1000 particles of a first re-arm stand on one spot.
    particles_reset(TEX_PART);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    pong.ball_fountain_on = 1;
    const ScreenPoint fountain = table_to_screen(pong.ball_x - 5, pong.ball_y, -2);

    pong_frame(30500, 1);
    for (const ListCall& call : list_calls()) {
        EXPECT_TRUE(call.depth_test);
        EXPECT_FALSE(call.blend);
        EXPECT_EQ(call.texture, 0u) << "untextured";
    }
    EXPECT_TRUE(near(at(gl_last_frame(), fountain), PARTICLE_PINK, 1))
        << "opaque: one particle shows";

    list_calls_start();
    pong_frame(30500, 1);
    ASSERT_EQ(list_calls().size(), 6u) << "two walls, the net, two paddles, the ball";
    for (const ListCall& call : list_calls()) {
        EXPECT_FALSE(call.depth_test);
        EXPECT_TRUE(call.blend);
        EXPECT_EQ(call.blend_src, GL_SRC_ALPHA);
        EXPECT_EQ(call.blend_dst, GL_ONE);
        EXPECT_EQ(call.texture, 0u);
    }
    EXPECT_EQ(at(gl_last_frame(), fountain), WHITE) << "additive: the particles sum";
    expect_pieces(gl_last_frame(), {});
}

TEST_F(Pong, EveryFrameLeavesTheModelviewStackAsItFoundIt) {
    GLint before = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    for (int fountain : {0, 1}) {
        pong.ball_fountain_on = static_cast<std::uint8_t>(fountain);
        for (int phase : {1, 2, 3, 3}) {
            pong_frame(PONG_PHASE_AT[phase], phase);
            glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
            EXPECT_EQ(after, before) << "phase " << phase << ", fountain " << fountain;
        }
    }
    // The table, the paddles and the ball pop what they push.
    glMatrixMode(GL_MODELVIEW);
    pong_draw_table();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, before);
}

// --- The rally -------------------------------------------------------------------------------

TEST_F(Pong, EachStageEndsExactlyAtItsBoundAndNotBefore) {
    struct Case {
        const char* stage;
        std::uint8_t flags_before; // how many of the three flags are already set
        float* watched;
        float d;      // what the stage adds to the watched value
        float bound;  // reached at or beyond it
        float toward; // the direction the value moves
        bool* flag;
    };
    const Case cases[] = {
        {"1: down-left to the bottom wall", 0, &pong.ball_y, -0.2f, -78, -1, &pong.bottom_bounce},
        {"2: up-left to the left paddle", 1, &pong.ball_x, -0.2f, -110, -1, &pong.left_return},
        {"3: up-right to the top wall", 2, &pong.ball_y, +0.2f, -2, +1, &pong.top_bounce},
    };
    bool* const flags[] = {&pong.bottom_bounce, &pong.left_return, &pong.top_bounce};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        for (const bool reaches : {true, false}) {
            for (int i = 0; i < 3; ++i) {
                *flags[i] = i < c.flags_before;
            }
            // Exactly on the bound, or one float short of it.
            const float target = reaches ? c.bound : std::nextafter(c.bound, -c.toward * 1e9f);
            *c.watched = start_for(target, c.d);
            pong_frame(40000, 2);
            ASSERT_EQ(*c.watched, target);
            EXPECT_EQ(*c.flag, reaches ? 1 : 0) << "at " << target;
            EXPECT_EQ(pong.ball_fountain_on, 0);
        }
    }
}

TEST_F(Pong, EachStepMovesAsItsStageAndAFlagTakesEffectOnTheNextStep) {
    struct Move {
        float ball_dx, ball_dy, left_dy, right_dy;
    };
    const Move stage_moves[] = {
        {-0.2f, -0.2f, +0.1f, -0.1f},
        {-0.2f, +0.2f, -0.1f, +0.1f},
        {+0.2f, +0.2f, -0.1f, +0.1f},
        {+0.2f, -0.2f, +0.1f, -0.1f},
    };
    // Put the ball one step before each bound in turn; the step that reaches
    // it moves as the old stage, the one after as the new.
    struct Case {
        int stage; // 1 to 3: the stage that ends
        float* watched;
        float bound, d;
    };
    const Case cases[] = {
        {1, &pong.ball_y, -78, -0.2f}, {2, &pong.ball_x, -110, -0.2f}, {3, &pong.ball_y, -2, 0.2f}};
    bool* const flags[] = {&pong.bottom_bounce, &pong.left_return, &pong.top_bounce};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        pong.ball_x = -66; // where stage 4 begins at the fastest pace, near enough
        pong.ball_y = -20;
        for (int i = 0; i < 3; ++i) {
            *flags[i] = i < c.stage - 1;
        }
        *c.watched = start_for(c.bound, c.d);
        pong.tilt = 0.1f; // the steps draw at tilts 0 and -0.1
        for (int step = 0; step < 2; ++step) {
            const int stage = c.stage + step;
            const Move& m = stage_moves[stage - 1];
            const float x = pong.ball_x, y = pong.ball_y, left = pong.left_paddle_y,
                        right = pong.right_paddle_y;
            const double spread = pool_spread();
            pong_frame(40000, 2);
            EXPECT_EQ(pong.ball_x, x + m.ball_dx) << "stage " << stage;
            EXPECT_EQ(pong.ball_y, y + m.ball_dy) << "stage " << stage;
            EXPECT_EQ(pong.left_paddle_y, left + m.left_dy) << "stage " << stage;
            EXPECT_EQ(pong.right_paddle_y, right + m.right_dy) << "stage " << stage;
            EXPECT_EQ(*flags[c.stage - 1], 1);
            // The fountain starts with stage 4, in the step that first moves as
            // it; drawing the pool is what moves its particles.
            EXPECT_EQ(pong.ball_fountain_on, stage == 4 ? 1 : 0);
            if (stage == 4) {
                EXPECT_NE(pool_spread(), spread) << "the fountain is drawn";
            } else {
                EXPECT_EQ(pool_spread(), spread) << "no fountain yet";
            }
        }
    }
}

TEST_F(Pong, AtTheFastestPaceTheTiltClampsAfter601StepsAndStageFourBeginsAtStep724) {
    // Phase 2 at one step per 31 ms holds some 1030 steps.
    gl_test_read_back(false);
    pong_frame(30500, 1);
    int clamped_at = 0, fountain_at = 0;
    for (int step = 1; step <= 730 && fountain_at == 0; ++step) {
        pong_frame(40000, 2);
        if (clamped_at == 0 && pong.drift != 0) {
            clamped_at = step;
            EXPECT_LE(pong.tilt, -60.0f);
            EXPECT_FLOAT_EQ(pong.drift, -0.1f);
        }
        if (pong.ball_fountain_on) {
            fountain_at = step;
        }
    }
    gl_test_read_back(true);
    // 0.1 a step in 32-bit arithmetic stays a hair above -60 after 600 steps.
    EXPECT_EQ(clamped_at, 601);
    // 340 steps to the bottom wall, 160 to the left paddle, 220 to the top
    // wall, a step or so more for the rounding; stage 4 starts the step after.
    EXPECT_EQ(fountain_at, 724);
    EXPECT_NEAR(pong.tilt, -72.4f, 0.01f);
    // The drawn tilt stays at -60 while pong.tilt goes on.
    EXPECT_NEAR(pong.drift, -0.1f * (724 - 600), 1e-3);
}

// --- The clamp -------------------------------------------------------------------------------

TEST_F(Pong, ATiltOfExactlyMinusSixtyIsClampedOneJustAboveIsNot) {
    pong_draw(std::nextafter(-60.0f, 0.0f));
    EXPECT_EQ(pong.drift, 0.0f);
    pong_draw(-60.0f);
    EXPECT_FLOAT_EQ(pong.drift, -0.1f);
    const std::vector<std::uint8_t> at_limit = gl_last_frame();

    // Past the limit the table is drawn at -60: the same picture for the same drift.
    pong.drift = 0;
    pong_draw(-85.0f);
    EXPECT_FLOAT_EQ(pong.drift, -0.1f);
    EXPECT_EQ(gl_last_frame(), at_limit);
}

TEST_F(Pong, InTheFlickerOnlyTheDriftMoves) {
    for (const float tilt : {-65.0f, -30.0f}) {
        SCOPED_TRACE(tilt);
        pong.tilt = tilt;
        pong.drift = tilt < -60 ? -5.0f : 0.0f;
        pong.bottom_bounce = pong.left_return = pong.top_bounce = pong.ball_fountain_on = 1;
        pong.ball_x = -40;
        pong.ball_y = -30;
        const float drift = pong.drift, left = pong.left_paddle_y, right = pong.right_paddle_y;
        for (int step = 0; step < 4; ++step) { // burst, Pong frame, burst, Pong frame
            pong_frame(65000, 3);
        }
        EXPECT_EQ(pong.tilt, tilt);
        EXPECT_EQ(pong.ball_x, -40.0f);
        EXPECT_EQ(pong.ball_y, -30.0f);
        EXPECT_EQ(pong.left_paddle_y, left);
        EXPECT_EQ(pong.right_paddle_y, right);
        // Two Pong frames: the drift moves by 0.1 in each, only when clamped.
        EXPECT_FLOAT_EQ(pong.drift, tilt < -60 ? drift - 0.2f : drift);
    }
}

// --- The flicker -----------------------------------------------------------------------------

TEST_F(Pong, EachBandLiesAcrossTheScreenWhereItsValuePutsIt) {
    struct Band {
        float band_y;
        double y0, y1; // eye-space extent at depth 140
    };
    const Band bands[] = {{100, -9, 1},      {1800, 8, 18},    {-2100, -31, -21},
                          {4400, 34, 44},    {5300, 43, 53},   {-1350, -23.5, -13.5},
                          {-3500, -45, -35}, {-6000, -70, -60}};
    pong_frame(30500, 1); // what the bands inherit: white, additive
    const Rgb mist = slot_color(TEX_NIEBLA);
    for (const Band& band : bands) {
        SCOPED_TRACE(band.band_y);
        static_band_frame(band.band_y);
        const auto& frame = gl_last_frame();
        const int top = eye_to_screen(0, band.y1, -140).y,
                  bottom = eye_to_screen(0, band.y0, -140).y;
        for (const int x : {0, 400, 799}) {
            EXPECT_TRUE(near(frame_pixel(frame, x, top + 2), mist)) << x;
            EXPECT_TRUE(near(frame_pixel(frame, x, bottom - 2), mist)) << x;
            EXPECT_EQ(frame_pixel(frame, x, top - 2), BLACK) << x;
            EXPECT_EQ(frame_pixel(frame, x, bottom + 2), BLACK) << x;
        }
        EXPECT_NEAR(frame_count(frame, mist), 800 * (bottom - top), 2 * 800) << "one band only";
    }
}

TEST_F(Pong, TheFlickerAlternatesABurstOfTheSameEightBandsWithAPongFrame) {
    const std::vector<float> order = {100, 1800, -2100, 4400, 5300, -1350, -3500, -6000};
    pong_frame(40000, 2); // the last rally step before the flicker
    static_band_frame(-6000);
    const std::vector<std::uint8_t> last_band = gl_last_frame();
    pong_frame(40000, 2);
    swaps_since();
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        list_calls_start();
        pong_frame(65000, 3);
        if (step % 2 == 1) {
            ASSERT_EQ(swaps_since(), 8) << "a burst: eight frames";
            std::vector<float> drawn;
            for (const ListCall& call : list_calls()) {
                ASSERT_EQ(call.list, display_lists.backdrop);
                EXPECT_EQ(call.texture, textures[TEX_NIEBLA]);
                EXPECT_TRUE(call.blend) << "additive, as the Pong frame left it";
                drawn.push_back(std::round(call.modelview[13] * 100.0f)); // 0.01 * band_y
                EXPECT_FLOAT_EQ(call.modelview[12], 200.0f);
                EXPECT_FLOAT_EQ(call.modelview[14], -140.0f);
            }
            EXPECT_EQ(drawn, order);
            EXPECT_EQ(gl_last_frame(), last_band) << "the burst ends on the lowest band";
            EXPECT_EQ(pong.flicker_pong_next, 1);
        } else {
            ASSERT_EQ(swaps_since(), 1) << "a Pong frame";
            EXPECT_EQ(list_calls().front().list, display_lists.box);
            expect_pieces(gl_last_frame(), {pong.tilt, 0});
            EXPECT_EQ(pong.flicker_pong_next, 0);
        }
    }
}
