// textures_test.cpp -- textures_load on real files and real pixels: order, placeholders, freeing
#include "gl_test.h"

#include "bmp_craft.h"

#include "assets/bmp.h"
#include "assets/display_lists.h"
#include "assets/textures.h"
#include "demo_run.h"
#include "display.h"
#include "seam.h"

#include <SDL_opengl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// Every image the reader hands out, and every one freed, seen at the seam
// between the texture set and the reader.
static std::set<const RgbImage*> live_images;
static int images_decoded = 0;
static std::size_t texels_decoded = 0; // together, in the images alive at once
static std::size_t most_texels_alive = 0;

DEMO_SEAM(bmp_decode);
DEMO_SEAM(image_free);

extern "C" RgbImage* __wrap_bmp_decode(const char* path, std::size_t max_texels) {
    RgbImage* image = __real_bmp_decode(path, max_texels);
    if (image) {
        live_images.insert(image);
        ++images_decoded;
        texels_decoded += static_cast<std::size_t>(image->width) * image->height;
        most_texels_alive = std::max(most_texels_alive, texels_decoded);
    }
    return image;
}

extern "C" void __wrap_image_free(RgbImage* image) {
    if (live_images.erase(image)) {
        texels_decoded -= static_cast<std::size_t>(image->width) * image->height;
    }
    __real_image_free(image);
}

// While set, the GL behaves as OpenGL 1.1 asks of an implementation at the
// least: it takes only sides that are powers of two, and says so through the
// proxy texture.
static bool only_powers_of_two = false;
static std::size_t texels_uploaded = 0; // to GL_TEXTURE_2D, every level

DEMO_SEAM(glTexImage2D);

extern "C" void __wrap_glTexImage2D(GLenum target, GLint level, GLint internal_format,
                                    GLsizei width, GLsizei height, GLint border, GLenum format,
                                    GLenum type, const void* pixels) {
    auto power_of_two = [](GLsizei n) { return n > 0 && (n & (n - 1)) == 0; };
    if (only_powers_of_two && target == GL_PROXY_TEXTURE_2D &&
        !(power_of_two(width) && power_of_two(height))) {
        width = height = 0; // a refused proxy reads back a width of 0
    }
    if (target == GL_TEXTURE_2D && width > 0 && height > 0) {
        texels_uploaded += static_cast<std::size_t>(width) * height;
    }
    __real_glTexImage2D(target, level, internal_format, width, height, border, format, type,
                        pixels);
}

namespace {

std::vector<std::uint8_t> flat(int w, int h, Rgb c) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(c.r));
        rgb.push_back(static_cast<std::uint8_t>(c.g));
        rgb.push_back(static_cast<std::uint8_t>(c.b));
    }
    return rgb;
}

// A working folder with data/ holding the 25 images, each flat in its slot's colour.
std::string make_data_dir() {
    const std::string dir = make_temp_dir();
    std::filesystem::create_directory(dir + "/data");
    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        EXPECT_TRUE(bmp_write_file(dir + "/" + TEXTURE_FILES[slot].path,
                                   bmp_rgb24(8, 8, flat(8, 8, slot_color(slot)))));
    }
    return dir;
}

// Runs textures_load in dir, with standard error captured.
std::string load_in(const std::string& dir) {
    char old_dir[4096];
    EXPECT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    std::fflush(stderr);
    const std::string err_path = dir + "/stderr.txt";
    const int saved = dup(2);
    std::FILE* err = std::fopen(err_path.c_str(), "w");
    dup2(fileno(err), 2);
    textures_load();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(err);
    EXPECT_EQ(chdir(old_dir), 0);
    std::ifstream in(err_path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Draws a slot's texture over a 4 x 4 unit square at distance 10, centred.
std::vector<std::uint8_t> draw_slot(int slot) {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4ubv(COLOR_WHITE);
    glScalef(4.0f, 4.0f, 1.0f);
    draw_quad_at(0.5f, 0.5f, -10.0f, slot);
    return gl_read_frame();
}

class Textures : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_test_display_init();
        ASSERT_TRUE(gl_test_open());
    }
    void TearDown() override {
        glMatrixMode(GL_PROJECTION);
        std::filesystem::remove_all(dir);
    }
    std::string dir = make_data_dir();
};

constexpr Rgb MAGENTA = {255, 0, 255};
constexpr Rgb BLACK = {0, 0, 0};

} // namespace

TEST_F(Textures, EverySlotShowsItsOwnFileAndNoImageIsLeftAllocated) {
    live_images.clear();
    images_decoded = 0;
    const std::string err = load_in(dir);
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_EQ(images_decoded, TEXTURE_COUNT);
    EXPECT_TRUE(live_images.empty()) << live_images.size() << " decoded images left allocated";

    std::set<std::uint32_t> names(textures, textures + TEXTURE_COUNT);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(TEXTURE_COUNT));
    EXPECT_EQ(names.count(0u), 0u);

    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        const auto frame = draw_slot(slot);
        EXPECT_TRUE(near(frame_pixel(frame, 400, 300), slot_color(slot), 2))
            << "slot " << slot << " (" << TEXTURE_FILES[slot].path << ")";
    }
    // The last upload leaves the last slot bound.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), textures[TEX_MIVO]);
}

TEST_F(Textures, AMissingOrUndecodableFileGetsAVisiblePlaceholderAndTheRestLoad) {
    // What takes the image's place, and what is said of it.
    enum Kind { REMOVED, EMPTY, FIFO, DIRECTORY, LINK_LOOP, NO_PERMISSION };
    struct Case {
        const char* name;
        int slot;
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"missing", TEX_C3, REMOVED, ""},
        {"empty", TEX_HOJA, EMPTY, "Failed to open DIB file data/hoja.bmp.\n"},
        // Opened without blocking, or start-up would wait for a writer for ever.
        {"fifo", TEX_LOGO, FIFO, "Failed to open DIB file data/logo.bmp.\n"},
        {"directory", TEX_SPEC, DIRECTORY, "Failed to open DIB file data/spec.bmp.\n"},
        {"link_loop", TEX_NIEBLA, LINK_LOOP, "Failed to open DIB file data/niebla.bmp.\n"},
        {"no_permission", TEX_MIVO, NO_PERMISSION, "Failed to open DIB file data/mivo.bmp.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + TEXTURE_FILES[c.slot].path;
        std::filesystem::remove(path);
        switch (c.kind) {
        case REMOVED:
            break;
        case EMPTY:
            EXPECT_TRUE(bmp_write_file(path, {}));
            break;
        case FIFO:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        case DIRECTORY:
            std::filesystem::create_directory(path);
            break;
        case LINK_LOOP:
            std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
            break;
        case NO_PERMISSION:
            EXPECT_TRUE(bmp_write_file(path, bmp_rgb24(8, 8, flat(8, 8, slot_color(c.slot)))));
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
            break;
        }
        live_images.clear();
        ASSERT_TRUE(permissions_hold(true)) << "as root, the no-permission file would be read";
        alarm(60); // ends the program should the load wait on the FIFO
        const std::string err = load_in(dir);
        alarm(0);
        permissions_hold(false);
        EXPECT_EQ(err, c.message);
        EXPECT_TRUE(live_images.empty());

        // A magenta and black checkerboard of 8 x 8 cells, 4 units (208
        // pixels) across: about half of it magenta, and magenta in the
        // corner cells of the main diagonal.
        const auto frame = draw_slot(c.slot);
        EXPECT_GT(frame_count(frame, MAGENTA, 40), 208 * 208 * 4 / 10);
        EXPECT_GT(frame_count(frame, BLACK, 40), 800 * 600 - 208 * 208 * 6 / 10);
        EXPECT_TRUE(near(frame_pixel(frame, 400 - 91, 300 + 91), MAGENTA, 40));
        EXPECT_TRUE(near(frame_pixel(frame, 400 - 65, 300 + 91), BLACK, 40));
        for (int slot : {TEX_LOGO, TEX_C4, TEX_MIVO}) {
            if (slot != c.slot) {
                EXPECT_TRUE(near(frame_pixel(draw_slot(slot), 400, 300), slot_color(slot), 2))
                    << slot;
            }
        }
        std::filesystem::remove_all(path); // for the next case
        EXPECT_TRUE(bmp_write_file(path, bmp_rgb24(8, 8, flat(8, 8, slot_color(c.slot)))));
    }
}

// The decoded images together hold at most TEXTURE_TEXEL_BUDGET texels: each
// of these files stands for 4 M black texels in a few bytes of RLE, so the
// first eight fill the budget and every later one is refused for want of
// memory before its texels are allocated, and shows the placeholder.
TEST_F(Textures, TheImagesTogetherStayWithinTheTexelBudget) {
    constexpr int WIDTH = 4096, HEIGHT = 1024;
    constexpr int FIT = static_cast<int>(TEXTURE_TEXEL_BUDGET / (WIDTH * HEIGHT));
    ASSERT_EQ(FIT, 8);
    BmpCraft rle;
    rle.width = WIDTH;
    rle.height = HEIGHT;
    rle.bpp = 8;
    rle.compression = 1;
    rle.colors_used = 1;
    rle.palette = bmp_palette({0, 0, 0}, false);
    rle.bits = {0, 1}; // the end of the bitmap: every texel black
    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        ASSERT_TRUE(bmp_write_file(dir + "/" + TEXTURE_FILES[slot].path, bmp_craft(rle)));
    }
    live_images.clear();
    images_decoded = 0;
    texels_decoded = most_texels_alive = texels_uploaded = 0;
    const std::string err = load_in(dir);

    std::string refused;
    for (int slot = FIT; slot < TEXTURE_COUNT; ++slot) {
        refused += "Out of memory.\n";
    }
    EXPECT_EQ(err, refused);
    EXPECT_EQ(images_decoded, FIT);
    EXPECT_EQ(most_texels_alive, TEXTURE_TEXEL_BUDGET);
    EXPECT_TRUE(live_images.empty());
    constexpr std::size_t PLACEHOLDER_TEXELS = 64 * 64;
    EXPECT_EQ(texels_uploaded, TEXTURE_TEXEL_BUDGET + (TEXTURE_COUNT - FIT) * PLACEHOLDER_TEXELS);
    for (int slot : {0, FIT - 1}) {
        EXPECT_TRUE(near(frame_pixel(draw_slot(slot), 400, 300), BLACK, 2)) << slot;
    }
    for (int slot : {FIT, TEXTURE_COUNT - 1}) {
        EXPECT_GT(frame_count(draw_slot(slot), MAGENTA, 40), 208 * 208 * 4 / 10) << slot;
    }
}

TEST_F(Textures, ImagesWhoseRowsAreNotAMultipleOfFourBytesUploadCorrectly) {
    // Three columns, red, green, blue, in a 3 x 2 image: 9-byte rows.
    const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255,
                                           255, 0, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_TRUE(bmp_write_file(dir + "/" + TEXTURE_FILES[TEX_SPEC].path, bmp_rgb24(3, 2, rgb)));
    load_in(dir);
    const auto frame = draw_slot(TEX_SPEC);
    // The square spans about 208 pixels: columns at its sixths.
    EXPECT_TRUE(near(frame_pixel(frame, 400 - 69, 300), {255, 0, 0}, 4));
    EXPECT_TRUE(near(frame_pixel(frame, 400, 300), {0, 255, 0}, 4));
    EXPECT_TRUE(near(frame_pixel(frame, 400 + 69, 300), {0, 0, 255}, 4));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "the unpack alignment is restored";
}

TEST_F(Textures, ASizeTheGlRefusesIsRescaledToPowersOfTwo) {
    // 48 x 40 texels in four quadrants.
    EXPECT_TRUE(bmp_write_file(dir + "/" + TEXTURE_FILES[TEX_LOGO].path,
                               bmp_rgb24(48, 40, quadrant_texels(48, 40))));
    only_powers_of_two = true;
    load_in(dir);
    only_powers_of_two = false;

    glBindTexture(GL_TEXTURE_2D, textures[TEX_LOGO]);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    // Still the whole picture, upright, on the 208-pixel square.
    const auto frame = draw_slot(TEX_LOGO);
    EXPECT_TRUE(near(frame_pixel(frame, 400 - 52, 300 - 52), QUADRANT_TOP_LEFT, 16));
    EXPECT_TRUE(near(frame_pixel(frame, 400 + 52, 300 - 52), QUADRANT_TOP_RIGHT, 16));
    EXPECT_TRUE(near(frame_pixel(frame, 400 - 52, 300 + 52), QUADRANT_BOTTOM_LEFT, 16));
    EXPECT_TRUE(near(frame_pixel(frame, 400 + 52, 300 + 52), QUADRANT_BOTTOM_RIGHT, 16));
    // The other slots, powers of two already, load as they are.
    glBindTexture(GL_TEXTURE_2D, textures[TEX_SPEC]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8);
}
