// box_view.cpp -- the opening's first seconds as the box's image, sampled as the GL samples it
#include "box_view.h"

#include "gl_test.h"

#include "assets/textures.h"
#include "display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Bilinear sample of a decoded image (bottom row first) at texture coordinates s, t.
Rgb sample(const RgbImage& image, double s, double t) {
    const double u = s * image.width - 0.5, v = t * image.height - 0.5;
    const int x0 = std::clamp(static_cast<int>(std::floor(u)), 0, image.width - 2);
    const int y0 = std::clamp(static_cast<int>(std::floor(v)), 0, image.height - 2);
    const double fx = std::clamp(u - x0, 0.0, 1.0), fy = std::clamp(v - y0, 0.0, 1.0);
    int c[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        auto at = [&](int x, int y) {
            return image.texels[(static_cast<std::size_t>(y) * image.width + x) * 3 + k];
        };
        c[k] = static_cast<int>(
            std::lround((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                        (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy));
    }
    return {c[0], c[1], c[2]};
}

} // namespace

double box_view_difference(const std::vector<std::uint8_t>& frame, const std::string& spec_bmp) {
    RgbImage* image = image_load(spec_bmp.c_str());
    if (!image) {
        return -1;
    }
    // The view at depth 2.5 is tan(30 degrees) * 2.5 high on either side of the axis; the
    // box's face spans x -2 to 2 and y -1.5 to 1.5 there.
    const double half_height = std::tan(30.0 * M_PI / 180.0) * 2.5;
    double total = 0;
    int n = 0;
    for (int py = 10; py < SCREEN_HEIGHT; py += 20) {
        for (int px = 10; px < SCREEN_WIDTH; px += 20) {
            const double x = (px + 0.5 - 400.0) / 300.0 * half_height;
            const double y = (300.0 - py - 0.5) / 300.0 * half_height;
            const Rgb want = sample(*image, (x + 2.0) / 4.0, (y + 1.5) / 3.0);
            const Rgb seen = frame_pixel(frame, px, py);
            total +=
                std::abs(want.r - seen.r) + std::abs(want.g - seen.g) + std::abs(want.b - seen.b);
            ++n;
        }
    }
    image_free(image);
    return total / n / 3;
}
