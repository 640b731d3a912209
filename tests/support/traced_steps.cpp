// traced_steps.cpp -- demo_virtual traces which frame step drew each frame, and which
// image files it decoded
//
// The steps and the reader have C linkage, and tests/CMakeLists.txt hands the same
// names to --wrap from one list. The names cannot drift unseen: each wrapper below is
// declared from the function's own type (seam.h: a changed signature does not compile), a name
// the demo no longer defines leaves its __real_ reference unresolved and a name in the
// list without a wrapper its __wrap_ one (the link fails), and the timeline test checks
// that every swap of a whole run comes from a traced step (a new step nobody wraps fails
// a test).
//
//   step NAME PHASE T          a frame step began, in the iteration that started at T
//   image PATH OK              an image file was found and decoded (OK 1) or refused (OK 0)
#include "assets/bmp.h"
#include "effects/scenes.h"
#include "seam.h"
#include "virtual_sdl.h"

#include <cstdint>

#define TRACED_STEP(step, name)                                                                    \
    DEMO_SEAM(step);                                                                               \
    extern "C" void __wrap_##step(std::uint32_t t, int phase) {                                    \
        virtual_trace("step %s %d %ld", name, phase, static_cast<long>(t));                        \
        __real_##step(t, phase);                                                                   \
    }

TRACED_STEP(opening_frame, "opening")
TRACED_STEP(chase_frame, "chase")
TRACED_STEP(pong_frame, "pong")
TRACED_STEP(orbit_frame, "orbit")
TRACED_STEP(fountains_frame, "fountains")
TRACED_STEP(flash_frame, "flash")
TRACED_STEP(scroller_frame, "scroller")
TRACED_STEP(greetings_frame, "greetings")
TRACED_STEP(end_frame, "end")

// A missing file never reaches the reader, so the decodes tell which files the demo found.
DEMO_SEAM(bmp_decode);
extern "C" RgbImage* __wrap_bmp_decode(const char* path, std::size_t max_texels) {
    RgbImage* image = __real_bmp_decode(path, max_texels);
    virtual_trace("image %s %d", path, image ? 1 : 0);
    return image;
}
