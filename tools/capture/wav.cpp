// wav.cpp -- 16-bit PCM WAV files: a header first, filled in again at the end when the
// length it declared was not the length written
#include "wav.h"

#include <cstring>

namespace {

constexpr std::size_t WAV_HEADER_BYTES = 44;

// Lowest byte first whatever the machine's own order: 44100 (0xAC44) in 4 bytes becomes 44 AC 00
// 00. bytes is at most 4, the width of value.
void put_le(std::uint8_t* p, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

bool write_header(const WavWriter& wav, std::uint64_t frames) {
    const std::uint32_t channels = static_cast<std::uint32_t>(wav.channels);
    const std::uint32_t rate = static_cast<std::uint32_t>(wav.rate);
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * channels * 2);
    std::uint8_t h[WAV_HEADER_BYTES];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 100 stereo
    // frames are 400 data bytes, so 436 here.
    put_le(h + 4, 36 + data_bytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2); // PCM
    put_le(h + 22, channels, 2);
    put_le(h + 24, rate, 4);
    put_le(h + 28, rate * channels * 2, 4);
    put_le(h + 32, channels * 2, 2);
    put_le(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
    return std::fwrite(h, 1, sizeof h, wav.file) == sizeof h;
}

} // namespace

// Declares 0 frames, so wav_close rewrites the header once anything was written. After a failed
// open, file is null and wav_write and wav_close return false.
bool wav_open(WavWriter& wav, const std::string& path, int channels, int rate) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        wav = WavWriter{};
        return false;
    }
    return wav_start(wav, file, channels, rate, 0);
}

// wav holds file even when the header write fails, so wav_close still has to be called to close
// it.
bool wav_start(WavWriter& wav, std::FILE* file, int channels, int rate, std::uint64_t frames) {
    wav = WavWriter{};
    wav.file = file;
    wav.channels = channels;
    wav.rate = rate;
    wav.declared = frames;
    return write_header(wav, frames);
}

bool wav_write(WavWriter& wav, const std::int16_t* samples, std::size_t frames) {
    if (!wav.file) {
        return false;
    }
    const std::size_t count = frames * static_cast<std::size_t>(wav.channels);
    wav.frames += frames;
    // Little-endian samples, as this machine holds them.
    return std::fwrite(samples, sizeof(std::int16_t), count, wav.file) == count;
}

bool wav_close(WavWriter& wav) {
    if (!wav.file) {
        return false;
    }
    // With the declared count met there is no seek, so a stream that cannot seek still closes
    // well.
    bool ok = wav.frames == wav.declared ||
              (std::fseek(wav.file, 0, SEEK_SET) == 0 && write_header(wav, wav.frames));
    // fclose stands first so that it runs even after a failed rewrite; its result also covers data
    // still buffered.
    ok = std::fclose(wav.file) == 0 && ok;
    wav.file = nullptr;
    return ok;
}
