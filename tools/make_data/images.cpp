// images.cpp -- draws the demo's 25 images, each for the scene, size and blending it meets
//
// Every image is a power of two on each side. Where the scene shows an image
// stretched (a 512 x 128 label as a 5:1 strip, a 512 x 256 backdrop as 32:22),
// shapes and glyphs are drawn pre-compensated, so they look right on screen:
// a texel there is `aspect` times as wide as it is tall.
//
// Where each image is shown and how it is drawn there, which is what a new
// picture must survive. Every texture is multiplied by the current colour:
// "white" means unchanged; "tinted" means multiplied by the colour the
// fountain's last particle left, (1, 0.75, 0.5) for a reborn particle and
// (1, 0.5, 0.5) for a re-armed one, which dims green and halves blue. "Added"
// means blended (GL_SRC_ALPHA, GL_ONE) or (GL_ONE, GL_ONE) onto what lies
// behind, so black adds nothing and bright parts saturate towards white.
//
//   file           scene: what it is                     drawn
//   logo.bmp       orbit: four cubes over the tunnel     added, white; square faces (1:1)
//                  scroller: the message cells           opaque, depth-tested, tinted;
//                                                        square faces (1:1)
//                  (chase: bound by a re-arm, never drawn)
//   spec.bmp       opening: the 4 x 3 x 3 box            opaque until 6 s, then added in
//                                                        white, the backdrop added over it;
//                                                        drawn for its 4:3 front and back
//                                                        faces, also shown on the 1:1 sides
//                                                        and the 4:3 top and bottom
//   fondo1.bmp     opening, chase: the turning backdrop  opaque, white; added over the box
//                  (only its middle seen)                from 6 s and onto black in the
//                                                        first chase frame; a square (1:1)
//   coco1.bmp,     chase: the sprites                    added into the hole of their mask,
//   coco2.bmp                                            tinted until 15.7 s, then white;
//                                                        square quads (1:1)
//                  orbit: four cubes each, over the      added, white; square faces (1:1)
//                  tunnel
//   coco1mask.bmp, chase: the sprites' masks             multiplied into the frame
//   coco2mask.bmp                                        (GL_DST_COLOR, GL_ZERO), tinted
//                                                        until 15.7 s: black cuts, white
//                                                        keeps; square quads (1:1)
//   c1..c6.bmp     chase: the labels of the rows         opaque, depth-tested, tinted until
//                                                        15.7 s; over the backdrop until
//                                                        20.5 s, then over black; 5:1
//                                                        strips (a texel 1.25 rows wide)
//   c5.bmp         also scroller: the wall's other cells opaque, depth-tested, tinted;
//                                                        square faces (1:1: a texel a
//                                                        quarter of a row wide), so its
//                                                        word is drawn to read at both
//   niebla.bmp     Pong: the flicker bands               added, white; 50:1 (a texel 12.5
//                                                        rows wide)
//                  orbit: four cubes over the tunnel     added, white; square faces (1:1)
//   part.bmp       opening, drifting fountains: particles added, tinted, faded by life;
//                                                        squares (1:1)
//                  (Pong: bound by its re-arms, its particles drawn untextured)
//   hoja.bmp       chase: the fountain's particles       opaque, depth-tested squares (1:1)
//                                                        over the backdrop (from the second
//                                                        chase frame to 15.7 s), tinted
//   Special.bmp    greetings: the title                  opaque on black, white; 2:1
//   Murto.bmp ..   greetings: the name plates            opaque on black, white; turned,
//   Ferk.bmp                                             then stretched 4 by 2: slanted
//                                                        parallelograms whose sides stand
//                                                        1.5:1 to 1.7:1 (1.5 at 22 degrees)
//   fondoM.bmp     drifting fountains: backdrop          added onto black in white, the
//                                                        particles added over it; 32:22
//                                                        (a texel 0.73 rows wide)
//   talvuri.bmp    end screen, a little wider than the   opaque on black, white; 2:1
//                  screen
//   mivo.bmp       orbit: backdrop                       added onto black in white, the
//                                                        cubes added over it; 32:22
//
// Text comes from the DejaVu fonts in /usr/share/fonts/truetype/dejavu, or in
// $MAKE_DATA_FONT_DIR when that is set; a missing font stops the generator
// before it writes any image.
#include "bmp_write.h"
#include "font.h"
#include "make_data.h"
#include "raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr const char* DEFAULT_FONT_DIR = "/usr/share/fonts/truetype/dejavu";

constexpr Colour BLACK = {0, 0, 0};
constexpr Colour WHITE = {1, 1, 1};

// ---------------------------------------------------------------- helpers

bool write_canvas(const std::string& dir, const char* name, const Canvas& c) {
    return bmp_write_rgb(dir + "/" + name, c.width, c.height, canvas_bytes(c));
}

// Top-left corner that centres a field on (cx, cy).
int centre_x(const Field& f, float cx) {
    return static_cast<int>(std::lround(cx - f.width / 2.0f));
}
int centre_y(const Field& f, float cy) {
    return static_cast<int>(std::lround(cy - f.height / 2.0f));
}

// Text with a soft dark outline, a glow behind it and a vertical colour
// gradient, centred on (cx, cy).
void draw_title(Canvas& c, const Field& ink, float cx, float cy, Colour top, Colour bottom,
                Colour glow, int outline) {
    const int margin = outline + 12;
    const Field padded = field_pad(ink, margin);
    const int x0 = centre_x(padded, cx), y0 = centre_y(padded, cy);
    canvas_add(c, field_blur(padded, 6), x0, y0, glow);
    if (outline > 0) {
        canvas_blend(c, field_blur(field_dilate(padded, outline), 1, 1), x0, y0,
                     {0.02f, 0.01f, 0.04f}, 0.85f);
    }
    canvas_blend_gradient(c, ink, x0 + margin, y0 + margin, top, bottom);
}

// A picture for an 8-bit palette file: a background level (0 dark .. 1
// bright, coloured through a ramp) with ink laid over it in one colour. The
// palette holds 16 background levels by 16 ink levels.
struct TwoTone {
    Field level;
    Field ink;
};

struct Ramp {
    std::array<Colour, 4> stops; // at levels 0, 1/3, 2/3, 1
};

Colour ramp_colour(const Ramp& ramp, float t) {
    const float s = clamp01(t) * 3.0f;
    const int i = s >= 3.0f ? 2 : static_cast<int>(s);
    return mix(ramp.stops[i], ramp.stops[i + 1], s - float(i));
}

bool write_two_tone(const std::string& dir, const char* name, const TwoTone& picture,
                    const Ramp& ramp, Colour ink_colour) {
    std::vector<std::uint8_t> palette;
    for (int level = 0; level < 16; ++level) {
        for (int ink = 0; ink < 16; ++ink) {
            const Colour c = mix(ramp_colour(ramp, level / 15.0f), ink_colour, ink / 15.0f);
            for (float v : {c.r, c.g, c.b}) {
                palette.push_back(static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)));
            }
        }
    }
    const int w = picture.level.width, h = picture.level.height;
    std::vector<std::uint8_t> index(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Ordered dither between neighbouring levels hides the 16-step banding.
            const float t = clamp01(value_at(picture.level, x, y)) * 15.0f;
            int level = static_cast<int>(std::floor(t + bayer4(x, y)));
            level = level > 15 ? 15 : level;
            const int ink =
                static_cast<int>(std::lround(clamp01(value_at(picture.ink, x, y)) * 15.0f));
            index[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(level * 16 + ink);
        }
    }
    return bmp_write_indexed(dir + "/" + name, w, h, index, palette);
}

// A plate's panel: a rounded panel with a bright rim, its fill darkening
// towards the bottom. aspect is the width of a texel on screen over its
// height; inset and radius are in rows. Framed, the panel is set in a frame
// of the hue's middle tones that runs to the image's edges, so an opaque plate
// shows no black anywhere; unframed, black surrounds the rounded panel.
TwoTone plate_panel(int w, int h, float aspect, float inset, float radius, bool framed) {
    TwoTone p{field_make(w, h), field_make(w, h)};
    const float uw = w * aspect;
    const float rim = 3.0f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) * aspect, v = y + 0.5f;
            const float d = rounded_box_distance(u, v, uw / 2, h / 2.0f, uw / 2 - inset,
                                                 h / 2.0f - inset, radius);
            const float inside = clamp01(0.5f - d / aspect);
            const float fill = 0.62f - 0.30f * (v / h) + 0.06f * std::cos(u * 0.02f);
            const float rim_amount = clamp01(rim + 0.5f - std::fabs(d + rim));
            const float panel = fill + (1.0f - fill) * rim_amount;
            float outside = 0.0f;
            if (framed) {
                // Lit from above like the panel, with a darker line along the
                // image's edge that outlines the plate against what lies behind.
                const float to_edge = std::fmin(std::fmin(u, uw - u), std::fmin(v, h - v));
                outside = (0.56f - 0.08f * (v / h)) * (to_edge < 2.0f ? 0.8f : 1.0f);
            }
            value(p.level, x, y) = outside + (panel - outside) * inside;
        }
    }
    return p;
}

// Lays the ink centred on the plate, with a soft drop shadow that darkens the
// panel under the letters, never below the level floor.
void plate_ink(TwoTone& p, const Field& ink, float floor) {
    const int w = p.level.width, h = p.level.height;
    const int x0 = centre_x(ink, w / 2.0f), y0 = centre_y(ink, h / 2.0f);
    const Field shadow = field_blur(field_pad(ink, 6), 2);
    for (int y = 0; y < shadow.height; ++y) {
        for (int x = 0; x < shadow.width; ++x) {
            const int px = x0 - 6 + x + 2, py = y0 - 6 + y + 3;
            if (px >= 0 && py >= 0 && px < w && py < h) {
                float& level = value(p.level, px, py);
                level = std::fmax(level * (1.0f - 0.7f * value_at(shadow, x, y)),
                                  std::fmin(level, floor));
            }
        }
    }
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px >= 0 && py >= 0 && px < w && py < h) {
                value(p.ink, px, py) = value_at(ink, x, y);
            }
        }
    }
}

// The panel's tones from black through the hue to its pale rim; panel below
// 1 darkens them all alike.
Ramp hue_ramp(Colour hue, float panel) {
    return {{BLACK, scale(hue, 0.22f * panel), scale(hue, 0.55f * panel),
             scale(mix(hue, WHITE, 0.55f), panel)}};
}

// ---------------------------------------------------------------- the creature

// The chase sprite: a round, yellow eater facing right (odd rows show it as
// it is and move right; even rows turn it half a turn and move left). It is
// symmetric about its horizontal axis, so the half turn reads as a mirror.
constexpr int SPRITE_SIZE = 128;
constexpr float SPRITE_RADIUS = 58.0f;

bool sprite_inside(float x, float y, float mouth_half_angle) {
    const float dx = x - SPRITE_SIZE / 2.0f, dy = y - SPRITE_SIZE / 2.0f;
    if (dx * dx + dy * dy > SPRITE_RADIUS * SPRITE_RADIUS) {
        return false;
    }
    // The mouth is a wedge opening to the right, its tip a little behind the centre.
    const float mx = dx + 8.0f;
    return !(mx > 0.0f && std::fabs(std::atan2(dy, mx)) < mouth_half_angle);
}

Colour sprite_colour(float x, float y) {
    const float nx = (x - SPRITE_SIZE / 2.0f) / SPRITE_RADIUS;
    const float ny = (y - SPRITE_SIZE / 2.0f) / SPRITE_RADIUS;
    const float nz = std::sqrt(std::fmax(0.0f, 1.0f - nx * nx - ny * ny));
    // Lit from the front and a little from behind the direction of travel:
    // no vertical component, so the picture stays symmetric.
    const float lx = -0.35f, lz = 0.94f;
    const float diffuse = std::fmax(0.0f, nx * lx + nz * lz);
    const float hx = lx, hz = lz + 1.0f, hn = std::sqrt(hx * hx + hz * hz);
    const float specular = std::pow(std::fmax(0.0f, (nx * hx + nz * hz) / hn), 40.0f);
    const Colour body = {1.0f, 0.80f, 0.10f};
    const Colour rim = {0.55f, 0.20f, 0.02f};
    Colour c = mix(rim, body, smoothstep(0.0f, 0.75f, diffuse));
    c = add(c, scale(WHITE, specular * 0.55f));
    // Never black inside the shape: the mask relies on it.
    c.r = std::fmax(c.r, 0.2f);
    c.g = std::fmax(c.g, 0.06f);
    return c;
}

bool draw_sprite_pair(const std::string& dir, const char* sprite_name, const char* mask_name,
                      float mouth_half_angle) {
    Canvas sprite = canvas_make(SPRITE_SIZE, SPRITE_SIZE, BLACK);
    std::vector<std::uint8_t> mask(SPRITE_SIZE * SPRITE_SIZE, 1);
    for (int y = 0; y < SPRITE_SIZE; ++y) {
        for (int x = 0; x < SPRITE_SIZE; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            if (sprite_inside(px, py, mouth_half_angle)) {
                pixel(sprite, x, y) = sprite_colour(px, py);
                mask[y * SPRITE_SIZE + x] = 0;
            }
        }
    }
    // Mask: black cuts the shape out of the frame (multiplied in), white keeps it.
    static const std::vector<std::uint8_t> MASK_PALETTE = {0, 0, 0, 255, 255, 255};
    return write_canvas(dir, sprite_name, sprite) &&
           bmp_write_indexed(dir + "/" + mask_name, SPRITE_SIZE, SPRITE_SIZE, mask, MASK_PALETTE);
}

// ---------------------------------------------------------------- the images

// Slot 0: a gold tile, the message cells of the cube scroller and four cubes
// of the orbit. In the scroller it is drawn opaque and multiplied by the warm
// (1, 0.75, 0.5) the fountains leave behind, which keeps red, most of green and
// little blue: so the tile is gold and cream, bright to its very edge, and
// neighbouring cells join into one letter stroke against the darker wall. In
// the orbit it is added over the tunnel in white: blue stays low there, so the
// sum stays gold rather than white.
bool draw_logo(const std::string& dir) {
    const int n = 256;
    const float bevel = 18.0f;
    Canvas c = canvas_make(n, n, BLACK);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n - 0.5f, v = (y + 0.5f) / n - 0.5f;
            const float r = std::sqrt(u * u + v * v);
            Colour col = mix({1.0f, 0.84f, 0.34f}, {0.96f, 0.60f, 0.12f}, clamp01(r * 1.5f));
            // Brushed metal: faint streaks along the rows.
            col = scale(col, 0.95f + 0.10f * (fbm(x / 64.0f, y / 6.0f, 3, 5, 0) - 0.5f));
            // The bevel, lit from the top left: the top and left rims pale, the
            // bottom and right ones a deeper orange, never dark.
            const float to_top_left = std::fmin(x + 0.5f, y + 0.5f);
            const float to_bottom_right = std::fmin(n - x - 0.5f, n - y - 0.5f);
            const float edge = std::fmin(to_top_left, to_bottom_right);
            const float rim = smoothstep(bevel, bevel - 3.0f, edge);
            col = to_top_left < to_bottom_right ? mix(col, {1.0f, 0.92f, 0.48f}, rim * 0.8f)
                                                : mix(col, {0.86f, 0.42f, 0.06f}, rim * 0.75f);
            pixel(c, x, y) = col;
        }
    }
    // Stamped into the gold: the name, and the creature eating its way along
    // a row of dots. Each mark is deep amber with a pale lip below and to the
    // right, as if pressed into the metal.
    Field marks = field_make(n, n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            float m = 0.0f;
            for (int i = 0; i < 3; ++i) {
                const float dx = px - (142.0f + i * 30.0f), dy = py - 176.0f;
                m += clamp01(8.0f - std::sqrt(dx * dx + dy * dy));
            }
            const float dx = px - 88.0f, dy = py - 176.0f;
            const float ang = std::fabs(std::atan2(dy, dx + 3.0f));
            m += clamp01(27.5f - std::sqrt(dx * dx + dy * dy)) * clamp01((ang - 0.62f) * 24.0f);
            value(marks, x, y) = clamp01(m);
        }
    }
    const Field title = text_field_fit(FONT_SANS_BOLD, "COCO", 88, 1.0f, 196);
    const int tx = centre_x(title, n / 2.0f), ty = centre_y(title, 94);
    for (int y = 0; y < title.height; ++y) {
        for (int x = 0; x < title.width; ++x) {
            const int px = tx + x, py = ty + y;
            if (px >= 0 && py >= 0 && px < n && py < n) {
                value(marks, px, py) = std::fmax(value(marks, px, py), value_at(title, x, y));
            }
        }
    }
    canvas_blend(c, field_blur(marks, 1, 1), 2, 2, {1.0f, 0.92f, 0.50f}, 0.7f);
    canvas_blend(c, marks, 0, 0, {0.58f, 0.24f, 0.03f});
    return write_canvas(dir, "logo.bmp", c);
}

// The photosensitivity warning on the title card, on the floor below the
// horizon: a dark glass panel with a warm rim, an amber heading and one line
// that says where the flicker is. aspect is the width of a texel on screen
// over its height; the panel is centred at WARNING_Y rows.
constexpr float WARNING_Y = 436.0f;
void draw_flash_warning(Canvas& c, float aspect) {
    const int n = c.width;
    const float half_w = 176.0f * aspect, half_h = 24.0f; // on screen, in rows
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < n; ++x) {
            const float d = rounded_box_distance((x + 0.5f) * aspect, y + 0.5f, n * aspect / 2,
                                                 WARNING_Y, half_w, half_h, 10);
            const float inside = clamp01(0.5f - d);
            pixel(c, x, y) = mix(pixel(c, x, y), {0.03f, 0.02f, 0.06f}, 0.82f * inside);
            pixel(c, x, y) = mix(pixel(c, x, y), {1.0f, 0.62f, 0.22f},
                                 0.75f * clamp01(1.0f - std::fabs(d + 0.5f)));
        }
    }
    const float narrow = 1.0f / aspect;
    const Field head = text_field(FONT_SANS_BOLD, "PHOTOSENSITIVITY WARNING", 16, narrow);
    canvas_blend(c, head, centre_x(head, n / 2.0f), centre_y(head, WARNING_Y - 10),
                 {1.0f, 0.72f, 0.30f});
    const Field where =
        text_field(FONT_SANS, "flickering light from 6 to 11 s and from 63 to 70 s", 16, narrow);
    canvas_blend(c, where, centre_x(where, n / 2.0f), centre_y(where, WARNING_Y + 11),
                 {0.88f, 0.90f, 1.0f});
}

// Slot 1: the title card on the 4 x 3 x 3 box of the opening; its front face
// fills the screen for the first seconds, so the edges stay clear of text.
bool draw_spec(const std::string& dir) {
    const int n = 512;
    const float aspect = 4.0f / 3.0f;
    const float horizon = 0.68f;
    Canvas c = canvas_make(n, n, BLACK);
    constexpr int SUB = 3;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float v = (y + 0.5f) / n;
            Colour sky = mix({0.02f, 0.02f, 0.10f}, {0.22f, 0.06f, 0.28f}, v * v);
            if (v > horizon) {
                // A grid floor running to the horizon, supersampled, and faded
                // where its lines crowd together.
                float line = 0.0f;
                for (int sy = 0; sy < SUB; ++sy) {
                    for (int sx = 0; sx < SUB; ++sx) {
                        const float depth = (y + (sy + 0.5f) / SUB) / n - horizon + 0.02f;
                        const float gz = 0.25f / depth;
                        const float gx =
                            ((x + (sx + 0.5f) / SUB) / n - 0.5f) * aspect / depth * 1.5f;
                        const float lz = std::fabs(gz - std::round(gz));
                        const float lx = std::fabs(gx - std::round(gx));
                        line += std::fmax(lz < 0.05f ? 1.0f : 0.0f, lx < 0.035f ? 1.0f : 0.0f);
                    }
                }
                line /= SUB * SUB;
                sky = add(scale(sky, 0.6f),
                          scale({0.6f, 0.12f, 0.55f}, line * smoothstep(horizon, 0.82f, v)));
            }
            // The horizon's glow.
            sky = add(sky,
                      scale({0.45f, 0.12f, 0.35f}, std::exp(-std::pow((v - horizon) * 18.0f, 2))));
            pixel(c, x, y) = sky;
        }
    }
    // Stars above the horizon, round on screen.
    for (int i = 0; i < 160; ++i) {
        const float sx = hash01(i, 0, 21) * n, sy = hash01(i, 1, 21) * n * (horizon - 0.04f);
        const float bright = 0.3f + 0.7f * hash01(i, 2, 21);
        for (int y = static_cast<int>(sy) - 3; y <= static_cast<int>(sy) + 3; ++y) {
            for (int x = static_cast<int>(sx) - 3; x <= static_cast<int>(sx) + 3; ++x) {
                if (x < 0 || y < 0 || x >= n || y >= n) {
                    continue;
                }
                const float du = (x + 0.5f - sx) * aspect, dv = y + 0.5f - sy;
                const float glow = bright * std::exp(-(du * du + dv * dv) / 1.2f);
                pixel(c, x, y) = add(pixel(c, x, y), scale({0.75f, 0.75f, 0.95f}, glow));
            }
        }
    }
    // A thin frame inset from the edges, which the screen crops a little.
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float d = rounded_box_distance((x + 0.5f) * aspect, y + 0.5f, n * aspect / 2,
                                                 n / 2.0f, n * aspect / 2 - 28, n / 2.0f - 26, 20);
            pixel(c, x, y) =
                mix(pixel(c, x, y), {0.45f, 0.75f, 0.95f}, clamp01(2.0f - std::fabs(d)) * 0.8f);
        }
    }
    const float narrow = 1.0f / aspect;
    const Field title = text_field_fit(FONT_SANS_BOLD, "COCO", 210, narrow, 400);
    draw_title(c, title, n / 2.0f, 200, {1.0f, 0.95f, 0.6f}, {1.0f, 0.42f, 0.12f},
               {0.3f, 0.12f, 0.12f}, 6);
    const Field line = text_field(FONT_SANS, "a real-time demo", 38, narrow);
    canvas_blend(c, line, centre_x(line, n / 2.0f), centre_y(line, 306), {0.7f, 0.9f, 1.0f});
    draw_flash_warning(c, aspect);
    return write_canvas(dir, "spec.bmp", c);
}

// Slot 2: the backdrop that turns behind the opening and the chase: a dark
// sunburst, centred, since the screen sees only its middle and it rotates.
bool draw_fondo1(const std::string& dir) {
    const int n = 512;
    Canvas c = canvas_make(n, n, BLACK);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1;
            const float r = std::sqrt(u * u + v * v), a = std::atan2(v, u);
            const float cloud = fbm(u * 3 + 5, v * 3 + 5, 5, 3, 0);
            const float rays = std::pow(0.5f + 0.5f * std::cos(12 * a + 5.0f * r), 3.0f);
            const float rings = 0.5f + 0.5f * std::cos(r * 38.0f - 1.0f);
            Colour col = mix({0.02f, 0.03f, 0.10f}, {0.20f, 0.06f, 0.30f}, cloud);
            col = add(col, scale({0.16f, 0.08f, 0.30f}, rays * (1.0f - 0.5f * r)));
            col = add(col, scale({0.04f, 0.06f, 0.10f}, rings * smoothstep(0.1f, 0.9f, r)));
            col = add(col, scale({0.35f, 0.18f, 0.30f}, std::exp(-r * r * 14.0f)));
            pixel(c, x, y) = col;
        }
    }
    return write_canvas(dir, "fondo1.bmp", c);
}

// Slot 13: mist. Wide, soft wisps: squeezed fifty times in height it still
// makes a strip of streaks for the flicker, and on cubes a cold haze. The band
// flickers against black 16 times a second, so it is a dim haze that changes
// the screen by less than a tenth of white's luminance, lit by streaks only
// where the wisps are densest: the brightest MIST_STREAK_SHARE of the texels.
constexpr float MIST_STREAK_SHARE = 0.30f;
bool draw_niebla(const std::string& dir) {
    const int n = 256;
    Field mist = field_make(n, n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float fx = (x + 0.5f) / n * 4.0f, fy = (y + 0.5f) / n * 10.0f;
            const float warp = fbm(fx * 0.5f, fy * 0.25f, 2, 41, 2);
            value(mist, x, y) = fbm(fx + warp * 0.8f, fy, 4, 43, 4);
        }
    }
    // Softened, so no trace of the noise lattice shows.
    mist = field_blur(mist, 2);
    // The density above which a texel is a streak: the wisps' own quantile.
    std::vector<float> sorted(mist.values);
    std::sort(sorted.begin(), sorted.end());
    const float streak = sorted[static_cast<std::size_t>(sorted.size() * (1 - MIST_STREAK_SHARE))];
    const float haze_floor = sorted[sorted.size() / 10];
    Canvas c = canvas_make(n, n, BLACK);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float d = value(mist, x, y);
            const float tint = float(y) / n; // from blue-grey to a touch of lilac
            const Colour hue = mix({0.62f, 0.70f, 0.84f}, {0.72f, 0.66f, 0.80f}, tint);
            // The haze, up to about 0.05 of white's luminance, then the streaks.
            const float haze = 0.36f * smoothstep(haze_floor, streak, d);
            const float lit = smoothstep(streak - 0.01f, streak + 0.08f, d);
            pixel(c, x, y) = mix(scale(hue, 0.05f + haze), hue, lit);
        }
    }
    return write_canvas(dir, "niebla.bmp", c);
}

// Slot 14: the particle, a spark: a small white-hot core in a faint glow,
// white so the fountain's colour tints it; black (nothing added) outside the
// disc. The opening's fountains appear and vanish every other frame: what
// flashes is what is brighter than the faint glow, so the core is kept small
// (PART_CORE of the radius) and the glow dim enough that a few sparks laid
// over each other still stay under a tenth of white's luminance; only where
// the fountain is densest do they add up to a blaze.
constexpr float PART_CORE = 0.38f; // the core's radius, of the particle's
constexpr float PART_GLOW = 0.14f; // the glow's brightness at the core's edge
bool draw_part(const std::string& dir) {
    const int n = 64;
    Canvas c = canvas_make(n, n, BLACK);
    const float radius = n / 2.0f;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float dx = x + 0.5f - n / 2.0f, dy = y + 0.5f - n / 2.0f;
            const float r = std::sqrt(dx * dx + dy * dy) / radius;
            const float core = smoothstep(PART_CORE, PART_CORE * 0.45f, r);
            const float glow = PART_GLOW * std::pow(clamp01((1.0f - r) / (1.0f - PART_CORE)), 2.0f);
            pixel(c, x, y) = scale({1.0f, 0.97f, 0.92f}, std::fmin(1.0f, glow + core));
        }
    }
    return write_canvas(dir, "part.bmp", c);
}

// Slot 15: a leaf for the chase fountain. From the chase's second frame on
// its particles are drawn opaque over the turning backdrop, each whole square
// multiplied by the fountain's warm colour, so the square itself is the leaf:
// a rhombic leaf, like a poplar's, its midrib along the diagonal from the
// stalk (bottom left) to the tip (top right), its blade running out to every
// edge. One half is lit and the other in shade, as if the leaf were folded a
// little along its midrib; side veins run from the midrib towards the tip, and
// the margin blushes redder. Pale gold and green turn autumnal under the
// fountain's colour, and every edge stays bright against the dark backdrop.
bool draw_hoja(const std::string& dir) {
    const int n = 64;
    Canvas c = canvas_make(n, n, BLACK);
    constexpr int SUB = 4;
    const Colour base = {0.92f, 0.74f, 0.30f}, tip = {1.0f, 0.92f, 0.42f};
    const Colour blush = {0.98f, 0.56f, 0.26f}, vein_colour = {1.0f, 0.96f, 0.66f};
    const Colour stalk = {0.80f, 0.50f, 0.22f}, green = {0.62f, 0.86f, 0.30f};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            Colour sum = BLACK;
            for (int sy = 0; sy < SUB; ++sy) {
                for (int sx = 0; sx < SUB; ++sx) {
                    const float px = x + (sx + 0.5f) / SUB, py = y + (sy + 0.5f) / SUB;
                    const float cx = px - n / 2.0f, cy = py - n / 2.0f;
                    // a along the midrib, -1 at the stalk's corner and 1 at the
                    // tip's; b across it, -1 and 1 at the other two corners.
                    const float a = (cx - cy) / n, b = (cx + cy) / n;
                    const float to_edge = std::fmin(std::fmin(px, n - px), std::fmin(py, n - py));
                    const float mottle = fbm(px / 7.0f, py / 7.0f, 3, 19, 0);
                    Colour col = mix(base, tip, smoothstep(-0.9f, 0.9f, a));
                    // The last green lingers along the midrib.
                    col = mix(col, green,
                              0.7f * smoothstep(0.45f, 0.05f, std::fabs(b)) *
                                  smoothstep(1.0f, 0.2f, a));
                    col = scale(col, 0.93f + 0.14f * mottle);
                    // The margin's blush, over the last nine texels to the edge.
                    col = mix(col, blush, 0.7f * smoothstep(9.0f, 1.0f, to_edge));
                    // Four side veins each way leave the midrib at about 30
                    // degrees, towards the tip, and fade out before the margin.
                    const float midrib_half = 0.018f + 0.022f * (1.0f - a) / 2.0f;
                    const float along = (a - std::fabs(b) * 1.7f) * 3.2f;
                    const float side = std::fabs(along - std::round(along));
                    const float side_vein = clamp01(1.0f - side * 7.0f) *
                                            smoothstep(0.0f, 0.05f, std::fabs(b) - midrib_half) *
                                            smoothstep(2.0f, 10.0f, to_edge);
                    col = mix(col, vein_colour, 0.6f * side_vein);
                    // Lit on one half, in shade on the other, the shade
                    // deepest by the midrib as in a leaf folded along it; the
                    // midrib catches the light on both.
                    const float shade =
                        smoothstep(-0.15f, 0.15f, b) * (0.10f + 0.08f * smoothstep(0.5f, 0.05f, b));
                    col = scale(col, 1.0f - shade);
                    col = mix(col, vein_colour, 0.9f * clamp01(1.0f - std::fabs(b) / midrib_half));
                    // Near the stalk's corner the veins gather into the stalk.
                    col = mix(col, stalk, 0.6f * smoothstep(-0.80f, -0.97f, a));
                    // A fine, slightly darker line along the very edge.
                    col = scale(col, to_edge < 1.0f ? 0.86f : 1.0f);
                    sum = add(sum, col);
                }
            }
            pixel(c, x, y) = scale(sum, 1.0f / (SUB * SUB));
        }
    }
    return write_canvas(dir, "hoja.bmp", c);
}

// Text on a panel of its own hue: the chase labels and the name plates.
struct TextPlate {
    const char* file;
    const char* text;
    Colour hue;
    float panel = 1.0f; // brightness of the panel's tones; the text keeps its own
    float pale = -1.0f; // how near white the text is, where not the style's
};

// How a set of plates is drawn: its size, how stretched it is shown, the
// text's height, the panel's inset and corner radius in rows, and whether a
// frame fills the image around the panel.
struct PlateStyle {
    int width, height;
    float aspect;
    float text_height;
    float inset, radius;
    float pale; // how near white the palest tone of the hue ramp is
    bool framed;
};

// The text in DejaVu Sans Bold, as wide as the panel leaves room for.
Field plate_text(const PlateStyle& style, const std::string& text) {
    const float margin = style.inset + std::fmax(style.radius * 0.7f, style.height * 0.3f);
    return text_field_fit(FONT_SANS_BOLD, text, style.text_height, 1.0f / style.aspect,
                          static_cast<int>(style.width - 2 * margin / style.aspect));
}

bool write_plate(const std::string& dir, const TextPlate& plate, const PlateStyle& style,
                 const Field& ink) {
    TwoTone p = plate_panel(style.width, style.height, style.aspect, style.inset, style.radius,
                            style.framed);
    // A framed plate is drawn opaque over a backdrop: even its shadows stay
    // clear of black.
    plate_ink(p, ink, style.framed ? 0.3f : 0.0f);
    return write_two_tone(dir, plate.file, p, hue_ramp(plate.hue, plate.panel),
                          mix(plate.hue, WHITE, plate.pale >= 0.0f ? plate.pale : style.pale));
}

// The word of the wall: COCO in square, rounded letters drawn for two shapes
// at once. The 512 x 128 image shows as a 5:1 label in the chase (a texel 1.25
// rows wide) and on the square faces of the scroller's cubes (a texel a
// quarter of a row wide): five times narrower. Round letters squeezed that
// much close up into a row of zeros; square ones stay themselves, wide in the
// chase and condensed on the cubes, and the C keeps its whole right side
// open. The stems are drawn 24 texels wide and the bars 13 rows high, so the
// strokes are 2.3 times as heavy one way as the other at either shape (in
// the chase the stems are heavier, on the cubes the bars), never more.
Field twin_aspect_word() {
    constexpr int LETTERS = 4;
    constexpr float LETTER_W = 94.0f, LETTER_H = 72.0f, GAP = 20.0f; // texels and rows
    constexpr float STEM = 24.0f, BAR = 13.0f;
    // Corner radii, across and down: elliptical, as round as the two shapes allow.
    constexpr float OUTER_RX = 30.0f, OUTER_RY = 20.0f, INNER_RX = 12.0f, INNER_RY = 9.0f;
    constexpr float APERTURE = 0.26f * LETTER_H; // half the height of the C's opening
    constexpr bool IS_C[LETTERS] = {true, false, true, false};
    constexpr int SUB = 4;
    const int w = static_cast<int>(LETTERS * LETTER_W + (LETTERS - 1) * GAP);
    const int h = static_cast<int>(LETTER_H);
    Field ink = field_make(w, h);
    // A rounded box with elliptical corners: distances measured with x scaled
    // so that the corner is a circle.
    const auto inside = [](float x, float y, float hx, float hy, float rx, float ry) {
        const float k = ry / rx;
        return rounded_box_distance(x * k, y, 0.0f, 0.0f, hx * k, hy, ry) < 0.0f;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float cover = 0.0f;
            for (int sy = 0; sy < SUB; ++sy) {
                for (int sx = 0; sx < SUB; ++sx) {
                    const float px = x + (sx + 0.5f) / SUB, py = y + (sy + 0.5f) / SUB;
                    const int letter = static_cast<int>(px / (LETTER_W + GAP));
                    const float lx = px - letter * (LETTER_W + GAP) - LETTER_W / 2;
                    const float ly = py - LETTER_H / 2;
                    if (letter >= LETTERS || std::fabs(lx) > LETTER_W / 2) {
                        continue;
                    }
                    const bool ring =
                        inside(lx, ly, LETTER_W / 2, LETTER_H / 2, OUTER_RX, OUTER_RY) &&
                        !inside(lx, ly, LETTER_W / 2 - STEM, LETTER_H / 2 - BAR, INNER_RX,
                                INNER_RY);
                    const bool opening =
                        IS_C[letter] && lx > LETTER_W / 2 - STEM - 1.0f && std::fabs(ly) < APERTURE;
                    cover += ring && !opening ? 1.0f : 0.0f;
                }
            }
            value(ink, x, y) = cover / (SUB * SUB);
        }
    }
    return ink;
}

// Slots 7 to 12: the chase labels, shown as 5:1 strips trailing each row.
// c5 also covers the plain cells of the cube scroller, where it is the wall
// behind the gold message cells, tinted by the same warm colour: a cool, dark
// panel that the tint darkens further, with letters of a light blue that the
// tint greys, so the wall recedes behind the message; still plain in the
// chase. Its word is drawn to read on the square faces too.
constexpr std::array<TextPlate, 6> LABELS = {{
    {"c1.bmp", "WAKA WAKA", {1.0f, 0.75f, 0.1f}},
    {"c2.bmp", "CATCH ME!", {0.2f, 0.8f, 1.0f}},
    {"c3.bmp", "NOM NOM NOM", {1.0f, 0.3f, 0.6f}},
    {"c4.bmp", "RUN, COCO!", {0.4f, 1.0f, 0.4f}},
    {"c5.bmp", "COCO", {0.30f, 0.48f, 1.0f}, 0.6f, 0.5f},
    {"c6.bmp", "FASTER!", {1.0f, 0.45f, 0.2f}},
}};
constexpr std::size_t WALL_LABEL = 4;

// Labels are drawn opaque over the turning backdrop: a frame fills the strip
// around the rounded panel to its edges, so no black shows at the corners.
constexpr PlateStyle LABEL_STYLE = {512, 128, 5.0f * 128 / 512, 86, 7.0f, 12.0f, 0.85f, true};

bool draw_labels(const std::string& dir) {
    for (std::size_t i = 0; i < LABELS.size(); ++i) {
        const Field ink =
            i == WALL_LABEL ? twin_aspect_word() : plate_text(LABEL_STYLE, LABELS[i].text);
        if (!write_plate(dir, LABELS[i], LABEL_STYLE, ink)) {
            return false;
        }
    }
    return true;
}

// The largest size of a word whose ink fits max_width by max_height.
Field text_field_fill(FontFace face, const char* text, float x_scale, int max_width,
                      int max_height) {
    float size = 2.0f * max_height;
    Field ink = text_field_fit(face, text, size, x_scale, max_width);
    while (ink.height > max_height && size > 4.0f) {
        size *= float(max_height) / float(ink.height) * 0.99f;
        ink = text_field_fit(face, text, size, x_scale, max_width);
    }
    return ink;
}

// Slot 16: the greetings title, 2:1, drawn opaque on the black screen: one
// word that fills its image, the brightest thing on a screen that is mostly
// black. The letters are narrowed to GREETINGS_NARROW of their width, so the
// long word stands taller in the wide image.
constexpr float GREETINGS_NARROW = 0.74f;
bool draw_special(const std::string& dir) {
    const int w = 256, h = 128;
    Canvas c = canvas_make(w, h, BLACK);
    // draw_title pads the ink by its glow's margin of 12: the word keeps 6 texels clear of
    // every edge, so the glow fades out inside the image.
    const Field title =
        text_field_fill(FONT_SANS_BOLD, "Greetings", GREETINGS_NARROW, w - 12, h - 16);
    draw_title(c, title, w / 2.0f, h / 2.0f, {0.55f, 1.0f, 1.0f}, {0.9f, 0.3f, 1.0f},
               {0.12f, 0.12f, 0.35f}, 0);
    return write_canvas(dir, "Special.bmp", c);
}

// Slots 17 to 21: name plates, 2:1, shown slanted.
constexpr std::array<TextPlate, 5> PLATES = {{
    {"Murto.bmp", "Murto", {1.0f, 0.5f, 0.15f}},
    {"Kadry.bmp", "Kadry", {0.25f, 0.85f, 1.0f}},
    {"Brethmun.bmp", "Brethmun", {0.5f, 1.0f, 0.35f}},
    {"Dabe.bmp", "Dabe", {1.0f, 0.3f, 0.65f}},
    {"Ferk.bmp", "Ferk", {0.7f, 0.5f, 1.0f}},
}};

// On the black screen of the greetings: a rounded plate reads as one.
constexpr PlateStyle NAME_PLATE_STYLE = {256, 128, 1.0f, 62, 5.0f, 36.0f, 0.88f, false};
// The names keep this far from the panel's sides, in texels: the letters sit
// in the plate's middle rows, clear of its rounded corners.
constexpr int NAME_SIDE_MARGIN = 26;

// Every name in DejaVu Sans Bold at one size: the largest at which the
// longest name fits the panel, so that no plate is set smaller than another.
bool draw_plates(const std::string& dir) {
    const FontFace face = FONT_SANS_BOLD;
    const int room = NAME_PLATE_STYLE.width - 2 * NAME_SIDE_MARGIN;
    float size = NAME_PLATE_STYLE.text_height;
    for (bool shrunk = true; shrunk && size > 4.0f;) {
        shrunk = false;
        for (const TextPlate& plate : PLATES) {
            const Field ink = text_field(face, plate.text, size, 1.0f);
            if (ink.width > room) {
                size *= float(room) / float(ink.width) * 0.99f;
                shrunk = true;
            }
        }
    }
    for (const TextPlate& plate : PLATES) {
        if (!write_plate(dir, plate, NAME_PLATE_STYLE, text_field(face, plate.text, size, 1.0f))) {
            return false;
        }
    }
    return true;
}

// Slot 22: the drifting fountains' backdrop, a night sky over hills, so the
// fountains read as fireworks. Shown 32:22 from 512 x 256.
bool draw_fondoM(const std::string& dir) {
    const int w = 512, h = 256;
    const float aspect = (32.0f / 22.0f) * h / w;
    Canvas c = canvas_make(w, h, BLACK);
    const float moon_u = 0.22f * w * aspect, moon_v = 0.26f * h, moon_r = 20.0f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) * aspect, v = y + 0.5f;
            const float t = v / h;
            Colour col = mix({0.01f, 0.01f, 0.06f}, {0.16f, 0.06f, 0.20f}, t * t);
            // Stars: one candidate per cell of the sky, round on screen.
            const int cell = 9;
            const int cu = static_cast<int>(u / cell), cv = static_cast<int>(v / cell);
            for (int ny = cv - 1; ny <= cv + 1; ++ny) {
                for (int nx = cu - 1; nx <= cu + 1; ++nx) {
                    const float bright = hash01(nx, ny, 71);
                    if (bright < 0.6f) {
                        continue;
                    }
                    const float su = (nx + hash01(nx, ny, 72)) * cell;
                    const float sv = (ny + hash01(nx, ny, 73)) * cell;
                    const float d2 = (u - su) * (u - su) + (v - sv) * (v - sv);
                    col =
                        add(col, scale({0.8f, 0.8f, 1.0f},
                                       (bright - 0.6f) * 1.2f * std::exp(-d2 / 0.9f) * (1.0f - t)));
                }
            }
            // The moon with a faint halo.
            const float dm = std::sqrt((u - moon_u) * (u - moon_u) + (v - moon_v) * (v - moon_v));
            col = add(col, scale({0.20f, 0.18f, 0.14f}, std::exp(-std::pow(dm / 60.0f, 2.0f))));
            const float spots = fbm(u / 9.0f, v / 9.0f, 3, 75, 0);
            col =
                mix(col, scale({0.78f, 0.74f, 0.6f}, 0.75f + 0.25f * spots), clamp01(moon_r - dm));
            // Two ranges of hills, the nearer one darker.
            const float far = h * 0.70f - 30.0f * fbm(u / 90.0f, 1.5f, 4, 77, 0);
            const float near = h * 0.83f - 24.0f * fbm(u / 60.0f, 7.5f, 4, 79, 0);
            col = mix(col, {0.05f, 0.03f, 0.10f}, clamp01(v - far));
            col = mix(col, {0.012f, 0.01f, 0.03f}, clamp01(v - near));
            // A few lit windows in the valley, small soft points.
            const int wu = static_cast<int>(u / 12.0f), wv = static_cast<int>(v / 8.0f);
            if (hash01(wu, wv, 81) > 0.72f) {
                const float lu = (wu + 0.2f + 0.6f * hash01(wu, wv, 82)) * 12.0f;
                const float lv = (wv + 0.2f + 0.6f * hash01(wu, wv, 83)) * 8.0f;
                if (lv > near + 5.0f) {
                    const float d2 = (u - lu) * (u - lu) + (v - lv) * (v - lv);
                    col = add(col, scale({0.55f, 0.40f, 0.16f}, std::exp(-d2 / 0.8f)));
                }
            }
            pixel(c, x, y) = col;
        }
    }
    return write_canvas(dir, "fondoM.bmp", c);
}

// Slot 23: the end screen, 2:1, opaque on black.
bool draw_talvuri(const std::string& dir) {
    const int w = 512, h = 256;
    Canvas c = canvas_make(w, h, BLACK);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w - 0.5f, v = (y + 0.5f) / h - 0.5f;
            const float vignette = clamp01(1.0f - (u * u * 2.2f + v * v * 3.0f));
            Colour col =
                scale(mix({0.03f, 0.02f, 0.09f}, {0.16f, 0.05f, 0.20f}, (y + 0.5f) / h), vignette);
            const float star = hash01(x / 2, y / 2, 91);
            if (star > 0.996f) {
                col = add(col, scale({0.6f, 0.6f, 0.8f}, (star - 0.996f) / 0.004f * vignette));
            }
            pixel(c, x, y) = col;
        }
    }
    const Field end = text_field_fit(FONT_SERIF_BOLD, "THE END", 110, 1.0f, 440);
    draw_title(c, end, w / 2.0f, 104, {1.0f, 0.92f, 0.6f}, {0.95f, 0.5f, 0.15f},
               {0.35f, 0.15f, 0.08f}, 4);
    const Field thanks = text_field(FONT_SANS, "thanks for watching", 30, 1.0f);
    canvas_blend(c, thanks, centre_x(thanks, w / 2.0f), centre_y(thanks, 184),
                 {0.75f, 0.88f, 1.0f});
    const Field credit =
        text_field(FONT_SANS, "COCO \xc2\xb7 code, pictures and songs made from scratch", 15, 1.0f);
    canvas_blend(c, credit, centre_x(credit, w / 2.0f), centre_y(credit, 222),
                 {0.5f, 0.45f, 0.65f});
    return write_canvas(dir, "talvuri.bmp", c);
}

// Slot 24: the orbiting cubes' backdrop, a dark tunnel whose rings are round
// on screen (shown 32:22 from 512 x 256) and centred on the cubes' orbit.
bool draw_mivo(const std::string& dir) {
    const int w = 512, h = 256;
    const float aspect = (32.0f / 22.0f) * h / w;
    Canvas c = canvas_make(w, h, BLACK);
    constexpr int SUB = 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Colour sum = BLACK;
            for (int sy = 0; sy < SUB; ++sy) {
                for (int sx = 0; sx < SUB; ++sx) {
                    const float u = ((x + (sx + 0.5f) / SUB) - w / 2.0f) * aspect / (h / 2.0f);
                    const float v = ((y + (sy + 0.5f) / SUB) - h / 2.0f) / (h / 2.0f);
                    const float r = std::sqrt(u * u + v * v) + 1e-4f;
                    const float a = std::atan2(v, u) / (2 * PI) + 0.5f;
                    const float depth = 0.35f / r;
                    const float twist = a * 16.0f + depth * 2.0f;
                    const float check = (static_cast<int>(std::floor(depth * 6.0f)) +
                                         static_cast<int>(std::floor(twist))) &
                                        1;
                    const float edge_u = std::fabs(std::fmod(depth * 6.0f, 1.0f) - 0.5f);
                    const float fog = smoothstep(0.04f, 0.6f, r);
                    Colour col = check ? Colour{0.05f, 0.22f, 0.30f} : Colour{0.18f, 0.05f, 0.26f};
                    col = add(col,
                              scale({0.15f, 0.3f, 0.4f}, clamp01(1.0f - (0.5f - edge_u) * 10.0f)));
                    col = scale(col, fog * (1.0f - 0.25f * clamp01(r - 1.0f)));
                    col = add(col, scale({0.25f, 0.12f, 0.3f}, std::exp(-r * r * 40.0f)));
                    sum = add(sum, col);
                }
            }
            pixel(c, x, y) = scale(sum, 1.0f / (SUB * SUB));
        }
    }
    return write_canvas(dir, "mivo.bmp", c);
}

} // namespace

bool make_images(const std::string& dir) {
    const char* font_dir = std::getenv("MAKE_DATA_FONT_DIR");
    // The fonts come first: without them nothing is written, rather than wrong images.
    if (!fonts_open(font_dir && *font_dir ? font_dir : DEFAULT_FONT_DIR)) {
        return false;
    }
    const bool ok = draw_logo(dir) && draw_spec(dir) && draw_fondo1(dir) &&
                    draw_sprite_pair(dir, "coco1.bmp", "coco1mask.bmp", 0.70f) &&
                    draw_sprite_pair(dir, "coco2.bmp", "coco2mask.bmp", 0.12f) &&
                    draw_labels(dir) && draw_niebla(dir) && draw_part(dir) && draw_hoja(dir) &&
                    draw_special(dir) && draw_plates(dir) && draw_fondoM(dir) &&
                    draw_talvuri(dir) && draw_mivo(dir);
    fonts_close();
    return ok;
}
