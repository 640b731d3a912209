// pong_view.h -- where a point of the Pong table, or of eye space, lands on the 800 x 600 screen
#pragma once

#include "screen_point.h"

#include <cmath>

// How a Pong frame places the table: moved to (60, 40, -100), sunk by drift,
// tilted about its top edge, turned in its plane by drift (in degrees).
struct PongView {
    double tilt = 0;  // the drawn tilt, -60 at most
    double drift = 0; // pong_drift as the frame used it
};

inline ScreenPoint table_to_screen(double x, double y, double z, PongView view = {}) {
    const double turn = view.drift * M_PI / 180.0, tilt = view.tilt * M_PI / 180.0;
    const double x1 = x * std::cos(turn) - y * std::sin(turn);
    const double y1 = x * std::sin(turn) + y * std::cos(turn);
    const double y2 = y1 * std::cos(tilt) - z * std::sin(tilt);
    const double z2 = y1 * std::sin(tilt) + z * std::cos(tilt);
    return eye_to_screen(x1 + 60.0, y2 + 40.0 + view.drift, z2 - 100.0);
}

// The table's pieces as rectangles of table coordinates (their front faces).
struct TableRect {
    const char* name;
    double x0, x1, y0, y1, z;
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
};

inline TableRect pong_top_wall() {
    return {"top wall", -120, 0, -3, 0, 0};
}
inline TableRect pong_bottom_wall() {
    return {"bottom wall", -120, 0, -83, -80, 0};
}
inline TableRect pong_net() {
    return {"net", -63, -60, -80, 0, -3};
}
inline TableRect pong_left_paddle(double top) {
    return {"left paddle", -124, -120, top - 18, top, 0};
}
inline TableRect pong_right_paddle(double top) {
    return {"right paddle", -4, 0, top - 18, top, 0};
}
inline TableRect pong_ball(double x, double y) {
    return {"ball", x - 4, x, y - 3, y, 0};
}
