// layer.h -- what the files of the GL 1.1 layer ask of one another
#pragma once

#include <GL/gl.h>

// One vertex as the layer draws it: position in object space, texture coordinate and
// colour as floats, as the fixed-function pipeline carries them.
struct Vertex {
    float x, y, z;
    float s, t;
    float r, g, b, a;
};

// vertices.cpp: draws the vertices gathered so far. Every call that changes the state a
// draw depends on calls it first, so gathered vertices are drawn in the state they were
// given in.
void vertices_flush();

// matrices.cpp: the projection times the modelview, column-major, and a number that
// changes whenever either matrix does.
const float* matrices_mvp();
unsigned matrices_version();
void matrices_multiply(const float m[16]); // the current matrix times m

// textures.cpp: the bound texture as a draw samples it; textured is false when texturing
// is off or the texture is incomplete, and the pipeline then uses the colour alone.
struct TextureUse {
    bool textured;
    bool wrap_in_shader; // a non-power-of-two size: GL_REPEAT done by the shader
    bool linear;         // with wrap_in_shader: the filter the shader does
    int width, height;
};
TextureUse textures_use(bool texturing_enabled);

// draw.cpp: one draw of triangles, from the stream buffer (colour per vertex) or from the
// display lists' static buffer (position and texture coordinate, one colour for all).
void draw_stream(const Vertex* vertices, int count);
void draw_static(int first, int count, const float colour[4]);
void draw_static_upload(const float* data, int floats); // x, y, z, s, t per vertex
