// midi_write.h -- builds Standard MIDI Files (format 1) from timed events
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One event at an absolute tick. Meta events are stored as FF type length data.
struct MidiEvent {
    std::uint32_t tick;
    std::uint8_t order; // ties on one tick: note-offs, then metas, programs, controls, note-ons
    std::vector<std::uint8_t> bytes;
};

struct MidiTrack {
    std::vector<MidiEvent> events;
};

void midi_track_name(MidiTrack& track, const std::string& name);
void midi_tempo(MidiTrack& track, std::uint32_t tick, std::uint32_t us_per_quarter);
void midi_time_signature(MidiTrack& track, std::uint8_t numerator, std::uint8_t denominator_log2);
void midi_key_signature(MidiTrack& track, std::int8_t sharps, bool minor);
void midi_marker(MidiTrack& track, std::uint32_t tick, const std::string& text);
void midi_program(MidiTrack& track, std::uint32_t tick, std::uint8_t channel, std::uint8_t program);
void midi_control(MidiTrack& track, std::uint32_t tick, std::uint8_t channel,
                  std::uint8_t controller, std::uint8_t value);
void midi_note(MidiTrack& track, std::uint32_t tick, std::uint32_t length, std::uint8_t channel,
               std::uint8_t key, std::uint8_t velocity);

// The whole file: every track sorted and closed with an end-of-track at end_tick, so
// that all tracks (and the song's loop) end on the same tick. Returns an empty vector
// if an event lies beyond end_tick.
std::vector<std::uint8_t> midi_file_bytes(const std::vector<MidiTrack>& tracks,
                                          std::uint16_t ticks_per_quarter, std::uint32_t end_tick);

bool midi_file_write(const std::string& path, const std::vector<std::uint8_t>& bytes);
