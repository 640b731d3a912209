// scale_image.h -- gluScaleImage's box filter for RGB bytes, apart from GL's state so that it
// can be checked against the native libGLU
#pragma once

#include <cstdint>

// Scales in_width x in_height RGB bytes (rows padded to in_alignment bytes) to
// out_width x out_height (rows padded to out_alignment).
void scale_image_rgb(int in_width, int in_height, int in_alignment, const std::uint8_t* in,
                     int out_width, int out_height, int out_alignment, std::uint8_t* out);
