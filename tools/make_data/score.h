// score.h -- a small text notation for composing songs: note lines, chord patterns, drum grids
//
// Everything is in 4/4 on a grid of sixteenths ("steps"), bars counted from 1.
//
// Note line: tokens separated by spaces, bars by '|' (each bar must add up exactly).
//   C#5q   pitch (letter, optional # or b, octave; C4 = key 60) and duration:
//          w h q e s = whole ... sixteenth, '.' dotted, 't' triplet; '>' after it accents
//   r8/rq  a rest;  -q  holds the previous note a quarter longer (a tie)
//   pp p mp mf f ff  set the loudness of the notes that follow
//
// Chords: "Dm | Bb C | A7" -- one, two or four chords a bar, evenly spaced. A symbol is a
// root (C, F#, Bb) and a kind (none, m, 7, m7, maj7, dim, aug, sus2, sus4, 5, 6, m6, add9),
// optionally over a bass note ("C/E"); "-" lets the chord before go on ("E | -" holds E two
// bars, and a '-' in the pattern then ties across the bar line).
//
// Chord pattern: one character a step, repeated over the chords:
//   0-9    a chord tone, counted up from the lowest chord tone at or above the part's
//          low key (so successive chords stay in one octave band and lead smoothly)
//   c      the whole chord
//   r t f s o  the bass root (or slash bass), third, fifth, seventh, octave of the root
//   l      the fifth below the root
//   n      a step below the next chord's bass note: a semitone (a chromatic approach) where
//          that rubs against no tone of the chord, else a whole tone, else the fifth
//   -      hold what sounds (a new chord takes it over),  .  silence
//   Upper case accents.
//
// Drum grid: one character a step for one drum key: X accent, x hit, o ghost, . nothing.
#pragma once

#include "midi_write.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

constexpr std::uint16_t SCORE_PPQ = 480;
constexpr std::uint32_t SCORE_STEP = SCORE_PPQ / 4; // one sixteenth
constexpr std::uint32_t SCORE_BAR_STEPS = 16;
constexpr std::uint32_t SCORE_BAR = SCORE_STEP * SCORE_BAR_STEPS;

struct Score {
    std::string title;
    int bars;                      // the song's length, tail included; it loops at the end
    std::vector<MidiTrack> tracks; // [0] is the conductor: tempo, metre, key, sections
    std::vector<std::uint8_t> channels;
};

struct Part {
    int track;
    std::uint8_t channel;
};

struct DrumLine {
    std::uint8_t key;
    const char* steps;
};

// General MIDI percussion keys used by the songs.
enum DrumKey : std::uint8_t {
    KICK = 36,
    SIDE_STICK = 37,
    SNARE = 38,
    CLAP = 39,
    TOM_LOW = 41,
    HAT_CLOSED = 42,
    TOM_MID = 45,
    HAT_OPEN = 46,
    TOM_HIGH = 48,
    CRASH = 49,
    RIDE = 51,
    TAMBOURINE = 54,
};

constexpr std::uint8_t DRUM_CHANNEL = 9;

Score score_begin(const std::string& title, int bars, std::uint32_t us_per_quarter,
                  std::int8_t key_sharps, bool minor);
void score_section(Score& score, int bar, const std::string& name);
// A new tempo from the start of bar on.
void score_tempo(Score& score, int bar, std::uint32_t us_per_quarter);

// A track with one channel; its program, volume and pan are set at its start.
Part score_part(Score& score, const std::string& name, std::uint8_t channel, std::uint8_t program,
                std::uint8_t volume, std::uint8_t pan);

// Each composing call stops the generator with a message on a notation error: a song
// with a typo in it is not worth writing.
void score_line(Score& score, Part part, int bar, const char* line, int velocity);
void score_chords(Score& score, Part part, int bar, const char* chords, const char* pattern,
                  int low_key, int velocity);
void score_drums(Score& score, Part part, int bar, int bars, std::initializer_list<DrumLine> lines,
                 int velocity);

// Lowers the SoundFont's low-pass cutoff of every note of the part by cents, for a part
// whose patch is brighter than its place in the mix.
void score_darken(Score& score, Part part, int cents);

// Expression (controller 11) moving from one value to another over whole bars.
void score_swell(Score& score, Part part, int bar, int bars, int from, int to);

bool score_write(const Score& score, const std::string& path);
