// scale_image.cpp -- gluScaleImage's box filter for RGB bytes
//
// Each output pixel averages the input over the box it covers, each input pixel weighed by
// the part of it inside the box; enlarging, the box is one input pixel wide, centred where
// the output pixel's centre falls, and a box that passes an edge wraps to the other side.
// GLU works on 16-bit components (a byte v is v * 257, back by the top 8 bits), weighs in
// float, divides in double, and halves an image exactly half as wide and high by plain
// 2 x 2 sums: each of those steps shows as a difference of 1 in some pixels when it is done
// otherwise (gl_scale_image_test compares every byte with the native libGLU's).
#include "scale_image.h"

#include <cmath>

namespace {

int row_bytes(int width, int alignment) {
    return (width * 3 + alignment - 1) / alignment * alignment;
}

unsigned widen(std::uint8_t v) {
    return v * 257u;
}

std::uint8_t narrow(unsigned v) {
    return static_cast<std::uint8_t>(v >> 8);
}

void halve(int out_width, int out_height, int in_row, const std::uint8_t* in, int out_row,
           std::uint8_t* out) {
    for (int i = 0; i < out_height; ++i) {
        for (int j = 0; j < out_width * 3; ++j) {
            const std::uint8_t* a = in + 2 * i * in_row + (j / 3) * 6 + j % 3;
            const unsigned sum =
                widen(a[0]) + widen(a[3]) + widen(a[in_row]) + widen(a[in_row + 3]);
            out[i * out_row + j] = narrow((sum + 2) / 4);
        }
    }
}

} // namespace

void scale_image_rgb(int in_width, int in_height, int in_alignment, const std::uint8_t* in,
                     int out_width, int out_height, int out_alignment, std::uint8_t* out) {
    const int in_row = row_bytes(in_width, in_alignment);
    const int out_row = row_bytes(out_width, out_alignment);
    if (in_width == 2 * out_width && in_height == 2 * out_height) {
        halve(out_width, out_height, in_row, in, out_row, out);
        return;
    }
    const float step_x = float(in_width) / out_width;
    const float step_y = float(in_height) / out_height;
    const float half_x = in_width > out_width ? step_x / 2 : 0.5f;
    const float half_y = in_height > out_height ? step_y / 2 : 0.5f;
    for (int i = 0; i < out_height; ++i) {
        const float centre_y = float(step_y * (i + 0.5));
        const float low_y = centre_y - half_y, high_y = centre_y + half_y;
        for (int j = 0; j < out_width; ++j) {
            const float centre_x = float(step_x * (j + 0.5));
            const float low_x = centre_x - half_x, high_x = centre_x + half_x;
            float sum[3] = {0, 0, 0};
            float area = 0;
            for (float y = low_y, y_cell = std::floor(low_y); y < high_y; y = ++y_cell) {
                const float part_y = (high_y < y_cell + 1 ? high_y : y_cell + 1) - y;
                const int row = (int(y_cell) % in_height + in_height) % in_height;
                for (float x = low_x, x_cell = std::floor(low_x); x < high_x; x = ++x_cell) {
                    const float part = part_y * ((high_x < x_cell + 1 ? high_x : x_cell + 1) - x);
                    const int col = (int(x_cell) % in_width + in_width) % in_width;
                    const std::uint8_t* texel = in + row * in_row + col * 3;
                    for (int k = 0; k < 3; ++k) {
                        sum[k] += widen(texel[k]) * part;
                    }
                    area += part;
                }
            }
            std::uint8_t* o = out + i * out_row + j * 3;
            for (int k = 0; k < 3; ++k) {
                o[k] = narrow(static_cast<unsigned>((sum[k] + 0.5) / area));
            }
        }
    }
}
