// wav.h -- 16-bit PCM WAV files, written as the samples come
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct WavWriter {
    std::FILE* file = nullptr;
    int channels = 2;
    int rate = 44100;
    std::uint64_t frames = 0;
};

// Creates path with room for the header; false when it cannot be written.
bool wav_open(WavWriter& wav, const std::string& path, int channels, int rate);

// Appends interleaved frames; false on a write error.
bool wav_write(WavWriter& wav, const std::int16_t* samples, std::size_t frames);

// Fills in the header and closes the file; false on a write error.
bool wav_close(WavWriter& wav);
