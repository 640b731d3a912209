// yuv.cpp -- BGRA to 4:2:0 YUV in integer arithmetic: the same bytes on every machine
#include "yuv.h"

// GCC builds the loops three times, for the x86-64 baseline, for processors with SSE4.1
// and for those with AVX2 (picked when the program starts), where they vectorise to two
// and more times the speed. Integer arithmetic each way: the same bytes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define YUV_CLONES __attribute__((target_clones("default", "arch=x86-64-v2", "arch=x86-64-v3")))
#else
#define YUV_CLONES
#endif

YUV_CLONES void bgra_to_yuv420(const std::vector<std::uint8_t>& bgra, int width, int height,
                               std::uint8_t* yuv) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Output row y is the input's row height - 1 - y: OpenGL gives the bottom row first.
    // A pair of rows at a time, each read from memory once: their luma, then the chroma
    // of their 2 x 2 blocks while they are still in the cache.
    const std::uint8_t* const last_row = bgra.data() + (height - 1) * stride;
    std::uint8_t* u = yuv + pixels;
    std::uint8_t* v = u + pixels / 4;
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* const top = last_row - y * stride;
        const std::uint8_t* const bottom = top - stride;
        for (const std::uint8_t* row : {top, bottom}) {
            std::uint8_t* luma = yuv + (row == top ? y : y + 1) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = row + 4 * x;
                luma[x] = static_cast<std::uint8_t>(
                    16 + ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8));
            }
        }
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t* t = top + 4 * x;
            const std::uint8_t* b = bottom + 4 * x;
            const int bl = t[0] + t[4] + b[0] + b[4];
            const int g = t[1] + t[5] + b[1] + b[5];
            const int r = t[2] + t[6] + b[2] + b[6];
            // Sums of four pixels: two bits more to shift.
            *u++ = static_cast<std::uint8_t>(128 + ((-38 * r - 74 * g + 112 * bl + 512) >> 10));
            *v++ = static_cast<std::uint8_t>(128 + ((112 * r - 94 * g - 18 * bl + 512) >> 10));
        }
    }
}
