// scenes.h -- the frame steps the timeline calls; each one draws and swaps a frame
#pragma once

// The angle of the spinning backdrop, in degrees: turned by the opening scene
// and, from where it left it, by the chase scene.
extern float backdrop_spin;

void opening_frame(int phase); // opening.cpp: phases 1 to 3, 0 to 11 s
void chase_frame(int phase);   // chase.cpp: phases 1 and 2, 11 to 30 s
void pong_frame(int phase);    // pong.cpp: phases 1 to 3, 30 to 70 s
void orbit_frame();            // orbit.cpp: 70 to 85 s
void fountains_frame();        // fountains.cpp: 85 to 111 s
void flash_frame();            // fountains.cpp: 110 to 110.5 s
void scroller_frame();         // scroller.cpp: 111 to 147 s
void greetings_frame();        // greetings.cpp: 147 to 170 s
void end_frame();              // greetings.cpp: 170 to 177 s
