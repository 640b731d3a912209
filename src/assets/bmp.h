// bmp.h -- the BMP reader: any Windows or OS/2 bitmap to packed 24-bit RGB rows
#pragma once

#include <cstddef>
#include <cstdint>

// One decoded image: packed RGB rows (3 * width bytes each, no padding),
// bottom row of the picture first.
struct RgbImage {
    std::int32_t width;
    std::int32_t height;
    std::uint8_t* texels; // width * height * 3 bytes, owned by the record
};

// Frees an image from bmp_decode, bmp_decode_memory or image_load (textures.h); null is
// ignored. C linkage: the tests wrap it at link time by this name.
extern "C" void image_free(RgbImage* image);

// The largest width or height the reader accepts.
constexpr std::int32_t BMP_MAX_SIDE = 16384;

// The most texels an image can have.
constexpr std::size_t BMP_MAX_TEXELS = static_cast<std::size_t>(BMP_MAX_SIDE) * BMP_MAX_SIDE;

// The largest file that an image of at most max_texels texels can need: the
// file and info headers, the masks, a palette of 256 entries, and 4 bytes a
// texel, the most any layout takes (32 bits a pixel; 1 bit in a row padded to
// 4 bytes; RLE at its worst, a run and an end of line for every pixel). A
// larger file is not read.
std::uint64_t bmp_file_limit(std::size_t max_texels);

// The reader's messages. BMP_FAILED_OPEN is a printf format that takes the path.
extern const char BMP_FAILED_OPEN[];      // "Failed to open DIB file %s.\n"
extern const char BMP_UNKNOWN_FORMAT[];   // "Unknown DIB file format."
extern const char BMP_CONVERSION_ERROR[]; // "Image file conversion error."
extern const char BMP_OUT_OF_MEMORY[];    // "Out of memory."

// Decodes the bitmap file at path into a new image (free it with image_free).
// On failure writes one of the reader's messages to standard error and
// returns null. Only a regular file is read, opened without blocking, so that
// a FIFO or a device in its place cannot hang the caller; anything else, and a
// file larger than bmp_file_limit(max_texels), is a file that cannot be read
// in as a whole (BMP_FAILED_OPEN), or one that needs more memory than the
// caller gives (BMP_OUT_OF_MEMORY) where only max_texels stands in the way.
// An image of more than max_texels texels is refused with BMP_OUT_OF_MEMORY
// before any of its texels are allocated.
// C linkage: the tests wrap it at link time by this name.
extern "C" RgbImage* bmp_decode(const char* path, std::size_t max_texels = BMP_MAX_TEXELS);

// Decodes a bitmap held in memory. On failure returns null and, when message
// is not null, points it at the text that tells why (one of the BMP_ texts
// above; for BMP_FAILED_OPEN the caller adds the path). On success the message
// is set to null. Never reads outside data[0, size). An image of more than
// max_texels texels is refused with BMP_OUT_OF_MEMORY.
RgbImage* bmp_decode_memory(const std::uint8_t* data, std::size_t size, const char** message,
                            std::size_t max_texels = BMP_MAX_TEXELS);
