// timeline_test.cpp -- the whole sequence on the virtual clock: windows, gaps, pacing, cues, the
// end
#include "demo_run.h"
#include "whole_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The window table as a viewer of the sequence knows it: which frame step
// draws while t lies strictly between after and before (the first row has
// no lower bound), and whether the row ends with the pacing wait.
struct Window {
    long after, before;
    const char* step;
    int phase;
    bool waits;
};

constexpr long NO_LOWER_BOUND = -1;

const std::vector<Window> WINDOWS = {
    {NO_LOWER_BOUND, 5000, "opening", 1, true},
    {5000, 8000, "opening", 2, true},
    {8000, 11000, "opening", 3, true},
    {11000, 21200, "chase", 1, true},
    {25000, 30000, "chase", 2, true},
    {30000, 31000, "pong", 1, true},
    {31000, 63000, "pong", 2, true},
    {63000, 70000, "pong", 3, true},
    {70000, 85000, "orbit", 0, true},
    {85000, 111000, "fountains", 0, true},
    {110000, 110500, "flash", 0, false},
    {111000, 147000, "scroller", 0, true},
    {147000, 170000, "greetings", 0, true},
    {170000, 177000, "end", 0, true},
};

const std::vector<long> SINGLE_MS_GAPS = {5000,  8000,  11000,  30000,  31000,  63000,
                                          70000, 85000, 111000, 147000, 170000, 177000};

std::vector<const Window*> windows_at(long t) {
    std::vector<const Window*> open;
    for (const Window& w : WINDOWS) {
        if (t > w.after && t < w.before) {
            open.push_back(&w);
        }
    }
    return open;
}

std::map<long, std::vector<TraceStep>> steps_by_iteration(const DemoRun& run) {
    std::map<long, std::vector<TraceStep>> by_time;
    for (const TraceStep& step : run.steps) {
        by_time[step.at].push_back(step);
    }
    return by_time;
}

// The fastest pace: the clock advances 1 ms per reading, frames cost nothing (the run
// shared with the other readers of the whole sequence).
const DemoRun& fastest_run() {
    return shared_run().run;
}

// The other runs are never listened to: without a SoundFont the synthesizer renders silence
// at a fraction of the cost, and the trace is the same but for the audio's peak.
DemoRun unheard_run(std::map<std::string, std::string> vars) {
    vars["VSDL_NO_SOUNDFONT"] = "1";
    return demo_run(vars);
}

long first_iteration_in(const DemoRun& run, long after, long before) {
    for (const TraceIter& iter : run.iters) {
        if (iter.at > after && iter.at < before) {
            return iter.at;
        }
    }
    return -1;
}

} // namespace

TEST(Timeline, EveryIterationRunsExactlyTheStepsOfItsOpenWindows) {
    const DemoRun& run = fastest_run();
    ASSERT_TRUE(run.exited);
    ASSERT_GT(run.iters.size(), 5000u);
    const auto by_time = steps_by_iteration(run);

    std::map<std::string, int> drawn;
    for (const TraceIter& iter : run.iters) {
        const auto expected = windows_at(iter.at);
        const auto found = by_time.find(iter.at);
        const std::vector<TraceStep> none;
        const std::vector<TraceStep>& steps = found == by_time.end() ? none : found->second;
        ASSERT_EQ(steps.size(), expected.size()) << "at t = " << iter.at;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].name, expected[i]->step) << "at t = " << iter.at;
            EXPECT_EQ(steps[i].phase, expected[i]->phase) << "at t = " << iter.at;
            ++drawn[steps[i].name + std::to_string(steps[i].phase)];
        }
    }
    // No step ran outside an iteration of its own.
    std::size_t steps_seen = 0;
    for (const auto& [at, steps] : by_time) {
        steps_seen += steps.size();
    }
    EXPECT_EQ(steps_seen, run.steps.size());

    // At 31 ms a frame, each window gets its share of frames.
    const std::map<std::string, int> frames = {
        {"opening1", 162},   {"opening2", 97},    {"opening3", 97}, {"chase1", 329},
        {"chase2", 161},     {"pong1", 32},       {"pong2", 1032},  {"pong3", 225},
        {"orbit0", 484},     {"fountains0", 838}, {"flash0", 16},   {"scroller0", 1161},
        {"greetings0", 741}, {"end0", 225},
    };
    for (const auto& [step, count] : frames) {
        EXPECT_NEAR(drawn[step], count, 2) << step;
    }
}

TEST(Timeline, EverySwapComesFromATracedFrameStep) {
    // A frame step nobody traces (a new one, or one whose wrap went stale) would swap
    // with no step line before it in its iteration.
    const DemoRun& run = fastest_run();
    ASSERT_FALSE(run.swaps.empty());
    std::string last_step_or_iter;
    long checked = 0;
    for (const std::string& line : run.lines) {
        if (line.rfind("iter ", 0) == 0 || line.rfind("step ", 0) == 0) {
            last_step_or_iter = line;
        } else if (line.rfind("swap ", 0) == 0) {
            ASSERT_EQ(last_step_or_iter.rfind("step ", 0), 0u) << line;
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<long>(run.swaps.size()));
}

TEST(Timeline, TheFirstIterationAtZeroRunsTheOpening) {
    // The clock does not move between the start reading and the first iteration.
    const DemoRun run = unheard_run({{"VSDL_FIRST_STEP_MS", "0"}, {"VSDL_EVENTS", "100:quit"}});
    ASSERT_FALSE(run.iters.empty());
    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.iters.front().at, 0);
    EXPECT_EQ(run.steps.front().name, "opening");
    EXPECT_EQ(run.steps.front().phase, 1);
    EXPECT_EQ(run.steps.front().at, 0);
}

TEST(Timeline, DrawingIterationsLastThirtyMillisecondsAndGapsSpin) {
    const DemoRun& run = fastest_run();
    for (std::size_t i = 0; i + 1 < run.iters.size(); ++i) {
        const long t = run.iters[i].at;
        const auto open = windows_at(t);
        const bool waits =
            std::any_of(open.begin(), open.end(), [](const Window* w) { return w->waits; });
        // The wait reads the clock until 30 ms have passed: 30 readings at
        // 1 ms each. A gap iteration reads it only at its top.
        EXPECT_EQ(run.iters[i + 1].prev_calls, waits ? 30 : 0) << "at t = " << t;
        EXPECT_EQ(run.iters[i + 1].at - t, waits ? 31 : 1) << "at t = " << t;
    }
}

TEST(Timeline, TheFlashIterationsDrawTwoFramesAndDoNotWaitAfterTheFlash) {
    const DemoRun& run = fastest_run();
    int flash_iterations = 0;
    for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
        if (run.lines[i].rfind("step flash", 0) != 0) {
            continue;
        }
        ++flash_iterations;
        // ... step fountains, swap, step flash, swap, then the next pump at once.
        ASSERT_GE(i, 2u);
        EXPECT_EQ(run.lines[i - 2].rfind("step fountains", 0), 0u) << run.lines[i - 2];
        EXPECT_EQ(run.lines[i - 1].rfind("swap", 0), 0u) << run.lines[i - 1];
        EXPECT_EQ(run.lines[i + 1].rfind("swap", 0), 0u) << run.lines[i + 1];
        ASSERT_LT(i + 2, run.lines.size());
        EXPECT_EQ(run.lines[i + 2].rfind("pump", 0), 0u) << run.lines[i + 2];
    }
    EXPECT_GT(flash_iterations, 10);
    for (std::size_t i = 0; i + 1 < run.iters.size(); ++i) {
        if (run.iters[i].at > 110000 && run.iters[i].at < 110500) {
            // 30 readings for the wait after the fountains, none after the flash.
            EXPECT_EQ(run.iters[i + 1].prev_calls, 30) << "at t = " << run.iters[i].at;
        }
    }
}

TEST(Timeline, EverySingleMillisecondGapDrawsNothingAndDoesNotWait) {
    // One reading per second lands iterations on whole seconds; a stall moves
    // the pattern by one reading, so that the gaps it missed come into step.
    const std::vector<std::string> stalls = {"", "60000:1000", "100000:1000", "140000:1000"};
    std::map<long, int> gaps_hit;
    for (const std::string& stall : stalls) {
        const DemoRun run = unheard_run({{"VSDL_STEP_MS", "1000"}, {"VSDL_STALL", stall}});
        ASSERT_TRUE(run.exited) << stall;
        const auto by_time = steps_by_iteration(run);
        for (std::size_t i = 0; i + 1 < run.iters.size(); ++i) {
            const long t = run.iters[i].at;
            if (std::find(SINGLE_MS_GAPS.begin(), SINGLE_MS_GAPS.end(), t) ==
                SINGLE_MS_GAPS.end()) {
                continue;
            }
            ++gaps_hit[t];
            EXPECT_EQ(by_time.count(t), 0u) << "a step ran at t = " << t;
            EXPECT_EQ(run.iters[i + 1].prev_calls, 0) << "waited at t = " << t;
        }
    }
    for (long gap : SINGLE_MS_GAPS) {
        EXPECT_GT(gaps_hit[gap], 0) << "no run had an iteration at t = " << gap;
    }
}

TEST(Timeline, TheLongGapBetweenTheChasePhasesDrawsNothing) {
    const DemoRun& run = fastest_run();
    for (const TraceStep& step : run.steps) {
        EXPECT_FALSE(step.at >= 21200 && step.at <= 25000) << step.name << " at " << step.at;
    }
    // The gap spins: an iteration for every millisecond of it.
    const long in_gap = std::count_if(run.iters.begin(), run.iters.end(), [](const TraceIter& i) {
        return i.at >= 21200 && i.at <= 25000;
    });
    EXPECT_GE(in_gap, 3790);
}

TEST(Timeline, EachCueStartsItsSongOnceAtItsTime) {
    const DemoRun& run = fastest_run();
    ASSERT_EQ(run.loads.size(), 4u);
    EXPECT_EQ(run.loads[0].path, "data/bb.mid");
    EXPECT_EQ(run.loads[0].at, -1) << "the first song starts before the sequence";
    EXPECT_EQ(run.loads[1].path, "data/pacman.mid");
    EXPECT_EQ(run.loads[1].at, first_iteration_in(run, 23700, 24000));
    EXPECT_EQ(run.loads[2].path, "data/Ghouls.mid");
    EXPECT_EQ(run.loads[2].at, first_iteration_in(run, 30000, 31000));
    EXPECT_EQ(run.loads[3].path, "data/titlesf2.mid");
    EXPECT_EQ(run.loads[3].at, first_iteration_in(run, 110700, 111000));
}

TEST(Timeline, CuesFireAroundTheirFrameStepsInTableOrder) {
    const DemoRun& run = fastest_run();
    auto line_of = [&](const std::string& prefix) {
        return std::find_if(run.lines.begin(), run.lines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // The Ghouls cue (its load, then its start) comes before the first Pong
    // frame of its iteration.
    const auto ghouls = line_of("load " + std::to_string(run.loads[2].at) + " data/Ghouls.mid");
    ASSERT_NE(ghouls, run.lines.end());
    EXPECT_EQ((ghouls + 1)->rfind("play", 0), 0u) << *(ghouls + 1);
    EXPECT_EQ((ghouls + 2)->rfind("step pong 1", 0), 0u) << *(ghouls + 2);
    // The titles cue comes after the fountains frame and before the wait:
    // every one of the wait's readings follows it.
    const auto titles = line_of("load " + std::to_string(run.loads[3].at) + " data/titlesf2.mid");
    ASSERT_NE(titles, run.lines.end());
    EXPECT_EQ((titles - 2)->rfind("step fountains", 0), 0u) << *(titles - 2);
    EXPECT_EQ((titles - 1)->rfind("swap", 0), 0u) << *(titles - 1);
}

// A hiccup that carries the clock over a cue's window: the cue fires late, on the
// first iteration after its time, at its row's place in the table, and every later
// cue still fires. Slow frames (the gap around the pacman cue draws none, so its
// iterations still come a millisecond apart) take the runs past the titles cue at
// little cost; each stops there.
struct LateCue {
    const char* name;
    std::map<std::string, std::string> vars;
    long stop_ms; // the run stops here; the cues due before it are checked
    // A song, and how the trace line after its load and play begins: where in the
    // iteration the late cue fired.
    std::vector<std::pair<std::string, std::string>> next_lines;
};

const std::vector<LateCue> LATE_CUES = {
    // 400 ms from 23650: no iteration in (23700, 24000); pacman.mid starts in the gap.
    {"stall_over_pacman", {{"VSDL_STALL", "23650:400"}, {"VSDL_SWAP_COST_MS", "200"}}, 31500, {}},
    // From the gap into the second chase phase: pacman.mid starts before its frame.
    {"stall_into_chase",
     {{"VSDL_STALL", "23650:1500"}, {"VSDL_SWAP_COST_MS", "200"}},
     31500,
     {{"pacman.mid", "step chase 2"}}},
    // Over both cues at once: pacman.mid, then Ghouls.mid, in one iteration.
    {"stall_over_both",
     {{"VSDL_STALL", "23650:7000"}, {"VSDL_SWAP_COST_MS", "200"}},
     31500,
     {{"pacman.mid", "load"}}},
    // Over the whole first Pong phase: Ghouls.mid starts before the second phase's frame.
    {"stall_over_ghouls",
     {{"VSDL_STALL", "29990:1100"}, {"VSDL_SWAP_COST_MS", "200"}},
     31500,
     {{"Ghouls.mid", "step pong 2"}}},
    // Over the titles window: titlesf2.mid starts before the scroller's first frame.
    {"stall_over_titles",
     {{"VSDL_STALL", "110690:400"}, {"VSDL_SWAP_COST_MS", "200"}},
     111500,
     {{"titlesf2.mid", "step scroller 0"}}},
    // Frames of 400 ms step over the 300 ms of the titles window.
    {"frames_of_400ms",
     {{"VSDL_SWAP_COST_MS", "400"}},
     111500,
     {{"titlesf2.mid", "step scroller 0"}}},
    // One reading a second lands on 24000, 30000 and 111000: never inside a cue's window.
    {"one_reading_a_second", {{"VSDL_STEP_MS", "1000"}}, 113000, {}},
};

long first_iteration_after(const DemoRun& run, long t) {
    for (const TraceIter& iter : run.iters) {
        if (iter.at > t) {
            return iter.at;
        }
    }
    return -1;
}

TEST(Timeline, ACueWhoseWindowIsMissedStartsItsSongOnTheFirstIterationAfterItsTime) {
    for (const LateCue& c : LATE_CUES) {
        SCOPED_TRACE(c.name);
        auto vars = c.vars;
        vars["VSDL_EVENTS"] = std::to_string(c.stop_ms) + ":quit";
        const DemoRun run = unheard_run(vars);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::pair<std::string, long>> due = {
            {"data/pacman.mid", 23700}, {"data/Ghouls.mid", 30000}, {"data/titlesf2.mid", 110700}};
        const std::size_t due_count = std::count_if(
            due.begin(), due.end(), [&](const auto& d) { return d.second < c.stop_ms; });
        ASSERT_EQ(run.loads.size(), 1 + due_count);
        EXPECT_EQ(run.loads[0].path, "data/bb.mid");
        for (std::size_t i = 0; i < due_count; ++i) {
            EXPECT_EQ(run.loads[i + 1].path, due[i].first);
            EXPECT_EQ(run.loads[i + 1].at, first_iteration_after(run, due[i].second))
                << due[i].first;
            EXPECT_TRUE(run.loads[i + 1].ok) << due[i].first;
        }
        EXPECT_EQ(run.plays.size(), 1 + due_count);

        // Where the cue fired, in the order of the table's rows.
        for (const auto& [song, next] : c.next_lines) {
            const auto load = std::find_if(
                run.lines.begin(), run.lines.end(), [song = song](const std::string& l) {
                    return l.rfind("load ", 0) == 0 && l.find(song) != std::string::npos;
                });
            ASSERT_LT(load + 2, run.lines.end()) << song;
            EXPECT_EQ((load + 1)->rfind("play", 0), 0u) << *(load + 1);
            EXPECT_EQ((load + 2)->rfind(next, 0), 0u) << song << ": " << *(load + 2);
        }
        // The frame steps keep their windows whatever the clock did.
        for (const TraceStep& step : run.steps) {
            const auto open = windows_at(step.at);
            EXPECT_TRUE(std::any_of(
                open.begin(), open.end(),
                [&](const Window* w) { return w->step == step.name && w->phase == step.phase; }))
                << step.name << " " << step.phase << " at " << step.at;
        }
    }
}

TEST(Timeline, TheSequenceEndsAtTheFirstIterationPast177Seconds) {
    // At one reading per second an iteration lands on 177000 exactly.
    const DemoRun run = unheard_run({{"VSDL_STEP_MS", "1000"}});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.traced_status, 0);
    ASSERT_GE(run.iters.size(), 2u);
    EXPECT_EQ(run.iters[run.iters.size() - 2].at, 177000) << "177000 itself does not end the run";
    EXPECT_EQ(run.iters.back().at, 178000);
    EXPECT_EQ(run.exit_at, 178000) << "the end test follows the rows of the same iteration";

    const DemoRun& fast = fastest_run();
    EXPECT_EQ(fast.status, 0);
    ASSERT_GE(fast.iters.size(), 2u);
    EXPECT_LE(fast.iters[fast.iters.size() - 2].at, 177000);
    EXPECT_GT(fast.iters.back().at, 177000);
    EXPECT_EQ(fast.exit_at, fast.iters.back().at);
    EXPECT_LT(fast.steps.back().at, 177000);
    EXPECT_EQ(fast.steps.back().name, "end");
}

TEST(Timeline, AFrameStepOfFortyFiveMillisecondsIsFollowedByNoWait) {
    const DemoRun run = unheard_run({{"VSDL_SWAP_COST_MS", "45"}, {"VSDL_EVENTS", "5000:quit"}});
    ASSERT_TRUE(run.exited);
    int checked = 0;
    for (std::size_t i = 0; i + 1 < run.iters.size(); ++i) {
        const long t = run.iters[i].at;
        if (t >= 1000 && t < 4000) { // inside the opening: one frame per iteration
            // The wait reads the clock once, finds 30 ms gone, and returns.
            EXPECT_EQ(run.iters[i + 1].prev_calls, 1) << "at t = " << t;
            EXPECT_EQ(run.iters[i + 1].at - t, 47) << "at t = " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}
