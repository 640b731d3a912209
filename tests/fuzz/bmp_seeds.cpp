// bmp_seeds.cpp -- writes the fuzzer's seed corpus: one small BMP of every kind the reader takes
//
// Usage: bmp_seeds DIR. The files are made here from code, so nothing binary
// lives in the repository.
#include "bmp_craft.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The product wraps at 32 bits before the modulo is taken, so every value stays below modulo
// whatever the count.
std::vector<std::uint32_t> ramp(int count, std::uint32_t modulo, std::uint32_t step) {
    std::vector<std::uint32_t> values(count);
    for (int i = 0; i < count; ++i) {
        values[i] = (static_cast<std::uint32_t>(i) * step) % modulo;
    }
    return values;
}

// Channels are cut to 8 bits, so they wrap: entry 24 has green 255 - 264 = -9, stored as 247.
std::vector<std::uint8_t> palette_of(int entries, bool core) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < entries; ++i) {
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i * 11),
                    static_cast<std::uint8_t>(i * i)});
    }
    return bmp_palette(rgb, core);
}

// Callers alter the returned craft afterwards, but the pixel bits are already packed for the
// positive height given here. Changing the depth later would leave bits and palette mismatched.
BmpCraft seed(int width, int height, int bpp, std::uint32_t compression = 0) {
    BmpCraft c;
    c.width = width;
    c.height = height;
    c.bpp = static_cast<std::uint16_t>(bpp);
    c.compression = compression;
    if (bpp <= 8) {
        c.colors_used = 1u << bpp;
        c.palette = palette_of(1 << bpp, false);
    }
    // 1u << 32 would be undefined, so 32-bit pixels take the largest modulus that fits.
    const std::uint32_t modulo = bpp >= 32 ? 0xFFFFFFFFu : (bpp == 24 ? 0x1000000u : 1u << bpp);
    // % binds tighter than |, so the step is forced odd and, for a power-of-two modulus, visits
    // every value before repeating. At 8 bits it is 177, giving 0, 177, 98.
    c.bits = bmp_pack(width, height, bpp, ramp(width * height, modulo, 2654435761u % modulo | 1));
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bmp_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);

    std::vector<std::pair<std::string, BmpCraft>> seeds;
    seeds.emplace_back("rgb24", seed(3, 2, 24));
    seeds.emplace_back("pal8", seed(5, 3, 8));
    seeds.emplace_back("pal4", seed(7, 2, 4));
    seeds.emplace_back("pal1", seed(11, 2, 1));
    seeds.emplace_back("rgb16", seed(3, 2, 16));
    seeds.emplace_back("rgb32", seed(2, 2, 32));

    BmpCraft fields565 = seed(3, 2, 16, 3);
    fields565.masks = {0xF800, 0x07E0, 0x001F};
    seeds.emplace_back("fields565", fields565);
    BmpCraft fields32 = seed(2, 2, 32, 3);
    fields32.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    seeds.emplace_back("fields32", fields32);

    BmpCraft top_down = seed(3, 2, 24);
    // A negative height marks rows stored top first. It is set only now because seed() sizes its
    // pixel list by width * height.
    top_down.height = -2;
    seeds.emplace_back("topdown24", top_down);
    BmpCraft top_down8 = seed(5, 3, 8);
    top_down8.height = -3;
    seeds.emplace_back("topdown8", top_down8);

    // RLE8: run, end of line, literal, delta, end of bitmap.
    BmpCraft rle8 = seed(6, 3, 8, 1);
    // Two runs of three fill the first row; the literal 5 6 7 8 reaches column 4, and the delta
    // (1, 1) moves to column 5 of the third row.
    rle8.bits = {3, 1, 3, 2, 0, 0, 0, 4, 5, 6, 7, 8, 0, 2, 1, 1, 2, 9, 0, 1};
    seeds.emplace_back("rle8", rle8);
    // RLE4: nibble runs and an odd literal with its padding.
    BmpCraft rle4 = seed(6, 2, 4, 2);
    // Five literal nibbles take three bytes, so a zero byte pads them to a 16-bit boundary before
    // the last run.
    rle4.bits = {6, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 1, 0xF0, 0, 1};
    seeds.emplace_back("rle4", rle4);

    for (int bpp : {1, 4, 8, 24}) {
        BmpCraft core = seed(5, 2, bpp);
        core.header_size = 12;
        if (bpp <= 8) {
            core.palette = palette_of(1 << bpp, true);
        }
        seeds.emplace_back("core" + std::to_string(bpp), core);
    }
    BmpCraft headerless = seed(5, 2, 8);
    // The file header carries the offset of the pixels, so without it their position must follow
    // from the info header and palette.
    headerless.file_header = false;
    seeds.emplace_back("headerless8", headerless);
    BmpCraft headerless_core = seed(9, 2, 1);
    headerless_core.file_header = false;
    headerless_core.header_size = 12;
    headerless_core.palette = palette_of(2, true);
    seeds.emplace_back("headerless_core1", headerless_core);

    for (const auto& [name, craft] : seeds) {
        if (!bmp_write_file(dir + "/" + name + ".bmp", bmp_craft(craft))) {
            std::fprintf(stderr, "bmp_seeds: cannot write %s/%s.bmp\n", dir.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
