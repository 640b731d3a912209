// seam.h -- a linker --wrap seam, declared from the real function's own type
//
// With GNU ld's --wrap=NAME, calls to NAME go to __wrap_NAME and __real_NAME is NAME itself.
// Written out by hand, the two prototypes are whatever the writer typed, and a wrapper whose
// parameters drifted from the real function's still links and passes garbage. Declared here
// from decltype(NAME), both have exactly NAME's type (noexcept included): a __wrap_NAME
// defined with other parameters or another result is a conflicting declaration of a C
// function, which the compiler refuses. NAME's header must be included first.
//
//   DEMO_SEAM(SDL_Init);
//   extern "C" int __wrap_SDL_Init(Uint32 flags) { ... return __real_SDL_Init(flags); }
//
// The attribute noreturn is not part of a type: DEMO_SEAM_NORETURN declares a seam for a
// function that never returns (exit), as its wrapper must be defined.
#pragma once

#define DEMO_SEAM(name)                                                                            \
    extern "C" decltype(name) __real_##name;                                                       \
    extern "C" decltype(name) __wrap_##name

#define DEMO_SEAM_NORETURN(name)                                                                   \
    extern "C" [[noreturn]] decltype(name) __real_##name;                                          \
    extern "C" [[noreturn]] decltype(name) __wrap_##name
