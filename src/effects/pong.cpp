// pong.cpp -- 30 to 70 s: a scripted rally on a tilting table, then a flicker of bands
// (for now a plain frame: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

void pong_frame(int) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
