// particles_fresh.cpp -- the particle pool's random numbers in a fresh process, for particles_test
//
//   particles_fresh libc N           the first N values of the C library's rand()
//   particles_fresh pool N [synth]   the first N values of the pool's generator
//   particles_fresh steps N [synth]  the pool's bytes after its first reset and N draws,
//                                    then the next value of rand()
// With `synth`, the sound layer first starts its synthesizer (SDL_AUDIODRIVER=dummy),
// which calls rand() tens of thousands of times. One value or byte row per line.
#include "gl_test.h"

#include "assets/textures.h"
#include "effects/particles.h"
#include "sound/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: particles_fresh libc|pool|steps N [synth]\n");
        return 2;
    }
    const char* mode = argv[1];
    const long count = std::atol(argv[2]);
    if (argc > 3 && std::strcmp(argv[3], "synth") == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!FSOUND_Init(44100, 32, 0)) {
            std::fprintf(stderr, "particles_fresh: the synthesizer did not start\n");
            return 3;
        }
    }
    if (std::strcmp(mode, "libc") == 0) {
        for (long i = 0; i < count; ++i) {
            std::printf("%d\n", std::rand());
        }
    } else if (std::strcmp(mode, "pool") == 0) {
        for (long i = 0; i < count; ++i) {
            std::printf("%d\n", particles_rand());
        }
    } else if (std::strcmp(mode, "steps") == 0) {
        if (!gl_test_open()) {
            return 4;
        }
        particles_reset(TEX_PART);
        for (long i = 0; i < count; ++i) {
            particles_draw();
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(particles);
        for (int p = 0; p < MAX_PARTICLES; ++p) {
            for (std::size_t b = 0; b < sizeof(Particle); ++b) {
                std::printf("%02x", bytes[p * sizeof(Particle) + b]);
            }
            std::printf("\n");
        }
        std::printf("rand %d\n", std::rand());
    } else {
        return 2;
    }
    FSOUND_Close();
    return 0;
}
