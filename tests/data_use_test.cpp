// data_use_test.cpp -- the generated images where their scenes draw them: under the fountains'
// tints, over the backdrops, as mask and sprite on real GL, and at the shape each use draws
// them, where their designs must keep reading
//
// What the generator writes (format, sizes, determinism) is data_test.cpp's.
#include "data_images.h"
#include "demo_run.h"
#include "gl_test.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// ------------------------------------------------------------------ in their scenes

// The colours the fountains' particles carry: a re-armed pool starts in the
// first, a reborn particle takes the second. The scroller's cubes are drawn in
// the second (the drifting fountains' last particle), the chase's leaves in
// both.
struct Tint {
    const char* name;
    float r, g, b;
};
constexpr Tint TINT_REBORN = {"reborn", 1.0f, 0.75f, 0.5f};
constexpr Tint TINT_REARMED = {"re-armed", 1.0f, 0.5f, 0.5f};

// Rec. 709 luminance, 0..1, of a texel multiplied by the tint.
float tinted_luminance(Rgb c, const Tint& t) {
    return (0.2126f * c.r * t.r + 0.7152f * c.g * t.g + 0.0722f * c.b * t.b) / 255.0f;
}

std::vector<float> tinted_luminances(const Parsed& p, const Tint& t) {
    std::vector<float> out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            out.push_back(tinted_luminance(texel(p, x, y), t));
        }
    }
    return out;
}

float mean(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) {
        sum += x;
    }
    return static_cast<float>(sum / v.size());
}

// The value below which the given share of v lies.
float percentile(std::vector<float> v, float share) {
    const std::size_t at = static_cast<std::size_t>(share * (v.size() - 1));
    std::nth_element(v.begin(), v.begin() + at, v.end());
    return v[at];
}

// The scroller draws its message cells with logo.bmp and the rest of the wall
// with c5.bmp, both opaque and in the reborn colour, which darkens blue.
TEST(ImagesInScenes, ScrollerMessageTileIsTwiceAsBrightAsTheWallUnderTheFountainTint) {
    const Parsed logo = load("logo.bmp"), wall = load("c5.bmp");
    ASSERT_TRUE(logo.ok && wall.ok);
    const float message = mean(tinted_luminances(logo, TINT_REBORN));
    const float rest = mean(tinted_luminances(wall, TINT_REBORN));
    EXPECT_GE(message, 2.0f * rest) << "message " << message << ", wall " << rest;
}

// c5.bmp is also the label of a chase row, drawn in the same colours until the
// fountain stops: its pale letters (the brightest twentieth) must stand out of the
// dark panel (the median) that makes the wall recede.
TEST(ImagesInScenes, WallTileStillReadsAsAChaseLabelUnderTheFountainTint) {
    const Parsed wall = load("c5.bmp");
    ASSERT_TRUE(wall.ok);
    for (const Tint& tint : {TINT_REBORN, TINT_REARMED}) {
        SCOPED_TRACE(tint.name);
        const std::vector<float> l = tinted_luminances(wall, tint);
        const float letters = percentile(l, 0.95f), panel = percentile(l, 0.5f);
        EXPECT_GE(letters, 4.0f * panel) << "letters " << letters << ", panel " << panel;
        EXPECT_GE(letters, 0.4f);
    }
}

// From the chase's second frame on its particles are opaque squares over the
// backdrop, multiplied by the particle's colour: a near-black texel (every
// channel under a tenth) shows as a black patch.
TEST(ImagesInScenes, ChaseLeafDrawnOpaqueIsUnderATenthNearBlack) {
    const Parsed p = load("hoja.bmp");
    ASSERT_TRUE(p.ok);
    for (const Tint& tint : {TINT_REBORN, TINT_REARMED}) {
        SCOPED_TRACE(tint.name);
        int near_black = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const Rgb c = texel(p, x, y);
                near_black += c.r * tint.r < 25.5f && c.g * tint.g < 25.5f && c.b * tint.b < 25.5f;
            }
        }
        EXPECT_LT(near_black, p.width * p.height / 10) << near_black;
    }
}

// The leaf's square shows whole over the turning backdrop (drawn untinted, of
// which the screen sees the middle half): its edge must read as the leaf's own
// margin, not as a dark tile around a leaf. Under both fountain colours the
// border (the outer 4 texels) keeps at least 0.6 of the middle's brightness,
// and even its darkest tenth is twice as bright as the backdrop's median.
TEST(ImagesInScenes, ChaseLeafSquareShowsWholeSoItsEdgeIsLeafBrightAndStandsOutOfTheBackdrop) {
    const Parsed leaf = load("hoja.bmp"), backdrop = load("fondo1.bmp");
    ASSERT_TRUE(leaf.ok && backdrop.ok);
    std::vector<float> behind;
    for (int y = backdrop.height / 4; y < backdrop.height * 3 / 4; ++y) {
        for (int x = backdrop.width / 4; x < backdrop.width * 3 / 4; ++x) {
            behind.push_back(tinted_luminance(texel(backdrop, x, y), {"white", 1, 1, 1}));
        }
    }
    const float backdrop_median = percentile(behind, 0.5f);
    for (const Tint& tint : {TINT_REBORN, TINT_REARMED}) {
        SCOPED_TRACE(tint.name);
        std::vector<float> edge, middle;
        const int border = 4;
        for (int y = 0; y < leaf.height; ++y) {
            for (int x = 0; x < leaf.width; ++x) {
                const float l = tinted_luminance(texel(leaf, x, y), tint);
                const int to_edge = std::min({x, y, leaf.width - 1 - x, leaf.height - 1 - y});
                (to_edge < border ? edge : middle).push_back(l);
            }
        }
        EXPECT_GE(mean(edge), 0.6f * mean(middle))
            << "edge " << mean(edge) << ", middle " << mean(middle);
        EXPECT_GE(percentile(edge, 0.1f), 2.0f * backdrop_median)
            << "edge " << percentile(edge, 0.1f) << ", backdrop " << backdrop_median;
    }
}

// The chase draws its labels opaque over the turning backdrop, and after
// 20.5 s over black: every texel of the rectangle shows. The plate or its
// frame runs to every edge, so no texel is near black (every channel under
// 20 of 255), and each corner (8 by 2 texels, about 2 pixels square on
// screen) is no darker than half the label's median: a frame, not a gap.
TEST(ImagesInScenes, ChaseLabelsDrawnOpaqueFillTheirRectangleWithNoBlackCorners) {
    for (const char* file : {"c1.bmp", "c2.bmp", "c3.bmp", "c4.bmp", "c5.bmp", "c6.bmp"}) {
        SCOPED_TRACE(file);
        const Parsed p = load(file);
        ASSERT_TRUE(p.ok);
        int near_black = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const Rgb c = texel(p, x, y);
                near_black += std::max({c.r, c.g, c.b}) < 20;
            }
        }
        EXPECT_EQ(near_black, 0);
        const float median_lum = percentile(tinted_luminances(p, {"white", 1, 1, 1}), 0.5f);
        for (const auto& [cx, cy] :
             {std::pair{0, 0}, {p.width - 8, 0}, {0, p.height - 2}, {p.width - 8, p.height - 2}}) {
            float sum = 0;
            for (int y = cy; y < cy + 2; ++y) {
                for (int x = cx; x < cx + 8; ++x) {
                    sum += tinted_luminance(texel(p, x, y), {"white", 1, 1, 1});
                }
            }
            EXPECT_GE(sum / 16, 0.5f * median_lum) << "corner at " << cx << "," << cy;
        }
    }
}

// The orbit adds logo.bmp in white over the tunnel of mivo.bmp: even over the
// tunnel's brighter tones (the brightest tenth of each channel) the sum stays
// gold, with hardly a texel saturated to white.
TEST(ImagesInScenes, OrbitCubesAddTheLogoOverTheTunnelWithoutWashingOutToWhite) {
    const Parsed logo = load("logo.bmp"), tunnel = load("mivo.bmp");
    ASSERT_TRUE(logo.ok && tunnel.ok);
    std::array<std::vector<float>, 3> channels;
    for (int y = 0; y < tunnel.height; ++y) {
        for (int x = 0; x < tunnel.width; ++x) {
            const Rgb c = texel(tunnel, x, y);
            channels[0].push_back(c.r);
            channels[1].push_back(c.g);
            channels[2].push_back(c.b);
        }
    }
    const Rgb bright = {static_cast<int>(percentile(channels[0], 0.9f)),
                        static_cast<int>(percentile(channels[1], 0.9f)),
                        static_cast<int>(percentile(channels[2], 0.9f))};
    int white = 0;
    double blue = 0, red = 0;
    for (int y = 0; y < logo.height; ++y) {
        for (int x = 0; x < logo.width; ++x) {
            const Rgb c = texel(logo, x, y);
            const Rgb sum = {std::min(c.r + bright.r, 255), std::min(c.g + bright.g, 255),
                             std::min(c.b + bright.b, 255)};
            white += sum.r >= 250 && sum.g >= 250 && sum.b >= 250;
            red += sum.r;
            blue += sum.b;
        }
    }
    EXPECT_LT(white, logo.width * logo.height / 50) << white;
    EXPECT_GT(red, 1.3 * blue);
}

// ------------------------------------------------------------------ on real GL

// The whole 800 x 600 frame, one unit a pixel from the bottom left, textured, with no
// depth test and no culling.
void draw_on_screen_pixels() {
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
}

GLuint upload(const Parsed& p, GLint filter = GL_NEAREST) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, p.width, p.height, 0, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    return name;
}

void draw_texel_exact(GLuint texture, int size) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(size, 0);
    glTexCoord2f(1, 1);
    glVertex2f(size, size);
    glTexCoord2f(0, 1);
    glVertex2f(0, size);
    glEnd();
}

// The chase's two passes over a coloured frame: the mask cuts the shape out,
// the sprite fills it, and everywhere else the frame is left as it was.
TEST(SpritesOnGl, MaskThenSpriteShowsTheSpriteOverAnUntouchedBackground) {
    ASSERT_TRUE(gl_test_open());
    draw_on_screen_pixels();
    glEnable(GL_BLEND);
    glColor4ub(255, 255, 255, 255);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const Rgb background = {64, 128, 191};
    for (const SpritePair& pair : SPRITES) {
        SCOPED_TRACE(pair.sprite);
        const Parsed sprite = load(pair.sprite), mask = load(pair.mask);
        ASSERT_TRUE(sprite.ok && mask.ok);
        const GLuint sprite_tex = upload(sprite), mask_tex = upload(mask);
        glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        draw_texel_exact(mask_tex, sprite.width);
        glBlendFunc(GL_ONE, GL_ONE);
        draw_texel_exact(sprite_tex, sprite.width);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(sprite.width) * sprite.height * 3);
        glReadPixels(0, 0, sprite.width, sprite.height, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
        int wrong = 0;
        for (int y = 0; y < sprite.height; ++y) {
            for (int x = 0; x < sprite.width; ++x) {
                const std::uint8_t* f =
                    &frame[(static_cast<std::size_t>(y) * sprite.width + x) * 3];
                const Rgb got = {f[0], f[1], f[2]};
                const Rgb s = texel(sprite, x, y);
                wrong += !near(got, is_black(s) ? background : s, 3);
            }
        }
        EXPECT_EQ(wrong, 0);
        glDeleteTextures(1, &sprite_tex);
        glDeleteTextures(1, &mask_tex);
    }
}

// ------------------------------------------------------------------ at the shape they are drawn

// An image as the screen shows it: drawn on real GL as a w x h quad of the
// 800 x 600 frame, filtered as the demo filters (GL_LINEAR both ways, no
// mipmaps), multiplied by the colour it is drawn in, and read back as Rec. 709
// luminance, 0..1, bottom row first.
struct Shown {
    int width = 0, height = 0;
    std::vector<float> lum;
    float at(int x, int y) const { return lum[static_cast<std::size_t>(y) * width + x]; }
};

Shown draw_at_shape(const Parsed& p, int w, int h, const Tint& tint) {
    draw_on_screen_pixels();
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLuint texture = upload(p, GL_LINEAR);
    glColor4f(tint.r, tint.g, tint.b, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(w, 0);
    glTexCoord2f(1, 1);
    glVertex2f(w, h);
    glTexCoord2f(0, 1);
    glVertex2f(0, h);
    glEnd();
    glColor4f(1, 1, 1, 1);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    glDeleteTextures(1, &texture);
    Shown s{w, h, {}};
    for (std::size_t i = 0; i < frame.size(); i += 3) {
        s.lum.push_back((0.2126f * frame[i] + 0.7152f * frame[i + 1] + 0.0722f * frame[i + 2]) /
                        255.0f);
    }
    return s;
}

// The ink of lettering: texels brighter (or, for dark ink, darker) than
// halfway between the ground (the median) and the ink's own tone (the 99th,
// or the 1st, percentile).
std::vector<std::uint8_t> ink_mask(const Shown& s, bool dark_ink) {
    const float ground = percentile(s.lum, 0.5f);
    const float ink = percentile(s.lum, dark_ink ? 0.01f : 0.99f);
    const float cut = (ground + ink) / 2;
    std::vector<std::uint8_t> mask;
    for (float l : s.lum) {
        mask.push_back(dark_ink ? l < cut : l > cut);
    }
    return mask;
}

float median(std::vector<float> v) {
    return v.empty() ? 0.0f : percentile(std::move(v), 0.5f);
}

// The strokes of lettering, in screen pixels. Through every ink pixel runs a
// horizontal and a vertical run of ink; the shorter one is the width of the
// stroke it lies in: a stem (the horizontal run is the shorter) or a bar.
struct Strokes {
    float stem = 0, bar = 0; // medians, pixels
};

// For every set pixel, the length of the run of set pixels it lies in along its line: `lines`
// lines of `length` pixels, line k's pixel i at k * line_step + i * stride.
std::vector<int> run_lengths(const std::vector<std::uint8_t>& mask, int lines, int length,
                             int line_step, int stride) {
    std::vector<int> runs(mask.size(), 0);
    for (int k = 0; k < lines; ++k) {
        const auto at = [&](int i) { return static_cast<std::size_t>(k * line_step + i * stride); };
        for (int i = 0; i < length;) {
            int end = i;
            while (end < length && mask[at(end)]) {
                ++end;
            }
            for (int j = i; j < end; ++j) {
                runs[at(j)] = end - i;
            }
            i = end == i ? i + 1 : end;
        }
    }
    return runs;
}

Strokes measure_strokes(const std::vector<std::uint8_t>& mask, int w, int h) {
    const std::vector<int> across = run_lengths(mask, h, w, w, 1);
    const std::vector<int> down = run_lengths(mask, w, h, 1, w);
    std::vector<float> stems, bars;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] && across[i] < down[i]) {
            stems.push_back(across[i]);
        } else if (mask[i] && down[i] < across[i]) {
            bars.push_back(down[i]);
        }
    }
    return {median(stems), median(bars)};
}

// The separate pieces of ink (4-connected; unless told otherwise, at least a
// two-hundredth of the picture's height squared, so specks of noise do not
// count), left to right, each with its bounding box and how many holes it
// closes.
struct Blob {
    int x0, y0, x1, y1; // inclusive
    int holes;
    std::vector<std::uint8_t> own; // this blob's pixels within its box
};

std::vector<Blob> ink_blobs(const std::vector<std::uint8_t>& mask, int w, int h,
                            int min_area = -1) {
    std::vector<std::uint8_t> seen(mask.size(), 0);
    std::vector<Blob> blobs;
    min_area = min_area < 0 ? h * h / 200 : min_area;
    for (int start = 0; start < w * h; ++start) {
        if (!mask[start] || seen[start]) {
            continue;
        }
        std::vector<int> stack = {start}, pixels;
        seen[start] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            pixels.push_back(i);
            const int x = i % w, y = i / w;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h) {
                    const int j = n[1] * w + n[0];
                    if (mask[j] && !seen[j]) {
                        seen[j] = 1;
                        stack.push_back(j);
                    }
                }
            }
        }
        Blob b{w, h, -1, -1, 0, {}};
        for (int i : pixels) {
            b.x0 = std::min(b.x0, i % w);
            b.x1 = std::max(b.x1, i % w);
            b.y0 = std::min(b.y0, i / w);
            b.y1 = std::max(b.y1, i / w);
        }
        const int bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
        b.own.assign(static_cast<std::size_t>(bw) * bh, 0);
        for (int i : pixels) {
            b.own[(i / w - b.y0) * bw + (i % w - b.x0)] = 1;
        }
        // Holes: the background of the box that a fill from the box's border
        // cannot reach.
        std::vector<std::uint8_t> reached(b.own.size(), 0);
        std::vector<int> fill;
        for (int y = 0; y < bh; ++y) {
            for (int x = 0; x < bw; ++x) {
                if ((x == 0 || y == 0 || x == bw - 1 || y == bh - 1) && !b.own[y * bw + x]) {
                    reached[y * bw + x] = 1;
                    fill.push_back(y * bw + x);
                }
            }
        }
        while (!fill.empty()) {
            const int i = fill.back();
            fill.pop_back();
            const int x = i % bw, y = i / bw;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] >= 0 && n[1] >= 0 && n[0] < bw && n[1] < bh) {
                    const int j = n[1] * bw + n[0];
                    if (!b.own[j] && !reached[j]) {
                        reached[j] = 1;
                        fill.push_back(j);
                    }
                }
            }
        }
        std::vector<std::uint8_t> hole_mask(b.own.size(), 0);
        for (std::size_t i = 0; i < b.own.size(); ++i) {
            hole_mask[i] = !b.own[i] && !reached[i];
        }
        // Each separate unreached region is one hole; tiny ones are pinholes
        // of the threshold, not counters.
        for (std::size_t i = 0; i < hole_mask.size(); ++i) {
            if (!hole_mask[i]) {
                continue;
            }
            int area = 0;
            std::vector<int> region = {static_cast<int>(i)};
            hole_mask[i] = 0;
            while (!region.empty()) {
                const int k = region.back();
                region.pop_back();
                ++area;
                const int x = k % bw, y = k / bw;
                const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& n : next) {
                    if (n[0] >= 0 && n[1] >= 0 && n[0] < bw && n[1] < bh &&
                        hole_mask[n[1] * bw + n[0]]) {
                        hole_mask[n[1] * bw + n[0]] = 0;
                        region.push_back(n[1] * bw + n[0]);
                    }
                }
            }
            b.holes += area >= 4;
        }
        if (static_cast<int>(pixels.size()) >= min_area) {
            blobs.push_back(std::move(b));
        }
    }
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.x0 < b.x0; });
    return blobs;
}

// The ink without the frames, rims and rules around the lettering: pieces
// wider than three fifths of the picture, taller than nine tenths of it, or
// reaching within a fortieth of its width or height of its edge.
std::vector<std::uint8_t> letters_only(const std::vector<std::uint8_t>& mask, int w, int h) {
    std::vector<std::uint8_t> out(mask.size(), 0);
    for (const Blob& b : ink_blobs(mask, w, h, 1)) {
        const int bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
        const bool at_edge =
            b.x0 < w / 40 || b.y0 < h / 40 || b.x1 >= w - w / 40 || b.y1 >= h - h / 40;
        if (bw > w * 3 / 5 || bh > h * 9 / 10 || at_edge) {
            continue;
        }
        for (int y = 0; y < bh; ++y) {
            for (int x = 0; x < bw; ++x) {
                out[(b.y0 + y) * w + b.x0 + x] |= b.own[y * bw + x];
            }
        }
    }
    return out;
}

// How far a letter stands open on its right: the longest stretch of rows, as
// a share of its height, with no ink in the right quarter of its box between
// rows that have some there (a C's mouth between its two ends; an O, round or
// square, closes it).
float right_opening(const Blob& b) {
    const int bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
    std::vector<bool> ink(bh, false);
    for (int y = 0; y < bh; ++y) {
        for (int x = bw * 3 / 4; x < bw; ++x) {
            ink[y] = ink[y] || b.own[y * bw + x];
        }
    }
    const auto first = std::find(ink.begin(), ink.end(), true);
    const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
    int longest = 0, run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return static_cast<float>(longest) / bh;
}

// What an image's design promises where it is drawn, and how it is measured
// there.
enum class Design {
    LETTERING,      // pale letters on a darker ground: strokes balanced
    DARK_LETTERING, // dark letters stamped into a paler ground: strokes balanced
    WORD_COCO,      // LETTERING, and the word reads: C, O, C, O, apart, the Cs open
    ROUND,          // a bright motif inside the window is round
    DARK_ROUND,     // a dark motif inside the window is round
    STREAKS,        // bright and dark stretches along the band
    CENTRED,        // its brightest tenth gathers about the middle, which it turns on
    FILLS,          // bright to its edges: no dark border
};

// Every use of every image, at the size it covers on the 800 x 600 screen
// (one unit at distance d spans 600 / (2 d tan 30 degrees) pixels: 103.9 at 5,
// 52 at 10, 26 at 20), in the colour it is drawn with there. The window is
// where a round motif lies, as shares of the width and height.
struct DrawnUse {
    const char* file;
    const char* use;
    int width, height; // pixels
    Tint tint;
    Design design;
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};
constexpr Tint WHITE_LIGHT = {"white", 1.0f, 1.0f, 1.0f};

constexpr std::array<DrawnUse, 37> DRAWN_USES = {{
    {"logo.bmp", "scroller message cell, 1:1 at 4.5", 115, 115, TINT_REBORN,
     Design::DARK_LETTERING},
    {"logo.bmp", "orbit cube face, 1:1 at 10", 52, 52, WHITE_LIGHT, Design::DARK_LETTERING},
    {"spec.bmp", "opening box front, 4:3, filling the screen", 800, 600, WHITE_LIGHT,
     Design::LETTERING},
    {"spec.bmp", "opening box side, 1:1", 600, 600, WHITE_LIGHT, Design::LETTERING},
    {"fondo1.bmp", "turning backdrop, 1:1, turning about its middle", 600, 600, WHITE_LIGHT,
     Design::CENTRED},
    {"coco1.bmp", "chase sprite, 1:1 at 5", 104, 104, TINT_REBORN, Design::ROUND},
    {"coco2.bmp", "chase sprite, 1:1 at 5", 104, 104, TINT_REBORN, Design::ROUND},
    {"coco1mask.bmp", "chase mask, 1:1 at 5", 104, 104, TINT_REBORN, Design::DARK_ROUND},
    {"coco2mask.bmp", "chase mask, 1:1 at 5", 104, 104, TINT_REBORN, Design::DARK_ROUND},
    {"coco1.bmp", "orbit cube face, 1:1 at 10", 52, 52, WHITE_LIGHT, Design::ROUND},
    {"coco2.bmp", "orbit cube face, 1:1 at 10", 52, 52, WHITE_LIGHT, Design::ROUND},
    {"c1.bmp", "chase label, 5:1 at 10", 520, 104, TINT_REBORN, Design::LETTERING},
    {"c2.bmp", "chase label, 5:1 at 10", 520, 104, TINT_REBORN, Design::LETTERING},
    {"c3.bmp", "chase label, 5:1 at 10", 520, 104, TINT_REBORN, Design::LETTERING},
    {"c4.bmp", "chase label, 5:1 at 10", 520, 104, TINT_REBORN, Design::LETTERING},
    {"c5.bmp", "chase label, 5:1 at 10", 520, 104, TINT_REBORN, Design::WORD_COCO},
    {"c5.bmp", "chase label after 15.7 s, 5:1 at 10", 520, 104, WHITE_LIGHT, Design::WORD_COCO},
    {"c5.bmp", "scroller wall cell, 1:1 at 5", 104, 104, TINT_REBORN, Design::WORD_COCO},
    {"c6.bmp", "chase label, 5:1 at 10", 520, 104, TINT_REBORN, Design::LETTERING},
    {"niebla.bmp", "Pong flicker band, 50:1 (at half its size)", 800, 16, WHITE_LIGHT,
     Design::STREAKS},
    {"part.bmp", "fountain particle, 1:1", 32, 32, TINT_REBORN, Design::ROUND},
    {"part.bmp", "fountain particle up close, 1:1", 64, 64, TINT_REARMED, Design::ROUND},
    {"hoja.bmp", "chase fountain particle, 1:1", 32, 32, TINT_REBORN, Design::FILLS},
    {"hoja.bmp", "chase fountain particle up close, 1:1", 64, 64, TINT_REARMED, Design::FILLS},
    {"Special.bmp", "greetings title, 2:1 at 10", 208, 104, WHITE_LIGHT, Design::LETTERING},
    // The name plates are turned, then stretched 4 by 2: the unturned 2:1,
    // and the sides of the most turned one (22 degrees), 3.81 by 2.52 units.
    {"Murto.bmp", "greetings plate, 2:1 at 10", 208, 104, WHITE_LIGHT, Design::LETTERING},
    {"Kadry.bmp", "greetings plate, 2:1 at 10", 208, 104, WHITE_LIGHT, Design::LETTERING},
    {"Brethmun.bmp", "greetings plate, 2:1 at 10", 208, 104, WHITE_LIGHT, Design::LETTERING},
    {"Dabe.bmp", "greetings plate, 2:1 at 10", 208, 104, WHITE_LIGHT, Design::LETTERING},
    {"Ferk.bmp", "greetings plate, 2:1 at 10", 208, 104, WHITE_LIGHT, Design::LETTERING},
    {"Ferk.bmp", "greetings plate turned 22 degrees", 198, 131, WHITE_LIGHT, Design::LETTERING},
    {"fondoM.bmp", "drifting fountains' backdrop, 32:22 at 20: the moon", 800, 550, WHITE_LIGHT,
     Design::ROUND, 0.12f, 0.60f, 0.32f, 0.88f},
    {"talvuri.bmp", "end screen, 2:1, as wide as the screen", 800, 400, WHITE_LIGHT,
     Design::LETTERING},
    {"mivo.bmp", "orbit backdrop, 32:22 at 20: the tunnel about the orbit's centre", 800, 550,
     WHITE_LIGHT, Design::CENTRED},
    {"niebla.bmp", "orbit cube face, 1:1 at 10", 52, 52, WHITE_LIGHT, Design::STREAKS},
    {"Kadry.bmp", "greetings plate turned 15 degrees", 204, 118, WHITE_LIGHT, Design::LETTERING},
    {"Special.bmp", "greetings title seen small, 2:1", 104, 52, WHITE_LIGHT, Design::LETTERING},
}};

// A round motif: the pixels of the window beyond halfway between its darkest
// and its brightest. Its left half is as wide as it is half tall (the left half only, so
// that a mouth on the right does not count): the share returned is 1 for a
// circle.
float roundness(const Shown& s, const DrawnUse& use, bool dark) {
    const int x0 = static_cast<int>(use.x0 * s.width), x1 = static_cast<int>(use.x1 * s.width);
    const int y0 = static_cast<int>(use.y0 * s.height), y1 = static_cast<int>(use.y1 * s.height);
    std::vector<float> window;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            window.push_back(s.at(x, y));
        }
    }
    const float cut = (percentile(window, 0.0f) + percentile(window, 1.0f)) / 2;
    // The piece holding the window's extreme, so that stars or specks beside
    // the motif do not count.
    int seed_x = x0, seed_y = y0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (dark ? s.at(x, y) < s.at(seed_x, seed_y) : s.at(x, y) > s.at(seed_x, seed_y)) {
                seed_x = x;
                seed_y = y;
            }
        }
    }
    const int ww = x1 - x0;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(ww) * (y1 - y0), 0);
    std::vector<std::pair<int, int>> stack = {{seed_x, seed_y}};
    piece[(seed_y - y0) * ww + seed_x - x0] = 1;
    int left = x1, top = -1, bottom = y1;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        left = std::min(left, x);
        top = std::max(top, y);
        bottom = std::min(bottom, y);
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            if (n[0] >= x0 && n[1] >= y0 && n[0] < x1 && n[1] < y1 &&
                !piece[(n[1] - y0) * ww + n[0] - x0] &&
                (dark ? s.at(n[0], n[1]) < cut : s.at(n[0], n[1]) > cut)) {
                piece[(n[1] - y0) * ww + n[0] - x0] = 1;
                stack.push_back({n[0], n[1]});
            }
        }
    }
    const auto in = [&](int x, int y) { return piece[(y - y0) * ww + x - x0] != 0; };
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x) {
        if (in(x, top)) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    const float half_width = (first + last) / 2.0f - left + 0.5f;
    const float half_height = (top - bottom + 1) / 2.0f;
    return half_width / half_height;
}

// The spread (10th to 90th percentile) of the means of the columns, or of the rows.
float spread_of_means(const Shown& s, bool columns) {
    std::vector<float> means;
    const int n = columns ? s.width : s.height, m = columns ? s.height : s.width;
    for (int i = 0; i < n; ++i) {
        float sum = 0;
        for (int j = 0; j < m; ++j) {
            sum += columns ? s.at(i, j) : s.at(j, i);
        }
        means.push_back(sum / m);
    }
    return percentile(means, 0.9f) - percentile(means, 0.1f);
}

// Mean luminance of the border of the given width, and of what it surrounds.
std::pair<float, float> border_and_inside(const Shown& s, int border) {
    double edge = 0, inside = 0;
    int edge_n = 0, inside_n = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const bool on_edge = std::min({x, y, s.width - 1 - x, s.height - 1 - y}) < border;
            (on_edge ? edge : inside) += s.at(x, y);
            (on_edge ? edge_n : inside_n) += 1;
        }
    }
    return {static_cast<float>(edge / edge_n), static_cast<float>(inside / inside_n)};
}

// Each image drawn at the shape of each of its uses must keep what its design
// promises there: lettering whose stems and bars stay within 3 times of
// each other (a face squeezed or stretched fivefold, as a 5:1 label on a
// square face, goes far beyond), a word whose letters stay apart and keep
// their shapes, round things round, the mist in streaks, the leaf to its
// edges.
TEST(ImagesAtTheirShape, EveryUseKeepsItsDesignAtItsDrawnAspectSoTheWallWordReadsOnBothShapes) {
    ASSERT_TRUE(gl_test_open());
    std::vector<std::string> covered;
    for (const DrawnUse& use : DRAWN_USES) {
        SCOPED_TRACE(std::string(use.file) + ", " + use.use);
        const Parsed p = load(use.file);
        ASSERT_TRUE(p.ok) << p.why;
        covered.push_back(use.file);
        const Shown s = draw_at_shape(p, use.width, use.height, use.tint);
        switch (use.design) {
        case Design::LETTERING:
        case Design::DARK_LETTERING:
        case Design::WORD_COCO: {
            const std::vector<std::uint8_t> ink =
                letters_only(ink_mask(s, use.design == Design::DARK_LETTERING), s.width, s.height);
            const Strokes strokes = measure_strokes(ink, s.width, s.height);
            EXPECT_GE(strokes.stem, 2.0f);
            EXPECT_GE(strokes.bar, 2.0f);
            const float balance = strokes.bar > 0 ? strokes.stem / strokes.bar : INFINITY;
            EXPECT_GE(balance, 1 / 3.0f) << "stems " << strokes.stem << " px, bars " << strokes.bar;
            EXPECT_LE(balance, 3.0f) << "stems " << strokes.stem << " px, bars " << strokes.bar;
            if (use.design != Design::WORD_COCO) {
                break;
            }
            // The word's strokes, both ways, at least 4 pixels: squeezed
            // fivefold, the stems of a round face shrink to 3 and its bars
            // vanish into the stems, a row of zeros.
            EXPECT_GE(strokes.stem, 4.0f);
            EXPECT_GE(strokes.bar, 4.0f);
            const std::vector<Blob> letters = ink_blobs(ink, s.width, s.height);
            ASSERT_EQ(letters.size(), 4u) << "the four letters apart";
            for (std::size_t i = 0; i < letters.size(); ++i) {
                SCOPED_TRACE(i % 2 == 0 ? "a C" : "an O");
                const float opening = right_opening(letters[i]);
                if (i % 2 == 0) {
                    EXPECT_EQ(letters[i].holes, 0);
                    EXPECT_GE(opening, 0.3f) << "its mouth, of its height";
                } else {
                    EXPECT_EQ(letters[i].holes, 1);
                    EXPECT_EQ(opening, 0.0f);
                }
            }
            break;
        }
        case Design::ROUND:
        case Design::DARK_ROUND: {
            const float r = roundness(s, use, use.design == Design::DARK_ROUND);
            EXPECT_GE(r, 0.9f);
            EXPECT_LE(r, 1.1f);
            break;
        }
        case Design::STREAKS:
            EXPECT_GE(spread_of_means(s, true), 0.1f);
            break;
        case Design::CENTRED: {
            const float cut = percentile(s.lum, 0.9f);
            double sx = 0, sy = 0;
            int n = 0;
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    if (s.at(x, y) > cut) {
                        sx += x + 0.5;
                        sy += y + 0.5;
                        ++n;
                    }
                }
            }
            ASSERT_GT(n, 0);
            EXPECT_NEAR(sx / n / s.width, 0.5, 0.02);
            EXPECT_NEAR(sy / n / s.height, 0.5, 0.02);
            break;
        }
        case Design::FILLS: {
            const auto [edge, inside] = border_and_inside(s, std::max(2, s.width / 16));
            EXPECT_GE(edge, 0.6f * inside) << "edge " << edge << ", inside " << inside;
            break;
        }
        }
    }
    for (const ExpectedImage& image : IMAGES) {
        EXPECT_NE(std::find(covered.begin(), covered.end(), image.file), covered.end())
            << image.file << " has no use in the table";
    }
}

} // namespace
