// opening_test.cpp -- the opening scene frame by frame on real pixels, with flat test textures:
// the still box, the backdrop, the fountains' timing, the state it hands to the chase
//
// The scene runs once per process, as in the demo: one walk through its eleven
// seconds, made once, serves every case. The walk calls the frame steps as the
// timeline would, a frame every 31 ms, with the frames at 6000 and 6400 ms and
// the ones right after them put in.
#include "frame_walk.h"
#include "gl_test.h"

#include "assets/textures.h"
#include "display.h"
#include "effects/particles.h"
#include "effects/scenes.h"
#include "timeline.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// What one frame of the walk showed and left.
struct WalkFrame {
    std::uint32_t t;
    int phase;
    float spin_after;   // backdrop_spin after the frame
    bool rearmed;       // the pool is as a reset leaves it: this frame re-armed it
    bool pool_active;   // the pool has been re-armed at all
    int particle_lit;   // pixels with red in them: only particles have any
    bool blend_after;   // GL_BLEND after the frame
    bool depth_after;   // GL_DEPTH_TEST after the frame
    bool same_as_first; // the picture equals the walk's first frame
};

struct Walk : FrameWalk<WalkFrame> {       // pictures kept for a few times
    std::vector<std::uint8_t> first_chase; // the chase's first frame
    float spin_before_chase = 0;
    float spin_after_chase = 0;
    std::uint32_t before_fountains = 0; // the last frame before 6000 ms
};

bool pool_rearmed() {
    for (const Particle& p : particles) {
        if (!p.active || p.life != 1.0f || p.ay != -0.8f || p.g != 0.5f) {
            return false;
        }
    }
    return true;
}

int count_red(const std::vector<std::uint8_t>& frame) {
    int n = 0;
    for (std::size_t i = 0; i < frame.size(); i += 3) {
        n += frame[i] > 24 ? 1 : 0;
    }
    return n;
}

// The timeline's windows for the opening.
int phase_at(std::uint32_t t) {
    return t < 5000 ? 1 : t < 8000 ? 2 : 3;
}

// Every 31 ms from 0, as at the fastest pace, with two groups of frames put in
// at the fountains' two thresholds.
constexpr std::uint32_t PUT_IN[2][4] = {{6000, 6001, 6002, 0}, {6400, 6401, 6402, 6403}};

std::vector<std::uint32_t> walk_times() {
    std::vector<std::uint32_t> times;
    std::size_t group = 0;
    for (std::uint32_t t = 0; t < 11000; t += 31) {
        if (group < 2 && t >= PUT_IN[group][0]) {
            for (std::uint32_t put : PUT_IN[group]) {
                if (put) {
                    times.push_back(put);
                }
            }
            t = times.back();
            ++group;
        } else if (t != 5000 && t != 8000) { // the single-millisecond gaps draw nothing
            times.push_back(t);
        }
    }
    return times;
}

const Walk& walk() {
    return frame_walk_once<Walk>([](Walk& w) {
        gl_test_display_init();
        const std::vector<std::uint32_t> times = walk_times();
        std::vector<std::uint32_t> keep = {0, 6000, 6001, 6002, 6401, 6402, 6403};
        w.before_fountains = *(std::find(times.begin(), times.end(), 6000) - 1);
        keep.push_back(w.before_fountains);
        frame_walk(
            w, times,
            [](std::uint32_t t, const Walk& so_far) {
                opening_frame(t, phase_at(t));
                const std::vector<std::uint8_t>& picture = gl_last_frame();
                WalkFrame f{};
                f.t = t;
                f.phase = phase_at(t);
                f.spin_after = backdrop_spin;
                f.rearmed = pool_rearmed();
                f.pool_active = particles[0].active != 0;
                f.particle_lit = count_red(picture);
                f.blend_after = glIsEnabled(GL_BLEND);
                f.depth_after = glIsEnabled(GL_DEPTH_TEST);
                f.same_as_first =
                    !so_far.pictures.empty() && picture == so_far.pictures.begin()->second;
                return f;
            },
            [&keep](std::size_t, std::uint32_t t) {
                return std::find(keep.begin(), keep.end(), t) != keep.end();
            });
        // The chase's first frame, with a picture of four quadrants on the
        // backdrop so that its angle shows.
        gl_test_slot_image(TEX_FONDO1, 16, 16, quadrant_texels(16, 16));
        w.spin_before_chase = backdrop_spin;
        chase_frame(11001, 1);
        w.spin_after_chase = backdrop_spin;
        w.first_chase = gl_last_frame();
        gl_test_flat_textures();
    });
}

const WalkFrame& frame_at(std::uint32_t t) {
    return walk().frame_at(t);
}

const std::vector<std::uint8_t>& picture_at(std::uint32_t t) {
    return walk().picture_at(t);
}

Rgb added(Rgb a, Rgb b) {
    return {std::min(255, a.r + b.r), std::min(255, a.g + b.g), std::min(255, a.b + b.b)};
}

// Where a point of the fountains' frame at depth -40 lands on the screen.
struct ScreenPoint {
    int x, y;
};
ScreenPoint at_depth_40(double x, double y) {
    const double pixels_per_unit = 300.0 / std::tan(30.0 * M_PI / 180.0) / 40.0;
    return {static_cast<int>(std::lround(400.0 + x * pixels_per_unit)),
            static_cast<int>(std::lround(300.0 - y * pixels_per_unit))};
}

// The red pixels within radius of c: how many, and their centre.
struct RedSpot {
    int count;
    double x, y;
};
RedSpot red_near(const std::vector<std::uint8_t>& frame, ScreenPoint c, int radius) {
    RedSpot spot{0, 0, 0};
    for (int y = std::max(0, c.y - radius); y < std::min(SCREEN_HEIGHT, c.y + radius); ++y) {
        for (int x = std::max(0, c.x - radius); x < std::min(SCREEN_WIDTH, c.x + radius); ++x) {
            if (frame_pixel(frame, x, y).r > 24) {
                ++spot.count;
                spot.x += x;
                spot.y += y;
            }
        }
    }
    if (spot.count) {
        spot.x /= spot.count;
        spot.y /= spot.count;
    }
    return spot;
}

} // namespace

TEST(Opening, PhaseOneShowsTheStillBoxInFrontOfTheTurningBackdrop) {
    // At depth 2.5 the box's 4 x 3 face fills the whole screen; the backdrop,
    // drawn after it but depth-tested, shows nowhere.
    const auto& first = picture_at(0);
    EXPECT_EQ(frame_count(first, slot_color(TEX_SPEC), 2), SCREEN_WIDTH * SCREEN_HEIGHT);
    save_frame_on_failure(first, "opening_test_phase1");
    float spin = 0;
    for (const WalkFrame& f : walk().frames) {
        if (f.phase != 1) {
            break;
        }
        spin += 2.0f;
        ASSERT_EQ(f.spin_after, spin) << "2 degrees a frame, at " << f.t;
        if (f.t > 0) {
            ASSERT_TRUE(f.same_as_first) << "the box stands still, at " << f.t;
        }
        ASSERT_TRUE(f.depth_after && !f.blend_after) << "start-up's opaque state, at " << f.t;
        ASSERT_FALSE(f.pool_active);
    }
}

TEST(Opening, PhaseTwoTurnsAndRecedesTheBoxStillDepthTested) {
    const auto& frame = picture_at(walk().before_fountains);
    const Rgb box = slot_color(TEX_SPEC), backdrop = slot_color(TEX_FONDO1);
    EXPECT_TRUE(near(frame_pixel(frame, 400, 300), box, 2)) << "the box in front";
    for (const auto& [x, y] : {std::pair{20, 20}, {780, 20}, {20, 580}, {780, 580}}) {
        EXPECT_TRUE(near(frame_pixel(frame, x, y), backdrop, 2)) << "the backdrop around it";
    }
    const int box_pixels = frame_count(frame, box, 2);
    EXPECT_GT(box_pixels, 1000);
    EXPECT_LT(box_pixels, SCREEN_WIDTH * SCREEN_HEIGHT / 4) << "receded";
    EXPECT_EQ(count_red(frame), 0);
    save_frame_on_failure(frame, "opening_test_phase2");
}

TEST(Opening, FountainsAreArmedOnlyAfter6000AndDrawnOnTheFrameAfter) {
    const WalkFrame& at_6000 = frame_at(6000);
    EXPECT_FALSE(at_6000.pool_active) << "6000 exactly: no re-arm";
    EXPECT_EQ(at_6000.particle_lit, 0);
    EXPECT_TRUE(at_6000.depth_after);

    const WalkFrame& rearm = frame_at(6001);
    EXPECT_TRUE(rearm.rearmed);
    EXPECT_EQ(rearm.particle_lit, 0) << "a re-arm frame shows no particles";
    EXPECT_TRUE(rearm.blend_after && !rearm.depth_after) << "the pool's additive state";
    // Drawn before the re-arm: still opaque, the box in front.
    EXPECT_TRUE(near(frame_pixel(picture_at(6001), 400, 300), slot_color(TEX_SPEC), 2));

    const WalkFrame& draw = frame_at(6002);
    EXPECT_FALSE(draw.rearmed) << "drawn and moved four times";
    const auto& frame = picture_at(6002);
    // The four fountains stand at the corners of a square of side 40 at depth
    // -40, turned by minus the backdrop's angle. Each call moves the pool on:
    // the first fountain shows all particles still at the origin, one 1 x 1
    // square 13 pixels wide; the next ones show them a step further each.
    const double a = -draw.spin_after * M_PI / 180.0;
    int in_spots = 0, fountain = 0;
    for (const auto& [cx, cy] :
         {std::pair{20.0, 20.0}, {-20.0, 20.0}, {20.0, -20.0}, {-20.0, -20.0}}) {
        const ScreenPoint corner =
            at_depth_40(cx * std::cos(a) - cy * std::sin(a), cx * std::sin(a) + cy * std::cos(a));
        const RedSpot spot = red_near(frame, corner, 40);
        in_spots += spot.count;
        const double tolerance = fountain++ == 0 ? 1.0 : 4.0;
        EXPECT_GT(spot.count, 150) << "a fountain at " << corner.x << ", " << corner.y;
        EXPECT_NEAR(spot.x, corner.x, tolerance) << fountain;
        EXPECT_NEAR(spot.y, corner.y, tolerance) << fountain;
        if (fountain == 1) {
            EXPECT_NEAR(spot.count, 13 * 13, 30);
        }
    }
    EXPECT_EQ(count_red(frame), in_spots) << "no particle anywhere else";
    // From now on additive and without depth test: the backdrop adds over the box.
    EXPECT_TRUE(
        near(frame_pixel(frame, 400, 300), added(slot_color(TEX_SPEC), slot_color(TEX_FONDO1)), 2));
    save_frame_on_failure(frame, "opening_test_first_fountains");
}

TEST(Opening, UpTo6400EveryFrameDrawsThenReArmAndDrawAlternate) {
    bool seen_rearm = false, previous_rearm = false;
    int draws = 0, rearms = 0;
    for (const WalkFrame& f : walk().frames) {
        if (f.t <= 6001) {
            continue;
        }
        if (f.t < 6402) {
            // 6400 exactly leaves the flag set: 6401 still draws, and clears it.
            ASSERT_FALSE(f.rearmed) << "a draw frame at " << f.t;
            ASSERT_GT(f.particle_lit, 0) << f.t;
            continue;
        }
        ASSERT_NE(f.rearmed, previous_rearm) << "frames alternate, at " << f.t;
        ASSERT_EQ(f.particle_lit > 0, !f.rearmed)
            << "particles show in draw frames only, at " << f.t;
        previous_rearm = f.rearmed;
        seen_rearm = true;
        (f.rearmed ? rearms : draws) += 1;
    }
    EXPECT_TRUE(seen_rearm);
    EXPECT_TRUE(frame_at(6402).rearmed) << "the frame after the first draw above 6400 re-arms";
    EXPECT_EQ(frame_at(6402).particle_lit, 0);
    EXPECT_FALSE(frame_at(6403).rearmed);
    EXPECT_GT(draws, 50);
    EXPECT_NEAR(draws, rearms, 1);
}

TEST(Opening, TheBackdropAngleGrowsPastAFullTurnAndCarriesIntoTheChase) {
    float spin = 0;
    for (const WalkFrame& f : walk().frames) {
        spin += f.phase == 1 ? 2.0f : f.phase == 2 ? 1.0f : 2.3f;
        ASSERT_EQ(f.spin_after, spin) << f.t;
    }
    EXPECT_GT(walk().spin_before_chase, 360.0f) << "never reduced modulo 360";
    EXPECT_EQ(walk().spin_after_chase, walk().spin_before_chase + 4.0f);

    // The chase's first frame adds its backdrop onto black (it inherits the
    // opening's additive state), turned by the angle the opening left, plus 4.
    const auto& frame = walk().first_chase;
    const double spin_rad = walk().spin_after_chase * M_PI / 180.0;
    int checked = 0;
    for (int k = 0; k < 36; ++k) {
        const double screen_angle = k * 10.0 * M_PI / 180.0;
        // The picture's own angle at this point: the screen's, turned back by the spin.
        const double local = std::remainder(screen_angle - spin_rad, 2 * M_PI);
        const double from_axis = std::fmod(std::abs(local), M_PI / 2);
        if (from_axis < 0.2 || from_axis > M_PI / 2 - 0.2) {
            continue;
        }
        const Rgb expected =
            local > 0 ? (local < M_PI / 2 ? QUADRANT_TOP_RIGHT : QUADRANT_TOP_LEFT)
                      : (local > -M_PI / 2 ? QUADRANT_BOTTOM_RIGHT : QUADRANT_BOTTOM_LEFT);
        const int x = static_cast<int>(std::lround(400 + 150 * std::cos(screen_angle)));
        const int y = static_cast<int>(std::lround(300 - 150 * std::sin(screen_angle)));
        EXPECT_TRUE(near(frame_pixel(frame, x, y), expected, 4)) << "at " << x << ", " << y;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    save_frame_on_failure(frame, "opening_test_first_chase");
}
