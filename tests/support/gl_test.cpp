// gl_test.cpp -- the offscreen GL context, flat test textures and pixel probes
#include "gl_test.h"

#include "demo_run.h"
#include "display.h"
#include "assets/textures.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <unistd.h>

#include "seam.h"

#include <cstdio>
#include <cstdlib>

// Gives tests one offscreen OpenGL window, known colours in the texture slots, and ways to look at
// what was drawn. The wrapped swap copies the back buffer, so a test can run the demo's own
// drawing code and then probe gl_last_frame. A context must be open before the helpers that call
// OpenGL; gl_test_display_init opens it itself. The last frame, the swap count and the read-back
// switch belong to the process and carry over from one test case to the next.
DEMO_SEAM(SDL_GL_SwapBuffers);

static std::vector<std::uint8_t> last_frame;
static int swap_count = 0;
// While this is off, swaps are still counted but last_frame keeps the older picture.
static bool read_back = true;

extern "C" void __wrap_SDL_GL_SwapBuffers(void) {
    if (read_back) {
        // Has to precede the real swap, after which the back buffer's contents are undefined.
        last_frame = gl_read_frame();
    }
    ++swap_count;
    __real_SDL_GL_SwapBuffers();
}

const std::vector<std::uint8_t>& gl_last_frame() {
    return last_frame;
}
int gl_swap_count() {
    return swap_count;
}
void gl_test_read_back(bool on) {
    read_back = on;
}

bool gl_test_open() {
    static int state = 0; // 0 untried, 1 open, -1 failed
    if (state != 0) {
        return state > 0;
    }
    // The last argument, 0, leaves a value already in the environment alone, so another driver can
    // be chosen from outside.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
    // Marked failed before the first call that can fail: both early returns leave it so, and later
    // calls answer false without trying again.
    state = -1;
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "gl_test: SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, 0, SDL_OPENGL)) {
        std::fprintf(stderr, "gl_test: SDL_SetVideoMode: %s\n", SDL_GetError());
        return false;
    }
    state = 1;
    return true;
}

void gl_test_display_init() {
    static bool done = false;
    if (done || !gl_test_open()) {
        return;
    }
    done = true;
    char old_dir[4096];
    const bool have_old = getcwd(old_dir, sizeof old_dir) != nullptr;
    // display_init runs in an empty folder, so a file it opens by a relative path is not found
    // there; the flat textures fill the slots afterwards.
    const std::string empty = make_temp_dir();
    if (chdir(empty.c_str()) == 0) {
        display_init(SCREEN_WIDTH, SCREEN_HEIGHT);
        if (have_old && chdir(old_dir) != 0) {
            std::perror("gl_test: chdir back");
        }
    }
    rmdir(empty.c_str());
    gl_test_flat_textures();
}

Rgb slot_color(int slot) {
    // Mix number slot + 1 of the 27 in base 3: skips black (0) and white (26).
    constexpr int LEVEL[3] = {0, 128, 255};
    // The three base-3 digits of mix choose the levels of red, green and blue. Slot 4 gives mix 5,
    // digits 0, 1, 2, and so the colour {0, 128, 255}. Slots 0 to 24 get distinct colours; 25
    // would be white.
    const int mix = slot + 1;
    return {LEVEL[mix / 9 % 3], LEVEL[mix / 3 % 3], LEVEL[mix % 3]};
}

std::vector<std::uint8_t> quadrant_texels(int width, int height) {
    std::vector<std::uint8_t> rgb;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // Row 0 is the bottom one, as glTexImage2D takes it. With an odd size the extra row or
            // column goes to the top or right: width 5 puts columns 0 and 1 left, 2 to 4 right.
            const bool top = row >= height / 2;
            const bool right = col >= width / 2;
            const Rgb c = top ? (right ? QUADRANT_TOP_RIGHT : QUADRANT_TOP_LEFT)
                              : (right ? QUADRANT_BOTTOM_RIGHT : QUADRANT_BOTTOM_LEFT);
            rgb.push_back(static_cast<std::uint8_t>(c.r));
            rgb.push_back(static_cast<std::uint8_t>(c.g));
            rgb.push_back(static_cast<std::uint8_t>(c.b));
        }
    }
    return rgb;
}

void gl_test_slot_image(int slot, int width, int height, const std::vector<std::uint8_t>& rgb) {
    // The caller's binding is put back at the end, so changing a slot's image does not disturb the
    // texture state under test.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    // The texels are packed without row padding. At the default alignment of 4, a row 3 pixels
    // wide would be read as 12 bytes rather than its 9.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void gl_test_flat_textures() {
    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        const Rgb c = slot_color(slot);
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < 16; ++i) {
            rgb.push_back(static_cast<std::uint8_t>(c.r));
            rgb.push_back(static_cast<std::uint8_t>(c.g));
            rgb.push_back(static_cast<std::uint8_t>(c.b));
        }
        gl_test_slot_image(slot, 4, 4, rgb);
    }
}

// Makes queries only, so a snapshot between two draws leaves the state as it was.
GlState gl_state_now() {
    GlState state{};
    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    state.texture = static_cast<unsigned>(value);
    state.blend = glIsEnabled(GL_BLEND);
    state.depth_test = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_BLEND_SRC, &state.blend_src);
    glGetIntegerv(GL_BLEND_DST, &state.blend_dst);
    glGetIntegerv(GL_MATRIX_MODE, &state.matrix_mode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &state.stack_depth);
    glGetFloatv(GL_MODELVIEW_MATRIX, state.modelview);
    glGetFloatv(GL_CURRENT_COLOR, state.colour);
    return state;
}

void save_frame_on_failure(const std::vector<std::uint8_t>& frame, const std::string& name) {
    // Looks at the whole running case, so a failure before this call also saves the frame.
    if (::testing::Test::HasFailure()) {
        frame_write_ppm(frame, name + ".ppm");
    }
}

std::string current_test_name() {
    // current_test_info is null outside a running test, so call this only from within one.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

Rgb frame_pixel(const std::vector<std::uint8_t>& frame, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * SCREEN_WIDTH + x) * 3;
    // Only the combined index is checked, so x must lie within the row: x = SCREEN_WIDTH on row 0
    // is the first pixel of row 1. An empty frame gives -1 in each channel.
    if (i + 2 >= frame.size()) {
        return {-1, -1, -1};
    }
    return {frame[i], frame[i + 1], frame[i + 2]};
}

// The tolerance applies to each channel by itself: at 2, a difference of {2, 2, 2} passes and {3,
// 0, 0} does not.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

int frame_count(const std::vector<std::uint8_t>& frame, Rgb c, int tolerance) {
    int count = 0;
    for (std::size_t i = 0; i + 2 < frame.size(); i += 3) {
        if (near({frame[i], frame[i + 1], frame[i + 2]}, c, tolerance)) {
            ++count;
        }
    }
    return count;
}
