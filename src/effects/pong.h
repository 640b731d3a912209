// pong.h -- the Pong scene's state and its drawing steps
#pragma once

#include <cstdint>

// Table coordinates: the table's origin is the top right corner of the top
// wall; the walls run from x -120 to 0, the bottom wall lies 80 below the top.
extern float ball_x;         // right edge of the ball
extern float ball_y;         // top edge of the ball
extern float left_paddle_y;  // top of the paddle at x = -120
extern float right_paddle_y; // top of the paddle at x = 0
extern float pong_tilt;      // degrees about the x axis; never clamped itself
extern float pong_drift;     // once the drawn tilt is clamped: downward shift and turn (degrees)

// The rally's flags, set in this order and never cleared.
extern std::uint8_t rally_bottom_bounce; // the ball has reached the bottom wall
extern std::uint8_t rally_left_return;   // the ball has reached the left paddle
extern std::uint8_t rally_top_bounce;    // the ball has reached the top wall
extern std::uint8_t ball_fountain_on;    // a particle fountain rides on the ball

extern std::uint8_t flicker_pong_next; // flicker: 1 if the next step is a Pong frame, 0 a burst

// The flicker's eight bands, in the order a burst presents them.
constexpr int FLICKER_BANDS = 8;
constexpr float FLICKER_BAND_Y[FLICKER_BANDS] = {100, 1800, -2100, 4400, 5300, -1350, -3500, -6000};

// One Pong frame: draws the table at the given tilt, re-arms the particle
// pool, swaps. A tilt at or below -60 is drawn as -60 and moves pong_drift.
void pong_draw(float tilt);

// The walls and the net, then the paddles and the ball. Leaves the ball's
// matrix pushed; pong_draw pops it.
void pong_draw_table();
void pong_draw_paddles_and_ball();

// One frame holding a single band of the mist image, swapped.
void static_band_frame(float band_y);
