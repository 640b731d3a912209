// frame.cpp -- reads the back buffer before a swap, and writes frames as PPM files
#include "frame.h"

#include "display.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>

// Copies the back buffer into a packed RGB vector and saves such a vector as a binary PPM. OpenGL
// hands rows over bottom first while a PPM starts at the top, so the read flips them once for
// probes and files alike.
std::vector<std::uint8_t> gl_read_frame() {
    std::vector<std::uint8_t> bottom_up(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<std::uint8_t> frame(bottom_up.size());
    const std::size_t row = SCREEN_WIDTH * 3;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        std::copy_n(&bottom_up[(SCREEN_HEIGHT - 1 - y) * row], row, &frame[y * row]);
    }
    return frame;
}

bool frame_write_ppm(const std::vector<std::uint8_t>& frame, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    std::fwrite(frame.data(), 1, frame.size(), f);
    // fclose flushes what is still buffered, so its result counts too.
    return std::fclose(f) == 0;
}
