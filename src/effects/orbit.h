// orbit.h -- the orbiting cubes' state and their one drawing step
#pragma once

// Spin 0, roll 0, radius 1 and growing at program start, never reset; spin and roll are
// never wrapped to 360.
extern float orbit_spin;   // degrees about each cube's own vertical edge; +0.5 a frame
extern float orbit_roll;   // degrees about the view axis; +0.75 a frame (the second ring: -roll)
extern float orbit_radius; // the breathing value r the cube positions are built from
extern bool orbit_growing; // whether orbit_radius moves up (true) or down

// One cube at (x, y) of a ring turned by roll, spun by spin about its own
// vertical edge, at depth 10 before the viewer.
void draw_orbit_cube(float x, float y, int slot, float spin, float roll);
