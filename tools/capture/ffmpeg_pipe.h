// ffmpeg_pipe.h -- H.264 and AAC in an MP4 through the ffmpeg program: raw frames and raw
// samples go down two pipes, nothing touches the disk but the MP4 itself
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct FfmpegLog; // the end of what ffmpeg writes to its standard error, read as it comes

struct FfmpegPipe {
    pid_t pid = -1;
    int video_fd = -1;                     // yuv420p frames, top row first, in Matroska
    int audio_fd = -1;                     // interleaved signed 16-bit stereo
    int log_fd = -1;                       // ffmpeg's standard error, a pipe
    FfmpegLog* log = nullptr;              // what came down it lately
    std::vector<std::uint8_t> audio_queue; // samples not yet taken by ffmpeg
    std::size_t audio_sent = 0;            // bytes of audio_queue already written
    int status = -1;                       // its wait status, once it has ended
};

// Video frames per second as a fraction: 100/3 is one frame every 30 ms.
struct FrameRate {
    int frames = 100;
    int seconds = 3;
};

struct FfmpegSettings {
    std::string program; // the ffmpeg executable
    std::string output;  // the MP4 file
    int width = 0;       // the picture's size: the capture's, from display.h or --size
    int height = 0;
    FrameRate rate;
    int sample_rate = 0;             // Hz: the demo's own (SOUND_RATE)
    std::string preset = "veryfast"; // libx264's speed against size
};

// The ffmpeg executable on PATH, or empty.
std::string ffmpeg_find();

// Starts ffmpeg; false (with the reason in error) when it cannot be started. Both pipes
// are written without blocking: see ffmpeg_pump.
bool ffmpeg_start(FfmpegPipe& pipe, const FfmpegSettings& settings, std::string& error);

enum class FfmpegPump {
    MOVED,  // ffmpeg took something
    WAITED, // it took nothing within the time given
    GONE,   // it has closed its end of a pipe
};

// One step of feeding ffmpeg: writes what its pipes take now of the queued audio and of
// frame[sent, bytes) (frame may be null), advancing sent. When neither takes anything,
// waits up to timeout_ms for either to take more or for wake_fd to become readable.
FfmpegPump ffmpeg_pump(FfmpegPipe& pipe, const std::uint8_t* frame, std::size_t bytes,
                       std::size_t& sent, int wake_fd, int timeout_ms);

// The end of the video or of the audio: ffmpeg reads it as the end of that stream.
void ffmpeg_close_video(FfmpegPipe& pipe);
void ffmpeg_close_audio(FfmpegPipe& pipe);

// Whether ffmpeg has written anything to its standard error: with -loglevel error, only
// errors are written.
bool ffmpeg_said_something(const FfmpegPipe& pipe);

// Waits up to timeout_ms for ffmpeg to end; true once it has (its status in pipe.status).
bool ffmpeg_wait(FfmpegPipe& pipe, int timeout_ms);

// Ends ffmpeg at once (SIGKILL) and waits for it; closes the pipes.
void ffmpeg_kill(FfmpegPipe& pipe);

// Whether it ended well: exit status 0.
bool ffmpeg_succeeded(const FfmpegPipe& pipe);

// How it ended, for a message: "ffmpeg failed (exit status 1):" and its last lines, or
// "ffmpeg ended without a message (killed by signal 9)" when it wrote nothing.
std::string ffmpeg_describe(const FfmpegPipe& pipe);

// Its last lines (of the last few KB it wrote: a log however long takes no more); empty
// when it wrote nothing.
std::string ffmpeg_last_words(const FfmpegPipe& pipe);

// Whether the MP4 ffmpeg wrote at path holds its header (ftyp) and its index (moov); a
// path that is not a regular file (/dev/null) is taken as it is. False with the reason in
// why.
bool ffmpeg_mp4_whole(const std::string& path, std::string& why);

// Closes what is left (the log); ffmpeg must have ended.
void ffmpeg_release(FfmpegPipe& pipe);

// Kills the ffmpeg still running, if any, and waits for it. Safe in a signal handler.
void ffmpeg_kill_now();
