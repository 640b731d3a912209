// data_test.cpp -- the generated images as the generator writes them: format, sizes, masks
// against sprites, particles, determinism, and the generator's own failure
//
// How they read where their scenes draw them is data_use_test.cpp's.
#include "assets/bmp.h"
#include "data_images.h"
#include "demo_run.h"
#include "gl_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool power_of_two(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Runs the generator into dir with extra environment; its exit status (-1 where a signal
// ended it). What it wrote to standard error goes into errors, where given.
int run_make_data(const std::string& dir, const EnvChanges& env, std::string* errors) {
    Child generator = spawn(MAKE_DATA_PATH, {dir}, with_env(env));
    generator.wait();
    if (errors) {
        *errors = generator.err();
    }
    return generator.exit_status();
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

// The chase draws its leaves opaque: the whole square is the leaf, with no
// ground left around it. Its midrib runs along the diagonal from the stalk
// (bottom left) to the tip (top right), paler than the blade on either side,
// and the blade keeps a leaf's colours (more green than blue) to every corner.
TEST(Particles, LeafDrawnOpaqueFillsItsSquareWithItsMidribAlongTheDiagonal) {
    const Parsed p = load("hoja.bmp");
    ASSERT_TRUE(p.ok);
    const auto leaf = [](Rgb c) { return c.g > c.b && c.r > c.b; };
    int leaf_texels = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            leaf_texels += leaf(texel(p, x, y));
        }
    }
    EXPECT_EQ(leaf_texels, p.width * p.height);
    const auto lum = [&](int x, int y) {
        const Rgb c = texel(p, x, y);
        return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    };
    // Rows are stored bottom up: (0, 0) is the bottom-left corner.
    int paler = 0, samples = 0;
    for (int i = p.width / 8; i < p.width * 7 / 8; ++i) {
        const int off = p.width / 16;
        paler += lum(i, i) > lum(i + off, i - off) + 8 && lum(i, i) > lum(i - off, i + off) + 8;
        ++samples;
    }
    EXPECT_GE(paler, samples * 9 / 10) << paler << " of " << samples;
    // The other diagonal carries no midrib.
    int across = 0;
    for (int i = p.width / 8; i < p.width * 7 / 8; ++i) {
        const int j = p.width - 1 - i, off = p.width / 16;
        across += lum(i, j) > lum(i + off, j + off) + 8 && lum(i, j) > lum(i - off, j - off) + 8;
    }
    EXPECT_LT(across, samples / 4);
}

// ------------------------------------------------------------------ the generator

TEST(Generator, TwoRunsWriteTheSameBytes) {
    const std::string a = make_temp_dir(), b = make_temp_dir();
    ASSERT_EQ(run_make_data(a, {}, nullptr), 0);
    ASSERT_EQ(run_make_data(b, {}, nullptr), 0);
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
    const int status = run_make_data(out, {{"MAKE_DATA_FONT_DIR", fonts}}, &errors);
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find("DejaVuSans-Bold.ttf"), std::string::npos) << errors;
    for (const ExpectedImage& expected : IMAGES) {
        EXPECT_FALSE(fs::exists(out + "/" + expected.file)) << expected.file;
    }
    fs::remove_all(fonts);
    fs::remove_all(out);
}

} // namespace
