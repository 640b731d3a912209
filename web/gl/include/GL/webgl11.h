/* webgl11.h -- what the web page adds to the GL 1.1 subset of web/gl.
 *
 * The layer gathers vertices and draws them when the state they were given in changes.
 * webgl11_flush draws what is still gathered: the page calls it where the native demo
 * swaps buffers (SDL_GL_SwapBuffers), before control returns to the browser, and before
 * it reads pixels back. */
#ifndef WEBGL11_H
#define WEBGL11_H

#ifdef __cplusplus
extern "C" {
#endif

void webgl11_flush(void);

#ifdef __cplusplus
}
#endif

#endif
