// wav_file.h -- a WAV file read back as the test's own reader sees it, and where a stretch of
// sound is found in another
//
// The reader takes what the capture writes (16-bit PCM, a 44-byte header, `data` last) and
// nothing else: a file of any other shape reads as no channels and no samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples; // interleaved
};

Wav read_wav(const std::string& path);

// The largest magnitude of a stereo WAV's samples from from_s to to_s.
int wav_peak(const Wav& wav, double from_s, double to_s);

// Where a stretch of stereo sound lies best in another: its first frame, and the normalised
// cross-correlation of the two (1 for the same shape at any loudness).
struct SoundMatch {
    double score = 0.0;
    std::size_t at = 0;
    double pattern_energy = 0.0; // 0 where the pattern is silence, which matches nothing
};

// Looks for the `length` frames of `pattern` from its frame `skip` on, in `sound` at each
// start frame from `first` to before `last` (compared from that start plus `skip`), on the
// sum of the two channels.
SoundMatch best_match(const std::vector<std::int16_t>& sound,
                      const std::vector<std::int16_t>& pattern, std::size_t skip,
                      std::size_t length, std::size_t first, std::size_t last);
