// fountains_test.cpp -- the drifting fountains on real pixels: the first call that only re-arms
// the pool, the backdrop, three fountains of one pool, the drift
#include "gl_test.h"
#include "screen_point.h"

#include "assets/textures.h"
#include "effects/fountains.h"
#include "effects/particles.h"
#include "effects/scenes.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr Rgb MARKER = {0, 64, 192}; // what the previous scene left on the screen

// The scene run once, as the timeline runs it, with what each case reads.
struct FountainsRun {
    std::vector<std::uint8_t> after_first_call; // the back buffer after the first call
    int swaps_of_first_call = -1;
    bool pool_armed = false;
    float first_x = 0, first_y = 0;
    float ay_after_first_frame = 0;
    std::vector<std::uint8_t> first_frame;
    int drawn_frames = 0;
    float last_x = 0, last_y = 0;
    float ay_after_last_frame = 0;
};

const FountainsRun& fountains_run() {
    static const FountainsRun run = [] {
        FountainsRun r;
        gl_test_display_init();
        glClearColor(MARKER.r / 255.0f, MARKER.g / 255.0f, MARKER.b / 255.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        const int swaps = gl_swap_count();
        fountains_frame(90000, 0);
        r.swaps_of_first_call = gl_swap_count() - swaps;
        r.after_first_call = gl_read_frame();
        r.pool_armed = true;
        for (const Particle& p : particles) {
            r.pool_armed = r.pool_armed && p.active == 1 && p.life == 1.0f && p.ay == -0.8f;
        }

        fountains_frame(90000, 0);
        r.first_frame = gl_last_frame();
        r.first_x = fountains.x;
        r.first_y = fountains.y;
        r.ay_after_first_frame = particles[0].ay;

        // The rest of the window at the fastest pace: 26 s of 30 ms frames,
        // the first of them the call that only re-arms.
        gl_test_read_back(false);
        for (r.drawn_frames = 1; r.drawn_frames < 866; ++r.drawn_frames) {
            fountains_frame(90000, 0);
        }
        gl_test_read_back(true);
        r.last_x = fountains.x;
        r.last_y = fountains.y;
        r.ay_after_last_frame = particles[0].ay;
        return r;
    }();
    return run;
}

} // namespace

TEST(Fountains, TheFirstCallOnlyReArmsThePool) {
    const FountainsRun& run = fountains_run();
    EXPECT_EQ(run.swaps_of_first_call, 0);
    EXPECT_TRUE(run.pool_armed);
    // Nothing cleared or drawn: the previous scene's frame is still there.
    EXPECT_EQ(frame_count(run.after_first_call, MARKER, 2), 800 * 600);
}

TEST(Fountains, TheFirstFrameIsDrawnWithThePositionsLoweredOnce) {
    const FountainsRun& run = fountains_run();
    EXPECT_EQ(run.first_x, static_cast<float>(30.0f - 0.07));
    EXPECT_EQ(run.first_y, static_cast<float>(20.0f - 0.05));
}

TEST(Fountains, ThePoolAdvancesThreeStepsPerFrame) {
    const FountainsRun& run = fountains_run();
    // ay grows by 0.01 per step from -0.8, for every particle, reborn or not.
    EXPECT_NEAR(run.ay_after_first_frame, -0.8 + 3 * 0.01, 1e-5);
    EXPECT_NEAR(run.ay_after_last_frame, -0.8 + 3 * 0.01 * run.drawn_frames, 1e-3);
}

TEST(Fountains, TheBackdropFillsTheWidthBetweenTwoBandsOfTheClearColour) {
    const std::vector<std::uint8_t>& frame = fountains_run().first_frame;
    const Rgb backdrop = slot_color(TEX_FONDOM);
    // 22 units of the 23.1 the view holds at distance 20: bands of about 14 pixels.
    for (int x : {2, 200, 400, 797}) {
        EXPECT_TRUE(near(frame_pixel(frame, x, 5), {0, 0, 0})) << x;
        EXPECT_TRUE(near(frame_pixel(frame, x, 594), {0, 0, 0})) << x;
        EXPECT_TRUE(near(frame_pixel(frame, x, 20), backdrop)) << x;
        EXPECT_TRUE(near(frame_pixel(frame, x, 300), backdrop)) << x;
        EXPECT_TRUE(near(frame_pixel(frame, x, 579), backdrop)) << x;
    }
}

TEST(Fountains, ThreeFountainsStandTenUnitsApartAddedOntoTheBackdrop) {
    const FountainsRun& run = fountains_run();
    const std::vector<std::uint8_t>& frame = run.first_frame;
    // A fresh pool stands at each fountain's origin: the particle image times
    // the reset colour (1, 0.5, 0.5), added to the backdrop.
    const Rgb backdrop = slot_color(TEX_FONDOM);
    const Rgb part = slot_color(TEX_PART);
    const Rgb added = {std::min(255, backdrop.r + part.r), std::min(255, backdrop.g + part.g / 2),
                       std::min(255, backdrop.b + part.b / 2)};
    ASSERT_FALSE(near(added, backdrop));
    // The particles stand at depth 40.
    for (float x : {run.first_x - 20, run.first_x - 10, run.first_x}) {
        const ScreenPoint p = eye_to_screen(x, run.first_y, -40);
        EXPECT_TRUE(near(frame_pixel(frame, p.x, p.y), added, 12)) << "fountain at " << x;
    }
    // Between them, and in the middle of the screen, only the backdrop.
    for (float x : {run.first_x - 15, run.first_x - 5}) {
        const ScreenPoint p = eye_to_screen(x, run.first_y, -40);
        EXPECT_TRUE(near(frame_pixel(frame, p.x, p.y), backdrop)) << x;
    }
    EXPECT_TRUE(near(frame_pixel(frame, 400, 300), backdrop));
}

TEST(Fountains, AtTheFastestPaceTheDriftEndsNearTheLowerLeft) {
    const FountainsRun& run = fountains_run();
    EXPECT_EQ(run.drawn_frames, 866);
    EXPECT_NEAR(run.last_x, 30 - 866 * 0.07, 2e-3); // -30.62
    EXPECT_NEAR(run.last_y, 20 - 866 * 0.05, 2e-3); // -23.3
}
