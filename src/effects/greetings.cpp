// greetings.cpp -- 147 to 170 s greetings plates, then the end screen to 177 s
// (for now plain frames: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

void greetings_frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}

void end_frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
