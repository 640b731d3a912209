// scroller.h -- the state of the cube scroller: the message, the wall it shows, the scroll timing
#pragma once

#include <array>

constexpr int SCROLL_ROWS = 6;             // rows of the message and of the wall's grid
constexpr int SCROLL_MESSAGE_COLUMNS = 28; // columns of the message
constexpr int SCROLL_GRID_COLUMNS = 7;     // columns of the wall
constexpr int SCROLL_LAST_COLUMN = 28;     // scroller.column runs from 0 to this, then wraps
constexpr int SCROLL_PERIOD = 14;          // a scroll step runs when scroller.timer exceeds this

using ScrollMessage = std::array<std::array<int, SCROLL_MESSAGE_COLUMNS>, SCROLL_ROWS>;
using ScrollGrid = std::array<std::array<int, SCROLL_GRID_COLUMNS>, SCROLL_ROWS>;

// Indexed [row][column]: row 0 is the bottom row, column 0 the left-hand
// column; a 1 marks a message cell.
extern const ScrollMessage scroll_message;

// The scene's state, as it stands at program start.
struct ScrollerState {
    ScrollGrid grid = {}; // what the wall shows
    int timer = 24; // frames since the last scroll step; above the period: the first frame scrolls
    int column = 0; // the message column the next step puts into grid column 0
};
extern ScrollerState scroller;
