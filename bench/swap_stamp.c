// swap_stamp.c -- an LD_PRELOAD library for bench/pace.sh: every SDL_GL_SwapBuffers of the real
// demo stamped with the wall clock and the process's CPU time, written to SWAP_STAMP_FILE.
//
// The demo pumps its events once at the top of every iteration of its loop, so a swap that
// follows a pump begins a new frame step: the flicker's steps, which swap eight pictures each,
// are told apart from their pictures by that mark. The first line is the library's load, as
// near to the process's start as anything outside it can stand.
//
// Lines: "start MONO_NS CPU_NS", "zero MONO_NS" at the first pump, then
// "swap MONO_NS CPU_NS NEW_STEP PUMP_NS" (NEW_STEP 1 or 0; PUMP_NS the last pump before it, the
// top of the iteration that drew it: from there to the swap is the frame's own work).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int stamp_fd = -1; // SWAP_STAMP_FILE, or -1: the library stays out of the way
static int stamp_in_swap; // inside the real swap: a pump there is SDL's own, not the demo's
static int stamp_pumped;  // the demo pumped its events since the last swap
static int stamp_zero_written; // the first pump's line is written
static long long stamp_pump_ns; // the demo's last pump

static long long stamp_ns(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

__attribute__((constructor)) static void stamp_open(void) {
    const char* path = getenv("SWAP_STAMP_FILE");
    if (!path || !*path) {
        return;
    }
    stamp_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (stamp_fd >= 0) {
        dprintf(stamp_fd, "start %lld %lld\n", stamp_ns(CLOCK_MONOTONIC),
                stamp_ns(CLOCK_PROCESS_CPUTIME_ID));
    }
}

int SDL_PollEvent(void* event) {
    static int (*real)(void*);
    if (!real) {
        real = (int (*)(void*))dlsym(RTLD_NEXT, "SDL_PollEvent");
    }
    if (!stamp_in_swap) {
        // The first pump is the top of the loop's first iteration: sequence time 0.
        if (!stamp_zero_written && stamp_fd >= 0) {
            dprintf(stamp_fd, "zero %lld\n", stamp_ns(CLOCK_MONOTONIC));
        }
        stamp_zero_written = 1;
        stamp_pumped = 1;
        stamp_pump_ns = stamp_ns(CLOCK_MONOTONIC);
    }
    return real(event);
}

void SDL_GL_SwapBuffers(void) {
    static void (*real)(void);
    if (!real) {
        real = (void (*)(void))dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers");
    }
    stamp_in_swap = 1;
    real();
    stamp_in_swap = 0;
    // One write a swap: a few microseconds against a 30 ms frame, and nothing is lost when
    // the demo leaves through _Exit.
    if (stamp_fd >= 0) {
        dprintf(stamp_fd, "swap %lld %lld %d %lld\n", stamp_ns(CLOCK_MONOTONIC),
                stamp_ns(CLOCK_PROCESS_CPUTIME_ID), stamp_pumped, stamp_pump_ns);
    }
    stamp_pumped = 0;
}
