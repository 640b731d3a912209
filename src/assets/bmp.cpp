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
struct BmpHeader {
    bool file_header;          // a "BM" file header gives where the pixel bits start
    bool core;                 // an OS/2 core header: 3-byte palette entries, no compression
    std::uint64_t bits_offset; // where the pixel bits start, once known
    std::size_t pos;           // the end of the headers read so far, then of the masks
    std::int32_t width;
    std::int32_t height; // rows, always positive
    bool top_down;       // the first row in the file is the top of the picture
    std::uint32_t bpp;   // bits per pixel
    std::uint32_t compression;
    std::uint32_t colors_used;          // the palette's entries, 0 meaning 2^bpp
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

static bool is_rle(const BmpHeader& header) {
    return header.compression == BI_RLE8 || header.compression == BI_RLE4;
}

// The bytes an uncompressed row takes in the file, padded to 4.
static std::uint64_t row_stride(const BmpHeader& header) {
    return (static_cast<std::uint64_t>(header.width) * header.bpp + 31) / 32 * 4;
}

// Whether the depth goes with the compression (and an RLE image runs bottom up).
static bool depth_fits(const BmpHeader& header) {
    const std::uint32_t bpp = header.bpp;
    switch (header.compression) {
    case BI_RGB:
        return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 ||
               (!header.core && (bpp == 16 || bpp == 32));
    case BI_RLE8:
        return bpp == 8 && !header.top_down;
    case BI_RLE4:
        return bpp == 4 && !header.top_down;
    case BI_BITFIELDS:
        return bpp == 16 || bpp == 32;
    default:
        return false;
    }
}

// The file header, if there is one, and the bitmap header into *header.
// Returns null, or why the file is refused.
static const char* parse_header(const std::uint8_t* data, std::size_t size, BmpHeader* header) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (size < FILE_HEADER_SIZE) {
            return BMP_FAILED_OPEN;
        }
        header->file_header = true;
        header->bits_offset = read_u32(data + 10);
        header->pos = FILE_HEADER_SIZE;
    }
    if (size - header->pos < 4) {
        return BMP_FAILED_OPEN;
    }
    const std::uint32_t header_size = read_u32(data + header->pos);
    if (header_size != CORE_HEADER_SIZE && header_size != INFO_HEADER_SIZE) {
        return BMP_UNKNOWN_FORMAT;
    }
    if (size - header->pos < header_size) {
        return BMP_FAILED_OPEN;
    }

    const std::uint8_t* dib = data + header->pos;
    header->core = header_size == CORE_HEADER_SIZE;
    std::uint32_t planes;
    std::int64_t height;
    if (header->core) {
        header->width = read_u16(dib + 4);
        height = read_u16(dib + 6);
        planes = read_u16(dib + 8);
        header->bpp = read_u16(dib + 10);
        header->compression = BI_RGB;
    } else {
        header->width = static_cast<std::int32_t>(read_u32(dib + 4));
        height = static_cast<std::int32_t>(read_u32(dib + 8));
        planes = read_u16(dib + 12);
        header->bpp = read_u16(dib + 14);
        header->compression = read_u32(dib + 16);
        header->colors_used = read_u32(dib + 32);
    }
    header->pos += header_size;

    header->top_down = height < 0;
    if (height < 0) {
        height = -height; // 64 bits: INT32_MIN turns positive too, then fails the side test
    }
    if (header->width <= 0 || header->width > BMP_MAX_SIDE || height == 0 ||
        height > BMP_MAX_SIDE || planes != 1) {
        return BMP_CONVERSION_ERROR;
    }
    header->height = static_cast<std::int32_t>(height);
    return depth_fits(*header) ? nullptr : BMP_CONVERSION_ERROR;
}

// The channel masks of 16 and 32 bits: after an info header for bit fields,
// else 5-5-5 and B, G, R, X.
static const char* read_masks(const std::uint8_t* data, std::size_t size, BmpHeader* header) {
    constexpr std::array<std::uint32_t, 3> BGRX = {0xFF0000, 0x00FF00, 0x0000FF};
    if (header->compression == BI_BITFIELDS) {
        if (size - header->pos < MASKS_SIZE) {
            return BMP_CONVERSION_ERROR;
        }
        for (int c = 0; c < 3; ++c) {
            header->masks[c] = read_u32(data + header->pos + 4 * c);
        }
        header->pos += MASKS_SIZE;
        header->default_masks = header->bpp == 32 && header->masks == BGRX;
    } else if (header->bpp == 16) {
        header->masks = {0x7C00, 0x03E0, 0x001F};
    } else if (header->bpp == 32) {
        header->masks = BGRX;
        header->default_masks = true;
    }
    return nullptr;
}

// The palette: a core header has 2^bpp RGBTRIPLEs; an info header
// colors_used RGBQUADs (0 meaning 2^bpp). Above 8 bits colors_used counts
// an optional table that is skipped. With a file header the bits' offset
// bounds the table, as some writers store short palettes; without one the
// bits follow the table.
static const char* read_palette(const std::uint8_t* data, std::size_t size, BmpHeader* header,
                                Palette* palette) {
    const std::size_t pos = header->pos;
    if (header->file_header && header->bits_offset < pos) {
        return BMP_CONVERSION_ERROR; // the bits would start inside the headers
    }
    const std::size_t entry_size = header->core ? 3 : 4;
    std::uint64_t entries = header->colors_used;
    if (header->bpp <= 8) {
        if (entries == 0 || header->core) {
            entries = 1u << header->bpp;
        }
        if (entries > PALETTE_MAX) {
            return BMP_CONVERSION_ERROR;
        }
    }
    if (header->file_header && entries * entry_size > header->bits_offset - pos) {
        entries = (header->bits_offset - pos) / entry_size;
    }
    if (entries * entry_size > size - pos) {
        return BMP_CONVERSION_ERROR;
    }
    if (header->bpp <= 8) {
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = data + pos + i * entry_size;
            (*palette)[i] = {entry[2], entry[1], entry[0], 0};
        }
    }
    if (!header->file_header) {
        header->bits_offset = pos + entries * entry_size;
    }
    return header->bits_offset > size ? BMP_CONVERSION_ERROR : nullptr;
}

// The image the header describes, into *image, once every uncompressed row
// is in the file and the caller allows that many texels.
// Returns null, or why the file is refused.
static const char* allocate(const BmpHeader& header, std::size_t size, std::size_t max_texels,
                            RgbImage** image) {
    // Uncompressed rows must all be there: every pixel of every row, the last
    // row's padding aside.
    const bool rle = is_rle(header);
    if (!rle) {
        const std::uint64_t last_row =
            (static_cast<std::uint64_t>(header.width) * header.bpp + 7) / 8;
        if (row_stride(header) * (header.height - 1) + last_row > size - header.bits_offset) {
            return BMP_FAILED_OPEN;
        }
    }
    if (static_cast<std::uint64_t>(header.width) * header.height > max_texels) {
        return BMP_OUT_OF_MEMORY;
    }
    // Both sides are at most BMP_MAX_SIDE, so the size fits.
    static_assert(BMP_MAX_TEXELS <= SIZE_MAX / 3, "texel bytes overflow a size");
    const std::size_t bytes = static_cast<std::size_t>(header.width) * header.height * 3;
    // An RLE stream may leave texels unwritten: they are zero-filled, black.
    // Whole uncompressed rows write every texel, so zeroing would only cost.
    auto* texels = static_cast<std::uint8_t*>(rle ? std::calloc(bytes, 1) : std::malloc(bytes));
    auto* result = static_cast<RgbImage*>(std::malloc(sizeof(RgbImage)));
    if (!texels || !result) {
        std::free(texels);
        std::free(result);
        return BMP_OUT_OF_MEMORY;
    }
    result->width = header.width;
    result->height = header.height;
    result->texels = texels;
    *image = result;
    return nullptr;
}

// Uncompressed rows, padded to 4 bytes in the file, all of whose pixels the
// file holds (the caller has checked).
static void decode_rows(const BmpHeader& header, const std::uint8_t* bits, const Palette& palette,
                        std::uint8_t* texels) {
    const std::uint64_t stride = row_stride(header);
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * 3;

    std::array<BmpChannel, 3> channels{};
    const bool masked = header.bpp == 16 || (header.bpp == 32 && !header.default_masks);
    if (masked) {
        for (int c = 0; c < 3; ++c) {
            channel_init(&channels[c], header.masks[c]);
        }
    }

    const std::int32_t count = header.width;
    for (std::int32_t row = 0; row < header.height; ++row) {
        const std::uint64_t start = static_cast<std::uint64_t>(row) * stride;
        const std::int32_t out_row = header.top_down ? header.height - 1 - row : row;
        const std::uint8_t* src = bits + start;
        std::uint8_t* dst = texels + static_cast<std::size_t>(out_row) * row_bytes;
        switch (header.bpp) {
        case 24:
            row_bgr24(src, dst, count);
            break;
        case 32:
            if (header.default_masks) {
                row_bgrx32(src, dst, count);
            } else {
                row_masked(src, dst, count, 32, channels);
            }
            break;
        case 16:
            row_masked(src, dst, count, 16, channels);
            break;
        default:
            row_indexed(src, dst, count, header.bpp, palette);
            break;
        }
    }
}

// RLE8 or RLE4 from the bottom row up. False when a delta would move the
// position outside the image.
static bool decode_rle(const BmpHeader& header, const std::uint8_t* bits, std::size_t available,
                       const Palette& palette, std::uint8_t* texels) {
    const bool rle4 = header.compression == BI_RLE4;
    const std::int32_t width = header.width;
    const std::int32_t height = header.height;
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

// Parse, then read: the headers, the masks and the palette, the image, then
// its pixels. Returns null with the image in *image, or why the file is refused.
static const char* decode(const std::uint8_t* data, std::size_t size, std::size_t max_texels,
                          RgbImage** image) {
    BmpHeader header{};
    Palette palette{};
    if (const char* why = parse_header(data, size, &header)) {
        return why;
    }
    if (const char* why = read_masks(data, size, &header)) {
        return why;
    }
    if (const char* why = read_palette(data, size, &header, &palette)) {
        return why;
    }
    if (const char* why = allocate(header, size, max_texels, image)) {
        return why;
    }
    const std::uint8_t* bits = data + header.bits_offset;
    if (!is_rle(header)) {
        decode_rows(header, bits, palette, (*image)->texels);
    } else if (!decode_rle(header, bits, size - header.bits_offset, palette, (*image)->texels)) {
        image_free(*image);
        *image = nullptr;
        return BMP_CONVERSION_ERROR;
    }
    return nullptr;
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
    RgbImage* image = nullptr;
    const char* why = data || size == 0 ? decode(data, size, max_texels, &image) : BMP_FAILED_OPEN;
    if (message) {
        *message = why;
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
