// bmp.h -- the BMP reader: any Windows or OS/2 bitmap to packed 24-bit RGB rows
#pragma once

#include "textures.h"

#include <cstddef>
#include <cstdint>

// The largest width or height the reader accepts.
constexpr std::int32_t BMP_MAX_SIDE = 16384;

// The reader's messages. BMP_FAILED_OPEN is a printf format that takes the path.
extern const char BMP_FAILED_OPEN[];      // "Failed to open DIB file %s.\n"
extern const char BMP_UNKNOWN_FORMAT[];   // "Unknown DIB file format."
extern const char BMP_CONVERSION_ERROR[]; // "Image file conversion error."
extern const char BMP_OUT_OF_MEMORY[];    // "Out of memory."

// Decodes the bitmap file at path into a new image (free it with image_free).
// On failure writes one of the reader's messages to standard error and
// returns null. C linkage: the tests wrap it at link time by this name.
extern "C" RgbImage* bmp_decode(const char* path);

// Decodes a bitmap held in memory. On failure returns null and, when message
// is not null, points it at the text that tells why (one of the BMP_ texts
// above; for BMP_FAILED_OPEN the caller adds the path). On success the message
// is set to null. Never reads outside data[0, size).
RgbImage* bmp_decode_memory(const std::uint8_t* data, std::size_t size, const char** message);
