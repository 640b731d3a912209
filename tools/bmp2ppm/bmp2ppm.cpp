// bmp2ppm -- decodes a BMP file with the demo's reader and writes it as a binary PPM (P6)
//
// Usage: bmp2ppm IN.bmp OUT.ppm. Exit 0 when written; 1 when the reader
// refuses the file (its message is on standard error) or OUT cannot be
// written; 2 on a usage error. It refuses what the demo refuses: an image
// larger than the whole texture set may hold (TEXTURE_TEXEL_BUDGET) is "Out of
// memory." there too.
#include "assets/bmp.h"
#include "assets/textures.h"

#include <cstdio>
#include <memory>

struct ImageDeleter {
    void operator()(RgbImage* image) const { image_free(image); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// PPM rows run top to bottom; the image's rows bottom to top.
static bool write_ppm(const char* path, const RgbImage& image) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) {
        return false;
    }
    std::fprintf(file.get(), "P6\n%d %d\n255\n", image.width, image.height);
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    for (std::int32_t row = image.height - 1; row >= 0; --row) {
        const std::uint8_t* texels = image.texels + static_cast<std::size_t>(row) * row_bytes;
        if (std::fwrite(texels, 1, row_bytes, file.get()) != row_bytes) {
            return false;
        }
    }
    return std::fclose(file.release()) == 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bmp2ppm IN.bmp OUT.ppm\n");
        return 2;
    }
    const std::unique_ptr<RgbImage, ImageDeleter> image(bmp_decode(argv[1], TEXTURE_TEXEL_BUDGET));
    if (!image) {
        return 1; // bmp_decode has said why
    }
    if (!write_ppm(argv[2], *image)) {
        std::fprintf(stderr, "bmp2ppm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
