// bmp.cpp -- the BMP reader (not yet written: every file is refused)
#include "bmp.h"

#include <cstdio>
#include <cstdlib>

void image_free(RgbImage* image) {
    if (image) {
        std::free(image->texels);
        std::free(image);
    }
}

RgbImage* bmp_decode_memory(const std::uint8_t*, std::size_t, const char** message) {
    if (message) {
        *message = "Unknown DIB file format.";
    }
    return nullptr;
}

RgbImage* bmp_decode(const char* path) {
    std::fprintf(stderr, "Unknown DIB file format.\n");
    (void)path;
    return nullptr;
}
