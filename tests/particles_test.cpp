// particles_test.cpp -- the particle pool: its state and arithmetic, its random numbers, and what
// it draws, read back from the GL's feedback mode and from real pixels
//
// The pool is one for the whole process, as in the demo: the first case sees it
// as it is at program start, every later one begins with a reset. A generator
// of the test's own, set up as the pool's is, runs beside it, so every case can
// tell exactly how many values the pool has drawn.
#include "gl_test.h"

#include "assets/textures.h"
#include "display.h"
#include "effects/particles.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The same set-up as the pool's generator: glibc's rand() state seeded with 1.
struct Mirror {
    random_data data;
    char state[128];
    Mirror() {
        std::memset(&data, 0, sizeof data);
        initstate_r(1, state, sizeof state, &data);
    }
    int next() {
        std::int32_t value = 0;
        random_r(&data, &value);
        return value;
    }
};

Mirror& mirror() {
    static Mirror m;
    return m;
}

void mirror_skip(int count) {
    for (int i = 0; i < count; ++i) {
        mirror().next();
    }
}

// The pool has drawn as many values as the mirror: their next values agree.
void expect_pool_in_step(const char* what) {
    EXPECT_EQ(particles_rand(), mirror().next()) << what;
}

// Brings the mirror to where the pool stands, whatever an earlier case drew:
// two values of the pool, found in a row in the mirror's sequence.
void resync_mirror() {
    const int first = particles_rand(), second = particles_rand();
    int previous = mirror().next();
    for (long i = 0; i < 100000000; ++i) {
        const int current = mirror().next();
        if (previous == first && current == second) {
            return;
        }
        previous = current;
    }
    FAIL() << "the pool's values are not in rand()'s sequence";
}

// What a reset or a rebirth makes of four values, in the order they are drawn.
float decay_of(int value) {
    return static_cast<float>((value % 100) * static_cast<double>(0.001f) +
                              static_cast<double>(0.003f));
}

// One step of the pool, following the values it draws: four per rebirth.
void draw_and_follow() {
    for (const Particle& p : particles) {
        if (p.active &&
            static_cast<float>(static_cast<double>(p.life) - static_cast<double>(p.decay)) < 0.0f) {
            mirror_skip(4);
        }
    }
    particles_draw();
}

void reset_and_follow() {
    particles_reset(TEX_PART);
    mirror_skip(4 * MAX_PARTICLES);
}

// ---- What the GL was given: feedback mode, after transform and clipping ----

struct FeedbackVertex {
    float x, y, z;    // window coordinates, y from the bottom
    float r, g, b, a; // the vertex colour, before texturing
};
using FeedbackPolygon = std::vector<FeedbackVertex>;

// The polygons each call of draw() produced, one list per call, in order.
std::vector<std::vector<FeedbackPolygon>> feedback_of(void (*draw)(), int calls) {
    static std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    for (int i = 0; i < calls; ++i) {
        glPassThrough(static_cast<GLfloat>(i));
        draw();
    }
    const GLint size = glRenderMode(GL_RENDER);
    std::vector<std::vector<FeedbackPolygon>> result;
    for (GLint i = 0; i < size;) {
        const auto token = static_cast<GLint>(buffer[static_cast<std::size_t>(i++)]);
        if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
            result.emplace_back();
        } else if (token == GL_POLYGON_TOKEN) {
            const auto count = static_cast<int>(buffer[static_cast<std::size_t>(i++)]);
            FeedbackPolygon polygon;
            for (int v = 0; v < count; ++v, i += 7) {
                const GLfloat* f = &buffer[static_cast<std::size_t>(i)];
                polygon.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
            }
            result.back().push_back(polygon);
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return result;
}

// Eye-space x, y at depth -40 of a window point: 60 degrees vertical field of
// view, 800 x 600.
constexpr double UNITS_PER_PIXEL_AT_40 = 40.0 * 0.5773502691896258 / 300.0;
double eye_x(double window_x) {
    return (window_x - 400.0) * UNITS_PER_PIXEL_AT_40;
}
double eye_y(double window_y) {
    return (window_y - 300.0) * UNITS_PER_PIXEL_AT_40;
}

// The centre of a list of polygons, in eye units at depth -40.
struct Centre {
    double x, y;
};
Centre centre_of(const std::vector<FeedbackPolygon>& polygons) {
    double x = 0, y = 0;
    int n = 0;
    for (const FeedbackPolygon& polygon : polygons) {
        for (const FeedbackVertex& v : polygon) {
            x += v.x;
            y += v.y;
            ++n;
        }
    }
    return {eye_x(x / n), eye_y(y / n)};
}

// Only `index` stays active: a fixture to follow one particle.
void keep_only(int index) {
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        particles[i].active = i == index ? 1 : 0;
    }
}

// The caller's frame: the identity modelview, a cleared black frame.
void identity_frame() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

class Particles : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_test_display_init();
        ASSERT_TRUE(gl_test_open());
        identity_frame();
        resync_mirror();
    }
};

constexpr Rgb BLACK = {0, 0, 0};
constexpr int SCREEN_PIXELS = SCREEN_WIDTH * SCREEN_HEIGHT;

} // namespace

// Must stay the first case: it is the only one that sees the pool untouched.
TEST_F(Particles, BeforeAnyResetNothingIsDrawnThenTheFirstDrawPutsAllAtTheOrigin) {
    static const Particle ZERO[MAX_PARTICLES] = {};
    ASSERT_EQ(std::memcmp(particles, ZERO, sizeof ZERO), 0) << "the pool is all zero at start";

    // Before any reset: no primitive, no colour, no value drawn, nothing moved.
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_TRUE(feedback_of(particles_draw, 1).at(0).empty());
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    identity_frame();
    particles_draw();
    EXPECT_EQ(frame_count(gl_read_frame(), BLACK, 0), SCREEN_PIXELS);
    EXPECT_EQ(std::memcmp(particles, ZERO, sizeof ZERO), 0);
    expect_pool_in_step("no value drawn before a reset");

    reset_and_follow();
    expect_pool_in_step("a reset draws exactly four values per particle");

    // The first draw, twice from the same pool: once into feedback, once into pixels.
    Particle rearmed[MAX_PARTICLES];
    std::memcpy(rearmed, particles, sizeof rearmed);
    const auto drawn = feedback_of(particles_draw, 1).at(0);
    ASSERT_EQ(drawn.size(), 2u * MAX_PARTICLES) << "two triangles per particle";
    for (const FeedbackPolygon& triangle : drawn) {
        ASSERT_EQ(triangle.size(), 3u);
        for (const FeedbackVertex& v : triangle) {
            ASSERT_NEAR(std::abs(eye_x(v.x)), 0.5, 1e-3);
            ASSERT_NEAR(std::abs(eye_y(v.y)), 0.5, 1e-3);
            ASSERT_FLOAT_EQ(v.r, 1.0f);
            ASSERT_FLOAT_EQ(v.g, 0.5f);
            ASSERT_FLOAT_EQ(v.b, 0.5f);
            ASSERT_FLOAT_EQ(v.a, 1.0f);
        }
    }
    std::memcpy(particles, rearmed, sizeof rearmed); // the first step did no rebirth

    // On pixels: one 1 x 1 square at depth -40 in the centre, 13 pixels wide,
    // the image of slot 14 tinted (1, 0.5, 0.5), added up a thousand times.
    identity_frame();
    particles_draw();
    const auto frame = gl_read_frame();
    const Rgb tint = {slot_color(TEX_PART).r, slot_color(TEX_PART).g / 2,
                      slot_color(TEX_PART).b / 2};
    const Rgb summed = {std::min(255, tint.r * 1000), std::min(255, tint.g * 1000),
                        std::min(255, tint.b * 1000)};
    EXPECT_TRUE(near(frame_pixel(frame, 400, 300), summed));
    EXPECT_TRUE(near(frame_pixel(frame, 395, 305), summed));
    EXPECT_EQ(frame_pixel(frame, 392, 300), BLACK) << "nothing beyond half a unit";
    EXPECT_EQ(frame_pixel(frame, 400, 308), BLACK);
    const int lit = SCREEN_PIXELS - frame_count(frame, BLACK, 0);
    EXPECT_NEAR(lit, 13 * 13, 2 * 13 + 1);
    save_frame_on_failure(frame, "particles_test_first_draw");
}

TEST_F(Particles, AResetRearmsEveryParticleWhereItStandsAndLeavesTheFountainState) {
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        particles[i] = {};
        particles[i].x = static_cast<float>(i);
        particles[i].y = -0.5f * static_cast<float>(i);
        particles[i].z = 0.25f * static_cast<float>(i);
        particles[i].life = -3.0f;
        particles[i].ax = 7.0f;
    }
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClearDepth(0.5);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_LOGO]);

    particles_reset(TEX_PART);
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        const Particle& p = particles[i];
        // Four values per particle, in the order decay, vx, vy, vz.
        const int decay = mirror().next(), vx = mirror().next(), vy = mirror().next(),
                  vz = mirror().next();
        ASSERT_EQ(p.active, 1) << i;
        ASSERT_EQ(p.life, 1.0f) << i;
        ASSERT_EQ(p.decay, decay_of(decay)) << i;
        ASSERT_EQ(p.vx, static_cast<float>((vx % 50 - 26) * 10)) << i;
        ASSERT_EQ(p.vy, static_cast<float>((vy % 50 - 25) * 10)) << i;
        ASSERT_EQ(p.vz, static_cast<float>((vz % 50 - 25) * 10)) << i;
        ASSERT_EQ(p.r, 1.0f);
        ASSERT_EQ(p.g, 0.5f);
        ASSERT_EQ(p.b, 0.5f);
        ASSERT_EQ(p.ax, 0.0f) << i;
        ASSERT_EQ(p.ay, -0.8f) << i;
        ASSERT_EQ(p.az, 0.0f) << i;
        ASSERT_EQ(p.x, static_cast<float>(i)) << "the position is kept";
        ASSERT_EQ(p.y, -0.5f * static_cast<float>(i));
        ASSERT_EQ(p.z, 0.25f * static_cast<float>(i));
        ASSERT_GE(p.decay, decay_of(0));
        ASSERT_LE(p.decay, decay_of(99));
    }
    expect_pool_in_step("exactly 4000 values");

    // The state every fountain is drawn with, and the scenes after it inherit.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), textures[TEX_PART]);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
    EXPECT_EQ(value, GL_NICEST);
    glGetIntegerv(GL_POINT_SMOOTH_HINT, &value);
    EXPECT_EQ(value, GL_NICEST);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);
}

TEST_F(Particles, AStepMovesThenAcceleratesThenAgesThenDrifts) {
    reset_and_follow();
    Particle& p = particles[0];
    p.x = 1.0f;
    p.y = 2.0f;
    p.z = -3.0f;
    p.vx = 7.0f;
    p.vy = -120.0f;
    p.vz = 33.0f;
    p.ax = 0.3f;
    p.ay = -0.8f;
    p.az = 0.125f;
    p.life = 0.75f;
    p.decay = 0.07f;
    const Particle before = p;
    draw_and_follow();
    // Computed in double, stored as 32-bit floats; the move uses the old velocity.
    auto stored = [](double v) { return static_cast<float>(v); };
    EXPECT_EQ(p.x, stored(1.0 + 7.0 / 1000.0));
    EXPECT_EQ(p.y, stored(2.0 + -120.0 / 1000.0));
    EXPECT_EQ(p.z, stored(-3.0 + 33.0 / 1000.0));
    EXPECT_EQ(p.vx, stored(7.0 + static_cast<double>(0.3f)));
    EXPECT_EQ(p.vy, stored(-120.0 + static_cast<double>(-0.8f)));
    EXPECT_EQ(p.vz, stored(33.0 + 0.125));
    EXPECT_EQ(p.life, stored(static_cast<double>(0.75f) - static_cast<double>(0.07f)));
    // The drift comes after the acceleration was used: ay, then ax.
    EXPECT_EQ(p.ax, stored(static_cast<double>(0.3f) + static_cast<double>(0.01f)));
    EXPECT_EQ(p.ay, stored(static_cast<double>(-0.8f) + static_cast<double>(0.01f)));
    EXPECT_EQ(p.az, 0.125f);
    EXPECT_EQ(p.decay, before.decay);
    EXPECT_EQ(p.r, before.r);
    expect_pool_in_step("no rebirth, no value");
}

TEST_F(Particles, ARebirthDrawsFourValuesAndStartsAtTheOriginInTheRebirthColour) {
    reset_and_follow();
    for (Particle& p : particles) {
        p.life = 0.5f;
        p.decay = 0.25f;
        p.x = 4.0f;
        p.z = 0.0f;
    }
    const int reborn[] = {10, 20};
    for (int i : reborn) {
        particles[i].life = 0.001f;
        particles[i].decay = 0.5f;
        particles[i].ax = 2.0f;
        particles[i].ay = 3.0f;
        particles[i].az = -1.0f;
    }
    particles_draw();
    for (int i : reborn) {
        const Particle& p = particles[i];
        const int decay = mirror().next(), vx = mirror().next(), vy = mirror().next(),
                  vz = mirror().next();
        EXPECT_EQ(p.life, 1.0f) << i;
        EXPECT_EQ(p.decay, decay_of(decay)) << i;
        EXPECT_EQ(p.x, 0.0f) << i;
        EXPECT_EQ(p.y, 0.0f) << i;
        EXPECT_EQ(p.z, 0.0f) << i;
        EXPECT_EQ(p.vx, static_cast<float>(vx % 60 - 32 + 1)) << i;
        EXPECT_EQ(p.vy, static_cast<float>(vy % 60 - 30 + 1)) << i;
        EXPECT_EQ(p.vz, static_cast<float>(vz % 60 - 30)) << i;
        EXPECT_EQ(p.r, 1.0f);
        EXPECT_EQ(p.g, 0.75f);
        EXPECT_EQ(p.b, 0.5f);
        // The acceleration is kept, and drifts like everyone's.
        EXPECT_EQ(p.ax, static_cast<float>(2.0 + static_cast<double>(0.01f)));
        EXPECT_EQ(p.ay, static_cast<float>(3.0 + static_cast<double>(0.01f)));
        EXPECT_EQ(p.az, -1.0f);
    }
    EXPECT_EQ(particles[11].life, 0.25f);
    EXPECT_NE(particles[11].x, 0.0f);
    EXPECT_EQ(particles[11].g, 0.5f) << "the others keep their colour";
    expect_pool_in_step("four values per rebirth, none for the rest");

    // The reborn particle shows on the next call at the origin, opaque, in (1, 0.75, 0.5).
    keep_only(10);
    const auto drawn = feedback_of(particles_draw, 1).at(0);
    ASSERT_EQ(drawn.size(), 2u);
    const Centre c = centre_of(drawn);
    EXPECT_NEAR(c.x, 0.0, 1e-3);
    EXPECT_NEAR(c.y, 0.0, 1e-3);
    EXPECT_FLOAT_EQ(drawn[0][0].g, 0.75f);
    EXPECT_FLOAT_EQ(drawn[0][0].a, 1.0f);
}

TEST_F(Particles, LifeBroughtToExactlyZeroIsDrawnOnceMoreInvisibleThenReborn) {
    reset_and_follow();
    keep_only(999);
    Particle& p = particles[999];
    p.life = 0.5f;
    p.decay = 0.5f;
    p.x = 2.0f;
    p.y = 1.0f;
    p.z = 0.0f;
    p.vx = p.vy = p.vz = 0.0f;
    particles_draw();
    EXPECT_EQ(p.life, 0.0f);
    EXPECT_EQ(p.x, 2.0f) << "not reborn";
    expect_pool_in_step("0 is not below 0");

    const auto last = feedback_of(particles_draw, 1).at(0);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_FLOAT_EQ(last[0][0].a, 0.0f) << "drawn with alpha 0";
    EXPECT_NEAR(centre_of(last).x, 2.0, 1e-3);
    EXPECT_EQ(p.life, 1.0f) << "reborn on the step after";
    EXPECT_EQ(p.x, 0.0f);
    mirror_skip(4);
    expect_pool_in_step("the rebirth drew four values");
}

TEST_F(Particles, ThreeDrawsInOneFrameShowThreeSuccessiveStates) {
    reset_and_follow();
    keep_only(0);
    Particle& p = particles[0];
    p = {1,    1.0f,    0.01f, 1.0f, 0.5f, 0.5f, -1.0f, 0.0f,
         0.0f, 1000.0f, 0.0f,  0.0f, 0.0f, 0.0f, 0.0f};
    // One unit per step to the right; the first step's drift only reaches the third.
    const auto frames = feedback_of(particles_draw, 3);
    ASSERT_EQ(frames.size(), 3u);
    const double expected_x[] = {-1.0, 0.0, 1.0};
    const float expected_alpha[] = {1.0f, 0.99f, 0.98f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(frames[static_cast<std::size_t>(i)].size(), 2u);
        const Centre c = centre_of(frames[static_cast<std::size_t>(i)]);
        EXPECT_NEAR(c.x, expected_x[i], 1e-3) << "draw " << i;
        EXPECT_NEAR(c.y, 0.0, 1e-3) << "draw " << i;
        EXPECT_NEAR(frames[static_cast<std::size_t>(i)][0][0].a, expected_alpha[i], 1e-6);
    }
    EXPECT_NEAR(p.x, 2.0 + 0.01 / 1000.0, 1e-6) << "three steps taken";
    EXPECT_NEAR(p.life, 0.97, 1e-6);
}

TEST_F(Particles, AfterEightyStepsTheDriftHasCancelledThePullAndPushesRight) {
    for (Particle& p : particles) {
        p.active = 1;
    }
    reset_and_follow();
    for (int step = 0; step < 80; ++step) {
        draw_and_follow();
    }
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        ASSERT_NEAR(particles[i].ay, 0.0f, 1e-4) << i << ", reborn or not";
        ASSERT_NEAR(particles[i].ax, 0.8f, 1e-4) << i;
        ASSERT_EQ(particles[i].az, 0.0f) << i;
    }
    expect_pool_in_step("four values for each of the rebirths");
}

// ---- The same pixels as one strip per particle ----

namespace {

// The pool sent the plain way, one glBegin(GL_TRIANGLE_STRIP) per particle:
// the reference the batched draw must match byte for byte. Draws only.
void strips_draw() {
    for (const Particle& p : particles) {
        if (!p.active) {
            continue;
        }
        glColor4f(p.r, p.g, p.b, p.life);
        const float z = p.z + -40.0f;
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(1, 1);
        glVertex3f(p.x + 0.5f, p.y + 0.5f, z);
        glTexCoord2f(0, 1);
        glVertex3f(p.x - 0.5f, p.y + 0.5f, z);
        glTexCoord2f(1, 0);
        glVertex3f(p.x + 0.5f, p.y - 0.5f, z);
        glTexCoord2f(0, 0);
        glVertex3f(p.x - 0.5f, p.y - 0.5f, z);
        glEnd();
    }
}

// A soft round spot whose red and green follow s and t: an image that shows
// every texel of a square where it lands, and which way up it stands.
std::vector<std::uint8_t> spot_texels() {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double r = std::hypot(x - 15.5, y - 15.5) / 16.0;
            const double fall = std::max(0.0, 1.0 - r);
            rgb.push_back(static_cast<std::uint8_t>(255 * fall * (x + 1) / 32));
            rgb.push_back(static_cast<std::uint8_t>(255 * fall * (y + 1) / 32));
            rgb.push_back(static_cast<std::uint8_t>(255 * fall));
        }
    }
    return rgb;
}

// What one way of drawing left: the frame and the state the next scene reads.
struct DrawnFrame {
    std::vector<std::uint8_t> pixels;
    GLfloat colour[4];
    GLfloat tex_coord[4];
    bool arrays_on;
};

DrawnFrame draw_frame(void (*draw)(), void (*place)()) {
    // A colour and texture coordinate of the caller's, as the Pong scene sets
    // white before it places its fountain: the draw must leave its own.
    glColor4f(0.125f, 0.25f, 0.375f, 0.5f);
    glTexCoord2f(0.25f, 0.75f);
    identity_frame();
    place();
    draw();
    DrawnFrame f;
    glGetFloatv(GL_CURRENT_COLOR, f.colour);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, f.tex_coord);
    f.arrays_on = glIsEnabled(GL_VERTEX_ARRAY) || glIsEnabled(GL_TEXTURE_COORD_ARRAY) ||
                  glIsEnabled(GL_COLOR_ARRAY);
    f.pixels = gl_read_frame();
    return f;
}

// Where a fountain stands, and the pool it draws there.
struct Placement {
    const char* name;
    void (*place)(); // the caller's modelview, after the identity
    int steps;       // from a re-arm, before the first frame compared
    int frames;      // successive frames compared, one step apart
    void (*shape)(); // then changes to the pool; nullptr for none
};

// The callers' frames. Screen edges at depth -40: x +-30.79, y +-23.09 eye units.
void place_in_centre() {}
void place_near_top_right_turned() {
    glRotatef(-37.5f, 0.0f, 0.0f, 1.0f);
    glTranslatef(20.0f, 20.0f, 0.0f);
}
void place_near_bottom_left() {
    glTranslatef(-20.0f, -20.0f, 0.0f);
}
void place_low_left() {
    glTranslatef(-12.0f, -6.0f, 0.0f);
}
void place_before_the_eye() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glTranslatef(-5.0f, 0.0f, 38.0f);
    glRotatef(-240.0f, 0.0f, 0.0f, 1.0f);
}
void place_on_left_edge() {
    glTranslatef(-30.8f, 0.0f, 0.0f);
}
void place_off_screen() {
    glTranslatef(200.0f, 0.0f, 0.0f);
}

// A few particles sit out, so the first one drawn is not particle 0, and it
// stands at the fountain's origin.
void first_drawn_at_origin() {
    for (int i = 0; i < MAX_PARTICLES; i += 7) {
        particles[i].active = 0;
    }
    particles[1].x = particles[1].y = 0.0f;
}

const Placement PLACEMENTS[] = {
    // All 1000 on one spot in the centre, then spreading; nothing near an edge.
    {"a fresh pool in the centre", place_in_centre, 0, 4, nullptr},
    // The opening's fountains near the screen's corners: squares on the edges,
    // some beyond them, every frame.
    {"near the top right corner, turned", place_near_top_right_turned, 30, 24, nullptr},
    {"near the bottom left corner", place_near_bottom_left, 60, 12, nullptr},
    // The drifting fountains late in their scene: a pool spread wide, pushed right.
    {"spread and drifting", place_low_left, 140, 8, nullptr},
    // The Pong fountain: 38 units nearer, across the near plane, untextured.
    {"before the eye, across the near plane", place_before_the_eye, 1, 6, nullptr},
    // The first square drawn lies across the left edge.
    {"the first square across the edge", place_on_left_edge, 20, 6, first_drawn_at_origin},
    // Every square beyond the screen: nothing drawn, the state still left.
    {"wholly off the screen", place_off_screen, 10, 2, nullptr},
};

} // namespace

TEST_F(Particles, EveryFrameHasTheBytesAndLeavesTheStateOfOneStripPerParticle) {
    gl_test_slot_image(TEX_HOJA, 32, 32, spot_texels());
    int compared = 0;
    for (const Placement& placement : PLACEMENTS) {
        SCOPED_TRACE(placement.name);
        for (Particle& p : particles) {
            p.active = 1;
            p.x = p.y = p.z = 0.0f;
        }
        particles_reset(TEX_HOJA); // binds the spot
        mirror_skip(4 * MAX_PARTICLES);
        for (int i = 0; i < placement.steps; ++i) {
            draw_and_follow();
        }
        if (placement.shape) {
            placement.shape();
        }
        for (int frame = 0; frame < placement.frames; ++frame, ++compared) {
            Particle before[MAX_PARTICLES];
            std::memcpy(before, particles, sizeof before);
            const DrawnFrame strips = draw_frame(strips_draw, placement.place);
            std::memcpy(particles, before, sizeof before);
            const DrawnFrame batched = draw_frame(draw_and_follow, placement.place);

            int differing = 0;
            for (std::size_t i = 0; i < strips.pixels.size(); ++i) {
                differing += strips.pixels[i] != batched.pixels[i];
            }
            EXPECT_EQ(differing, 0) << "bytes differ in frame " << frame;
            if (differing && frame_count(strips.pixels, BLACK, 0) < SCREEN_PIXELS) {
                frame_write_ppm(strips.pixels, "particles_test_strips.ppm");
                frame_write_ppm(batched.pixels, "particles_test_batched.ppm");
            }
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(batched.colour[c], strips.colour[c]) << "current colour, frame " << frame;
                EXPECT_EQ(batched.tex_coord[c], strips.tex_coord[c])
                    << "current texture coordinate, frame " << frame;
            }
            EXPECT_FALSE(batched.arrays_on) << "client arrays left on";
            ASSERT_FALSE(HasFailure()) << "frame " << frame;
        }
    }
    EXPECT_EQ(compared, 62);
    expect_pool_in_step("the batched draw steps the pool as before");
}

// ---- The generator in fresh processes ----

std::vector<std::string> run_fresh(const std::string& args) {
    const std::string command = std::string(PARTICLES_FRESH_PATH) + " " + args;
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        return lines;
    }
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        lines.emplace_back(line);
    }
    EXPECT_EQ(pclose(out), 0) << command;
    return lines;
}

TEST(ParticlesRandom, TheFirst100000ValuesAreThoseOfRandInAFreshProcess) {
    const std::vector<std::string> libc = run_fresh("libc 100000");
    // In a process whose synthesizer has already called rand() thousands of times.
    const std::vector<std::string> pool = run_fresh("pool 100000 synth");
    ASSERT_EQ(libc.size(), 100000u);
    ASSERT_EQ(pool.size(), 100000u);
    for (std::size_t i = 0; i < libc.size(); ++i) {
        ASSERT_EQ(pool[i], libc[i]) << "value " << i;
    }
    // And the generator this test follows the pool with is the same sequence.
    Mirror fresh;
    for (std::size_t i = 0; i < libc.size(); ++i) {
        ASSERT_EQ(std::to_string(fresh.next()) + "\n", libc[i]) << "value " << i;
    }
}

TEST(ParticlesRandom, CreatingTheSynthBeforeTheFirstResetChangesNoParticle) {
    const std::vector<std::string> plain = run_fresh("steps 200");
    const std::vector<std::string> synth = run_fresh("steps 200 synth");
    ASSERT_EQ(plain.size(), MAX_PARTICLES + 1u);
    ASSERT_EQ(synth.size(), plain.size());
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        ASSERT_EQ(synth[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(i)])
            << "particle " << i;
    }
    // The synthesizer did move rand() itself: its next value differs.
    EXPECT_NE(synth.back(), plain.back());
}
