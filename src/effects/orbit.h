// orbit.h -- the orbiting cubes' state and their one drawing step
#pragma once

// The scene's state, as it stands at program start; never reset. Spin and roll
// are never wrapped to 360.
struct OrbitState {
    float spin = 0.0f;   // degrees about each cube's own vertical edge; +0.5 a frame
    float roll = 0.0f;   // degrees about the view axis; +0.75 a frame (the second ring: -roll)
    float radius = 1.0f; // the breathing value r the cube positions are built from
    bool growing = true; // whether radius moves up (true) or down
};
extern OrbitState orbit;
