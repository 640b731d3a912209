// particles.cpp -- the particle pool: re-armed all at once, drawn and moved one step per call
//
// The pool has no place of its own: each caller sets up its modelview matrix,
// may draw the same pool several times per frame at different places, and
// every call advances the whole pool one more step. The scenes after a
// fountain inherit the additive state that particles_reset leaves. A call
// sends its squares as vertex arrays, in as few draws as give the pixels of
// one triangle strip per particle.
#include "particles.h"

#include "assets/textures.h"

#include <SDL_opengl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// One corner of a square as the GL is given it.
struct PoolVertex {
    GLfloat s, t;       // texture coordinate
    GLfloat r, g, b, a; // the particle's colour and life
    GLfloat x, y, z;
};

// A square is the strip's two triangles (c0, c1, c2), (c2, c1, c3) of its
// corners c0 to c3: the very triangles, in the very order, that a
// GL_TRIANGLE_STRIP of those corners gives.
constexpr int VERTICES_PER_SQUARE = 6;
PoolVertex pool_vertices[MAX_PARTICLES * VERTICES_PER_SQUARE]; // this call's squares, in order

// A square wholly inside the view volume by at least this share of w, in
// clip coordinates: far beyond the rounding of the GL's own transform.
constexpr double CLIP_MARGIN = 1e-4;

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

// The C library's rand() as glibc has it, never seeded: an additive feedback generator,
// each word the sum of the words 3 and 31 before it, the first 31 made from the seed 1 by
// 16807 * w mod (2^31 - 1), the first 310 sums thrown away, each value a sum without its
// lowest bit. Written out here, the pool's sequence is out of every library's reach (a
// synthesizer calls rand() tens of thousands of times) and the same under any C library
// (the web page's has a rand() of its own).
struct PoolRandom {
    static constexpr int LAG_SHORT = 3;
    static constexpr int LAG_LONG = 31;
    static constexpr int DISCARDED = 310;
    std::array<std::uint32_t, LAG_LONG> words{}; // the last 31 words, a ring
    // The oldest word, replaced next. The seed's words stand for the 31 before the first
    // sum, which is the fourth of them plus the first.
    int next = LAG_SHORT;

    PoolRandom() {
        std::int64_t word = 1;
        words[0] = 1;
        for (int i = 1; i < LAG_LONG; ++i) {
            word = 16807 * word % 2147483647;
            words[i] = static_cast<std::uint32_t>(word);
        }
        for (int i = 0; i < DISCARDED; ++i) {
            draw();
        }
    }

    std::uint32_t draw() {
        const int short_lag = (next + LAG_LONG - LAG_SHORT) % LAG_LONG;
        words[next] += words[short_lag]; // the word 31 back plus the word 3 back
        const std::uint32_t sum = words[next];
        next = (next + 1) % LAG_LONG;
        return sum >> 1;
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

void write_square(PoolVertex* v, const Particle& p) {
    const float z = p.z + PARTICLE_Z_OFFSET;
    const float left = p.x - 0.5f, right = p.x + 0.5f;
    const float bottom = p.y - 0.5f, top = p.y + 0.5f;
    const PoolVertex c0 = {1, 1, p.r, p.g, p.b, p.life, right, top, z};
    const PoolVertex c1 = {0, 1, p.r, p.g, p.b, p.life, left, top, z};
    const PoolVertex c2 = {1, 0, p.r, p.g, p.b, p.life, right, bottom, z};
    const PoolVertex c3 = {0, 0, p.r, p.g, p.b, p.life, left, bottom, z};
    v[0] = c0; // counter-clockwise seen from +z: front faces
    v[1] = c1;
    v[2] = c2;
    v[3] = c2;
    v[4] = c1;
    v[5] = c3;
}

// One step of a particle, after it was drawn where it stood.
void step_particle(Particle& p) {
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

// The projection times the modelview: eye space straight to clip space, column-major.
struct ClipMatrix {
    double m[16];
};

ClipMatrix clip_matrix_now() {
    GLfloat modelview[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    ClipMatrix c{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += static_cast<double>(projection[k * 4 + row]) *
                       static_cast<double>(modelview[col * 4 + k]);
            }
            c.m[col * 4 + row] = sum;
        }
    }
    return c;
}

bool corner_inside(const ClipMatrix& c, const PoolVertex& v) {
    const double* m = c.m;
    const double x = v.x, y = v.y, z = v.z;
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    const double limit = cw * (1.0 - CLIP_MARGIN);
    return limit > 0 && std::abs(cx) < limit && std::abs(cy) < limit && std::abs(cz) < limit;
}

// Whether no corner of the square needs the clipper: no edge of the screen,
// no near or far plane crosses it, and it is not wholly outside either.
bool square_inside(const ClipMatrix& c, const PoolVertex* v) {
    return corner_inside(c, v[0]) && corner_inside(c, v[1]) && corner_inside(c, v[2]) &&
           corner_inside(c, v[5]);
}

// Sends the first `count` squares of pool_vertices as vertex arrays, with the
// pixels the squares' strips, one glBegin each, give:
// - Mesa takes the colour of the first strip after a state change as a
//   constant and interpolates it across every later one, so the first square
//   goes alone in the current colour, the rest with a colour array;
// - with a depth buffer llvmpipe has no guard band, and one square that needs
//   the clipper can send every square of its draw through it. The squares go
//   in runs, in order: squares wholly inside, then squares that are not, and
//   so on, so that no square wholly inside is drawn with one that is not.
//   A run of squares that are not is one draw, not a draw each: they pass
//   the clipper either way, and every draw costs.
// The current colour and texture coordinate are left as the last strip left
// them (the scenes after a fountain draw with that colour), the arrays off.
void send_squares(int count) {
    const ClipMatrix clip = clip_matrix_now();
    glVertexPointer(3, GL_FLOAT, sizeof(PoolVertex), &pool_vertices[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(PoolVertex), &pool_vertices[0].s);
    glColorPointer(4, GL_FLOAT, sizeof(PoolVertex), &pool_vertices[0].r);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    const PoolVertex& first = pool_vertices[0];
    glColor4f(first.r, first.g, first.b, first.a);
    glDrawArrays(GL_TRIANGLES, 0, VERTICES_PER_SQUARE);

    glEnableClientState(GL_COLOR_ARRAY);
    for (int start = 1; start < count;) {
        const bool inside = square_inside(clip, &pool_vertices[start * VERTICES_PER_SQUARE]);
        int end = start + 1;
        while (end < count &&
               square_inside(clip, &pool_vertices[end * VERTICES_PER_SQUARE]) == inside) {
            ++end;
        }
        glDrawArrays(GL_TRIANGLES, start * VERTICES_PER_SQUARE,
                     (end - start) * VERTICES_PER_SQUARE);
        start = end;
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    const PoolVertex& last = pool_vertices[count * VERTICES_PER_SQUARE - 1];
    glColor4f(last.r, last.g, last.b, last.a);
    glTexCoord2f(last.s, last.t);
}

// Where particles_send_sample puts the pool's squares, in an identity modelview frame, where
// the view reaches 30.8 to either side and 23.1 up and down at the pool's depth: all of them at
// one spot, as a fountain's first frame after a reset has them, wholly inside the view, across
// its corner, and wholly outside. The driver's code for a draw depends on how many of its
// squares need the clipper: a few samples across the edges left it still to make at the
// opening's first fountain frame.
constexpr std::array<std::array<float, 2>, 3> SAMPLE_AT = {{
    {0.0f, 0.0f},
    {30.8f, 23.1f},
    {40.0f, 30.0f},
}};

} // namespace

int particles_rand() {
    return static_cast<int>(pool_random().draw());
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
        p.active = true;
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
    // Drawn where it stands before this step moves it, faded by its life:
    // the squares of this call are written first, then sent all at once.
    int count = 0;
    for (Particle& p : particles) {
        if (!p.active) {
            continue;
        }
        write_square(&pool_vertices[static_cast<std::size_t>(count) * VERTICES_PER_SQUARE], p);
        ++count;
        step_particle(p);
    }
    if (count == 0) {
        return; // before the first reset: not one GL call
    }
    send_squares(count);
}

void particles_send_sample() {
    // Written where a draw's squares go, which every particles_draw writes afresh before it
    // sends them: no particle is moved or read.
    for (const auto& at : SAMPLE_AT) {
        Particle p{};
        p.x = at[0];
        p.y = at[1];
        p.life = 1.0f;
        set_color(p, PARTICLE_PALETTE[0]);
        for (int i = 0; i < MAX_PARTICLES; ++i) {
            write_square(&pool_vertices[static_cast<std::size_t>(i) * VERTICES_PER_SQUARE], p);
        }
        send_squares(MAX_PARTICLES);
    }
}
