// sound_fixture.h -- MIDI files written in the test, and an audio device the test pulls itself
//
// The pulled device: a test program that compiles sound_fixture.cpp links with
//   --wrap=SDL_OpenAudio,--wrap=SDL_CloseAudio,--wrap=SDL_PauseAudio,
//   --wrap=SDL_LockAudio,--wrap=SDL_UnlockAudio
// and no device is opened: the audio format the sound layer asked for is kept, and
// pull_audio() calls its callback, as the device's thread would.
#pragma once

#include "sound/sound.h"

#include <SDL.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// ---- Standard MIDI Files ----

// One track's event bytes, appended in order.
struct SmfTrack {
    std::vector<std::uint8_t> data;

    // A delta time in ticks, then the event's bytes as they stand in the file.
    SmfTrack& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes);
    SmfTrack& tempo(std::uint32_t delta, std::uint32_t us_per_beat);
    SmfTrack& program(std::uint32_t delta, int channel, int program);
    SmfTrack& note_on(std::uint32_t delta, int channel, int key, int velocity);
    SmfTrack& note_off(std::uint32_t delta, int channel, int key);
    SmfTrack& end(std::uint32_t delta = 0); // the end-of-track meta event
};

constexpr std::uint16_t SMF_DIVISION = 480; // ticks per beat in every fixture
constexpr int DRUM_CHANNEL = 9;             // MIDI channel 10

void smf_varlen(std::vector<std::uint8_t>& out, std::uint32_t value);
void smf_be32(std::vector<std::uint8_t>& out, std::uint32_t value);
void smf_be16(std::vector<std::uint8_t>& out, std::uint16_t value);

// A whole file: the MThd chunk, then one MTrk chunk per track.
std::vector<std::uint8_t> smf_file(std::uint16_t format, const std::vector<SmfTrack>& tracks,
                                   std::uint16_t division = SMF_DIVISION);

// A format 0 song of `ticks` at `us_per_beat`: `count` copies of `event` spread evenly
// from tick 0 (or all at tick 0), then the end of track.
std::vector<std::uint8_t> song_filled(std::uint32_t ticks, std::uint32_t us_per_beat, int count,
                                      std::initializer_list<std::uint8_t> event,
                                      bool spread = false);

// Format 1 at 120 beats per minute (a beat is 0.5 s): a tempo track, piano chords on
// channel 1 and a kick, snare and hi-hat pattern on channel 10, one bar of four beats.
std::vector<std::uint8_t> song_piano_and_drums();

// One held note on `channel` with `program`, for `beats` beats (the note lasts the song).
std::vector<std::uint8_t> song_held_note(int channel, int program, int beats);

// A valid song with no note at all, `beats` long.
std::vector<std::uint8_t> song_silent(int beats);

// A short piano note at the start of a one-beat (0.5 s) song.
std::vector<std::uint8_t> song_blip();

// Writes bytes to dir/name and returns the path.
std::string write_file(const std::string& dir, const std::string& name,
                       const std::vector<std::uint8_t>& bytes);

// Writes the song to dir/name and loads it through the sound layer.
FMUSIC_MODULE* load_song(const std::string& dir, const std::string& name,
                         const std::vector<std::uint8_t>& bytes);

// ---- The pulled device ----

struct PulledDevice {
    SDL_AudioSpec wanted{}; // the format and callback the sound layer asked for
    bool open = false;
    bool paused = true;
    bool refuse = false; // make SDL_OpenAudio fail, as on a machine with no sound card
    int open_calls = 0;
    int close_calls = 0;
    int lock_depth = 0; // SDL_LockAudio minus SDL_UnlockAudio calls
};

extern PulledDevice pulled_device;

// Pulls `frames` stereo frames through the device's callback in blocks of wanted.samples, as
// the device would. A closed or paused device gives silence without calling the callback.
std::vector<std::int16_t> pull_audio(int frames);

// Quieter than this is silence: FluidSynth's dither alone reaches 1.
constexpr int SILENT_PEAK = 8;
// Louder than this is a note sounding at the synth's default gain.
constexpr int AUDIBLE_PEAK = 300;

int audio_peak(const std::vector<std::int16_t>& samples);
double audio_rms(const std::vector<std::int16_t>& samples);
int seconds_to_frames(double seconds);
