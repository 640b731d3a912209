// soundtrack_test.cpp -- the audio of one whole virtual run, as the demo plays it: every song
// about as loud as its neighbours, the whole at one level with headroom under its true peaks,
// no offset from zero, song changes with no click, no dip and no restart of the old song, an
// ending that rings to the exit; every song folds to mono, the opening stands in the stereo
// field with its tune in the open, every cut of the pictures lands on an accent on the frame
// that shows it, Ghouls follows the picture in its level, is no brighter than the rest and its
// last chord is not cut off
//
// Loudness is the integrated loudness of ITU-R BS.1770-4 (K-weighted, gated), its range that of
// EBU Tech 3342 and the true peak that of BS.1770-4's annex 2 (four times oversampled), all
// computed here.
// Onsets come from a detector of this test's own: a band-wise spectral flux in dB over eight
// octave bands and 5 ms frames (onset_strength).
#include "audio_steps.h"
#include "demo_run.h"
#include "sound/sound.h"
#include "sound/synth.h"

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
#include <set>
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
        // at the pace demo-capture records at, whose WAV the video and the web page play
        t.run = demo_run({{"VSDL_WAV", wav}, {"VSDL_STEP_US", "100"}});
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

// The K-weighted power of frames [from, to), summed over both channels.
std::vector<double> k_power(const std::vector<std::int16_t>& samples, std::size_t from,
                            std::size_t to) {
    std::vector<double> power(to - from, 0.0);
    for (int channel = 0; channel < 2; ++channel) {
        std::array<Biquad, 2> filter = k_weighting(RATE);
        for (std::size_t i = from; i < to; ++i) {
            const double y = filter[1](filter[0](samples[2 * i + channel] / 32768.0));
            power[i - from] += y * y;
        }
    }
    return power;
}

double lufs(double mean_square) {
    return -0.691 + 10.0 * std::log10(mean_square);
}

// The mean power of blocks of `block` frames every `hop` frames.
std::vector<double> block_powers(const std::vector<double>& power, std::size_t block,
                                 std::size_t hop) {
    std::vector<double> blocks;
    double sum = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        sum += power[i];
        if (i >= block) {
            sum -= power[i - block];
        }
        if (i + 1 >= block && (i + 1 - block) % hop == 0) {
            blocks.push_back(std::max(sum, 0.0) / block);
        }
    }
    return blocks;
}

// Integrated loudness (LUFS) of frames [from, to): 400 ms blocks every 100 ms, the absolute
// gate at -70 LUFS and the relative gate 10 LU under the blocks that pass it.
double integrated_loudness(const std::vector<std::int16_t>& samples, std::size_t from,
                           std::size_t to) {
    const std::vector<double> blocks =
        block_powers(k_power(samples, from, to), RATE * 4 / 10, RATE / 10);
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

// Loudness range (LU) of frames [from, to): the short-term loudness (3 s windows every 100
// ms), gated at -70 LUFS and 20 LU under their mean, from its 10th to its 95th percentile.
double loudness_range(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    const std::vector<double> blocks =
        block_powers(k_power(samples, from, to), RATE * 3, RATE / 10);
    std::vector<double> passed;
    double total = 0;
    for (double z : blocks) {
        if (z > 0 && lufs(z) > -70.0) {
            passed.push_back(lufs(z));
            total += z;
        }
    }
    if (passed.empty()) {
        return 0.0;
    }
    const double gate = lufs(total / passed.size()) - 20.0;
    passed.erase(std::remove_if(passed.begin(), passed.end(), [&](double l) { return l < gate; }),
                 passed.end());
    std::sort(passed.begin(), passed.end());
    auto percentile = [&](double p) {
        return passed[static_cast<std::size_t>(std::lround(p * (passed.size() - 1)))];
    };
    return percentile(0.95) - percentile(0.10);
}

double sample(const RunAudio& t, std::size_t frame, int channel) {
    return t.samples[2 * frame + channel] / 32768.0;
}

double mid(const RunAudio& t, std::size_t frame) {
    return (sample(t, frame, 0) + sample(t, frame, 1)) / 2;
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

// The whole run plays at about -16 LUFS, loud enough beside other programmes, and nowhere
// does a true peak come within 1 dB of full scale (where a converter or a lossy encoder would
// clip); the songs lie within 1.5 LU of each other, and each keeps its range of loudness
// (a limiter that squeezed the songs flat would fail that).
TEST_F(Soundtrack, TheWholeSitsAtOneLevelUnderItsTruePeakCeiling) {
    const auto& t = soundtrack();
    const double whole = integrated_loudness(t.samples, 0, t.frames());
    const double peak = true_peak(t.samples, 0, t.frames());
    std::printf("whole: %.1f LUFS, true peak %.1f dBTP\n", whole, peak);
    EXPECT_NEAR(whole, -16.0, 1.0);
    EXPECT_LE(peak, -1.0);
    // the least range each song must keep, in LU (pacman's 6.3 s hold two 3 s windows: none)
    constexpr std::array<double, 4> LEAST_RANGE = {7.0, 0.0, 4.0, 3.0};
    double quietest = 0;
    double loudest = -100;
    for (std::size_t song = 0; song < 4; ++song) {
        const std::size_t end = song + 1 < 4 ? t.starts[song + 1] : t.frames();
        const double loudness = integrated_loudness(t.samples, t.starts[song], end);
        const double range = loudness_range(t.samples, t.starts[song], end);
        std::printf("%s: %.1f LUFS, range %.1f LU, true peak %.1f dBTP\n", SONG_NAMES[song],
                    loudness, range, true_peak(t.samples, t.starts[song], end));
        quietest = std::min(quietest, loudness);
        loudest = std::max(loudest, loudness);
        EXPECT_GE(range, LEAST_RANGE[song]) << SONG_NAMES[song];
    }
    EXPECT_LE(loudest - quietest, 1.5);
}

// Ghouls runs 80 s under four pictures and follows them: the mist (63-70 s) is a breakdown at
// least 5 LU under the rally before it, the orbiting cubes (70 s) come in at least 4 LU over
// it, and the drifting fountains (85 s) lift the level again.
TEST_F(Soundtrack, GhoulsFollowsThePicture) {
    const auto& t = soundtrack();
    struct Span {
        const char* what;
        long from_ms;
        long to_ms;
    };
    const Span spans[] = {{"the rally", 33000, 63000},
                          {"the mist", 63500, 69800},
                          {"the orbiting cubes", 70000, 85000},
                          {"the drifting fountains", 85000, 110000}};
    std::array<double, 4> level{};
    for (std::size_t i = 0; i < 4; ++i) {
        level[i] = integrated_loudness(t.samples, t.frame_at(2, spans[i].from_ms),
                                       t.frame_at(2, spans[i].to_ms));
        std::printf("Ghouls under %s: %.1f LUFS\n", spans[i].what, level[i]);
    }
    EXPECT_LE(level[1], level[0] - 5.0) << "no breakdown under the mist";
    EXPECT_GE(level[2], level[1] + 4.0) << "no entrance with the orbiting cubes";
    EXPECT_GE(level[3], level[2] + 1.0) << "no lift into the fountains";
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

// The music sits on zero: over every two seconds of the run (a window every 10 ms), each
// channel's mean is within 0.001 of full scale. (Over a shorter window the music's own bass
// and kicks, at -16 LUFS, leave means of that size; an offset lasts for seconds.) A constant offset
// (a SoundFont sample's own) plays on no speaker, costs headroom and thumps where its note or its
// song ends.
TEST_F(Soundtrack, EveryTwoSecondsAreCentredOnZero) {
    const auto& t = soundtrack();
    const std::size_t window = 2 * RATE;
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
        std::printf("channel %d: the largest mean of 2 s is %.5f, from %.2f s\n", channel, worst,
                    static_cast<double>(worst_at) / RATE);
        EXPECT_LT(std::fabs(worst), 0.001)
            << "channel " << channel << " from " << static_cast<double>(worst_at) / RATE << " s";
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

// Nor does the level sag while the new song comes in: no 50 ms of the 300 ms after a change
// lies more than 4 dB under the 300 ms before it. (Under the flash, a finale that began with
// a quiet roll left a hole of 8 dB.)
TEST_F(Soundtrack, NoSongChangeLeavesAHole) {
    const auto& t = soundtrack();
    auto dbfs = [&](std::size_t from, std::size_t to) {
        double power = 0;
        for (std::size_t i = from; i < to; ++i) {
            power += (sample(t, i, 0) * sample(t, i, 0) + sample(t, i, 1) * sample(t, i, 1)) / 2;
        }
        return 10.0 * std::log10(power / (to - from) + 1e-20);
    };
    const std::size_t span = RATE * 3 / 10;
    const std::size_t window = RATE / 20;
    for (std::size_t song = 1; song < 4; ++song) {
        const std::size_t at = t.starts[song];
        const double before = dbfs(at - span, at);
        double lowest = 0;
        std::size_t lowest_at = at;
        for (std::size_t from = at; from + window <= at + span; from += RATE / 100) {
            const double level = dbfs(from, from + window);
            if (level < lowest) {
                lowest = level;
                lowest_at = from;
            }
        }
        std::printf("into %s: %.1f dBFS before, the lowest 50 ms after %.1f dBFS, at +%.0f ms\n",
                    SONG_NAMES[song], before, lowest, (lowest_at - at) * 1000.0 / RATE);
        EXPECT_GE(lowest, before - 4.0) << SONG_NAMES[song];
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

// Butterworth sections (Q 1/sqrt 2) of the audio cookbook; two in a row make each edge of a
// band fall 24 dB an octave.
Biquad butterworth(double rate, double hz, bool high) {
    const double w0 = 2.0 * M_PI * hz / rate;
    const double alpha = std::sin(w0) / std::sqrt(2.0);
    const double c = std::cos(w0);
    const double a0 = 1 + alpha;
    const double edge = high ? (1 + c) / 2 : (1 - c) / 2;
    return {edge / a0, (high ? -(1 + c) : 1 - c) / a0, edge / a0, -2 * c / a0, (1 - alpha) / a0};
}

// A band from lo to hi Hz; hi at or above 20 kHz leaves the top open.
struct BandPass {
    std::vector<Biquad> sections;
    BandPass(double lo, double hi) {
        for (int i = 0; i < 2; ++i) {
            sections.push_back(butterworth(RATE, lo, true));
            if (hi < 20000.0) {
                sections.push_back(butterworth(RATE, hi, false));
            }
        }
    }
    double operator()(double x) {
        for (Biquad& section : sections) {
            x = section(x);
        }
        return x;
    }
};

// The span of each song in the run, without its first and last half second (the fades).
std::pair<std::size_t, std::size_t> song_span(const RunAudio& t, std::size_t song) {
    const std::size_t end = song + 1 < t.starts.size() ? t.starts[song + 1] : t.frames();
    return {t.starts[song] + RATE / 2, end - RATE / 2};
}

struct StereoFold {
    double correlation; // of left and right
    double mono_loss;   // dB the mid (L+R)/2 lies under the mean of the two channels' power
};

StereoFold fold(const RunAudio& t, std::size_t from, std::size_t to, double lo, double hi) {
    BandPass left(lo, hi);
    BandPass right(lo, hi);
    double ll = 0, rr = 0, lr = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double l = left(sample(t, i, 0));
        const double r = right(sample(t, i, 1));
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    const double folded = (ll + rr + 2 * lr) / 4;
    return {lr / std::sqrt(ll * rr), 10.0 * std::log10(folded / ((ll + rr) / 2))};
}

// Folded to mono (a PA, a phone, a laptop's speaker) no song may lose its lead: left and right
// correlate by 0.5 or more, over the whole band and in 1-4 kHz where the tunes are, and the mid
// loses less than 1.5 dB against the two channels in every octave band from 125 Hz to 8 kHz.
// A part whose patch or chorus puts opposite phases in the two channels fails this.
TEST_F(Soundtrack, EverySongFoldsToMonoWithoutLosingItsLead) {
    const auto& t = soundtrack();
    for (std::size_t song = 0; song < 4; ++song) {
        SCOPED_TRACE(SONG_NAMES[song]);
        const auto [from, to] = song_span(t, song);
        const StereoFold whole = fold(t, from, to, 20.0, 20000.0);
        const StereoFold lead = fold(t, from, to, 1000.0, 4000.0);
        std::printf("%s: correlation %.2f, %.2f in 1-4 kHz; mono loss", SONG_NAMES[song],
                    whole.correlation, lead.correlation);
        EXPECT_GE(whole.correlation, 0.5);
        EXPECT_GE(lead.correlation, 0.5);
        for (double centre = 125.0; centre <= 8000.0; centre *= 2) {
            const StereoFold octave =
                fold(t, from, to, centre / std::sqrt(2.0), centre * std::sqrt(2.0));
            std::printf(" %.0f Hz %.1f dB", centre, octave.mono_loss);
            EXPECT_GT(octave.mono_loss, -1.5) << centre << " Hz";
        }
        std::printf("\n");
    }
}

// The opening places its parts across the stereo field: left and right correlate by no more
// than 0.9 over the song (0.96 was a song heard in mono even on headphones).
TEST_F(Soundtrack, TheOpeningStandsInTheStereoField) {
    const auto& t = soundtrack();
    const auto [from, to] = song_span(t, 0);
    const StereoFold whole = fold(t, from, to, 20.0, 20000.0);
    std::printf("bb: correlation %.2f\n", whole.correlation);
    EXPECT_LE(whole.correlation, 0.9);
}

// The power of each octave band of a song's mid, in dB against the whole band's.
std::vector<double> octave_balance(const RunAudio& t, std::size_t song,
                                   const std::vector<double>& centres) {
    const auto [from, to] = song_span(t, song);
    double total = 0;
    for (std::size_t i = from; i < to; ++i) {
        total += mid(t, i) * mid(t, i);
    }
    std::vector<double> out;
    for (double centre : centres) {
        BandPass band(centre / std::sqrt(2.0), centre * std::sqrt(2.0));
        double power = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double y = band(mid(t, i));
            power += y * y;
        }
        out.push_back(10.0 * std::log10(power / total));
    }
    return out;
}

// The opening's tune and its keys are heard, not buried under its bass: in the 1 and 2 kHz
// octaves it lies within 4 dB of the later songs' average, and at 63 Hz no more than 4 dB over
// it (against each song's own whole band).
TEST_F(Soundtrack, TheOpeningsTuneIsNotBuriedUnderItsBass) {
    const auto& t = soundtrack();
    const std::vector<double> centres = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
    std::vector<std::vector<double>> balance;
    for (std::size_t song = 0; song < 4; ++song) {
        balance.push_back(octave_balance(t, song, centres));
        std::printf("%-8s", SONG_NAMES[song]);
        for (std::size_t b = 0; b < centres.size(); ++b) {
            std::printf(" %.0f Hz %5.1f", centres[b], balance[song][b]);
        }
        std::printf(" dB\n");
    }
    for (std::size_t b = 0; b < centres.size(); ++b) {
        const double others = (balance[1][b] + balance[2][b] + balance[3][b]) / 3;
        if (centres[b] == 1000 || centres[b] == 2000) {
            EXPECT_GE(balance[0][b], others - 4.0) << centres[b] << " Hz";
        }
        if (centres[b] == 63) {
            EXPECT_LE(balance[0][b], others + 4.0) << centres[b] << " Hz";
        }
    }
}

// A song rendered by the sound layer (its synthesizer, its settings, its limiter) as the demo
// plays it, from its start for `seconds`, with only the given channels' notes sounding: the
// player's note-ons on every other channel are dropped.
struct OnlyChannels {
    std::set<int> channels;
    fluid_synth_t* synth;
};

int play_only_channels(void* data, fluid_midi_event_t* event) {
    const auto* only = static_cast<const OnlyChannels*>(data);
    if (fluid_midi_event_get_type(event) == 0x90 &&
        only->channels.count(fluid_midi_event_get_channel(event)) == 0) {
        return FLUID_OK;
    }
    return fluid_synth_handle_midi_event(only->synth, event);
}

std::vector<std::int16_t> render_channels(const std::string& file, const std::set<int>& channels,
                                          double seconds) {
    std::vector<std::int16_t> out;
    if (!synth_start(RATE, 0) || sound_soundfont() == nullptr) {
        synth_stop();
        return out;
    }
    std::vector<std::int16_t> no_fade;
    synth_new_song(no_fade);
    fluid_player_t* player = new_fluid_player(synth_running());
    OnlyChannels only{channels, synth_running()};
    if (player &&
        fluid_player_set_playback_callback(player, play_only_channels, &only) == FLUID_OK &&
        fluid_player_add(player, (demo_build_dir() + "/data/" + file).c_str()) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        constexpr int BLOCK = 1024;
        out.resize(static_cast<std::size_t>(seconds * RATE) / BLOCK * BLOCK * 2);
        for (std::size_t at = 0; at < out.size(); at += 2 * BLOCK) {
            synth_render(out.data() + at, BLOCK);
        }
    }
    if (player) {
        delete_fluid_player(player);
    }
    synth_stop();
    return out;
}

// The opening's tune is what its listener follows: rendered part by part over the chase's
// tune (11-20.5 s), the lead and its double stand within 6 LU of the whole mix and over the
// bass, the keys within 10 LU of it. (The first mix had the bass 2.8 LU under it and the tune
// 12.5.)
TEST(OpeningParts, TheTuneStandsOverTheBass) {
    struct Group {
        const char* what;
        std::set<int> channels;
    };
    const Group groups[] = {
        {"the whole mix", {0, 1, 2, 3, 4, 9}}, {"the pad", {0}},     {"the bass", {1}},
        {"the electric piano", {2}},           {"the tune", {3, 4}}, {"the drums", {9}}};
    std::vector<double> level;
    for (const Group& group : groups) {
        const std::vector<std::int16_t> audio = render_channels("bb.mid", group.channels, 20.5);
        ASSERT_FALSE(audio.empty()) << "no SoundFont";
        level.push_back(integrated_loudness(audio, 11 * RATE, audio.size() / 2));
        std::printf("%-20s %6.1f LUFS, %+5.1f LU against the mix\n", group.what, level.back(),
                    level.back() - level[0]);
    }
    const double bass = level[2];
    const double keys = level[3];
    const double tune = level[4];
    EXPECT_GE(tune, level[0] - 6.0) << "the tune";
    EXPECT_GT(tune, bass) << "the tune under the bass";
    EXPECT_GE(keys, level[0] - 10.0) << "the electric piano";
}

// The onset detector: at every millisecond, the rise in level of each octave band from the
// 10 ms before to the 10 ms after, summed over the bands from 250 Hz up (below that 10 ms hold
// too few periods to give a steady level).
constexpr std::size_t ONSET_HOP = RATE / 1000;
constexpr std::size_t ONSET_WINDOW = RATE / 100;
constexpr std::array<double, 7> ONSET_BANDS = {250, 500, 1000, 2000, 4000, 8000, 16000};
// An accent (a cymbal with a kick, a chord struck by the band) raises every band at once. The
// grooves' own hats, snares and kicks raise a few: half of their onsets stay under 4, nine in
// ten under 11; the songs' accented downbeats reach 45 to 120.
constexpr double ACCENT_RISE = 35.0;
// Anything struck at all: a drum, a chord, a new note of the tune.
constexpr double NOTE_RISE = 20.0;

// The strength at frames from, from + ONSET_HOP, ... up to to.
std::vector<double> onset_strength(const RunAudio& t, std::size_t from, std::size_t to) {
    // the filters settle on the second before the first window
    const std::size_t start = from - ONSET_WINDOW;
    const std::size_t settle = std::min<std::size_t>(start, RATE);
    const std::size_t length = to + ONSET_WINDOW - start;
    std::vector<double> strength((to - from + ONSET_HOP - 1) / ONSET_HOP, 0.0);
    std::vector<double> energy(length + 1); // running sum of the band's power from start
    // a band near silence counts from -60 dBFS: a faint click in it is no onset
    auto level = [&](std::size_t a, std::size_t b) {
        return std::max(-60.0, 10.0 * std::log10((energy[b] - energy[a]) / ONSET_WINDOW + 1e-20));
    };
    for (double centre : ONSET_BANDS) {
        BandPass band(centre / std::sqrt(2.0), centre * std::sqrt(2.0));
        for (std::size_t i = start - settle; i < start; ++i) {
            band(mid(t, i));
        }
        for (std::size_t i = 0; i < length; ++i) {
            const double y = band(mid(t, start + i));
            energy[i + 1] = energy[i] + y * y;
        }
        for (std::size_t k = 0; k < strength.size(); ++k) {
            const std::size_t at = ONSET_WINDOW + k * ONSET_HOP; // from, in energy's count
            strength[k] +=
                std::max(0.0, level(at, at + ONSET_WINDOW) - level(at - ONSET_WINDOW, at));
        }
    }
    return strength;
}

// The audio frame that sequence time ms falls on, counted from the song that sounds then.
std::size_t frame_of(const RunAudio& t, long ms) {
    std::size_t song = 0;
    while (song + 1 < t.run.plays.size() && t.run.plays[song + 1] <= ms) {
        ++song;
    }
    return t.frame_at(song, ms);
}

// Every change of scene or phase the viewer sees comes with an accent on the frame that shows
// it: the strongest onset within 20 ms of that frame's swap reaches ACCENT_RISE and lies from
// 5 ms before the swap to 12 ms after it (the frame is on screen for 30 ms). A cut's first
// frame may be swapped up to a frame after its window opens (the 85 s window's first step
// draws none), so it is looked up in the trace.
// At 25 s the held frame (21.2-25 s) gives way to the chase again: the music breaks under it
// and rises into that cut.
TEST_F(Soundtrack, EveryCutLandsOnTheFrameThatShowsIt) {
    const auto& t = soundtrack();
    struct Cut {
        long ms; // the window that opens
        const char* what;
    };
    const Cut cuts[] = {
        {5000, "the fountains"},
        {8000, "the fountains' third phase"},
        {11000, "the chase"},
        {15700, "the chase's fountain gone"},
        {20500, "the backdrop gone"},
        {25000, "the chase again"},
        {30000, "Pong"},
        {31000, "Pong's rally"},
        {63000, "the mist"},
        {70000, "the orbiting cubes"},
        {85000, "the drifting fountains"},
        {110000, "the flash"},
        {111000, "the cube scroller"},
        {147000, "the greetings"},
        {170000, "the end screen"},
    };
    constexpr long WINDOW_MS = 20;
    constexpr long EARLIEST_MS = -5;
    constexpr long LATEST_MS = 12;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(std::string(cut.what) + " at " + std::to_string(cut.ms) + " ms");
        const auto shown = std::find_if(t.run.swaps.begin(), t.run.swaps.end(),
                                        [&](const TraceSwap& s) { return s.now > cut.ms; });
        ASSERT_NE(shown, t.run.swaps.end());
        const std::size_t at = frame_of(t, shown->now);
        const std::size_t window = RATE * WINDOW_MS / 1000;
        const std::vector<double> strength = onset_strength(t, at - window, at + window + 1);
        ASSERT_FALSE(strength.empty());
        const auto best = std::max_element(strength.begin(), strength.end());
        const long offset = static_cast<long>(best - strength.begin()) - WINDOW_MS;
        std::printf("%-26s shown at %6ld ms: strongest onset %5.1f at %+3ld ms\n", cut.what,
                    shown->now, *best, offset);
        EXPECT_GE(*best, ACCENT_RISE);
        EXPECT_GE(offset, EARLIEST_MS);
        EXPECT_LE(offset, LATEST_MS);
    }
}

// Ghouls is long and must not tire the ear: its 2-6 kHz band (harpsichord, organ, hats, ride)
// lies within 3 dB of the other songs' average, each measured against its own loudness.
TEST_F(Soundtrack, GhoulsIsNoBrighterThanTheOtherSongs) {
    const auto& t = soundtrack();
    std::array<double, 4> presence{};
    for (std::size_t song = 0; song < 4; ++song) {
        const auto [from, to] = song_span(t, song);
        BandPass band(2000.0, 6000.0);
        double power = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double y = band(mid(t, i));
            power += y * y;
        }
        presence[song] =
            10.0 * std::log10(power / (to - from)) - integrated_loudness(t.samples, from, to);
        std::printf("%s: 2-6 kHz %.1f dB against its loudness\n", SONG_NAMES[song], presence[song]);
    }
    const double others = (presence[0] + presence[1] + presence[3]) / 3;
    std::printf("Ghouls %+.1f dB against the others' average\n", presence[2] - others);
    EXPECT_NEAR(presence[2], others, 3.0);
}

// Ghouls' last phrase resolves on the flash and its chord rings on to the finale's cue: nothing
// is struck in the 0.5 s before the cue (a chord struck there is cut off by the change), and the
// chord still sounds when the cue comes.
TEST_F(Soundtrack, GhoulsLastChordRingsFromTheFlashToTheCue) {
    const auto& t = soundtrack();
    const std::size_t cue = t.starts[3];
    const std::size_t from = cue - RATE / 2;
    const std::vector<double> strength = onset_strength(t, from, cue);
    const auto loudest = std::max_element(strength.begin(), strength.end());
    const std::size_t loudest_at = from + (loudest - strength.begin()) * ONSET_HOP;
    std::printf("Ghouls' last 0.5 s: strongest onset %.1f, %.0f ms before the cue\n", *loudest,
                (cue - loudest_at) * 1000.0 / RATE);
    EXPECT_LT(*loudest, NOTE_RISE);
    double power = 0;
    const std::size_t last = RATE / 20;
    for (std::size_t i = cue - last; i < cue; ++i) {
        power += (sample(t, i, 0) * sample(t, i, 0) + sample(t, i, 1) * sample(t, i, 1)) / 2;
    }
    const double dbfs = 10.0 * std::log10(power / last + 1e-20);
    std::printf("Ghouls' last 50 ms: %.1f dBFS\n", dbfs);
    EXPECT_GT(dbfs, -40.0) << "the chord has died away before the cue";
}

// The demo ends on its last chord: struck 2.5 to 3.5 s before the exit, over the end screen,
// with nothing struck after it, it rings on to the exit (no 100 ms of it under -60 dBFS)
// and dies away as it goes (the last 0.3 s at least 12 dB under its first).
TEST_F(Soundtrack, TheLastChordRingsToTheExit) {
    const auto& t = soundtrack();
    const std::size_t end = t.frames();
    const std::size_t from = t.frame_at(3, 172000);
    const std::vector<double> strength = onset_strength(t, from, end - ONSET_WINDOW);
    const auto stroke = std::max_element(strength.begin(), strength.end());
    const std::size_t stroke_at = from + (stroke - strength.begin()) * ONSET_HOP;
    const double before_exit = static_cast<double>(end - stroke_at) / RATE;
    std::printf("the last chord: onset %.1f, %.2f s before the exit\n", *stroke, before_exit);
    EXPECT_GE(*stroke, ACCENT_RISE);
    EXPECT_GE(before_exit, 2.5);
    EXPECT_LE(before_exit, 3.5);
    const std::size_t settled = (stroke - strength.begin()) + RATE / 10 / ONSET_HOP;
    if (settled < strength.size()) {
        const double after = *std::max_element(strength.begin() + settled, strength.end());
        std::printf("after it: strongest onset %.1f\n", after);
        EXPECT_LT(after, NOTE_RISE) << "something is struck after the last chord";
    }
    auto dbfs = [&](std::size_t a, std::size_t b) {
        double power = 0;
        for (std::size_t i = a; i < b; ++i) {
            power += (sample(t, i, 0) * sample(t, i, 0) + sample(t, i, 1) * sample(t, i, 1)) / 2;
        }
        return 10.0 * std::log10(power / (b - a) + 1e-20);
    };
    double quietest = 0;
    for (std::size_t a = stroke_at; a + RATE / 10 <= end; a += RATE / 10) {
        quietest = std::min(quietest, dbfs(a, a + RATE / 10));
    }
    const std::size_t last = RATE * 3 / 10;
    const double first_part = dbfs(stroke_at, stroke_at + last);
    const double last_part = dbfs(end - last, end);
    std::printf("its first 0.3 s %.1f dBFS, its last %.1f dBFS, its quietest 100 ms %.1f dBFS\n",
                first_part, last_part, quietest);
    EXPECT_GT(quietest, -60.0) << "the chord has stopped before the exit";
    EXPECT_LE(last_part, first_part - 12.0) << "the chord does not ring out";
}

} // namespace
