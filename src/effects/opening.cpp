// opening.cpp -- 0 to 11 s: a box before a spinning backdrop, corner fountains from 6 s
// (for now a plain frame: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

float backdrop_spin = 0.0f; // degrees; never reduced modulo 360

void opening_frame(int) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
