// yuv.h -- frames as OpenGL reads them to the 4:2:0 YUV that H.264 encodes, once per frame
#pragma once

#include <cstdint>
#include <vector>

// A BGRA frame as glReadPixels gives it (bottom row first, width and height even) as
// planar 4:2:0 YUV, top row first, with BT.601 coefficients and video range (16 to 235),
// what ffmpeg calls yuv420p: the Y plane, then U and V at half the width and height, each
// chroma sample the mean of a 2 x 2 block, into yuv's width * height * 3 / 2 bytes. Alpha
// is not read.
void bgra_to_yuv420(const std::vector<std::uint8_t>& bgra, int width, int height,
                    std::uint8_t* yuv);
