// make_icon -- turns a BMP file into a square PNG icon, decoded with the demo's own reader
//
// Usage: make_icon IN.bmp OUT.png [SIDE]. SIDE defaults to 256. The picture is
// resampled bilinearly to SIDE x SIDE. Exit 0 when written; 1 when the reader
// refuses the file (its message is on standard error) or OUT cannot be
// written; 2 on a usage error.
#include "assets/bmp.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ImageDeleter {
    void operator()(RgbImage* image) const { image_free(image); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One texel channel, rows counted from the top of the picture (the image
// stores its bottom row first).
int texel(const RgbImage& image, int x, int y_from_top, int channel) {
    const int row = image.height - 1 - y_from_top;
    const std::size_t i = (static_cast<std::size_t>(row) * image.width + x) * 3 + channel;
    return image.texels[i];
}

// side x side packed RGB rows, top row first: texel centres map onto texel centres.
std::vector<png_byte> resample(const RgbImage& image, int side) {
    std::vector<png_byte> rgb(static_cast<std::size_t>(side) * side * 3);
    for (int y = 0; y < side; ++y) {
        const double fy =
            std::clamp((y + 0.5) * image.height / side - 0.5, 0.0, image.height - 1.0);
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, image.height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < side; ++x) {
            const double fx =
                std::clamp((x + 0.5) * image.width / side - 0.5, 0.0, image.width - 1.0);
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, image.width - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                const double top =
                    texel(image, x0, y0, c) * (1 - wx) + texel(image, x1, y0, c) * wx;
                const double bottom =
                    texel(image, x0, y1, c) * (1 - wx) + texel(image, x1, y1, c) * wx;
                const double value = top * (1 - wy) + bottom * wy;
                rgb[(static_cast<std::size_t>(y) * side + x) * 3 + c] =
                    static_cast<png_byte>(std::clamp(value + 0.5, 0.0, 255.0));
            }
        }
    }
    return rgb;
}

bool write_png(const char* path, const std::vector<png_byte>& rgb, int side) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) {
        png_write_row(png, &rgb[static_cast<std::size_t>(y) * side * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file.release()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const int side = argc == 4 ? std::atoi(argv[3]) : 256;
    if ((argc != 3 && argc != 4) || side < 1 || side > 4096) {
        std::fprintf(stderr, "usage: make_icon IN.bmp OUT.png [SIDE]\n");
        return 2;
    }
    const std::unique_ptr<RgbImage, ImageDeleter> image(bmp_decode(argv[1]));
    if (!image) {
        return 1; // bmp_decode has said why
    }
    if (!write_png(argv[2], resample(*image, side), side)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
