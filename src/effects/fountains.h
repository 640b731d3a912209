// fountains.h -- the state of the drifting fountains, which the flash at their end leaves alone
#pragma once

// The scene's state, as it stands at program start.
struct FountainsState {
    bool started = false; // set by the first call, which only re-arms the pool
    float x = 30.0f;      // x of the right-hand fountain; -0.07 per drawn frame
    float y = 20.0f;      // y of all three fountains; -0.05 per drawn frame
};
extern FountainsState fountains;
