// particles.cpp -- the particle pool: re-armed all at once, drawn and moved one step per call
//
// The pool has no place of its own: each caller sets up its modelview matrix,
// may draw the same pool several times per frame at different places, and
// every call advances the whole pool one more step. The scenes after a
// fountain inherit the additive state that particles_reset leaves.
#include "particles.h"

#include "assets/textures.h"

#include <SDL_opengl.h>

#include <array>
#include <cstdlib>
#include <cstring>

Particle particles[MAX_PARTICLES] = {};

namespace {

constexpr double PARTICLE_SLOWDOWN = 1.0;
constexpr double PARTICLE_VELOCITY_DIVISOR = PARTICLE_SLOWDOWN * 1000.0;
constexpr float PARTICLE_SPEED_X = 1.0f;
constexpr float PARTICLE_SPEED_Y = 1.0f;
constexpr float PARTICLE_Z_OFFSET = -40.0f;
constexpr int PARTICLE_REBIRTH_COLOR = 1;

// Constants of the arithmetic below, as 32-bit floats.
constexpr float DECAY_UNIT = 0.001f; // per point of rand() % 100
constexpr float DECAY_BASE = 0.003f;
constexpr float DRIFT = 0.01f; // added to ay and ax every step
constexpr float START_AY = -0.8f;

struct Color {
    float r, g, b;
};

// A reset gives row 0, a rebirth row PARTICLE_REBIRTH_COLOR; no other row is read.
constexpr std::array<Color, 12> PARTICLE_PALETTE = {{
    {1.0f, 0.5f, 0.5f},
    {1.0f, 0.75f, 0.5f},
    {1.0f, 1.0f, 0.5f},
    {0.75f, 1.0f, 0.5f},
    {0.5f, 1.0f, 0.5f},
    {0.5f, 1.0f, 0.75f},
    {0.5f, 1.0f, 1.0f},
    {0.5f, 0.75f, 1.0f},
    {0.5f, 0.5f, 1.0f},
    {0.75f, 0.5f, 1.0f},
    {1.0f, 0.5f, 1.0f},
    {1.0f, 0.5f, 0.75f},
}};

// glibc's rand() is random() on a 128-byte state seeded with 1; the same
// state set up privately gives the same sequence, out of everyone else's reach.
struct PoolRandom {
    random_data data;
    char state[128];
    PoolRandom() {
        std::memset(&data, 0, sizeof data); // initstate_r reads data.state
        initstate_r(1, state, sizeof state, &data);
    }
};

PoolRandom& pool_random() {
    static PoolRandom random;
    return random;
}

// One step of the update arithmetic: a + b in double, stored as a float.
float add(float a, double b) {
    return static_cast<float>(static_cast<double>(a) + b);
}

// 0.003 plus 0 to 99 thousandths.
float random_decay() {
    return static_cast<float>((particles_rand() % 100) * static_cast<double>(DECAY_UNIT) +
                              static_cast<double>(DECAY_BASE));
}

void set_color(Particle& p, const Color& c) {
    p.r = c.r;
    p.g = c.g;
    p.b = c.b;
}

} // namespace

int particles_rand() {
    std::int32_t value = 0;
    random_r(&pool_random().data, &value);
    return value;
}

void particles_reset(int slot) {
    glFrontFace(GL_CCW);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[slot]);

    // Four draws per particle, always in this order: decay, vx, vy, vz.
    // The position is left where it was.
    for (Particle& p : particles) {
        p.active = 1;
        p.life = 1.0f;
        p.decay = random_decay();
        set_color(p, PARTICLE_PALETTE[0]);
        p.vx = static_cast<float>((particles_rand() % 50 - 26) * 10); // -260 to 230
        p.vy = static_cast<float>((particles_rand() % 50 - 25) * 10); // -250 to 240
        p.vz = static_cast<float>((particles_rand() % 50 - 25) * 10); // -250 to 240
        p.ax = 0.0f;
        p.ay = START_AY;
        p.az = 0.0f;
    }
}

void particles_draw() {
    for (Particle& p : particles) {
        if (!p.active) {
            continue;
        }
        // Drawn where it stands before this step moves it, faded by its life.
        glColor4f(p.r, p.g, p.b, p.life);
        const float z = p.z + PARTICLE_Z_OFFSET;
        glBegin(GL_TRIANGLE_STRIP); // counter-clockwise seen from +z: a front face
        glTexCoord2f(1, 1);
        glVertex3f(p.x + 0.5f, p.y + 0.5f, z);
        glTexCoord2f(0, 1);
        glVertex3f(p.x - 0.5f, p.y + 0.5f, z);
        glTexCoord2f(1, 0);
        glVertex3f(p.x + 0.5f, p.y - 0.5f, z);
        glTexCoord2f(0, 0);
        glVertex3f(p.x - 0.5f, p.y - 0.5f, z);
        glEnd();

        p.x = add(p.x, p.vx / PARTICLE_VELOCITY_DIVISOR);
        p.y = add(p.y, p.vy / PARTICLE_VELOCITY_DIVISOR);
        p.z = add(p.z, p.vz / PARTICLE_VELOCITY_DIVISOR);
        p.vx = add(p.vx, p.ax);
        p.vy = add(p.vy, p.ay);
        p.vz = add(p.vz, p.az);
        p.life = add(p.life, -static_cast<double>(p.decay));

        // Strictly below zero: a particle at exactly 0 is drawn once more,
        // invisible, and reborn on the next step. The acceleration is kept.
        if (p.life < 0.0f) {
            p.life = 1.0f;
            p.decay = random_decay();
            p.x = p.y = p.z = 0.0f;
            p.vx = static_cast<float>((particles_rand() % 60 - 32) + PARTICLE_SPEED_X); // -31 to 28
            p.vy = static_cast<float>((particles_rand() % 60 - 30) + PARTICLE_SPEED_Y); // -29 to 30
            p.vz = static_cast<float>(particles_rand() % 60 - 30);                      // -30 to 29
            set_color(p, PARTICLE_PALETTE[PARTICLE_REBIRTH_COLOR]);
        }

        // The drift is never undone but by a reset: ax and ay grow without bound.
        p.ay = add(p.ay, DRIFT);
        p.ax = add(p.ax, DRIFT);
    }
}
