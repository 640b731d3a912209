// yuv.cpp -- RGB to 4:2:0 YUV in integer arithmetic: the same bytes on every machine
#include "yuv.h"

// GCC builds the loops twice, for the x86-64 baseline and for processors with SSSE3 and
// SSE4.1 (picked when the program starts), where they vectorise to about twice the speed.
// Integer arithmetic either way: the same bytes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define YUV_CLONES __attribute__((target_clones("default", "arch=x86-64-v2")))
#else
#define YUV_CLONES
#endif

YUV_CLONES void rgb_to_yuv420(const std::vector<std::uint8_t>& rgb, int width, int height,
                              std::vector<std::uint8_t>& yuv) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    yuv.resize(pixels + pixels / 2);
    const std::uint8_t* in = rgb.data();
    std::uint8_t* luma = yuv.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = in + 3 * i;
        luma[i] = static_cast<std::uint8_t>(16 + ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8));
    }
    std::uint8_t* u = luma + pixels;
    std::uint8_t* v = u + pixels / 4;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = in + y * stride;
        const std::uint8_t* bottom = top + stride;
        for (int x = 0; x < width; x += 2, top += 6, bottom += 6) {
            const int r = top[0] + top[3] + bottom[0] + bottom[3];
            const int g = top[1] + top[4] + bottom[1] + bottom[4];
            const int b = top[2] + top[5] + bottom[2] + bottom[5];
            // Sums of four pixels: two bits more to shift.
            *u++ = static_cast<std::uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 512) >> 10));
            *v++ = static_cast<std::uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 512) >> 10));
        }
    }
}
