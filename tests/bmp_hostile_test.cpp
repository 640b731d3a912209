// bmp_hostile_test.cpp -- damaged and malicious BMP files, each decoded safely or refused with its
// message
//
// Built twice: as it is, and with bmp.cpp compiled in under AddressSanitizer
// and UndefinedBehaviorSanitizer, so that a read or write outside a buffer
// fails the test even when the result looks right. Every file is decoded from
// a heap block of exactly its size, so that one byte of over-read is caught.
#include "assets/bmp.h"
#include "assets/textures.h"
#include "bmp_craft.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets a unique_ptr release decoded images through image_free, also when an ASSERT leaves a test
// early. A unique_ptr holding null never calls its deleter, so refused files need no special
// handling.
struct ImageDeleter {
    void operator()(RgbImage* image) const { image_free(image); }
};
using ImagePtr = std::unique_ptr<RgbImage, ImageDeleter>;

const char* const OPEN = BMP_FAILED_OPEN;
const char* const UNKNOWN = BMP_UNKNOWN_FORMAT;
const char* const CONVERSION = BMP_CONVERSION_ERROR;
const char* const MEMORY = BMP_OUT_OF_MEMORY;

constexpr std::uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF,
                        BLACK = 0x000000;

// Texels from 0xRRGGBB values, bottom row first.
Bytes rgb(std::initializer_list<std::uint32_t> colours) {
    // Red goes first, as in the decoded texels these bytes are compared with: 0xFF8000 becomes
    // 255, 128, 0.
    Bytes out;
    for (std::uint32_t c : colours) {
        out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16),
                               static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    }
    return out;
}

// The count is in texels, so the result holds three times as many bytes.
Bytes repeat(std::uint32_t colour, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour)});
    }
    return out;
}

// The palette most cases use: 0 red, 1 green, 2 blue, 3 white.
Bytes four_colours(bool core = false) {
    // With core set the entries take three bytes, as the 12-byte header has them, instead of four.
    // Cases that shorten the palette must cut it by the matching size.
    return bmp_palette(rgb({RED, GREEN, BLUE, WHITE}), core);
}

// The indices run in file order, bottom row first. The four palette entries are stored at every
// depth, so the palette takes 16 bytes even at 1 bit, where a pixel can name only the first two.
// The cases that cut a file at a computed length count on that.
BmpCraft indexed(int width, int height, int bpp, const std::vector<std::uint32_t>& indices) {
    BmpCraft c;
    c.width = width;
    c.height = height;
    c.bpp = static_cast<std::uint16_t>(bpp);
    c.colors_used = 4;
    c.palette = four_colours();
    c.bits = bmp_pack(width, height, bpp, indices);
    return c;
}

// Compression 1 goes with 8 bits and 2 with 4 bits. The stream is stored as given, with no check
// or end marker added, so that a case can hold a broken one.
BmpCraft rle(int width, int height, bool rle4, const Bytes& stream) {
    BmpCraft c;
    c.width = width;
    c.height = height;
    c.bpp = rle4 ? 4 : 8;
    c.compression = rle4 ? 2 : 1;
    c.colors_used = 4;
    c.palette = four_colours();
    c.bits = stream;
    return c;
}

// The pixels are raw values of the given depth, such as 0x7C00 at 16 bits or 0xFF0000 at 24.
// Top-down cases negate the height after this call, because the packing needs a positive one.
BmpCraft truecolour(int width, int height, int bpp, const std::vector<std::uint32_t>& pixels) {
    BmpCraft c;
    c.width = width;
    c.height = height;
    c.bpp = static_cast<std::uint16_t>(bpp);
    c.bits = bmp_pack(width, height, bpp, pixels);
    return c;
}

// Makes a single row with compression 3, bit fields. The masks are in the order red, green, blue,
// and an empty list leaves them out of the file.
BmpCraft bitfields(int width, int bpp, std::vector<std::uint32_t> masks,
                   const std::vector<std::uint32_t>& pixels) {
    BmpCraft c = truecolour(width, 1, bpp, pixels);
    c.compression = 3;
    c.masks = std::move(masks);
    return c;
}

// A valid 2 x 2, 24-bit file: the starting point of the header cases.
BmpCraft plain() {
    // Each row is 6 bytes padded to 8, so the file is 14 + 40 + 16 = 70 bytes long. The cases
    // below that cut it or move its offset rely on these numbers.
    return truecolour(2, 2, 24, {RED, GREEN, BLUE, WHITE});
}

// The edit works on a copy whose pixels are already packed, so changing the width, height or depth
// here alters the header and leaves the pixel bytes as they were. That is how a header comes to
// disagree with its data.
template <typename Edit> Bytes edited(BmpCraft c, Edit edit) {
    edit(c);
    return bmp_craft(c);
}

// The size must not be above the current one, since resize would then add zero bytes instead of
// cutting.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// One file with the exact outcome expected of it. The name ends up in the name of the generated
// test, so it must be unique and made of letters, digits and underscores. The texels are three
// bytes each, bottom row first.
struct HostileCase {
    std::string name;
    Bytes file;
    const char* message; // null when the file decodes
    int width;
    int height;
    Bytes texels;
    std::size_t max_texels = BMP_MAX_TEXELS; // what the caller allows
};

// The message must not be null, as a null one marks a case that decodes. The sides and texels stay
// empty because they are not looked at for a refused file.
HostileCase refused(std::string name, Bytes file, const char* message,
                    std::size_t max_texels = BMP_MAX_TEXELS) {
    return {std::move(name), std::move(file), message, 0, 0, {}, max_texels};
}

// The null message sends the case down the decoding branch of DecodesOrRefuses, which compares the
// sides and every texel byte.
HostileCase decoded(std::string name, Bytes file, int width, int height, Bytes texels,
                    std::size_t max_texels = BMP_MAX_TEXELS) {
    return {std::move(name), std::move(file),   nullptr,   width,
            height,          std::move(texels), max_texels};
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    auto add = [&](HostileCase c) { cases.push_back(std::move(c)); };
    const Bytes whole = bmp_craft(plain());

    // Too short for the headers, or headers of another kind.
    add(refused("empty", {}, OPEN));
    add(refused("one_byte", {'B'}, OPEN));
    add(refused("bm_only", {'B', 'M'}, OPEN));
    add(refused("file_header_only", cut(whole, 14), OPEN));
    // 14 bytes of file header and the 4 bytes of the header's own size: the size can be read, but
    // the header it announces is not there.
    add(refused("file_header_and_size_only", cut(whole, 18), OPEN));
    add(refused("info_header_cut", cut(whole, 30), OPEN));
    // Without a file header the file begins with the four-byte header size, of which only three
    // bytes are present.
    add(refused("headerless_size_cut", {40, 0, 0}, OPEN));
    add(refused("core_header_cut",
                cut(edited(plain(),
                           [](BmpCraft& c) {
                               c.file_header = false;
                               c.header_size = 12;
                           }),
                    8),
                OPEN));
    // The cases that decode use header sizes of 12 and 40. These others get the message for an
    // unknown format, not the one for a failed conversion.
    for (std::uint32_t size : {0u, 16u, 64u, 108u, 124u, 0xFFFFFFFFu}) {
        add(refused("header_size_" + std::to_string(size),
                    edited(plain(), [&](BmpCraft& c) { c.header_size = size; }), UNKNOWN));
    }
    // The bytes at offset 14 hold a valid header size of 40, so it is the first two letters that
    // make this file unknown.
    add(refused("os2_array", {'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
                UNKNOWN));
    // Not starting with BM, the file is taken as headerless and its first four bytes as a header
    // size. Here that is 0x474E5089, neither 12 nor 40.
    add(refused("headerless_garbage", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, UNKNOWN));

    // Sides: zero, negative, past the limit, or overflowing when negated.
    const std::pair<const char*, std::pair<std::int32_t, std::int32_t>> sides[] = {
        {"width_zero", {0, 2}},
        {"width_negative", {-1, 2}},
        {"width_min", {INT32_MIN, 2}},
        {"width_max", {INT32_MAX, 2}},
        {"width_past_limit", {BMP_MAX_SIDE + 1, 1}},
        {"height_zero", {2, 0}},
        {"height_min", {2, INT32_MIN}},
        {"height_past_limit", {1, BMP_MAX_SIDE + 1}},
        {"top_down_past_limit", {1, -BMP_MAX_SIDE - 1}},
    };
    // INT32_MIN has no positive counterpart in 32 bits, so a height has to be checked before it is
    // negated. The pixel data remains that of a 2 x 2 picture, and the conversion message shows
    // that the sides are judged before the length of the data.
    for (const auto& [name, side] : sides) {
        // C++17 lambdas capture no structured binding: an init-capture copies it
        add(refused(name,
                    edited(plain(),
                           [side = side](BmpCraft& c) {
                               c.width = side.first;
                               c.height = side.second;
                           }),
                    CONVERSION));
    }
    add(refused("core_width_past_limit",
                edited(plain(),
                       [](BmpCraft& c) {
                           c.header_size = 12;
                           // The 12-byte header stores its sides in 16 bits, so this is the
                           // largest width it can declare.
                           c.width = 0xFFFF;
                       }),
                CONVERSION));
    {
        std::vector<std::uint32_t> row(BMP_MAX_SIDE);
        Bytes texels;
        for (int x = 0; x < BMP_MAX_SIDE; ++x) {
            // The unsigned product wraps, which is well defined, and scatters the colours so that
            // a texel out of place shows up. For x = 1 it is 0x9E3779B1, masked to 0x3779B1.
            row[x] = static_cast<std::uint32_t>(x * 2654435761u) & 0xFFFFFF;
            texels.insert(texels.end(), {static_cast<std::uint8_t>(row[x] >> 16),
                                         static_cast<std::uint8_t>(row[x] >> 8),
                                         static_cast<std::uint8_t>(row[x])});
        }
        add(decoded("width_at_limit", bmp_craft(truecolour(BMP_MAX_SIDE, 1, 24, row)), BMP_MAX_SIDE,
                    1, texels));
        // The height itself is allowed here, so the refusal is for the missing pixel data and its
        // message is the one for a file that cannot be read.
        add(refused("height_at_limit_no_bits",
                    edited(indexed(1, BMP_MAX_SIDE, 1, std::vector<std::uint32_t>(BMP_MAX_SIDE, 1)),
                           [](BmpCraft& c) { c.bits.clear(); }),
                    OPEN));
        add(decoded(
            "height_at_limit",
            bmp_craft(indexed(1, BMP_MAX_SIDE, 1, std::vector<std::uint32_t>(BMP_MAX_SIDE, 1))), 1,
            BMP_MAX_SIDE, repeat(GREEN, BMP_MAX_SIDE)));
    }
    // Top-down: the file's first row is the picture's top row.
    add(decoded("top_down",
                edited(truecolour(2, 3, 24, {RED, GREEN, BLUE, WHITE, BLACK, RED}),
                       [](BmpCraft& c) { c.height = -3; }),
                2, 3, rgb({BLACK, RED, BLUE, WHITE, RED, GREEN})));

    // Depths and compressions that do not go together.
    for (std::uint16_t planes : {0, 2}) {
        // The BMP format allows a single plane, so the values on both sides of 1 are refused.
        add(refused("planes_" + std::to_string(planes),
                    edited(plain(), [&](BmpCraft& c) { c.planes = planes; }), CONVERSION));
    }
    for (std::uint16_t bpp : {0, 2, 7, 48, 64}) {
        add(refused("bpp_" + std::to_string(bpp),
                    edited(plain(), [&](BmpCraft& c) { c.bpp = bpp; }), CONVERSION));
    }
    for (std::uint32_t compression : {4u, 5u, 6u, 99u}) {
        add(refused("compression_" + std::to_string(compression),
                    edited(plain(), [&](BmpCraft& c) { c.compression = compression; }),
                    CONVERSION));
    }
    // Pairs of depth and compression. Run-length compression 1 needs 8 bits, 2 needs 4 bits, and
    // bit fields need 16 or 32.
    const std::pair<int, std::uint32_t> mismatched[] = {{4, 1}, {24, 1}, {8, 2},
                                                        {1, 2}, {24, 3}, {8, 3}};
    for (const auto& [bpp, compression] : mismatched) {
        add(refused("bpp_" + std::to_string(bpp) + "_compression_" + std::to_string(compression),
                    edited(rle(4, 2, false, {0, 1}),
                           [bpp = bpp, compression = compression](BmpCraft& c) {
                               c.bpp = static_cast<std::uint16_t>(bpp);
                               c.compression = compression;
                               // The masks are supplied so that the two bit-field pairs are
                               // refused for their depth and not for missing masks.
                               c.masks = {0xFF0000, 0xFF00, 0xFF};
                           }),
                    CONVERSION));
    }
    // The stream is well formed: a run of four and the end of the bitmap. Only the negative height
    // is wrong, since run-length data must be stored bottom-up.
    add(refused("rle8_top_down",
                edited(rle(4, 2, false, {4, 1, 0, 1}), [](BmpCraft& c) { c.height = -2; }),
                CONVERSION));
    add(refused("rle4_top_down",
                edited(rle(4, 2, true, {4, 0x11, 0, 1}), [](BmpCraft& c) { c.height = -2; }),
                CONVERSION));
    // Both depths decode under the 40-byte header but are not valid with the 12-byte one.
    for (std::uint16_t bpp : {16, 32}) {
        add(refused("core_bpp_" + std::to_string(bpp),
                    edited(plain(),
                           [&](BmpCraft& c) {
                               c.header_size = 12;
                               c.bpp = bpp;
                           }),
                    CONVERSION));
    }

    // Bits offsets, palettes and masks that point outside the file or into the headers.
    for (std::int64_t offset : {std::int64_t(whole.size()) + 1, std::int64_t(0xFFFFFFFF)}) {
        // The file has 70 bytes, so the first offset is 71, just outside it. The second is the
        // largest a 32-bit field can hold, where a 32-bit sum of offset and length would wrap.
        add(refused("offset_" + std::to_string(offset),
                    edited(plain(), [&](BmpCraft& c) { c.bits_offset = offset; }), CONVERSION));
    }
    // The headers end at 14 + 40 = 54, so 53 is the last offset that still overlaps them.
    for (std::int64_t offset : {0, 10, 53}) {
        add(refused("offset_inside_headers_" + std::to_string(offset),
                    edited(plain(), [&](BmpCraft& c) { c.bits_offset = offset; }), CONVERSION));
    }
    // An offset of 70 equals the file size. It is not out of range but leaves no pixel bytes,
    // hence the message for a file cut short.
    add(refused("offset_at_end",
                edited(plain(), [&](BmpCraft& c) { c.bits_offset = whole.size(); }), OPEN));
    add(refused("colours_257",
                edited(indexed(2, 1, 8, {0, 1}), [](BmpCraft& c) { c.colors_used = 257; }),
                CONVERSION));
    add(refused("colours_huge",
                edited(indexed(2, 1, 8, {0, 1}), [](BmpCraft& c) { c.colors_used = 0xFFFFFFFF; }),
                CONVERSION));
    // With no file header, the start of the bits follows from the palette: 40 + 4 * 4 = 56, beyond
    // the 48 bytes left here.
    add(refused(
        "headerless_palette_past_end",
        cut(edited(indexed(2, 1, 8, {0, 1}), [](BmpCraft& c) { c.file_header = false; }), 40 + 8),
        CONVERSION));
    // 0x40000000 entries of four bytes make 2^32 bytes, which wraps to 0 in 32-bit arithmetic. The
    // table would then seem empty and the file would pass.
    add(refused("headerless_truecolour_table_past_end",
                edited(plain(),
                       [](BmpCraft& c) {
                           c.file_header = false;
                           c.colors_used = 0x40000000;
                       }),
                CONVERSION));
    // A table of colours beside true colour is skipped, with or without a file header.
    add(decoded("truecolour_table_skipped",
                edited(plain(),
                       [](BmpCraft& c) {
                           c.colors_used = 3;
                           c.palette = four_colours();
                           c.palette.resize(12);
                       }),
                2, 2, rgb({RED, GREEN, BLUE, WHITE})));
    // There is no stored offset to go by, so the decoder has to count the table to find the bits,
    // at 40 + 3 * 4 = 52.
    add(decoded("headerless_truecolour_table_skipped",
                edited(plain(),
                       [](BmpCraft& c) {
                           c.file_header = false;
                           c.colors_used = 3;
                           c.palette = four_colours();
                           c.palette.resize(12);
                       }),
                2, 2, rgb({RED, GREEN, BLUE, WHITE})));
    // The file header gives the position of the bits, so the colour count is not needed for true
    // colour and its absurd value does no harm. Without a file header such a count is refused, as
    // above.
    add(decoded("huge_table_ignored_beside_offset",
                edited(plain(), [](BmpCraft& c) { c.colors_used = 0xFFFFFFFF; }), 2, 2,
                rgb({RED, GREEN, BLUE, WHITE})));
    // The file ends right after its 40-byte header, where the three masks should begin.
    add(refused("masks_missing",
                edited(bitfields(1, 16, {}, {0}),
                       [](BmpCraft& c) {
                           c.file_header = false;
                           c.bits.clear();
                       }),
                CONVERSION));
    // The three masks would end at 40 + 12 = 52, so a cut at 48 leaves only two of them.
    add(refused("masks_cut",
                cut(edited(bitfields(1, 16, {0xF800, 0x7E0, 0x1F}, {0}),
                           [](BmpCraft& c) { c.file_header = false; }),
                    48),
                CONVERSION));
    // The masks take up bytes 54 to 65, so bits that start at 54 would overlap them.
    add(refused("masks_under_bits",
                edited(bitfields(2, 16, {0xF800, 0x7E0, 0x1F}, {0, 0}),
                       [](BmpCraft& c) { c.bits_offset = 54; }),
                CONVERSION));

    // Palette indices past the palette decode as black.
    add(decoded("index_past_palette_8",
                edited(indexed(4, 1, 8, {0, 1, 2, 255}),
                       [](BmpCraft& c) {
                           c.colors_used = 2;
                           c.palette.resize(8);
                       }),
                4, 1, rgb({RED, GREEN, BLACK, BLACK})));
    add(decoded("index_past_palette_4",
                edited(indexed(5, 1, 4, {0, 1, 2, 3, 15}),
                       [](BmpCraft& c) {
                           c.colors_used = 3;
                           c.palette.resize(12);
                       }),
                5, 1, rgb({RED, GREEN, BLUE, BLACK, BLACK})));
    // The bits start at 62, so between the headers and them there is room for (62 - 54) / 4 = 2
    // entries. Indices 2 and 3 must not read pixel bytes as colours.
    add(decoded("palette_bounded_by_offset",
                edited(indexed(4, 1, 8, {0, 1, 2, 3}),
                       [](BmpCraft& c) {
                           c.colors_used = 0; // 256 entries, but the bits start after two
                           c.palette.resize(8);
                       }),
                4, 1, rgb({RED, GREEN, BLACK, BLACK})));
    // The same bound with three-byte entries: the headers end at 26 and the bits start at 32,
    // which leaves two entries.
    add(decoded("core_palette_bounded_by_offset",
                edited(indexed(3, 1, 8, {0, 1, 2}),
                       [](BmpCraft& c) {
                           c.header_size = 12;
                           c.palette = four_colours(true);
                           c.palette.resize(6);
                       }),
                3, 1, rgb({RED, GREEN, BLACK})));
    // The 12-byte header has no colour count, so the depth sets the table size: two entries of
    // three bytes at 1 bit. The palette is cut to those 6 bytes because the bits are looked for
    // right behind them. Ten pixels also run over into a second byte.
    add(decoded("core_headerless_1bit",
                edited(indexed(10, 1, 1, {0, 1, 1, 0, 1, 0, 0, 0, 1, 1}),
                       [](BmpCraft& c) {
                           c.file_header = false;
                           c.header_size = 12;
                           c.palette = four_colours(true);
                           c.palette.resize(6);
                       }),
                10, 1, rgb({RED, GREEN, GREEN, RED, GREEN, RED, RED, RED, GREEN, GREEN})));

    // Uncompressed pixel data shorter than the headers declare: a file that
    // cannot be read in as a whole, however little is missing. Only the last
    // row's padding may be missing.
    add(refused("cut_after_first_row", cut(whole, whole.size() - 8), OPEN));
    // Of the last row's 8 bytes this cut leaves 3, one pixel. The next leaves 5, a pixel and two
    // thirds, and the one after it leaves 6, which is both pixels without the padding and
    // therefore decodes.
    add(refused("cut_after_one_pixel", cut(whole, whole.size() - 5), OPEN));
    add(refused("cut_inside_a_pixel", cut(whole, whole.size() - 3), OPEN));
    add(decoded("cut_2x2_last_row_padding", cut(whole, whole.size() - 2), 2, 2,
                rgb({RED, GREEN, BLUE, WHITE})));
    // 14 + 40 + 16 is the end of the palette. Nine pixels at 1 bit need two bytes and only one is
    // left.
    add(refused("cut_1bit",
                cut(bmp_craft(indexed(9, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1})), 14 + 40 + 16 + 1),
                OPEN));
    add(refused("cut_4bit", cut(bmp_craft(indexed(3, 1, 4, {2, 3, 1})), 14 + 40 + 16 + 1), OPEN));
    add(refused("cut_16bit", cut(bmp_craft(truecolour(3, 1, 16, {0x7C00, 0x03E0, 0x001F})), 54 + 3),
                OPEN));
    add(refused("cut_32bit", cut(bmp_craft(truecolour(2, 1, 32, {0x0000FF, 0x00FF00})), 54 + 7),
                OPEN));
    // The first row with its padding is kept and the second is gone. The length needed has to be
    // worked out from the height without its sign.
    add(refused(
        "cut_top_down",
        cut(edited(truecolour(1, 2, 24, {RED, GREEN}), [](BmpCraft& c) { c.height = -2; }), 54 + 4),
        OPEN));
    {
        // 3 x 2 at 24 bits: rows of 9 bytes padded to 12.
        const Bytes three = bmp_craft(truecolour(3, 2, 24, {RED, GREEN, BLUE, WHITE, BLACK, RED}));
        add(decoded("cut_last_row_padding", cut(three, three.size() - 3), 3, 2,
                    rgb({RED, GREEN, BLUE, WHITE, BLACK, RED})));
        // BMP stores blue, green, red, so the fourth byte from the end is the red of the last
        // pixel, and losing it makes the data incomplete.
        add(refused("cut_last_row_padding_and_a_byte", cut(three, three.size() - 4), OPEN));
        // 9 x 1 at 1 bit: 2 bytes of pixels, padded to 4.
        add(decoded("cut_1bit_padding",
                    cut(bmp_craft(indexed(9, 1, 1, {1, 0, 1, 0, 1, 0, 1, 0, 1})), 14 + 40 + 16 + 2),
                    9, 1, rgb({GREEN, RED, GREEN, RED, GREEN, RED, GREEN, RED, GREEN})));
    }
    // A tiny file that declares the largest picture: refused before anything is allocated.
    add(refused("headers_of_the_largest_picture",
                edited(truecolour(1, 1, 24, {RED}),
                       [](BmpCraft& c) {
                           // Only the 54 header bytes remain. The expected message is the one for
                           // missing data, not the one for memory.
                           c.width = BMP_MAX_SIDE;
                           c.height = BMP_MAX_SIDE;
                           c.bits.clear();
                       }),
                OPEN));

    // More texels than the caller allows: out of memory, before the texels
    // are allocated, whatever little the file holds (an RLE stream can stand
    // for any number of black texels in two bytes).
    add(refused("over_the_allowance", whole, MEMORY, 3));
    // The picture has 2 * 2 = 4 texels, so an allowance of 4 is enough and one of 3 is not: the
    // limit is inclusive.
    add(decoded("at_the_allowance", whole, 2, 2, rgb({RED, GREEN, BLUE, WHITE}), 4));
    add(refused("rle_of_the_largest_picture",
                edited(rle(4, 2, false, {0, 1}),
                       [](BmpCraft& c) {
                           c.width = BMP_MAX_SIDE;
                           c.height = BMP_MAX_SIDE;
                       }),
                MEMORY, TEXTURE_TEXEL_BUDGET));
    // 4 x 2 is 8 texels, one more than allowed, though the stream consists of the end marker
    // alone.
    add(refused("rle_over_the_allowance", bmp_craft(rle(4, 2, false, {0, 1})), MEMORY, 7));

    // RLE8 on 4 x 2 (indices 0 red, 1 green, 2 blue, 3 white).
    add(decoded("rle8",
                bmp_craft(rle(4, 2, false, {2, 1, 2, 2, 0, 0, 0, 3, 3, 0, 1, 0, 1, 2, 0, 1})), 4, 2,
                rgb({GREEN, GREEN, BLUE, BLUE, WHITE, RED, GREEN, BLUE})));
    // The run of six fills the four columns and its other two texels are dropped, not carried into
    // the next row. The end-of-line code then moves up as usual.
    add(decoded("rle8_run_past_right_edge", bmp_craft(rle(4, 2, false, {6, 1, 0, 0, 4, 2, 0, 1})),
                4, 2, rgb({GREEN, GREEN, GREEN, GREEN, BLUE, BLUE, BLUE, BLUE})));
    // All six literal bytes are consumed although only four fit. Otherwise the two left over would
    // be read as the next code and everything after them would go wrong.
    add(decoded("rle8_literal_past_right_edge",
                bmp_craft(rle(4, 2, false, {0, 6, 0, 1, 2, 3, 0, 1, 0, 0, 1, 3, 0, 1})), 4, 2,
                rgb({RED, GREEN, BLUE, WHITE, WHITE, BLACK, BLACK, BLACK})));
    // After one green texel the position is (1, 0). The delta of 2 right and 1 up leads to (3, 1),
    // where the blue one goes, and the texels jumped over stay black.
    add(decoded("rle8_delta", bmp_craft(rle(4, 2, false, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1})), 4, 2,
                rgb({GREEN, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLUE})));
    // Going up 2 from row 0 lands on row 2, just past the top, which is still accepted. The run
    // that follows is dropped.
    add(decoded("rle8_delta_to_the_top", bmp_craft(rle(4, 2, false, {1, 1, 0, 2, 0, 2, 1, 1})), 4,
                2, rgb({GREEN, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK})));
    // From column 1 a step of 4 gives column 5, beyond the width of 4. The edge itself would be
    // the furthest allowed.
    add(refused("rle8_delta_past_right_edge", bmp_craft(rle(4, 2, false, {1, 1, 0, 2, 4, 0, 0, 1})),
                CONVERSION));
    add(refused("rle8_delta_past_top", bmp_craft(rle(4, 2, false, {0, 2, 0, 3, 0, 1})),
                CONVERSION));
    // One step right of a run that has filled the row is outside, whether the position was held at
    // 4 or counted on to 255. Kept in a single byte, 255 + 1 would wrap to 0 and pass.
    add(refused("rle8_delta_after_long_run", bmp_craft(rle(4, 2, false, {255, 1, 0, 2, 1, 0})),
                CONVERSION));
    add(decoded("rle8_early_end_of_line", bmp_craft(rle(4, 2, false, {1, 1, 0, 0, 2, 2, 0, 1})), 4,
                2, rgb({GREEN, BLACK, BLACK, BLACK, BLUE, BLUE, BLACK, BLACK})));
    // The run after the end marker must leave no trace.
    add(decoded("rle8_early_end_of_bitmap", bmp_craft(rle(4, 2, false, {3, 3, 0, 1, 4, 1})), 4, 2,
                rgb({WHITE, WHITE, WHITE, BLACK, BLACK, BLACK, BLACK, BLACK})));
    // Running out of data counts as the end of the bitmap, unlike with uncompressed pixels, where
    // missing data refuses the file. The rows not reached stay black.
    add(decoded("rle8_no_end_marker", bmp_craft(rle(4, 2, false, {4, 1})), 4, 2,
                rgb({GREEN, GREEN, GREEN, GREEN, BLACK, BLACK, BLACK, BLACK})));
    add(decoded("rle8_odd_byte_at_end", bmp_craft(rle(4, 2, false, {4, 1, 0})), 4, 2,
                rgb({GREEN, GREEN, GREEN, GREEN, BLACK, BLACK, BLACK, BLACK})));
    // The literal announces five indices and the stream holds two. Those two are used and the rest
    // stays black.
    add(decoded("rle8_cut_inside_literal", bmp_craft(rle(4, 2, false, {0, 5, 1, 2})), 4, 2,
                rgb({GREEN, BLUE, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK})));
    add(decoded("rle8_cut_inside_delta", bmp_craft(rle(4, 2, false, {1, 3, 0, 2, 1})), 4, 2,
                rgb({WHITE, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK})));
    // Two end-of-line codes have moved past the last row, so what follows is ignored. Even the
    // delta of 200, 200 does not refuse the file, as it would have done inside the picture.
    add(decoded("rle8_data_after_last_row",
                bmp_craft(rle(4, 2, false, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 2, 200, 200, 0, 1})),
                4, 2, rgb({GREEN, GREEN, GREEN, GREEN, BLUE, BLUE, BLUE, BLUE})));
    // Three end-of-line codes on a picture of two rows put the position above the top, where the
    // run must not be written.
    add(decoded("rle8_more_lines_than_rows", bmp_craft(rle(4, 2, false, {0, 0, 0, 0, 0, 0, 4, 1})),
                4, 2, repeat(BLACK, 8)));
    add(decoded("rle8_index_past_palette",
                edited(rle(4, 1, false, {2, 1, 2, 9, 0, 1}),
                       [](BmpCraft& c) {
                           c.colors_used = 2;
                           c.palette.resize(8);
                       }),
                4, 1, rgb({GREEN, GREEN, BLACK, BLACK})));

    // RLE4: runs alternate the two nibbles; literals are padded to 16 bits.
    add(decoded("rle4_run", bmp_craft(rle(5, 1, true, {5, 0x12, 0, 1})), 5, 1,
                rgb({GREEN, BLUE, GREEN, BLUE, GREEN})));
    // The first literal is three nibbles, 1, 2, 3, in two bytes. The second is five nibbles, 0, 1,
    // 2, 3, 1, which take three bytes and one of padding. Without skipping that zero byte the end
    // marker would be misread.
    add(decoded("rle4_literals",
                bmp_craft(rle(5, 2, true,
                              {0, 3, 0x12, 0x30, 2, 0x33, 0, 0, 0, 5, 0x01, 0x23, 0x10, 0, 0, 1})),
                5, 2, rgb({GREEN, BLUE, WHITE, WHITE, WHITE, RED, GREEN, BLUE, WHITE, GREEN})));
    // The width is odd, so the fourth nibble of the run falls outside the row and is dropped.
    add(decoded("rle4_run_past_odd_width", bmp_craft(rle(3, 1, true, {4, 0x12, 0, 1})), 3, 1,
                rgb({GREEN, BLUE, GREEN})));
    add(decoded("rle4_cut_inside_literal", bmp_craft(rle(4, 1, true, {0, 4, 0x12})), 4, 1,
                rgb({GREEN, BLUE, BLACK, BLACK})));
    // The run alternates index 1, green, and index 15, which is past the two entries and so black.
    add(decoded("rle4_index_past_palette",
                edited(rle(4, 1, true, {4, 0x1F, 0, 1}),
                       [](BmpCraft& c) {
                           c.colors_used = 2;
                           c.palette.resize(8);
                       }),
                4, 1, rgb({GREEN, BLACK, GREEN, BLACK})));
    add(refused("rle4_delta_past_top", bmp_craft(rle(4, 1, true, {0, 2, 0, 2, 0, 1})), CONVERSION));

    // 16 and 32 bits, default layouts and bit fields. Channels scale to
    // 0..255 rounding to nearest: 5 bits of 16 give 132, 6 bits of 32 give 130.
    add(decoded("16_default_555",
                bmp_craft(truecolour(5, 1, 16, {0x7C00, 0x03E0, 0x001F, 0x8000, 0x4210})), 5, 1,
                rgb({RED, GREEN, BLUE, BLACK, 0x848484})));
    // 0x8410 splits into 16, 32 and 16, which scale to 0x84, 0x82 and 0x84. The green differs
    // because it has six bits.
    add(decoded(
        "16_bitfields_565",
        bmp_craft(bitfields(4, 16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0x8410})), 4,
        1, rgb({RED, GREEN, BLUE, 0x848284})));
    // The red mask lies wholly above the 16 bits of a pixel, so red is always 0, while green and
    // blue each take a full byte.
    add(decoded("16_mask_past_16_bits",
                bmp_craft(bitfields(1, 16, {0xFF0000, 0xFF00, 0xFF}, {0xFFFF})), 1, 1,
                rgb({0x00FFFF})));
    // Scaling goes by the mask's bits even where they are not adjacent: with all of them set red
    // is 255, with none of them 0. The empty green and blue masks give 0.
    add(decoded("16_mask_with_holes",
                bmp_craft(bitfields(3, 16, {0x0F0F, 0, 0}, {0x0F0F, 0xF0F0, 0xFFFF})), 3, 1,
                rgb({RED, BLACK, RED})));
    // The top byte, 0xAB, belongs to no channel in the default layout and is ignored.
    add(decoded("32_default", bmp_craft(truecolour(2, 1, 32, {0xAB302010, 0x00FFFFFF})), 2, 1,
                rgb({0x302010, WHITE})));
    add(decoded("32_bitfields_default_masks",
                bmp_craft(bitfields(1, 32, {0xFF0000, 0xFF00, 0xFF}, {0xAB302010})), 1, 1,
                rgb({0x302010})));
    add(decoded("32_bitfields_swapped",
                bmp_craft(bitfields(1, 32, {0xFF, 0xFF00, 0xFF0000}, {0x302010})), 1, 1,
                rgb({0x102030})));
    // Ten-bit channels are scaled down to eight: 0x3FF gives 255, and 0x200 gives 512 * 255 / 1023
    // = 127.6, rounded to 128.
    add(decoded(
        "32_bitfields_10_10_10",
        bmp_craft(bitfields(1, 32, {0x3FF00000, 0xFFC00, 0x3FF}, {0x3FF00000 | 0x200 << 10})), 1, 1,
        rgb({0xFF8000})));
    // An empty mask has a largest value of 0, so a scale found by dividing by it would divide by
    // zero. The channel has to come out as 0.
    add(decoded("32_zero_mask", bmp_craft(bitfields(1, 32, {0, 0xFF00, 0xFF}, {0xFFFFFFFF})), 1, 1,
                rgb({0x00FFFF})));
    // With a 32-bit channel, value * 255 no longer fits 32 bits. 0x80000000 scales to just above
    // 127.5 and rounds up to 0x80.
    add(decoded("32_full_mask",
                bmp_craft(bitfields(2, 32, {0xFFFFFFFF, 0, 0}, {0x80000000, 0xFFFFFFFF})), 2, 1,
                rgb({0x800000, RED})));
    return cases;
}

// A heap copy of exactly the file's size: ASan flags a read one byte past it.
std::unique_ptr<std::uint8_t[]> exact_copy(const Bytes& file) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[file.size() ? file.size() : 1]);
    // The data pointer of an empty vector may be null, which memcpy does not accept even for a
    // length of zero.
    if (!file.empty()) {
        std::memcpy(copy.get(), file.data(), file.size());
    }
    return copy;
}

// Compares addresses, not text, so it relies on the reader handing back the shared constants
// themselves. Any other string fails, even one with the same words.
bool is_reader_message(const char* message) {
    return message == BMP_FAILED_OPEN || message == BMP_UNKNOWN_FORMAT ||
           message == BMP_CONVERSION_ERROR || message == BMP_OUT_OF_MEMORY;
}

// Decodes bytes; whatever comes back must be whole: an image of a sane size
// whose every texel can be read, or null with one of the reader's messages.
void decode_checked(const Bytes& file, const std::string& what, std::size_t max_texels) {
    const auto copy = exact_copy(file);
    // Neither null nor one of the reader's messages, so a decode that forgets to set the message
    // fails on both paths.
    const char* message = "unset";
    const ImagePtr image(bmp_decode_memory(copy.get(), file.size(), &message, max_texels));
    if (!image) {
        EXPECT_TRUE(is_reader_message(message)) << what;
        return;
    }
    EXPECT_EQ(message, nullptr) << what;
    ASSERT_GE(image->width, 1) << what;
    ASSERT_LE(image->width, BMP_MAX_SIDE) << what;
    ASSERT_GE(image->height, 1) << what;
    ASSERT_LE(image->height, BMP_MAX_SIDE) << what;
    // The cast comes before the multiplication so that the product is formed in size_t and cannot
    // overflow an int.
    ASSERT_LE(static_cast<std::size_t>(image->width) * image->height, max_texels) << what;
    unsigned sum = 0; // touches every texel: ASan checks the buffer is that large
    const std::size_t size = static_cast<std::size_t>(image->width) * image->height * 3;
    // Below 4096 bytes the step is 1 and every byte is read. Larger images are sampled: 1,000,000
    // bytes are read with a step of 245.
    for (std::size_t i = 0; i < size; i += 1 + size / 4096) {
        sum += image->texels[i];
    }
    // The steps may miss the last byte, and that is where a buffer allocated too small would show.
    sum += image->texels[size - 1];
    (void)sum;
}

// Each case goes through the three tests below: as it is, cut to every shorter length, and with
// single bytes changed.
class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, DecodesOrRefuses) {
    const HostileCase& c = GetParam();
    const auto copy = exact_copy(c.file);
    const char* message = "unset";
    const ImagePtr image(bmp_decode_memory(copy.get(), c.file.size(), &message, c.max_texels));
    if (c.message) {
        EXPECT_EQ(image, nullptr);
        // Compares the text here, so the case fails with both messages printed if the file was
        // refused for another reason.
        EXPECT_STREQ(message, c.message);
        return;
    }
    ASSERT_NE(image, nullptr) << (message ? message : "");
    EXPECT_EQ(message, nullptr);
    ASSERT_EQ(image->width, c.width);
    ASSERT_EQ(image->height, c.height);
    // Checks the case itself: a list of texels of the wrong length would make the next line read
    // past the image or compare only part of it.
    ASSERT_EQ(c.texels.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    EXPECT_EQ(Bytes(image->texels, image->texels + c.texels.size()), c.texels);
}

// Every shorter prefix of a small file either decodes whole or is refused.
TEST_P(Hostile, EveryPrefixIsSafe) {
    const HostileCase& c = GetParam();
    // The work grows with the square of the size, since every prefix is copied and decoded anew.
    // The widest row and the tallest column are the sort of file this leaves out.
    if (c.file.size() > 4096) {
        GTEST_SKIP() << "large file: its prefixes are covered by the small ones";
    }
    // Starts with the empty file and stops one byte short of the whole, which DecodesOrRefuses has
    // covered.
    for (std::size_t size = 0; size < c.file.size(); ++size) {
        // No particular outcome is expected, because a prefix may well decode, such as a
        // run-length stream without its end. Only the general rules of decode_checked apply, under
        // the case's own allowance.
        decode_checked(cut(c.file, size), c.name + " cut at " + std::to_string(size), c.max_texels);
    }
}

// Every byte of a small file set to each of a few telling values.
TEST_P(Hostile, EveryByteChangedIsSafe) {
    const HostileCase& c = GetParam();
    if (c.file.size() > 4096) {
        GTEST_SKIP() << "large file";
    }
    for (std::size_t at = 0; at < c.file.size(); ++at) {
        // The ends of the byte range and the values around the sign bit, which turn sizes, counts
        // and offsets into zero, huge or negative ones. The 70-byte plain file alone gives 420
        // decodes.
        for (std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
            Bytes changed = c.file;
            changed[at] = value;
            decode_checked(changed,
                           c.name + " byte " + std::to_string(at) + " = " + std::to_string(value),
                           c.max_texels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             // GoogleTest puts this into the test name and requires it to be
                             // unique and free of other characters than letters, digits and
                             // underscores.
                             return info.param.name;
                         });

TEST(HostileMessage, NullMessagePointerIsAllowed) {
    const Bytes file = {'B', 'M'};
    // Two bytes are too few for a header, so this takes the refusing path, where a message would
    // be stored. The good file below covers the decoding path, where the message would be cleared.
    EXPECT_EQ(bmp_decode_memory(file.data(), file.size(), nullptr), nullptr);
    const Bytes good = bmp_craft(plain());
    const ImagePtr image(bmp_decode_memory(good.data(), good.size(), nullptr));
    EXPECT_NE(image, nullptr);
}

} // namespace
