// chase_test.cpp -- the chase scene frame by frame: every list it calls with the state it calls it
// in, and real pixels with flat test textures and a square sprite with its mask
//
// Linked with --wrap=glCallList: each call is logged with the bound texture,
// the blending, the depth test, the modelview matrix and the current colour,
// then made. The scene runs once per process; one walk, made once, serves
// every case. It starts from the state the opening leaves and first runs a
// frame every 15 ms, faster than the timeline ever would, so that the sprites
// cross the screen while the fountain still plays; from 15.7 s on, a frame
// every 31 ms as at the fastest pace.
#include "frame_walk.h"
#include "gl_test.h"
#include "list_calls.h"
#include "screen_point.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "display.h"
#include "effects/particles.h"
#include "effects/scenes.h"
#include "timeline.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr Rgb BLACK = {0, 0, 0};

// One row's three calls in a frame.
struct RowCalls {
    ListCall mask, sprite, label;
};

struct ChaseFrame {
    std::uint32_t t;
    int phase;
    float spin_after;
    bool backdrop; // display_lists.backdrop was called
    ListCall backdrop_call;
    std::vector<RowCalls> rows;
    float pool_ay; // particle 0's ay after the frame: tells how often the pool was drawn
    bool rearmed;  // the pool is as a reset leaves it
    GlState after; // the state the frame step left
};

struct Walk : FrameWalk<ChaseFrame> {
    float spin_from_opening = 0;
};

// The times of the walk: 15 ms apart up to 15.7 s, then 31 ms apart as the
// timeline would, with the thresholds 15700 and 20500 hit exactly.
std::vector<std::uint32_t> walk_times() {
    std::vector<std::uint32_t> times;
    for (std::uint32_t t = 11001; t < 15700; t += 15) {
        times.push_back(t);
    }
    times.push_back(15699);
    for (std::uint32_t t = 15700; t < 21200; t += 31) {
        if (t > 20500 && times.back() < 20500) {
            times.push_back(20500);
        }
        times.push_back(t);
    }
    for (std::uint32_t t = 25001; t < 30000; t += 31) {
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool pool_rearmed() {
    for (const Particle& p : particles) {
        if (!p.active || p.life != 1.0f || p.ay != -0.8f) {
            return false;
        }
    }
    return true;
}

// A square sprite and its mask, 16 x 16: the mask black in the middle 8 x 8
// (the sprite's shape, cut out) and white around it (the background shows
// through); the sprite its colour in the middle and black around.
std::vector<std::uint8_t> centre_square(Rgb inside, Rgb outside) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 4 && x < 12 && y >= 4 && y < 12;
            const Rgb c = in ? inside : outside;
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                   static_cast<std::uint8_t>(c.b)});
        }
    }
    return rgb;
}

constexpr Rgb WHITE = {255, 255, 255};
const Rgb SPRITE_COLOUR[2] = {{255, 0, 255}, {255, 128, 0}}; // first and second image

const Walk& walk() {
    return frame_walk_once<Walk>([](Walk& w) {
        gl_test_display_init();
        gl_test_slot_image(TEX_COCO2_MASK, 16, 16, centre_square(BLACK, WHITE));
        gl_test_slot_image(TEX_COCO1_MASK, 16, 16, centre_square(BLACK, WHITE));
        gl_test_slot_image(TEX_COCO2, 16, 16, centre_square(SPRITE_COLOUR[0], BLACK));
        gl_test_slot_image(TEX_COCO1, 16, 16, centre_square(SPRITE_COLOUR[1], BLACK));

        // What the opening leaves: its additive state, the last particle's colour.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glColor4f(1.0f, 0.75f, 0.5f, 0.3f);
        backdrop_spin = 1234.5f;
        w.spin_from_opening = backdrop_spin;

        frame_walk(
            w, walk_times(),
            [](std::uint32_t t, const Walk&) {
                const int phase = t < 21200 ? 1 : 2;
                list_calls_start();
                chase_frame(t, phase);
                const std::vector<ListCall>& log = list_calls();

                ChaseFrame f{};
                f.t = t;
                f.phase = phase;
                f.spin_after = backdrop_spin;
                std::size_t at = 0;
                if (!log.empty() && log[0].list == display_lists.backdrop) {
                    f.backdrop = true;
                    f.backdrop_call = log[0];
                    at = 1;
                }
                for (; at + 2 < log.size(); at += 3) {
                    f.rows.push_back({log[at], log[at + 1], log[at + 2]});
                }
                f.pool_ay = particles[0].ay;
                f.rearmed = pool_rearmed();
                f.after = gl_state_now();
                return f;
            },
            // The first two frames, and every tenth, as pictures.
            [](std::size_t i, std::uint32_t t) { return i < 2 || i % 10 == 0 || t == 20500; });
        list_calls_stop();
    });
}

// Inside the screen with a margin of two pixels, where a probe's neighbours lie on it too.
bool well_on_screen(ScreenPoint p) {
    return p.x >= 2 && p.x < SCREEN_WIDTH - 2 && p.y >= 2 && p.y < SCREEN_HEIGHT - 2;
}

Rgb tinted(Rgb c, const GLfloat colour[4]) {
    return {static_cast<int>(std::lround(c.r * colour[0])),
            static_cast<int>(std::lround(c.g * colour[1])),
            static_cast<int>(std::lround(c.b * colour[2]))};
}

// The first or second animation image by its textures.
int image_of_mask(GLuint texture) {
    return texture == textures[TEX_COCO2_MASK] ? 0 : texture == textures[TEX_COCO1_MASK] ? 1 : -1;
}
int image_of_sprite(GLuint texture) {
    return texture == textures[TEX_COCO2] ? 0 : texture == textures[TEX_COCO1] ? 1 : -1;
}

// A leaf of the fountain, drawn opaque: its image in the particle's colour,
// (1, green, 0.5), where green is 0.5 after a reset and 0.75 after a rebirth.
Rgb leaf_colour(float green) {
    const GLfloat colour[4] = {1.0f, green, 0.5f, 1.0f};
    return tinted(slot_color(TEX_HOJA), colour);
}

int failures() {
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
        n += result->GetTestPartResult(i).failed() ? 1 : 0;
    }
    return n;
}

constexpr float ROW_Y[6] = {3, 2, 1, 0, -1, -2};
constexpr TextureSlot LABEL[6] = {TEX_C1, TEX_C2, TEX_C3, TEX_C4, TEX_C5, TEX_C6};

} // namespace

TEST(Chase, EveryFrameDrawsSixRowsOfMaskSpriteAndLabelInTheirOwnState) {
    for (const ChaseFrame& f : walk().frames) {
        ASSERT_EQ(f.rows.size(), 6u) << f.t;
        for (int r = 0; r < 6; ++r) {
            const RowCalls& row = f.rows[static_cast<std::size_t>(r)];
            const GLuint quad = r % 2 == 0 ? display_lists.quad_flipped : display_lists.quad;
            ASSERT_EQ(row.mask.list, quad) << f.t << " row " << r;
            ASSERT_EQ(row.sprite.list, quad);
            ASSERT_TRUE(row.mask.blend && !row.mask.depth_test);
            ASSERT_EQ(row.mask.blend_src, GL_DST_COLOR) << "the mask multiplies";
            ASSERT_EQ(row.mask.blend_dst, GL_ZERO);
            ASSERT_TRUE(row.sprite.blend && !row.sprite.depth_test);
            ASSERT_EQ(row.sprite.blend_src, GL_ONE) << "the sprite adds";
            ASSERT_EQ(row.sprite.blend_dst, GL_ONE);
            // Mask and sprite at one place: (x, y, -5), x shared by the row's side.
            ASSERT_EQ(row.mask.modelview[12], row.sprite.modelview[12]);
            ASSERT_EQ(row.mask.modelview[12],
                      f.rows[static_cast<std::size_t>(r % 2)].mask.modelview[12]);
            ASSERT_EQ(row.mask.modelview[13], ROW_Y[r]);
            ASSERT_EQ(row.mask.modelview[14], -5.0f);
            ASSERT_EQ(row.mask.modelview[0], 1.0f) << "identity but for the translation";
            // The label: opaque, depth-tested, its own image.
            ASSERT_EQ(row.label.list, display_lists.quad);
            ASSERT_EQ(row.label.texture, textures[LABEL[r]]);
            ASSERT_TRUE(!row.label.blend && row.label.depth_test);
        }
    }
}

TEST(Chase, RowsStartOffScreenAndMove004AFrame) {
    const auto& frames = walk().frames;
    EXPECT_EQ(frames[0].rows[0].mask.modelview[12], 11.0f - 0.04f) << "the step comes first";
    EXPECT_EQ(frames[0].rows[1].mask.modelview[12], -10.0f + 0.04f);
    float even = 11.0f, odd = -10.0f;
    for (const ChaseFrame& f : frames) {
        even -= 0.04f;
        odd += 0.04f;
        ASSERT_EQ(f.rows[0].mask.modelview[12], even) << f.t;
        ASSERT_EQ(f.rows[1].mask.modelview[12], odd) << f.t;
    }
}

TEST(Chase, TheLabelsTranslationAddsToTheSpritesOwn) {
    // Net (2x + 10, 2y, -10) for the even rows and (2x - 2.2445, 2y, -10) for
    // the odd ones, then scaled (10, 2, 1): at x = 0, (10, 2y, -10) and
    // (-2.2445, 2y, -10).
    for (const ChaseFrame& f : walk().frames) {
        for (int r = 0; r < 6; ++r) {
            const RowCalls& row = f.rows[static_cast<std::size_t>(r)];
            const double x = row.sprite.modelview[12];
            const double offset = r % 2 == 0 ? 10.0 : -2.2445;
            ASSERT_NEAR(row.label.modelview[12], 2 * x + offset, 1e-5) << f.t << " row " << r;
            ASSERT_EQ(row.label.modelview[13], 2 * ROW_Y[r]);
            ASSERT_EQ(row.label.modelview[14], -10.0f) << "behind the sprites";
            ASSERT_EQ(row.label.modelview[0], 10.0f);
            ASSERT_EQ(row.label.modelview[5], 2.0f);
            ASSERT_EQ(row.label.modelview[10], 1.0f);
        }
    }
}

TEST(Chase, TheAnimationCounterWrapsAt300AndARowsTwoPassesShareOneImage) {
    const auto& frames = walk().frames;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        for (int r = 0; r < 6; ++r) {
            const RowCalls& row = frames[n].rows[static_cast<std::size_t>(r)];
            // Twelve passes a frame: the counter at this row's mask pass.
            const std::size_t counter = (n * 12 + static_cast<std::size_t>(2 * r)) % 300;
            const int image = counter < 150 ? 0 : 1;
            ASSERT_EQ(image_of_mask(row.mask.texture), image) << "frame " << n + 1 << " row " << r;
            ASSERT_EQ(image_of_sprite(row.sprite.texture), image) << "frame " << n + 1;
        }
    }
    // Frame 13 switches halfway; frame 26 starts again with the first image.
    EXPECT_EQ(image_of_mask(frames[12].rows[2].mask.texture), 0);
    EXPECT_EQ(image_of_mask(frames[12].rows[3].mask.texture), 1);
    EXPECT_EQ(image_of_sprite(frames[24].rows[5].sprite.texture), 1);
    EXPECT_EQ(image_of_mask(frames[25].rows[0].mask.texture), 0) << "the 26th frame wraps to 0";
    EXPECT_EQ(image_of_sprite(frames[25].rows[0].sprite.texture), 0) << "and goes on from 1";
}

TEST(Chase, TheFountainIsArmedOnTheFirstFrameDrawnFromTheSecondUntil15700) {
    const auto& frames = walk().frames;
    EXPECT_TRUE(frames[0].rearmed) << "the first frame re-arms the pool";
    EXPECT_TRUE(frames[1].pool_ay > -0.8f && !frames[1].rearmed) << "the second draws it";
    // Once re-armed, never again: from then on one step a frame.
    for (std::size_t n = 1; n < frames.size(); ++n) {
        const bool drawn = frames[n].pool_ay != frames[n - 1].pool_ay;
        ASSERT_EQ(drawn, frames[n].t < 15700) << frames[n].t;
        ASSERT_FALSE(frames[n].rearmed);
    }
    // The first frame shows the backdrop alone, added onto black; the second
    // also the fountain's leaves near the centre, drawn opaque.
    const auto& first = walk().pictures.at(0);
    const auto& second = walk().pictures.at(1);
    const Rgb backdrop = slot_color(TEX_FONDO1);
    EXPECT_EQ(frame_count(first, backdrop, 2), SCREEN_WIDTH * SCREEN_HEIGHT);
    const int leaves = SCREEN_WIDTH * SCREEN_HEIGHT - frame_count(second, backdrop, 2);
    EXPECT_GT(leaves, 100);
    EXPECT_LT(leaves, 20000);
    save_frame_on_failure(second, "chase_test_second");
}

TEST(Chase, TheBackdropTurnsOnUntil20500AndIsGoneAfterAndInPhaseTwo) {
    const auto& frames = walk().frames;
    float spin = walk().spin_from_opening;
    for (const ChaseFrame& f : frames) {
        spin += f.phase == 1 ? 4.0f : 3.0f;
        ASSERT_EQ(f.spin_after, spin) << f.t;
        ASSERT_EQ(f.backdrop, f.phase == 1 && f.t <= 20500) << f.t;
        if (f.backdrop) {
            // The opening's placement: turned by the angle, then (500, 500, -500).
            const double a = spin * M_PI / 180.0;
            ASSERT_NEAR(f.backdrop_call.modelview[12], 500 * std::cos(a) - 500 * std::sin(a), 1e-2);
            ASSERT_NEAR(f.backdrop_call.modelview[13], 500 * std::sin(a) + 500 * std::cos(a), 1e-2);
            ASSERT_EQ(f.backdrop_call.modelview[14], -500.0f);
            ASSERT_EQ(f.backdrop_call.texture, textures[TEX_FONDO1]);
            // Additive on the first frame, opaque and depth-tested after.
            ASSERT_EQ(f.backdrop_call.blend, &f == &frames[0]) << f.t;
        }
    }
    const Rgb backdrop = slot_color(TEX_FONDO1);
    EXPECT_GT(frame_count(walk().picture_at(20500), backdrop, 2), 10000);
    for (const auto& [n, picture] : walk().pictures) {
        if (frames[n].t > 20500) {
            ASSERT_EQ(frame_count(picture, backdrop, 2), 0) << frames[n].t;
        }
    }
}

TEST(Chase, EachSpriteIsCutIntoTheBackgroundWithItsLabelBesideIt) {
    const auto& frames = walk().frames;
    int sprites_seen = 0, tinted_seen = 0, white_seen = 0, rims = 0, rims_backdrop = 0;
    for (const auto& [n, picture] : walk().pictures) {
        const ChaseFrame& f = frames[n];
        if (!f.backdrop || n < 2) {
            continue;
        }
        const int failures_before = failures();
        for (int r = 0; r < 6; ++r) {
            const RowCalls& row = f.rows[static_cast<std::size_t>(r)];
            const double x = row.sprite.modelview[12], y = ROW_Y[r];
            // The sprite covers x - 1 to x and y - 1 to y at depth -5.
            const ScreenPoint centre = eye_to_screen(x - 0.5, y - 0.5, -5);
            const bool even = r % 2 == 0;
            const ScreenPoint top = eye_to_screen(x - 0.5, y - 0.1, -5);
            const ScreenPoint bottom = eye_to_screen(x - 0.5, y - 0.9, -5);
            if (!well_on_screen(centre) || !well_on_screen(top) || !well_on_screen(bottom)) {
                continue;
            }
            // Masks, sprites and labels are drawn in the current colour: the
            // last particle's while the fountain plays, white from 15.7 s.
            const GLfloat* colour = row.sprite.colour;
            const bool white = colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f;
            EXPECT_EQ(white, f.t >= 15700) << f.t;
            (white ? white_seen : tinted_seen) += 1;
            ++sprites_seen;
            const int image = image_of_sprite(row.sprite.texture);
            // Inside its shape: the sprite alone, whatever lay behind it.
            EXPECT_TRUE(near(frame_pixel(picture, centre.x, centre.y),
                             tinted(SPRITE_COLOUR[image], colour), 3))
                << f.t << " row " << r;
            // Around its shape, inside the quad: whatever lies behind shows
            // through, the backdrop or a leaf of the fountain, multiplied by
            // the mask's white in the current colour. No black square.
            int rim_backdrop = 0;
            for (const double dy : {0.1, 0.3, 0.5, 0.7, 0.9}) {
                const ScreenPoint rim = eye_to_screen(even ? x - 0.9 : x - 0.1, y - dy, -5);
                const Rgb seen = frame_pixel(picture, rim.x, rim.y);
                const bool backdrop = near(seen, tinted(slot_color(TEX_FONDO1), colour), 3);
                rim_backdrop += backdrop ? 1 : 0;
                EXPECT_TRUE(backdrop || near(seen, tinted(leaf_colour(0.5f), colour), 3) ||
                            near(seen, tinted(leaf_colour(0.75f), colour), 3))
                    << f.t << " row " << r << ": " << seen.r << ", " << seen.g << ", " << seen.b;
            }
            rims_backdrop += rim_backdrop;
            rims += 5;
            // The label, a 5 x 1 image in the row: right of the sprites moving
            // left (even rows), left of those moving right (odd rows).
            const double label_centre = r % 2 == 0 ? x + 2.5 : x - 2.2445 / 2 - 2.5;
            const ScreenPoint label = eye_to_screen(label_centre, y - 0.5, -5);
            const ScreenPoint other_side =
                eye_to_screen(r % 2 == 0 ? x - 1.5 : x + 0.5, y - 0.5, -5);
            if (well_on_screen(label)) {
                EXPECT_TRUE(near(frame_pixel(picture, label.x, label.y),
                                 tinted(slot_color(LABEL[r]), colour), 3))
                    << f.t << " row " << r;
            }
            if (well_on_screen(other_side)) {
                EXPECT_FALSE(near(frame_pixel(picture, other_side.x, other_side.y),
                                  tinted(slot_color(LABEL[r]), colour), 3))
                    << f.t << " row " << r;
            }
        }
        if (failures() > failures_before) {
            frame_write_ppm(picture, "chase_test_rows_" + std::to_string(f.t) + ".ppm");
        }
    }
    EXPECT_GT(tinted_seen, 10);
    EXPECT_GT(white_seen, 5);
    EXPECT_GT(sprites_seen, 30);
    EXPECT_GT(rims_backdrop, rims / 2) << "mostly the backdrop behind";
}

TEST(Chase, TheSceneLeavesOpaqueDepthTestedDrawingAndTheLastLabelForPong) {
    const ChaseFrame& last = walk().frames.back();
    EXPECT_EQ(last.phase, 2);
    EXPECT_FALSE(last.after.blend);
    EXPECT_TRUE(last.after.depth_test);
    EXPECT_EQ(last.after.blend_src, GL_ONE);
    EXPECT_EQ(last.after.blend_dst, GL_ONE);
    EXPECT_EQ(last.after.texture, textures[TEX_C6]);
    EXPECT_EQ(last.after.matrix_mode, GL_MODELVIEW);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(last.after.colour[i], 1.0f);
    }
    // Phase 2: the rows alone on black.
    const auto& [n, picture] = *walk().pictures.rbegin();
    EXPECT_EQ(walk().frames[n].phase, 2);
    EXPECT_EQ(frame_pixel(picture, 400, 5), BLACK);
}
