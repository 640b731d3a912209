// schedule.h -- what the capture records at each moment of the virtual clock: the video's
// frames and the pictures --at asks for, from the frames swapped, and the window of the
// audio that goes to the WAV and the MP4
#pragma once

#include "options.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Takes the options: where the run ends, the size of the frames.
void schedule_start(const Options& o);

// Starts the encoder (ffmpeg writing file) for --video.
void schedule_start_video(const std::string& ffmpeg, const std::string& file);

// A swap at sequence time swap_us: every picture due before it gets the frame swapped
// before, then the back buffer is read if a later picture may show it. Asks the demo to
// quit at the first swap at or past the end.
void schedule_swap(std::int64_t swap_us);

// Samples the demo's audio callback gave, in order: the part inside --from and --until
// goes to the WAV and the MP4.
void schedule_audio(const std::int16_t* samples, std::size_t frames);

// The demo has ended well: the last frame swapped stays on screen to the end, for every
// picture still due.
void schedule_show_last_frame();

// The video's end: the encoder writes what is queued and ffmpeg finishes the MP4, which must
// then be whole. Ends the capture when it is not.
void schedule_finish_video();

// Stops the encoder and ffmpeg at once, if they run.
void schedule_abort();

// What the progress line tells.
struct ScheduleCounts {
    long swaps = 0;                // frames the demo drew so far
    std::int64_t end_us = 0;       // the run ends at the first swap at or past this time
    std::int64_t video_frames = 0; // written so far
    std::int64_t video_sent = 0;   // of them, sent to ffmpeg: the others repeat a picture
    // Where the wall time goes: the rest is the demo itself, mostly rendering.
    double finish_s = 0.0; // waiting for Mesa to finish drawing a frame
    double readback_s = 0.0;
};
const ScheduleCounts& schedule_counts();
