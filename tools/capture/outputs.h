// outputs.h -- the capture's outputs as a whole: their paths checked before anything is
// made, opened, written, and at the end put in place together or all removed
#pragma once

#include "options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Makes every output path absolute (the demo then runs in its data's folder) and refuses,
// as bad usage, two outputs that name one file however they are spelled.
void outputs_take_paths(Options& o);

// Looks at every output before anything is made: a capture that cannot write one of them
// makes none (exit 3).
void outputs_check(const Options& o);

// Makes the frames folder if it is new, opens the WAV (its header written) and the trace,
// and makes the MP4's file for ffmpeg to open by name. Ends the capture when one fails.
void outputs_open(const Options& o);

// The file ffmpeg writes the MP4 to: a temporary beside --video, or --video itself.
std::string outputs_video_file();

// The trace's stream, for the virtual layer; null without --trace.
std::FILE* outputs_trace();

// Ends the capture once a write to the trace has failed.
void outputs_check_trace();

// Appends frames of interleaved samples to the WAV, if there is one.
void outputs_write_wav(const std::int16_t* samples, std::size_t frames);

// Writes the PNG of the picture for --at time at_us; it is put in place with the rest.
void outputs_write_png(std::int64_t at_us, const std::vector<std::uint8_t>& png);

// Fills in the WAV's header if it needs it, and closes it.
void outputs_close_wav();

// All is well: every file goes in its place.
void outputs_commit();

// Everything the outputs began goes again: the temporary files and a folder the capture
// made. What was at the paths before stays as it was.
void outputs_discard();
