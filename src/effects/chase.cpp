// chase.cpp -- 11 to 30 s: six rows of masked sprites with their labels
// (for now a plain frame: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

void chase_frame(int) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
