// raster.cpp -- float canvases, coverage masks, shapes and noise for drawing the demo's images
#include "raster.h"

#include <algorithm>
#include <cmath>

Canvas canvas_make(int width, int height, Colour fill) {
    Canvas c;
    c.width = width;
    c.height = height;
    // The cast comes before the product, so the multiplication is done in size_t and not in int.
    c.pixels.assign(static_cast<std::size_t>(width) * height, fill);
    return c;
}

Field field_make(int width, int height) {
    Field f;
    f.width = width;
    f.height = height;
    f.values.assign(static_cast<std::size_t>(width) * height, 0.0f);
    return f;
}

float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The edges must differ, since their difference is the divisor. Edge0 above edge1 gives a falling
// ramp. With edges 0 and 2, v = 0.5 gives t = 0.25 and a result of 0.15625.
float smoothstep(float edge0, float edge1, float v) {
    const float t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// The field may hang over any side of the canvas, with negative x0 or y0 too; the pixels outside
// are skipped one by one. Coverage times opacity should stay within 1, or mix overshoots colour.
void canvas_blend(Canvas& c, const Field& f, int x0, int y0, Colour colour, float opacity) {
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const int cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) {
                continue;
            }
            const float a = value_at(f, x, y) * opacity;
            if (a > 0.0f) {
                pixel(c, cx, cy) = mix(pixel(c, cx, cy), colour, a);
            }
        }
    }
}

void canvas_add(Canvas& c, const Field& f, int x0, int y0, Colour colour) {
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const int cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) {
                continue;
            }
            // The sum isn't clamped, so overlapping glows may pass 1 and keep their full value
            // until canvas_bytes cuts them off.
            pixel(c, cx, cy) = add(pixel(c, cx, cy), scale(colour, value_at(f, x, y)));
        }
    }
}

void canvas_blend_gradient(Canvas& c, const Field& f, int x0, int y0, Colour top, Colour bottom) {
    for (int y = 0; y < f.height; ++y) {
        // Dividing by height - 1 puts bottom exactly on the last row: row 2 of 5 mixes by 2/4. A
        // single row would divide by zero and takes top instead. Rows clipped by the canvas still
        // count.
        const Colour colour = mix(top, bottom, f.height > 1 ? float(y) / float(f.height - 1) : 0);
        for (int x = 0; x < f.width; ++x) {
            const int cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) {
                continue;
            }
            const float a = value_at(f, x, y);
            if (a > 0.0f) {
                pixel(c, cx, cy) = mix(pixel(c, cx, cy), colour, a);
            }
        }
    }
}

std::vector<std::uint8_t> canvas_bytes(const Canvas& c) {
    std::vector<std::uint8_t> out;
    out.reserve(c.pixels.size() * 3);
    for (const Colour& p : c.pixels) {
        for (float v : {p.r, p.g, p.b}) {
            // Clamping comes before the cast, as a value beyond 255 would not fit the byte; 0.5
            // becomes 127.5 and rounds to 128.
            out.push_back(static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)));
        }
    }
    return out;
}

// Splits the square box into a row pass from a to b and a column pass from b back to a, so the
// cost per pixel grows with radius and not its square. Two buffers are needed because the window
// would otherwise read pixels already blurred. Outside the field counts as 0, so ink near an edge
// fades; pad the field first to keep the spill.
Field field_blur(const Field& f, int radius, int passes) {
    Field a = f;
    Field b = f;
    const float norm = 1.0f / float(2 * radius + 1);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                float sum = 0.0f;
                for (int k = -radius; k <= radius; ++k) {
                    sum += value_at(a, x + k, y);
                }
                value(b, x, y) = sum * norm;
            }
        }
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                float sum = 0.0f;
                for (int k = -radius; k <= radius; ++k) {
                    sum += value_at(b, x, y + k);
                }
                value(a, x, y) = sum * norm;
            }
        }
    }
    return a;
}

Field field_dilate(const Field& f, int radius) {
    Field out = field_make(f.width, f.height);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            float best = 0.0f;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const float d = std::sqrt(float(dx * dx + dy * dy));
                    // Full weight up to radius - 0.5, then a one-pixel ramp to 0 that smooths the
                    // outline. At radius 2 a distance of 1 weighs 1, a distance of 2 weighs 0.5
                    // and the corner at 2.83 weighs 0.
                    const float edge = clamp01(float(radius) + 0.5f - d);
                    best = std::max(best, value_at(f, x + dx, y + dy) * edge);
                }
            }
            value(out, x, y) = best;
        }
    }
    return out;
}

// The contents move by margin, so a padded field must be placed at x0 - margin, y0 - margin to
// line up with the unpadded one.
Field field_pad(const Field& f, int margin) {
    Field out = field_make(f.width + 2 * margin, f.height + 2 * margin);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            value(out, x + margin, y + margin) = value_at(f, x, y);
        }
    }
    return out;
}

float rounded_box_distance(float px, float py, float cx, float cy, float hx, float hy,
                           float radius) {
    // The box is shrunk by radius, measured against, and grown back by the final subtraction,
    // which rounds the corners. With half size 10, radius 2 and a point 13 to the right of the
    // centre, qx is 5, qy is -8 and the result is 5 - 2 = 3. The min term covers points inside the
    // shrunken box. radius must not exceed hx or hy.
    const float qx = std::fabs(px - cx) - (hx - radius);
    const float qy = std::fabs(py - cy) - (hy - radius);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float hash01(int x, int y, std::uint32_t seed) {
    // The arithmetic is unsigned so that overflow wraps as defined, for negative coordinates too.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // A float holds 24 bits exactly, so the result stays below 1.
    return float(h & 0xffffff) / float(0x1000000);
}

float value_noise(float x, float y, std::uint32_t seed, int period) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    // The second modulo brings negative cells into range: with period 4, -1 gives 3. The far
    // corners are wrapped as well, so cell 3 blends back into cell 0 and the tile has no seam.
    auto wrap = [period](int v) { return period > 0 ? ((v % period) + period) % period : v; };
    const int x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = hash01(x0, y0, seed) + (hash01(x1, y0, seed) - hash01(x0, y0, seed)) * sx;
    const float bot = hash01(x0, y1, seed) + (hash01(x1, y1, seed) - hash01(x0, y1, seed)) * sx;
    return top + (bot - top) * sy;
}

// octaves must be at least 1, since total is the divisor. period doubles along with the
// coordinates, so the finer octaves still repeat over the same tile. The seed differs per octave
// to keep their lattices from lining up. Three octaves weigh 0.5, 0.25 and 0.125, and dividing by
// 0.875 restores the range.
float fbm(float x, float y, int octaves, std::uint32_t seed, int period) {
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += value_noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, period) * amplitude;
        total += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        period *= 2;
        amplitude *= 0.5f;
    }
    return sum / total;
}

float bayer4(int x, int y) {
    static constexpr int MATRIX[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The masks repeat the matrix, for negative coordinates too. The half step keeps thresholds
    // off both ends: 0 gives 0.03125 and 15 gives 0.96875.
    return (float(MATRIX[y & 3][x & 3]) + 0.5f) / 16.0f;
}
