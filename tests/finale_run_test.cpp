// finale_run_test.cpp -- the finale in the whole sequence on the virtual clock, with the generated
// data: the flash frame by frame, a snapshot inside each finale window, the tint on the cubes,
// the end of the run
#include "demo_run.h"
#include "gl_test.h"
#include "picture_files.h"
#include "run_frames.h"

#include "assets/textures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};
constexpr int PIXELS = 800 * 600;

// The first flash iteration and the stretch around the scroller's start, frame by frame.
const char* const FLASH_STRETCHES = "109960-110080,110960-111080";

struct Finale {
    DemoRun run;
    std::string dir;
};

// The fastest pace, the whole run, with a snapshot inside each window of the finale.
const Finale& finale() {
    static const Finale finale = [] {
        Finale f;
        f.dir = make_temp_dir();
        f.run = demo_run({{"VSDL_SNAP_AT", "90000,110200,110600,115000,130000,150000,172000"},
                          {"VSDL_SNAP_EVERY", FLASH_STRETCHES},
                          {"VSDL_SNAP_DIR", f.dir}});
        return f;
    }();
    return finale;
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

TEST(FinaleRun, TheFountainsDriftOverTheBackdrop) {
    expect_fountains_frame(run_snapshot(finale().dir, 90000), "at 90 s");
}

TEST(FinaleRun, TheScrollerShowsAWallOfTintedCubesOnBlack) {
    const Finale& f = finale();
    for (long at : {115000L, 130000L}) {
        const std::vector<std::uint8_t> frame = run_snapshot(f.dir, at);
        EXPECT_TRUE(rows_black(frame, 0, 40)) << at;
        EXPECT_EQ(count_not_black(frame, 770, 0, 800, 600), 0) << at << ": right of the wall";
        // The wall's cubes fill the middle from row 92 (the top of the top row) down.
        EXPECT_GT(count_not_black(frame, 40, 100, 760, 600), 720 * 500 * 9 / 10) << at;
    }

    // The right-hand column never holds a message cell: its cube at y = 0
    // shows the plain cube image, multiplied by the colour of the fountains'
    // last particle, a reborn one: (1, 0.75, 0.5).
    RgbImage* c5 = image_load((demo_build_dir() + "/" + TEXTURE_PATHS[TEX_C5]).c_str());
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

TEST(FinaleRun, TheGreetingsShowTheTitleAndPlatesOnBlack) {
    const std::vector<std::uint8_t> frame = run_snapshot(finale().dir, 150000);
    // The title covers x -4 to 0, y 2 to 4 at distance 10.
    EXPECT_GT(count_not_black(frame, 192, 92, 400, 196), 0);
    for (auto [x, y] : {std::pair{400, 300}, {2, 300}, {400, 2}, {2, 2}}) {
        EXPECT_TRUE(near(frame_pixel(frame, x, y), BLACK, 12)) << x << "," << y;
    }
    EXPECT_GT(count_not_black(frame, 0, 0, 800, 600), 4 * 8000) << "the title and the plates";
}

TEST(FinaleRun, TheEndScreenStandsBetweenBlackBands) {
    const std::vector<std::uint8_t> frame = run_snapshot(finale().dir, 172000);
    EXPECT_TRUE(rows_black(frame, 0, 88));
    EXPECT_TRUE(rows_black(frame, 512, 600));
    EXPECT_GT(count_not_black(frame, 0, 96, 800, 504), 800 * 408 / 2);
}
