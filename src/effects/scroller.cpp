// scroller.cpp -- 111 to 147 s: a message scrolls across a wall of cubes
// (for now a plain frame: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

void scroller_frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
