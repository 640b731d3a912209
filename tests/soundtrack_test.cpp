// soundtrack_test.cpp -- the audio of one whole virtual run, as the demo plays it: every song
// about as loud as its neighbours, no offset from zero, song changes with no click and no
// restart of the old song, and a quiet end
//
// Loudness is the integrated loudness of ITU-R BS.1770-4 (K-weighted, gated), computed here.
#include "audio_steps.h"
#include "demo_run.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr const char* SONG_NAMES[] = {"bb", "pacman", "Ghouls", "titlesf2"};

struct RunAudio {
    DemoRun run;
    std::vector<std::int16_t> samples; // interleaved stereo, from the device's first callback
    std::vector<std::size_t> starts;   // the first frame of each song, in the order they start

    std::size_t frames() const { return samples.size() / 2; }
    // The frame that sequence time ms falls on, counted from a song's start.
    std::size_t frame_at(std::size_t song, long ms) const {
        return starts[song] + static_cast<std::size_t>((ms - run.plays[song]) * RATE / 1000);
    }
};

// One run shared by every case: about 177 s of sequence on the virtual clock.
const RunAudio& soundtrack() {
    static const RunAudio track = [] {
        RunAudio t;
        const std::string wav = make_temp_dir() + "/run.wav";
        t.run = demo_run({{"VSDL_WAV", wav}});
        std::ifstream in(wav, std::ios::binary);
        const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() > 44) {
            t.samples.resize((bytes.size() - 44) / 2);
            std::memcpy(t.samples.data(), bytes.data() + 44, t.samples.size() * 2);
        }
        for (unsigned long long frame : t.run.play_frames) {
            t.starts.push_back(static_cast<std::size_t>(frame));
        }
        return t;
    }();
    return track;
}

// One biquad section, direct form I.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The K-weighting filter of BS.1770 for any rate: the standard's high shelf (+4 dB above about
// 1.7 kHz) and high pass (38 Hz), from their analogue prototypes.
std::array<Biquad, 2> k_weighting(double rate) {
    const double shelf_gain = 3.999843853973347;
    const double shelf_q = 0.7071752369554196;
    const double shelf_hz = 1681.974450955533;
    const double a = std::pow(10.0, shelf_gain / 40.0);
    double w0 = 2.0 * M_PI * shelf_hz / rate;
    double alpha = std::sin(w0) / (2.0 * shelf_q);
    double c = std::cos(w0);
    double a0 = (a + 1) - (a - 1) * c + 2 * std::sqrt(a) * alpha;
    const Biquad shelf{a * ((a + 1) + (a - 1) * c + 2 * std::sqrt(a) * alpha) / a0,
                       -2 * a * ((a - 1) + (a + 1) * c) / a0,
                       a * ((a + 1) + (a - 1) * c - 2 * std::sqrt(a) * alpha) / a0,
                       2 * ((a - 1) - (a + 1) * c) / a0,
                       ((a + 1) - (a - 1) * c - 2 * std::sqrt(a) * alpha) / a0};
    const double pass_q = 0.5003270373238773;
    const double pass_hz = 38.13547087602444;
    w0 = 2.0 * M_PI * pass_hz / rate;
    alpha = std::sin(w0) / (2.0 * pass_q);
    c = std::cos(w0);
    a0 = 1 + alpha;
    const Biquad pass{(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0,
                      (1 - alpha) / a0};
    return {shelf, pass};
}

// Integrated loudness (LUFS) of frames [from, to): 400 ms blocks every 100 ms, the absolute
// gate at -70 LUFS and the relative gate 10 LU under the blocks that pass it.
double integrated_loudness(const std::vector<std::int16_t>& samples, std::size_t from,
                           std::size_t to) {
    std::vector<double> power(to - from, 0.0); // K-weighted, summed over both channels
    for (int channel = 0; channel < 2; ++channel) {
        std::array<Biquad, 2> filter = k_weighting(RATE);
        for (std::size_t i = from; i < to; ++i) {
            const double y = filter[1](filter[0](samples[2 * i + channel] / 32768.0));
            power[i - from] += y * y;
        }
    }
    const std::size_t block = RATE * 4 / 10;
    const std::size_t hop = RATE / 10;
    std::vector<double> blocks;
    double sum = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        sum += power[i];
        if (i >= block) {
            sum -= power[i - block];
        }
        if (i + 1 >= block && (i + 1 - block) % hop == 0) {
            blocks.push_back(sum / block);
        }
    }
    auto lufs = [](double mean_square) { return -0.691 + 10.0 * std::log10(mean_square); };
    auto gated_mean = [&](double gate) {
        double total = 0;
        int count = 0;
        for (double z : blocks) {
            if (z > 0 && lufs(z) > gate) {
                total += z;
                ++count;
            }
        }
        return count > 0 ? total / count : 0.0;
    };
    const double ungated = gated_mean(-70.0);
    if (ungated <= 0) {
        return -100.0;
    }
    return lufs(gated_mean(lufs(ungated) - 10.0));
}

class Soundtrack : public ::testing::Test {
  protected:
    void SetUp() override {
        const RunAudio& t = soundtrack();
        ASSERT_TRUE(t.run.exited);
        ASSERT_EQ(t.run.plays.size(), 4u) << "every song starts once";
        ASSERT_GT(t.run.exit_at, 177000);
        // the WAV holds the whole run, up to its last full device block
        ASSERT_NEAR(static_cast<double>(t.frames()), t.run.exit_at * (RATE / 1000.0), 2048.0);
    }
};

// Each song's span, and the halves of Ghouls on either side of its section change at 85 s,
// lie within 3 LU of the span next to them.
TEST_F(Soundtrack, EverySongIsAsLoudAsItsNeighbours) {
    const auto& t = soundtrack();
    struct Span {
        std::string name;
        std::size_t from;
        std::size_t to;
    };
    const std::size_t fountains = t.frame_at(2, 85000);
    const std::vector<std::vector<Span>> neighbours = {
        {{"bb", 0, t.starts[1]}, {"pacman", t.starts[1], t.starts[2]}},
        {{"pacman", t.starts[1], t.starts[2]}, {"Ghouls", t.starts[2], t.starts[3]}},
        {{"Ghouls", t.starts[2], t.starts[3]}, {"titlesf2", t.starts[3], t.frames()}},
        {{"Ghouls to 85 s", t.starts[2], fountains}, {"Ghouls from 85 s", fountains, t.starts[3]}},
    };
    for (const auto& pair : neighbours) {
        const double a = integrated_loudness(t.samples, pair[0].from, pair[0].to);
        const double b = integrated_loudness(t.samples, pair[1].from, pair[1].to);
        std::printf("%s %.1f LUFS, %s %.1f LUFS\n", pair[0].name.c_str(), a, pair[1].name.c_str(),
                    b);
        EXPECT_GT(a, -30.0) << pair[0].name;
        EXPECT_LT(a, -12.0) << pair[0].name;
        EXPECT_NEAR(a, b, 3.0) << pair[0].name << " against " << pair[1].name;
    }
}

// Nor does the level jump at a change: the 3 s on either side of each cue, and of Ghouls'
// section change at 85 s, lie within 3 LU of each other.
TEST_F(Soundtrack, NoCueChangesTheLoudness) {
    const auto& t = soundtrack();
    const std::size_t window = 3 * RATE;
    std::vector<std::pair<std::string, std::size_t>> changes;
    for (std::size_t song = 1; song < 4; ++song) {
        changes.emplace_back(SONG_NAMES[song], t.starts[song]);
    }
    changes.emplace_back("Ghouls at 85 s", t.frame_at(2, 85000));
    for (const auto& [name, at] : changes) {
        const double before = integrated_loudness(t.samples, at - window, at);
        const double after = integrated_loudness(t.samples, at, at + window);
        std::printf("into %s: %.1f LUFS before, %.1f LUFS after\n", name.c_str(), before, after);
        EXPECT_NEAR(before, after, 3.0) << name;
    }
}

// The music sits on zero: over every second of the run (a window every 10 ms), each channel's
// mean is within 0.001 of full scale. A constant offset (a SoundFont sample's own) plays on no
// speaker, costs headroom and thumps where its note or its song ends.
TEST_F(Soundtrack, EverySecondIsCentredOnZero) {
    const auto& t = soundtrack();
    const std::size_t window = RATE;
    const std::size_t hop = RATE / 100;
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<double> sum(t.frames() + 1, 0.0); // sum[i]: frames [0, i)
        for (std::size_t i = 0; i < t.frames(); ++i) {
            sum[i + 1] = sum[i] + t.samples[2 * i + channel] / 32768.0;
        }
        double worst = 0;
        std::size_t worst_at = 0;
        for (std::size_t at = 0; at + window <= t.frames(); at += hop) {
            const double mean = (sum[at + window] - sum[at]) / window;
            if (std::fabs(mean) > std::fabs(worst)) {
                worst = mean;
                worst_at = at;
            }
        }
        std::printf("channel %d: the largest mean of a second is %.5f, from %.2f s\n", channel,
                    worst, static_cast<double>(worst_at) / RATE);
        EXPECT_LT(std::fabs(worst), 0.001) << "channel " << channel << " from "
                                           << static_cast<double>(worst_at) / RATE << " s";
    }
}

// At each song change the old song fades out under the new one: the largest change from one
// frame to the next across the fade is no larger than the music's own in the 100 ms on either
// side.
TEST_F(Soundtrack, SongChangesMakeNoStepLargerThanTheMusicsOwn) {
    const auto& t = soundtrack();
    const std::size_t fade = RATE * SOUND_FADE_MS / 1000;
    const std::size_t around = RATE / 10;
    for (std::size_t song = 1; song < 4; ++song) {
        SCOPED_TRACE(SONG_NAMES[song]);
        const std::size_t at = t.starts[song];
        const int across = largest_step(t.samples, at - 1, at + fade);
        const int before = largest_step(t.samples, at - around, at - 1);
        const int after = largest_step(t.samples, at + fade, at + fade + around);
        std::printf("into %s: step %d across the change, %d before, %d after\n", SONG_NAMES[song],
                    across, before, after);
        EXPECT_LE(across, std::max(before, after));
    }
}

// A song the next cue cuts off must not come round to its first bar before that cue: the 0.3 s
// before each change hold nothing like the song's own opening (normalized cross-correlation
// with its first 23 ms after the fade, at every offset).
TEST_F(Soundtrack, NoSongStartsAgainBeforeTheNextCue) {
    const auto& t = soundtrack();
    const std::size_t skip = RATE * SOUND_FADE_MS / 1000;
    const std::size_t length = 1024;
    std::vector<double> mono(t.frames());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = static_cast<double>(t.samples[2 * i]) + t.samples[2 * i + 1];
    }
    for (std::size_t song = 0; song < 3; ++song) {
        SCOPED_TRACE(SONG_NAMES[song]);
        const double* opening = mono.data() + t.starts[song] + skip;
        double opening_energy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            opening_energy += opening[i] * opening[i];
        }
        ASSERT_GT(opening_energy, 0.0);
        const std::size_t cue = t.starts[song + 1];
        double best = 0;
        std::size_t best_at = 0;
        for (std::size_t at = cue - RATE * 3 / 10; at + length / 2 < cue; ++at) {
            double dot = 0;
            double energy = 0;
            for (std::size_t i = 0; i < length; ++i) {
                dot += opening[i] * mono[at + i];
                energy += mono[at + i] * mono[at + i];
            }
            const double ncc = energy > 0 ? dot / std::sqrt(opening_energy * energy) : 0.0;
            if (ncc > best) {
                best = ncc;
                best_at = at;
            }
        }
        std::printf("%s: its opening matches at most %.2f, %.0f ms before the next cue\n",
                    SONG_NAMES[song], best, (cue - best_at) * 1000.0 / RATE);
        EXPECT_LT(best, 0.65);
    }
}

// The last song has died away before the demo ends: its last 0.3 s are below -50 dBFS.
TEST_F(Soundtrack, TheLastMomentsAreQuiet) {
    const auto& t = soundtrack();
    const std::size_t last = RATE * 3 / 10;
    int peak = 0;
    for (std::size_t i = 2 * (t.frames() - last); i < t.samples.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(t.samples[i])));
    }
    const double dbfs = 20.0 * std::log10(std::max(peak, 1) / 32768.0);
    std::printf("last 0.3 s: peak %d (%.1f dBFS)\n", peak, dbfs);
    EXPECT_LT(dbfs, -50.0);
    // and the ending was heard: the final chord sounds from the end screen on
    int ending = 0;
    for (std::size_t i = 2 * t.frame_at(3, 170500); i < 2 * t.frame_at(3, 172500); ++i) {
        ending = std::max(ending, std::abs(static_cast<int>(t.samples[i])));
    }
    EXPECT_GT(ending, 3000) << "the final chord";
}

} // namespace
