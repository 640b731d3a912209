// textures.cpp -- textures_load: the 25 images decoded, uploaded as GL textures, freed
#include "textures.h"

#include "bmp.h"

#include <SDL_opengl.h>
#include <GL/glu.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

std::uint32_t textures[TEXTURE_COUNT] = {};

// A slot whose image is missing or undecodable shows this: a magenta and
// black checkerboard of 8 x 8 cells, plain to see wherever it is drawn. Each
// cell is 8 texels wide so that linear filtering keeps the cells crisp.
constexpr int PLACEHOLDER_CELLS = 8;
constexpr int PLACEHOLDER_CELL_TEXELS = 8;
constexpr int PLACEHOLDER_SIDE = PLACEHOLDER_CELLS * PLACEHOLDER_CELL_TEXELS;
constexpr std::uint8_t PLACEHOLDER_ON[3] = {255, 0, 255};

using PlaceholderTexels = std::array<std::uint8_t, PLACEHOLDER_SIDE * PLACEHOLDER_SIDE * 3>;

static PlaceholderTexels placeholder_texels() {
    PlaceholderTexels texels{};
    for (int y = 0; y < PLACEHOLDER_SIDE; ++y) {
        for (int x = 0; x < PLACEHOLDER_SIDE; ++x) {
            if ((x / PLACEHOLDER_CELL_TEXELS + y / PLACEHOLDER_CELL_TEXELS) % 2 == 0) {
                std::uint8_t* texel = &texels[(y * PLACEHOLDER_SIDE + x) * 3];
                texel[0] = PLACEHOLDER_ON[0];
                texel[1] = PLACEHOLDER_ON[1];
                texel[2] = PLACEHOLDER_ON[2];
            }
        }
    }
    return texels;
}

RgbImage* image_load(const char* path, std::size_t max_texels) {
    // The open is only a test of existence: a missing file costs no message,
    // while a file that exists but cannot be opened (no permission, a loop of
    // links) or decoded gets the reader's. It does not block, so that a FIFO
    // in the image's place cannot hang start-up.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        return nullptr;
    }
    if (fd >= 0) {
        close(fd);
    }
    return bmp_decode(path, max_texels);
}

static bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

static int power_of_two_below(int n) {
    int p = 1;
    while (p * 2 <= n) {
        p *= 2;
    }
    return p;
}

// Does the GL take a width x height RGB texture as it is?
static bool texture_size_accepted(int width, int height) {
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    GLint accepted_width = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &accepted_width);
    return accepted_width != 0;
}

// Uploads packed RGB rows to the bound texture. Rows whose length is not a
// multiple of 4 bytes are read with unpack alignment 1; a size the GL refuses
// is rescaled to the largest accepted powers of two.
static void texture_upload(int width, int height, const std::uint8_t* texels) {
    const bool packed_rows = (width * 3) % 4 != 0;
    if (packed_rows) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    if (texture_size_accepted(width, height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    } else {
        GLint max_side = 64; // every GL takes 64 x 64
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        int scaled_width = power_of_two(width) ? width : power_of_two_below(width);
        int scaled_height = power_of_two(height) ? height : power_of_two_below(height);
        while (scaled_width > max_side || scaled_height > max_side ||
               !texture_size_accepted(scaled_width, scaled_height)) {
            if (scaled_width == 1 && scaled_height == 1) {
                break;
            }
            scaled_width = scaled_width > 1 ? scaled_width / 2 : 1;
            scaled_height = scaled_height > 1 ? scaled_height / 2 : 1;
        }
        auto* scaled = static_cast<std::uint8_t*>(
            std::malloc(static_cast<std::size_t>(scaled_width) * scaled_height * 3));
        if (scaled) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            gluScaleImage(GL_RGB, width, height, GL_UNSIGNED_BYTE, texels, scaled_width,
                          scaled_height, GL_UNSIGNED_BYTE, scaled);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            // The scaled rows are packed too, whatever the original width.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, 3, scaled_width, scaled_height, 0, GL_RGB,
                         GL_UNSIGNED_BYTE, scaled);
            glPixelStorei(GL_UNPACK_ALIGNMENT, packed_rows ? 1 : 4);
            std::free(scaled);
        }
    }
    if (packed_rows) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
}

void textures_load() {
    // All 25 are decoded before the first GL call, together within the
    // budget: an image that would pass it is refused before its texels are
    // allocated, and the slot gets the placeholder.
    std::array<RgbImage*, TEXTURE_COUNT> images{};
    std::size_t texels_left = TEXTURE_TEXEL_BUDGET;
    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        images[slot] = image_load(TEXTURE_FILES[slot].path, texels_left);
        if (images[slot]) {
            texels_left -= static_cast<std::size_t>(images[slot]->width) * images[slot]->height;
        }
    }

    glGenTextures(TEXTURE_COUNT, textures);
    const auto placeholder = placeholder_texels();
    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        glBindTexture(GL_TEXTURE_2D, textures[slot]);
        const RgbImage* image = images[slot];
        if (image) {
            texture_upload(image->width, image->height, image->texels);
        } else {
            texture_upload(PLACEHOLDER_SIDE, PLACEHOLDER_SIDE, placeholder.data());
        }
        // No mipmaps: without GL_LINEAR as the minifying filter the
        // textures would be incomplete and draw white.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }

    for (RgbImage*& image : images) {
        image_free(image);
        image = nullptr;
    }
}
