// orbit.cpp -- 70 to 85 s: two breathing rings of spinning cubes
// (for now a plain frame: clear and swap)
#include "scenes.h"

#include <SDL.h>
#include <SDL_opengl.h>

void orbit_frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
}
