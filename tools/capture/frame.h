// frame.h -- the picture in the back buffer, read back and saved as PPM or PNG
#pragma once

#include "display.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The frame as it is in the back buffer now, top row first, 800 * 600 * 3 bytes.
std::vector<std::uint8_t> gl_read_frame();

// The same into frame, resized to fit; reuses its storage from frame to frame.
void gl_read_frame_into(std::vector<std::uint8_t>& frame);

// The back buffer as BGRA, bottom row first, width * height * 4 bytes (800 * 600 unless the
// window is larger): a copy of what a buffer with an alpha channel stores (other formats are
// converted). Resized to fit.
void gl_read_bgra_into(std::vector<std::uint8_t>& bgra, int width = SCREEN_WIDTH,
                       int height = SCREEN_HEIGHT);

// Such a BGRA frame as RGB, top row first.
void bgra_to_rgb(const std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& rgb,
                 int width = SCREEN_WIDTH, int height = SCREEN_HEIGHT);

// Frame buffers used again: a frame goes back to the pool when its last holder lets go
// of it, on whichever thread that is, so a capture allocates a handful of frames in all
// rather than one for every swap.
class FramePool {
  public:
    std::shared_ptr<std::vector<std::uint8_t>> take();

  private:
    struct Spares {
        std::mutex mutex;
        std::vector<std::unique_ptr<std::vector<std::uint8_t>>> buffers;
    };
    std::shared_ptr<Spares> spares_ = std::make_shared<Spares>(); // outlives every frame
};

// Write an 800 x 600 RGB frame, top row first, as a binary PPM.
bool frame_write_ppm(const std::vector<std::uint8_t>& frame, const std::string& path);

// The PNG file of a width x height RGB frame, top row first; empty if it cannot be made.
std::vector<std::uint8_t> frame_png(const std::vector<std::uint8_t>& frame,
                                    int width = SCREEN_WIDTH, int height = SCREEN_HEIGHT);
