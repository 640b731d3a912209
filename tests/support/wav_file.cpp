// wav_file.cpp -- the test's own WAV reader, and the search of one sound in another
#include "wav_file.h"

#include "temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Expects the plain 44-byte header with the sample data right behind it; a shorter file or other
// leading tags give back a default Wav.
Wav read_wav(const std::string& path) {
    const std::string bytes = read_text(path);
    Wav wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ")) {
        return wav;
    }
    auto le = [&bytes](std::size_t at, int count) {
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) {
            // Builds the value from the highest byte down, so 44 AC 00 00 (hex) reads as 44100.
            // The cast keeps bytes above 127 from sign-extending.
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        }
        return value;
    };
    wav.channels = static_cast<int>(le(22, 2));
    wav.rate = static_cast<int>(le(24, 4));
    const std::size_t data = le(40, 4);
    // The header's data size is capped at the bytes really present, then halved into 16-bit
    // samples.
    wav.samples.resize(std::min(data, bytes.size() - 44) / 2);
    std::copy_n(bytes.data() + 44, wav.samples.size() * 2,
                reinterpret_cast<char*>(wav.samples.data()));
    return wav;
}

int wav_peak(const Wav& wav, double from_s, double to_s) {
    int most = 0;
    // Times two because a frame is an interleaved left and right sample: 0.5 s at 44100 Hz starts
    // at index 44100.
    const std::size_t first = static_cast<std::size_t>(from_s * wav.rate) * 2;
    const std::size_t last =
        std::min(wav.samples.size(), static_cast<std::size_t>(to_s * wav.rate) * 2);
    for (std::size_t i = first; i < last; ++i) {
        most = std::max(most, std::abs(static_cast<int>(wav.samples[i])));
    }
    return most;
}

// Slides the pattern's frames from skip to skip + length over the sound and scores each offset in
// [first, last) by normalised correlation, so a quieter copy scores as high as an equally loud
// one.
SoundMatch best_match(const std::vector<std::int16_t>& sound,
                      const std::vector<std::int16_t>& pattern, std::size_t skip,
                      std::size_t length, std::size_t first, std::size_t last) {
    auto mono = [](const std::vector<std::int16_t>& s, std::size_t frame) {
        return static_cast<double>(s[2 * frame]) + s[2 * frame + 1];
    };
    SoundMatch best;
    if (pattern.size() < 2 * (skip + length) || sound.size() < 2 * (last + skip + length)) {
        return best;
    }
    for (std::size_t i = 0; i < length; ++i) {
        best.pattern_energy += mono(pattern, skip + i) * mono(pattern, skip + i);
    }
    if (best.pattern_energy <= 0) {
        return best;
    }
    for (std::size_t at = first; at < last; ++at) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = mono(sound, at + skip + i);
            dot += x * mono(pattern, skip + i);
            energy += x * x;
        }
        // A silent stretch scores 0 instead of dividing by zero.
        const double ncc = energy > 0 ? dot / std::sqrt(energy * best.pattern_energy) : 0.0;
        if (ncc > best.score) {
            best.score = ncc;
            best.at = at;
        }
    }
    return best;
}
