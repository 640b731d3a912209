// bmp_test.cpp -- what the texture set relies on from the BMP reader: row order, packing, palettes,
// messages
#include "assets/bmp.h"
#include "assets/textures.h"
#include "bmp_craft.h"
#include "picture_files.h"

#include <gtest/gtest.h>

#include "demo_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

struct ImageDeleter {
    void operator()(RgbImage* image) const { image_free(image); }
};
using ImagePtr = std::unique_ptr<RgbImage, ImageDeleter>;

std::vector<std::uint8_t> texels_of(const RgbImage& image) {
    return {image.texels, image.texels + static_cast<std::size_t>(image.width) * image.height * 3};
}

// Has a tool write the picture as a BMP and returns its path.
std::string tool_bmp(const std::string& dir, const std::string& name, const Picture& picture,
                     const std::string& command) {
    const std::string ppm = dir + "/" + name + ".ppm";
    const std::string bmp = dir + "/" + name + ".bmp";
    write_ppm(ppm, picture);
    const std::string line = command + " '" + ppm + "' > '" + bmp + "' 2>/dev/null";
    EXPECT_EQ(run_command(line), 0) << line;
    return bmp;
}

TEST(BmpRows, BottomRowFirst) {
    // Top row red, green; bottom row blue, white.
    const Picture picture{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}};
    const std::string dir = scratch_dir("rows");
    write_ppm(dir + "/in.ppm", picture);
    ASSERT_EQ(run_command("/usr/bin/convert '" + dir + "/in.ppm' -type TrueColor BMP3:'" + dir +
                          "/out.bmp'"),
              0);
    const ImagePtr image(bmp_decode((dir + "/out.bmp").c_str()));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 2);
    ASSERT_EQ(image->height, 2);
    const std::vector<std::uint8_t> expected = {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0};
    EXPECT_EQ(texels_of(*image), expected);
}

TEST(BmpRows, PackedWithoutPadding) {
    // 3 texels wide: the file pads each row to 12 bytes, the image packs 9.
    const Picture picture{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    const std::string dir = scratch_dir("packed");
    const std::string bmp = tool_bmp(dir, "three", picture, "/usr/bin/ppmtobmp -windows -bpp 24");
    const std::vector<std::uint8_t> file = read_bytes(bmp);
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    const ImagePtr image(bmp_decode(bmp.c_str()));
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> expected = {10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                1,  2,  3,  4,  5,  6,  7,  8,  9};
    EXPECT_EQ(texels_of(*image), expected);
}

TEST(BmpPalette, EqualsItsTrueColourTwin) {
    // Odd sizes so that both files pad their rows, 8-bit and 24-bit differently.
    Picture picture{7, 5, {}};
    for (int i = 0; i < 35; ++i) {
        picture.rgb.insert(picture.rgb.end(), {static_cast<std::uint8_t>(i * 7),
                                               static_cast<std::uint8_t>(255 - i * 5),
                                               static_cast<std::uint8_t>(i * i % 256)});
    }
    const std::string dir = scratch_dir("twin");
    for (const char* format : {"-windows", "-os2"}) {
        const std::string f = format;
        const ImagePtr palette(
            bmp_decode(tool_bmp(dir, "p" + f, picture, "/usr/bin/ppmtobmp -bpp 8 " + f).c_str()));
        const ImagePtr truecolour(
            bmp_decode(tool_bmp(dir, "t" + f, picture, "/usr/bin/ppmtobmp -bpp 24 " + f).c_str()));
        ASSERT_NE(palette, nullptr) << format;
        ASSERT_NE(truecolour, nullptr) << format;
        EXPECT_EQ(texels_of(*palette), texels_of(*truecolour)) << format;
        EXPECT_EQ(texels_of(*palette), bottom_up(picture)) << format;
    }
}

TEST(BmpFiles, MissingFileThroughImageLoadSaysNothing) {
    const std::string dir = scratch_dir("missing");
    // A link to nothing is a missing file too.
    std::filesystem::create_symlink(dir + "/nothing.bmp", dir + "/dangling.bmp");
    for (const std::string& path : {dir + "/none.bmp", dir + "/dangling.bmp"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_load(path.c_str()), nullptr) << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
    }
}

// Files that exist but cannot be opened, or opened but not read in as a whole:
// each refused with the path, by image_load as by the reader itself. None
// blocks: a FIFO with no writer is opened without waiting and refused, and the
// alarm ends the test program should a regression wait on it.
TEST(BmpFiles, UnreadableFilesFailToOpen) {
    const std::string dir = scratch_dir("unreadable");
    const std::string empty = dir + "/empty.bmp";
    ASSERT_TRUE(bmp_write_file(empty, {}));
    // Cut inside the info header.
    const std::string short_header = dir + "/short.bmp";
    std::vector<std::uint8_t> bytes = bmp_rgb24(2, 2, std::vector<std::uint8_t>(12, 7));
    bytes.resize(30);
    ASSERT_TRUE(bmp_write_file(short_header, bytes));
    // A whole header whose pixels are cut short by one byte.
    const std::string short_pixels = dir + "/short_pixels.bmp";
    bytes = bmp_rgb24(2, 2, std::vector<std::uint8_t>(12, 7));
    bytes.resize(bytes.size() - 3);
    ASSERT_TRUE(bmp_write_file(short_pixels, bytes));
    const std::string fifo = dir + "/fifo.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string loop = dir + "/loop.bmp";
    std::filesystem::create_symlink(loop, loop);
    // A directory (dir itself) opens, but cannot be read.
    const std::string no_permission = dir + "/no_permission.bmp";
    ASSERT_TRUE(bmp_write_file(no_permission, bmp_rgb24(1, 1, {1, 2, 3})));
    ASSERT_EQ(chmod(no_permission.c_str(), 0), 0);

    ASSERT_TRUE(permissions_hold(true)) << "as root, the no-permission file would be read";
    alarm(60);
    for (const std::string& path :
         {empty, short_header, short_pixels, fifo, loop, no_permission, dir}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_load(path.c_str()), nullptr) << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failed to open DIB file " + path + ".\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(bmp_decode(path.c_str()), nullptr) << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failed to open DIB file " + path + ".\n");
    }
    alarm(0);
    permissions_hold(false);
    const char* message = nullptr;
    EXPECT_EQ(bmp_decode_memory(nullptr, 0, &message), nullptr);
    EXPECT_STREQ(message, "Failed to open DIB file %s.\n");
}

TEST(BmpFiles, NewerHeadersAreAnUnknownFormat) {
    const std::string dir = scratch_dir("newer");
    for (std::uint32_t size : {108u, 124u}) {
        BmpCraft c;
        c.header_size = size;
        c.width = 2;
        c.height = 2;
        c.bits.assign(16, 0x55);
        const std::string path = dir + "/v" + std::to_string(size) + ".bmp";
        ASSERT_TRUE(bmp_write_file(path, bmp_craft(c)));
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_load(path.c_str()), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown DIB file format.\n") << size;
    }
}

TEST(BmpFiles, ConversionErrorIsPrintedWithALineBreak) {
    BmpCraft c;
    c.width = 0; // no picture has zero width
    const std::string path = scratch_dir("conversion") + "/zero.bmp";
    ASSERT_TRUE(bmp_write_file(path, bmp_craft(c)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_decode(path.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image file conversion error.\n");
}

// Decodes path with only 64 MiB of address space to spare, then exits: 0 when
// the reader refused the file.
[[noreturn]] void decode_in_small_address_space(const std::string& path) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    std::_Exit(bmp_decode(path.c_str()) == nullptr ? 0 : 1);
}

// The largest picture the reader takes needs 768 MiB of texels, though an
// RLE stream of two bytes (the end of the bitmap) stands for all of them: in
// a process whose address space cannot grow that far the allocation fails.
TEST(BmpFilesDeathTest, OutOfMemory) {
    BmpCraft c;
    c.width = BMP_MAX_SIDE;
    c.height = BMP_MAX_SIDE;
    c.bpp = 8;
    c.compression = 1; // RLE8
    c.colors_used = 2;
    c.palette = bmp_palette({0, 0, 0, 255, 255, 255}, false);
    c.bits = {0, 1};
    const std::string path = scratch_dir("memory") + "/huge.bmp";
    ASSERT_TRUE(bmp_write_file(path, bmp_craft(c)));
    // A forked child runs the decode alone and ends with _Exit: the file and its folder
    // are this process's, removed when it ends. (A re-executed child would make a folder
    // of its own and never remove it.)
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(decode_in_small_address_space(path), testing::ExitedWithCode(0),
                "^Out of memory\\.\n$");
}

// A file larger than any image the reader takes could need is never read: in
// the same small address space, one byte over the limit is refused as a file
// that cannot be read in as a whole, while a file at the limit is read, and its
// buffer cannot be had. Both are sparse: a valid 1 x 1 picture, then zeros.
TEST(BmpFilesDeathTest, AFileLargerThanAnyImageNeedsIsNotRead) {
    const std::string dir = scratch_dir("large");
    const std::uint64_t limit = bmp_file_limit(BMP_MAX_TEXELS);
    EXPECT_GE(limit, 54u + 4ull * BMP_MAX_SIDE * BMP_MAX_SIDE)
        << "a 32-bit picture of the largest size";
    const struct {
        const char* name;
        std::uint64_t size;
        const char* said;
    } cases[] = {
        {"over", limit + 1, "^Failed to open DIB file .*/over\\.bmp\\.\n$"},
        {"at", limit, "^Out of memory\\.\n$"},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name + ".bmp";
        ASSERT_TRUE(bmp_write_file(path, bmp_rgb24(1, 1, {1, 2, 3})));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        EXPECT_EXIT(decode_in_small_address_space(path), testing::ExitedWithCode(0), c.said)
            << c.name;
        std::remove(path.c_str());
    }
}

// Under a caller's allowance of texels, a file larger than any image within it
// could need is refused for want of memory, unread; one within the limit is
// read, and refused for the same reason when its picture is past the allowance.
TEST(BmpFiles, AnAllowanceOfTexelsBoundsWhatIsRead) {
    const std::string path = scratch_dir("allowance") + "/picture.bmp";
    const std::vector<std::uint8_t> two_by_two = bmp_rgb24(2, 2, std::vector<std::uint8_t>(12, 7));
    ASSERT_TRUE(bmp_write_file(path, two_by_two));
    const struct {
        std::size_t allowance;
        std::uint64_t size; // 0: as written
        bool decodes;
    } cases[] = {
        {4, 0, true},
        {3, 0, false},
        {1, bmp_file_limit(1) + 1, false},
        {BMP_MAX_TEXELS, bmp_file_limit(1) + 1, true}, // what follows the pixels is ignored
    };
    for (const auto& c : cases) {
        if (c.size) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        }
        testing::internal::CaptureStderr();
        const ImagePtr image(bmp_decode(path.c_str(), c.allowance));
        EXPECT_EQ(image != nullptr, c.decodes) << c.allowance << " " << c.size;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.decodes ? "" : "Out of memory.\n")
            << c.allowance << " " << c.size;
    }
}

} // namespace
