/* SDL.h -- the little of SDL 1.2 that the demo's shared code names, for the page.
 *
 * On the page there is no SDL: web/main.cpp gives the clock (SDL_GetTicks, the capture's
 * virtual clock) and the swap (SDL_GL_SwapBuffers, which sends what the GL layer holds),
 * and the page's own script has the keys and the window. The types are SDL 1.2's, so that
 * the declarations the demo's headers make (the key handler, the audio callback) read as
 * natively. Nothing else of SDL is declared: a call the page cannot answer fails to
 * compile instead of doing nothing. */
#ifndef DEMO_WEB_SDL_H
#define DEMO_WEB_SDL_H

#include <stdint.h>

typedef uint8_t Uint8;
typedef int16_t Sint16;
typedef uint16_t Uint16;
typedef int32_t Sint32;
typedef uint32_t Uint32;

/* The key record the demo's key handler takes. */
typedef enum { SDLK_UNKNOWN = 0, SDLK_ESCAPE = 27 } SDLKey;
typedef struct SDL_keysym {
    Uint8 scancode;
    SDLKey sym;
    Uint32 mod;
    Uint16 unicode;
} SDL_keysym;

#ifdef __cplusplus
extern "C" {
#endif

Uint32 SDL_GetTicks(void);
void SDL_GL_SwapBuffers(void);

#ifdef __cplusplus
}
#endif

#endif
