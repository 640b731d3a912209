// data_images.h -- the generated images read back by a strict reader of the tests' own: the
// files the generator must write, and their texels
//
// For data_test (what the generator writes) and data_use_test (how it reads where the scenes
// draw it).
#pragma once

#include "demo_run.h"
#include "gl_test.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

inline std::string data_dir() {
    return demo_build_dir() + "/data";
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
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

inline Parsed parse_bmp(const std::vector<std::uint8_t>& b) {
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

inline Parsed load(const std::string& file) {
    return parse_bmp(read_bytes(data_dir() + "/" + file));
}

inline Rgb texel(const Parsed& p, int x, int y) { // y from the bottom, as stored
    const std::uint8_t* t = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
    return {t[0], t[1], t[2]};
}
inline bool is_black(Rgb c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}
inline bool is_white(Rgb c) {
    return c.r == 255 && c.g == 255 && c.b == 255;
}

// The chase's two animation images, each with the mask cut to its shape.
struct SpritePair {
    const char* sprite;
    const char* mask;
};
constexpr std::array<SpritePair, 2> SPRITES = {
    {{"coco1.bmp", "coco1mask.bmp"}, {"coco2.bmp", "coco2mask.bmp"}}};
