// scroller.cpp -- 111 to 147 s: a message scrolls from right to left across a wall of cubes
//
// The wall is 6 rows by 7 columns of cubes. Message cells stand half a unit
// nearer and carry the logo; the other cells carry the plain cube image. The
// wall's six left-hand columns show six columns of the message, moved on by
// one every 15 frames.
#include "scroller.h"

#include "scenes.h"

#include "assets/display_lists.h"
#include "assets/textures.h"

#include <SDL.h>
#include <SDL_opengl.h>

namespace {

// The message as it is seen, top row first; '#' is a message cell. Ten blank
// columns lead in and five trail, so a pass ends on an empty wall. The top
// row is filled into the grid but lies above the wall's top display row.
// clang-format off
constexpr const char* SCROLL_PICTURE[SCROLL_ROWS] = {
    "......................#.....",
    "..........#.#.#.#.#...#.....",
    "..........#.#.#.#.#.###.....",
    "..........#.#.#.##..#.#.....",
    "..........#.#.#.#.#.#.#.....",
    "..........#.###.#.#.###.....",
};
// clang-format on

// The picture turned into the message grid, bottom row first. A picture row
// of the wrong length or with another character stops the build.
constexpr ScrollMessage scroll_message_from(const char* const (&picture)[SCROLL_ROWS]) {
    ScrollMessage message{};
    for (int r = 0; r < SCROLL_ROWS; ++r) {
        const char* row = picture[SCROLL_ROWS - 1 - r];
        for (int c = 0; c < SCROLL_MESSAGE_COLUMNS; ++c) {
            if (row[c] != '#' && row[c] != '.') {
                throw "a message row is 28 of '#' and '.'";
            }
            message[r][c] = row[c] == '#' ? 1 : 0;
        }
        if (row[SCROLL_MESSAGE_COLUMNS] != '\0') {
            throw "a message row is 28 of '#' and '.'";
        }
    }
    return message;
}

constexpr ScrollMessage SCROLL_MESSAGE = scroll_message_from(SCROLL_PICTURE);

constexpr float SCROLL_LEFT_X = -2.5f;    // x of grid column 0; column j stands at j - 2.5
constexpr float SCROLL_MESSAGE_Z = -4.5f; // a message cell stands half a unit nearer
constexpr float SCROLL_WALL_Z = -5.0f;
constexpr int SCROLL_BOTTOM_Y = -3; // display rows from y = -3 up to 2 show grid row y + 2
constexpr int SCROLL_TOP_Y = 2;

} // namespace

const ScrollMessage scroll_message = SCROLL_MESSAGE;
ScrollerState scroller;

namespace {

// Copies message columns column to column + 5 into grid columns 0 to 5
// (columns past the message read as 0). Grid column 6 is never written.
void scroll_step(int column) {
    for (int j = 0; j < SCROLL_GRID_COLUMNS - 1; ++j) {
        for (int r = 0; r < SCROLL_ROWS; ++r) {
            const int c = column + j;
            scroller.grid[r][j] = c < SCROLL_MESSAGE_COLUMNS ? scroll_message[r][c] : 0;
        }
    }
}

} // namespace

void scroller_frame(std::uint32_t, int) {
    // The first call clears with the flash's white; from here on the clear is black.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Opaque, depth-tested cubes: a message cell, half a unit nearer, covers
    // its neighbours where they overlap. The greetings and the end screen
    // inherit both settings.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    // No colour is set: the cubes are tinted by the colour the last particle
    // of the drifting fountains left, for the whole scene.

    ++scroller.timer;
    if (scroller.timer > SCROLL_PERIOD) {
        scroller.timer = 0;
        scroll_step(scroller.column);
        ++scroller.column;
        if (scroller.column > SCROLL_LAST_COLUMN) {
            scroller.column = 0;
        }
    }

    for (int y = SCROLL_BOTTOM_Y; y <= SCROLL_TOP_Y; ++y) {
        for (int j = 0; j < SCROLL_GRID_COLUMNS; ++j) {
            glLoadIdentity();
            const float x = static_cast<float>(j) + SCROLL_LEFT_X;
            // The row at y = -3 has no grid row: it is drawn as plain wall.
            // It lies below the lower edge of the view and, where a cube
            // would reach into it, behind the row above, so it never shows.
            const bool message = y > SCROLL_BOTTOM_Y && scroller.grid[y + 2][j] == 1;
            if (message) {
                draw_cube_at(x, static_cast<float>(y), SCROLL_MESSAGE_Z, TEX_LOGO);
            } else {
                draw_cube_at(x, static_cast<float>(y), SCROLL_WALL_Z, TEX_C5);
            }
        }
    }

    SDL_GL_SwapBuffers();
}
