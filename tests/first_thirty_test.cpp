// first_thirty_test.cpp -- the demo's first thirty seconds end to end, with the generated images:
// one virtual run with snapshots, probed where the scenes say what a viewer sees
//
// One run serves every case: the whole sequence (the run shared with the other readers of it,
// support/whole_run.h), of which these cases read the first 30 s. Snapshots come in pairs at
// 7 and 9 s (a frame and the one after it), since from 6.4 s on the opening's frames alternate
// between re-arming the fountains and drawing them.
#include "box_view.h"
#include "demo_run.h"
#include "gl_test.h"
#include "run_frames.h"
#include "whole_run.h"

#include "assets/textures.h"
#include "display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long SNAPSHOTS[] = {3000, 7000, 7031, 9000, 9031, 13000, 18000, 27000};

const SharedRun& first_thirty() {
    return shared_run({std::begin(SNAPSHOTS), std::end(SNAPSHOTS)});
}

// A snapshot, top row first, as gl_last_frame() gives frames.
std::vector<std::uint8_t> snapshot(long at) {
    return run_snapshot(first_thirty().dir, at);
}

// The frame steps that ran up to the snapshot at `at`, the snapshot's own included.
std::vector<TraceStep> steps_until_snapshot(long at) {
    return steps_until(first_thirty().run, at);
}

long count_steps(const std::vector<TraceStep>& steps, const std::string& name) {
    return std::count_if(steps.begin(), steps.end(),
                         [&](const TraceStep& s) { return s.name == name; });
}

// Where the chase's sprites stand in the snapshot at `at`: the even rows start at 11
// and the odd rows at -10, and every chase frame before it moves them 0.04.
std::pair<float, float> sprite_x_at(long at) {
    const long chase_frames = count_steps(steps_until_snapshot(at), "chase");
    float even = 11.0f, odd = -10.0f;
    for (long i = 0; i < chase_frames; ++i) {
        even -= 0.04f;
        odd += 0.04f;
    }
    return {even, odd};
}

} // namespace

TEST(FirstThirty, TheRunDrawsTheOpeningThenTheChaseInTheirWindows) {
    const DemoRun& run = first_thirty().run;
    ASSERT_EQ(run.status, 0);
    for (const TraceStep& s : run.steps) {
        if (s.at < 11000) {
            ASSERT_EQ(s.name, "opening") << s.at;
        } else if (s.at < 30000) {
            ASSERT_EQ(s.name, "chase") << s.at;
            ASSERT_EQ(s.phase, s.at < 21200 ? 1 : 2) << s.at;
        }
    }
}

TEST(FirstThirty, At3SecondsTheBoxsImageFillsTheScreen) {
    // The box's near face, 4 x 3 at depth 2.5, is larger than the view: the
    // whole screen is spec.bmp, centred, the backdrop hidden behind it.
    const auto frame = snapshot(3000);
    const double difference = box_view_difference(frame, demo_build_dir() + "/data/spec.bmp");
    EXPECT_GE(difference, 0) << "spec.bmp is read";
    EXPECT_LT(difference, 6.0) << "mean difference per channel";
    save_frame_on_failure(frame, "first_thirty_test_3000");
}

TEST(FirstThirty, Around7And9SecondsFountainsShowNearTheCornersEveryOtherFrame) {
    for (const long first : {7000L, 9000L}) {
        // The two snapshots are consecutive frames.
        const std::vector<TraceStep> a = steps_until_snapshot(first);
        const std::vector<TraceStep> b = steps_until_snapshot(first + 31);
        ASSERT_EQ(b.size(), a.size() + 1) << first;
        const auto draw_or_rearm = snapshot(first), other = snapshot(first + 31);
        const int bright_a = bright_away_from_centre(draw_or_rearm);
        const int bright_b = bright_away_from_centre(other);
        const auto& draw = bright_a > bright_b ? draw_or_rearm : other;
        EXPECT_LT(std::min(bright_a, bright_b), 50) << "the re-arm frame shows no particles";
        EXPECT_GT(std::max(bright_a, bright_b), 2000) << "the draw frame shows them";
        // Near the four fountains: the corners of a square of side 40 at
        // depth -40, turned by minus the backdrop's angle at that frame.
        const auto& steps = bright_a > bright_b ? a : b;
        float spin = 0;
        for (const TraceStep& s : steps) {
            spin += s.phase == 1 ? 2.0f : s.phase == 2 ? 1.0f : 2.3f;
        }
        const double angle = -spin * M_PI / 180.0;
        int fountains_on_screen = 0;
        for (const auto& [cx, cy] :
             {std::pair{20.0, 20.0}, {-20.0, 20.0}, {20.0, -20.0}, {-20.0, -20.0}}) {
            const ScreenPoint corner =
                eye_to_screen(cx * std::cos(angle) - cy * std::sin(angle),
                              cx * std::sin(angle) + cy * std::cos(angle), -40);
            int n = 0;
            for (int y = 0; y < SCREEN_HEIGHT; ++y) {
                for (int x = 0; x < SCREEN_WIDTH; ++x) {
                    const Rgb c = frame_pixel(draw, x, y);
                    n += std::hypot(x - corner.x, y - corner.y) < 150 &&
                         std::hypot(x - 400, y - 300) > 150 && std::min({c.r, c.g, c.b}) > 170;
                }
            }
            // A corner turned towards the top or bottom edge lies off screen.
            if (on_screen(corner)) {
                EXPECT_GT(n, 300) << first << ": a fountain near " << corner.x << ", " << corner.y;
                ++fountains_on_screen;
            }
        }
        EXPECT_GE(fountains_on_screen, 2) << first;
        save_frame_on_failure(draw, "first_thirty_test_" + std::to_string(first));
    }
}

TEST(FirstThirty, At13SecondsTheBackdropTurnsOnBehindRowsNotYetIn) {
    const auto frame = snapshot(13000);
    // fondo1's purples cover the screen; the sprites are still off screen.
    int purple = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y += 4) {
        for (int x = 0; x < SCREEN_WIDTH; x += 4) {
            const Rgb c = frame_pixel(frame, x, y);
            purple += c.b > c.g && c.b > 30 ? 1 : 0;
        }
    }
    EXPECT_GT(purple, 200 * 150 / 2);
    save_frame_on_failure(frame, "first_thirty_test_13000");
    // The chase's leaves (hoja.bmp) are probed on the whole run, in finale_run_test.
}

TEST(FirstThirty, At18SecondsTheSpritesAreMaskedWithNoBlackSquareAroundThem) {
    const auto frame = snapshot(18000);
    const auto [even, odd] = sprite_x_at(18000);
    int sprites = 0;
    for (int r = 0; r < 6; ++r) {
        const double x = r % 2 == 0 ? even : odd, y = 3 - r;
        // Inside the round sprite, away from its mouth: yellow.
        const ScreenPoint body = eye_to_screen(r % 2 == 0 ? x - 0.25 : x - 0.75, y - 0.5, -5);
        const ScreenPoint corners[] = {
            eye_to_screen(x - 0.05, y - 0.05, -5), eye_to_screen(x - 0.95, y - 0.05, -5),
            eye_to_screen(x - 0.05, y - 0.95, -5), eye_to_screen(x - 0.95, y - 0.95, -5)};
        if (!on_screen(body)) {
            continue;
        }
        ++sprites;
        const Rgb c = frame_pixel(frame, body.x, body.y);
        EXPECT_TRUE(c.r > 180 && c.g > 120 && c.b < 120)
            << "row " << r << ": " << c.r << " " << c.g << " " << c.b;
        // The quad's corners lie outside the round shape: the backdrop shows
        // there, not the black of the sprite's image or the mask's.
        for (const ScreenPoint& p : corners) {
            if (!on_screen(p)) {
                continue;
            }
            const Rgb k = frame_pixel(frame, p.x, p.y);
            EXPECT_GT(std::max({k.r, k.g, k.b}), 15) << "row " << r << " at " << p.x << ", " << p.y;
            EXPECT_GT(k.b, k.g) << "the backdrop's purple, row " << r;
        }
    }
    EXPECT_EQ(sprites, 6) << "all six rows on screen at 18 s";
    save_frame_on_failure(frame, "first_thirty_test_18000");
}

TEST(FirstThirty, At27SecondsOnlyTheLabelsShowOnBlack) {
    const auto frame = snapshot(27000);
    const auto [even, odd] = sprite_x_at(27000);
    // Each row's label as a 5 x 1 image at depth -5, and its sprite.
    auto covered = [even = even, odd = odd](double ex, double ey) {
        for (int r = 0; r < 6; ++r) {
            const double x = r % 2 == 0 ? even : odd, y = 3 - r;
            const double label_left = r % 2 == 0 ? x : x - 5 - 2.2445 / 2;
            const bool in_row = ey > y - 1 - 0.05 && ey < y + 0.05;
            if (in_row && ((ex > label_left - 0.05 && ex < label_left + 5 + 0.05) ||
                           (ex > x - 1 - 0.05 && ex < x + 0.05))) {
                return true;
            }
        }
        return false;
    };
    int black = 0, outside = 0;
    const double half_height = std::tan(30.0 * M_PI / 180.0) * 5.0;
    for (int py = 2; py < SCREEN_HEIGHT; py += 8) {
        for (int px = 2; px < SCREEN_WIDTH; px += 8) {
            const double ex = (px + 0.5 - 400.0) / 300.0 * half_height;
            const double ey = (300.0 - py - 0.5) / 300.0 * half_height;
            if (covered(ex, ey)) {
                continue;
            }
            ++outside;
            black += frame_pixel(frame, px, py) == Rgb{0, 0, 0} ? 1 : 0;
        }
    }
    EXPECT_GT(outside, 1000);
    EXPECT_EQ(black, outside) << "no backdrop in phase 2";
    EXPECT_LT(frame_count(frame, {0, 0, 0}, 0), SCREEN_WIDTH * SCREEN_HEIGHT * 3 / 4)
        << "the labels show";
    save_frame_on_failure(frame, "first_thirty_test_27000");
}
