// song_check.h -- the song checker: a Standard MIDI File is checked and rebuilt before the
// synthesizer's player sees it.
//
// The player loops every song and re-reads the whole file at each restart, on the audio
// thread with the audio lock held. A file it cannot read it retries for ever; a song it
// cannot play in real time starves the device and blocks every song change. What passes
// this check is a file the player reads and can loop in real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The biggest song file read at all.
constexpr std::size_t SONG_MAX_BYTES = 16 * 1024 * 1024;

// FluidSynth 2.3 reads the header's track count through a signed char: 128 tracks become
// -128, no track loads and the looping player reloads the empty song for ever.
constexpr int SONG_MAX_TRACKS = 127;

// The shortest song, in time after tempo. Every restart re-reads the file and replays its
// first events: at 100 ms (about four audio blocks) that costs well under 1% of the time,
// while a song of one tick or of a 1 us beat restarts several times per audio block.
constexpr std::uint64_t SONG_MIN_US = 100000;

// The most events the player may have to handle in one second of song: in any one-second
// stretch, and on average over the loop (which is also what a short song costs per second
// in restarts). A second at the limit costs the synth a few audio blocks' time at most: when
// it all falls at one instant, a glitch, never a stall. The densest real songs stay well
// below it.
constexpr std::uint64_t SONG_MAX_EVENTS_PER_SECOND = 10000;

// The most system exclusive messages in one second of song, counted the same two ways: even
// when every one is a General MIDI or GS reset, they cost the synth less than one audio
// block. Real files send a reset and a few dozen part settings at their start.
constexpr std::uint64_t SONG_MAX_SYSEX_PER_SECOND = 128;

// The most events in a whole song. The player keeps each event as its own allocation and
// frees them all on a song change, with the audio lock held, and reads them all again at
// every restart.
constexpr std::size_t SONG_MAX_EVENTS = 1000000;

// Checks a whole Standard MIDI File and returns it rebuilt as FluidSynth's reader wants it,
// or nothing when the player could not read it or not loop it in real time. A format 2 file
// comes back as format 1, its tracks played together, which every release's player reads.
std::vector<std::uint8_t> song_check(const std::uint8_t* data, std::size_t size);
