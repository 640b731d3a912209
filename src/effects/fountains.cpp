// fountains.cpp -- 85 to 111 s: drifting fountains, turning white in a flash from 110 s
// (for now plain frames: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

void fountains_frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}

void flash_frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
