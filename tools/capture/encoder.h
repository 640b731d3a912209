// encoder.h -- the MP4 on a thread of its own: converting a frame to YUV and writing it to
// ffmpeg overlaps the demo drawing the next one
#pragma once

#include "ffmpeg_pipe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A frame of the capture's size as glReadPixels gives it: BGRA, bottom row first.
using BgraFrame = std::shared_ptr<const std::vector<std::uint8_t>>;

// The name of the thread that feeds ffmpeg (at most 15 characters).
constexpr const char* ENCODER_THREAD_NAME = "capture-encode";

// Starts ffmpeg and the thread that feeds it.
bool encoder_start(const FfmpegSettings& settings, std::string& error);

// Queue samples and video frames, each stream in its order: a frame to be shown from
// time_us into the video until the next one's time. Samples never wait; a frame waits
// while the queue holds a second's frames. False once ffmpeg has stopped reading (encoder_failure
// then tells why) or a signal has asked the capture to stop.
bool encoder_audio(const std::int16_t* samples, std::size_t count);
bool encoder_frame(const BgraFrame& frame, std::int64_t time_us);

// Writes what is queued, closes the pipes and waits for ffmpeg to finish the file; false
// when it failed (encoder_failure tells why) or a signal asked the capture to stop.
bool encoder_finish();

// Why the encoder stopped: ffmpeg's end and last lines. ffmpeg is ended first if it is
// still running.
std::string encoder_failure();

// Stops the thread and ffmpeg at once.
void encoder_abort();

// Seconds the thread spent converting frames, and waiting for ffmpeg to take them.
double encoder_convert_seconds();
double encoder_wait_seconds();
