// options.h -- demo-capture's command line: what it asks for, checked, and its usage text
#pragma once

#include "capture.h"
#include "display.h"
#include "ffmpeg_pipe.h"

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    std::string video;
    std::string wav;
    std::string frames_dir;
    std::string trace;
    std::string data_dir; // holds data/; empty: the current folder or the build folder
    std::string preset = "veryfast";
    std::vector<std::int64_t> at_us; // sorted; empty without --at
    std::int64_t from_us = 0;
    std::int64_t until_us = DEMO_LENGTH_US;
    FrameRate rate; // one video frame per iteration of the demo: 100/3
    std::uint32_t frame_cost_us = 0;
    int width = SCREEN_WIDTH; // the picture's size: the video's and the PNGs'
    int height = SCREEN_HEIGHT;
    bool quiet = false;
};

// The name the capture was run by (coco-demo-capture installed), for its usage text.
void options_set_program(const char* argv0);

// The options of the command line, each checked and all checked together; bad usage ends
// the capture (exit 2) with the usage text, --help with the text alone (exit 0).
Options options_parse(int argc, char** argv);

// Ends the capture for bad usage: "NAME: message" and the usage text, exit 2.
[[noreturn]] void options_usage_error(const std::string& message);
