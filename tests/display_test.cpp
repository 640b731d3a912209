// display_test.cpp -- the fixed GL state, the projection, the display lists and draw helpers, on
// real pixels
#include "demo_run.h"
#include "gl_test.h"
#include "screen_point.h"

#include "assets/display_lists.h"
#include "assets/textures.h"
#include "display.h"
#include "seam.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

// glGenLists as a GL out of memory answers it (no names: 0) while lists_fail is set.
bool lists_fail = false;
DEMO_SEAM(glGenLists);
extern "C" GLuint __wrap_glGenLists(GLsizei range) {
    return lists_fail ? 0 : __real_glGenLists(range);
}

namespace {

constexpr Rgb BLACK = {0, 0, 0};
constexpr int QUADRANTS_SLOT = TEX_SPEC;

class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_test_display_init();
        ASSERT_TRUE(gl_test_open());
        gl_test_slot_image(QUADRANTS_SLOT, 16, 16, quadrant_texels(16, 16));
        // What most frame steps start from: opaque, depth-tested, white.
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4ubv(COLOR_WHITE);
    }
    void TearDown() override {
        glMatrixMode(GL_PROJECTION); // as display_init leaves it
    }

    // The four quadrants of a w x h eye-space rectangle centred on (cx, cy) at depth z.
    void expect_upright(double cx, double cy, double z, double w, double h) {
        const auto frame = gl_read_frame();
        const ScreenPoint tl = eye_to_screen(cx - w / 4, cy + h / 4, z);
        const ScreenPoint tr = eye_to_screen(cx + w / 4, cy + h / 4, z);
        const ScreenPoint bl = eye_to_screen(cx - w / 4, cy - h / 4, z);
        const ScreenPoint br = eye_to_screen(cx + w / 4, cy - h / 4, z);
        EXPECT_TRUE(near(frame_pixel(frame, tl.x, tl.y), QUADRANT_TOP_LEFT)) << "top left";
        EXPECT_TRUE(near(frame_pixel(frame, tr.x, tr.y), QUADRANT_TOP_RIGHT)) << "top right";
        EXPECT_TRUE(near(frame_pixel(frame, bl.x, bl.y), QUADRANT_BOTTOM_LEFT)) << "bottom left";
        EXPECT_TRUE(near(frame_pixel(frame, br.x, br.y), QUADRANT_BOTTOM_RIGHT)) << "bottom right";
        save_frame_on_failure(frame, "display_test_failure");
    }
};

} // namespace

TEST_F(Display, InitLeavesTheFixedStateAndTheProjectionSelected) {
    glMatrixMode(GL_PROJECTION);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint front = 0, cull = 0, shade = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(front, GL_CCW);
    EXPECT_EQ(cull, GL_BACK);
    EXPECT_EQ(shade, GL_SMOOTH);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);

    // gluPerspective(60, 4/3, 1, 1024): the aspect in floating point, not 800 / 600 = 1.
    GLdouble p[16] = {};
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    const double f = 1.0 / std::tan(M_PI / 6.0);
    EXPECT_NEAR(p[5], f, 1e-6);
    EXPECT_NEAR(p[0], f * 3.0 / 4.0, 1e-6);
    EXPECT_NEAR(p[10], (1024.0 + 1.0) / (1.0 - 1024.0), 1e-6);
    EXPECT_NEAR(p[14], 2.0 * 1024.0 * 1.0 / (1.0 - 1024.0), 1e-6);
}

TEST_F(Display, TheFiveListsHaveDistinctNonZeroNames) {
    const std::set<std::uint32_t> names = {display_lists.box, display_lists.backdrop,
                                           display_lists.quad, display_lists.quad_flipped,
                                           display_lists.cube};
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(names.count(0u), 0u);
    for (std::uint32_t name : names) {
        EXPECT_TRUE(glIsList(name)) << name;
    }
}

// Compiling into list 0 fails inside Mesa, which then crashes: the run ends first, with a
// message and status 1, through the demo's one way out.
TEST_F(Display, ListsThatCannotBeMadeEndTheRunWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // Mesa runs threads of its own
    EXPECT_EXIT(
        {
            lists_fail = true;
            display_lists_build();
        },
        ::testing::ExitedWithCode(1), "Fallo al crear las listas de OpenGL: sin memoria");
}

TEST_F(Display, DrawQuadAtShowsTheImageUprightCentredOneUnitAtDistanceTen) {
    draw_quad_at(0.5f, 0.5f, -10.0f, QUADRANTS_SLOT);
    expect_upright(0, 0, -10, 1, 1);

    // 1 x 1 units at distance 10: about 52 pixels across, centred.
    const auto frame = gl_read_frame();
    const ScreenPoint left = eye_to_screen(-0.5, 0, -10), right = eye_to_screen(0.5, 0, -10);
    EXPECT_EQ(right.x - left.x, 52);
    EXPECT_FALSE(near(frame_pixel(frame, left.x + 2, 300), BLACK));
    EXPECT_TRUE(near(frame_pixel(frame, left.x - 2, 300), BLACK));
    EXPECT_FALSE(near(frame_pixel(frame, right.x - 2, 300), BLACK));
    EXPECT_TRUE(near(frame_pixel(frame, right.x + 2, 300), BLACK));
}

TEST_F(Display, TheFlippedQuadTurnsTheImageHalfATurn) {
    glTranslatef(0.5f, 0.5f, -10.0f);
    glBindTexture(GL_TEXTURE_2D, textures[QUADRANTS_SLOT]);
    glCallList(display_lists.quad_flipped);
    const auto frame = gl_read_frame();
    const ScreenPoint tl = eye_to_screen(-0.25, 0.25, -10), br = eye_to_screen(0.25, -0.25, -10);
    const ScreenPoint tr = eye_to_screen(0.25, 0.25, -10), bl = eye_to_screen(-0.25, -0.25, -10);
    EXPECT_TRUE(near(frame_pixel(frame, tl.x, tl.y), QUADRANT_BOTTOM_RIGHT));
    EXPECT_TRUE(near(frame_pixel(frame, tr.x, tr.y), QUADRANT_BOTTOM_LEFT));
    EXPECT_TRUE(near(frame_pixel(frame, bl.x, bl.y), QUADRANT_TOP_RIGHT));
    EXPECT_TRUE(near(frame_pixel(frame, br.x, br.y), QUADRANT_TOP_LEFT));
}

TEST_F(Display, TheBackdropShowsTheImageUprightOverAThousandUnits) {
    glTranslatef(500.0f, 500.0f, -500.0f);
    glBindTexture(GL_TEXTURE_2D, textures[QUADRANTS_SLOT]);
    glCallList(display_lists.backdrop);
    // Seen from distance 500 the square fills the view; its centre is the
    // picture's centre.
    const auto frame = gl_read_frame();
    EXPECT_TRUE(near(frame_pixel(frame, 300, 200), QUADRANT_TOP_LEFT));
    EXPECT_TRUE(near(frame_pixel(frame, 500, 200), QUADRANT_TOP_RIGHT));
    EXPECT_TRUE(near(frame_pixel(frame, 300, 400), QUADRANT_BOTTOM_LEFT));
    EXPECT_TRUE(near(frame_pixel(frame, 500, 400), QUADRANT_BOTTOM_RIGHT));
}

TEST_F(Display, AFlatListTurnedAwayDrawsNothing) {
    struct Case {
        const char* name;
        std::uint32_t list;
        float x, y;
    };
    for (const Case& c : {Case{"quad", display_lists.quad, 0.5f, 0.5f},
                          Case{"flipped quad", display_lists.quad_flipped, 0.5f, 0.5f},
                          Case{"backdrop", display_lists.backdrop, 500.0f, 500.0f}}) {
        SCOPED_TRACE(c.name);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -10.0f);
        glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
        glTranslatef(-c.x, c.y, 0.0f); // centred on the view axis again after the turn
        glBindTexture(GL_TEXTURE_2D, textures[QUADRANTS_SLOT]);
        glCallList(c.list);
        const auto frame = gl_read_frame();
        EXPECT_EQ(frame_count(frame, BLACK, 0), 800 * 600);
    }
}

TEST_F(Display, EveryFaceOfTheSolidsShowsTheImageOnceNotMirrored) {
    // A turn that brings each face to face the viewer, with its picture's top
    // edge up: the top face's top edge lies at the back, the bottom face's at
    // the front.
    struct Face {
        const char* name;
        float angle, ax, ay, az;
        int width_axis, height_axis, depth_axis; // which solid axes the viewer sees as w, h, d
    };
    const Face faces[] = {
        {"front", 0, 0, 1, 0, 0, 1, 2},   {"back", 180, 0, 1, 0, 0, 1, 2},
        {"right", -90, 0, 1, 0, 2, 1, 0}, {"left", 90, 0, 1, 0, 2, 1, 0},
        {"top", 90, 1, 0, 0, 0, 2, 1},    {"bottom", -90, 1, 0, 0, 0, 2, 1},
    };
    struct Solid {
        const char* name;
        std::uint32_t list;
        double size[3];
    };
    for (const Solid& solid : {Solid{"cube", display_lists.cube, {1, 1, 1}},
                               Solid{"box", display_lists.box, {4, 3, 3}}}) {
        for (const Face& face : faces) {
            SCOPED_TRACE(std::string(solid.name) + " " + face.name);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glLoadIdentity();
            const double distance = 14.0;
            glTranslatef(0.0f, 0.0f, static_cast<float>(-distance));
            glRotatef(face.angle, face.ax, face.ay, face.az);
            // Centre the solid on the origin: its corner is at its right, top, front.
            glTranslatef(static_cast<float>(solid.size[0] / 2),
                         static_cast<float>(solid.size[1] / 2),
                         static_cast<float>(solid.size[2] / 2));
            glBindTexture(GL_TEXTURE_2D, textures[QUADRANTS_SLOT]);
            glCallList(solid.list);
            const double w = solid.size[face.width_axis];
            const double h = solid.size[face.height_axis];
            const double d = solid.size[face.depth_axis];
            expect_upright(0, 0, -distance + d / 2, w, h);
        }
    }
}

TEST_F(Display, TheCubesFrontFaceIsUprightUnderTheIdentity) {
    draw_cube_at(0.5f, 0.5f, -10.0f, QUADRANTS_SLOT);
    expect_upright(0, 0, -10, 1, 1);
}

TEST_F(Display, TwoDrawCubeAtCallsAddTheirTranslations) {
    draw_cube_at(-1.0f, 0.5f, -10.0f, TEX_LOGO);
    draw_cube_at(2.0f, 0.0f, 0.0f, TEX_C5); // now at (1, 0.5, -10): spans x 0..1
    const auto frame = gl_read_frame();
    const ScreenPoint first = eye_to_screen(-1.5, 0, -10), second = eye_to_screen(0.5, 0, -10);
    EXPECT_TRUE(near(frame_pixel(frame, first.x, first.y), slot_color(TEX_LOGO)));
    EXPECT_TRUE(near(frame_pixel(frame, second.x, second.y), slot_color(TEX_C5)));
    // The translation and the binding stay after the call.
    GLfloat m[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    EXPECT_FLOAT_EQ(m[13], 0.5f);
    EXPECT_FLOAT_EQ(m[14], -10.0f);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), textures[TEX_C5]);
}

TEST_F(Display, TheListsChangeNoCurrentState) {
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_MIVO]);
    for (std::uint32_t list : {display_lists.box, display_lists.backdrop, display_lists.quad,
                               display_lists.quad_flipped, display_lists.cube}) {
        glCallList(list);
    }
    GLfloat color[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), textures[TEX_MIVO]);
    GLfloat m[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_FLOAT_EQ(m[12], 0.0f);
}
