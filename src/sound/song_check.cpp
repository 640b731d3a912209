// song_check.cpp -- the song checker: reads a Standard MIDI File event by event, rebuilds it in
// the plain form FluidSynth's reader takes, and refuses what its looping player could not
// read or not keep up with.
//
// Stricter than FluidSynth's reader on purpose where the file is broken: what is accepted
// here must be something the player reads. Lenient where the file is valid or broken in a
// common, harmless way: escape events are dropped, a last track may lack its end of track
// or announce more bytes than the file holds.
#include "song_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <queue>
#include <utility>

namespace {

constexpr std::size_t SONG_HEADER_BYTES = 14;        // "MThd", length, format, tracks, division
constexpr std::uint32_t SONG_DEFAULT_TEMPO = 500000; // us per beat before any tempo event
constexpr std::uint32_t SONG_MAX_DELTA = 0x0FFFFFFF; // the most four varlen bytes hold
constexpr std::uint64_t SONG_SECOND_US = 1000000;

std::uint32_t read_be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t read_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// A MIDI variable-length quantity: at most four bytes, seven bits each.
bool read_varlen(const std::uint8_t* data, std::size_t size, std::size_t& pos,
                 std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= size) {
            return false;
        }
        const std::uint8_t byte = data[pos++];
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) {
            return true;
        }
    }
    return false;
}

void write_varlen(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 4> groups{};
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(groups[i] | (i ? 0x80 : 0)));
    }
}

// The byte count a meta event of this type must have, or -1 when any length will do. The
// player refuses a whole file over one wrong length here.
int meta_length(std::uint8_t type) {
    switch (type) {
    case 0x2F: // end of track
        return 0;
    case 0x51: // tempo
        return 3;
    case 0x54: // SMPTE offset
        return 5;
    case 0x58: // time signature
        return 4;
    case 0x59: // key signature
        return 2;
    default:
        return -1;
    }
}

enum class EventKind { CHANNEL, SYSEX, META, ESCAPE };

struct TrackEvent {
    std::uint32_t delta = 0;
    std::size_t start = 0; // the event's bytes after its delta time: [start, end)
    std::size_t end = 0;
    std::size_t payload = 0; // where a meta event's data begins
    EventKind kind = EventKind::CHANNEL;
    std::uint8_t meta_type = 0;
};

// One track's bytes, read event by event.
struct TrackReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::uint8_t running = 0; // the channel status that data bytes continue; 0: none
};

enum class ReadResult { EVENT, END_OF_DATA, BAD };

// Reads the next event: END_OF_DATA when the bytes end between two events, BAD when they
// end inside one or the event is not something the player reads.
ReadResult track_next(TrackReader& reader, TrackEvent& event) {
    const std::uint8_t* data = reader.data;
    const std::size_t size = reader.size;
    std::size_t pos = reader.pos;
    if (pos == size) {
        return ReadResult::END_OF_DATA;
    }
    if (!read_varlen(data, size, pos, event.delta) || pos >= size) {
        return ReadResult::BAD;
    }
    event.start = pos;
    std::uint8_t status = data[pos];
    if (status & 0x80) {
        ++pos;
    } else if (reader.running) {
        status = reader.running;
    } else {
        return ReadResult::BAD; // data byte with no status to continue
    }
    if (status < 0xF0) { // channel message: program change and channel pressure carry one byte
        reader.running = status;
        event.kind = EventKind::CHANNEL;
        const std::size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;
        if (size - pos < count) {
            return ReadResult::BAD;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (data[pos + i] & 0x80) {
                return ReadResult::BAD;
            }
        }
        pos += count;
    } else if (status == 0xF0 || status == 0xF7) {
        // A system exclusive message, or an escape: a sysex packet after the first, or bytes
        // sent as they stand (real-time messages, say). Both cancel running status.
        reader.running = 0;
        event.kind = status == 0xF0 ? EventKind::SYSEX : EventKind::ESCAPE;
        std::uint32_t length = 0;
        if (!read_varlen(data, size, pos, length) || length > size - pos) {
            return ReadResult::BAD;
        }
        pos += length;
    } else if (status == 0xFF) { // meta event
        reader.running = 0;
        event.kind = EventKind::META;
        if (pos >= size) {
            return ReadResult::BAD;
        }
        event.meta_type = data[pos++];
        std::uint32_t length = 0;
        if (!read_varlen(data, size, pos, length) || length > size - pos) {
            return ReadResult::BAD;
        }
        const int expected = meta_length(event.meta_type);
        if (expected >= 0 && length != static_cast<std::uint32_t>(expected)) {
            return ReadResult::BAD;
        }
        if (event.meta_type == 0x51 && (data[pos] | data[pos + 1] | data[pos + 2]) == 0) {
            return ReadResult::BAD; // a zero tempo would divide by zero in the player
        }
        event.payload = pos;
        pos += length;
    } else {
        return ReadResult::BAD; // system common and real-time status bytes have no place here
    }
    event.end = pos;
    reader.pos = pos;
    return ReadResult::EVENT;
}

bool chunk_id_valid(const std::uint8_t* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] & 0x80) {
            return false;
        }
    }
    return true;
}

struct Tempo {
    std::uint64_t tick;
    std::uint32_t us_per_beat;
};

// What the rebuild learns for the timing check.
struct SongTally {
    std::vector<Tempo> tempos;                               // from every track, in file order
    std::vector<std::pair<std::size_t, std::size_t>> tracks; // event bytes in the rebuilt song
    std::size_t events = 0;
    std::uint64_t end_tick = 0; // the latest end of track: where the song loops
};

// Appends one track to song, rebuilt: escape events dropped with their delta times folded
// into the next event, the bytes after the end of track left out. The last track may end
// without an end of track, which the player accepts there: one is added. False when the
// track is not valid.
bool track_rebuild(const std::uint8_t* data, std::size_t size, bool last,
                   std::vector<std::uint8_t>& song, SongTally& tally) {
    song.insert(song.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const std::size_t begin = song.size();
    TrackReader reader{data, size};
    std::uint64_t ticks = 0;
    std::uint64_t pending = 0; // ticks since the last event written
    for (;;) {
        TrackEvent event;
        const ReadResult result = track_next(reader, event);
        if (result == ReadResult::BAD || (result == ReadResult::END_OF_DATA && !last)) {
            return false;
        }
        const bool at_end = result == ReadResult::END_OF_DATA;
        if (!at_end) {
            ticks += event.delta;
            pending += event.delta;
            if (ticks > INT32_MAX) {
                return false; // the player counts ticks in an int
            }
            if (event.kind == EventKind::ESCAPE) {
                continue; // FluidSynth's reader refuses these; the synth needs none of them
            }
        }
        if (pending > SONG_MAX_DELTA || ++tally.events > SONG_MAX_EVENTS) {
            return false;
        }
        write_varlen(song, static_cast<std::uint32_t>(pending));
        pending = 0;
        if (at_end) {
            song.insert(song.end(), {0xFF, 0x2F, 0x00});
            break;
        }
        song.insert(song.end(), data + event.start, data + event.end);
        if (event.kind == EventKind::META && event.meta_type == 0x51) {
            const std::uint8_t* p = data + event.payload;
            tally.tempos.push_back(
                {ticks, static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2])});
        }
        if (event.kind == EventKind::META && event.meta_type == 0x2F) {
            break; // anything after the end of track is never read
        }
    }
    const std::size_t length = song.size() - begin;
    for (int i = 0; i < 4; ++i) {
        song[begin - 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    tally.tracks.emplace_back(begin, song.size());
    tally.end_tick = std::max(tally.end_tick, ticks);
    return true;
}

// At most `limit` times in any one-second stretch: the times come in order; the window holds
// those less than a second before the latest.
struct RateWindow {
    std::deque<std::uint64_t> times;
    std::uint64_t total = 0;

    bool add(std::uint64_t now, std::uint64_t second, std::uint64_t limit) {
        ++total;
        times.push_back(now);
        while (times.front() + second <= now) {
            times.pop_front();
        }
        return times.size() <= limit;
    }
};

// Whether the looping player keeps up with the rebuilt song: long enough in time, and not
// too many events or sysex messages per second. Times are counted in units of 1/division us,
// so a tick at a tempo of T us per beat lasts exactly T units.
bool song_paced(const std::vector<std::uint8_t>& song, SongTally& tally, std::uint16_t division) {
    std::stable_sort(tally.tempos.begin(), tally.tempos.end(),
                     [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    const std::uint64_t second = SONG_SECOND_US * division;
    std::size_t next_tempo = 0;
    std::uint64_t tempo_tick = 0;
    std::uint64_t tempo_time = 0;
    std::uint32_t tempo = SONG_DEFAULT_TEMPO;
    // Ticks come in order: the tempo map is walked once.
    auto time_at = [&](std::uint64_t tick) {
        while (next_tempo < tally.tempos.size() && tally.tempos[next_tempo].tick <= tick) {
            tempo_time += (tally.tempos[next_tempo].tick - tempo_tick) * tempo;
            tempo_tick = tally.tempos[next_tempo].tick;
            tempo = tally.tempos[next_tempo].us_per_beat;
            ++next_tempo;
        }
        return tempo_time + (tick - tempo_tick) * tempo;
    };

    // The tracks' events merged in time order, as the player sends them.
    struct Cursor {
        TrackReader reader;
        std::uint64_t tick = 0;
        TrackEvent event;
    };
    std::vector<Cursor> cursors(tally.tracks.size());
    using Due = std::pair<std::uint64_t, std::size_t>; // (tick, track)
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due;
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        const auto [begin, end] = tally.tracks[i];
        cursors[i].reader = TrackReader{song.data() + begin, end - begin};
        track_next(cursors[i].reader, cursors[i].event); // every track holds its end of track
        cursors[i].tick = cursors[i].event.delta;
        due.emplace(cursors[i].tick, i);
    }
    RateWindow events;
    RateWindow sysex;
    while (!due.empty()) {
        const std::size_t i = due.top().second;
        due.pop();
        Cursor& cursor = cursors[i];
        const std::uint64_t now = time_at(cursor.tick);
        if (!events.add(now, second, SONG_MAX_EVENTS_PER_SECOND) ||
            (cursor.event.kind == EventKind::SYSEX &&
             !sysex.add(now, second, SONG_MAX_SYSEX_PER_SECOND))) {
            return false;
        }
        if (track_next(cursor.reader, cursor.event) == ReadResult::EVENT) {
            cursor.tick += cursor.event.delta;
            due.emplace(cursor.tick, i);
        }
    }

    const std::uint64_t length = time_at(tally.end_tick);
    if (length < SONG_MIN_US * division) {
        return false;
    }
    // On average over the loop too: count * second <= limit * length, in 128 bits.
    using Wide = unsigned __int128;
    return static_cast<Wide>(events.total) * second <=
               static_cast<Wide>(SONG_MAX_EVENTS_PER_SECOND) * length &&
           static_cast<Wide>(sysex.total) * second <=
               static_cast<Wide>(SONG_MAX_SYSEX_PER_SECOND) * length;
}

} // namespace

// A six-byte header, then the announced tracks, rebuilt. Header extensions and chunks of
// other types, which the format allows but that reader trips over, are left out.
std::vector<std::uint8_t> song_check(const std::uint8_t* data, std::size_t size) {
    if (!data || size < SONG_HEADER_BYTES || size > SONG_MAX_BYTES ||
        std::memcmp(data, "MThd", 4) != 0) {
        return {};
    }
    const std::uint32_t header_length = read_be32(data + 4);
    if (header_length < 6 || header_length > size - 8) {
        return {};
    }
    const std::uint16_t format = read_be16(data + 8);
    const std::uint16_t tracks = read_be16(data + 10);
    const std::uint16_t division = read_be16(data + 12);
    if (format > 2 || tracks < 1 || tracks > SONG_MAX_TRACKS || (format == 0 && tracks != 1)) {
        return {};
    }
    if (division == 0 || (division & 0x8000)) {
        return {}; // no ticks per beat, or SMPTE time, which the player cannot follow
    }
    std::vector<std::uint8_t> song(data, data + SONG_HEADER_BYTES);
    song[4] = song[5] = song[6] = 0;
    song[7] = 6;
    // Format 2 holds independent sequences, which FluidSynth 2.3 plays together, as format 1;
    // 2.4 refuses the file at every restart of the loop, and its looping player retries it
    // for ever inside the audio callback. The rebuilt song says format 1: the tracks play
    // together on every release.
    song[8] = 0;
    song[9] = format == 2 ? 1 : static_cast<std::uint8_t>(format);
    SongTally tally;
    std::size_t pos = 8 + header_length;
    int found = 0;
    while (found < tracks) {
        if (size - pos < 8 || !chunk_id_valid(data + pos)) {
            return {};
        }
        std::uint32_t length = read_be32(data + pos + 4);
        const bool is_track = std::memcmp(data + pos, "MTrk", 4) == 0;
        const bool last = found == tracks - 1;
        pos += 8;
        if (length > size - pos) {
            if (!is_track || !last) {
                return {};
            }
            length = static_cast<std::uint32_t>(size - pos); // a cut file: read to its end
        }
        if (is_track) {
            if (!track_rebuild(data + pos, length, last, song, tally)) {
                return {};
            }
            ++found;
        }
        pos += length;
    }
    if (!song_paced(song, tally, division)) {
        return {};
    }
    return song;
}
