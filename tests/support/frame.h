// frame.h -- the picture in the back buffer, read back and saved
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The frame as it is in the back buffer now, top row first, 800 * 600 * 3 bytes.
std::vector<std::uint8_t> gl_read_frame();

// Writes a frame as a binary PPM.
bool frame_write_ppm(const std::vector<std::uint8_t>& frame, const std::string& path);
