// vertices.cpp -- the current colour and texture coordinate, glBegin/glEnd, client arrays and
// display lists, all turned into triangles
//
// Every primitive is cut into triangles here, in the order GL's own decomposition uses, so
// that the facing (culling) and the diagonal a quad's colours are interpolated across are
// the native ones. Triangles outside a list are gathered into one batch, drawn in one WebGL
// call when the state changes or the frame ends; triangles inside a list go to the lists'
// static buffer, and glCallList is one WebGL draw of its range.
#include "layer.h"

#include <GL/webgl11.h>

#include <initializer_list>

namespace {

constexpr int BATCH_VERTICES = 3 * 2730; // the batch: a multiple of 3, about 290 kB
constexpr int MAX_LISTS = 64;            // names handed out by glGenLists, from 1
constexpr int LIST_VERTICES = 3 * 1024;  // all lists together
constexpr int LIST_FLOATS = 5;           // x, y, z, s, t: a list's colour is the current one

struct List {
    int first, count; // the list's range of the static buffer, in vertices
    bool defined;
    bool sets_texcoord; // the list ends with this current texture coordinate
    float s, t;
};

struct ClientArray {
    bool on;
    int size;
    int stride; // bytes from one element to the next
    const unsigned char* data;
};

struct Vertices {
    // The current values: s, t and r, g, b, a are what glVertex3f takes (x, y, z unused).
    Vertex current = {0, 0, 0, 0, 0, 1, 1, 1, 1};
    // Between glNewList and glEndList glTexCoord2f and glColor4f are compiled, not done:
    // they go to compiled, the list's own current values, and current is left alone.
    Vertex compiled = {};
    bool list_sets_texcoord = false;
    Vertex* values = &current; // &current or, while compiling, &compiled

    GLenum mode = 0;      // of the primitive being assembled
    int in_primitive = 0; // vertices given since it began
    Vertex held[3];       // those it still needs (first vertex, previous ones)

    Vertex batch[BATCH_VERTICES];
    int batch_count = 0;

    GLuint next_list = 1;
    GLuint compiling = 0; // the list being compiled, 0 outside glNewList/glEndList
    int compile_first = 0;
    List lists[MAX_LISTS];
    float list_data[LIST_VERTICES * LIST_FLOATS];
    int list_count = 0; // vertices in list_data

    ClientArray vertex_array, texcoord_array, colour_array;
};

Vertices vertices;

void triangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    Vertices& v = vertices;
    if (v.compiling) {
        if (v.list_count + 3 > LIST_VERTICES) {
            return; // the demo's five lists use 96 vertices of the 3072
        }
        for (const Vertex* p : {&a, &b, &c}) {
            float* out = &v.list_data[v.list_count++ * LIST_FLOATS];
            out[0] = p->x, out[1] = p->y, out[2] = p->z, out[3] = p->s, out[4] = p->t;
        }
        return;
    }
    if (v.batch_count + 3 > BATCH_VERTICES) {
        vertices_flush();
    }
    v.batch[v.batch_count++] = a;
    v.batch[v.batch_count++] = b;
    v.batch[v.batch_count++] = c;
}

// Takes the next vertex of the primitive begun with mode. A quad is cut along its diagonal
// from the first vertex to the third, (0, 1, 2) and (0, 2, 3), as llvmpipe cuts it: the
// other diagonal interpolates its colours and (where it is no parallelogram on screen) its
// texture differently, and the conformance scenes see it. GL_POLYGON goes as a fan around
// its first vertex, the strip's odd triangles with their first two swapped (the winding).
void assemble(const Vertex& p) {
    Vertices& v = vertices;
    const int n = v.in_primitive++;
    Vertex* h = v.held;
    switch (v.mode) {
    case GL_TRIANGLES:
        if (n % 3 < 2) {
            h[n % 3] = p;
        } else {
            triangle(h[0], h[1], p);
        }
        break;
    case GL_TRIANGLE_STRIP:
        if (n >= 2) {
            if (n % 2 == 0) {
                triangle(h[0], h[1], p);
            } else {
                triangle(h[1], h[0], p);
            }
            h[0] = h[1];
        }
        h[n >= 2 ? 1 : n] = p;
        break;
    case GL_QUADS:
        if (n % 4 < 3) {
            h[n % 4] = p;
        } else {
            triangle(h[0], h[1], h[2]);
            triangle(h[0], h[2], p);
        }
        break;
    case GL_POLYGON:
        if (n >= 2) {
            triangle(h[0], h[1], p);
        }
        h[n >= 1 ? 1 : 0] = p;
        break;
    default:
        break;
    }
}

void set_array(ClientArray& a, GLint size, GLenum type, GLsizei stride, const GLvoid* data) {
    if (type != GL_FLOAT) {
        return; // the demo's arrays are all floats
    }
    a.size = size;
    a.stride = stride ? stride : size * static_cast<int>(sizeof(float));
    a.data = static_cast<const unsigned char*>(data);
}

ClientArray* array_for(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY:
        return &vertices.vertex_array;
    case GL_TEXTURE_COORD_ARRAY:
        return &vertices.texcoord_array;
    case GL_COLOR_ARRAY:
        return &vertices.colour_array;
    default:
        return nullptr;
    }
}

const float* element(const ClientArray& a, int i) {
    return reinterpret_cast<const float*>(a.data + static_cast<long>(i) * a.stride);
}

} // namespace

void vertices_flush() {
    if (vertices.batch_count > 0) {
        draw_stream(vertices.batch, vertices.batch_count);
        vertices.batch_count = 0;
    }
}

extern "C" {

void webgl11_flush() {
    vertices_flush();
}

void glBegin(GLenum mode) {
    vertices.mode = mode;
    vertices.in_primitive = 0;
}

void glEnd() {
    vertices.mode = 0;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    Vertex p = *vertices.values;
    p.x = x, p.y = y, p.z = z;
    assemble(p);
}

void glTexCoord2f(GLfloat s, GLfloat t) {
    vertices.values->s = s;
    vertices.values->t = t;
    vertices.list_sets_texcoord |= vertices.compiling != 0;
}

// Lighting is never on: a normal changes nothing that is drawn.
void glNormal3f(GLfloat, GLfloat, GLfloat) {}

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    Vertex& c = *vertices.values;
    c.r = r, c.g = g, c.b = b, c.a = a;
}

void glColor4ubv(const GLubyte* v) {
    glColor4f(v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f);
}

GLuint glGenLists(GLsizei range) {
    if (range <= 0 || vertices.next_list + range > MAX_LISTS) {
        return 0;
    }
    const GLuint first = vertices.next_list;
    vertices.next_list += range;
    return first;
}

// GL_COMPILE only (the demo's mode): the list is kept, not drawn while it is made.
void glNewList(GLuint list, GLenum) {
    if (list == 0 || list >= MAX_LISTS || vertices.compiling) {
        return;
    }
    vertices.compiling = list;
    vertices.compile_first = vertices.list_count;
    vertices.compiled = vertices.current;
    vertices.list_sets_texcoord = false;
    vertices.values = &vertices.compiled;
}

void glEndList() {
    Vertices& v = vertices;
    if (!v.compiling) {
        return;
    }
    List& list = v.lists[v.compiling];
    list.first = v.compile_first;
    list.count = v.list_count - v.compile_first;
    list.defined = true;
    list.sets_texcoord = v.list_sets_texcoord;
    list.s = v.compiled.s;
    list.t = v.compiled.t;
    v.compiling = 0;
    v.values = &v.current;
    draw_static_upload(v.list_data, v.list_count * LIST_FLOATS); // lists are made at start-up
}

void glCallList(GLuint name) {
    if (name == 0 || name >= MAX_LISTS || !vertices.lists[name].defined) {
        return;
    }
    const List& list = vertices.lists[name];
    vertices_flush();
    if (list.count > 0) {
        draw_static(list.first, list.count, &vertices.current.r);
    }
    // As in GL, a texture coordinate given in the list is the current one after it.
    if (list.sets_texcoord) {
        vertices.current.s = list.s;
        vertices.current.t = list.t;
    }
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* data) {
    set_array(vertices.vertex_array, size, type, stride, data);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* data) {
    set_array(vertices.texcoord_array, size, type, stride, data);
}

void glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* data) {
    set_array(vertices.colour_array, size, type, stride, data);
}

void glEnableClientState(GLenum array) {
    if (ClientArray* a = array_for(array)) {
        a->on = true;
    }
}

void glDisableClientState(GLenum array) {
    if (ClientArray* a = array_for(array)) {
        a->on = false;
    }
}

// The arrays are read here, as GL reads them at the call: each element becomes a vertex
// with the current values for what no array gives. (After a draw with the colour array GL
// leaves the current colour undefined; the layer leaves it as it was, and the demo sets it.)
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    const Vertices& v = vertices;
    if (!v.vertex_array.on || v.vertex_array.size < 2) {
        return;
    }
    const GLenum outer_mode = v.mode;
    glBegin(mode);
    for (int i = first; i < first + count; ++i) {
        Vertex p = *v.values;
        const float* xyz = element(v.vertex_array, i);
        p.x = xyz[0], p.y = xyz[1], p.z = v.vertex_array.size >= 3 ? xyz[2] : 0.0f;
        if (v.texcoord_array.on) {
            const float* st = element(v.texcoord_array, i);
            p.s = st[0], p.t = v.texcoord_array.size >= 2 ? st[1] : 0.0f;
        }
        if (v.colour_array.on && v.colour_array.size >= 3) {
            const float* rgba = element(v.colour_array, i);
            p.r = rgba[0], p.g = rgba[1], p.b = rgba[2];
            p.a = v.colour_array.size >= 4 ? rgba[3] : 1.0f;
        }
        assemble(p);
    }
    vertices.mode = outer_mode;
}

} // extern "C"
