// matrices.cpp -- the modelview and projection stacks, gluPerspective, and the matrix a draw
// transforms by
//
// Matrices are column-major floats, multiplied in float on the right as GL 1.1 describes
// (Mesa does the same), so glGetFloatv returns what the native GL would.
#include "layer.h"
#include "webgl.h"

#include <GL/glu.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int STACK_DEPTH = 32; // GL's modelview minimum; the projection gets as many
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Stack {
    float m[STACK_DEPTH][16];
    int top; // index of the current matrix
};

struct Matrices {
    Stack modelview, projection;
    Stack* current;       // the stack glMatrixMode selected
    unsigned version;     // bumped by every change of either current matrix
    unsigned mvp_version; // the version mvp was computed for
    float mvp[16];
};

Matrices matrices = [] {
    Matrices m{};
    std::memcpy(m.modelview.m[0], IDENTITY, sizeof IDENTITY);
    std::memcpy(m.projection.m[0], IDENTITY, sizeof IDENTITY);
    m.current = &m.modelview;
    m.version = 1;
    return m;
}();

// out = a * b, column-major; out may not alias a or b.
void multiply(float out[16], const float a[16], const float b[16]) {
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            out[col * 4 + row] = a[row] * b[col * 4] + a[4 + row] * b[col * 4 + 1] +
                                 a[8 + row] * b[col * 4 + 2] + a[12 + row] * b[col * 4 + 3];
        }
    }
}

// Gathered vertices belong to the matrix they were given under: draw them first.
float* change_current() {
    vertices_flush();
    ++matrices.version;
    return matrices.current->m[matrices.current->top];
}

} // namespace

void matrices_multiply(const float m[16]) {
    float* c = change_current();
    float product[16];
    multiply(product, c, m);
    std::memcpy(c, product, sizeof product);
}

const float* matrices_mvp() {
    if (matrices.mvp_version != matrices.version) {
        multiply(matrices.mvp, matrices.projection.m[matrices.projection.top],
                 matrices.modelview.m[matrices.modelview.top]);
        matrices.mvp_version = matrices.version;
    }
    return matrices.mvp;
}

unsigned matrices_version() {
    return matrices.version;
}

extern "C" {

void glMatrixMode(GLenum mode) {
    if (mode == GL_MODELVIEW) {
        matrices.current = &matrices.modelview;
    } else if (mode == GL_PROJECTION) {
        matrices.current = &matrices.projection;
    }
}

void glLoadIdentity() {
    std::memcpy(change_current(), IDENTITY, sizeof IDENTITY);
}

// An overflow or underflow leaves the stack as it is, as GL does (with an error the demo
// never asks for).
void glPushMatrix() {
    Stack& s = *matrices.current;
    if (s.top + 1 < STACK_DEPTH) {
        std::memcpy(s.m[s.top + 1], s.m[s.top], sizeof s.m[0]);
        ++s.top;
    }
}

void glPopMatrix() {
    if (matrices.current->top > 0) {
        change_current();
        --matrices.current->top;
    }
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    matrices_multiply(m);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    const float m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    matrices_multiply(m);
}

// GL 1.1's rotation about the normalised axis, worked in double and rounded once, so a
// rotation about a coordinate axis has exact zeros and ones as a float one would.
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (length == 0) {
        return;
    }
    const double ax = x / length, ay = y / length, az = z / length;
    const double radians = angle * M_PI / 180.0;
    const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    // A matrix reads as one, column by column.
    // clang-format off
    const float m[16] = {
        float(ax * ax * k + c),      float(ay * ax * k + az * s), float(ax * az * k - ay * s), 0,
        float(ax * ay * k - az * s), float(ay * ay * k + c),      float(ay * az * k + ax * s), 0,
        float(ax * az * k + ay * s), float(ay * az * k - ax * s), float(az * az * k + c),      0,
        0,                           0,                           0,                           1,
    };
    // clang-format on
    matrices_multiply(m);
}

void glGetFloatv(GLenum pname, GLfloat* params) {
    const Stack* s = pname == GL_MODELVIEW_MATRIX    ? &matrices.modelview
                     : pname == GL_PROJECTION_MATRIX ? &matrices.projection
                                                     : nullptr;
    if (s) {
        std::memcpy(params, s->m[s->top], sizeof s->m[0]);
    }
}

// The perspective matrix of GLU's manual, worked in double as GLU does and multiplied in
// as GL would a glMultMatrixd of it.
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble near, GLdouble far) {
    const double half = fovy / 2 * M_PI / 180.0;
    const double depth = far - near;
    const double sine = std::sin(half);
    if (depth == 0 || sine == 0 || aspect == 0) {
        return;
    }
    const double f = std::cos(half) / sine;
    // clang-format off
    const float m[16] = {
        float(f / aspect), 0,        0,                                0,
        0,                 float(f), 0,                                0,
        0,                 0,        float(-(far + near) / depth),    -1,
        0,                 0,        float(-2 * near * far / depth),   0,
    };
    // clang-format on
    matrices_multiply(m);
}

} // extern "C"
