// screen_point.h -- where a point of eye space lands on the 800 x 600 screen
#pragma once

#include <cmath>

// A point of the screen, x from the left, y from the top.
struct ScreenPoint {
    int x, y;
};

// Where an eye-space point lands under the perspective of display_init: 60 degrees vertical
// field of view, 4/3.
inline ScreenPoint eye_to_screen(double x, double y, double z) {
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    return {static_cast<int>(std::lround(400.0 + x / -z * f * 300.0)),
            static_cast<int>(std::lround(300.0 - y / -z * f * 300.0))};
}

inline bool on_screen(ScreenPoint p) {
    return p.x >= 0 && p.x < 800 && p.y >= 0 && p.y < 600;
}
