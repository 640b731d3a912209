// greetings.h -- the state of the greetings screen: which group of name plates shows, for how long
#pragma once

#include <cstdint>

constexpr int GREETINGS_GROUP_FRAMES = 40; // frames each group of plates is shown

extern int greetings_count;           // frame counter of the current group; 1 at start
extern std::uint8_t greetings_second; // 0: the first group is current, 1: the second
