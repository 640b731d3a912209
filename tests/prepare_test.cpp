// prepare_test.cpp -- the rehearsals of the scenes' state (prepare.cpp), before the first frame
// and in the still: every piece of GL state they touch is put back, what they draw is gone after
// a frame's clear, on real pixels, and a whole run draws with no combination of state a
// rehearsal did not draw first
#include "demo_run.h"
#include "gl_test.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "display.h"
#include "prepare.h"
#include "timeline.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every value the rehearsal could leave changed, read back as the GL reports it: enables,
// integers and floats (with their counts), the client arrays and their pointers.
constexpr std::array<GLenum, 16> CAPS = {
    GL_BLEND,          GL_DEPTH_TEST, GL_CULL_FACE,    GL_TEXTURE_2D,   GL_SCISSOR_TEST,
    GL_ALPHA_TEST,     GL_LIGHTING,   GL_FOG,          GL_STENCIL_TEST, GL_DITHER,
    GL_COLOR_MATERIAL, GL_NORMALIZE,  GL_VERTEX_ARRAY, GL_COLOR_ARRAY,  GL_TEXTURE_COORD_ARRAY,
    GL_NORMAL_ARRAY,
};

struct Query {
    GLenum name;
    int count;
};

constexpr std::array<Query, 15> INTEGERS = {{
    {GL_TEXTURE_BINDING_2D, 1},
    {GL_BLEND_SRC, 1},
    {GL_BLEND_DST, 1},
    {GL_DEPTH_FUNC, 1},
    {GL_DEPTH_WRITEMASK, 1},
    {GL_COLOR_WRITEMASK, 4},
    {GL_MATRIX_MODE, 1},
    {GL_MODELVIEW_STACK_DEPTH, 1},
    {GL_PROJECTION_STACK_DEPTH, 1},
    {GL_ATTRIB_STACK_DEPTH, 1},
    {GL_CLIENT_ATTRIB_STACK_DEPTH, 1},
    {GL_VIEWPORT, 4},
    {GL_SCISSOR_BOX, 4},
    {GL_FRONT_FACE, 1},
    {GL_PERSPECTIVE_CORRECTION_HINT, 1},
}};

constexpr std::array<Query, 8> FLOATS = {{
    {GL_MODELVIEW_MATRIX, 16},
    {GL_PROJECTION_MATRIX, 16},
    {GL_TEXTURE_MATRIX, 16},
    {GL_CURRENT_COLOR, 4},
    {GL_CURRENT_TEXTURE_COORDS, 4},
    {GL_CURRENT_NORMAL, 3},
    {GL_COLOR_CLEAR_VALUE, 4},
    {GL_DEPTH_CLEAR_VALUE, 1},
}};

constexpr std::array<GLenum, 3> POINTERS = {GL_VERTEX_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_POINTER,
                                            GL_COLOR_ARRAY_POINTER};

// The state, one line per value, so that a failure names what moved.
std::vector<std::string> state_lines() {
    std::vector<std::string> lines;
    for (const GLenum cap : CAPS) {
        lines.push_back("enable " + std::to_string(cap) + " " + std::to_string(glIsEnabled(cap)));
    }
    for (const Query& q : INTEGERS) {
        GLint values[4] = {};
        glGetIntegerv(q.name, values);
        for (int i = 0; i < q.count; ++i) {
            lines.push_back("int " + std::to_string(q.name) + "[" + std::to_string(i) + "] " +
                            std::to_string(values[i]));
        }
    }
    for (const Query& q : FLOATS) {
        GLfloat values[16] = {};
        glGetFloatv(q.name, values);
        for (int i = 0; i < q.count; ++i) {
            lines.push_back("float " + std::to_string(q.name) + "[" + std::to_string(i) + "] " +
                            std::to_string(values[i]));
        }
    }
    for (const GLenum name : POINTERS) {
        void* pointer = nullptr;
        glGetPointerv(name, &pointer);
        lines.push_back("pointer " + std::to_string(name) + " " +
                        std::to_string(reinterpret_cast<std::uintptr_t>(pointer)));
    }
    return lines;
}

// A state a scene could leave behind: how start-up leaves it, and how the chase leaves it
// for Pong, with a colour, texture coordinate, normal and matrices of its own, and arrays on.
struct StartState {
    const char* name;
    void (*apply)();
};

std::array<GLfloat, 9> some_vertices = {};

const std::array<StartState, 2> START_STATES = {{
    {"as start-up leaves it", [] {}},
    {"as a scene leaves it",
     [] {
         glMatrixMode(GL_MODELVIEW);
         glLoadIdentity();
         glTranslatef(3.0f, -2.0f, -50.0f);
         glRotatef(20.0f, 0.0f, 0.0f, 1.0f);
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE);
         glDisable(GL_DEPTH_TEST);
         glBindTexture(GL_TEXTURE_2D, textures[TEX_C3]);
         glColor4f(0.25f, 0.5f, 0.75f, 0.125f);
         glTexCoord2f(0.375f, 0.625f);
         glNormal3f(0.0f, 1.0f, 0.0f);
         glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
         glVertexPointer(3, GL_FLOAT, 0, some_vertices.data());
         glEnableClientState(GL_VERTEX_ARRAY);
     }},
}};

// A frame drawn the way the scenes draw, in the state they find: cleared, the box and a quad
// in the opaque state, then a quad added over them.
std::vector<std::uint8_t> reference_frame() {
    frame_begin();
    glTranslatef(2.0f, 1.5f, -8.0f);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_SPEC]);
    glCallList(display_lists.box);
    glLoadIdentity();
    glTranslatef(1.0f, 1.0f, -6.0f);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_LOGO]);
    glCallList(display_lists.quad);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    glCallList(display_lists.quad);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    return gl_read_frame();
}

struct Rehearsal {
    const char* name;
    const char* tag; // in the names of the pictures a failure saves
    void (*draw)();
};

constexpr std::array<Rehearsal, 2> REHEARSALS = {{
    {"before the first frame", "first", prepare_draws},
    {"in the still", "still", prepare_still_draws},
}};

class PrepareTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { gl_test_display_init(); }
    void SetUp() override {
        if (!gl_test_open()) {
            GTEST_SKIP() << "no OpenGL context";
        }
    }
};

TEST_F(PrepareTest, PutsBackEveryPieceOfState) {
    for (const Rehearsal& rehearsal : REHEARSALS) {
        for (const StartState& setup : START_STATES) {
            SCOPED_TRACE(std::string(rehearsal.name) + ", from " + setup.name);
            setup.apply();
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            const std::vector<std::string> before = state_lines();
            rehearsal.draw();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            const std::vector<std::string> after = state_lines();
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i], before[i]);
            }
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// The rehearsal does draw (a driver would leave code unmade for draws that land nowhere), so
// the back buffer holds its pixels until the next clear; the first frame after it is then the
// same bytes as one without it.
TEST_F(PrepareTest, TheFrameAfterItIsTheSameBytes) {
    const std::vector<std::uint8_t> without = reference_frame();
    EXPECT_GT(frame_count(without, slot_color(TEX_SPEC), 0), 0) << "the reference frame is empty";
    save_frame_on_failure(without, "prepare_without");
    for (const Rehearsal& rehearsal : REHEARSALS) {
        SCOPED_TRACE(rehearsal.name);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const std::vector<std::uint8_t> cleared = gl_read_frame();
        rehearsal.draw();
        const std::vector<std::uint8_t> rehearsed = gl_read_frame();
        EXPECT_NE(rehearsed, cleared)
            << "the rehearsal drew nothing: this test would prove nothing";

        const std::vector<std::uint8_t> with = reference_frame();
        EXPECT_EQ(with, without);
        const std::string tag = rehearsal.tag;
        save_frame_on_failure(rehearsed, "prepare_" + tag + "_rehearsed");
        save_frame_on_failure(with, "prepare_" + tag + "_with");
    }
}

// A combination of state the scenes draw with but no rehearsal did makes the driver compile in
// the frame where it is first drawn: a stutter where a scene begins. demo_virtual_keys traces
// each combination (blending, depth test, an image bound or not, list or pool arrays,
// support/draw_keys.cpp) the first time it is drawn, and each rehearsal's beginning and end:
// every combination is new inside a rehearsal, the first before the first frame, the other on an
// iteration inside the still, where no row draws.
TEST(PrepareRun, AWholeRunDrawsWithNothingARehearsalDidNotDrawFirst) {
    const DemoRun run = demo_run({}, "", DEMO_VIRTUAL_KEYS_PATH);
    ASSERT_TRUE(run.exited) << run.stderr_text;
    ASSERT_EQ(run.traced_status, 0) << run.stderr_text;
    ASSERT_GT(run.swaps.size(), 5000u) << "not a whole run";
    struct Seen {
        std::string name;
        bool after_a_swap;
        long iteration_ms, previous_ms; // the iteration it came in and the one before
    };
    std::vector<Seen> rehearsals;
    std::string rehearsing; // the rehearsal under way, else empty
    std::set<std::string> rehearsed;
    bool swapped = false;
    long iteration_ms = -1, previous_ms = -1; // the last two iterations' times, -1 for none
    for (const std::string& line : run.lines) {
        if (line.rfind("swap ", 0) == 0) {
            swapped = true;
        } else if (line.rfind("iter ", 0) == 0) {
            previous_ms = iteration_ms;
            iteration_ms = std::stol(line.substr(5));
        } else if (line.rfind("prepare ", 0) == 0) {
            rehearsing = line.substr(8);
            rehearsals.push_back({rehearsing, swapped, iteration_ms, previous_ms});
        } else if (line == "prepared") {
            rehearsing.clear();
        } else if (line.rfind("draw ", 0) == 0) {
            if (rehearsing.empty()) {
                ADD_FAILURE() << "first drawn in a frame, at " << iteration_ms
                              << " ms: " << line.substr(5);
            } else {
                rehearsed.insert(line.substr(5));
            }
        }
    }
    EXPECT_GE(rehearsed.size(), 11u);
    ASSERT_EQ(rehearsals.size(), 2u);
    EXPECT_EQ(rehearsals[0].name, "first");
    EXPECT_FALSE(rehearsals[0].after_a_swap);
    const Seen& still = rehearsals[1];
    EXPECT_EQ(still.name, "still");
    EXPECT_LT(still.previous_ms, STILL_FROM_MS) << "not the still's first iteration";
    EXPECT_GE(still.iteration_ms, STILL_FROM_MS);
    EXPECT_LE(still.iteration_ms, STILL_TO_MS);
}

} // namespace
