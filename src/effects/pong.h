// pong.h -- the Pong scene's state and its drawing steps
#pragma once

// The scene's state, as it stands at program start. Table coordinates: the
// table's origin is the top right corner of the top wall; the walls run from
// x -120 to 0, the bottom wall lies 80 below the top.
struct PongState {
    float ball_x = -10.0f;         // right edge of the ball
    float ball_y = -10.0f;         // top edge of the ball
    float left_paddle_y = -60.0f;  // top of the paddle at x = -120
    float right_paddle_y = -10.0f; // top of the paddle at x = 0
    float tilt = 0.0f;             // degrees about the x axis; never clamped itself
    float drift = 0.0f; // once the drawn tilt is clamped: downward shift and turn (degrees)

    // The rally's flags, set in this order and never cleared.
    bool bottom_bounce = false;    // the ball has reached the bottom wall
    bool left_return = false;      // the ball has reached the left paddle
    bool top_bounce = false;       // the ball has reached the top wall
    bool ball_fountain_on = false; // a particle fountain rides on the ball

    bool flicker_pong_next = false; // flicker: the next step is a Pong frame (false: a burst)
};
extern PongState pong;

// The flicker's eight bands, in the order a burst presents them.
constexpr int FLICKER_BANDS = 8;
constexpr float FLICKER_BAND_Y[FLICKER_BANDS] = {100, 1800, -2100, 4400, 5300, -1350, -3500, -6000};

// One Pong frame: draws the table at the given tilt, re-arms the particle
// pool, swaps. A tilt at or below -60 is drawn as -60 and moves pong.drift.
void pong_draw(float tilt);

// The walls and the net, then the paddles and the ball (and its fountain).
void pong_draw_table();
void pong_draw_paddles_and_ball();

// One frame holding a single band of the mist image, swapped.
void static_band_frame(float band_y);
