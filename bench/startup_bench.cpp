// startup_bench.cpp -- process start to the first swapped frame: video, textures, lists, SoundFont,
// first song
#include "demo_run.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <sstream>

// Takes a monotonic clock reading just before each demo run, finds the first-swap stamp in the
// run's output lines and reports the difference as manual time, so both readings must come from
// the same clock.
static long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

static void BM_StartupToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const long long started = monotonic_ns();
        const DemoRun run = demo_run({{"VSDL_QUIT_AFTER_SWAPS", "1"}});
        long long first_swap = 0;
        for (const std::string& line : run.lines) {
            // The prefix is 16 characters long with its space, so substr(16) starts at the number.
            if (line.rfind("first_swap_wall ", 0) == 0) {
                std::istringstream(line.substr(16)) >> first_swap;
            }
        }
        // Zero doubles as "no stamp found".
        if (first_swap == 0 || run.status != 0) {
            state.SkipWithError("the demo did not reach its first frame");
            return;
        }
        // Seconds are expected here: 250000000 ns becomes 0.25, reported as 250 ms.
        state.SetIterationTime(static_cast<double>(first_swap - started) * 1e-9);
    }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
