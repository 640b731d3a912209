// bmp_write.h -- writes Windows BMP files: 24-bit colour or 8-bit palette, bottom-up rows
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb: width * height * 3 bytes, red, green, blue, top row of the picture first.
bool bmp_write_rgb(const std::string& path, int width, int height,
                   const std::vector<std::uint8_t>& rgb);

// index: width * height palette indices, top row first; palette: red, green,
// blue per entry, 1 to 256 entries.
bool bmp_write_indexed(const std::string& path, int width, int height,
                       const std::vector<std::uint8_t>& index,
                       const std::vector<std::uint8_t>& palette);
