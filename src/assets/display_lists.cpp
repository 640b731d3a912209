// display_lists.cpp -- the fixed geometry of the demo, compiled once into five display lists
//
// Every shape has its origin at its right, top, front corner and extends
// towards negative x, y and z. Faces wind counter-clockwise seen from outside
// (the flat shapes seen from positive z), and each face carries the whole
// image once, upright and not mirrored seen from outside; t = 0 is the bottom
// of the picture, because the decoded rows come bottom row first.
#include "display_lists.h"

#include "program.h"
#include "textures.h"

#include <SDL_opengl.h>

#include <array>
#include <cstddef>
#include <cstdio>

// A GL out of memory cannot compile the lists (Mesa then fails inside the compilation):
// the run ends with this instead, and status 1.
static constexpr const char* LISTS_FAILED = "Fallo al crear las listas de OpenGL: sin memoria\n";

DisplayLists display_lists;

namespace {

struct Corner {
    float s, t;    // texture coordinate
    float x, y, z; // position
};

struct Normal {
    float x, y, z;
};

// How far a shape reaches along x, y and z, in units of the unit shape's sides.
struct Size {
    float x, y, z;
};

using Square = std::array<Corner, 4>;
using Solid = std::array<Square, 6>;

constexpr Square QUAD = {{
    {1, 1, 0, 0, 0},
    {0, 1, -1, 0, 0},
    {0, 0, -1, -1, 0},
    {1, 0, 0, -1, 0},
}};

// The same corners with the image turned half a turn in its plane.
constexpr Square QUAD_FLIPPED = {{
    {0, 0, 0, 0, 0},
    {1, 0, -1, 0, 0},
    {1, 1, -1, -1, 0},
    {0, 1, 0, -1, 0},
}};

// The quad's corners, its positions scaled by a factor.
constexpr Square scaled(const Square& square, float factor) {
    Square result = square;
    for (Corner& corner : result) {
        corner.x *= factor;
        corner.y *= factor;
        corner.z *= factor;
    }
    return result;
}

constexpr Square BACKDROP = scaled(QUAD, 1000.0f);

// Faces in the order front, back, right, left, top, bottom, with the
// corners of a solid of width 1, height 1 and depth 1.
constexpr Solid UNIT_SOLID = {{
    {{{1, 1, 0, 0, 0}, {0, 1, -1, 0, 0}, {0, 0, -1, -1, 0}, {1, 0, 0, -1, 0}}},
    {{{0, 1, 0, 0, -1}, {0, 0, 0, -1, -1}, {1, 0, -1, -1, -1}, {1, 1, -1, 0, -1}}},
    {{{0, 1, 0, 0, 0}, {0, 0, 0, -1, 0}, {1, 0, 0, -1, -1}, {1, 1, 0, 0, -1}}},
    {{{1, 1, -1, 0, 0}, {0, 1, -1, 0, -1}, {0, 0, -1, -1, -1}, {1, 0, -1, -1, 0}}},
    {{{1, 0, 0, 0, 0}, {1, 1, 0, 0, -1}, {0, 1, -1, 0, -1}, {0, 0, -1, 0, 0}}},
    {{{1, 1, 0, -1, 0}, {0, 1, -1, -1, 0}, {0, 0, -1, -1, -1}, {1, 0, 0, -1, -1}}},
}};

constexpr std::array<Normal, 6> UNIT_SOLID_NORMALS = {{
    {0, 0, 1},
    {0, 0, -1},
    {1, 0, 0},
    {-1, 0, 0},
    {0, 1, 0},
    {0, -1, 0},
}};

// The box is the unit solid stretched to 4 x 3 x 3.
constexpr Size BOX_SIZE = {4, 3, 3};

void emit_square(const Square& square, const Size& size) {
    for (const Corner& c : square) {
        glTexCoord2f(c.s, c.t);
        glVertex3f(c.x * size.x, c.y * size.y, c.z * size.z);
    }
}

void compile_flat(std::uint32_t list, GLenum primitive, const Square& square) {
    glNewList(list, GL_COMPILE);
    glBegin(primitive);
    emit_square(square, {1, 1, 1});
    glEnd();
    glEndList();
}

// One glBegin(GL_QUADS) holds all six faces.
void compile_solid(std::uint32_t list, const Size& size, bool with_normals) {
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    for (std::size_t face = 0; face < UNIT_SOLID.size(); ++face) {
        if (with_normals) {
            const Normal& n = UNIT_SOLID_NORMALS[face];
            glNormal3f(n.x, n.y, n.z);
        }
        emit_square(UNIT_SOLID[face], size);
    }
    glEnd();
    glEndList();
}

} // namespace

void display_lists_build() {
    DisplayLists& lists = display_lists;
    lists.box = glGenLists(1);
    lists.backdrop = glGenLists(1);
    lists.quad = glGenLists(1);
    lists.quad_flipped = glGenLists(1);
    lists.cube = glGenLists(1);
    if (glGetError() == GL_OUT_OF_MEMORY || !lists.box || !lists.backdrop || !lists.quad ||
        !lists.quad_flipped || !lists.cube) {
        std::fputs(LISTS_FAILED, stderr);
        demo_quit(1);
    }

    compile_solid(lists.box, BOX_SIZE, false);
    compile_flat(lists.backdrop, GL_POLYGON, BACKDROP);
    compile_flat(lists.quad, GL_QUADS, QUAD);
    compile_flat(lists.quad_flipped, GL_QUADS, QUAD_FLIPPED);
    compile_solid(lists.cube, {1, 1, 1}, true);
}

void draw_cube_at(float x, float y, float z, int slot) {
    glTranslatef(x, y, z);
    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    glCallList(display_lists.cube);
}

void draw_quad_at(float x, float y, float z, int slot) {
    glTranslatef(x, y, z);
    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    glCallList(display_lists.quad);
}

void frame_begin() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4ubv(COLOR_WHITE);
}

void draw_wide_backdrop(int slot) {
    glScalef(32.0f, 22.0f, 1.0f); // the translation below is in scaled units
    draw_quad_at(0.5f, 0.5f, -20.0f, slot);
}
