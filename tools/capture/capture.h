// capture.h -- what the capture's files share: its exit statuses, its units, and its one way
// to stop, which every file that finds something wrong calls
#pragma once

#include "timeline.h"

#include <cstdint>
#include <string>

struct Output;

constexpr std::int64_t US_PER_MS = 1000;
constexpr std::int64_t US_PER_S = 1000000;
constexpr std::int64_t DEMO_LENGTH_US = DEMO_LENGTH_MS * US_PER_MS;

enum ExitStatus {
    EXIT_DONE = 0,
    EXIT_DEMO_FAILED = 1, // the demo's own status is passed through
    EXIT_USAGE = 2,
    EXIT_OUTPUT = 3,
    EXIT_NO_FFMPEG = 4,
    EXIT_FFMPEG_FAILED = 5,
    EXIT_NO_MEMORY = 6,   // an allocation failed, or the demo crashed (as Mesa without memory)
    EXIT_SIGNALLED = 128, // and the signal's number: 129 SIGHUP, 130 SIGINT, 142 SIGALRM, ...
};

// Ends the run with status, from anywhere (the demo's stack included), through the virtual
// layer's way out for a program that stops the demo (virtual_sdl_end): the demo's own way
// out is not taken again. What was begun must be gone by then.
[[noreturn]] void capture_end(int status);

// Says why, removes everything the capture began (ffmpeg, the temporary files, a folder it
// made) and ends with status. A signal's stop overrides whatever else went wrong meanwhile
// (the signal may have reached ffmpeg too): the message is then "interrupted" and the status
// the signal's.
[[noreturn]] void capture_fail(int status, const std::string& message);

// An output that cannot be written: exit 3, with the system's reason.
[[noreturn]] void capture_fail_output(const std::string& path, int error);

// A write through an output's stream failed: its own error, or errno's.
[[noreturn]] void capture_fail_stream(const Output& out);
