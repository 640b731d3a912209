// sound_fixture.cpp -- MIDI files written in the test, and the pulled audio device
#include "sound_fixture.h"

#include "seam.h"
#include "sound/sound_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Builds Standard MIDI Files in memory and replaces SDL's audio device with one that tests drive
// by hand. The track methods append through event(), which puts the delta time before the bytes
// and returns the track for chaining; the song builders fill tracks and smf_file() wraps them in
// chunks. The __wrap_ functions keep what the sound layer asks of SDL in pulled_device, and
// pull_audio() uses that state to run the stored callback on the calling thread. The device must
// be opened and then unpaused before the callback runs.
SmfTrack& SmfTrack::event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    smf_varlen(data, delta);
    data.insert(data.end(), bytes);
    return *this;
}

// The tempo is three bytes, high byte first: 500000 is 0x07A120 and goes out as 07 A1 20. Bits
// above the low 24 are dropped.
SmfTrack& SmfTrack::tempo(std::uint32_t delta, std::uint32_t us_per_beat) {
    return event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us_per_beat >> 16),
                         static_cast<std::uint8_t>(us_per_beat >> 8),
                         static_cast<std::uint8_t>(us_per_beat)});
}

// The channel is ORed into the low half of the status byte, so it must be 0 to 15; a larger one
// would change the message type. The program must stay below 128, as a set high bit marks a status
// byte.
SmfTrack& SmfTrack::program(std::uint32_t delta, int channel, int program) {
    return event(delta,
                 {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program)});
}

// A velocity of 0 is read as a note-off under the MIDI standard, so a sounding note needs at least
// 1.
SmfTrack& SmfTrack::note_on(std::uint32_t delta, int channel, int key, int velocity) {
    return event(delta, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                         static_cast<std::uint8_t>(velocity)});
}

SmfTrack& SmfTrack::note_off(std::uint32_t delta, int channel, int key) {
    return event(delta,
                 {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0x40});
}

SmfTrack& SmfTrack::end(std::uint32_t delta) {
    return event(delta, {0xFF, 0x2F, 0x00});
}

// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last. 480 gives groups 0x60 and 0x03, written 83 60. The do loop makes 0
// one zero byte; four groups hold values up to 0x0FFFFFFF.
void smf_varlen(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value && count < 4);
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(groups[i] | (i ? 0x80 : 0)));
    }
}

void smf_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void smf_be16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> smf_file(std::uint16_t format, const std::vector<SmfTrack>& tracks,
                                   std::uint16_t division) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    // The header's length: three 16-bit fields follow.
    smf_be32(out, 6);
    smf_be16(out, format);
    smf_be16(out, static_cast<std::uint16_t>(tracks.size()));
    smf_be16(out, division);
    for (const SmfTrack& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The length is taken from the finished data, so each track must already hold its end
        // event; none is added here.
        smf_be32(out, static_cast<std::uint32_t>(track.data.size()));
        out.insert(out.end(), track.data.begin(), track.data.end());
    }
    return out;
}

std::vector<std::uint8_t> song_piano_and_drums() {
    constexpr std::uint32_t BEAT = SMF_DIVISION;
    SmfTrack conductor;
    // The time signature's 4 and 2 mean 4/4, the lower number being a power of two. The end falls
    // at tick 1920, where the other two tracks end too.
    conductor.tempo(0, 500000).event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}).end(4 * BEAT);
    SmfTrack piano;
    piano.program(0, 0, 0);
    std::uint32_t rest = 0; // the gap before each chord
    for (int beat = 0; beat < 4; ++beat) {
        const int root = 60 + 2 * beat;
        piano.note_on(rest, 0, root, 100).note_on(0, 0, root + 4, 100);
        piano.note_on(0, 0, root + 7, 100);
        // Each chord sounds for 440 ticks and the next waits 40, so chords start at 0, 480, 960
        // and 1440. The last 40 goes to the end event.
        piano.note_off(BEAT - 40, 0, root).note_off(0, 0, root + 4).note_off(0, 0, root + 7);
        rest = 40;
    }
    piano.end(rest);
    SmfTrack drums;
    for (int beat = 0; beat < 4; ++beat) {
        const int hit = beat % 2 == 0 ? 36 : 38; // kick, snare
        drums.note_on(0, DRUM_CHANNEL, hit, 110).note_on(0, DRUM_CHANNEL, 42, 90);
        drums.note_off(BEAT / 2, DRUM_CHANNEL, hit).note_off(0, DRUM_CHANNEL, 42);
        // The hi-hat alone fills the second half of the beat: 240 + 240 ticks bring the track to
        // the next beat with no gap to carry over.
        drums.note_on(0, DRUM_CHANNEL, 42, 70).note_off(BEAT / 2, DRUM_CHANNEL, 42);
    }
    drums.end();
    return smf_file(1, {conductor, piano, drums});
}

std::vector<std::uint8_t> song_held_note(int channel, int program, int beats) {
    SmfTrack track;
    track.tempo(0, 500000).program(0, channel, program).note_on(0, channel, 60, 110);
    track.note_off(static_cast<std::uint32_t>(beats) * SMF_DIVISION, channel, 60).end();
    return smf_file(0, {track});
}

std::vector<std::uint8_t> song_silent(int beats) {
    SmfTrack track;
    // With no notes, the song's length rests on the delta of the end event alone.
    track.tempo(0, 500000).end(static_cast<std::uint32_t>(beats) * SMF_DIVISION);
    return smf_file(0, {track});
}

std::vector<std::uint8_t> song_blip() {
    SmfTrack track;
    track.tempo(0, 500000).program(0, 0, 0).note_on(0, 0, 72, 120);
    // The note lasts 60 ticks (62.5 ms) and the end follows 420 later, making 480.
    track.note_off(SMF_DIVISION / 8, 0, 72).end(SMF_DIVISION - SMF_DIVISION / 8);
    return smf_file(0, {track});
}

std::string write_file(const std::string& dir, const std::string& name,
                       const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    // A failed open is not reported, and the path is returned regardless. Empty bytes still create
    // an empty file.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
        std::fclose(f);
    }
    return path;
}

FMUSIC_MODULE* load_song(const std::string& dir, const std::string& name,
                         const std::vector<std::uint8_t>& bytes) {
    return FMUSIC_LoadSong(write_file(dir, name, bytes).c_str());
}

PulledDevice pulled_device;

std::vector<std::int16_t> pull_audio(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2, 0);
    if (!pulled_device.open || pulled_device.paused || !pulled_device.wanted.callback) {
        return out;
    }
    const int block = pulled_device.wanted.samples > 0 ? pulled_device.wanted.samples : 1024;
    // Four bytes per frame: two channels of 16-bit samples.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(block) * 4);
    for (int done = 0; done < frames; done += block) {
        // Garbage first: the callback must write every byte it is given.
        std::fill(chunk.begin(), chunk.end(), 0x5A);
        pulled_device.wanted.callback(pulled_device.wanted.userdata, chunk.data(),
                                      static_cast<int>(chunk.size()));
        // The callback always fills a whole block, and what exceeds the request is discarded. With
        // blocks of 1024, pulling 1500 frames runs it twice, keeps 476 frames of the second block
        // and drops 548, so the next pull starts at frame 2048 of the stream.
        const int take = std::min(block, frames - done);
        const auto* samples = reinterpret_cast<const std::int16_t*>(chunk.data());
        std::copy(samples, samples + take * 2, out.begin() + static_cast<std::ptrdiff_t>(done) * 2);
    }
    return out;
}

int audio_peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples) {
        // As an int, -32768 has a positive counterpart, 32768.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

double audio_rms(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::int16_t s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

int seconds_to_frames(double seconds) {
    // Adding 0.5 before the truncating cast rounds a non-negative count to the nearest frame.
    return static_cast<int>(seconds * SOUND_RATE + 0.5);
}

// None of the wrappers below calls its __real_ function, so SDL's own audio is left untouched.
DEMO_SEAM(SDL_OpenAudio);
DEMO_SEAM(SDL_CloseAudio);
DEMO_SEAM(SDL_PauseAudio);
DEMO_SEAM(SDL_LockAudio);
DEMO_SEAM(SDL_UnlockAudio);

extern "C" {

int __wrap_SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    // Refused attempts count as well.
    ++pulled_device.open_calls;
    if (pulled_device.refuse || !desired) {
        SDL_SetError("no audio device here");
        return -1;
    }
    // The spec is copied, so the caller's struct may go away; what userdata points to must outlive
    // the pulls.
    pulled_device.wanted = *desired;
    pulled_device.open = true;
    pulled_device.paused = true; // SDL opens paused
    if (obtained) {
        *obtained = *desired;
    }
    return 0;
}

void __wrap_SDL_CloseAudio(void) {
    ++pulled_device.close_calls;
    pulled_device.open = false;
    pulled_device.paused = true;
}

void __wrap_SDL_PauseAudio(int pause_on) {
    pulled_device.paused = pause_on != 0;
}
// Nothing is blocked here: the depth only lets a test see whether locks and unlocks balance.
void __wrap_SDL_LockAudio(void) {
    ++pulled_device.lock_depth;
}
void __wrap_SDL_UnlockAudio(void) {
    --pulled_device.lock_depth;
}

} // extern "C"

std::vector<std::uint8_t> song_filled(std::uint32_t ticks, std::uint32_t us_per_beat, int count,
                                      std::initializer_list<std::uint8_t> event, bool spread) {
    SmfTrack track;
    track.tempo(0, us_per_beat);
    std::uint32_t at = 0;
    for (int i = 0; i < count; ++i) {
        // Each time is computed from i, so rounding does not build up: 3 events over 10 ticks land
        // at 0, 3 and 6, and the end comes 4 later. The product is taken in 64 bits because i *
        // ticks can exceed 32.
        const std::uint32_t when =
            spread ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * ticks / count) : 0;
        track.event(when - at, event);
        at = when;
    }
    track.end(ticks - at);
    return smf_file(0, {track});
}
