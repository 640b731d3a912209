// bmp_fuzzer.cpp -- libFuzzer target: any bytes through bmp_decode_memory, result checked whole
#include "assets/bmp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* message = nullptr;
    RgbImage* image = bmp_decode_memory(data, size, &message);
    if (image) {
        if (message || image->width < 1 || image->width > BMP_MAX_SIDE || image->height < 1 ||
            image->height > BMP_MAX_SIDE) {
            std::abort();
        }
        // The first and last texel: ASan checks the buffer really is that large.
        const std::size_t last = static_cast<std::size_t>(image->width) * image->height * 3 - 1;
        volatile std::uint8_t touch = image->texels[0] ^ image->texels[last];
        (void)touch;
    } else if (message != BMP_FAILED_OPEN && message != BMP_UNKNOWN_FORMAT &&
               message != BMP_CONVERSION_ERROR && message != BMP_OUT_OF_MEMORY) {
        std::abort();
    }
    image_free(image);
    return 0;
}
