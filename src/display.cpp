// display.cpp -- the fixed OpenGL state, the viewport and the projection
#include "display.h"

#include "assets/display_lists.h"
#include "assets/textures.h"

#include <SDL_opengl.h>
#include <GL/glu.h>

void display_init(int width, int height) {
    // Smooth shading, culling, CCW fronts, texturing and the clear depth hold
    // for the whole run; the depth test, blending and the clear colour are
    // what the scenes switch, and each inherits them from the one before.
    glShadeModel(GL_SMOOTH);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glViewport(0, 0, width, height);

    textures_load();
    display_lists_build();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(width) / static_cast<double>(height), 1.0, 1024.0);
    // GL_PROJECTION stays selected: every frame step selects GL_MODELVIEW itself.
}
