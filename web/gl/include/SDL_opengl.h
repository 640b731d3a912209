/* SDL_opengl.h -- the scenes include GL through SDL's header; on the web that is the GL 1.1
 * subset of web/gl, found here before emscripten's own SDL_opengl.h (which would declare
 * the whole of GL and glext for a GL that is not there). */
#ifndef WEBGL11_SDL_OPENGL_H
#define WEBGL11_SDL_OPENGL_H
#include <GL/gl.h>
#endif
