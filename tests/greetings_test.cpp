// greetings_test.cpp -- the greetings and the end screen on real pixels: the title and the two
// groups of slanted plates taking turns, the end image between its black bands
#include "gl_test.h"

#include "assets/textures.h"
#include "effects/greetings.h"
#include "effects/scenes.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// The images of the screen as a viewer sees them placed: each unit square
// (x - 1 to x, y - 1 to y) is rotated by angle, then stretched 4 by 2, at
// distance 10.
struct Placed {
    int slot;
    double angle, x, y;
};
const Placed TITLE = {TEX_SPECIAL, 0, 0, 2};
const std::vector<Placed> FIRST_GROUP = {
    {TEX_BRETHMUN, 20, -0.7, -0.7}, {TEX_DABE, 15, 1.2, -1.5}, {TEX_FERK, -22, 0.7, 1.2}};
const std::vector<Placed> SECOND_GROUP = {{TEX_MURTO, 15, 0, -1.5}, {TEX_KADRY, -15, 1.5, 1.5}};

constexpr int FRAMES = 130;

// The point at depth 10 behind the screen position (sx, sy), in pixels from the top left.
void at_depth_10(double sx, double sy, double* x, double* y) {
    const double half_height = 10 * std::tan(M_PI / 6);
    *x = (sx / 400 - 1) * half_height * 4 / 3;
    *y = (1 - sy / 300) * half_height;
}

bool covers(const Placed& q, double sx, double sy) {
    double x, y;
    at_depth_10(sx, sy, &x, &y);
    const double a = x / 4, b = y / 2; // undo the stretch, then the rotation
    const double r = q.angle * M_PI / 180;
    const double u = a * std::cos(r) + b * std::sin(r);
    const double v = -a * std::sin(r) + b * std::cos(r);
    return u > q.x - 1 && u < q.x && v > q.y - 1 && v < q.y;
}

// 1: the pixel lies inside q with a margin of 1.5 pixels, 0: outside with that margin, -1: on the
// edge.
int placed_at(const Placed& q, int px, int py) {
    int inside = 0;
    for (double dx : {-1.5, 1.5}) {
        for (double dy : {-1.5, 1.5}) {
            inside += covers(q, px + 0.5 + dx, py + 0.5 + dy);
        }
    }
    return inside == 4 ? 1 : inside == 0 ? 0 : -1;
}

// Pixels that break the placement: inside a quad but not its image, or
// outside every quad but not black. Also counts the pixels inside each quad.
int misplaced(const std::vector<std::uint8_t>& frame, const std::vector<Placed>& quads,
              std::vector<int>* inside) {
    int wrong = 0;
    inside->assign(quads.size(), 0);
    for (int py = 0; py < 600; py += 2) {
        for (int px = 0; px < 800; px += 2) {
            const Rgb c = frame_pixel(frame, px, py);
            bool edge = false;
            bool in_any = false;
            for (std::size_t i = 0; i < quads.size(); ++i) {
                const int at = placed_at(quads[i], px, py);
                edge = edge || at < 0;
                if (at == 1) {
                    in_any = true;
                    ++(*inside)[i];
                    wrong += !near(c, slot_color(quads[i].slot));
                }
            }
            if (!edge && !in_any) {
                wrong += !near(c, {0, 0, 0});
            }
        }
    }
    return wrong;
}

struct GreetingsRun {
    std::vector<std::set<int>> shown; // the slots seen in each frame, frames[0] is frame 1
    std::vector<std::uint8_t> frame_1, frame_41;
    std::vector<std::uint8_t> end_1, end_2;
};

const GreetingsRun& greetings_run() {
    static const GreetingsRun run = [] {
        GreetingsRun r;
        gl_test_display_init();
        // What the cube scroller leaves: opaque, depth-tested drawing on a
        // black clear colour, and the fountains' tint as the current colour.
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glColor4f(1.0f, 0.75f, 0.5f, 0.3f);
        for (int n = 1; n <= FRAMES; ++n) {
            greetings_frame(150000, 0);
            const std::vector<std::uint8_t>& frame = gl_last_frame();
            std::set<int> shown;
            for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
                if (frame_count(frame, slot_color(slot)) > 1000) {
                    shown.insert(slot);
                }
            }
            r.shown.push_back(shown);
            if (n == 1) {
                r.frame_1 = frame;
            }
            if (n == 41) {
                r.frame_41 = frame;
            }
        }
        end_frame(172000, 0);
        r.end_1 = gl_last_frame();
        end_frame(172000, 0);
        r.end_2 = gl_last_frame();
        return r;
    }();
    return run;
}

std::set<int> slots_of(const std::vector<Placed>& group) {
    std::set<int> slots = {TITLE.slot};
    for (const Placed& q : group) {
        slots.insert(q.slot);
    }
    return slots;
}

} // namespace

TEST(Greetings, TheGroupsTakeTurnsEveryFortyFrames) {
    const GreetingsRun& run = greetings_run();
    for (int n = 1; n <= FRAMES; ++n) {
        // Frames 1 to 40 the first group, 41 to 80 the second, 81 to 120 the first...
        const bool second = (n - 1) / 40 % 2 == 1;
        EXPECT_EQ(run.shown[n - 1], slots_of(second ? SECOND_GROUP : FIRST_GROUP)) << "frame " << n;
    }
    // 130 frames: after frame 120 the second group became current and the
    // count restarted at 1; frames 121 to 130 counted it to 11.
    EXPECT_EQ(greetings.count, 11);
    EXPECT_TRUE(greetings.showing_second_group);
}

TEST(Greetings, EachPlateIsASlantedParallelogramWhereTheTableSetsIt) {
    const GreetingsRun& run = greetings_run();
    for (const auto& [frame, group] :
         {std::pair{&run.frame_1, &FIRST_GROUP}, std::pair{&run.frame_41, &SECOND_GROUP}}) {
        std::vector<Placed> quads = {TITLE};
        quads.insert(quads.end(), group->begin(), group->end());
        std::vector<int> inside;
        EXPECT_EQ(misplaced(*frame, quads, &inside), 0);
        for (std::size_t i = 0; i < quads.size(); ++i) {
            // A stretched unit square covers 8 units at depth 10, some 8,600
            // pixels, of which every fourth is probed.
            EXPECT_GT(inside[i], 1800) << "slot " << quads[i].slot;
        }
    }
}

TEST(Greetings, AStretchedThenRotatedPlateWouldNotFit) {
    // The probe tells the two orders apart: the same plate as a rotated
    // rectangle misses many pixels of the drawn parallelogram.
    const GreetingsRun& run = greetings_run();
    const Placed ferk = FIRST_GROUP[2];
    int differ = 0;
    for (int py = 0; py < 600; py += 2) {
        for (int px = 0; px < 800; px += 2) {
            double x, y;
            at_depth_10(px + 0.5, py + 0.5, &x, &y);
            const double r = ferk.angle * M_PI / 180;
            const double u = (x * std::cos(r) + y * std::sin(r)) / 4;
            const double v = (-x * std::sin(r) + y * std::cos(r)) / 2;
            const bool rectangle = u > ferk.x - 1 && u < ferk.x && v > ferk.y - 1 && v < ferk.y;
            differ += rectangle != near(frame_pixel(run.frame_1, px, py), slot_color(ferk.slot));
        }
    }
    EXPECT_GT(differ, 200);
}

TEST(EndScreen, SixteenByEightCentredWithBlackBandsAboveAndBelow) {
    const GreetingsRun& run = greetings_run();
    const Rgb image = slot_color(TEX_TALVURI);
    // 8 of the 11.55 units the view holds at distance 10: the image from row
    // 92 to row 507; 16 of 15.4 units: wider than the screen.
    for (int x : {0, 400, 799}) {
        for (int y : {0, 89}) {
            EXPECT_TRUE(near(frame_pixel(run.end_1, x, y), {0, 0, 0})) << x << "," << y;
        }
        for (int y : {95, 300, 504}) {
            EXPECT_TRUE(near(frame_pixel(run.end_1, x, y), image)) << x << "," << y;
        }
        for (int y : {510, 599}) {
            EXPECT_TRUE(near(frame_pixel(run.end_1, x, y), {0, 0, 0})) << x << "," << y;
        }
    }
    EXPECT_EQ(frame_count(run.end_1, image), 800 * (508 - 92));
    EXPECT_EQ(run.end_1, run.end_2) << "the same in every frame";
}
