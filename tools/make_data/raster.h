// raster.h -- float canvases, coverage masks, shapes and noise for drawing the demo's images
#pragma once

#include <cstdint>
#include <vector>

struct Colour {
    float r, g, b;
};

// A picture in linear 0..1 floats, top row first.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
};

// A single channel, 0..1: text ink, shape coverage, a glow.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

Canvas canvas_make(int width, int height, Colour fill);
Field field_make(int width, int height);

inline Colour& pixel(Canvas& c, int x, int y) {
    return c.pixels[static_cast<std::size_t>(y) * c.width + x];
}
inline float& value(Field& f, int x, int y) {
    return f.values[static_cast<std::size_t>(y) * f.width + x];
}
inline float value_at(const Field& f, int x, int y) {
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) {
        return 0.0f;
    }
    return f.values[static_cast<std::size_t>(y) * f.width + x];
}

inline Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Colour scale(Colour a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Colour add(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
float clamp01(float v);
float smoothstep(float edge0, float edge1, float v);

// Blends colour over the canvas through the field's coverage, placed with the
// field's top-left corner at (x0, y0).
void canvas_blend(Canvas& c, const Field& f, int x0, int y0, Colour colour, float opacity = 1.0f);
// Adds colour weighted by the field (a glow).
void canvas_add(Canvas& c, const Field& f, int x0, int y0, Colour colour);
// Blends through the field, the colour of each pixel given by a vertical
// gradient from top to bottom across the field's own height.
void canvas_blend_gradient(Canvas& c, const Field& f, int x0, int y0, Colour top, Colour bottom);

// Packed 8-bit RGB, top row first, rounded and clamped.
std::vector<std::uint8_t> canvas_bytes(const Canvas& c);

// Box blur, repeated: three passes approach a Gaussian of about radius / 1.7.
Field field_blur(const Field& f, int radius, int passes = 3);
// Grows the ink by radius pixels (a disc), for outlines.
Field field_dilate(const Field& f, int radius);
// The field padded by margin on every side.
Field field_pad(const Field& f, int margin);

// Signed distance from (px, py) to a box of half size (hx, hy) centred on
// (cx, cy) with corners rounded by radius; negative inside.
float rounded_box_distance(float px, float py, float cx, float cy, float hx, float hy,
                           float radius);

// Deterministic value noise on an integer lattice that repeats every period
// cells (period 0: no repeat); fbm sums octaves of it, result about 0..1.
float value_noise(float x, float y, std::uint32_t seed, int period);
float fbm(float x, float y, int octaves, std::uint32_t seed, int period);
// A hash of a lattice point, 0..1.
float hash01(int x, int y, std::uint32_t seed);

// 4x4 ordered dither threshold for (x, y), in (0, 1).
float bayer4(int x, int y);
