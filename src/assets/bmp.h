// bmp.h -- the BMP reader: any Windows or OS/2 bitmap to packed 24-bit RGB rows
#pragma once

#include "textures.h"

#include <cstddef>
#include <cstdint>

// The largest width or height the reader accepts.
constexpr std::int32_t BMP_MAX_SIDE = 16384;

// Decodes the bitmap file at path into a new image (free it with image_free).
// On failure writes one of the reader's messages to standard error and
// returns null.
RgbImage* bmp_decode(const char* path);

// Decodes a bitmap held in memory. On failure returns null and, when message
// is not null, points it at the text that tells why (for "Failed to open DIB
// file %s." the caller adds the path). Never reads outside data[0, size).
RgbImage* bmp_decode_memory(const std::uint8_t* data, std::size_t size, const char** message);
