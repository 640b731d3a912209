// frame.h -- the picture in the back buffer, read back and saved as PPM or PNG
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The frame as it is in the back buffer now, top row first, 800 * 600 * 3 bytes.
std::vector<std::uint8_t> gl_read_frame();

// The same into frame, resized to fit; reuses its storage from frame to frame.
void gl_read_frame_into(std::vector<std::uint8_t>& frame);

// Write an 800 x 600 RGB frame, top row first, as a binary PPM.
bool frame_write_ppm(const std::vector<std::uint8_t>& frame, const std::string& path);

// The PNG file of an 800 x 600 RGB frame, top row first; empty if it cannot be made.
std::vector<std::uint8_t> frame_png(const std::vector<std::uint8_t>& frame);
