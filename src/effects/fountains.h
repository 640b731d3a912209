// fountains.h -- the state of the drifting fountains, which the flash at their end leaves alone
#pragma once

#include <cstdint>

extern std::uint8_t fountains_started; // set by the first call, which only re-arms the pool
extern float fountains_x;              // x of the right-hand fountain; -0.07 per drawn frame
extern float fountains_y;              // y of all three fountains; -0.05 per drawn frame
