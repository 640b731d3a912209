// box_view.h -- how far a frame is from the opening's first seconds: the box's image filling the
// screen
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Mean difference per channel (0 to 255) between a frame (top row first, 800 x 600) and
// spec.bmp as the opening shows it in its first five seconds: the box's 4 x 3 near face at
// depth 2.5, larger than the view. Negative when the image cannot be read.
double box_view_difference(const std::vector<std::uint8_t>& frame, const std::string& spec_bmp);
