// draw.cpp -- the fixed-function pipeline as WebGL shaders, the switches and the clear
//
// What the demo's GL 1.1 state does to a vertex and a fragment is one formula: the
// position is projection * modelview * v, the colour is the interpolated colour, times
// the texture's texel where texturing is on (GL_MODULATE, GL's default environment).
// Three programs carry it: colour alone, colour times a texture, and the same with the
// texture repeated and filtered by the shader for sizes WebGL cannot repeat
// (textures.cpp). Switches that WebGL has as well (blending, depth test, culling) are
// passed on as they come, after what was gathered under the old value is drawn.
#include "layer.h"
#include "webgl.h"

#include <emscripten/html5.h>

#include <cstdio>

namespace {

constexpr const char* VERTEX_SHADER = R"(
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_colour;
uniform mat4 u_mvp;
varying vec2 v_texcoord;
varying vec4 v_colour;
void main() {
    gl_Position = u_mvp * a_position;
    v_texcoord = a_texcoord;
    v_colour = a_colour;
}
)";

// The native window asks for a 16-bit depth buffer and gets one; WebGL's has 24 bits, which
// tells apart surfaces 16 bits cannot (the farther one drawn first stays in front where the
// two round to the same 16-bit depth). With EXT_frag_depth each fragment's depth is rounded
// to 16 bits first: the 24-bit buffer then holds the same order and the same ties.
constexpr const char* DEPTH_16 = R"(#extension GL_EXT_frag_depth : require
#define DEPTH_16 gl_FragDepthEXT = floor(gl_FragCoord.z * 65535.0 + 0.5) / 65535.0
)";
constexpr const char* DEPTH_AS_IS = "#define DEPTH_16\n";

// Texture coordinates are highp, as GL's are floats: mediump would misplace texels of a
// large image.
constexpr const char* FRAGMENT_HEAD = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
varying vec4 v_colour;
uniform sampler2D u_texture;
)";

constexpr const char* FRAGMENT_COLOUR = "void main() { gl_FragColor = v_colour; DEPTH_16; }";

constexpr const char* FRAGMENT_TEXTURED =
    "void main() { gl_FragColor = v_colour * texture2D(u_texture, v_texcoord); DEPTH_16; }";

// GL_REPEAT with GL_LINEAR (or GL_NEAREST) done here: the texture is sampled at texel
// centres only, its coordinates wrapped by hand, the four texels weighed as GL weighs them.
constexpr const char* FRAGMENT_WRAPPED = R"(
uniform vec3 u_size; // width, height in texels; 1 for linear filtering, 0 for nearest
vec4 texel(vec2 i) {
    return texture2D(u_texture, (mod(i, u_size.xy) + 0.5) / u_size.xy);
}
void main() {
    vec2 p = v_texcoord * u_size.xy - 0.5 * u_size.z;
    vec2 i = floor(p);
    vec2 f = (p - i) * u_size.z;
    vec4 below = mix(texel(i), texel(i + vec2(1.0, 0.0)), f.x);
    vec4 above = mix(texel(i + vec2(0.0, 1.0)), texel(i + vec2(1.0, 1.0)), f.x);
    gl_FragColor = v_colour * mix(below, above, f.y);
    DEPTH_16;
}
)";

enum ProgramKind { COLOUR, TEXTURED, WRAPPED, PROGRAM_KINDS };
enum Attribute : GLuint { A_POSITION, A_TEXCOORD, A_COLOUR };
enum Layout { NO_LAYOUT, STREAM_LAYOUT, STATIC_LAYOUT };

constexpr const char* FRAGMENT_BODIES[PROGRAM_KINDS] = {FRAGMENT_COLOUR, FRAGMENT_TEXTURED,
                                                        FRAGMENT_WRAPPED};

struct Program {
    GLuint id;
    GLint u_mvp, u_size;
    unsigned mvp_version; // the matrices' version last sent to u_mvp
    float size[3];        // last sent to u_size
};

struct Draw {
    bool ready;
    bool depth_16; // EXT_frag_depth is there: depths are rounded to 16 bits
    Program programs[PROGRAM_KINDS];
    int program = -1; // in use
    GLuint stream_buffer, static_buffer;
    Layout layout = NO_LAYOUT;                   // which buffer the attributes point into
    float constant_colour[4] = {-1, -1, -1, -1}; // a_colour's value while its array is off
    // GL's switches as the demo set them (GL's initial values, which are WebGL's too).
    bool texture_2d, blend, depth_test, cull_face;
    GLenum blend_src = GL_ONE, blend_dst = GL_ZERO;
    GLenum cull = GL_BACK, front = GL_CCW;
};

Draw draw;

GLuint compile(GLenum type, const char* depth, const char* head, const char* body) {
    const GLuint shader = emscripten_glCreateShader(type);
    const GLchar* parts[] = {depth, head, body};
    emscripten_glShaderSource(shader, 3, parts, nullptr);
    emscripten_glCompileShader(shader);
    GLint ok = 0;
    emscripten_glGetShaderiv(shader, ES_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        emscripten_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "webgl11: a shader did not compile: %s\n", log);
    }
    return shader;
}

Program link(ProgramKind kind) {
    Program p{};
    p.id = emscripten_glCreateProgram();
    emscripten_glAttachShader(p.id, compile(ES_VERTEX_SHADER, "", "", VERTEX_SHADER));
    emscripten_glAttachShader(p.id,
                              compile(ES_FRAGMENT_SHADER, draw.depth_16 ? DEPTH_16 : DEPTH_AS_IS,
                                      FRAGMENT_HEAD, FRAGMENT_BODIES[kind]));
    // The same places in every program, so a switch of program keeps the attributes.
    emscripten_glBindAttribLocation(p.id, A_POSITION, "a_position");
    emscripten_glBindAttribLocation(p.id, A_TEXCOORD, "a_texcoord");
    emscripten_glBindAttribLocation(p.id, A_COLOUR, "a_colour");
    emscripten_glLinkProgram(p.id);
    GLint ok = 0;
    emscripten_glGetProgramiv(p.id, ES_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        emscripten_glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        std::fprintf(stderr, "webgl11: a program did not link: %s\n", log);
    }
    p.u_mvp = emscripten_glGetUniformLocation(p.id, "u_mvp");
    p.u_size = emscripten_glGetUniformLocation(p.id, "u_size");
    emscripten_glUseProgram(p.id);
    emscripten_glUniform1i(emscripten_glGetUniformLocation(p.id, "u_texture"), 0);
    return p;
}

// Made at the first draw or clear, when the page's WebGL context exists.
void make_ready() {
    if (draw.ready) {
        return;
    }
    draw.ready = true;
    draw.depth_16 =
        emscripten_webgl_enable_extension(emscripten_webgl_get_current_context(), "EXT_frag_depth");
    for (int kind = 0; kind < PROGRAM_KINDS; ++kind) {
        draw.programs[kind] = link(static_cast<ProgramKind>(kind));
    }
    draw.program = -1;
    emscripten_glGenBuffers(1, &draw.stream_buffer);
    if (draw.static_buffer == 0) {
        emscripten_glGenBuffers(1, &draw.static_buffer);
    }
    // llvmpipe does not dither; WebGL may, by default.
    emscripten_glDisable(0x0BD0); // GL_DITHER
}

void use_program() {
    const TextureUse tex = textures_use(draw.texture_2d);
    const int kind = !tex.textured ? COLOUR : tex.wrap_in_shader ? WRAPPED : TEXTURED;
    Program& p = draw.programs[kind];
    if (draw.program != kind) {
        emscripten_glUseProgram(p.id);
        draw.program = kind;
    }
    if (p.mvp_version != matrices_version()) {
        emscripten_glUniformMatrix4fv(p.u_mvp, 1, 0, matrices_mvp());
        p.mvp_version = matrices_version();
    }
    if (kind == WRAPPED) {
        const float size[3] = {float(tex.width), float(tex.height), tex.linear ? 1.0f : 0.0f};
        if (size[0] != p.size[0] || size[1] != p.size[1] || size[2] != p.size[2]) {
            emscripten_glUniform3f(p.u_size, size[0], size[1], size[2]);
            p.size[0] = size[0], p.size[1] = size[1], p.size[2] = size[2];
        }
    }
}

void set_layout(Layout layout) {
    if (draw.layout == layout) {
        return;
    }
    draw.layout = layout;
    const bool stream = layout == STREAM_LAYOUT;
    const GLsizei stride = stream ? sizeof(Vertex) : 5 * sizeof(float);
    emscripten_glBindBuffer(ES_ARRAY_BUFFER, stream ? draw.stream_buffer : draw.static_buffer);
    emscripten_glEnableVertexAttribArray(A_POSITION);
    emscripten_glEnableVertexAttribArray(A_TEXCOORD);
    emscripten_glVertexAttribPointer(A_POSITION, 3, GL_FLOAT, 0, stride, nullptr);
    emscripten_glVertexAttribPointer(A_TEXCOORD, 2, GL_FLOAT, 0, stride,
                                     reinterpret_cast<void*>(3 * sizeof(float)));
    if (stream) {
        // GL leaves an attribute's constant value undefined after a draw from its array:
        // the list's colour is sent again the next time.
        draw.constant_colour[0] = -1;
        emscripten_glEnableVertexAttribArray(A_COLOUR);
        emscripten_glVertexAttribPointer(A_COLOUR, 4, GL_FLOAT, 0, stride,
                                         reinterpret_cast<void*>(5 * sizeof(float)));
    } else {
        emscripten_glDisableVertexAttribArray(A_COLOUR);
    }
}

// Records a switch; true when it changed, after drawing what was gathered before it.
bool change(bool& field, bool value) {
    if (field == value) {
        return false;
    }
    vertices_flush();
    field = value;
    return true;
}

bool change(GLenum& field, GLenum value) {
    if (field == value) {
        return false;
    }
    vertices_flush();
    field = value;
    return true;
}

bool* switch_for(GLenum cap) {
    switch (cap) {
    case GL_TEXTURE_2D:
        return &draw.texture_2d;
    case GL_BLEND:
        return &draw.blend;
    case GL_DEPTH_TEST:
        return &draw.depth_test;
    case GL_CULL_FACE:
        return &draw.cull_face;
    default:
        return nullptr;
    }
}

void set_switch(GLenum cap, bool on) {
    bool* field = switch_for(cap);
    // GL_TEXTURE_2D is the shaders' choice; the others are WebGL's switches too.
    if (field && change(*field, on) && cap != GL_TEXTURE_2D) {
        (on ? emscripten_glEnable : emscripten_glDisable)(cap);
    }
}

} // namespace

void draw_stream(const Vertex* vertices, int count) {
    make_ready();
    use_program();
    set_layout(STREAM_LAYOUT);
    emscripten_glBufferData(ES_ARRAY_BUFFER, count * sizeof(Vertex), vertices, ES_STREAM_DRAW);
    emscripten_glDrawArrays(GL_TRIANGLES, 0, count);
}

void draw_static(int first, int count, const float colour[4]) {
    make_ready();
    use_program();
    set_layout(STATIC_LAYOUT);
    float* c = draw.constant_colour;
    if (c[0] != colour[0] || c[1] != colour[1] || c[2] != colour[2] || c[3] != colour[3]) {
        emscripten_glVertexAttrib4fv(A_COLOUR, colour);
        c[0] = colour[0], c[1] = colour[1], c[2] = colour[2], c[3] = colour[3];
    }
    emscripten_glDrawArrays(GL_TRIANGLES, first, count);
}

void draw_static_upload(const float* data, int floats) {
    make_ready();
    emscripten_glBindBuffer(ES_ARRAY_BUFFER, draw.static_buffer);
    emscripten_glBufferData(ES_ARRAY_BUFFER, floats * sizeof(float), data, ES_STATIC_DRAW);
    draw.layout = NO_LAYOUT;
}

extern "C" {

void glEnable(GLenum cap) {
    set_switch(cap, true);
}

void glDisable(GLenum cap) {
    set_switch(cap, false);
}

void glBlendFunc(GLenum src, GLenum dst) {
    const bool changed_src = change(draw.blend_src, src);
    if (change(draw.blend_dst, dst) || changed_src) {
        emscripten_glBlendFunc(src, dst);
    }
}

void glCullFace(GLenum mode) {
    if (change(draw.cull, mode)) {
        emscripten_glCullFace(mode);
    }
}

void glFrontFace(GLenum mode) {
    if (change(draw.front, mode)) {
        emscripten_glFrontFace(mode);
    }
}

// The shaders interpolate colours (GL_SMOOTH, the demo's) and texture coordinates with
// perspective (what GL_NICEST asks); the demo draws no points.
void glShadeModel(GLenum) {}
void glHint(GLenum, GLenum) {}

// WebGL's errors are GL's, by the same numbers; the layer itself makes none the demo asks
// about (a list name is always there to give).
GLenum glGetError() {
    return emscripten_glGetError();
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    vertices_flush();
    emscripten_glViewport(x, y, width, height);
}

void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    emscripten_glClearColor(r, g, b, a);
}

void glClearDepth(GLclampd depth) {
    emscripten_glClearDepthf(static_cast<float>(depth));
}

void glClear(GLbitfield mask) {
    make_ready();
    vertices_flush();
    emscripten_glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

} // extern "C"
