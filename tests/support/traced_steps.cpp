// traced_steps.cpp -- demo_virtual traces which frame step drew each frame, and which
// image files it decoded
//
// These are C++ functions, so the linker knows them by their mangled names, and
// traced_steps.wrap hands those to --wrap. The names cannot drift unseen: each
// wrapper below checks the step's type against effects/scenes.h (a changed
// signature does not compile), a name the demo no longer defines leaves its
// __real_ reference unresolved (the link fails), and the timeline test checks that
// every swap of a whole run comes from a traced step (a new step nobody wraps fails
// a test).
//
//   step NAME PHASE T          a frame step began, in the iteration that started at T
//   image PATH OK              an image file was found and decoded (OK 1) or refused (OK 0)
#include "assets/bmp.h"
#include "effects/scenes.h"
#include "timeline.h"
#include "virtual_sdl.h"

#include <type_traits>

#define TRACED_STEP(step, symbol, name)                                                            \
    static_assert(std::is_same_v<decltype(step), void(int)>, #step " is not " #symbol);            \
    extern "C" void __real_##symbol(int);                                                          \
    extern "C" void __wrap_##symbol(int phase) {                                                   \
        virtual_trace("step %s %d %ld", name, phase, static_cast<long>(elapsed_ms()));             \
        __real_##symbol(phase);                                                                    \
    }
#define TRACED_STEP_VOID(step, symbol, name)                                                       \
    static_assert(std::is_same_v<decltype(step), void()>, #step " is not " #symbol);               \
    extern "C" void __real_##symbol();                                                             \
    extern "C" void __wrap_##symbol() {                                                            \
        virtual_trace("step %s 0 %ld", name, static_cast<long>(elapsed_ms()));                     \
        __real_##symbol();                                                                         \
    }

TRACED_STEP(opening_frame, _Z13opening_framei, "opening")
TRACED_STEP(chase_frame, _Z11chase_framei, "chase")
TRACED_STEP(pong_frame, _Z10pong_framei, "pong")
TRACED_STEP_VOID(orbit_frame, _Z11orbit_framev, "orbit")
TRACED_STEP_VOID(fountains_frame, _Z15fountains_framev, "fountains")
TRACED_STEP_VOID(flash_frame, _Z11flash_framev, "flash")
TRACED_STEP_VOID(scroller_frame, _Z14scroller_framev, "scroller")
TRACED_STEP_VOID(greetings_frame, _Z15greetings_framev, "greetings")
TRACED_STEP_VOID(end_frame, _Z9end_framev, "end")

// A missing file never reaches the reader, so the decodes tell which files the demo found.
static_assert(std::is_same_v<decltype(bmp_decode), RgbImage*(const char*, std::size_t)>,
              "bmp_decode is not _Z10bmp_decodePKcm");
extern "C" RgbImage* __real__Z10bmp_decodePKcm(const char* path, std::size_t max_texels);
extern "C" RgbImage* __wrap__Z10bmp_decodePKcm(const char* path, std::size_t max_texels) {
    RgbImage* image = __real__Z10bmp_decodePKcm(path, max_texels);
    virtual_trace("image %s %d", path, image ? 1 : 0);
    return image;
}
