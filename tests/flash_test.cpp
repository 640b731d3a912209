// flash_test.cpp -- the demo's flicker measured as WCAG 2.3.1 counts flashes: no window of 270 x
// 200 pixels (10 degrees of the visual field) flashes more than three times a second over more
// than a quarter of its area, in every frame the real run shows from 6 to 11 s and 63 to 70 s
//
// The rule, as counted here:
// - A pixel's relative luminance is WCAG's: the sRGB channels made linear, then
//   0.2126 R + 0.7152 G + 0.0722 B, from 0 (black) to 1 (white).
// - From one shown frame to the next a pixel rises when its luminance grows by 0.1 or more
//   and the darker, earlier state is below 0.8; it falls when it drops by 0.1 or more to a
//   state below 0.8.
// - A window makes a transition at that frame when more than 25% of its pixels rise (or
//   fall) together. Transitions are counted only where they oppose the window's last one, so
//   a change that takes several frames to happen is one change, not several.
// - A flash is a pair of opposing transitions. More than three flashes a second means more
//   than six transitions within any one second (frames less than 1000 ms apart): seven hold
//   three whole flashes and the first half of a fourth, and are held against the picture.
// - Every window position is tried, at a stride of one pixel: the areas come from integral
//   images of the rising and the falling pixels, four reads per window, so no window can be
//   missed between two that are tried.
// The frames are the ones each iteration leaves on the screen (a Pong burst's last band), at
// the test bench's fastest pace, a frame every 31 ms; the measured figures are printed.
#include "demo_run.h"
#include "run_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double MIN_CHANGE = 0.1;  // of linear relative luminance
constexpr double DARK_BELOW = 0.8;  // the darker state of a change is below this
constexpr double AREA_SHARE = 0.25; // of a window, exceeded
constexpr long SECOND_MS = 1000;    // frames less than this apart share a second
constexpr int MAX_TRANSITIONS = 6;  // three flashes
constexpr int HISTORY_FRAMES = 64;  // transitions are remembered over this many frames

// WCAG's relative luminance of an 8-bit sRGB pixel.
double linear_channel(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct LuminanceTable {
    std::array<double, 256> r, g, b;
    LuminanceTable() {
        for (int c = 0; c < 256; ++c) {
            r[c] = 0.2126 * linear_channel(c);
            g[c] = 0.7152 * linear_channel(c);
            b[c] = 0.0722 * linear_channel(c);
        }
    }
};

// What a run of frames did, by the rule above.
struct FlashFigures {
    int frames = 0;
    int most_transitions = 0; // in one second, in the worst window
    long most_at = -1;        // the frame time that closed that second
    int most_x = -1, most_y = -1;
    double largest_area = 0;                // the most of any window changing one way at once
    std::vector<double> worst_window_areas; // per frame step, the most of any window
    double median_worst_area() const {
        std::vector<double> a = worst_window_areas;
        if (a.empty()) {
            return 0;
        }
        std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
        return a[a.size() / 2];
    }
};

// Counts flashes over every window of a sequence of frames, fed one at a time.
struct FlashCounter {
    int width, height, window_w, window_h;
    std::vector<double> previous;            // luminance of the last frame
    std::vector<long> times;                 // of the frames so far
    std::vector<std::uint32_t> rises, falls; // integral images, (width + 1) x (height + 1)
    std::vector<std::uint64_t> history;      // per window: bit 0 a transition at the last frame
    std::vector<std::int8_t> last_direction; // per window: +1 rose, -1 fell, 0 neither yet
    FlashFigures figures;

    FlashCounter(int w, int h, int ww, int wh)
        : width(w), height(h), window_w(ww), window_h(wh),
          rises(static_cast<std::size_t>(w + 1) * (h + 1)), falls(rises.size()),
          history(static_cast<std::size_t>(w - ww + 1) * (h - wh + 1)),
          last_direction(history.size()) {}

    void add(const std::vector<std::uint8_t>& rgb, long t) {
        static const LuminanceTable lum;
        std::vector<double> now(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < now.size(); ++i) {
            now[i] = lum.r[rgb[i * 3]] + lum.g[rgb[i * 3 + 1]] + lum.b[rgb[i * 3 + 2]];
        }
        ++figures.frames;
        times.push_back(t);
        if (previous.empty()) {
            previous = std::move(now);
            return;
        }
        const int stride = width + 1;
        for (int y = 0; y < height; ++y) {
            std::uint32_t rise_row = 0, fall_row = 0;
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const double before = previous[i], after = now[i];
                rise_row += after - before >= MIN_CHANGE && before < DARK_BELOW;
                fall_row += before - after >= MIN_CHANGE && after < DARK_BELOW;
                const std::size_t at = static_cast<std::size_t>(y + 1) * stride + x + 1;
                rises[at] = rises[at - stride] + rise_row;
                falls[at] = falls[at - stride] + fall_row;
            }
        }
        previous = std::move(now);

        // The frames within the second that ends now, this one included.
        int in_second = 0;
        while (in_second < static_cast<int>(times.size()) &&
               t - times[times.size() - 1 - in_second] < SECOND_MS) {
            ++in_second;
        }
        EXPECT_LE(in_second, HISTORY_FRAMES) << "frames too close together to count";
        const std::uint64_t second_mask =
            in_second >= HISTORY_FRAMES ? ~0ull : (1ull << in_second) - 1;

        const double window_area = double(window_w) * window_h;
        const std::uint32_t over = static_cast<std::uint32_t>(std::floor(window_area * AREA_SHARE));
        std::uint32_t worst = 0;
        const int across = width - window_w + 1;
        for (int y = 0; y + window_h <= height; ++y) {
            for (int x = 0; x < across; ++x) {
                const std::size_t a = static_cast<std::size_t>(y) * stride + x;
                const std::size_t b = a + window_w;
                const std::size_t c = a + static_cast<std::size_t>(window_h) * stride;
                const std::size_t d = c + window_w;
                const std::uint32_t up = rises[d] - rises[b] - rises[c] + rises[a];
                const std::uint32_t down = falls[d] - falls[b] - falls[c] + falls[a];
                worst = std::max({worst, up, down});
                const std::size_t w = static_cast<std::size_t>(y) * across + x;
                std::uint64_t h = history[w] << 1;
                std::int8_t direction = 0;
                // Both at once (half the window lit, half darkened) is one change against
                // the last.
                if (up > over && (last_direction[w] != 1 || down <= over)) {
                    direction = 1;
                } else if (down > over) {
                    direction = -1;
                }
                if (direction != 0 && direction != last_direction[w]) {
                    last_direction[w] = direction;
                    h |= 1;
                    const int count = static_cast<int>(std::bitset<64>(h & second_mask).count());
                    if (count > figures.most_transitions) {
                        figures.most_transitions = count;
                        figures.most_at = t;
                        figures.most_x = x;
                        figures.most_y = y;
                    }
                }
                history[w] = h;
            }
        }
        figures.largest_area = std::max(figures.largest_area, worst / window_area);
        figures.worst_window_areas.push_back(worst / window_area);
    }
};

// --- The rule on made-up frames ---------------------------------------------------------------

// Frames of 80 x 60 with windows of 27 x 20 (540 pixels, a quarter is 135): a grey
// background and a rectangle that is switched between two luminances.
constexpr int SMALL_W = 80, SMALL_H = 60, SMALL_WINDOW_W = 27, SMALL_WINDOW_H = 20;

std::uint8_t grey_for(double luminance) {
    const double v =
        luminance <= 0.0031308 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

struct Patch {
    int x0, y0, x1, y1;
};

std::vector<std::uint8_t> patch_frame(const Patch& p, double inside, double background) {
    std::vector<std::uint8_t> f(SMALL_W * SMALL_H * 3, grey_for(background));
    for (int y = p.y0; y < p.y1; ++y) {
        for (int x = p.x0; x < p.x1; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * SMALL_W + x) * 3;
            f[i] = f[i + 1] = f[i + 2] = grey_for(inside);
        }
    }
    return f;
}

struct MadeUpFlicker {
    const char* what;
    Patch patch;
    std::vector<double> levels; // the patch's luminance frame by frame, repeated
    double background;
    int frame_ms;
    int transitions; // the most in one second in any window
};

const std::vector<MadeUpFlicker> MADE_UP = {
    {"the whole screen, black and white, 16 Hz", {0, 0, 80, 60}, {0, 1}, 0, 31, 33},
    {"a change of 0.12", {0, 0, 80, 60}, {0.02, 0.14}, 0, 31, 33},
    {"a change of 0.08 is none", {0, 0, 80, 60}, {0.02, 0.10}, 0, 31, 0},
    {"between 0.82 and 1: the darker state is too bright", {0, 0, 80, 60}, {0.82, 1}, 0, 31, 0},
    {"between 0.7 and 1", {0, 0, 80, 60}, {0.7, 1}, 0, 31, 33},
    {"150 pixels in the far corner: 28% of the last window", {65, 50, 80, 60}, {0, 1}, 0, 31, 33},
    {"130 pixels in the far corner: 24%", {67, 50, 80, 60}, {0, 1}, 0, 31, 0},
    {"switched every 160 ms: seven changes in a second",
     {0, 0, 80, 60},
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
     0,
     20,
     7},
    {"switched every 180 ms: three flashes a second",
     {0, 0, 80, 60},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     0,
     20,
     6},
    {"a rise over four frames and a fall over four, every 496 ms: five changes a second",
     {0, 0, 80, 60},
     {0, 0.15, 0.3, 0.45, 0.6, 0.45, 0.3, 0.15, 0, 0, 0, 0, 0, 0, 0, 0},
     0,
     31,
     5},
};

TEST(FlashRule, MadeUpFlickersCountAsWcagCountsThem) {
    for (const MadeUpFlicker& m : MADE_UP) {
        FlashCounter counter(SMALL_W, SMALL_H, SMALL_WINDOW_W, SMALL_WINDOW_H);
        for (int i = 0; i < 150; ++i) {
            counter.add(patch_frame(m.patch, m.levels[i % m.levels.size()], m.background),
                        long(i) * m.frame_ms);
        }
        EXPECT_EQ(counter.figures.most_transitions, m.transitions) << m.what;
    }
}

// --- The real run --------------------------------------------------------------------------------

struct Stretch {
    const char* name;
    long from, to;              // iteration start times, both included
    const char* over = nullptr; // why it is known to flash past the threshold, where it does
};

// The two stretches that flicker; FLASH_TEST_STRETCHES=from-to,... (ms) measures others.
std::vector<Stretch> stretches() {
    std::vector<Stretch> out = {{"the opening's fountains", 6000, 11000},
                                {"Pong's mist", 63000, 70000}};
    if (const char* s = std::getenv("FLASH_TEST_STRETCHES")) {
        out.clear();
        long from = 0, to = 0;
        int used = 0;
        for (const char* p = s; std::sscanf(p, "%ld-%ld%n", &from, &to, &used) == 2;) {
            out.push_back({"asked for", from, to});
            p += used;
            p += *p == ',';
        }
    }
    return out;
}

TEST(FlashRun, NoWindowFlashesMoreThanThreeTimesASecondOverAQuarterOfIt) {
    const std::vector<Stretch> all = stretches();
    ASSERT_FALSE(all.empty());
    std::string ranges;
    long last = 0;
    for (const Stretch& s : all) {
        ranges += (ranges.empty() ? "" : ",") + std::to_string(s.from) + "-" + std::to_string(s.to);
        last = std::max(last, s.to);
    }
    const std::string dir = make_temp_dir();
    const DemoRun run = demo_run({{"VSDL_SNAP_SHOWN", ranges},
                                  {"VSDL_SNAP_DIR", dir},
                                  {"VSDL_EVENTS", std::to_string(last + 100) + ":quit"}});
    ASSERT_TRUE(run.exited) << run.stderr_text;
    for (const Stretch& s : all) {
        FlashCounter counter(800, 600, 270, 200);
        for (long t : iterations_in(run, s.from - 1, s.to + 1)) {
            const std::string path = dir + "/shown_" + std::to_string(t) + ".ppm";
            counter.add(run_frame(path), t);
            std::filesystem::remove(path);
        }
        const FlashFigures& f = counter.figures;
        std::printf("%s, %ld to %ld ms: %d frames; at most %d changes (%.1f flashes) in one "
                    "second, in the window at (%d, %d) up to %ld ms; the worst window changing "
                    "%.0f%% at the median frame, %.0f%% at most\n",
                    s.name, s.from, s.to, f.frames, f.most_transitions, f.most_transitions / 2.0,
                    f.most_x, f.most_y, f.most_at, 100 * f.median_worst_area(),
                    100 * f.largest_area);
        EXPECT_GE(f.frames, (s.to - s.from) / 31) << s.name << ": a frame of every iteration";
        if (s.over) {
            // Known, and not the images': this fails once it is mended, to be unmarked.
            EXPECT_GT(f.most_transitions, MAX_TRANSITIONS)
                << s.name << " no longer flashes past the threshold: drop its mark (" << s.over
                << ")";
            continue;
        }
        EXPECT_LE(f.most_transitions, MAX_TRANSITIONS)
            << s.name << ": more than three flashes a second over a quarter of the window at ("
            << f.most_x << ", " << f.most_y << "), in the second up to " << f.most_at << " ms";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
