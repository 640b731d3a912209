// particles.h -- the one pool of 1000 textured particles that every fountain of the demo draws
#pragma once

constexpr int MAX_PARTICLES = 1000;

// One particle. The fields keep this order; every update is computed in
// double precision and rounded to a 32-bit float when it is stored.
struct Particle {
    bool active;      // drawn and moved; set by particles_reset, never cleared
    float life;       // 1 at birth, falls by decay every step; also the alpha
    float decay;      // taken from life every step
    float r, g, b;    // colour
    float x, y, z;    // position, relative to the fountain's origin
    float vx, vy, vz; // velocity, in thousandths of a unit per step
    float ax, ay, az; // acceleration, added to the velocity every step
};

// All zero at program start: every particle inactive, at the origin.
extern Particle particles[MAX_PARTICLES];

// Re-arms all 1000 particles and sets the additive fountain state: blending
// (GL_SRC_ALPHA, GL_ONE), no depth test, texturing on, textures[slot] bound.
// Positions are kept: a re-armed pool goes on from where it stood.
void particles_reset(int slot);

// Draws every active particle in the caller's current modelview frame, about
// depth -40 of it, then advances each one step. Binds nothing and sets no
// blending; leaves the current colour at the last particle's, the current
// texture coordinate at (0, 0) and no client array enabled.
void particles_draw();

// Sends the pool's squares the ways particles_draw sends them (the first alone in the current
// colour, the rest with the colour array), all at one spot of an identity modelview frame:
// wholly inside the view, across its corner, wholly outside. Moves no particle: the rehearsals
// of the scenes' state (prepare.cpp) draw the pool this way, before the first frame and in the
// still.
// Leaves the current colour and texture coordinate at the last square's.
void particles_send_sample();

// The pool's own random numbers: the sequence of the C library's unseeded
// rand() in a fresh process, drawn from a private state so that no library
// that calls rand() (the synthesizer does, tens of thousands of times) moves a particle.
int particles_rand();
