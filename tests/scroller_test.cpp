// scroller_test.cpp -- the cube scroller on real pixels: the scroll timing, the empty wall between
// passes, the cells that never show, message cells in front, the whole message read back
#include "gl_test.h"
#include "screen_point.h"

#include "assets/textures.h"
#include "effects/scenes.h"
#include "effects/scroller.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The message as a viewer reads it, top row (grid row 5) first.
// clang-format off
const std::vector<std::string> MESSAGE = {
    "......................#.....",
    "..........#.#.#.#.#...#.....",
    "..........#.#.#.#.#.###.....",
    "..........#.#.#.##..#.#.....",
    "..........#.#.#.#.#.#.#.....",
    "..........#.###.#.#.###.....",
};
// clang-format on
constexpr int SHOWN_ROWS = 5; // grid rows 0 to 4, at y = -2 to 2
constexpr int FRAMES = 450;   // one pass of 29 steps of 15 frames, and the first step of the next

// The colour the drifting fountains leave: the last particle's, its alpha
// whatever its life was. Texturing multiplies every image by it.
constexpr float TINT[4] = {1.0f, 0.75f, 0.5f, 0.3f};

Rgb tinted(int slot) {
    const Rgb c = slot_color(slot);
    return {static_cast<int>(std::lround(c.r * TINT[0])),
            static_cast<int>(std::lround(c.g * TINT[1])),
            static_cast<int>(std::lround(c.b * TINT[2]))};
}

// Where a point at depth d lands on the screen.
int px(double x, double d) {
    return eye_to_screen(x, 0, -d).x;
}
int py(double y, double d) {
    return eye_to_screen(0, y, -d).y;
}

// Centre of the front face of the plain cube of grid column j, display row y:
// it also lies inside the front face of a message cube there.
int cell_px(int j) {
    return px(j - 3.0, 5.0);
}
int cell_py(int y) {
    return py(y - 0.5, 5.0);
}

enum Cell { OTHER = -1, WALL = 0, MESSAGE_CELL = 1 };

struct ScrollFrame {
    int timer_after, column_after;
    int cells[SHOWN_ROWS][SCROLL_GRID_COLUMNS]; // read from the pixels, [grid row][column]
    bool above_wall_empty;                      // nothing where grid row 5 would show
    Rgb background;
    bool row5_holds_message; // the state: the step filled a 1 into grid row 5
};

struct ScrollRun {
    std::vector<ScrollFrame> frames;     // frames[0] is frame 1
    std::vector<std::uint8_t> frame_91;  // after the step with column 6
    std::vector<std::uint8_t> frame_241; // after the step with column 16
};

const ScrollRun& scroll_run() {
    static const ScrollRun run = [] {
        ScrollRun r;
        gl_test_display_init();
        // What the drifting fountains and the flash leave: a white clear
        // colour, additive blending, no depth test, the last particle's colour.
        glClearColor(1, 1, 1, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glColor4fv(TINT);
        for (int n = 1; n <= FRAMES; ++n) {
            scroller_frame(120000, 0);
            const std::vector<std::uint8_t>& frame = gl_last_frame();
            ScrollFrame f{};
            f.timer_after = scroller.timer;
            f.column_after = scroller.column;
            f.background = frame_pixel(frame, 400, 5);
            f.above_wall_empty = true;
            for (int j = 0; j < SCROLL_GRID_COLUMNS; ++j) {
                for (int row = 0; row < SHOWN_ROWS; ++row) {
                    const Rgb c = frame_pixel(frame, cell_px(j), cell_py(row - 2));
                    f.cells[row][j] = near(c, tinted(TEX_LOGO)) ? MESSAGE_CELL
                                      : near(c, tinted(TEX_C5)) ? WALL
                                                                : OTHER;
                }
                f.above_wall_empty =
                    f.above_wall_empty && near(frame_pixel(frame, cell_px(j), 40), f.background);
                f.row5_holds_message = f.row5_holds_message || scroller.grid[5][j] == 1;
            }
            r.frames.push_back(f);
            if (n == 91) {
                r.frame_91 = frame;
            }
            if (n == 241) {
                r.frame_241 = frame;
            }
        }
        return r;
    }();
    return run;
}

// The message column the step of frame n used, or -1 when no step ran in it.
int step_column(const ScrollFrame& f) {
    if (f.timer_after != 0) {
        return -1;
    }
    return f.column_after == 0 ? SCROLL_LAST_COLUMN : f.column_after - 1;
}

bool any_message_cell(const ScrollFrame& f) {
    for (const auto& row : f.cells) {
        for (int cell : row) {
            if (cell == MESSAGE_CELL) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(Scroller, TheBitmapIsTheMessageAsItReads) {
    for (int r = 0; r < SCROLL_ROWS; ++r) {
        std::string row;
        for (int c = 0; c < SCROLL_MESSAGE_COLUMNS; ++c) {
            row += scroll_message[r][c] ? '#' : '.';
        }
        EXPECT_EQ(row, MESSAGE[SCROLL_ROWS - 1 - r]) << "row " << r;
    }
}

TEST(Scroller, StepsComeAtFramesOneSixteenThirtyOneAndOnEveryFifteen) {
    const ScrollRun& run = scroll_run();
    int expected_column = 0;
    for (int n = 1; n <= FRAMES; ++n) {
        const ScrollFrame& f = run.frames[n - 1];
        if ((n - 1) % 15 == 0) {
            EXPECT_EQ(step_column(f), expected_column) << "frame " << n;
            expected_column = expected_column == SCROLL_LAST_COLUMN ? 0 : expected_column + 1;
        } else {
            EXPECT_EQ(step_column(f), -1) << "frame " << n;
        }
    }
    EXPECT_EQ(run.frames.back().column_after, 1) << "column 28, then 0 again";
}

TEST(Scroller, TheFirstFrameIsClearedWhiteAndShowsAnEmptyWallLaterOnesBlack) {
    const ScrollRun& run = scroll_run();
    EXPECT_TRUE(near(run.frames[0].background, {255, 255, 255})) << "the flash's clear colour";
    EXPECT_FALSE(any_message_cell(run.frames[0]));
    for (std::size_t i = 1; i < run.frames.size(); ++i) {
        ASSERT_TRUE(near(run.frames[i].background, {0, 0, 0})) << "frame " << i + 1;
    }
}

TEST(Scroller, EveryShownCellIsAPlainOrAMessageCubeTintedByTheInheritedColour) {
    for (const ScrollFrame& f : scroll_run().frames) {
        for (const auto& row : f.cells) {
            for (int cell : row) {
                ASSERT_NE(cell, OTHER);
            }
        }
    }
    ASSERT_FALSE(near(tinted(TEX_C5), slot_color(TEX_C5)));
}

TEST(Scroller, ElevenStepsOfEmptyWallLieBetweenTwoPasses) {
    const ScrollRun& run = scroll_run();
    int empty_run = 0;
    int longest_empty_run = 0;
    for (const ScrollFrame& f : run.frames) {
        const int column = step_column(f);
        if (column < 0) {
            continue;
        }
        const bool shows = any_message_cell(f);
        EXPECT_EQ(shows, column >= 5 && column <= 22) << "step with column " << column;
        empty_run = shows ? 0 : empty_run + 1;
        longest_empty_run = std::max(longest_empty_run, empty_run);
    }
    // Columns 23 to 28 and 0 to 4; the run ends on the first step of the next pass.
    EXPECT_EQ(longest_empty_run, 6 + 1);
    EXPECT_EQ(empty_run, 6 + 1);
}

TEST(Scroller, TheRightHandColumnAndTheTopGridRowNeverShowAMessageCell) {
    const ScrollRun& run = scroll_run();
    bool row5_filled = false;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const ScrollFrame& f = run.frames[i];
        for (int row = 0; row < SHOWN_ROWS; ++row) {
            EXPECT_EQ(f.cells[row][SCROLL_GRID_COLUMNS - 1], WALL) << "frame " << i + 1;
        }
        EXPECT_TRUE(f.above_wall_empty) << "frame " << i + 1;
        row5_filled = row5_filled || f.row5_holds_message;
    }
    EXPECT_TRUE(row5_filled) << "the step does fill grid row 5";
}

TEST(Scroller, AMessageCellStandsInFrontAndCoversItsNeighbours) {
    const ScrollRun& run = scroll_run();
    // After the step with column 6, grid column 4 holds message column 10 (a
    // full bar) and column 5 the blank column 11.
    ASSERT_EQ(step_column(run.frames[90]), 6);
    const std::vector<std::uint8_t>& frame = run.frame_91;
    const int y = cell_py(0);
    // The message cube at x 0.5 to 1.5, half a unit nearer, looks wider than
    // the plain cube beside it, which is drawn after it: where they overlap
    // the nearer one shows, because the depth test is on.
    const int message_right = px(1.5, 4.5);
    const int plain_left = px(1.5, 5.0);
    ASSERT_LT(plain_left + 4, message_right);
    EXPECT_TRUE(near(frame_pixel(frame, (plain_left + message_right) / 2, y), tinted(TEX_LOGO)));
    EXPECT_TRUE(near(frame_pixel(frame, message_right + 6, y), tinted(TEX_C5)));

    // The same upwards: after the step with column 16, grid column 4 shows
    // message column 20, a message cell at y = 1 under a plain one at y = 2,
    // which is drawn later.
    ASSERT_EQ(step_column(run.frames[240]), 16);
    ASSERT_EQ(run.frames[240].cells[3][4], MESSAGE_CELL);
    ASSERT_EQ(run.frames[240].cells[4][4], WALL);
    const int message_top = py(1.0, 4.5);
    const int plain_bottom = py(1.0, 5.0);
    ASSERT_LT(message_top + 4, plain_bottom);
    const int x = cell_px(4);
    EXPECT_TRUE(
        near(frame_pixel(run.frame_241, x, (message_top + plain_bottom) / 2), tinted(TEX_LOGO)));
    EXPECT_TRUE(near(frame_pixel(run.frame_241, x, message_top - 6), tinted(TEX_C5)));
}

TEST(Scroller, TheWholeMessageReadBackFromTheFramesSpellsTheBitmap) {
    const ScrollRun& run = scroll_run();
    // Every step shows message columns c to c + 5 in grid columns 0 to 5.
    std::vector<std::string> read(SHOWN_ROWS, std::string(SCROLL_MESSAGE_COLUMNS, '?'));
    for (const ScrollFrame& f : run.frames) {
        const int column = step_column(f);
        for (int j = 0; column >= 0 && j < SCROLL_GRID_COLUMNS - 1; ++j) {
            for (int row = 0; row < SHOWN_ROWS; ++row) {
                const char cell = f.cells[row][j] == MESSAGE_CELL ? '#' : '.';
                if (column + j >= SCROLL_MESSAGE_COLUMNS) {
                    EXPECT_EQ(cell, '.') << "beyond the message, step " << column;
                    continue;
                }
                char& seen = read[SHOWN_ROWS - 1 - row][column + j];
                EXPECT_TRUE(seen == '?' || seen == cell) << "column " << column + j;
                seen = cell;
            }
        }
    }
    for (int i = 0; i < SHOWN_ROWS; ++i) {
        EXPECT_EQ(read[i], MESSAGE[i + 1]) << "shown row " << i;
    }
}
