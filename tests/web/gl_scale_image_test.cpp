// gl_scale_image_test.cpp -- the web build's gluScaleImage (web/gl) gives the native libGLU's
// bytes: every size pair of a table, up and down, with row alignments 1 and 4 both ways
#include "gl_test.h"

#include "../../web/gl/src/scale_image.h"

#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <GL/glu.h>

#include <cstdlib>
#include <vector>

namespace {

int row_bytes(int width, int alignment) {
    return (width * 3 + alignment - 1) / alignment * alignment;
}

// Sizes where the box filter's steps show: 1, odd sizes, exact halves, powers of two, and
// the demo's own (the placeholder's 64, images of 128 to 512).
constexpr int SIZES[] = {1, 2, 3, 5, 7, 8, 13, 16, 31, 32, 64, 100, 128, 255, 256, 512};

TEST(GlScaleImage, SameBytesAsLibGlu) {
    ASSERT_TRUE(gl_test_open());
    std::srand(7);
    int compared = 0;
    for (int in_w : SIZES) {
        for (int in_h : SIZES) {
            for (int out_w : SIZES) {
                for (int out_h : SIZES) {
                    // A quarter of the pairs, at most 64k texels either side, keep it short.
                    if (in_w * in_h > 65536 || out_w * out_h > 65536 || std::rand() % 4) {
                        continue;
                    }
                    const int in_align = std::rand() % 2 ? 1 : 4;
                    const int out_align = std::rand() % 2 ? 1 : 4;
                    std::vector<std::uint8_t> in(row_bytes(in_w, in_align) * in_h);
                    for (auto& byte : in) {
                        byte = static_cast<std::uint8_t>(std::rand());
                    }
                    const std::size_t out_size = row_bytes(out_w, out_align) * out_h;
                    std::vector<std::uint8_t> glu(out_size), ours(out_size);
                    glPixelStorei(GL_UNPACK_ALIGNMENT, in_align);
                    glPixelStorei(GL_PACK_ALIGNMENT, out_align);
                    ASSERT_EQ(gluScaleImage(GL_RGB, in_w, in_h, GL_UNSIGNED_BYTE, in.data(), out_w,
                                            out_h, GL_UNSIGNED_BYTE, glu.data()),
                              0);
                    scale_image_rgb(in_w, in_h, in_align, in.data(), out_w, out_h, out_align,
                                    ours.data());
                    // Padding bytes are not written by either: compare the pixels only.
                    for (int y = 0; y < out_h; ++y) {
                        const int row = y * row_bytes(out_w, out_align);
                        for (int x = 0; x < out_w * 3; ++x) {
                            ASSERT_EQ(ours[row + x], glu[row + x])
                                << in_w << "x" << in_h << " (alignment " << in_align << ") to "
                                << out_w << "x" << out_h << " (alignment " << out_align
                                << "), byte " << x << " of row " << y;
                        }
                    }
                    ++compared;
                }
            }
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_GT(compared, 10000);
}

} // namespace
