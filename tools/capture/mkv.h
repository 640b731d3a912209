// mkv.h -- raw frames to ffmpeg in a Matroska stream, each with its own time, so that a
// picture that stays on screen is sent once
#pragma once

#include <cstdint>
#include <vector>

// The stream's start: one video track of width x height yuv420p frames (V_UNCOMPRESSED,
// colour space I420), times in microseconds, each frame lasting frame_ns unless the next
// comes later.
std::vector<std::uint8_t> mkv_header(int width, int height, std::uint64_t frame_ns);

// What goes before a frame of frame_bytes bytes shown from time_us: a cluster of its own
// holding one block.
std::vector<std::uint8_t> mkv_frame_head(std::int64_t time_us, std::size_t frame_bytes);
