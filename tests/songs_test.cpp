// songs_test.cpp -- the four generated songs: well-formed MIDI, lengths, channels, harmony, sound
//
// The files are read with a parser of this test's own (not the generator's writer), then
// played through FluidSynth with a real General MIDI SoundFont and no audio driver.
#include "demo_run.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct SongCase {
    const char* file;
    double slot_seconds; // from its cue to the next cue (or the end of the demo)
    bool cut;            // the next cue cuts it off; the last song ends by itself
};

constexpr SongCase SONGS[] = {
    {"bb.mid", 23.7, true},
    {"pacman.mid", 6.3, true},
    {"Ghouls.mid", 80.7, true},
    {"titlesf2.mid", 66.3, false},
};

// A cue comes up to a frame and an audio block late: a cut song must go on this far past it.
constexpr double CUE_MARGIN_SECONDS = 0.3;
// The demo ends this long after the last song's start; its last chord rings on to then.
constexpr double DEMO_END_SECONDS = 66.3;

void PrintTo(const SongCase& c, std::ostream* os) {
    *os << c.file;
}

constexpr std::uint8_t DRUM_CHANNEL = 9;

struct Note {
    std::uint32_t start;
    std::uint32_t end;
    int key;
    int velocity;
};

struct Track {
    std::string name;
    std::set<int> channels;
    std::vector<Note> notes;
    std::uint32_t end_tick = 0;           // tick of the end-of-track event
    std::int64_t first_program_tick = -1; // -1: no program change
    std::int64_t first_note_tick = -1;
    std::vector<std::pair<std::uint32_t, int>> expression; // (tick, value) of controller 11
    int unmatched_offs = 0; // note-offs with no note sounding on that key
    int hanging_notes = 0;  // notes still sounding at the end of the track
};

struct Song {
    std::string error; // empty when the file parsed
    int format = -1;
    int division = 0;
    std::vector<Track> tracks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos; // (tick, us per quarter)
    std::vector<std::pair<std::uint32_t, std::string>> markers;  // (tick, section name)
    int channel_events_in_conductor = 0;
};

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string data_path(const std::string& file) {
    return demo_build_dir() + "/data/" + file;
}

// A bounds-checked reader over one chunk.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos;
    std::size_t end;
    bool ok = true;

    std::uint32_t byte() {
        if (pos >= end) {
            ok = false;
            return 0;
        }
        return bytes[pos++];
    }
    std::uint32_t be(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | byte();
        }
        return value;
    }
    std::uint32_t vlq() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t b = byte();
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        ok = false; // longer than the four bytes a MIDI file allows
        return 0;
    }
};

Song parse_song(const std::vector<std::uint8_t>& bytes) {
    Song song;
    Reader header{bytes, 0, bytes.size()};
    if (header.be(4) != 0x4D546864 || header.be(4) != 6) {
        song.error = "no MThd header of length 6";
        return song;
    }
    song.format = static_cast<int>(header.be(2));
    const std::uint32_t track_count = header.be(2);
    song.division = static_cast<int>(header.be(2));
    if (!header.ok || (song.division & 0x8000) != 0 || song.division == 0) {
        song.error = "bad header or a timecode division";
        return song;
    }
    std::size_t pos = header.pos;
    for (std::uint32_t t = 0; t < track_count; ++t) {
        Reader chunk{bytes, pos, bytes.size()};
        const std::uint32_t id = chunk.be(4);
        const std::uint32_t length = chunk.be(4);
        if (!chunk.ok || id != 0x4D54726B || length > bytes.size() - chunk.pos) {
            song.error = "track " + std::to_string(t) + ": bad MTrk chunk";
            return song;
        }
        Reader r{bytes, chunk.pos, chunk.pos + length};
        pos = r.end;
        Track track;
        std::map<std::pair<int, int>, std::vector<Note>> sounding; // (channel, key)
        std::uint32_t tick = 0;
        std::uint32_t status = 0;
        bool ended = false;
        while (r.ok && r.pos < r.end && !ended) {
            tick += r.vlq();
            std::uint32_t b = r.byte();
            if (b == 0xFF) {
                const std::uint32_t type = r.byte();
                const std::uint32_t size = r.vlq();
                if (!r.ok || size > r.end - r.pos) {
                    break;
                }
                const std::size_t data = r.pos;
                r.pos += size;
                if (type == 0x2F) {
                    ended = true;
                    track.end_tick = tick;
                } else if (type == 0x03) {
                    track.name.assign(bytes.begin() + data, bytes.begin() + data + size);
                } else if (type == 0x06) {
                    song.markers.emplace_back(
                        tick, std::string(bytes.begin() + data, bytes.begin() + data + size));
                } else if (type == 0x51 && size == 3) {
                    song.tempos.emplace_back(tick, static_cast<std::uint32_t>(bytes[data] << 16 |
                                                                              bytes[data + 1] << 8 |
                                                                              bytes[data + 2]));
                }
                continue;
            }
            if (b == 0xF0 || b == 0xF7) {
                const std::uint32_t size = r.vlq();
                r.pos += std::min<std::size_t>(size, r.end - r.pos);
                continue;
            }
            if (b & 0x80) {
                status = b;
                b = r.byte();
            } else if (status == 0) {
                r.ok = false; // running status with nothing to run on
                break;
            }
            const int kind = static_cast<int>(status & 0xF0);
            const int channel = static_cast<int>(status & 0x0F);
            const int data1 = static_cast<int>(b);
            const int data2 = (kind == 0xC0 || kind == 0xD0) ? 0 : static_cast<int>(r.byte());
            if ((data1 | data2) & 0x80) {
                r.ok = false;
                break;
            }
            track.channels.insert(channel);
            if (t == 0) {
                ++song.channel_events_in_conductor;
            }
            if (kind == 0xB0 && data1 == 11) {
                track.expression.emplace_back(tick, data2);
            }
            if (kind == 0xC0 && track.first_program_tick < 0) {
                track.first_program_tick = tick;
            }
            auto& stack = sounding[{channel, data1}];
            if (kind == 0x90 && data2 > 0) {
                if (track.first_note_tick < 0) {
                    track.first_note_tick = tick;
                }
                stack.push_back({tick, tick, data1, data2});
            } else if (kind == 0x80 || kind == 0x90) {
                if (stack.empty()) {
                    ++track.unmatched_offs;
                } else {
                    Note note = stack.back();
                    stack.pop_back();
                    note.end = tick;
                    track.notes.push_back(note);
                }
            }
        }
        if (!r.ok || !ended || r.pos != r.end) {
            song.error = "track " + std::to_string(t) +
                         (ended ? ": data after the end-of-track" : ": no end-of-track event");
            return song;
        }
        for (const auto& entry : sounding) {
            track.hanging_notes += static_cast<int>(entry.second.size());
        }
        song.tracks.push_back(track);
    }
    if (pos != bytes.size()) {
        song.error = "bytes after the last track";
    }
    std::stable_sort(song.tempos.begin(), song.tempos.end());
    return song;
}

Song load(const SongCase& c) {
    return parse_song(read_bytes(data_path(c.file)));
}

std::uint32_t end_tick(const Song& song) {
    std::uint32_t end = 0;
    for (const Track& track : song.tracks) {
        end = std::max(end, track.end_tick);
    }
    return end;
}

double seconds_at(const Song& song, std::uint32_t tick) {
    double seconds = 0;
    std::uint32_t at = 0;
    std::uint32_t tempo = 500000; // the MIDI default until a tempo event
    for (const auto& [change_tick, us] : song.tempos) {
        if (change_tick >= tick) {
            break;
        }
        seconds += double(change_tick - at) * tempo / 1e6 / song.division;
        at = change_tick;
        tempo = us;
    }
    return seconds + double(tick - at) * tempo / 1e6 / song.division;
}

bool is_drum_track(const Track& track) {
    return track.name.rfind("Drums", 0) == 0;
}
bool is_melody_track(const Track& track) {
    return track.name.rfind("Melody", 0) == 0;
}

std::string soundfont_path() {
    for (const char* path :
         {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
        if (std::ifstream(path).good()) {
            return path;
        }
    }
    return "";
}

class SongFile : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongFile, IsAFormatOneFileWhoseTracksAllCloseTheirNotes) {
    const SongCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = read_bytes(data_path(c.file));
    ASSERT_FALSE(bytes.empty()) << data_path(c.file) << " is missing: the generator did not run";
    const Song song = parse_song(bytes);
    ASSERT_EQ(song.error, "") << c.file;
    EXPECT_EQ(song.format, 1);
    // a conductor track and at least melody, harmony, bass and drums
    ASSERT_GE(song.tracks.size(), 5u);
    EXPECT_EQ(song.channel_events_in_conductor, 0) << "the conductor holds tempo and metre only";
    ASSERT_FALSE(song.tempos.empty());
    EXPECT_EQ(song.tempos.front().first, 0u) << "the tempo is set at the start";
    const std::uint32_t end = end_tick(song);
    // The music fills the loop: no dead air at its start or before it comes round again.
    std::uint32_t first_start = end;
    std::uint32_t last_end = 0;
    for (const Track& track : song.tracks) {
        for (const Note& note : track.notes) {
            first_start = std::min(first_start, note.start);
            last_end = std::max(last_end, note.end);
        }
    }
    EXPECT_EQ(first_start, 0u) << c.file;
    if (c.cut) { // the last song ends in quiet instead
        EXPECT_GE(last_end + static_cast<std::uint32_t>(song.division), end) << c.file;
    }
    for (const Track& track : song.tracks) {
        // every track ends with the song, so the loop point is the same for all
        EXPECT_EQ(track.end_tick, end) << c.file << " " << track.name;
        EXPECT_EQ(track.hanging_notes, 0) << c.file << " " << track.name;
        EXPECT_EQ(track.unmatched_offs, 0) << c.file << " " << track.name;
    }
}

// A song the next cue cuts off goes on past that cue, so a late cue never reaches its loop
// point (bar 1 again for a moment before the next song); it ends on a bar line of its slot.
// The last song's last chord rings, fading, to the demo's end, and it goes on past the end,
// so it never starts again either; by its own end it has faded out.
TEST_P(SongFile, OutlastsItsPlaceInTheSequence) {
    const SongCase& c = GetParam();
    const Song song = load(c);
    ASSERT_EQ(song.error, "");
    const double seconds = seconds_at(song, end_tick(song));
    if (c.cut) {
        EXPECT_GE(seconds, c.slot_seconds + CUE_MARGIN_SECONDS) << c.file;
        EXPECT_LE(seconds, c.slot_seconds + 2.5) << c.file << ": one tail bar is enough";
        double nearest = 1e9; // the bar line closest to the next cue
        const std::uint32_t bar = 4 * static_cast<std::uint32_t>(song.division);
        for (std::uint32_t tick = 0; tick <= end_tick(song); tick += bar) {
            nearest = std::min(nearest, std::abs(seconds_at(song, tick) - c.slot_seconds));
        }
        EXPECT_LE(nearest, 0.1) << c.file << ": the tempo fits whole bars into the slot";
        return;
    }
    EXPECT_GE(seconds, c.slot_seconds + CUE_MARGIN_SECONDS) << c.file;
    std::uint32_t last_sound = 0;
    for (const Track& track : song.tracks) {
        for (const Note& note : track.notes) {
            last_sound = std::max(last_sound, note.end);
        }
        for (const auto& [tick, value] : track.expression) {
            last_sound = std::max(last_sound, tick);
        }
        if (!track.notes.empty() && track.notes.back().end > end_tick(song) / 2) {
            ASSERT_FALSE(track.expression.empty()) << track.name << " does not fade";
            EXPECT_EQ(track.expression.back().second, 0) << track.name << " does not fade out";
        }
    }
    EXPECT_GE(seconds_at(song, last_sound), DEMO_END_SECONDS) << c.file << ": silent at the end";
}

// The sections start with the scenes they go with: seconds after the song's own start. A
// section that comes in on a cut starts within 20 ms of it, counted from its song's cue (the
// whole-run test hears each land).
TEST(SongSections, StartWithTheirScenes) {
    struct Case {
        const char* file;
        const char* section;
        double seconds;
        double tolerance;
    };
    const Case cases[] = {
        {"bb.mid", "arpeggio", 5.0, 0.02},                     // the fountains
        {"bb.mid", "beat", 8.0, 0.02},                         // their third phase
        {"bb.mid", "tune", 11.0, 0.02},                        // the chase
        {"bb.mid", "tune answered", 15.7, 0.02},               // the chase's fountain gone
        {"bb.mid", "run-in", 20.5, 0.02},                      // the backdrop gone
        {"pacman.mid", "tune", 25.0 - 23.7, 0.02},             // the chase again
        {"pacman.mid", "tail", 30.0 - 23.7, 0.02},             // Pong, struck as it comes
        {"Ghouls.mid", "intro", 31.0 - 30.0, 0.02},            // Pong's rally
        {"Ghouls.mid", "turnaround", 63.0 - 30.0, 0.02},       // the mist
        {"Ghouls.mid", "tune on violin", 70.0 - 30.0, 0.02},   // the orbiting cubes
        {"Ghouls.mid", "half time", 85.0 - 30.0, 0.02},        // the drifting fountains
        {"Ghouls.mid", "last chord", 110.02 - 30.0, 0.02},     // the flash
        {"titlesf2.mid", "fanfare", 111.0 - 110.7, 0.02},      // the cube scroller
        {"titlesf2.mid", "theme varied", 147.0 - 110.7, 0.02}, // the greetings
        {"titlesf2.mid", "ending", 170.0 - 110.7, 0.02},       // the end screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.section);
        const Song song = parse_song(read_bytes(data_path(c.file)));
        ASSERT_EQ(song.error, "");
        const auto marker = std::find_if(song.markers.begin(), song.markers.end(),
                                         [&](const auto& m) { return m.second == c.section; });
        ASSERT_NE(marker, song.markers.end());
        EXPECT_NEAR(seconds_at(song, marker->first), c.seconds, c.tolerance);
    }
}

// Ghouls fills its 80.7 s with one pass whose second half varies the first: compared note
// for note (track, key, place in the half, length), most of the second half is new, and the
// tunes are nearly all new.
TEST(SongGhouls, SecondHalfIsNoCopyOfTheFirst) {
    const Song song = parse_song(read_bytes(data_path("Ghouls.mid")));
    ASSERT_EQ(song.error, "");
    const std::uint32_t half = 24 * 4 * static_cast<std::uint32_t>(song.division);
    ASSERT_GE(end_tick(song), 2 * half);
    int notes = 0;
    int copies = 0;
    int tune_notes = 0;
    int tune_copies = 0;
    for (const Track& track : song.tracks) {
        std::set<std::tuple<int, std::uint32_t, std::uint32_t>> first;
        for (const Note& note : track.notes) {
            if (note.start < half) {
                first.insert({note.key, note.start, note.end - note.start});
            }
        }
        for (const Note& note : track.notes) {
            if (note.start < half || note.start >= 2 * half) {
                continue;
            }
            const bool copy = first.count({note.key, note.start - half, note.end - note.start});
            ++notes;
            copies += copy ? 1 : 0;
            if (is_melody_track(track)) {
                ++tune_notes;
                tune_copies += copy ? 1 : 0;
            }
        }
    }
    std::printf("Ghouls: %d of %d notes of the second half repeat the first, %d of %d tune notes\n",
                copies, notes, tune_copies, tune_notes);
    ASSERT_GT(tune_notes, 50);
    EXPECT_LT(copies, notes / 2);
    EXPECT_LT(tune_copies, tune_notes / 4);
}

// The bass moves under held chords: none of its notes may rub a semitone (or a major seventh)
// against a pad note that sounds all through it.
TEST_P(SongFile, BassNeverRubsAgainstTheHeldPad) {
    const SongCase& c = GetParam();
    const Song song = load(c);
    ASSERT_EQ(song.error, "");
    std::vector<Note> pad;
    std::vector<Note> bass;
    for (const Track& track : song.tracks) {
        if (track.name.rfind("Pad", 0) == 0) {
            pad.insert(pad.end(), track.notes.begin(), track.notes.end());
        } else if (track.name.rfind("Bass", 0) == 0) {
            bass.insert(bass.end(), track.notes.begin(), track.notes.end());
        }
    }
    ASSERT_FALSE(bass.empty()) << c.file;
    std::string rubs;
    for (const Note& b : bass) {
        for (const Note& p : pad) {
            const int apart = ((b.key - p.key) % 12 + 12) % 12;
            if (p.start <= b.start && p.end >= b.end && (apart == 1 || apart == 11)) {
                rubs += " key " + std::to_string(b.key) + " against " + std::to_string(p.key) +
                        " at tick " + std::to_string(b.start);
            }
        }
    }
    EXPECT_EQ(rubs, "") << c.file;
}

// The tunes develop: across all songs few melody bars open with the same dotted quarter and
// eighth, and every tune has notes that start off the beat and carry over the next one
// (syncopations and ties).
TEST(SongMelodies, VaryTheirRhythms) {
    int bars = 0;
    int dotted_openings = 0;
    for (const SongCase& c : SONGS) {
        SCOPED_TRACE(c.file);
        const Song song = load(c);
        ASSERT_EQ(song.error, "");
        const std::uint32_t beat = static_cast<std::uint32_t>(song.division);
        int syncopated = 0;
        for (const Track& track : song.tracks) {
            if (!is_melody_track(track)) {
                continue;
            }
            std::map<std::uint32_t, std::vector<std::uint32_t>> onsets; // bar -> ticks in bar
            for (const Note& note : track.notes) {
                onsets[note.start / (4 * beat)].push_back(note.start % (4 * beat));
                const std::uint32_t next_beat = (note.start / beat + 1) * beat;
                if (note.start % beat != 0 && note.end > next_beat + beat / 4) {
                    ++syncopated;
                }
            }
            for (auto& [bar, ticks] : onsets) {
                std::sort(ticks.begin(), ticks.end());
                ++bars;
                if (ticks.size() >= 3 && ticks[0] == 0 && ticks[1] == 3 * beat / 2 &&
                    ticks[2] == 2 * beat) {
                    ++dotted_openings;
                }
            }
        }
        EXPECT_GE(syncopated, 3) << c.file << ": no note leans across the beat";
    }
    std::printf("%d of %d melody bars open with a dotted quarter and an eighth\n", dotted_openings,
                bars);
    EXPECT_LT(dotted_openings * 10, bars * 3);
}

TEST_P(SongFile, DrumsAloneUseChannelTenAndEachTrackOneChannel) {
    const SongCase& c = GetParam();
    const Song song = load(c);
    ASSERT_EQ(song.error, "");
    int drum_tracks = 0;
    std::set<int> channels_taken;
    for (std::size_t t = 1; t < song.tracks.size(); ++t) {
        const Track& track = song.tracks[t];
        SCOPED_TRACE(std::string(c.file) + " " + track.name);
        ASSERT_EQ(track.channels.size(), 1u);
        const int channel = *track.channels.begin();
        EXPECT_TRUE(channels_taken.insert(channel).second) << "channel shared with another track";
        EXPECT_EQ(channel == DRUM_CHANNEL, is_drum_track(track));
        ASSERT_FALSE(track.notes.empty());
        EXPECT_EQ(track.first_program_tick, 0) << "program change at the start";
        EXPECT_LE(track.first_program_tick, track.first_note_tick);
        if (is_drum_track(track)) {
            ++drum_tracks;
            for (const Note& note : track.notes) {
                EXPECT_GE(note.key, 35) << "outside the General MIDI drum map";
                EXPECT_LE(note.key, 81) << "outside the General MIDI drum map";
            }
        }
    }
    EXPECT_EQ(drum_tracks, 1);
}

// The tune rests on the harmony: a melody note struck on beat 1 or 3 belongs to the chord
// that the other pitched parts play during that beat.
TEST_P(SongFile, MelodyStandsOnChordTonesOnStrongBeats) {
    const SongCase& c = GetParam();
    const Song song = load(c);
    ASSERT_EQ(song.error, "");
    const std::uint32_t beat = static_cast<std::uint32_t>(song.division);
    std::vector<Note> melody;
    std::vector<Note> harmony;
    for (std::size_t t = 1; t < song.tracks.size(); ++t) {
        const Track& track = song.tracks[t];
        if (is_drum_track(track)) {
            continue;
        }
        auto& into = is_melody_track(track) ? melody : harmony;
        into.insert(into.end(), track.notes.begin(), track.notes.end());
    }
    ASSERT_GE(melody.size(), 8u) << c.file << " has no tune";
    int strong = 0;
    int on_chord = 0;
    std::string misses;
    for (const Note& note : melody) {
        if (note.start % (2 * beat) != 0) {
            continue;
        }
        ++strong;
        std::set<int> classes;
        for (const Note& h : harmony) {
            if (h.start < note.start + beat && h.end > note.start) {
                classes.insert(h.key % 12);
            }
        }
        if (classes.count(note.key % 12) != 0) {
            ++on_chord;
        } else {
            misses += " key " + std::to_string(note.key) + " at tick " + std::to_string(note.start);
        }
    }
    ASSERT_GT(strong, 0);
    EXPECT_GE(on_chord, strong * 9 / 10) << c.file << ":" << misses;
}

TEST_P(SongFile, VelocitiesAreSensibleAndVary) {
    const SongCase& c = GetParam();
    const Song song = load(c);
    ASSERT_EQ(song.error, "");
    std::set<int> melody_velocities;
    for (const Track& track : song.tracks) {
        for (const Note& note : track.notes) {
            EXPECT_GE(note.velocity, 20) << track.name;
            if (is_melody_track(track)) {
                melody_velocities.insert(note.velocity);
            }
        }
    }
    ASSERT_FALSE(melody_velocities.empty());
    EXPECT_GE(*melody_velocities.rbegin() - *melody_velocities.begin(), 10)
        << c.file << ": the tune has no dynamics";
}

struct FluidDeleter {
    void operator()(fluid_settings_t* p) const { delete_fluid_settings(p); }
    void operator()(fluid_synth_t* p) const { delete_fluid_synth(p); }
    void operator()(fluid_player_t* p) const { delete_fluid_player(p); }
};

struct Levels {
    double rms = 0;
    int peak = 0;
    double quietest_second = 1e9; // RMS of the quietest whole second
};

// Plays the file through FluidSynth, pulling samples by hand (no audio driver), with the
// player clocked by the samples rendered.
TEST_P(SongFile, FluidSynthPlaysItToAudibleUnclippedSound) {
    const SongCase& c = GetParam();
    const std::string soundfont = soundfont_path();
    ASSERT_NE(soundfont, "") << "no General MIDI SoundFont installed";
    const Song song = load(c);
    ASSERT_EQ(song.error, "");

    std::unique_ptr<fluid_settings_t, FluidDeleter> settings(new_fluid_settings());
    ASSERT_TRUE(settings);
    constexpr int RATE = 44100;
    fluid_settings_setnum(settings.get(), "synth.sample-rate", RATE);
    fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
    std::unique_ptr<fluid_synth_t, FluidDeleter> synth(new_fluid_synth(settings.get()));
    ASSERT_TRUE(synth);
    ASSERT_NE(fluid_synth_sfload(synth.get(), soundfont.c_str(), 1), FLUID_FAILED);
    std::unique_ptr<fluid_player_t, FluidDeleter> player(new_fluid_player(synth.get()));
    ASSERT_TRUE(player);
    ASSERT_EQ(fluid_player_add(player.get(), data_path(c.file).c_str()), FLUID_OK);
    ASSERT_EQ(fluid_player_play(player.get()), FLUID_OK);

    // The whole song, a second at a time: its quietest second shows a drop-out. The last song's
    // own ending is left out, from its final stroke on.
    const double seconds = seconds_at(song, end_tick(song));
    const int whole_seconds = static_cast<int>(c.cut ? seconds : DEMO_END_SECONDS - 3.0);
    std::vector<std::int16_t> block(2 * RATE);
    Levels levels;
    double sum = 0;
    for (int second = 0; second < whole_seconds; ++second) {
        ASSERT_EQ(fluid_synth_write_s16(synth.get(), RATE, block.data(), 0, 2, block.data(), 1, 2),
                  FLUID_OK);
        double block_sum = 0;
        for (std::int16_t sample : block) {
            block_sum += double(sample) * sample;
            levels.peak = std::max(levels.peak, std::abs(int(sample)));
        }
        sum += block_sum;
        levels.quietest_second =
            std::min(levels.quietest_second, std::sqrt(block_sum / block.size()));
    }
    levels.rms = std::sqrt(sum / (double(block.size()) * whole_seconds));
    EXPECT_EQ(fluid_player_get_total_ticks(player.get()), static_cast<int>(end_tick(song)));
    EXPECT_EQ(fluid_player_get_status(player.get()), FLUID_PLAYER_PLAYING) << "ended early";

    std::printf("%s: %.1f s, rms %.0f, peak %d, quietest second %.0f\n", c.file, seconds,
                levels.rms, levels.peak, levels.quietest_second);
    // FluidSynth's default gain of 0.2 leaves headroom: a song near full scale there
    // would clip once the sound layer turns it up.
    EXPECT_GT(levels.rms, 400) << c.file << " is too quiet";
    EXPECT_LT(levels.peak, 16000) << c.file << " comes close to clipping";
    EXPECT_GT(levels.quietest_second, 60) << c.file << " has a silent second";
}

INSTANTIATE_TEST_SUITE_P(Songs, SongFile, ::testing::ValuesIn(SONGS),
                         [](const ::testing::TestParamInfo<SongCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// The songs depend on nothing but the generator's source.
TEST(SongGenerator, WritesTheSameBytesEveryTime) {
    const std::string first = make_temp_dir();
    const std::string second = make_temp_dir();
    for (const std::string& dir : {first, second}) {
        const std::string command = std::string("'") + MAKE_DATA_PATH + "' '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (const SongCase& c : SONGS) {
        const std::vector<std::uint8_t> a = read_bytes(first + "/" + c.file);
        ASSERT_FALSE(a.empty()) << c.file;
        EXPECT_EQ(a, read_bytes(second + "/" + c.file)) << c.file;
        EXPECT_EQ(a, read_bytes(data_path(c.file))) << c.file << " differs from the build's";
    }
}

// The parser above must itself catch broken files, or the checks prove nothing.
TEST(SongParser, RejectsBrokenFiles) {
    const std::vector<std::uint8_t> good = read_bytes(data_path("pacman.mid"));
    ASSERT_EQ(parse_song(good).error, "");

    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3); // drops the last EOT
    EXPECT_NE(parse_song(truncated).error, "");

    std::vector<std::uint8_t> no_header = good;
    no_header[0] = 'X';
    EXPECT_NE(parse_song(no_header).error, "");

    std::vector<std::uint8_t> long_chunk = good;
    long_chunk[14 + 7] = 0xFF; // first track's length low byte: runs past the file
    long_chunk[14 + 6] = 0xFF;
    EXPECT_NE(parse_song(long_chunk).error, "");

    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    EXPECT_NE(parse_song(trailing).error, "");
}

} // namespace
