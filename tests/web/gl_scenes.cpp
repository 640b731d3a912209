// gl_scenes.cpp -- small scenes drawn with only the GL 1.1 calls the demo makes, built twice:
// natively on Mesa (gl_scenes OUTDIR writes each scene's pixels) and with emscripten on the
// web/gl layer (a page whose scenes_draw hands them to gl_conformance.py). The two pictures
// of each scene are compared pixel by pixel.
#include <SDL.h>
#include <SDL_opengl.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <GL/webgl11.h>
#include <emscripten/html5.h>
extern "C" void emscripten_glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
#endif

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;
constexpr GLenum READ_RGBA = 0x1908; // GL_RGBA, for reading back only

struct Textures {
    GLuint pattern; // 64 x 64: quadrants, a checker and a ramp, to see placement and filter
    GLuint npot;    // 25 x 10, rows of 75 bytes (unpack alignment 1)
    GLuint scaled;  // a 50 x 30 image through gluScaleImage to 64 x 32, as the demo would
};

Textures tex;
std::vector<std::uint8_t> pixels(WIDTH* HEIGHT * 4);

std::vector<std::uint8_t> pattern_image(int w, int h, int row_bytes) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(row_bytes) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[y * row_bytes + x * 3];
            const bool right = x >= w / 2, top = y >= h / 2;
            const bool check = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(right ? 230 : 20 + (check ? 60 : 0));
            p[1] = static_cast<std::uint8_t>(top ? 210 : x * 255 / (w - 1));
            p[2] = static_cast<std::uint8_t>((right != top) ? 240 : y * 255 / (h - 1));
        }
    }
    return rgb;
}

GLuint upload(int w, int h, const std::uint8_t* rgb) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}

void make_textures() {
    tex.pattern = upload(64, 64, pattern_image(64, 64, 64 * 3).data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    tex.npot = upload(25, 10, pattern_image(25, 10, 75).data());
    const auto big = pattern_image(50, 30, 150);
    std::vector<std::uint8_t> small(64 * 32 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gluScaleImage(GL_RGB, 50, 30, GL_UNSIGNED_BYTE, big.data(), 64, 32, GL_UNSIGNED_BYTE,
                  small.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    tex.scaled = upload(64, 32, small.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Every scene starts from the demo's display_init state, texturing on, white, cleared black.
void reset() {
    glViewport(0, 0, WIDTH, HEIGHT);
    glShadeModel(GL_SMOOTH);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ZERO);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, double(WIDTH) / HEIGHT, 1.0, 1024.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLubyte white[4] = {255, 255, 255, 255};
    glColor4ubv(white);
}

// A unit square, corners counter-clockwise from the lower left, the image once.
void square(GLenum mode = GL_QUADS) {
    glBegin(mode);
    glTexCoord2f(0, 0), glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0), glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1), glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1), glVertex3f(-1, 1, 0);
    glEnd();
}

void modulate_quad() {
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glTranslatef(0, 0, -3);
    glRotatef(25, 0.3f, 1, 0.2f);
    glColor4f(0.9f, 0.55f, 0.3f, 1);
    square();
}

// No texture: the colours show the diagonal each quad is cut along.
void quad_colours() {
    glDisable(GL_TEXTURE_2D);
    glTranslatef(0, 0, -3.2f);
    glBegin(GL_QUADS);
    glColor4f(1, 0, 0, 1), glVertex3f(-1.6f, -1, 0);
    glColor4f(0, 0, 0, 1), glVertex3f(1.3f, -1.2f, 0);
    glColor4f(0, 0, 1, 1), glVertex3f(1, 1, 0);
    glColor4f(0, 0, 0, 1), glVertex3f(-1, 1.1f, 0);
    glEnd();
}

void polygon() {
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glTranslatef(0, 0, -3);
    glBegin(GL_POLYGON);
    for (int i = 0; i < 6; ++i) {
        const float a = float(i) * 3.14159265f / 3;
        glColor4f(i % 2 ? 1.0f : 0.3f, i % 3 ? 0.9f : 0.2f, i < 3 ? 1.0f : 0.4f, 1);
        glTexCoord2f(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
        glVertex3f(1.4f * std::cos(a), 1.2f * std::sin(a), 0);
    }
    glEnd();
}

void strip() {
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glEnable(GL_CULL_FACE); // a strip's odd triangles keep the winding or vanish
    glTranslatef(0, 0, -3);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 8; ++i) {
        const float x = -1.6f + i * 0.45f, y = (i % 2) ? 0.9f : -0.7f + 0.1f * i;
        glColor4f(0.4f + 0.08f * i, 1.0f - 0.1f * i, 0.6f, 1);
        glTexCoord2f(x * 0.4f + 0.5f, y * 0.5f + 0.5f);
        glVertex3f(x, y, 0);
    }
    glEnd();
}

// As the particle pool sends its squares: interleaved records, the first square in the
// current colour, the rest with the colour array, added with their alpha.
struct Record {
    float x, y, z, s, t, r, g, b, a, pad;
};

void client_arrays() {
    std::vector<Record> v;
    for (int i = 0; i < 12; ++i) {
        const float cx = -1.5f + (i % 4) * 1.0f, cy = -0.9f + (i / 4) * 0.9f, h = 0.6f;
        const float r = 0.2f + 0.07f * i, g = 1.0f - 0.06f * i, b = 0.5f, a = 0.35f + 0.05f * i;
        const Record c[4] = {{cx - h, cy - h, 0, 0, 0, r, g, b, a, 0},
                             {cx + h, cy - h, 0, 1, 0, g, r, b, a, 0},
                             {cx + h, cy + h, 0, 1, 1, b, g, r, a, 0},
                             {cx - h, cy + h, 0, 0, 1, r, b, g, a, 0}};
        for (int k : {0, 1, 2, 0, 2, 3}) {
            v.push_back(c[k]);
        }
    }
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glTranslatef(0, 0, -3);
    glRotatef(-15, 0, 0, 1);
    glVertexPointer(3, GL_FLOAT, sizeof(Record), &v[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Record), &v[0].s);
    glColorPointer(4, GL_FLOAT, sizeof(Record), &v[0].r);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(1, 1, 1, 0.8f);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_TRIANGLES, 6, 30);
    glDrawArrays(GL_TRIANGLES, 36, int(v.size()) - 36); // a second run, as the pool's are
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Both matrices read back and applied by hand: the square is drawn at its normalised device
// coordinates under identity matrices, where it would have been drawn under the matrices.
void read_matrices() {
    glMatrixMode(GL_PROJECTION);
    glRotatef(8, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.3f, -0.2f, -4);
    glRotatef(35, 1, 1, 0);
    glScalef(1.5f, 1, 1);
    GLfloat mv[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        float e[4], clip[4];
        for (int r = 0; r < 4; ++r) {
            e[r] = mv[r] * c[0] + mv[4 + r] * c[1] + mv[12 + r];
        }
        for (int r = 0; r < 4; ++r) {
            clip[r] = p[r] * e[0] + p[4 + r] * e[1] + p[8 + r] * e[2] + p[12 + r] * e[3];
        }
        glTexCoord2f(c[2], c[3]);
        glVertex3f(clip[0] / clip[3], clip[1] / clip[3], 0);
    }
    glEnd();
}

GLuint cube_list() {
    static GLuint list = 0;
    if (list) {
        return list;
    }
    // The demo's unit cube: origin at its right, top, front corner, faces wound CCW.
    constexpr float F[6][4][5] = {
        {{1, 1, 0, 0, 0}, {0, 1, -1, 0, 0}, {0, 0, -1, -1, 0}, {1, 0, 0, -1, 0}},
        {{0, 1, 0, 0, -1}, {0, 0, 0, -1, -1}, {1, 0, -1, -1, -1}, {1, 1, -1, 0, -1}},
        {{0, 1, 0, 0, 0}, {0, 0, 0, -1, 0}, {1, 0, 0, -1, -1}, {1, 1, 0, 0, -1}},
        {{1, 1, -1, 0, 0}, {0, 1, -1, 0, -1}, {0, 0, -1, -1, -1}, {1, 0, -1, -1, 0}},
        {{1, 0, 0, 0, 0}, {1, 1, 0, 0, -1}, {0, 1, -1, 0, -1}, {0, 0, -1, 0, 0}},
        {{1, 1, 0, -1, 0}, {0, 1, -1, -1, 0}, {0, 0, -1, -1, -1}, {1, 0, 0, -1, -1}}};
    list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    for (const auto& face : F) {
        glNormal3f(0, 0, 1);
        for (const auto& c : face) {
            glTexCoord2f(c[0], c[1]);
            glVertex3f(c[2], c[3], c[4]);
        }
    }
    glEnd();
    glEndList();
    return list;
}

void list_replay() {
    const GLuint cube = cube_list();
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    const float places[4][5] = {{-1.2f, 0.8f, -5, 30, 1},
                                {1.4f, 0.9f, -6, 70, 0.6f},
                                {-1, -0.9f, -4, 140, 0.8f},
                                {1.3f, -0.7f, -5.5f, 210, 0.4f}};
    for (const auto& p : places) {
        glPushMatrix();
        glTranslatef(p[0], p[1], p[2]);
        glRotatef(p[3], 1, 0.7f, 0.2f);
        glScalef(1.4f, 1.4f, 1.4f);
        glColor4f(1, p[4], 1 - p[4] / 2, 1);
        glCallList(cube);
        glPopMatrix();
    }
}

// The three blend modes over a textured backdrop: a mask multiplied in, a sprite added,
// a translucent colour added with its alpha.
void blend_modes() {
    glBindTexture(GL_TEXTURE_2D, tex.scaled);
    glPushMatrix();
    glTranslatef(0, 0, -3);
    glScalef(2.5f, 2, 1);
    square(GL_POLYGON);
    glPopMatrix();
    glEnable(GL_BLEND);
    const GLenum modes[3][2] = {{GL_DST_COLOR, GL_ZERO}, {GL_ONE, GL_ONE}, {GL_SRC_ALPHA, GL_ONE}};
    for (int i = 0; i < 3; ++i) {
        glBlendFunc(modes[i][0], modes[i][1]);
        glBindTexture(GL_TEXTURE_2D, i == 0 ? tex.pattern : tex.npot);
        glColor4f(i == 2 ? 0.3f : 1.0f, 0.8f, 1.0f - 0.3f * i, i == 2 ? 0.45f : 1.0f);
        glLoadIdentity();
        glTranslatef(-1.4f + 1.4f * i, 0.1f * i, -3);
        glScalef(0.6f, 0.9f, 1);
        square();
    }
}

// Two squares through each other: the depth test draws the line where they cross.
void depth_test() {
    glEnable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glTranslatef(0, 0, -4);
    glPushMatrix();
    glRotatef(40, 0, 1, 0);
    glColor4f(1, 0.6f, 0.6f, 1);
    square();
    glPopMatrix();
    glRotatef(-40, 0, 1, 0);
    glColor4f(0.6f, 0.6f, 1, 1);
    square();
    glTranslatef(0, 0, 1.5f); // nearer, drawn last: wholly in front
    glScalef(0.3f, 0.3f, 1);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.2f, 1, 0.2f, 1);
    square();
}

// A square, then over it the same square a little nearer, at the demo's depths (40 to 500
// units away) and gaps of a quarter to two of a 16-bit depth buffer's steps there: where the
// two round to the same 16-bit depth the farther one, drawn first, stays, as on the native
// window, which asks for 16 bits. (A 24-bit buffer shows the nearer one in every cell.)
void depth_precision() {
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    constexpr float DISTANCES[] = {40, 150, 500};
    constexpr float STEPS[] = {0.25f, 0.5f, 0.75f, 1.0f, 2.0f};
    for (int row = 0; row < 3; ++row) {
        const float z = DISTANCES[row], scale = z / 3.2f;
        const float step = z * z * (1024.0f - 1.0f) / (1024.0f * 65535.0f); // in eye units
        for (int col = 0; col < 5; ++col) {
            glLoadIdentity();
            glTranslatef((-1.6f + 0.65f * col + 0.3f) * scale, (0.8f - 0.8f * row) * scale, -z);
            glScalef(0.3f * scale, 0.35f * scale, 1);
            glColor4f(1, 0.3f, 0.2f, 1);
            square();
            glTranslatef(0, 0, STEPS[col] * step);
            glColor4f(0.2f, 0.5f, 1, 1);
            square();
        }
    }
}

// A front face on the left, the same square turned over (wound clockwise) on the right:
// only the left one may show.
void culling() {
    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glTranslatef(-1.1f, 0, -3.5f);
    square();
    glTranslatef(2.2f, 0, 0);
    glRotatef(180, 0, 1, 0);
    square();
}

// Texture coordinates from -0.5 to 2.5 on a 25 x 10 image: GL_REPEAT, edges filtered across.
void npot_repeat() {
    glBindTexture(GL_TEXTURE_2D, tex.npot);
    glTranslatef(0, 0, -2.5f);
    glBegin(GL_QUADS);
    glTexCoord2f(-0.5f, -0.5f), glVertex3f(-1.6f, -1.2f, 0);
    glTexCoord2f(2.5f, -0.5f), glVertex3f(1.6f, -1.2f, 0);
    glTexCoord2f(2.5f, 2.5f), glVertex3f(1.6f, 1.2f, 0);
    glTexCoord2f(-0.5f, 2.5f), glVertex3f(-1.6f, 1.2f, 0);
    glEnd();
}

// Texture name 0 bound with texturing on (as Pong draws) beside texturing off: both are
// the colour alone.
void untextured() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glTranslatef(-1.1f, 0, -3.5f);
    glColor4f(0.9f, 0.4f, 0.1f, 1);
    square();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glTranslatef(2.2f, 0, 0);
    glColor4f(0.1f, 0.5f, 0.9f, 1);
    square();
}

// gluScaleImage's bytes themselves, for sizes up and down and odd alignments, laid out as
// pixels: compared exactly.
void scaled_bytes() {
    struct Case {
        int w, h, align_in, w2, h2, align_out;
    };
    constexpr Case CASES[] = {{50, 30, 1, 64, 32, 1}, {64, 64, 4, 32, 32, 4},
                              {25, 10, 1, 16, 16, 4}, {7, 5, 4, 31, 13, 1},
                              {128, 32, 4, 8, 8, 1},  {3, 3, 1, 64, 2, 4}};
    std::vector<std::uint8_t> out;
    for (const Case& c : CASES) {
        const int in_row = (c.w * 3 + c.align_in - 1) / c.align_in * c.align_in;
        const int out_row = (c.w2 * 3 + c.align_out - 1) / c.align_out * c.align_out;
        const auto in = pattern_image(c.w, c.h, in_row);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(out_row) * c.h2);
        glPixelStorei(GL_UNPACK_ALIGNMENT, c.align_in);
        glPixelStorei(GL_PACK_ALIGNMENT, c.align_out);
        gluScaleImage(GL_RGB, c.w, c.h, GL_UNSIGNED_BYTE, in.data(), c.w2, c.h2, GL_UNSIGNED_BYTE,
                      scaled.data());
        out.insert(out.end(), scaled.begin(), scaled.end());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The proxy's answers and the largest size go in too: as GL would answer them.
    GLint max = 0, width = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    for (int size : {25, 64, 4096}) {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, 3, size, 10, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        out.push_back(static_cast<std::uint8_t>(width == size));
    }
    out.push_back(static_cast<std::uint8_t>(max >= 4096));
    std::fill(pixels.begin(), pixels.end(), 0);
    std::copy(out.begin(), out.end(), pixels.begin());
}

// The opening's load: three fountains of the pool's 1000 squares each, sent as the pool
// sends them (client arrays, additive), over 48 textured cubes from a list. More vertices
// than the layer's batch holds, so it is drawn in several parts.
void fountains() {
    list_replay();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    static std::vector<Record> v;
    if (v.empty()) {
        for (int i = 0; i < 1000; ++i) {
            const float a = i * 2.39996f, r = 0.05f + 0.9f * std::sqrt(i / 1000.0f);
            const float cx = r * std::cos(a), cy = r * std::sin(a), cz = -0.3f * (i % 7), h = 0.04f;
            const float cr = 0.3f + 0.7f * (i % 5) / 4, cg = 0.2f + 0.8f * (i % 3) / 2;
            const float alpha = 0.2f + 0.8f * (i % 11) / 10;
            const Record c[4] = {{cx - h, cy - h, cz, 0, 0, cr, cg, 0.5f, alpha, 0},
                                 {cx + h, cy - h, cz, 1, 0, cr, cg, 0.5f, alpha, 0},
                                 {cx + h, cy + h, cz, 1, 1, cr, cg, 0.5f, alpha, 0},
                                 {cx - h, cy + h, cz, 0, 1, cr, cg, 0.5f, alpha, 0}};
            for (int k : {0, 1, 2, 0, 2, 3}) {
                v.push_back(c[k]);
            }
        }
    }
    glBindTexture(GL_TEXTURE_2D, tex.pattern);
    glVertexPointer(3, GL_FLOAT, sizeof(Record), &v[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Record), &v[0].s);
    glColorPointer(4, GL_FLOAT, sizeof(Record), &v[0].r);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int f = 0; f < 3; ++f) {
        glLoadIdentity();
        glTranslatef(-1.2f + 1.2f * f, 0.2f * f - 0.2f, -3);
        glDrawArrays(GL_TRIANGLES, 0, int(v.size()));
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

struct Scene {
    const char* name;
    void (*draw)();
    bool rendered; // false: the scene writes its bytes into pixels itself
};

constexpr Scene SCENES[] = {
    {"modulate_quad", modulate_quad, true},
    {"quad_colours", quad_colours, true},
    {"polygon", polygon, true},
    {"strip", strip, true},
    {"client_arrays", client_arrays, true},
    {"read_matrices", read_matrices, true},
    {"list_replay", list_replay, true},
    {"blend_modes", blend_modes, true},
    {"depth_test", depth_test, true},
    {"depth_precision", depth_precision, true},
    {"culling", culling, true},
    {"npot_repeat", npot_repeat, true},
    {"untextured", untextured, true},
    {"fountains", fountains, true},
    {"scaled_bytes", scaled_bytes, false},
};
constexpr int SCENE_COUNT = sizeof SCENES / sizeof SCENES[0];

bool open_window() {
#ifdef __EMSCRIPTEN__
    // The page's context, as the demo's page makes it (web/main.cpp).
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.majorVersion = 1;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        std::fprintf(stderr, "gl_scenes: no WebGL context\n");
        return false;
    }
#else
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "gl_scenes: SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(WIDTH, HEIGHT, 0, SDL_OPENGL)) {
        std::fprintf(stderr, "gl_scenes: SDL_SetVideoMode: %s\n", SDL_GetError());
        return false;
    }
#endif
    make_textures();
    return true;
}

} // namespace

// RGBA rows, bottom row first, of scene i drawn now.
extern "C" const std::uint8_t* scenes_draw(int i) {
    const Scene& scene = SCENES[i];
    reset();
    scene.draw();
    if (scene.rendered) {
#ifdef __EMSCRIPTEN__
        webgl11_flush();
        emscripten_glReadPixels(0, 0, WIDTH, HEIGHT, READ_RGBA, GL_UNSIGNED_BYTE, pixels.data());
#else
        glReadPixels(0, 0, WIDTH, HEIGHT, READ_RGBA, GL_UNSIGNED_BYTE, pixels.data());
#endif
    }
    return pixels.data();
}

// Milliseconds per drawing of scene i, drawn n times, each finished by reading a pixel back.
extern "C" double scenes_bench(int i, int n) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k) {
        reset();
        SCENES[i].draw();
#ifdef __EMSCRIPTEN__
        webgl11_flush();
        emscripten_glReadPixels(0, 0, 1, 1, READ_RGBA, GL_UNSIGNED_BYTE, pixels.data());
#else
        glReadPixels(0, 0, 1, 1, READ_RGBA, GL_UNSIGNED_BYTE, pixels.data());
#endif
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / n;
}

extern "C" int scenes_count() {
    return SCENE_COUNT;
}

extern "C" const char* scenes_name(int i) {
    return SCENES[i].name;
}

int main(int argc, char** argv) {
    if (!open_window()) {
        return 1;
    }
#ifndef __EMSCRIPTEN__
    if (argc == 3 && std::string(argv[1]) == "--bench") {
        for (int i = 0; i < SCENE_COUNT; ++i) {
            if (SCENES[i].rendered) {
                std::printf("%s %.4f\n", SCENES[i].name, scenes_bench(i, std::atoi(argv[2])));
            }
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: gl_scenes OUTDIR (writes NAME.rgba, %d x %d)\n"
                     "       gl_scenes --bench N (ms per drawing of each scene)\n",
                     WIDTH, HEIGHT);
        return 2;
    }
    for (int i = 0; i < SCENE_COUNT; ++i) {
        const std::string path = std::string(argv[1]) + "/" + SCENES[i].name + ".rgba";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(scenes_draw(i), 1, pixels.size(), f) != pixels.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "gl_scenes: cannot write %s\n", path.c_str());
            return 1;
        }
        SDL_GL_SwapBuffers();
    }
    SDL_Quit();
#else
    (void)argc, (void)argv;
#endif
    return 0;
}
