// bmp2ppm_test.cpp -- the bmp2ppm tool: tool-written BMPs round-trip to PPM, refusals exit 1,
// misuse 2
#include "bmp_craft.h"
#include "picture_files.h"

#include <gtest/gtest.h>

namespace {

// The path goes into a shell command line without quotes, so it must hold no spaces or shell
// characters. The callers quote the file arguments themselves.
const std::string BMP2PPM = BMP2PPM_PATH;

// At 13 texels a row takes 39 bytes at 24 bits and 13 at 8 bits, so both depths need row padding.
// The products stay within a byte (at most 240, 250 and 240), and the 78 texels all differ in
// colour, which still fits a 256-entry palette, so the palette writers can keep every colour
// exactly.
Picture test_picture() {
    Picture p{13, 6, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            p.rgb.insert(p.rgb.end(),
                         {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 50),
                          static_cast<std::uint8_t>((x + y) % 3 * 120)});
        }
    }
    return p;
}

// Runs bmp2ppm with the given argument string; its exit status and standard error.
int bmp2ppm(const std::string& args, const std::string& dir, std::string* errors) {
    // Each call overwrites the same file in dir, so the errors are those of the latest run only.
    // The directory must exist before the call.
    const std::string err = dir + "/stderr.txt";
    const int status = run_command(BMP2PPM + " " + args + " 2>'" + err + "'");
    const std::vector<std::uint8_t> bytes = read_bytes(err);
    errors->assign(bytes.begin(), bytes.end());
    return status;
}

TEST(Bmp2Ppm, RoundTripsToolWrittenFiles) {
    const std::string dir = scratch_dir("bmp2ppm_trip");
    const Picture picture = test_picture();
    write_ppm(dir + "/in.ppm", picture);
    const std::string in = "'" + dir + "/in.ppm'";
    // Each name is also the stem of the BMP that its command writes. The loop rebuilds the path as
    // dir/name.bmp, so the two must agree.
    const std::pair<const char*, std::string> writers[] = {
        {"magick24", "/usr/bin/convert " + in + " -type TrueColor BMP3:'" + dir + "/magick24.bmp'"},
        {"magickrle", "/usr/bin/convert " + in + " -type Palette -compress RLE BMP3:'" + dir +
                          "/magickrle.bmp'"},
        {"netpbm8", "/usr/bin/ppmtobmp -bpp 8 " + in + " > '" + dir + "/netpbm8.bmp' 2>/dev/null"},
        {"os2", "/usr/bin/ppmtobmp -os2 -bpp 24 " + in + " > '" + dir + "/os2.bmp' 2>/dev/null"},
    };
    for (const auto& [name, command] : writers) {
        ASSERT_EQ(run_command(command), 0) << command;
        const std::string bmp = dir + "/" + name + ".bmp";
        const std::string ppm = dir + "/" + name + ".ppm";
        std::string errors;
        ASSERT_EQ(bmp2ppm("'" + bmp + "' '" + ppm + "'", dir, &errors), 0) << name;
        EXPECT_EQ(errors, "") << name;
        Picture decoded;
        ASSERT_TRUE(parse_ppm(read_bytes(ppm), &decoded)) << name;
        EXPECT_EQ(decoded.width, picture.width) << name;
        EXPECT_EQ(decoded.height, picture.height) << name;
        EXPECT_EQ(decoded.rgb, picture.rgb) << name; // top row first, as PPM has it
    }
}

TEST(Bmp2Ppm, RefusedFilesExitOneWithTheReadersMessage) {
    const std::string dir = scratch_dir("bmp2ppm_refused");
    const std::string empty = dir + "/empty.bmp";
    ASSERT_TRUE(bmp_write_file(empty, {}));
    BmpCraft v4;
    v4.header_size = 108;
    const std::string newer = dir + "/v4.bmp";
    ASSERT_TRUE(bmp_write_file(newer, bmp_craft(v4)));
    BmpCraft zero;
    zero.width = 0;
    const std::string bad = dir + "/zero.bmp";
    ASSERT_TRUE(bmp_write_file(bad, bmp_craft(zero)));
    // Nothing creates this file. A missing file and an empty one are expected to give the same
    // message, each with its own path.
    const std::string missing = dir + "/missing.bmp";
    // A file of about a kilobyte whose run-length stream ends at once: 8192 x 8192 texels
    // (192 MB as a PPM), past what the demo's texture set may hold, so the demo refuses it.
    BmpCraft huge;
    huge.width = 8192;
    huge.height = 8192;
    huge.bpp = 8;
    huge.compression = 1; // BI_RLE8
    // A whole table of 256 four-byte entries, so that the palette gives no reason to refuse the
    // file before its size does.
    huge.palette.assign(256 * 4, 0);
    huge.bits = {0, 1}; // the end of the bitmap
    const std::string large = dir + "/large.bmp";
    ASSERT_TRUE(bmp_write_file(large, bmp_craft(huge)));

    const std::pair<std::string, std::string> cases[] = {
        {empty, "Failed to open DIB file " + empty + ".\n"},
        {missing, "Failed to open DIB file " + missing + ".\n"},
        {newer, "Unknown DIB file format.\n"},
        {bad, "Image file conversion error.\n"},
        {large, "Out of memory.\n"},
    };
    for (const auto& [path, message] : cases) {
        // The cases share one output path, so a file written by one of them would make the later
        // ones fail too.
        const std::string out = dir + "/out.ppm";
        std::string errors;
        EXPECT_EQ(bmp2ppm("'" + path + "' '" + out + "'", dir, &errors), 1) << path;
        EXPECT_EQ(errors, message);
        EXPECT_TRUE(read_bytes(out).empty()) << "nothing written for " << path;
    }
}

TEST(Bmp2Ppm, UnwritableOutputExitsOne) {
    const std::string dir = scratch_dir("bmp2ppm_unwritable");
    const std::string bmp = dir + "/in.bmp";
    ASSERT_TRUE(bmp_write_file(bmp, bmp_rgb24(1, 1, {1, 2, 3})));
    std::string errors;
    // The input is a good 1 x 1 picture, so only the output can fail, its directory being absent.
    // The arguments are well formed, hence status 1 and not 2.
    EXPECT_EQ(bmp2ppm("'" + bmp + "' '" + dir + "/no/such/dir.ppm'", dir, &errors), 1);
    EXPECT_NE(errors.find("cannot write"), std::string::npos) << errors;
}

TEST(Bmp2Ppm, UsageErrorsExitTwo) {
    const std::string dir = scratch_dir("bmp2ppm_usage");
    // None, one and three arguments, around the two that are accepted. The test makes none of the
    // named files, yet expects 2 rather than the 1 of a missing input, so the count has to be
    // checked before a file is opened.
    for (const char* args : {"", "one.bmp", "one.bmp two.ppm three"}) {
        std::string errors;
        EXPECT_EQ(bmp2ppm(args, dir, &errors), 2) << "args: " << args;
        EXPECT_NE(errors.find("usage: bmp2ppm IN.bmp OUT.ppm"), std::string::npos);
    }
}

} // namespace
