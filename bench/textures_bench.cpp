// textures_bench.cpp -- textures_load at start-up: decode and upload of the demo's 25 images
#include "gl_test.h"

#include "assets/textures.h"
#include "demo_run.h"

#include <SDL_opengl.h>

#include <unistd.h>

#include <benchmark/benchmark.h>

static void BM_TexturesLoad(benchmark::State& state) {
    if (!gl_test_open() || chdir(demo_build_dir().c_str()) != 0) {
        state.SkipWithError("no GL context or no build folder");
        return;
    }
    for (auto _ : state) {
        textures_load();
        glFinish(); // the uploads are done, not only queued
        state.PauseTiming();
        glDeleteTextures(TEXTURE_COUNT, textures);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TexturesLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
