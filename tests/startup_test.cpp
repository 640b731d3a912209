// startup_test.cpp -- start-up, its three failures, the event pump and the one shutdown
#include "demo_run.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

bool steps_after(const DemoRun& run, long t) {
    for (const TraceStep& step : run.steps) {
        if (step.at > t) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(Startup, EachVideoFailureWritesItsMessageShowsTheCursorAndExitsWithOne) {
    struct Case {
        const char* fail;
        const char* expected_stderr;
    };
    const std::vector<Case> cases = {
        {"init", "Fallo al inicializar el video: virtual video refused to start\n"},
        {"info", "fallo al pedir info al video: virtual video has no information\n"},
        {"mode", "Fallo de inicialización de video: virtual video has no 800x600 mode\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        const DemoRun run = demo_run({{"VSDL_FAIL", c.fail}});
        EXPECT_TRUE(run.exited) << "ended by a signal: the sound shutdown was not harmless";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.traced_status, 1);
        EXPECT_EQ(run.stderr_text, c.expected_stderr);
        EXPECT_EQ(run.stdout_text, "");
        // The cursor was never hidden, and the shutdown shows it.
        ASSERT_EQ(run.cursor.size(), 1u);
        EXPECT_EQ(run.cursor[0].second, SDL_ENABLE);
        EXPECT_TRUE(run.loads.empty()) << "no song starts before the video is up";
        EXPECT_TRUE(run.swaps.empty());
    }
}

// Where there is no display SDL 2 falls back to its offscreen driver, which shows nothing:
// that is a failed start-up, with the first message. An empty SDL_VIDEODRIVER asks for no
// driver, for SDL and the demo alike.
TEST(Startup, WithNoDisplayTheFirstMessageAndNothingIsDrawn) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string runtime = make_temp_dir(); // empty: no Wayland compositor in it
    const DemoRun run = demo_run({{"SDL_VIDEODRIVER", ""}, {"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.traced_status, 1);
    EXPECT_EQ(run.stderr_text, "Fallo al inicializar el video: no display (SDL fell back to its "
                               "offscreen driver, which shows nothing)\n");
    EXPECT_TRUE(run.swaps.empty());
    EXPECT_TRUE(run.images.empty()) << "no texture is loaded";
    EXPECT_TRUE(run.loads.empty()) << "no song starts";
    ASSERT_EQ(run.cursor.size(), 1u);
    EXPECT_EQ(run.cursor[0].second, SDL_ENABLE);
}

TEST(Startup, TheMessagesAreUtf8) {
    const DemoRun run = demo_run({{"VSDL_FAIL", "mode"}});
    // "ó" as the two bytes of UTF-8, never the single Latin-1 byte 0xF3.
    EXPECT_NE(run.stderr_text.find("inicializaci\xC3\xB3n"), std::string::npos);
    EXPECT_EQ(run.stderr_text.find('\xF3'), std::string::npos);
}

TEST(Startup, TheCursorIsHiddenForTheRunAndTheFirstSongStartsBeforeTheSequence) {
    const DemoRun run = demo_run({{"VSDL_EVENTS", "1000:key:27"}});
    ASSERT_EQ(run.cursor.size(), 2u);
    EXPECT_EQ(run.cursor[0].first, -1);
    EXPECT_EQ(run.cursor[0].second, SDL_DISABLE);
    EXPECT_EQ(run.cursor[1].second, SDL_ENABLE);
    ASSERT_FALSE(run.loads.empty());
    EXPECT_EQ(run.loads[0].path, "data/bb.mid");
    EXPECT_EQ(run.loads[0].at, -1);
    EXPECT_TRUE(run.stderr_text.empty()) << run.stderr_text;
}

TEST(Startup, TheDemoFindsAllItsDataInTheFolderItIsStartedIn) {
    // The build folder, where scripts/run.sh starts the demo, holds data/.
    const DemoRun run = demo_run({{"VSDL_EVENTS", "24500:quit"}});
    ASSERT_EQ(run.images.size(), 25u);
    for (const auto& [path, decoded] : run.images) {
        EXPECT_TRUE(decoded) << path;
    }
    ASSERT_EQ(run.loads.size(), 2u);
    for (const TraceLoad& load : run.loads) {
        EXPECT_TRUE(load.ok) << load.path;
    }
    EXPECT_EQ(run.plays.size(), 2u);
    EXPECT_TRUE(run.stderr_text.empty()) << run.stderr_text;

    // Started anywhere else, it finds none of it, and goes on all the same.
    const DemoRun elsewhere = demo_run({{"VSDL_EVENTS", "1000:quit"}}, make_temp_dir());
    EXPECT_EQ(elsewhere.status, 0);
    EXPECT_TRUE(elsewhere.images.empty());
    EXPECT_TRUE(elsewhere.loads.size() == 1u && !elsewhere.loads[0].ok);
    EXPECT_TRUE(elsewhere.stderr_text.empty()) << elsewhere.stderr_text;
    EXPECT_FALSE(elsewhere.swaps.empty());
}

TEST(Events, EscapeOrAQuitEventEndsTheRunAtTheTopOfTheNextIteration) {
    for (const char* event : {"5000:key:27", "5000:quit"}) {
        SCOPED_TRACE(event);
        const DemoRun run = demo_run({{"VSDL_EVENTS", event}});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.events.size(), 1u);
        const long seen = run.events[0].at;
        // Queued while a frame ran: seen by the pump after that frame's wait,
        // and no further frame is drawn.
        EXPECT_GE(seen, 5000);
        EXPECT_LT(seen, 5031);
        EXPECT_FALSE(steps_after(run, seen - 1));
        ASSERT_FALSE(run.iters.empty());
        EXPECT_LT(run.iters.back().at, seen) << "the clock was read again after the event";
        EXPECT_EQ(run.exit_at, seen);
        ASSERT_FALSE(run.cursor.empty());
        EXPECT_EQ(run.cursor.back().second, SDL_ENABLE);
    }
}

TEST(Events, OtherKeysAndReleasingEscapeChangeNothing) {
    const DemoRun run =
        demo_run({{"VSDL_EVENTS",
                   "1000:key:97;1000:keyup:27;1000:key:13;1500:keyup:97;2000:key:32;3000:key:27"}});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.events.size(), 6u);
    EXPECT_TRUE(steps_after(run, 2100)) << "the run went on after the other keys";
    EXPECT_GE(run.exit_at, 3000);
    EXPECT_LT(run.exit_at, 3031);
}

TEST(Events, AQueuedBatchStopsAtTheFirstEscapeOrQuit) {
    struct Case {
        const char* events;
        std::vector<int> delivered; // event types handed to the demo, in order
    };
    const std::vector<Case> cases = {
        {"2000:key:97;2000:keyup:27;2000:key:27;2000:quit;2000:key:98",
         {SDL_KEYDOWN, SDL_KEYUP, SDL_KEYDOWN}},
        {"2000:key:32;2000:quit;2000:key:27", {SDL_KEYDOWN, SDL_QUIT}},
        {"2000:quit;2000:quit", {SDL_QUIT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        const DemoRun run = demo_run({{"VSDL_EVENTS", c.events}});
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.events.size(), c.delivered.size());
        for (std::size_t i = 0; i < c.delivered.size(); ++i) {
            EXPECT_EQ(run.events[i].type, c.delivered[i]) << "event " << i;
        }
        EXPECT_FALSE(steps_after(run, run.events.back().at - 1));
    }
}
