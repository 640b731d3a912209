// bmp.cpp -- the BMP reader: Windows and OS/2 bitmaps of 1 to 32 bits to packed 24-bit RGB rows
//
// Takes a file with or without the 14-byte "BM" file header, then a 12-byte
// core header (OS/2, 3-byte palette entries) or a 40-byte info header
// (Windows, 4-byte palette entries); 1, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed, RLE8, RLE4 and bit fields (16 and 32 bits).
//
// Nothing in a file is trusted. How a damaged file comes out:
// - Too short for its file and bitmap headers: BMP_FAILED_OPEN, as for a file
//   that cannot be read at all.
// - A bitmap header of any size but 12 or 40 (V4 and V5 included):
//   BMP_UNKNOWN_FORMAT.
// - Anything else wrong in the headers: BMP_CONVERSION_ERROR. That is a zero
//   or negative width, a zero height, a side over BMP_MAX_SIDE, planes other
//   than 1, a depth and compression that do not go together, a top-down RLE
//   file, masks or palette running past the end of the file, a palette of
//   more than 256 entries, pixel bits that start inside the headers or past
//   the end of the file.
// - Uncompressed pixel data shorter than the headers declare (the bytes that
//   the pixels of every row take; the padding of the last row may be
//   missing): BMP_FAILED_OPEN, a file that cannot be read in as a whole. A
//   tiny file cannot stand for a huge image that way.
// - An RLE stream that ends without its end-of-bitmap marker is decoded as far
//   as it goes, the missing rest black: nothing but that marker tells its length.
// - An image of more texels than the caller allows: BMP_OUT_OF_MEMORY, before
//   its texels are allocated.
// - A palette index past the entries the file gives decodes as black: the
//   palette is a 256-entry table, zero past the file's entries.
// - RLE: pixels an RLE stream skips (delta, early end of line or of bitmap)
//   are black; pixels of a run or literal past the right edge are dropped
//   (encoders pad odd RLE4 widths that way); data after the last row is
//   ignored; a delta that would move outside the image is a corrupt stream
//   and refused with BMP_CONVERSION_ERROR.
// The texel buffer of an RLE image is zero-filled at allocation, so whatever
// no pixel reaches is black, never uninitialised.
//
// A file is opened without blocking and read only when it is a regular file
// no larger than any image the caller takes could need (bmp_file_limit): a
// FIFO, a device or a directory in an image's place is a file that cannot be
// read, and a huge file is never read.
#include "bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char BMP_FAILED_OPEN[] = "Failed to open DIB file %s.\n";
const char BMP_UNKNOWN_FORMAT[] = "Unknown DIB file format.";
const char BMP_CONVERSION_ERROR[] = "Image file conversion error.";
const char BMP_OUT_OF_MEMORY[] = "Out of memory.";

constexpr std::size_t FILE_HEADER_SIZE = 14;
constexpr std::uint32_t CORE_HEADER_SIZE = 12;
constexpr std::uint32_t INFO_HEADER_SIZE = 40;
constexpr std::size_t MASKS_SIZE = 12; // three 32-bit masks after an info header
constexpr std::uint32_t PALETTE_MAX = 256;
constexpr std::uint64_t HEADERS_MAX =
    FILE_HEADER_SIZE + INFO_HEADER_SIZE + MASKS_SIZE + PALETTE_MAX * 4;
constexpr std::uint64_t FILE_BYTES_PER_TEXEL_MAX = 4;

enum Compression : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// Palette entries as R, G, B plus one spare byte, so that a texel can be
// stored with one 4-byte copy whose fourth byte the next texel overwrites.
using Palette = std::array<std::array<std::uint8_t, 4>, PALETTE_MAX>;

// One colour channel of a 16- or 32-bit pixel: (pixel & mask) >> shift is at
// most max, scaled to 0..255 through lut when max is small enough.
struct BmpChannel {
    std::uint32_t mask;
    std::uint32_t shift;
    std::uint32_t max;
    std::array<std::uint8_t, 1024> lut;
};

// What the headers say, once checked.
struct BmpLayout {
    std::int32_t width;
    std::int32_t height; // rows, always positive
    bool top_down;       // the first row in the file is the top of the picture
    std::uint32_t bpp;   // bits per pixel
    std::uint32_t compression;
    std::array<std::uint32_t, 3> masks; // red, green, blue for 16 and 32 bits
    bool default_masks;                 // 32-bit B, G, R, X: the fast path applies
};

static std::uint16_t read_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

static std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// width * height * 3 as a size, or false when it does not fit.
static bool texel_bytes(std::int32_t width, std::int32_t height, std::size_t* bytes) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    if (w > SIZE_MAX / 3 / h) {
        return false;
    }
    *bytes = w * h * 3;
    return true;
}

static void channel_init(BmpChannel* channel, std::uint32_t mask) {
    channel->mask = mask;
    channel->shift = 0;
    channel->max = 0;
    if (mask == 0) {
        return; // the channel is absent: always 0
    }
    while (((mask >> channel->shift) & 1) == 0) {
        ++channel->shift;
    }
    channel->max = mask >> channel->shift;
    if (channel->max < channel->lut.size()) {
        for (std::uint32_t v = 0; v <= channel->max; ++v) {
            channel->lut[v] =
                static_cast<std::uint8_t>((v * 255 + channel->max / 2) / channel->max);
        }
    }
}

static std::uint8_t channel_value(const BmpChannel& channel, std::uint32_t pixel) {
    if (channel.max == 0) {
        return 0;
    }
    // Even for a mask with holes in it the value stays within 0..max.
    const std::uint32_t v = (pixel & channel.mask) >> channel.shift;
    if (channel.max < channel.lut.size()) {
        return channel.lut[v];
    }
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255 + channel.max / 2) /
                                     channel.max);
}

// One row of count pixels from src (which holds at least the bytes those
// pixels take) to count packed RGB texels at dst.
static void row_indexed(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count,
                        std::uint32_t bpp, const Palette& palette) {
    if (count <= 0) {
        return;
    }
    const std::int32_t last = count - 1;
    switch (bpp) {
    case 8:
        for (std::int32_t x = 0; x < last; ++x, dst += 3) {
            std::memcpy(dst, palette[src[x]].data(), 4);
        }
        std::memcpy(dst, palette[src[last]].data(), 3);
        break;
    case 4:
        for (std::int32_t x = 0; x < count; ++x, dst += 3) {
            const std::uint8_t byte = src[x >> 1];
            std::memcpy(dst, palette[(x & 1) ? (byte & 15) : (byte >> 4)].data(), 3);
        }
        break;
    default: // 1
        for (std::int32_t x = 0; x < count; ++x, dst += 3) {
            std::memcpy(dst, palette[(src[x >> 3] >> (7 - (x & 7))) & 1].data(), 3);
        }
        break;
    }
}

// One 4-byte load and store per texel: B, G, R and the next byte, reversed
// and shifted, give R, G, B and a fourth byte that the next texel overwrites.
// The row's last texel is copied byte by byte, so that neither its load nor
// its store leaves the row.
static void row_bgr24(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    const std::int32_t last = count - 1;
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the 4-byte texel copy assumes it");
    for (std::int32_t x = 0; x < last; ++x, src += 3, dst += 3) {
        std::uint32_t bgr;
        std::memcpy(&bgr, src, 4);
        const std::uint32_t rgb = __builtin_bswap32(bgr) >> 8;
        std::memcpy(dst, &rgb, 4);
    }
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
}

static void row_bgrx32(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count) {
    for (std::int32_t x = 0; x < count; ++x, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

static void row_masked(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count,
                       std::uint32_t bpp, const std::array<BmpChannel, 3>& channels) {
    for (std::int32_t x = 0; x < count; ++x, dst += 3) {
        std::uint32_t pixel;
        if (bpp == 16) {
            pixel = read_u16(src);
            src += 2;
        } else {
            pixel = read_u32(src);
            src += 4;
        }
        dst[0] = channel_value(channels[0], pixel);
        dst[1] = channel_value(channels[1], pixel);
        dst[2] = channel_value(channels[2], pixel);
    }
}

// Uncompressed rows, padded to 4 bytes in the file, all of whose pixels the
// file holds (the caller has checked).
static void decode_rows(const BmpLayout& layout, const std::uint8_t* bits, const Palette& palette,
                        std::uint8_t* texels) {
    const std::uint64_t stride =
        (static_cast<std::uint64_t>(layout.width) * layout.bpp + 31) / 32 * 4;
    const std::size_t row_bytes = static_cast<std::size_t>(layout.width) * 3;

    std::array<BmpChannel, 3> channels{};
    const bool masked = layout.bpp == 16 || (layout.bpp == 32 && !layout.default_masks);
    if (masked) {
        for (int c = 0; c < 3; ++c) {
            channel_init(&channels[c], layout.masks[c]);
        }
    }

    const std::int32_t count = layout.width;
    for (std::int32_t row = 0; row < layout.height; ++row) {
        const std::uint64_t start = static_cast<std::uint64_t>(row) * stride;
        const std::int32_t out_row = layout.top_down ? layout.height - 1 - row : row;
        const std::uint8_t* src = bits + start;
        std::uint8_t* dst = texels + static_cast<std::size_t>(out_row) * row_bytes;
        switch (layout.bpp) {
        case 24:
            row_bgr24(src, dst, count);
            break;
        case 32:
            if (layout.default_masks) {
                row_bgrx32(src, dst, count);
            } else {
                row_masked(src, dst, count, 32, channels);
            }
            break;
        case 16:
            row_masked(src, dst, count, 16, channels);
            break;
        default:
            row_indexed(src, dst, count, layout.bpp, palette);
            break;
        }
    }
}

// RLE8 or RLE4 from the bottom row up. False when a delta would move the
// position outside the image.
static bool decode_rle(const BmpLayout& layout, const std::uint8_t* bits, std::size_t available,
                       const Palette& palette, std::uint8_t* texels) {
    const bool rle4 = layout.compression == BI_RLE4;
    const std::int32_t width = layout.width;
    const std::int32_t height = layout.height;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::size_t p = 0;

    auto put = [&](std::uint8_t index) {
        if (x < width) {
            std::uint8_t* dst = texels + (static_cast<std::size_t>(y) * width + x) * 3;
            std::memcpy(dst, palette[index].data(), 3);
            ++x;
        }
    };

    while (y < height && available - p >= 2) {
        const std::uint8_t first = bits[p];
        const std::uint8_t second = bits[p + 1];
        p += 2;
        if (first > 0) {
            // A run: first pixels of index second (RLE4: its two nibbles in turn).
            for (int k = 0; k < first && x < width; ++k) {
                put(rle4 ? ((k & 1) ? (second & 15) : (second >> 4)) : second);
            }
            continue;
        }
        switch (second) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: { // delta: move right and up
            if (available - p < 2) {
                return true;
            }
            const std::int32_t nx = x + bits[p];
            const std::int32_t ny = y + bits[p + 1];
            p += 2;
            if (nx > width || ny > height) {
                return false;
            }
            x = nx;
            y = ny;
            break;
        }
        default: { // a literal of second pixels, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (second + 1u) / 2 : second;
            const std::size_t held = available - p < bytes ? available - p : bytes;
            const int pixels = rle4 ? static_cast<int>(held * 2 < second ? held * 2 : second)
                                    : static_cast<int>(held);
            for (int k = 0; k < pixels && x < width; ++k) {
                const std::uint8_t byte = bits[p + (rle4 ? k / 2 : k)];
                put(rle4 ? ((k & 1) ? (byte & 15) : (byte >> 4)) : byte);
            }
            if (held < bytes) {
                return true; // the stream ends inside the literal
            }
            p += bytes + (bytes & 1);
            if (p > available) {
                p = available;
            }
            break;
        }
        }
    }
    return true;
}

static RgbImage* decode(const std::uint8_t* data, std::size_t size, std::size_t max_texels,
                        const char** why) {
    std::size_t pos = 0;
    bool file_header = false;
    std::uint64_t bits_offset = 0;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (size < FILE_HEADER_SIZE) {
            *why = BMP_FAILED_OPEN;
            return nullptr;
        }
        file_header = true;
        bits_offset = read_u32(data + 10);
        pos = FILE_HEADER_SIZE;
    }
    if (size - pos < 4) {
        *why = BMP_FAILED_OPEN;
        return nullptr;
    }
    const std::uint32_t header_size = read_u32(data + pos);
    if (header_size != CORE_HEADER_SIZE && header_size != INFO_HEADER_SIZE) {
        *why = BMP_UNKNOWN_FORMAT;
        return nullptr;
    }
    if (size - pos < header_size) {
        *why = BMP_FAILED_OPEN;
        return nullptr;
    }

    const std::uint8_t* header = data + pos;
    const bool core = header_size == CORE_HEADER_SIZE;
    BmpLayout layout{};
    std::uint32_t planes;
    std::uint32_t colors_used = 0;
    std::int64_t height;
    if (core) {
        layout.width = read_u16(header + 4);
        height = read_u16(header + 6);
        planes = read_u16(header + 8);
        layout.bpp = read_u16(header + 10);
        layout.compression = BI_RGB;
    } else {
        layout.width = static_cast<std::int32_t>(read_u32(header + 4));
        height = static_cast<std::int32_t>(read_u32(header + 8));
        planes = read_u16(header + 12);
        layout.bpp = read_u16(header + 14);
        layout.compression = read_u32(header + 16);
        colors_used = read_u32(header + 32);
    }
    pos += header_size;

    *why = BMP_CONVERSION_ERROR;
    layout.top_down = height < 0;
    if (height < 0) {
        height = -height; // 64 bits: INT32_MIN turns positive too, then fails the side test
    }
    if (layout.width <= 0 || layout.width > BMP_MAX_SIDE || height == 0 || height > BMP_MAX_SIDE ||
        planes != 1) {
        return nullptr;
    }
    layout.height = static_cast<std::int32_t>(height);

    bool depth_fits;
    switch (layout.compression) {
    case BI_RGB:
        depth_fits = layout.bpp == 1 || layout.bpp == 4 || layout.bpp == 8 || layout.bpp == 24 ||
                     (!core && (layout.bpp == 16 || layout.bpp == 32));
        break;
    case BI_RLE8:
        depth_fits = layout.bpp == 8 && !layout.top_down;
        break;
    case BI_RLE4:
        depth_fits = layout.bpp == 4 && !layout.top_down;
        break;
    case BI_BITFIELDS:
        depth_fits = layout.bpp == 16 || layout.bpp == 32;
        break;
    default:
        depth_fits = false;
        break;
    }
    if (!depth_fits) {
        return nullptr;
    }

    if (layout.compression == BI_BITFIELDS) {
        if (size - pos < MASKS_SIZE) {
            return nullptr;
        }
        for (int c = 0; c < 3; ++c) {
            layout.masks[c] = read_u32(data + pos + 4 * c);
        }
        pos += MASKS_SIZE;
        layout.default_masks = layout.bpp == 32 && layout.masks[0] == 0xFF0000 &&
                               layout.masks[1] == 0x00FF00 && layout.masks[2] == 0x0000FF;
    } else if (layout.bpp == 16) {
        layout.masks = {0x7C00, 0x03E0, 0x001F}; // 5-5-5
    } else if (layout.bpp == 32) {
        layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
        layout.default_masks = true;
    }

    if (file_header && bits_offset < pos) {
        return nullptr; // the bits would start inside the headers
    }

    // The palette: a core header has 2^bpp RGBTRIPLEs; an info header
    // colors_used RGBQUADs (0 meaning 2^bpp). Above 8 bits colors_used counts
    // an optional table that is skipped. With a file header the bits' offset
    // bounds the table, as some writers store short palettes.
    const std::size_t entry_size = core ? 3 : 4;
    std::uint64_t entries = colors_used;
    if (layout.bpp <= 8) {
        if (entries == 0 || core) {
            entries = 1u << layout.bpp;
        }
        if (entries > PALETTE_MAX) {
            return nullptr;
        }
    }
    if (file_header && entries * entry_size > bits_offset - pos) {
        entries = (bits_offset - pos) / entry_size;
    }
    if (entries * entry_size > size - pos) {
        return nullptr;
    }
    Palette palette{};
    if (layout.bpp <= 8) {
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = data + pos + i * entry_size;
            palette[i] = {entry[2], entry[1], entry[0], 0};
        }
    }
    if (!file_header) {
        bits_offset = pos + entries * entry_size;
    }
    if (bits_offset > size) {
        return nullptr;
    }

    std::size_t bytes = 0;
    if (!texel_bytes(layout.width, layout.height, &bytes)) {
        return nullptr;
    }
    // Uncompressed rows must all be there: every pixel of every row, the last
    // row's padding aside.
    const bool rle = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
    if (!rle) {
        const std::uint64_t stride =
            (static_cast<std::uint64_t>(layout.width) * layout.bpp + 31) / 32 * 4;
        const std::uint64_t last_row =
            (static_cast<std::uint64_t>(layout.width) * layout.bpp + 7) / 8;
        if (stride * (layout.height - 1) + last_row > size - bits_offset) {
            *why = BMP_FAILED_OPEN;
            return nullptr;
        }
    }
    if (static_cast<std::uint64_t>(layout.width) * layout.height > max_texels) {
        *why = BMP_OUT_OF_MEMORY;
        return nullptr;
    }
    // An RLE stream may leave texels unwritten: they are zero-filled, black.
    // Whole uncompressed rows write every texel, so zeroing would only cost.
    auto* texels = static_cast<std::uint8_t*>(rle ? std::calloc(bytes, 1) : std::malloc(bytes));
    auto* image = static_cast<RgbImage*>(std::malloc(sizeof(RgbImage)));
    if (!texels || !image) {
        std::free(texels);
        std::free(image);
        *why = BMP_OUT_OF_MEMORY;
        return nullptr;
    }

    const std::uint8_t* bits = data + bits_offset;
    const std::size_t available = size - bits_offset;
    if (rle) {
        if (!decode_rle(layout, bits, available, palette, texels)) {
            std::free(texels);
            std::free(image);
            return nullptr;
        }
    } else {
        decode_rows(layout, bits, palette, texels);
    }

    image->width = layout.width;
    image->height = layout.height;
    image->texels = texels;
    *why = nullptr;
    return image;
}

void image_free(RgbImage* image) {
    if (image) {
        std::free(image->texels);
        std::free(image);
    }
}

std::uint64_t bmp_file_limit(std::size_t max_texels) {
    return HEADERS_MAX + FILE_BYTES_PER_TEXEL_MAX * std::min(max_texels, BMP_MAX_TEXELS);
}

RgbImage* bmp_decode_memory(const std::uint8_t* data, std::size_t size, const char** message,
                            std::size_t max_texels) {
    const char* why = BMP_FAILED_OPEN;
    RgbImage* image = data || size == 0 ? decode(data, size, max_texels, &why) : nullptr;
    if (message) {
        *message = image ? nullptr : why;
    }
    return image;
}

// The whole file in one buffer, or null with the reason in *why. Only a
// regular file is read: the open does not block (a FIFO with no writer would
// wait for one for ever), and anything else, a directory included, cannot be
// read in as a whole. Nor can a file larger than any image of max_texels
// could need; one that only the caller's max_texels keeps out is refused for
// want of memory.
static std::uint8_t* read_file(const char* path, std::size_t max_texels, std::size_t* size,
                               const char** why) {
    *why = BMP_FAILED_OPEN;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    std::uint8_t* data = nullptr;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        const std::uint64_t file_size = static_cast<std::uint64_t>(info.st_size);
        if (file_size > bmp_file_limit(max_texels)) {
            // Past the reader's own limit no image can need it: it cannot be
            // read in as a whole. Below it, only the caller's allowance stands
            // in the way.
            if (file_size <= bmp_file_limit(BMP_MAX_TEXELS)) {
                *why = BMP_OUT_OF_MEMORY;
            }
        } else {
            *size = static_cast<std::size_t>(file_size);
            // One spare byte: malloc(0) may give null, which is not out of memory.
            data = static_cast<std::uint8_t*>(std::malloc(*size + 1));
            if (!data) {
                *why = BMP_OUT_OF_MEMORY;
            }
            for (std::size_t done = 0; data && done < *size;) {
                const ssize_t got = read(fd, data + done, *size - done);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) { // a read error, or the file shrank under us
                    std::free(data);
                    data = nullptr;
                } else {
                    done += static_cast<std::size_t>(got);
                }
            }
        }
    }
    close(fd);
    return data;
}

RgbImage* bmp_decode(const char* path, std::size_t max_texels) {
    std::size_t size = 0;
    const char* message = BMP_FAILED_OPEN;
    std::uint8_t* data = read_file(path, max_texels, &size, &message);
    RgbImage* image = data ? bmp_decode_memory(data, size, &message, max_texels) : nullptr;
    std::free(data);
    if (!image) {
        if (message == BMP_FAILED_OPEN) {
            std::fprintf(stderr, BMP_FAILED_OPEN, path);
        } else {
            std::fprintf(stderr, "%s\n", message);
        }
    }
    return image;
}
