// finale_run_test.cpp -- the whole sequence on the virtual clock, with the generated data: a
// snapshot inside each window of the timeline showing its scene, the gap that keeps the chase's
// last frame while the song changes, the flash frame by frame, the leaves and the message as the
// images were drawn for them, the tint on the cubes, the end of the run
//
// One run from start to end serves every case (the run shared with the other readers of the
// whole sequence, support/whole_run.h); a second one, cut short, stalls in the flash.
#include "box_view.h"
#include "demo_run.h"
#include "gl_test.h"
#include "picture_files.h"
#include "run_frames.h"
#include "whole_run.h"

#include "assets/textures.h"
#include "effects/scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};
constexpr int PIXELS = 800 * 600;

// The first flash iteration and the stretch around the scroller's start, frame by frame, as
// the shared run saves them too, with the chase's last frames before the gap in which the
// song changes (WHOLE_RUN_SNAP_EVERY).
const char* const FLASH_STRETCHES = "109960-110080,110960-111080";

// The snapshots of the whole run: at least one inside each window of the timeline, two
// frames in a row where the opening's fountains draw every other frame, the leaves of
// the chase, the message passing over the wall.
constexpr long SNAP_AT[] = {3000,   7000,   7031,   9000,   9031,   13000,  15000,
                            18000,  27000,  30500,  45000,  63000,  80000,  90000,
                            110200, 110600, 115000, 118000, 130000, 150000, 172000};

using Finale = SharedRun;

// The fastest pace, the whole run, with the snapshots above among its own.
const Finale& finale() {
    return shared_run({std::begin(SNAP_AT), std::end(SNAP_AT)});
}

// An ordinary fountains frame: the backdrop, with no pixel of the clear
// colour in it, between bands of black at the top and the bottom, over
// which the particles may reach; and the bright spots of the particles.
void expect_fountains_frame(const std::vector<std::uint8_t>& frame, const std::string& what) {
    const int bands =
        count_not_black(frame, 0, 0, 800, 13, 0) + count_not_black(frame, 0, 587, 800, 600, 0);
    EXPECT_LT(bands, 800 * 26 / 2) << what;
    EXPECT_GT(count_not_black(frame, 0, 16, 800, 585, 0), 800 * 569 * 99 / 100) << what;
    EXPECT_GT(frame_count(frame, WHITE, 40), 200) << what << ": the particles";
    EXPECT_LT(frame_count(frame, WHITE, 40), PIXELS / 4) << what;
}

// The flash's sequence of frames from the first flash iteration to the
// scroller's second frame, in the run's own trace and saved frames.
// With one_iteration, exactly one iteration falls in the flash window.
void expect_flash(const DemoRun& run, const std::string& dir, bool one_iteration) {
    const std::vector<long> flash = iterations_in(run, 110000, 110500);
    ASSERT_FALSE(flash.empty());
    if (one_iteration) {
        ASSERT_EQ(flash.size(), 1u);
    } else {
        ASSERT_GE(flash.size(), 16u) << "every 31 ms for 500 ms";
    }
    const std::vector<long> first = swaps_of(run, flash[0]);
    ASSERT_EQ(first.size(), 2u) << "the fountains, then the flash";
    expect_fountains_frame(run_swap_frame(dir, first[0]), "the first flash iteration's fountains");
    EXPECT_EQ(frame_count(run_swap_frame(dir, first[1]), BLACK, 0), PIXELS) << "the flash itself";

    if (flash.size() > 1) {
        for (long index : swaps_of(run, flash[1])) {
            EXPECT_EQ(frame_count(run_swap_frame(dir, index), WHITE, 0), PIXELS)
                << "swap " << index;
        }
    }
    // The last fountains frames, then the scroller: white where the wall
    // leaves the background free in its first frame only.
    const std::vector<long> last_fountains = iterations_in(run, 110960, 111000);
    ASSERT_FALSE(last_fountains.empty());
    for (long t : last_fountains) {
        EXPECT_EQ(frame_count(run_swap_frame(dir, swaps_of(run, t).at(0)), WHITE, 0), PIXELS) << t;
    }
    const std::vector<long> scroller = iterations_in(run, 111000, 111080);
    ASSERT_GE(scroller.size(), 2u);
    const std::vector<std::uint8_t> first_wall =
        run_swap_frame(dir, swaps_of(run, scroller[0]).at(0));
    const std::vector<std::uint8_t> second_wall =
        run_swap_frame(dir, swaps_of(run, scroller[1]).at(0));
    EXPECT_TRUE(near(frame_pixel(first_wall, 400, 5), WHITE, 0));
    EXPECT_TRUE(near(frame_pixel(first_wall, 795, 300), WHITE, 0));
    EXPECT_TRUE(rows_black(second_wall, 0, 40));
    EXPECT_TRUE(near(frame_pixel(second_wall, 795, 300), BLACK, 0));
}

// Mean colour of a rectangle of the frame, and of the middle of an image.
struct Mean {
    double r, g, b;
};
Mean frame_mean(const std::vector<std::uint8_t>& frame, int x0, int y0, int x1, int y1) {
    Mean m{0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb c = frame_pixel(frame, x, y);
            m.r += c.r;
            m.g += c.g;
            m.b += c.b;
        }
    }
    const double n = static_cast<double>((x1 - x0) * (y1 - y0));
    return {m.r / n, m.g / n, m.b / n};
}
Mean image_middle_mean(const RgbImage& image) {
    Mean m{0, 0, 0};
    int n = 0;
    for (int y = image.height / 10; y < image.height * 9 / 10; ++y) {
        for (int x = image.width / 10; x < image.width * 9 / 10; ++x) {
            const std::uint8_t* t =
                image.texels + (static_cast<std::size_t>(y) * image.width + x) * 3;
            m.r += t[0];
            m.g += t[1];
            m.b += t[2];
            ++n;
        }
    }
    return {m.r / n, m.g / n, m.b / n};
}

} // namespace

TEST(FinaleRun, TheSequenceEndsByItselfWithStatusZeroAfter177Seconds) {
    const DemoRun& run = finale().run;
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.traced_status, 0);
    EXPECT_TRUE(run.events.empty()) << "nobody asked it to stop";
    EXPECT_GT(run.exit_at, 177000);
    EXPECT_LT(run.exit_at, 177000 + 31);
    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.steps.back().name, "end");
}

TEST(FinaleRun, TheFlashIsOneBlackFrameThenWhiteUntilTheScrollerClearsBlack) {
    const Finale& f = finale();
    expect_flash(f.run, f.dir, false);
    EXPECT_EQ(frame_count(run_snapshot(f.dir, 110200), WHITE, 0), PIXELS);
    EXPECT_EQ(frame_count(run_snapshot(f.dir, 110600), WHITE, 0), PIXELS)
        << "after the flash window";
}

TEST(FinaleRun, WithOneIterationInTheFlashWindowOneBlackFrameThenWhite) {
    // The same run up to the first flash iteration, then a stall during its
    // pacing wait carries the clock past the flash window.
    const long first_flash = iterations_in(finale().run, 110000, 110500).at(0);
    const std::string dir = make_temp_dir();
    const DemoRun run = demo_run({{"VSDL_STALL", std::to_string(first_flash + 5) + ":600"},
                                  {"VSDL_EVENTS", "111100:quit"},
                                  {"VSDL_SNAP_EVERY", FLASH_STRETCHES},
                                  {"VSDL_SNAP_DIR", dir}});
    ASSERT_EQ(run.status, 0);
    expect_flash(run, dir, true);
}

TEST(FinaleRun, TheScrollerTintsTheWallWithTheFountainsLastColour) {
    const Finale& f = finale();
    // The right-hand column never holds a message cell: its cube at y = 0
    // shows the plain cube image, multiplied by the colour of the fountains'
    // last particle, a reborn one: (1, 0.75, 0.5).
    RgbImage* c5 = image_load((demo_build_dir() + "/" + TEXTURE_FILES[TEX_C5].path).c_str());
    ASSERT_NE(c5, nullptr);
    const Mean image = image_middle_mean(*c5);
    image_free(c5);
    const Mean shown = frame_mean(run_snapshot(f.dir, 115000), 670, 311, 754, 394);
    const double tint[3] = {1.0, 0.75, 0.5};
    const double image_channel[3] = {image.r, image.g, image.b};
    const double shown_channel[3] = {shown.r, shown.g, shown.b};
    int measured = 0;
    for (int ch = 0; ch < 3; ++ch) {
        if (image_channel[ch] > 24) { // too dark a channel tells nothing
            EXPECT_NEAR(shown_channel[ch] / image_channel[ch], tint[ch], 0.08) << "channel " << ch;
            ++measured;
        }
    }
    EXPECT_GE(measured, 2);
}

namespace {

// What identifies each scene in a frame of the real images.

// The chase's sprites, coco1 and coco2: round and yellow.
int sprite_yellow(const std::vector<std::uint8_t>& frame) {
    int n = 0;
    for (int y = 0; y < 600; y += 2) {
        for (int x = 0; x < 800; x += 2) {
            const Rgb c = frame_pixel(frame, x, y);
            n += c.r > 180 && c.g > 120 && c.b < 120;
        }
    }
    return n * 4;
}

// The purples of the spinning backdrop, fondo1.
int backdrop_purple(const std::vector<std::uint8_t>& frame) {
    int n = 0;
    for (int y = 0; y < 600; y += 2) {
        for (int x = 0; x < 800; x += 2) {
            const Rgb c = frame_pixel(frame, x, y);
            n += c.b > c.g && c.b > 30;
        }
    }
    return n * 4;
}

using Frame = std::vector<std::uint8_t>;

void probe_box(const Finale&, long, const Frame& frame) {
    const double difference = box_view_difference(frame, demo_build_dir() + "/data/spec.bmp");
    EXPECT_GE(difference, 0) << "spec.bmp is read";
    EXPECT_LT(difference, 6.0) << "mean difference per channel";
}

// The backdrop behind the box, and the fountains of part.bmp in one of two frames in a row.
void probe_opening_fountains(const Finale& f, long at, const Frame& frame) {
    EXPECT_GT(backdrop_purple(frame), PIXELS * 8 / 10);
    ASSERT_EQ(steps_until(f.run, at + 31).size(), steps_until(f.run, at).size() + 1)
        << "two frames in a row";
    const int a = bright_away_from_centre(frame);
    const int b = bright_away_from_centre(run_snapshot(f.dir, at + 31));
    EXPECT_LT(std::min(a, b), 50) << "the re-arm frame shows no particles";
    EXPECT_GT(std::max(a, b), 2000) << "the draw frame shows them";
}

void probe_chase_backdrop(const Finale&, long, const Frame& frame) {
    EXPECT_GT(backdrop_purple(frame), PIXELS * 6 / 10);
    EXPECT_GT(sprite_yellow(frame), 6 * 2000) << "six rows of sprites";
}

// The song changes in the gap: nothing is drawn, the screen keeps the chase's last frame.
void probe_gap(const Finale& f, long, const Frame&) {
    const DemoRun& run = f.run;
    int pacman_loads = 0;
    for (const TraceLoad& load : run.loads) {
        if (load.path == "data/pacman.mid") {
            ++pacman_loads;
            EXPECT_TRUE(load.ok);
            EXPECT_GT(load.at, 23700);
            EXPECT_LT(load.at, 24000);
        }
    }
    EXPECT_EQ(pacman_loads, 1);
    EXPECT_EQ(std::count_if(run.plays.begin(), run.plays.end(),
                            [](long at) { return at > 23700 && at < 24000; }),
              1);
    for (const TraceStep& step : run.steps) {
        EXPECT_FALSE(step.at >= 21200 && step.at <= 25000) << step.name << " at " << step.at;
    }
    const TraceSwap* last = nullptr;
    for (const TraceSwap& swap : run.swaps) {
        EXPECT_FALSE(swap.now >= 21200 && swap.now <= 25000) << "swap at " << swap.now;
        if (swap.frame_start < 21200) {
            last = &swap;
        }
    }
    ASSERT_NE(last, nullptr);
    ASSERT_GT(last->frame_start, 21150) << "a frame of the stretch saved";
    const std::vector<TraceStep> steps = steps_until(run, last->frame_start);
    EXPECT_EQ(steps.back().name, "chase");
    EXPECT_EQ(steps.back().phase, 1);
    // The backdrop has gone at 20.5 s: the six rows of sprites on black.
    const Frame kept = run_swap_frame(f.dir, last->index);
    EXPECT_GT(sprite_yellow(kept), 6 * 2000);
    EXPECT_GT(frame_count(kept, BLACK, 0), PIXELS / 4);
}

// The labels trail their sprites, which have left the screen by now: on black.
void probe_chase_on_black(const Finale&, long, const Frame& frame) {
    EXPECT_GT(frame_count(frame, BLACK, 0), PIXELS / 4) << "no backdrop";
    EXPECT_GT(PIXELS - frame_count(frame, BLACK, 12), PIXELS / 4) << "the labels";
}

void probe_white_table(const Finale&, long, const Frame& frame) {
    EXPECT_EQ(count_coloured(frame), 0) << "white on black";
    EXPECT_GT(frame_count(frame, WHITE, 0), PIXELS / 50);
}

// The first burst: the mist across the middle, lines 296 to 333, and black elsewhere.
void probe_mist(const Finale&, long, const Frame& frame) {
    EXPECT_EQ(count_not_black(frame, 0, 0, 800, 290, 0), 0);
    EXPECT_EQ(count_not_black(frame, 0, 340, 800, 600, 0), 0);
    EXPECT_GT(count_not_black(frame, 0, 297, 800, 333, 0), 800 * 36 * 9 / 10);
}

// The tunnel behind the cubes covers the middle; the clear colour shows above and below.
void probe_orbit(const Finale&, long, const Frame& frame) {
    EXPECT_GT(count_not_black(frame, 0, 16, 800, 585, 0), 800 * 569 * 99 / 100);
    EXPECT_GT(800 * 26 - count_not_black(frame, 0, 0, 800, 13, 0) -
                  count_not_black(frame, 0, 587, 800, 600, 0),
              800 * 26 * 8 / 10);
    EXPECT_GT(sprite_yellow(frame), 2000) << "the cubes' sprite faces";
}

void probe_fountains(const Finale&, long at, const Frame& frame) {
    expect_fountains_frame(frame, "at " + std::to_string(at));
}

void probe_white(const Finale&, long, const Frame& frame) {
    EXPECT_EQ(frame_count(frame, WHITE, 0), PIXELS);
}

// The wall, here and again later in the scene.
void probe_wall(const Finale& f, long, const Frame& frame) {
    for (const Frame& wall : {frame, run_snapshot(f.dir, 130000)}) {
        EXPECT_TRUE(rows_black(wall, 0, 40));
        EXPECT_EQ(count_not_black(wall, 770, 0, 800, 600), 0) << "right of the wall";
        // The wall's cubes fill the middle from row 92 (the top of the top row) down.
        EXPECT_GT(count_not_black(wall, 40, 100, 760, 600), 720 * 500 * 9 / 10);
    }
}

void probe_greetings(const Finale&, long, const Frame& frame) {
    // The title covers x -4 to 0, y 2 to 4 at distance 10.
    EXPECT_GT(count_not_black(frame, 192, 92, 400, 196), 0);
    for (auto [x, y] : {std::pair{400, 300}, {2, 300}, {400, 2}, {2, 2}}) {
        EXPECT_TRUE(near(frame_pixel(frame, x, y), BLACK, 12)) << x << "," << y;
    }
    EXPECT_GT(count_not_black(frame, 0, 0, 800, 600), 4 * 8000) << "the title and the plates";
}

void probe_end(const Finale&, long, const Frame& frame) {
    EXPECT_TRUE(rows_black(frame, 0, 88));
    EXPECT_TRUE(rows_black(frame, 512, 600));
    EXPECT_GT(count_not_black(frame, 0, 96, 800, 504), 800 * 408 / 2);
}

// A window of the timeline, the snapshot inside it and what the frame must show.
struct Window {
    int row;
    long after, before; // the open window
    long at;            // the snapshot
    const char* step;   // a step the snapshot's iteration runs; nullptr: none (the gap)
    int phase;
    void (*probe)(const Finale&, long at, const Frame& frame);
};

const Window WINDOWS[] = {
    {1, -1, 5000, 3000, "opening", 1, probe_box},
    {2, 5000, 8000, 7000, "opening", 2, probe_opening_fountains},
    {3, 8000, 11000, 9000, "opening", 3, probe_opening_fountains},
    {4, 11000, 21200, 18000, "chase", 1, probe_chase_backdrop},
    {5, 23700, 24000, 23700, nullptr, 0, probe_gap},
    {6, 25000, 30000, 27000, "chase", 2, probe_chase_on_black},
    {7, 30000, 31000, 30500, "pong", 1, probe_white_table},
    {8, 31000, 63000, 45000, "pong", 2, probe_white_table},
    {9, 63000, 70000, 63000, "pong", 3, probe_mist},
    {10, 70000, 85000, 80000, "orbit", 0, probe_orbit},
    {11, 85000, 111000, 90000, "fountains", 0, probe_fountains},
    {12, 110000, 110500, 110200, "flash", 0, probe_white},
    {13, 111000, 147000, 115000, "scroller", 0, probe_wall},
    {14, 147000, 170000, 150000, "greetings", 0, probe_greetings},
    {15, 170000, 177000, 172000, "end", 0, probe_end},
};

void PrintTo(const Window& w, std::ostream* os) {
    *os << "row " << w.row << " (" << w.after << ", " << w.before << ") at " << w.at;
}

class Windows : public ::testing::TestWithParam<Window> {};

} // namespace

TEST_P(Windows, ASnapshotInsideEachWindowShowsItsScene) {
    const Window& w = GetParam();
    const Finale& f = finale();
    if (!w.step) {
        w.probe(f, w.at, {});
        return;
    }
    // The snapshot's iteration: the first at or after its time.
    long iteration = -1;
    for (const TraceIter& iter : f.run.iters) {
        if (iter.at >= w.at && !swaps_of(f.run, iter.at).empty()) {
            iteration = iter.at;
            break;
        }
    }
    ASSERT_GT(iteration, w.after);
    ASSERT_LT(iteration, w.before);
    EXPECT_TRUE(std::any_of(f.run.steps.begin(), f.run.steps.end(),
                            [&](const TraceStep& s) {
                                return s.at == iteration && s.name == w.step && s.phase == w.phase;
                            }))
        << "no " << w.step << " " << w.phase << " at " << iteration;
    const Frame frame = run_snapshot(f.dir, w.at);
    w.probe(f, w.at, frame);
    save_frame_on_failure(frame, "finale_run_test_row" + std::to_string(w.row));
}

INSTANTIATE_TEST_SUITE_P(Sequence, Windows, ::testing::ValuesIn(WINDOWS),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return "row" + std::to_string(info.param.row) + "_" +
                                    (info.param.step ? info.param.step : "gap");
                         });

namespace {

double luminance(Rgb c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

double mean_luminance(const Frame& frame, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += luminance(frame_pixel(frame, x, y));
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

} // namespace

TEST(SequenceRun, WhileTheMessagePassesItsCellsAreTheBrightestOfTheWall) {
    // logo.bmp on the message cells, c5.bmp on the rest of the wall, both under the tint
    // the fountains left. Which cells hold the message follows from the frames drawn: a
    // step every 15 frames from the first, with the message column it reached.
    const Finale& f = finale();
    for (long at : {118000L, 130000L}) {
        const std::vector<TraceStep> steps = steps_until(f.run, at);
        const long frames = std::count_if(steps.begin(), steps.end(),
                                          [](const TraceStep& s) { return s.name == "scroller"; });
        ASSERT_GT(frames, 0) << at;
        const int column =
            static_cast<int>((frames - 1) / (SCROLL_PERIOD + 1)) % (SCROLL_LAST_COLUMN + 1);
        const Frame frame = run_snapshot(f.dir, at);
        double darkest_message = 1e9, brightest_wall = -1;
        int message_cells = 0;
        for (int y = -2; y <= 2; ++y) {
            for (int j = 0; j < SCROLL_GRID_COLUMNS; ++j) {
                const int c = column + j;
                const bool message = j < SCROLL_GRID_COLUMNS - 1 && c < SCROLL_MESSAGE_COLUMNS &&
                                     scroll_message[y + 2][c] == 1;
                // The middle of the plain cube's front face, which a message cube covers.
                const ScreenPoint centre = eye_to_screen(j - 3.0, y - 0.5, -5.0);
                const double shown = mean_luminance(frame, centre.x - 30, centre.y - 30,
                                                    centre.x + 30, std::min(centre.y + 30, 600));
                if (message) {
                    ++message_cells;
                    darkest_message = std::min(darkest_message, shown);
                } else {
                    brightest_wall = std::max(brightest_wall, shown);
                }
            }
        }
        EXPECT_GE(message_cells, 4) << at << ": the message is passing";
        // The darkest message cell outshines the brightest plain one by a margin.
        EXPECT_GT(darkest_message, 1.25 * brightest_wall) << at;
        save_frame_on_failure(frame, "finale_run_test_message_" + std::to_string(at));
    }
}

TEST(SequenceRun, BeforeTheFountainStopsNoLeafOfTheChaseShowsAsABlackSquare) {
    // From its second frame the chase draws opaque: hoja.bmp's ground shows round each
    // leaf. A black square is a block of near-black pixels; the backdrop has none.
    const Finale& f = finale();
    for (long at : {13000L, 15000L}) {
        const Frame frame = run_snapshot(f.dir, at);
        int leaf = 0;
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                const Rgb c = frame_pixel(frame, x, y);
                leaf += c.r > 150 && c.g > 80 && c.b < 90; // orange and gold
            }
        }
        EXPECT_GT(leaf, 1000) << at << ": the leaves fly";
        constexpr int BLOCK = 4;
        int black_blocks = 0;
        for (int y = 0; y + BLOCK <= 600; y += BLOCK) {
            for (int x = 0; x + BLOCK <= 800; x += BLOCK) {
                bool black = true;
                for (int dy = 0; dy < BLOCK && black; ++dy) {
                    for (int dx = 0; dx < BLOCK && black; ++dx) {
                        const Rgb c = frame_pixel(frame, x + dx, y + dy);
                        black = std::max({c.r, c.g, c.b}) < 24;
                    }
                }
                black_blocks += black;
            }
        }
        EXPECT_EQ(black_blocks, 0) << at;
        save_frame_on_failure(frame, "finale_run_test_leaves_" + std::to_string(at));
    }
}
