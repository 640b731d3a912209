// draw_keys.cpp -- demo_virtual_keys traces the combination of state every draw is made in, the
// first time it meets each, and where the rehearsals (prepare.cpp) begin and end, so that a
// test can tell whether every combination the scenes draw with was drawn first in a rehearsal
//
//   draw KEY    the first draw made with KEY: "blend SRC/DST depth D image I shape S", blending
//               0/0 when off, I 0 with the default texture (no image) bound, S the display list
//               (list-cube for the cube with normals, list-flat for the others) or pool-arrays
//               (pool-arrays-coloured with the colour array on)
//   prepare NAME / prepared
//               around prepare_draws (NAME "first") and prepare_still_draws ("still")
// The swaps and iterations of the trace tell where each came.
#include "assets/display_lists.h"
#include "prepare.h"
#include "seam.h"
#include "virtual_sdl.h"

#include <SDL_opengl.h>

#include <set>
#include <string>
#include <vector>

namespace {

// What the wrapped calls have set, as far as a key needs it.
struct DrawState {
    bool blend = false;
    GLenum src = GL_ONE, dst = GL_ZERO;
    bool depth = false;
    GLuint texture = 0;
    bool colour_array = false;
};

struct DrawKeys {
    DrawState now;
    std::vector<DrawState> pushed; // glPushAttrib and glPushClientAttrib, which prepare.cpp pairs
    std::set<std::string> seen;
} keys;

void note_draw(const char* shape) {
    const DrawState& s = keys.now;
    const std::string key = "blend " + std::to_string(s.blend ? s.src : 0) + "/" +
                            std::to_string(s.blend ? s.dst : 0) + " depth " +
                            std::to_string(s.depth) + " image " + std::to_string(s.texture != 0) +
                            " shape " + shape;
    if (keys.seen.insert(key).second) {
        virtual_trace("draw %s", key.c_str());
    }
}

void set_cap(GLenum cap, bool on) {
    if (cap == GL_BLEND) {
        keys.now.blend = on;
    } else if (cap == GL_DEPTH_TEST) {
        keys.now.depth = on;
    }
}

} // namespace

extern "C" {
DEMO_SEAM(glEnable);
void __wrap_glEnable(GLenum cap) {
    set_cap(cap, true);
    __real_glEnable(cap);
}
DEMO_SEAM(glDisable);
void __wrap_glDisable(GLenum cap) {
    set_cap(cap, false);
    __real_glDisable(cap);
}
DEMO_SEAM(glBlendFunc);
void __wrap_glBlendFunc(GLenum src, GLenum dst) {
    keys.now.src = src;
    keys.now.dst = dst;
    __real_glBlendFunc(src, dst);
}
DEMO_SEAM(glBindTexture);
void __wrap_glBindTexture(GLenum target, GLuint texture) {
    keys.now.texture = texture;
    __real_glBindTexture(target, texture);
}
DEMO_SEAM(glEnableClientState);
void __wrap_glEnableClientState(GLenum array) {
    keys.now.colour_array = keys.now.colour_array || array == GL_COLOR_ARRAY;
    __real_glEnableClientState(array);
}
DEMO_SEAM(glDisableClientState);
void __wrap_glDisableClientState(GLenum array) {
    keys.now.colour_array = keys.now.colour_array && array != GL_COLOR_ARRAY;
    __real_glDisableClientState(array);
}
DEMO_SEAM(glPushAttrib);
void __wrap_glPushAttrib(GLbitfield mask) {
    keys.pushed.push_back(keys.now);
    __real_glPushAttrib(mask);
}
DEMO_SEAM(glPopAttrib);
void __wrap_glPopAttrib() {
    if (!keys.pushed.empty()) {
        keys.now = keys.pushed.back();
        keys.pushed.pop_back();
    }
    __real_glPopAttrib();
}
DEMO_SEAM(glCallList);
void __wrap_glCallList(GLuint list) {
    note_draw(list == display_lists.cube ? "list-cube" : "list-flat");
    __real_glCallList(list);
}
DEMO_SEAM(glDrawArrays);
void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    note_draw(keys.now.colour_array ? "pool-arrays-coloured" : "pool-arrays");
    __real_glDrawArrays(mode, first, count);
}
DEMO_SEAM(prepare_draws);
void __wrap_prepare_draws() {
    virtual_trace("prepare first");
    __real_prepare_draws();
    virtual_trace("prepared");
}
DEMO_SEAM(prepare_still_draws);
void __wrap_prepare_still_draws() {
    virtual_trace("prepare still");
    __real_prepare_still_draws();
    virtual_trace("prepared");
}
}
