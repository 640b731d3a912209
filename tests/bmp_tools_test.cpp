// bmp_tools_test.cpp -- the BMP reader on files written by ImageMagick, netpbm, Pillow and ffmpeg
//
// Each case writes a known picture as a PPM, has an independent tool turn it
// into a BMP, checks that the tool wrote the header, depth and compression
// the case is about, and compares the decoded texels with the picture.
#include "assets/bmp.h"
#include "bmp_craft.h"
#include "picture_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct ImageDeleter {
    void operator()(RgbImage* image) const { image_free(image); }
};
using ImagePtr = std::unique_ptr<RgbImage, ImageDeleter>;

// Up to 91 distinct colours: fits an 8-bit palette, and its odd width pads rows.
Picture many_colours() {
    Picture p{13, 7, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            p.rgb.push_back(static_cast<std::uint8_t>((x * 19 + y * 5) % 256));
            p.rgb.push_back(static_cast<std::uint8_t>((y * 37 + x) % 256));
            p.rgb.push_back(static_cast<std::uint8_t>((x * y * 7 + 11) % 256));
        }
    }
    return p;
}

// Exactly 16 colours, for 4-bit palettes.
Picture sixteen_colours() {
    Picture p{11, 5, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int c = (x + 3 * y) % 16;
            p.rgb.push_back(static_cast<std::uint8_t>(c * 16));
            p.rgb.push_back(static_cast<std::uint8_t>(255 - c * 13));
            p.rgb.push_back(static_cast<std::uint8_t>((c * 71) % 256));
        }
    }
    return p;
}

// Two colours, neither black nor white, 19 wide: rows cross byte boundaries at 1 bit.
Picture two_colours() {
    Picture p{19, 3, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const bool a = (x * 7 + y * 3) % 5 < 2;
            const std::uint8_t rgb[2][3] = {{20, 180, 240}, {200, 30, 90}};
            p.rgb.insert(p.rgb.end(), rgb[a], rgb[a] + 3);
        }
    }
    return p;
}

// Channels of 0 or 255 only: exact through a 16-bit file.
Picture pure_colours() {
    Picture p{9, 4, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int c = (x + 2 * y) % 8;
            p.rgb.push_back(c & 1 ? 255 : 0);
            p.rgb.push_back(c & 2 ? 255 : 0);
            p.rgb.push_back(c & 4 ? 255 : 0);
        }
    }
    return p;
}

// Distinct greys, for 8-bit grey output.
Picture greys() {
    Picture p{13, 7, {}};
    for (int i = 0; i < p.width * p.height; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / 90);
        p.rgb.insert(p.rgb.end(), {v, v, v});
    }
    return p;
}

// Black and white only: Pillow's 1-bit mode has that fixed palette.
Picture black_white() {
    Picture p = two_colours();
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        const std::uint8_t v = p.rgb[i] == 200 ? 255 : 0;
        p.rgb[i] = p.rgb[i + 1] = p.rgb[i + 2] = v;
    }
    return p;
}

constexpr char CONVERT[] = "/usr/bin/convert";
constexpr char PPMTOBMP[] = "/usr/bin/ppmtobmp";
constexpr char PYTHON[] = "/usr/bin/python3";
constexpr char FFMPEG[] = "/usr/bin/ffmpeg -loglevel error -y";

// Pillow: the picture as a palette image with exactly its own colours.
constexpr char PIL_PALETTE[] =
    "from PIL import Image; import sys; im = Image.open(sys.argv[1]).convert('RGB'); "
    "cols = sorted(set(im.getdata())); p = Image.new('P', im.size); "
    "p.putpalette([c for col in cols for c in col]); "
    "p.putdata([cols.index(c) for c in im.getdata()]); p.save(sys.argv[2])";

// ffmpeg without dithering, so that 16-bit output keeps 0 and 255 exact.
constexpr char FFMPEG_16[] = "-sws_dither none -sws_flags neighbor+accurate_rnd -f image2";

struct ToolCase {
    const char* name;
    Picture (*picture)();
    std::string command; // {in} is the PPM, {out} the BMP
    std::uint32_t header_size;
    int bpp;
    int compression;
};

std::string expand(std::string command, const std::string& in, const std::string& out) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        for (std::size_t at; (at = command.find(key)) != std::string::npos;) {
            command.replace(at, key.size(), "'" + value + "'");
        }
    }
    return command;
}

std::string py(const std::string& script) {
    return std::string(PYTHON) + " -c \"" + script + "\" {in} {out}";
}

const std::vector<ToolCase>& tool_cases() {
    const std::string im = CONVERT;
    const std::string pb = PPMTOBMP;
    const std::string ff = FFMPEG;
    static const std::vector<ToolCase> cases = {
        {"magick_bmp3_24", many_colours, im + " {in} -type TrueColor BMP3:{out}", 40, 24, 0},
        {"magick_bmp2_24", many_colours, im + " {in} -type TrueColor BMP2:{out}", 12, 24, 0},
        {"magick_bmp3_8", many_colours, im + " {in} -type Palette -compress None BMP3:{out}", 40, 8,
         0},
        {"magick_bmp2_8", many_colours, im + " {in} -type Palette BMP2:{out}", 12, 8, 0},
        {"magick_bmp3_4", sixteen_colours, im + " {in} -type Palette -compress None BMP3:{out}", 40,
         4, 0},
        {"magick_bmp2_4", sixteen_colours, im + " {in} -type Palette BMP2:{out}", 12, 4, 0},
        {"magick_bmp3_1", two_colours, im + " {in} -type Palette BMP3:{out}", 40, 1, 0},
        {"magick_bmp2_1", two_colours, im + " {in} -type Palette BMP2:{out}", 12, 1, 0},
        {"magick_rle8", many_colours, im + " {in} -type Palette -compress RLE BMP3:{out}", 40, 8,
         1},
        {"magick_rle8_runs", pure_colours, im + " {in} -type Palette -compress RLE BMP3:{out}", 40,
         8, 1},
        {"netpbm_24", many_colours, pb + " -windows -bpp 24 {in} > {out}", 40, 24, 0},
        {"netpbm_8", many_colours, pb + " -windows -bpp 8 {in} > {out}", 40, 8, 0},
        {"netpbm_4", sixteen_colours, pb + " -windows -bpp 4 {in} > {out}", 40, 4, 0},
        {"netpbm_1", two_colours, pb + " -windows -bpp 1 {in} > {out}", 40, 1, 0},
        {"netpbm_os2_24", many_colours, pb + " -os2 -bpp 24 {in} > {out}", 12, 24, 0},
        {"netpbm_os2_8", many_colours, pb + " -os2 -bpp 8 {in} > {out}", 12, 8, 0},
        {"netpbm_os2_4", sixteen_colours, pb + " -os2 -bpp 4 {in} > {out}", 12, 4, 0},
        {"netpbm_os2_1", two_colours, pb + " -os2 -bpp 1 {in} > {out}", 12, 1, 0},
        {"pillow_24", many_colours,
         py("from PIL import Image; import sys; Image.open(sys.argv[1]).save(sys.argv[2])"), 40, 24,
         0},
        {"pillow_32", many_colours,
         py("from PIL import Image; import sys; "
            "Image.open(sys.argv[1]).convert('RGBA').save(sys.argv[2])"),
         40, 32, 0},
        {"pillow_8", many_colours, py(PIL_PALETTE), 40, 8, 0},
        {"pillow_grey", greys,
         py("from PIL import Image; import sys; "
            "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])"),
         40, 8, 0},
        {"pillow_1", black_white,
         py("from PIL import Image; import sys; "
            "Image.open(sys.argv[1]).convert('1').save(sys.argv[2])"),
         40, 1, 0},
        {"ffmpeg_565", pure_colours, ff + " -i {in} " + FFMPEG_16 + " -pix_fmt rgb565le {out}", 40,
         16, 3},
        {"ffmpeg_555", pure_colours, ff + " -i {in} " + FFMPEG_16 + " -pix_fmt rgb555le {out}", 40,
         16, 0},
        {"ffmpeg_32", many_colours, ff + " -i {in} -f image2 -pix_fmt bgra {out}", 40, 32, 0},
        {"ffmpeg_24", many_colours, ff + " -i {in} -f image2 -pix_fmt bgr24 {out}", 40, 24, 0},
    };
    return cases;
}

class ToolFiles : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolFiles, DecodeToThePicture) {
    const ToolCase& c = GetParam();
    const std::string dir = scratch_dir(c.name);
    const std::string ppm = dir + "/in.ppm";
    const std::string bmp = dir + "/out.bmp";
    const Picture picture = c.picture();
    write_ppm(ppm, picture);
    const std::string command = expand(c.command, ppm, bmp) + " 2>/dev/null";
    ASSERT_EQ(run_command(command), 0) << command;

    // The tool wrote what this case is about.
    const std::vector<std::uint8_t> file = read_bytes(bmp);
    ASSERT_GE(file.size(), 30u);
    ASSERT_EQ(file[0], 'B');
    ASSERT_EQ(file[1], 'M');
    const std::uint32_t header_size = file[14] | file[15] << 8;
    ASSERT_EQ(header_size, c.header_size);
    const int bpp = header_size == 12 ? (file[24] | file[25] << 8) : (file[28] | file[29] << 8);
    ASSERT_EQ(bpp, c.bpp);
    const int compression = header_size == 12 ? 0 : file[30];
    ASSERT_EQ(compression, c.compression);

    const ImagePtr image(bmp_decode(bmp.c_str()));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, picture.width);
    ASSERT_EQ(image->height, picture.height);
    const std::vector<std::uint8_t> texels(image->texels, image->texels + picture.rgb.size());
    EXPECT_EQ(texels, bottom_up(picture));

    // The same bytes through memory give the same image.
    const char* message = "unset";
    const ImagePtr again(bmp_decode_memory(file.data(), file.size(), &message));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(std::memcmp(again->texels, image->texels, picture.rgb.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, ToolFiles, testing::ValuesIn(tool_cases()),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.name);
                         });

// A header the reader does not take, as a real tool writes it: ImageMagick's
// default BMP output has a 124-byte V5 header (the 108-byte V4 one, which
// this ImageMagick cannot write, is crafted in bmp_test).
TEST(ToolFilesRefused, V5HeaderIsAnUnknownFormat) {
    const std::string dir = scratch_dir("refused");
    const std::string ppm = dir + "/in.ppm";
    const std::string bmp = dir + "/v5.bmp";
    write_ppm(ppm, many_colours());
    ASSERT_EQ(run_command(std::string(CONVERT) + " '" + ppm + "' BMP:'" + bmp + "'"), 0);
    const std::vector<std::uint8_t> file = read_bytes(bmp);
    ASSERT_GE(file.size(), 18u);
    ASSERT_EQ(file[14], 124);

    const char* message = nullptr;
    EXPECT_EQ(bmp_decode_memory(file.data(), file.size(), &message), nullptr);
    EXPECT_STREQ(message, "Unknown DIB file format.");
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_decode(bmp.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown DIB file format.\n");
}

// ImageMagick's 40-byte bit-field files carry no masks: the pixels start
// where the masks should be, and 5-6-5 and 5-5-5 files have the same header.
// The reader cannot tell what the bits mean and refuses them.
TEST(ToolFilesRefused, BitFieldsWithoutMasks) {
    const std::string dir = scratch_dir("nomasks");
    const std::string ppm = dir + "/in.ppm";
    const std::string bmp = dir + "/out.bmp";
    write_ppm(ppm, pure_colours());
    ASSERT_EQ(run_command(std::string(CONVERT) + " '" + ppm +
                          "' -define bmp:subtype=RGB565 BMP3:'" + bmp + "'"),
              0);
    const std::vector<std::uint8_t> file = read_bytes(bmp);
    ASSERT_GE(file.size(), 54u);
    ASSERT_EQ(file[14], 40);
    ASSERT_EQ(file[30], 3);  // bit fields
    ASSERT_EQ(file[10], 54); // but the bits start right after the info header
    const char* message = nullptr;
    EXPECT_EQ(bmp_decode_memory(file.data(), file.size(), &message), nullptr);
    EXPECT_STREQ(message, "Image file conversion error.");
}

} // namespace
