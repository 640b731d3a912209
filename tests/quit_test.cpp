// quit_test.cpp -- Escape and a window close end the run from anywhere in the sequence: inside
// each of the fifteen windows and inside the gap, at the next iteration, with status 0 and the
// sound system closed
//
// The runs model a slow machine (each frame costs a second of virtual time, or
// 400 ms in the windows shorter than two seconds), so that reaching the late
// windows costs few frames; the event is seen by the first pump after it was
// queued, whatever the frame that was running.
#include "demo_run.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr long SLOW_FRAME_MS = 1000;
constexpr long SHORT_WINDOW_FRAME_MS = 400;

struct QuitCase {
    const char* where;
    long at;                   // sequence time the event is queued
    bool short_window = false; // the window lasts less than two seconds
};

// A time inside every window of the sequence, and inside the long gap.
const std::vector<QuitCase> QUIT_TIMES = {
    {"Opening1", 2500},     {"Opening2", 6500},         {"Opening3", 9500},
    {"Chase1", 15000},      {"PacmanCue", 23850, true}, {"Chase2", 27000},
    {"Pong1", 30500, true}, {"Pong2", 45000},           {"Pong3", 66000},
    {"Orbit", 78000},       {"Fountains", 95000},       {"Flash", 110250, true},
    {"Scroller", 130000},   {"Greetings", 160000},      {"End", 174000},
    {"Gap", 22500},
};

struct QuitRow {
    QuitCase when;
    bool escape; // Escape key, or the window's close button
};

std::vector<QuitRow> quit_rows() {
    std::vector<QuitRow> rows;
    for (const QuitCase& c : QUIT_TIMES) {
        rows.push_back({c, true});
        rows.push_back({c, false});
    }
    return rows;
}

// What CTest lists beside each case's name.
void PrintTo(const QuitRow& row, std::ostream* out) {
    *out << row.when.where << " at " << row.when.at << " ms, " << (row.escape ? "Escape" : "close");
}

class QuitAnywhere : public ::testing::TestWithParam<QuitRow> {};

TEST_P(QuitAnywhere, EndsAtTheNextIterationWithTheSoundClosed) {
    const QuitRow& row = GetParam();
    const std::string event = std::to_string(row.when.at) + (row.escape ? ":key:27" : ":quit");
    const long frame_ms = row.when.short_window ? SHORT_WINDOW_FRAME_MS : SLOW_FRAME_MS;
    const DemoRun run =
        demo_run({{"VSDL_SWAP_COST_MS", std::to_string(frame_ms)}, {"VSDL_EVENTS", event}});

    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.events.size(), 1u);
    const long seen = run.events[0].at;
    EXPECT_EQ(run.events[0].type, row.escape ? SDL_KEYDOWN : SDL_QUIT);
    // Seen by the first pump after it was queued: no later than one slow frame
    // and its wait, plus the longest step (a flicker burst swaps eight frames).
    EXPECT_GE(seen, row.when.at);
    EXPECT_LT(seen, row.when.at + 9 * frame_ms + 60);
    for (const TraceStep& step : run.steps) {
        EXPECT_LT(step.at, seen) << "a frame was drawn after the event: " << step.name;
    }
    EXPECT_EQ(run.exit_at, seen);
    ASSERT_FALSE(run.cursor.empty());
    EXPECT_EQ(run.cursor.back().second, SDL_ENABLE);
    EXPECT_TRUE(run.sound_closed) << "the sound system was closed on the way out";
    EXPECT_TRUE(run.stderr_text.empty()) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Sequence, QuitAnywhere, ::testing::ValuesIn(quit_rows()),
                         [](const ::testing::TestParamInfo<QuitRow>& info) {
                             return std::string(info.param.when.where) +
                                    (info.param.escape ? "Escape" : "Close");
                         });

} // namespace
