// greetings.h -- the state of the greetings screen: which group of name plates shows, for how long
#pragma once

constexpr int GREETINGS_GROUP_FRAMES = 40; // frames each group of plates is shown

// The scene's state, as it stands at program start.
struct GreetingsState {
    int count = 1;                     // frame counter of the current group
    bool showing_second_group = false; // the second group is current; false: the first
};
extern GreetingsState greetings;
