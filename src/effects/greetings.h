// greetings.h -- the state of the greetings screen: which group of name plates shows, for how long
#pragma once

#include <cstdint>

constexpr int GREETINGS_GROUP_FRAMES = 40; // frames each group of plates is shown

// The scene's state, as it stands at program start.
struct GreetingsState {
    int count = 1;           // frame counter of the current group
    std::uint8_t second = 0; // 0: the first group is current, 1: the second
};
extern GreetingsState greetings;
