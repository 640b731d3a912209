// orbit_test.cpp -- the orbiting cubes: the breathing radius, the sixteen places, the additive
// picture on real pixels
#include "gl_test.h"
#include "list_calls.h"
#include "pong_view.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "display.h"
#include "effects/orbit.h"
#include "effects/particles.h"
#include "effects/scenes.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Every cube drawn since the fixture started the log: its matrix and its image.
std::vector<ListCall> cube_calls() {
    std::vector<ListCall> cubes;
    for (const ListCall& call : list_calls()) {
        if (call.list == display_lists.cube) {
            cubes.push_back(call);
        }
    }
    return cubes;
}

constexpr Rgb BLACK = {0, 0, 0};

// Flat images that add up without saturating.
constexpr Rgb BACKDROP = {0, 0, 50};
constexpr Rgb LOGO = {100, 0, 0};
constexpr Rgb NIEBLA = {0, 100, 0};
constexpr Rgb COCO1 = {0, 0, 100};
constexpr Rgb COCO2 = {100, 100, 0};

Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

void set_flat(int slot, Rgb c) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 16; ++i) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                               static_cast<std::uint8_t>(c.b)});
    }
    gl_test_slot_image(slot, 4, 4, rgb);
}

class Orbit : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_test_display_init();
        ASSERT_TRUE(gl_test_open());
        set_flat(TEX_MIVO, BACKDROP);
        set_flat(TEX_LOGO, LOGO);
        set_flat(TEX_NIEBLA, NIEBLA);
        set_flat(TEX_COCO1, COCO1);
        set_flat(TEX_COCO2, COCO2);
        // The scene's state at program start, and the GL state the Pong
        // scene's last re-arm of the pool leaves: additive, no depth test.
        orbit = {};
        particles_reset(TEX_PART);
        list_calls_start();
    }
    void TearDown() override {
        save_frame_on_failure(gl_last_frame(), "orbit_test_" + current_test_name());
    }
};

// Sets the state so that the next frame draws with this spin, roll and radius.
void next_frame_draws(float spin, float roll, float radius_before, bool growing) {
    orbit.spin = spin - 0.5f;
    orbit.roll = roll - 0.75f;
    orbit.radius = radius_before;
    orbit.growing = growing;
}

} // namespace

TEST_F(Orbit, TheRadiusRisesTwentyOneFramesFallsTwentySixThenRepeatsEveryFiftyTwo) {
    gl_test_read_back(false);
    std::vector<float> radius = {orbit.radius};
    std::vector<bool> growing = {orbit.growing};
    for (int frame = 1; frame <= 21 + 26 + 3 * 52; ++frame) {
        orbit_frame(75000, 0);
        radius.push_back(orbit.radius);
        growing.push_back(orbit.growing);
    }
    gl_test_read_back(true);

    // Twenty steps of 0.2 in 32-bit arithmetic stay just below 5: a 21st is needed.
    EXPECT_LT(radius[20], 5.0f);
    EXPECT_NEAR(radius[20], 5.0f, 1e-5);
    EXPECT_TRUE(growing[20]);
    EXPECT_NEAR(radius[21], 5.2f, 1e-5) << "overshoots the bound, then turns";
    EXPECT_FALSE(growing[21]);
    for (int frame = 1; frame <= 21; ++frame) {
        EXPECT_GT(radius[frame], radius[frame - 1]) << frame;
    }
    // Twenty-six frames down, to just below 0.
    for (int frame = 22; frame <= 47; ++frame) {
        EXPECT_LT(radius[frame], radius[frame - 1]) << frame;
    }
    EXPECT_GT(radius[46], 0.0f);
    EXPECT_LT(radius[47], 0.0f);
    EXPECT_GT(radius[47], -1e-6f) << "about -0.00000015";
    EXPECT_TRUE(growing[47]);
    // Back up for 26 frames to the same top, and from there a cycle of 52.
    EXPECT_EQ(radius[73], radius[21]);
    EXPECT_FALSE(growing[73]);
    EXPECT_TRUE(growing[72]);
    for (std::size_t frame = 21; frame + 52 < radius.size(); ++frame) {
        EXPECT_EQ(radius[frame + 52], radius[frame]) << frame;
        EXPECT_EQ(growing[frame + 52], growing[frame]) << frame;
    }
}

TEST_F(Orbit, TheFirstFramePlacesTheSixteenCubesOnTwoTurningRings) {
    orbit_frame(75000, 0);
    EXPECT_EQ(orbit.spin, 0.5f);
    EXPECT_EQ(orbit.roll, 0.75f);
    EXPECT_FLOAT_EQ(orbit.radius, 1.2f);
    const std::vector<ListCall> cubes = cube_calls();
    ASSERT_EQ(cubes.size(), 16u);

    // Each ring from the positive x axis counter-clockwise in steps of 45
    // degrees; axis cubes at a distance, diagonal cubes at that offset on both
    // axes. The first ring at r + 4 and r + 1.5 turns by +roll with the logo
    // and the mist; the second at 7 - r and 4.5 - r by -roll with the coconuts.
    const double r = 1.2;
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE("cube " + std::to_string(i + 1));
        const bool first = i < 8, diagonal = i % 2 == 1;
        const double offset = first ? (diagonal ? r + 1.5 : r + 4) : (diagonal ? 4.5 - r : 7 - r);
        const double distance = diagonal ? offset * std::sqrt(2.0) : offset;
        const double roll = (first ? 0.75 : -0.75) * M_PI / 180.0;
        const double angle = (i % 8) * M_PI / 4 + roll;
        const GLfloat* m = cubes[i].modelview;
        EXPECT_NEAR(m[12], distance * std::cos(angle), 1e-5);
        EXPECT_NEAR(m[13], distance * std::sin(angle), 1e-5);
        EXPECT_NEAR(m[14], -10.0, 1e-5) << "every cube at depth 10";
        // The cube's own frame: its vertical axis turned by the spin, then by the roll.
        const double spin = 0.5 * M_PI / 180.0;
        EXPECT_NEAR(m[0], std::cos(roll) * std::cos(spin), 1e-6);
        EXPECT_NEAR(m[1], std::sin(roll) * std::cos(spin), 1e-6);
        EXPECT_NEAR(m[2], -std::sin(spin), 1e-6);
        EXPECT_NEAR(m[4], -std::sin(roll), 1e-6);
        EXPECT_NEAR(m[5], std::cos(roll), 1e-6);
        const int slot =
            first ? (diagonal ? TEX_NIEBLA : TEX_LOGO) : (diagonal ? TEX_COCO2 : TEX_COCO1);
        EXPECT_EQ(cubes[i].texture, textures[slot]);
    }
    // As the Part puts it: cube 1 at x 5.2, cube 9 at x 5.8, before the roll.
    EXPECT_NEAR(std::hypot(cubes[0].modelview[12], cubes[0].modelview[13]), 5.2, 1e-5);
    EXPECT_NEAR(std::hypot(cubes[8].modelview[12], cubes[8].modelview[13]), 5.8, 1e-5);
}

TEST_F(Orbit, TheSpinTurnsEachCubeAboutItsOwnEdge) {
    // A quarter turn about the vertical edge at the cube's origin: the front
    // face swings to point along +x, and the edge stays where it was.
    next_frame_draws(90, 0, 0.2f, false); // radius 0: cube 1 at (4, 0)
    orbit_frame(75000, 0);
    const std::vector<ListCall> cubes = cube_calls();
    ASSERT_FALSE(cubes.empty());
    const GLfloat* m = cubes[0].modelview;
    EXPECT_NEAR(m[12], 4.0, 1e-5);
    EXPECT_NEAR(m[13], 0.0, 1e-5);
    EXPECT_NEAR(m[8], 1.0, 1e-6) << "local +z (the front) now along +x";
    EXPECT_NEAR(m[10], 0.0, 1e-6);
    // Turned about its right front edge the cube swings forward: it spans x 3
    // to 4 at depth 9 to 10 and shows the viewer its left face, which reaches
    // past x = 4 on screen. Turned about its centre it would keep depth 10 to
    // 11 and end on screen where x = 4 does at depth 10.
    const auto& frame = gl_last_frame();
    const ScreenPoint swung = eye_to_screen(3.9, -0.5, -9), beyond = eye_to_screen(4.3, -0.5, -9);
    ASSERT_GT(swung.x, eye_to_screen(4, -0.5, -10).x + 10);
    EXPECT_TRUE(near(frame_pixel(frame, swung.x, swung.y), BACKDROP + LOGO, 2));
    EXPECT_TRUE(near(frame_pixel(frame, beyond.x, beyond.y), BACKDROP, 2));
}

TEST_F(Orbit, CubesAddOntoTheBackdropAndOntoEachOther) {
    struct Case {
        const char* name;
        float radius_before;
        bool growing;
        double axis, diagonal;      // where the front faces of both rings lie
        Rgb axis_sum, diagonal_sum; // what shows there
    };
    const Case cases[] = {
        // r 0: the rings apart, each cube alone on the backdrop.
        {"apart, first ring", 0.2f, false, 4, 1.5, BACKDROP + LOGO, BACKDROP + NIEBLA},
        {"apart, second ring", 0.2f, false, 7, 4.5, BACKDROP + COCO1, BACKDROP + COCO2},
        // r 1.5: r + 4 = 7 - r and r + 1.5 = 4.5 - r, every cube on its partner.
        {"together", 1.3f, true, 5.5, 3, BACKDROP + LOGO + COCO1, BACKDROP + NIEBLA + COCO2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_frame_draws(0, 0, c.radius_before, c.growing);
        orbit_frame(75000, 0);
        const auto& frame = gl_last_frame();
        // The middle of each front face (x - 1 to x, y -1 to 0 from its place).
        const double axis_places[4][2] = {{c.axis, 0}, {0, c.axis}, {-c.axis, 0}, {0, -c.axis}};
        for (const auto& p : axis_places) {
            const ScreenPoint s = eye_to_screen(p[0] - 0.5, p[1] - 0.5, -10);
            if (s.y < 20 || s.y > 580) {
                continue; // above or below the view
            }
            EXPECT_TRUE(near(frame_pixel(frame, s.x, s.y), c.axis_sum, 2)) << p[0] << ", " << p[1];
        }
        const double d = c.diagonal;
        const double diagonal_places[4][2] = {{d, d}, {-d, d}, {-d, -d}, {d, -d}};
        for (const auto& p : diagonal_places) {
            const ScreenPoint s = eye_to_screen(p[0] - 0.5, p[1] - 0.5, -10);
            EXPECT_TRUE(near(frame_pixel(frame, s.x, s.y), c.diagonal_sum, 2))
                << p[0] << ", " << p[1];
        }
        EXPECT_TRUE(near(frame_pixel(frame, 400, 300), BACKDROP, 2)) << "no cube in the middle";
    }
}

TEST_F(Orbit, TheBackdropCoversTheWidthAndLeavesBandsOfClearColourAboveAndBelow) {
    orbit_frame(75000, 0);
    const auto& frame = gl_last_frame();
    // 22 units high at distance 20: from line 14.2 to line 585.8.
    const int top = eye_to_screen(0, 11, -20).y, bottom = eye_to_screen(0, -11, -20).y;
    EXPECT_EQ(top, 14);
    EXPECT_EQ(bottom, 586);
    for (const int x : {0, 200, 600, 799}) { // beside the cubes at the top and bottom
        for (int y = 0; y < top - 1; ++y) {
            ASSERT_EQ(frame_pixel(frame, x, y), BLACK) << x << ", " << y;
            ASSERT_EQ(frame_pixel(frame, x, 599 - y), BLACK) << x << ", " << 599 - y;
        }
        EXPECT_TRUE(near(frame_pixel(frame, x, top + 2), BACKDROP, 2)) << x;
        EXPECT_TRUE(near(frame_pixel(frame, x, bottom - 2), BACKDROP, 2)) << x;
    }
    for (const int y : {100, 300, 500}) { // the full width
        EXPECT_TRUE(near(frame_pixel(frame, 0, y), BACKDROP, 2)) << y;
        EXPECT_TRUE(near(frame_pixel(frame, 799, y), BACKDROP, 2)) << y;
    }
}
