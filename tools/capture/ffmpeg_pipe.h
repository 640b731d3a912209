// ffmpeg_pipe.h -- H.264 and AAC in an MP4 through the ffmpeg program: raw frames and raw
// samples go down two pipes, nothing touches the disk but the MP4 itself
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct FfmpegPipe {
    pid_t pid = -1;
    int video_fd = -1;                     // rgb24 frames, top row first
    int audio_fd = -1;                     // interleaved signed 16-bit stereo
    int log_fd = -1;                       // ffmpeg's standard error, kept in an unnamed file
    std::vector<std::uint8_t> audio_queue; // samples not yet taken by ffmpeg
    std::size_t audio_sent = 0;            // bytes of audio_queue already written
};

struct FfmpegSettings {
    std::string program; // the ffmpeg executable
    std::string output;  // the MP4 file
    int width = 800;
    int height = 600;
    int fps = 60;
    int sample_rate = 44100;
    std::string preset = "veryfast"; // libx264's speed against size
};

// The ffmpeg executable on PATH, or empty.
std::string ffmpeg_find();

// Starts ffmpeg; false (with the reason in error) when it cannot be started.
bool ffmpeg_start(FfmpegPipe& pipe, const FfmpegSettings& settings, std::string& error);

// Queues samples; they go out while frames are written, so ffmpeg never waits for
// one stream while the other's pipe is full.
void ffmpeg_queue_audio(FfmpegPipe& pipe, const std::int16_t* samples, std::size_t count);

// Writes one frame (and whatever audio ffmpeg takes meanwhile); false when ffmpeg has
// stopped reading.
bool ffmpeg_write_frame(FfmpegPipe& pipe, const std::uint8_t* frame, std::size_t bytes);

// Sends the rest of the audio, closes both pipes and waits for ffmpeg. False when it
// failed; log then holds the last lines it wrote.
bool ffmpeg_finish(FfmpegPipe& pipe, std::string& log);

// Stops ffmpeg at once (a capture that failed elsewhere).
void ffmpeg_abort(FfmpegPipe& pipe);
