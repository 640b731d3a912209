// midi_write.cpp -- Standard MIDI File writer: sorts each track's events and delta-encodes them
#include "midi_write.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The rank of an event among those sharing its tick, used by the sort in midi_file_bytes. Programs
// and controls rank ahead of note-ons, so a note starts with its sound and levels already set.
enum EventOrder : std::uint8_t {
    ORDER_NOTE_OFF, // first, so a note repeated on the same key restarts cleanly
    ORDER_META,
    ORDER_PROGRAM,
    ORDER_CONTROL,
    ORDER_NOTE_ON,
};

// The length goes out as one byte, so data must stay within 127 bytes, the most a one-byte
// variable-length quantity holds.
void add_meta(MidiTrack& track, std::uint32_t tick, std::uint8_t type,
              const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = {0xFF, type, static_cast<std::uint8_t>(data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    track.events.push_back({tick, ORDER_META, bytes});
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Variable-length quantity: 7 bits per byte, most significant first, high bit = more.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Five groups of 7 bits make 35, enough for any 32-bit value.
    std::uint8_t groups[5];
    int count = 0;
    // Groups come off low bits first, so they are kept here and written backwards below: 480
    // splits into 0x60 and 3 and goes out as 0x83 0x60. The body runs once even for 0, which still
    // needs its one byte.
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

} // namespace

void midi_track_name(MidiTrack& track, const std::string& name) {
    add_meta(track, 0, 0x03, std::vector<std::uint8_t>(name.begin(), name.end()));
}

// The tempo takes three bytes, high byte first, so us_per_quarter must fit in 24 bits; 500000 (120
// beats per minute) becomes 07 A1 20.
void midi_tempo(MidiTrack& track, std::uint32_t tick, std::uint32_t us_per_quarter) {
    add_meta(track, tick, 0x51,
             {static_cast<std::uint8_t>(us_per_quarter >> 16),
              static_cast<std::uint8_t>(us_per_quarter >> 8),
              static_cast<std::uint8_t>(us_per_quarter)});
}

void midi_time_signature(MidiTrack& track, std::uint8_t numerator, std::uint8_t denominator_log2) {
    // 24 MIDI clocks per metronome click, 8 thirty-seconds per quarter
    add_meta(track, 0, 0x58, {numerator, denominator_log2, 24, 8});
}

// Flats are negative counts and go out in two's complement: three flats, -3, become 0xFD.
void midi_key_signature(MidiTrack& track, std::int8_t sharps, bool minor) {
    add_meta(track, 0, 0x59,
             {static_cast<std::uint8_t>(sharps), minor ? std::uint8_t{1} : std::uint8_t{0}});
}

void midi_marker(MidiTrack& track, std::uint32_t tick, const std::string& text) {
    add_meta(track, tick, 0x06, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void midi_program(MidiTrack& track, std::uint32_t tick, std::uint8_t channel,
                  std::uint8_t program) {
    track.events.push_back({tick,
                            ORDER_PROGRAM,
                            {static_cast<std::uint8_t>(0xC0 | (channel & 0x0F)),
                             static_cast<std::uint8_t>(program & 0x7F)}});
}

void midi_control(MidiTrack& track, std::uint32_t tick, std::uint8_t channel,
                  std::uint8_t controller, std::uint8_t value) {
    track.events.push_back(
        {tick,
         ORDER_CONTROL,
         {static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)),
          static_cast<std::uint8_t>(controller & 0x7F), static_cast<std::uint8_t>(value & 0x7F)}});
}

// length must be above zero: on a shared tick the note-off sorts ahead of its own note-on, and the
// note would keep sounding.
void midi_note(MidiTrack& track, std::uint32_t tick, std::uint32_t length, std::uint8_t channel,
               std::uint8_t key, std::uint8_t velocity) {
    const auto on = static_cast<std::uint8_t>(0x90 | (channel & 0x0F));
    const auto off = static_cast<std::uint8_t>(0x80 | (channel & 0x0F));
    key &= 0x7F;
    velocity = std::max<std::uint8_t>(1, velocity & 0x7F); // velocity 0 would mean note-off
    track.events.push_back({tick, ORDER_NOTE_ON, {on, key, velocity}});
    track.events.push_back({tick + length, ORDER_NOTE_OFF, {off, key, 64}});
}

std::vector<std::uint8_t> midi_file_bytes(const std::vector<MidiTrack>& tracks,
                                          std::uint16_t ticks_per_quarter, std::uint32_t end_tick) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    put_u32(out, 6);
    put_u16(out, 1); // format 1: simultaneous tracks
    put_u16(out, static_cast<std::uint16_t>(tracks.size()));
    put_u16(out, ticks_per_quarter);

    for (const MidiTrack& track : tracks) {
        // The sort must be stable: events equal in tick and order keep the sequence they were
        // added in, which a run of controllers that selects a parameter and then sets it relies
        // on.
        std::vector<MidiEvent> events = track.events;
        std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<std::uint8_t> body;
        std::uint32_t now = 0;
        for (const MidiEvent& event : events) {
            // An event on end_tick itself still fits. A note-off counts too, so a note whose tail
            // crosses the end stops here. A built file holds at least its header, so an empty
            // result is unambiguous.
            if (event.tick > end_tick) {
                return {};
            }
            // The subtraction is unsigned and relies on the ascending sort: ticks 0, 480, 480 give
            // deltas 0, 480, 0.
            put_vlq(body, event.tick - now);
            body.insert(body.end(), event.bytes.begin(), event.bytes.end());
            now = event.tick;
        }
        // This last delta covers the silence after the final event, or the whole song in a track
        // without events.
        put_vlq(body, end_tick - now);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});

        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The chunk's length precedes its contents, which is why body is built apart first.
        put_u32(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

bool midi_file_write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file) {
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return false;
    }
    // Closing flushes the buffer, so a full disk may show only here. release() gives up ownership
    // first, or the deleter would close the file again.
    return std::fclose(file.release()) == 0;
}
