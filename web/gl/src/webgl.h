// webgl.h -- the WebGL 1 calls the layer is built on, by the names emscripten gives them
//
// emscripten's library_webgl.js provides every GLES 2 entry point twice: as glX and as
// emscripten_glX, "to allow name collisions with user-implemented things having the same
// name". The layer implements glX itself (GL 1.1's meaning), so it calls WebGL through the
// second names, declared here with GLES 2's types and enum values.
#pragma once

#include <GL/gl.h>

typedef char GLchar;
typedef long GLsizeiptr;
typedef long GLintptr;

// GLES 2 values that GL 1.1 has not (or that the demo does not call).
enum : GLenum {
    ES_NEAREST = 0x2600,
    ES_TEXTURE_WRAP_S = 0x2802,
    ES_TEXTURE_WRAP_T = 0x2803,
    ES_CLAMP_TO_EDGE = 0x812F,
    ES_ARRAY_BUFFER = 0x8892,
    ES_STREAM_DRAW = 0x88E0,
    ES_STATIC_DRAW = 0x88E4,
    ES_FRAGMENT_SHADER = 0x8B30,
    ES_VERTEX_SHADER = 0x8B31,
    ES_COMPILE_STATUS = 0x8B81,
    ES_LINK_STATUS = 0x8B82,
};

extern "C" {
GLuint emscripten_glCreateShader(GLenum type);
void emscripten_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                               const GLint* length);
void emscripten_glCompileShader(GLuint shader);
void emscripten_glGetShaderiv(GLuint shader, GLenum pname, GLint* params);
void emscripten_glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log);
GLuint emscripten_glCreateProgram(void);
void emscripten_glAttachShader(GLuint program, GLuint shader);
void emscripten_glBindAttribLocation(GLuint program, GLuint index, const GLchar* name);
void emscripten_glLinkProgram(GLuint program);
void emscripten_glGetProgramiv(GLuint program, GLenum pname, GLint* params);
void emscripten_glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log);
void emscripten_glUseProgram(GLuint program);
GLint emscripten_glGetUniformLocation(GLuint program, const GLchar* name);
void emscripten_glUniform1i(GLint location, GLint v0);
void emscripten_glUniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2);
void emscripten_glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                   const GLfloat* value);
void emscripten_glGenBuffers(GLsizei n, GLuint* buffers);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                      GLsizei stride, const void* pointer);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glDisableVertexAttribArray(GLuint index);
void emscripten_glVertexAttrib4fv(GLuint index, const GLfloat* v);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glBlendFunc(GLenum sfactor, GLenum dfactor);
void emscripten_glCullFace(GLenum mode);
void emscripten_glFrontFace(GLenum mode);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void emscripten_glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void emscripten_glClearDepthf(GLfloat depth);
void emscripten_glClear(GLbitfield mask);
void emscripten_glGetIntegerv(GLenum pname, GLint* params);
GLenum emscripten_glGetError(void);
void emscripten_glGenTextures(GLsizei n, GLuint* textures);
void emscripten_glBindTexture(GLenum target, GLuint texture);
void emscripten_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                             GLsizei height, GLint border, GLenum format, GLenum type,
                             const void* pixels);
void emscripten_glTexParameteri(GLenum target, GLenum pname, GLint param);
void emscripten_glPixelStorei(GLenum pname, GLint param);
}
