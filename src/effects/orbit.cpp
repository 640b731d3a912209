// orbit.cpp -- 70 to 85 s: sixteen spinning cubes in two rings before a backdrop; the rings turn
// in opposite directions and breathe, one widening while the other narrows
#include "orbit.h"

#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>

OrbitState orbit;

namespace {

constexpr float ORBIT_SPIN_STEP = 0.5f;
constexpr float ORBIT_ROLL_STEP = 0.75f;
constexpr float ORBIT_RADIUS_STEP = 0.2f;
constexpr float ORBIT_RADIUS_TOP = 5.0f;    // turns down once at or above (after the step)
constexpr float ORBIT_RADIUS_BOTTOM = 0.0f; // turns up once at or below (after the step)
constexpr float ORBIT_DEPTH = -10.0f;

// One cube: its direction from the centre (each of dx, dy is -1, 0 or 1),
// its distance along that direction, base + r_sign * r, its image and which
// way its ring turns.
struct OrbitCube {
    float dx, dy;
    float base, r_sign;
    int slot;
    float roll_sign;
};

// Two rings of eight, each from the positive x axis counter-clockwise in
// steps of 45 degrees, axis and diagonal cubes alternating. The first widens
// as r grows, the second narrows; they turn in opposite directions.
constexpr std::array<OrbitCube, 16> ORBIT_CUBES = {{
    {+1, 0, 4.0f, +1, TEX_LOGO, +1},
    {+1, +1, 1.5f, +1, TEX_NIEBLA, +1},
    {0, +1, 4.0f, +1, TEX_LOGO, +1},
    {-1, +1, 1.5f, +1, TEX_NIEBLA, +1},
    {-1, 0, 4.0f, +1, TEX_LOGO, +1},
    {-1, -1, 1.5f, +1, TEX_NIEBLA, +1},
    {0, -1, 4.0f, +1, TEX_LOGO, +1},
    {+1, -1, 1.5f, +1, TEX_NIEBLA, +1},

    {+1, 0, 7.0f, -1, TEX_COCO1, -1},
    {+1, +1, 4.5f, -1, TEX_COCO2, -1},
    {0, +1, 7.0f, -1, TEX_COCO1, -1},
    {-1, +1, 4.5f, -1, TEX_COCO2, -1},
    {-1, 0, 7.0f, -1, TEX_COCO1, -1},
    {-1, -1, 4.5f, -1, TEX_COCO2, -1},
    {0, -1, 7.0f, -1, TEX_COCO1, -1},
    {+1, -1, 4.5f, -1, TEX_COCO2, -1},
}};

// One step of the breathing: the bound is tested on the value just
// computed, so the radius overshoots 5 and 0 before it turns.
void orbit_breathe() {
    if (orbit.growing) {
        orbit.radius += ORBIT_RADIUS_STEP;
        if (orbit.radius >= ORBIT_RADIUS_TOP) {
            orbit.growing = false;
        }
    } else {
        orbit.radius -= ORBIT_RADIUS_STEP;
        if (orbit.radius <= ORBIT_RADIUS_BOTTOM) {
            orbit.growing = true;
        }
    }
}

// One cube at (x, y) of a ring turned by roll, spun by spin about its own
// vertical edge, at depth 10 before the viewer.
void draw_orbit_cube(float x, float y, int slot, float spin, float roll) {
    glLoadIdentity();
    glRotatef(roll, 0.0f, 0.0f, 1.0f); // before the translation: turns the place about the centre
    glTranslatef(x, y, ORBIT_DEPTH);
    glRotatef(spin, 0.0f, 1.0f, 0.0f); // about the cube's origin: its right front vertical edge
    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    glCallList(display_lists.cube);
}

} // namespace

void orbit_frame(std::uint32_t, int) {
    frame_begin();

    // The full width, with a band of the clear colour (about 14 lines) above and below.
    draw_wide_backdrop(TEX_MIVO);

    orbit.spin += ORBIT_SPIN_STEP;
    orbit.roll += ORBIT_ROLL_STEP;
    orbit_breathe();

    // Blending and the depth test are as the Pong scene's last re-arm of the
    // particle pool left them: additive, no depth test. The cubes add onto
    // the backdrop and onto each other; only culling hides their far faces.
    for (const OrbitCube& cube : ORBIT_CUBES) {
        const float distance = cube.base + cube.r_sign * orbit.radius;
        draw_orbit_cube(cube.dx * distance, cube.dy * distance, cube.slot, orbit.spin,
                        cube.roll_sign * orbit.roll);
    }
    SDL_GL_SwapBuffers();
}
