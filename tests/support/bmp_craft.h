// bmp_craft.h -- builds BMP files byte by byte, sound or deliberately damaged, for tests and seeds
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Every field of a file, set as the test wants it, sane or not.
struct BmpCraft {
    bool file_header = true;
    std::int64_t bits_offset = -1;  // -1: right after headers, masks and palette
    std::uint32_t header_size = 40; // 12 (core) or 40 (info); anything else writes zeros
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 0;
    std::vector<std::uint32_t> masks;  // written after the header when not empty
    std::vector<std::uint8_t> palette; // raw entries: B, G, R (, 0 for info headers)
    std::vector<std::uint8_t> bits;    // the pixel data as stored
};

inline void bmp_put16(std::vector<std::uint8_t>* out, std::uint32_t v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void bmp_put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    bmp_put16(out, v & 0xFFFF);
    bmp_put16(out, v >> 16);
}

inline std::vector<std::uint8_t> bmp_craft(const BmpCraft& c) {
    std::vector<std::uint8_t> body;
    bmp_put32(&body, c.header_size);
    if (c.header_size == 12) {
        bmp_put16(&body, static_cast<std::uint32_t>(c.width));
        bmp_put16(&body, static_cast<std::uint32_t>(c.height));
        bmp_put16(&body, c.planes);
        bmp_put16(&body, c.bpp);
    } else {
        bmp_put32(&body, static_cast<std::uint32_t>(c.width));
        bmp_put32(&body, static_cast<std::uint32_t>(c.height));
        bmp_put16(&body, c.planes);
        bmp_put16(&body, c.bpp);
        bmp_put32(&body, c.compression);
        bmp_put32(&body, static_cast<std::uint32_t>(c.bits.size()));
        bmp_put32(&body, 2835); // 72 dpi
        bmp_put32(&body, 2835);
        bmp_put32(&body, c.colors_used);
        bmp_put32(&body, 0);
        while (body.size() < c.header_size && c.header_size <= 124) {
            body.push_back(0);
        }
    }
    for (std::uint32_t mask : c.masks) {
        bmp_put32(&body, mask);
    }
    body.insert(body.end(), c.palette.begin(), c.palette.end());

    std::vector<std::uint8_t> out;
    if (c.file_header) {
        const std::size_t offset =
            c.bits_offset >= 0 ? static_cast<std::size_t>(c.bits_offset) : 14 + body.size();
        out = {'B', 'M'};
        bmp_put32(&out, static_cast<std::uint32_t>(14 + body.size() + c.bits.size()));
        bmp_put32(&out, 0);
        bmp_put32(&out, static_cast<std::uint32_t>(offset));
    }
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), c.bits.begin(), c.bits.end());
    return out;
}

// A palette of RGB triples as info-header (4-byte) or core-header (3-byte) entries.
inline std::vector<std::uint8_t> bmp_palette(const std::vector<std::uint8_t>& rgb, bool core) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.push_back(rgb[i + 2]);
        out.push_back(rgb[i + 1]);
        out.push_back(rgb[i]);
        if (!core) {
            out.push_back(0);
        }
    }
    return out;
}

// Packs per-pixel values (palette indices, or 16/32-bit pixels) into rows
// padded to 4 bytes, rows in the order given.
inline std::vector<std::uint8_t> bmp_pack(int width, int height, int bpp,
                                          const std::vector<std::uint32_t>& values) {
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    std::vector<std::uint8_t> out(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &out[y * stride];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = values[static_cast<std::size_t>(y) * width + x];
            if (bpp < 8) {
                const int bit = x * bpp;
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bpp - bit % 8));
            } else {
                for (int b = 0; b < bpp / 8; ++b) {
                    row[x * (bpp / 8) + b] = static_cast<std::uint8_t>(v >> (8 * b));
                }
            }
        }
    }
    return out;
}

// A plain 24-bit file of packed RGB rows, bottom row first.
inline std::vector<std::uint8_t> bmp_rgb24(int width, int height,
                                           const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] =
            rgb[i * 3 + 2] | rgb[i * 3 + 1] << 8 | static_cast<std::uint32_t>(rgb[i * 3]) << 16;
    }
    BmpCraft c;
    c.width = width;
    c.height = height;
    c.bits = bmp_pack(width, height, 24, values);
    return bmp_craft(c);
}

inline bool bmp_write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    // An empty vector's data() may be null, which fwrite must not be given.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
