// data_test.cpp -- the generated images: format, sizes, masks against sprites, particles,
// how they read where their scenes draw them, determinism
#include "assets/bmp.h"
#include "demo_run.h"
#include "gl_test.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ExpectedImage {
    const char* file;
    int width;
    int height;
    int bits; // 24, or 8 for a palette file
};

// What the generator must write: every file the texture set loads, at the
// size drawn for its place on screen.
constexpr std::array<ExpectedImage, 25> IMAGES = {{
    {"logo.bmp", 256, 256, 24},     {"spec.bmp", 512, 512, 24},    {"fondo1.bmp", 512, 512, 24},
    {"coco1.bmp", 128, 128, 24},    {"coco2.bmp", 128, 128, 24},   {"coco1mask.bmp", 128, 128, 8},
    {"coco2mask.bmp", 128, 128, 8}, {"c1.bmp", 512, 128, 8},       {"c2.bmp", 512, 128, 8},
    {"c3.bmp", 512, 128, 8},        {"c4.bmp", 512, 128, 8},       {"c5.bmp", 512, 128, 8},
    {"c6.bmp", 512, 128, 8},        {"niebla.bmp", 256, 256, 24},  {"part.bmp", 64, 64, 24},
    {"hoja.bmp", 64, 64, 24},       {"Special.bmp", 256, 128, 24}, {"Murto.bmp", 256, 128, 8},
    {"Kadry.bmp", 256, 128, 8},     {"Brethmun.bmp", 256, 128, 8}, {"Dabe.bmp", 256, 128, 8},
    {"Ferk.bmp", 256, 128, 8},      {"fondoM.bmp", 512, 256, 24},  {"talvuri.bmp", 512, 256, 24},
    {"mivo.bmp", 512, 256, 24},
}};

std::string data_dir() {
    return demo_build_dir() + "/data";
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return u16(b, at) | (u16(b, at + 2) << 16);
}

// A strict reader of its own, for exactly the files the generator promises:
// 14-byte file header, BITMAPINFOHEADER, uncompressed, bottom-up, 24 or 8
// bits. Every field is checked against the file.
struct Parsed {
    bool ok = false;
    std::string why;
    int width = 0, height = 0, bits = 0, colours = 0;
    std::vector<std::uint8_t> rgb; // packed, bottom row first, like RgbImage
};

Parsed parse_bmp(const std::vector<std::uint8_t>& b) {
    Parsed p;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        p.why = "no BM file header";
        return p;
    }
    if (u32(b, 2) != b.size()) {
        p.why = "file size field differs from the file";
        return p;
    }
    if (u32(b, 14) != 40) {
        p.why = "header is not 40 bytes";
        return p;
    }
    const std::int32_t w = static_cast<std::int32_t>(u32(b, 18));
    const std::int32_t h = static_cast<std::int32_t>(u32(b, 22));
    p.bits = static_cast<int>(u16(b, 28));
    if (w <= 0 || h <= 0 || u16(b, 26) != 1 || u32(b, 30) != 0) {
        p.why = "not a bottom-up, single-plane, uncompressed bitmap";
        return p;
    }
    if (p.bits != 24 && p.bits != 8) {
        p.why = "bit depth " + std::to_string(p.bits);
        return p;
    }
    p.colours = p.bits == 8 ? static_cast<int>(u32(b, 46) ? u32(b, 46) : 256) : 0;
    const std::size_t offset = u32(b, 10);
    const std::size_t stride = ((static_cast<std::size_t>(w) * p.bits + 31) / 32) * 4;
    if (p.colours > 256 || offset != 54 + static_cast<std::size_t>(p.colours) * 4 ||
        offset + stride * h != b.size() || u32(b, 34) != stride * h) {
        p.why = "palette, offset or image size inconsistent";
        return p;
    }
    p.width = w;
    p.height = h;
    p.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t row = offset + stride * y;
            std::uint8_t* out = &p.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            if (p.bits == 24) {
                out[0] = b[row + x * 3 + 2];
                out[1] = b[row + x * 3 + 1];
                out[2] = b[row + x * 3 + 0];
            } else {
                const int index = b[row + x];
                if (index >= p.colours) {
                    p.why = "palette index out of range";
                    return p;
                }
                out[0] = b[54 + index * 4 + 2];
                out[1] = b[54 + index * 4 + 1];
                out[2] = b[54 + index * 4 + 0];
            }
        }
    }
    p.ok = true;
    return p;
}

Parsed load(const std::string& file) {
    return parse_bmp(read_bytes(data_dir() + "/" + file));
}

Rgb texel(const Parsed& p, int x, int y) { // y from the bottom, as stored
    const std::uint8_t* t = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
    return {t[0], t[1], t[2]};
}
bool is_black(Rgb c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}
bool is_white(Rgb c) {
    return c.r == 255 && c.g == 255 && c.b == 255;
}
bool power_of_two(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Runs the generator into dir with extra environment; returns its exit status.
int run_make_data(const std::string& dir, const std::string& env, std::string* errors) {
    const std::string err_file = dir + ".stderr";
    const std::string command =
        env + " '" MAKE_DATA_PATH "' '" + dir + "' 2>'" + err_file + "' >/dev/null";
    const int status = std::system(command.c_str());
    if (errors) {
        const std::vector<std::uint8_t> text = read_bytes(err_file);
        errors->assign(text.begin(), text.end());
    }
    fs::remove(err_file);
    return status;
}

// ------------------------------------------------------------------ format

TEST(DataImages, EveryFileIsAPowerOfTwoBmpOfItsSizeAndDepth) {
    std::uintmax_t total = 0;
    for (const ExpectedImage& expected : IMAGES) {
        SCOPED_TRACE(expected.file);
        const std::string path = data_dir() + "/" + expected.file;
        ASSERT_TRUE(fs::exists(path));
        total += fs::file_size(path);
        const Parsed p = load(expected.file);
        ASSERT_TRUE(p.ok) << p.why;
        EXPECT_EQ(p.width, expected.width);
        EXPECT_EQ(p.height, expected.height);
        EXPECT_EQ(p.bits, expected.bits);
        EXPECT_TRUE(power_of_two(p.width) && power_of_two(p.height));
        if (expected.bits == 8) {
            EXPECT_GE(p.colours, 2);
        }
    }
    // Loaded at start-up: the whole set stays small.
    EXPECT_LT(total, 4u * 1024 * 1024);
}

TEST(DataImages, ProjectReaderDecodesEachToTheSamePixels) {
    for (const ExpectedImage& expected : IMAGES) {
        SCOPED_TRACE(expected.file);
        const std::string path = data_dir() + "/" + expected.file;
        RgbImage* image = bmp_decode(path.c_str());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, expected.width);
        EXPECT_EQ(image->height, expected.height);
        const Parsed p = load(expected.file);
        ASSERT_TRUE(p.ok) << p.why;
        EXPECT_TRUE(std::equal(p.rgb.begin(), p.rgb.end(), image->texels));
        image_free(image);
    }
}

// Files that carry different names or words must not come out alike.
TEST(DataImages, LabelsAndPlatesAreDistinct) {
    const std::vector<std::string> groups[] = {
        {"c1.bmp", "c2.bmp", "c3.bmp", "c4.bmp", "c5.bmp", "c6.bmp"},
        {"Murto.bmp", "Kadry.bmp", "Brethmun.bmp", "Dabe.bmp", "Ferk.bmp", "Special.bmp"},
    };
    for (const auto& group : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            for (std::size_t j = i + 1; j < group.size(); ++j) {
                const Parsed a = load(group[i]), b = load(group[j]);
                ASSERT_TRUE(a.ok && b.ok);
                EXPECT_NE(a.rgb, b.rgb) << group[i] << " and " << group[j];
            }
        }
    }
}

// ------------------------------------------------------------------ sprites

struct SpritePair {
    const char* sprite;
    const char* mask;
};
constexpr std::array<SpritePair, 2> SPRITES = {
    {{"coco1.bmp", "coco1mask.bmp"}, {"coco2.bmp", "coco2mask.bmp"}}};

// The mask is multiplied into the frame and the sprite added after it: the
// mask must be black exactly where the sprite adds colour, white elsewhere.
TEST(Sprites, MaskIsTheExactComplementOfTheSprite) {
    for (const SpritePair& pair : SPRITES) {
        SCOPED_TRACE(pair.sprite);
        const Parsed sprite = load(pair.sprite), mask = load(pair.mask);
        ASSERT_TRUE(sprite.ok && mask.ok);
        ASSERT_EQ(sprite.width, mask.width);
        ASSERT_EQ(sprite.height, mask.height);
        int inside = 0, wrong = 0;
        for (int y = 0; y < sprite.height; ++y) {
            for (int x = 0; x < sprite.width; ++x) {
                const Rgb s = texel(sprite, x, y), m = texel(mask, x, y);
                wrong += !(is_black(m) || is_white(m)) || (is_black(m) == is_black(s));
                inside += is_black(m);
            }
        }
        EXPECT_EQ(wrong, 0);
        const int area = sprite.width * sprite.height;
        EXPECT_GT(inside, area * 4 / 10);
        EXPECT_LT(inside, area * 85 / 100);
    }
}

// Odd rows draw the sprite upright and move right; even rows turn it half a
// turn and move left. So it faces right, and it is symmetric top to bottom,
// or the even rows would show it upside down.
TEST(Sprites, FaceRightAndAreSymmetricTopToBottom) {
    for (const SpritePair& pair : SPRITES) {
        SCOPED_TRACE(pair.sprite);
        const Parsed s = load(pair.sprite);
        ASSERT_TRUE(s.ok);
        const int w = s.width, h = s.height, mid = h / 2;
        int asymmetric = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                asymmetric += is_black(texel(s, x, y)) != is_black(texel(s, x, h - 1 - y));
            }
        }
        EXPECT_EQ(asymmetric, 0);
        // Along the middle row the body is solid behind the centre and open
        // (the mouth) ahead of it.
        for (int x = w / 8; x < w * 3 / 8; ++x) {
            EXPECT_FALSE(is_black(texel(s, x, mid))) << x;
        }
        EXPECT_TRUE(is_black(texel(s, w * 15 / 16, mid)));
        // Clear of every edge, so the filtered border adds nothing.
        for (int i = 0; i < w; ++i) {
            EXPECT_TRUE(is_black(texel(s, i, 0)) && is_black(texel(s, i, h - 1)) &&
                        is_black(texel(s, 0, i)));
        }
    }
}

TEST(Sprites, TheTwoFramesDifferVisibly) {
    const Parsed a = load("coco1.bmp"), b = load("coco2.bmp");
    ASSERT_TRUE(a.ok && b.ok);
    int differ = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            differ += is_black(texel(a, x, y)) != is_black(texel(b, x, y));
        }
    }
    EXPECT_GT(differ, a.width * a.height / 20);
}

// ------------------------------------------------------------------ particles

// Drawn additively: black adds nothing, so black must surround the shape.
TEST(Particles, GlowIsRoundBrightInTheMiddleAndBlackOutside) {
    const Parsed p = load("part.bmp");
    ASSERT_TRUE(p.ok);
    const float c = p.width / 2.0f, radius = p.width / 2.0f;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
            if (r >= radius) {
                EXPECT_TRUE(is_black(texel(p, x, y))) << x << "," << y;
            }
        }
    }
    const Rgb centre = texel(p, p.width / 2, p.height / 2);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.g, 200);
    EXPECT_GT(centre.b, 200);
    // Falls off from the middle outwards.
    int previous = 256;
    for (int x = p.width / 2; x < p.width; x += 4) {
        const int v = texel(p, x, p.height / 2).g;
        EXPECT_LE(v, previous);
        previous = v;
    }
    EXPECT_LT(texel(p, p.width / 2 + p.width * 3 / 8, p.height / 2).g, centre.g / 3);
}

// The chase draws its leaves opaque: the tile is a leaf along one diagonal
// (stem bottom left, tip top right) on a violet ground, not a leaf cut out of
// black.
TEST(Particles, LeafLiesAlongADiagonalOnAVioletGround) {
    const Parsed p = load("hoja.bmp");
    ASSERT_TRUE(p.ok);
    const auto leaf = [](Rgb c) { return c.g > c.b; };
    const auto ground = [](Rgb c) { return c.b > c.g && c.b > c.r; };
    int leaf_texels = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            leaf_texels += leaf(texel(p, x, y));
        }
    }
    EXPECT_TRUE(leaf(texel(p, p.width / 2, p.height / 2)));
    // Rows are stored bottom up: (0, 0) is the bottom-left corner.
    const int w = p.width - 1, h = p.height - 1;
    EXPECT_TRUE(ground(texel(p, 0, h)));
    EXPECT_TRUE(ground(texel(p, w, 0)));
    EXPECT_TRUE(leaf(texel(p, w * 3 / 4, h * 3 / 4)));
    EXPECT_TRUE(leaf(texel(p, w / 4, h / 4)));
    EXPECT_GT(leaf_texels, p.width * p.height * 3 / 10);
    EXPECT_LT(leaf_texels, p.width * p.height * 3 / 4);
}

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

GLuint upload(const Parsed& p) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, p.width, p.height, 0, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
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
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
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

// ------------------------------------------------------------------ the generator

TEST(Generator, TwoRunsWriteTheSameBytes) {
    const std::string a = make_temp_dir(), b = make_temp_dir();
    ASSERT_EQ(run_make_data(a, "", nullptr), 0);
    ASSERT_EQ(run_make_data(b, "", nullptr), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(a)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(b + "/" + name));
        EXPECT_EQ(read_bytes(entry.path().string()), read_bytes(b + "/" + name));
        ++files;
    }
    for (const ExpectedImage& expected : IMAGES) {
        SCOPED_TRACE(expected.file);
        EXPECT_EQ(read_bytes(a + "/" + expected.file),
                  read_bytes(data_dir() + "/" + expected.file));
    }
    EXPECT_GE(files, static_cast<int>(IMAGES.size()));
    fs::remove_all(a);
    fs::remove_all(b);
}

// Without its fonts the generator must stop, not write images without text.
TEST(Generator, MissingFontFailsLoudlyAndWritesNoImage) {
    const std::string fonts = make_temp_dir(), out = make_temp_dir();
    std::string errors;
    const int status = run_make_data(out, "MAKE_DATA_FONT_DIR='" + fonts + "'", &errors);
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find("DejaVuSans-Bold.ttf"), std::string::npos) << errors;
    for (const ExpectedImage& expected : IMAGES) {
        EXPECT_FALSE(fs::exists(out + "/" + expected.file)) << expected.file;
    }
    fs::remove_all(fonts);
    fs::remove_all(out);
}

} // namespace
