// bmp_write.cpp -- BMP files with the 14-byte file header and a 40-byte BITMAPINFOHEADER
#include "bmp_write.h"

#include <cstdio>

namespace {

// Appends the low 16 bits of v, low byte first whatever the machine's own byte order: 0x1234 goes
// out as 34 12. The casts drop the higher bits.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first, so 54 becomes 36 00 00 00 in hex.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Rows are padded to a multiple of 4 bytes, as the format wants.
std::uint32_t row_stride(int width, int bits) {
    // Counts bits in whole 32-bit words, rounded up: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 gives 4 words, so 16 bytes, one of them padding.
    return ((static_cast<std::uint32_t>(width) * bits + 31) / 32) * 4;
}

// Sizes and offsets are worked out before any pixel exists, so the caller must then append exactly
// colours palette entries of 4 bytes and height rows of row_stride bytes, in that order.
void put_headers(std::vector<std::uint8_t>& out, int width, int height, int bits,
                 std::uint32_t colours) {
    // Where the pixels start: 54 without a palette, 54 + 1024 = 1078 with 256 colours.
    const std::uint32_t offset = 14 + 40 + colours * 4;
    const std::uint32_t image_size = row_stride(width, bits) * static_cast<std::uint32_t>(height);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + image_size);
    put16(out, 0);
    put16(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height)); // positive: bottom row first
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bits));
    put32(out, 0); // BI_RGB, uncompressed
    put32(out, image_size);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_data: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the test so that the file is closed after a short write too. Its
    // result counts because buffered bytes may reach the disk only then.
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "make_data: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool bmp_write_rgb(const std::string& path, int width, int height,
                   const std::vector<std::uint8_t>& rgb) {
    // The signs are tested first, since a negative size would turn huge in the cast. The exact
    // length keeps every row pointer below inside rgb.
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        std::fprintf(stderr, "make_data: bad image for %s\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> out;
    put_headers(out, width, height, 24, 0);
    const std::uint32_t stride = row_stride(width, 24);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = &rgb[static_cast<std::size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            // The format stores blue, green, red, the reverse of the input.
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return write_file(path, out);
}

bool bmp_write_indexed(const std::string& path, int width, int height,
                       const std::vector<std::uint8_t>& index,
                       const std::vector<std::uint8_t>& palette) {
    const std::size_t colours = palette.size() / 3;
    if (width <= 0 || height <= 0 || palette.size() % 3 != 0 || colours == 0 || colours > 256 ||
        index.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        std::fprintf(stderr, "make_data: bad palette image for %s\n", path.c_str());
        return false;
    }
    // Checked before anything is written, so a bad index leaves a file already at path untouched.
    for (std::uint8_t i : index) {
        if (i >= colours) {
            std::fprintf(stderr, "make_data: palette index out of range in %s\n", path.c_str());
            return false;
        }
    }
    std::vector<std::uint8_t> out;
    put_headers(out, width, height, 8, static_cast<std::uint32_t>(colours));
    for (std::size_t c = 0; c < colours; ++c) {
        out.push_back(palette[c * 3 + 2]);
        out.push_back(palette[c * 3 + 1]);
        out.push_back(palette[c * 3 + 0]);
        // The fourth byte of an entry is reserved; it makes up the 4 bytes per colour that
        // put_headers counted.
        out.push_back(0);
    }
    const std::uint32_t stride = row_stride(width, 8);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = &index[static_cast<std::size_t>(y) * width];
        out.insert(out.end(), row, row + width);
        // One byte a pixel here: a width of 5 has a stride of 8 and gets three zeros.
        for (std::uint32_t pad = static_cast<std::uint32_t>(width); pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return write_file(path, out);
}
