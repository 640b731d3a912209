// song_seeds.cpp -- writes the song fuzzer's seed corpus: the demo's own songs and small MIDI
// files of every kind the checker reads, accepted or just refused
//
// Usage: song_seeds DIR [SONG...]. The songs given (the generated data/*.mid) are copied in;
// the rest is made here from code, so nothing binary lives in the repository.
#include "sound_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds MIDI files in memory and writes them to a directory as starting inputs for a fuzzer.
// crafted() returns name and byte pairs, some straight from song helpers, some assembled from
// tracks, some damaged or extended by editing finished bytes. main() writes these first, then
// copies in the songs named on the command line, so a song with the same file name replaces a
// crafted one. The first failed write or copy ends the run with status 1 and leaves the earlier
// files in place.
constexpr std::uint32_t BEAT = SMF_DIVISION;

SmfTrack notes(int channel, int program, int key) {
    SmfTrack t;
    t.program(0, channel, program).note_on(0, channel, key, 100);
    t.event(BEAT / 4, {static_cast<std::uint8_t>(0xE0 | channel), 0x00, 0x50}); // pitch bend
    t.event(0, {static_cast<std::uint8_t>(0xA0 | channel), static_cast<std::uint8_t>(key), 60});
    t.event(0, {static_cast<std::uint8_t>(0xD0 | channel), 70}); // channel pressure
    t.event(0, {0x40, 0x7F}).note_off(BEAT / 4, channel, key);   // running status
    return t.end(BEAT / 2);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> crafted() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    seeds.emplace_back("band", song_piano_and_drums());
    seeds.emplace_back("held", song_held_note(0, 19, 4));
    seeds.emplace_back("silent", song_silent(2));
    seeds.emplace_back("blip", song_blip());

    // In format 1 the first track's tempo map governs the others, so this one must come first. One
    // beat at 400000 us and one at 700000 us put its end at 1.1 s.
    SmfTrack conductor;
    conductor.tempo(0, 400000).event(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8});
    conductor.event(0, {0xFF, 0x59, 0x02, 0x01, 0x00}).event(0, {0xFF, 0x03, 0x03, 'a', 'b', 'c'});
    conductor.tempo(BEAT, 700000).event(0, {0xFF, 0x06, 0x01, 'M'}).end(BEAT);
    seeds.emplace_back("format1_tempos",
                       smf_file(1, {conductor, notes(0, 0, 60), notes(1, 40, 64)}));
    seeds.emplace_back("format2", smf_file(2, {notes(2, 73, 67), notes(3, 24, 55)}));

    SmfTrack sysex;
    sysex.event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});                        // GM reset
    sysex.event(0, {0xF0, 0x03, 0x41, 0x10, 0x42}).event(0, {0xF7, 0x02, 0x12, 0xF7}); // in packets
    sysex.event(BEAT / 2, {0xF7, 0x01, 0xF8}).note_on(0, 0, 60, 90); // an escaped clock
    sysex.note_off(BEAT / 2, 0, 60).end();
    seeds.emplace_back("sysex_escapes", smf_file(0, {sysex}));

    std::vector<std::uint8_t> no_end = smf_file(0, {notes(4, 11, 72)});
    // Five bytes are a two-byte delta plus FF 2F 00, which holds only while BEAT / 2 is 128 to
    // 16383 ticks. The track's length field still counts them.
    no_end.resize(no_end.size() - 5); // its last delta time and end of track
    seeds.emplace_back("last_track_cut", no_end);
    std::vector<std::uint8_t> long_last = smf_file(1, {notes(0, 0, 60), notes(5, 56, 62)});
    // Stepping back over the track data lands just after the big-endian length; two further back
    // is its third byte, so 0x40 adds 0x4000 = 16384. The notes() arguments must match the line
    // above.
    long_last[long_last.size() - notes(5, 56, 62).data.size() - 2] = 0x40; // length past the end
    seeds.emplace_back("last_track_long", long_last);

    std::vector<std::uint8_t> extended = song_blip();
    // The low byte of the header length goes from 6 to 8, so the header now ends at 8 + 8 = 16.
    // The two extra bytes go in first, and the unknown chunk with its one data byte follows at 16.
    extended[7] = 8;
    extended.insert(extended.begin() + 14, {0x12, 0x34});
    extended.insert(extended.begin() + 16, {'X', 'y', 'z', 'w', 0, 0, 0, 1, 0x55});
    seeds.emplace_back("header_and_chunk_extra", extended);

    // At and past the limits: track count, length, events per second.
    for (int tracks : {127, 128}) {
        std::vector<SmfTrack> all(static_cast<std::size_t>(tracks));
        for (SmfTrack& t : all) {
            t.end(BEAT / 4);
        }
        seeds.emplace_back("tracks" + std::to_string(tracks), smf_file(1, all));
    }
    SmfTrack short_song;
    // These 96 ticks don't scale with BEAT: the song lasts 96 / BEAT of half a second.
    short_song.tempo(0, 500000).end(96);
    seeds.emplace_back("shortest", smf_file(0, {short_song}));
    SmfTrack one_us;
    one_us.tempo(0, 1).note_on(0, 0, 60, 100).note_off(BEAT, 0, 60).end();
    seeds.emplace_back("beat_of_one_us", smf_file(0, {one_us}));
    SmfTrack resets;
    // All the resets fall on tick 0, as each has a delta time of zero.
    for (int i = 0; i < 130; ++i) {
        resets.event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    }
    seeds.emplace_back("resets", smf_file(0, {resets.end(2 * BEAT)}));
    return seeds;
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors from flushing buffered data.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: song_seeds DIR [SONG...]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // The error isn't checked here: a directory that could not be made shows up as a failed write
    // below.
    std::filesystem::create_directories(dir, error);
    for (const auto& [name, bytes] : crafted()) {
        if (!write_bytes((dir / (name + ".mid")).string(), bytes)) {
            std::fprintf(stderr, "song_seeds: cannot write %s/%s.mid\n", argv[1], name.c_str());
            return 1;
        }
    }
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path song = argv[i];
        std::filesystem::copy_file(song, dir / song.filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "song_seeds: cannot copy %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
