// wav.h -- 16-bit PCM WAV files, written as the samples come
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct WavWriter {
    std::FILE* file = nullptr;
    int channels = 0; // as wav_open or wav_start were given them
    int rate = 0;     // Hz
    std::uint64_t frames = 0;
    std::uint64_t declared = 0; // the frames the header on file gives
};

// Creates path with room for the header; false when it cannot be written.
bool wav_open(WavWriter& wav, const std::string& path, int channels, int rate);

// Starts a WAV file on file, which wav_close closes, with a header that declares frames:
// when as many are written, the header never needs to be written again, so the file may
// be one that cannot seek (a FIFO). False on a write error.
bool wav_start(WavWriter& wav, std::FILE* file, int channels, int rate, std::uint64_t frames);

// Appends interleaved frames; false on a write error.
bool wav_write(WavWriter& wav, const std::int16_t* samples, std::size_t frames);

// Fills in the header if the frames written are not those it declared, and closes the
// file; false on a write error.
bool wav_close(WavWriter& wav);
