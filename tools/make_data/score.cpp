// score.cpp -- turns the song notation of score.h into MIDI events
#include "score.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A parsed chord symbol. It holds pitch classes and no octave; place() and pattern_keys turn it
// into keys once a low_key is known.
struct Chord {
    int root;                   // pitch class, 0 = C
    int bass;                   // pitch class of the lowest note (the root unless written "/X")
    std::vector<int> intervals; // semitones above the root, ascending, starting at 0
};

struct ChordKind {
    const char* suffix;
    std::vector<int> intervals;
};

// The suffix must match a whole entry, so the order of entries doesn't matter. Intervals stay
// below 12 and ascend, which interval_in depends on; the ninth of add9 is therefore written as 2.
const std::vector<ChordKind> CHORD_KINDS = {
    {"", {0, 4, 7}},         {"m", {0, 3, 7}},   {"7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}},
    {"maj7", {0, 4, 7, 11}}, {"dim", {0, 3, 6}}, {"aug", {0, 4, 8}},   {"sus2", {0, 2, 7}},
    {"sus4", {0, 5, 7}},     {"5", {0, 7}},      {"6", {0, 4, 7, 9}},  {"m6", {0, 3, 7, 9}},
    {"add9", {0, 2, 4, 7}},
};

// Velocity added for '>' in score_line and for an upper-case character in score_chords, before the
// metric weight and the clamp.
constexpr int ACCENT = 20;

// Ends the program, so callers go on without checking for an error. A fault in the notation thus
// stops the run before that score is written.
[[noreturn]] void fail(const Score& score, const std::string& what, const std::string& where) {
    std::fprintf(stderr, "make_data: %s: %s at \"%s\"\n", score.title.c_str(), what.c_str(),
                 where.c_str());
    std::exit(1);
}

// Empty pieces are kept, and a text without separators gives one piece. A stray '|' at the end of
// a chord text therefore yields an empty bar, which score_chords rejects.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added space closes the last word, which would otherwise be left behind in word.
    for (char c : text + ' ') {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) {
                out.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// A letter with an optional accidental; returns the pitch class and advances pos, or -1.
int parse_pitch_class(const std::string& text, std::size_t& pos) {
    static constexpr int LETTER_CLASS[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (pos >= text.size() || text[pos] < 'A' || text[pos] > 'G') {
        return -1;
    }
    int pc = LETTER_CLASS[text[pos] - 'A'];
    ++pos;
    if (pos < text.size() && text[pos] == '#') {
        pc += 1;
        ++pos;
    } else if (pos < text.size() && text[pos] == 'b') {
        // A flat adds 11 rather than taking 1 away, so the modulo below sees no negative number: C
        // flat is 0 + 11 = 11, and B sharp is 11 + 1, which wraps to 0.
        pc += 11;
        ++pos;
    }
    return pc % 12;
}

// Duration letters with '.' and 't'; returns ticks or 0.
std::uint32_t parse_duration(const std::string& text, std::size_t& pos) {
    if (pos >= text.size()) {
        return 0;
    }
    const char* letters = "whqes";
    const char* found = std::strchr(letters, text[pos]);
    // strchr also finds the terminating zero, so a zero character in the text has to be ruled out
    // apart.
    if (found == nullptr || *found == '\0') {
        return 0;
    }
    // A place in the letters is a number of halvings of the whole note: q is at 2, which gives
    // SCORE_PPQ * 4 / 4, one quarter.
    std::uint32_t ticks = (SCORE_PPQ * 4) >> (found - letters);
    ++pos;
    if (pos < text.size() && text[pos] == '.') {
        // Multiplying before dividing keeps the fraction from being lost early. The dot is read
        // before the 't', so "q.t" parses and "qt." leaves a dot that the caller rejects.
        ticks = ticks * 3 / 2;
        ++pos;
    }
    if (pos < text.size() && text[pos] == 't') {
        ticks = ticks * 2 / 3;
        ++pos;
    }
    return ticks;
}

// Compares the whole word, so "mp" is not taken for "p". The -1 tells score_line to read the word
// as a note, a rest or a tie.
int dynamic_velocity(const std::string& word) {
    static const std::pair<const char*, int> MARKS[] = {{"pp", 40}, {"p", 55},  {"mp", 70},
                                                        {"mf", 85}, {"f", 100}, {"ff", 115}};
    for (const auto& mark : MARKS) {
        if (word == mark.first) {
            return mark.second;
        }
    }
    return -1;
}

// A little metric weight: the downbeat leans in, off-beat sixteenths fall back.
int metric_velocity(std::uint32_t tick, int velocity) {
    // tick counts from the start of the song, where a bar begins, so the remainder is the place in
    // the bar. From 85, a downbeat gives 91, the middle of the bar 88, the other quarters 85 and
    // anything between quarters 81.
    const std::uint32_t in_bar = tick % SCORE_BAR;
    if (in_bar == 0) {
        velocity += 6;
    } else if (in_bar % (2 * SCORE_PPQ) == 0) {
        velocity += 3;
    } else if (in_bar % SCORE_PPQ != 0) {
        velocity -= 4;
    }
    // Loud marks can pass the MIDI limit: 115 with an accent of 20 on a downbeat is 141 and
    // becomes 127.
    return std::clamp(velocity, 1, 127);
}

// Stops on a key outside MIDI's range, which midi_note would otherwise mask to 7 bits and turn
// into a different pitch.
std::uint8_t checked_key(const Score& score, int key, const std::string& where) {
    if (key < 0 || key > 127) {
        fail(score, "key out of range", where);
    }
    return static_cast<std::uint8_t>(key);
}

// Bars count from 1, so bar 3 starts at 2 * SCORE_BAR. Some callers drop the result and use only
// the range check.
std::uint32_t bar_tick(const Score& score, int bar, const std::string& where) {
    if (bar < 1 || bar > score.bars) {
        fail(score, "bar out of range", where);
    }
    return static_cast<std::uint32_t>(bar - 1) * SCORE_BAR;
}

// For "F#m7/C#" the root is 6 and pos stops at 2; the slash at 4 leaves "m7" as the suffix, and
// the bass is 1.
Chord parse_chord(const Score& score, const std::string& symbol) {
    std::size_t pos = 0;
    Chord chord;
    chord.root = parse_pitch_class(symbol, pos);
    if (chord.root < 0) {
        fail(score, "bad chord root", symbol);
    }
    chord.bass = chord.root;
    // The search starts after the root, and the suffix ends at the slash, or at the end of the
    // symbol without one.
    const std::size_t slash = symbol.find('/', pos);
    const std::string suffix =
        symbol.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    const auto kind = std::find_if(CHORD_KINDS.begin(), CHORD_KINDS.end(),
                                   [&](const ChordKind& k) { return suffix == k.suffix; });
    if (kind == CHORD_KINDS.end()) {
        fail(score, "unknown chord kind", symbol);
    }
    chord.intervals = kind->intervals;
    if (slash != std::string::npos) {
        std::size_t bass_pos = slash + 1;
        chord.bass = parse_pitch_class(symbol, bass_pos);
        // The bass must use up the rest of the symbol, so trailing characters are an error and not
        // ignored.
        if (chord.bass < 0 || bass_pos != symbol.size()) {
            fail(score, "bad slash bass", symbol);
        }
    }
    return chord;
}

// The pitch class placed at or above low_key, within one octave.
int place(int pitch_class, int low_key) {
    // The inner remainder may be negative, hence the + 12 and second modulo: class 0 above key 40
    // gives -4, then 8, so key 48.
    return low_key + ((pitch_class - low_key) % 12 + 12) % 12;
}

// Returns the first chord interval between from and to, which is the lowest as they ascend. A
// chord with none in that range gets otherwise, so a pattern character still has a note to play.
int interval_in(const Chord& chord, int from, int to, int otherwise) {
    for (int i : chord.intervals) {
        if (i >= from && i <= to) {
            return i;
        }
    }
    return otherwise;
}

// The keys one pattern character asks for; empty for a character that is not a note.
std::vector<int> pattern_keys(char symbol, const Chord& chord, const Chord& next, int low_key) {
    // The chord tones folded into the octave from low_key, which makes an inversion out of most
    // positions: C major above key 64 becomes 64, 67, 72. Sorting is what lets the digits below
    // climb in pitch.
    std::vector<int> band;
    for (int i : chord.intervals) {
        band.push_back(place(chord.root + i, low_key));
    }
    std::sort(band.begin(), band.end());
    band.erase(std::unique(band.begin(), band.end()), band.end());
    const int root = place(chord.root, low_key);
    switch (symbol) {
    case 'c':
        return band;
    case 'r':
        // The only single-note character that follows a slash bass; the others count from the
        // root.
        return {place(chord.bass, low_key)};
    case 't':
        return {root + interval_in(chord, 1, 5, 4)};
    case 'f':
        return {root + interval_in(chord, 6, 8, 7)};
    case 's':
        return {root + interval_in(chord, 9, 11, 10)};
    case 'o':
        return {root + 12};
    case 'l':
        // The fifth below the root, which may lie under low_key.
        return {root - 5};
    case 'n': {
        // A chromatic step up into the next bass note, unless it would rub a semitone against
        // the chord that sounds: then the whole step below, and failing that the fifth.
        const int target = place(next.bass, low_key);
        // With C major from low_key 36 and F next, the target is 41, and 40 is the chord's own E,
        // so it is taken. With D next the target is 38; 37 rubs against C, so the step falls to
        // 36.
        for (int below : {1, 2}) {
            const int key = target - below;
            const bool rubs = std::any_of(band.begin(), band.end(), [&](int tone) {
                // Taken modulo 12, so a semitone clashes in any octave: 1 is a semitone above the
                // chord tone and 11 one below.
                const int apart = ((key - tone) % 12 + 12) % 12;
                return apart == 1 || apart == 11;
            });
            if (!rubs) {
                return {key};
            }
        }
        return {root + interval_in(chord, 6, 8, 7)};
    }
    default:
        break;
    }
    if (symbol >= '0' && symbol <= '9') {
        const int index = symbol - '0';
        const int count = static_cast<int>(band.size());
        // Digits past the top of the chord go on an octave higher: with a triad, 4 is band[1] +
        // 12. Zero is the lowest key and not necessarily the root.
        return {band[index % count] + 12 * (index / count)};
    }
    // An empty result is how score_chords learns of an unknown character.
    return {};
}

// A SoundFont NRPN (parameter 120 selects a generator by number) moves one generator of every
// voice on the channel by offset units. The data entry's high byte comes first and its low byte
// after it: FluidSynth 2.4 applies a low byte at once with the high byte it has (a low byte
// first would move the generator all the way down before the high byte comes), 2.3 applies the
// high byte; both end on the whole value. The parameter is deselected after it.
void generator_offset(MidiTrack& track, std::uint8_t channel, int generator, int offset) {
    constexpr int NRPN_CENTRE = 8192; // no offset
    // The value is sent as two 7-bit halves, hence the limit of 16383. An offset of -1000 gives
    // 7192, sent as 56 and 24, since 56 * 128 + 24 = 7192.
    const int value = std::clamp(NRPN_CENTRE + offset, 0, 16383);
    // These six events share tick 0 and one rank, so their order in the file is the order of these
    // calls, kept by the stable sort. The selection must come before the data and the deselection
    // after it.
    midi_control(track, 0, channel, 99, 120);
    midi_control(track, 0, channel, 98, static_cast<std::uint8_t>(generator));
    midi_control(track, 0, channel, 6, static_cast<std::uint8_t>(value >> 7));
    midi_control(track, 0, channel, 38, static_cast<std::uint8_t>(value & 0x7F));
    // 127 in both halves is the null parameter, so later data entry on the channel changes
    // nothing.
    midi_control(track, 0, channel, 99, 127);
    midi_control(track, 0, channel, 98, 127);
}

// Generator numbers from the SoundFont format. They travel in a 7-bit controller value, so one
// added here must stay below 128.
constexpr int GENERATOR_FILTER_CUTOFF = 8;
constexpr int GENERATOR_CHORUS_SEND = 15;

// Many General MIDI SoundFonts give their synth leads, pads and electric pianos a chorus send
// of their own, which controller 93 only adds to. FluidSynth's chorus puts opposite phases in
// the two channels: such a part cancels itself when the stereo is folded to mono. The whole
// send (1000 tenths of a percent) is taken away; the parts get their width from their pan and
// the reverb instead.
void cancel_chorus(MidiTrack& track, std::uint8_t channel) {
    generator_offset(track, channel, GENERATOR_CHORUS_SEND, -1000);
}

} // namespace

Score score_begin(const std::string& title, int bars, std::uint32_t us_per_quarter,
                  std::int8_t key_sharps, bool minor) {
    // Track 0 carries tempo, signatures and markers but no notes. The 0 in channels is its filler,
    // so that channels and tracks share an index as score_part extends both.
    Score score{title, bars, {MidiTrack{}}, {0}};
    MidiTrack& conductor = score.tracks[0];
    midi_track_name(conductor, title);
    // The denominator is a power of two, so 4 and 2 mean 4/4, the metre score_line checks its bars
    // against.
    midi_time_signature(conductor, 4, 2);
    midi_key_signature(conductor, key_sharps, minor);
    midi_tempo(conductor, 0, us_per_quarter);
    return score;
}

// The tempo holds until the next change. For bar 1 the event follows the one from score_begin on
// the same tick, and the stable sort leaves the later one in force.
void score_tempo(Score& score, int bar, std::uint32_t us_per_quarter) {
    midi_tempo(score.tracks[0], bar_tick(score, bar, "tempo"), us_per_quarter);
}

void score_section(Score& score, int bar, const std::string& name) {
    midi_marker(score.tracks[0], bar_tick(score, bar, name), name);
}

// Adds a track and puts the channel's settings at tick 0, where they rank ahead of the first
// notes. The returned Part holds an index and not a pointer, because adding more parts may move
// the tracks in memory.
Part score_part(Score& score, const std::string& name, std::uint8_t channel, std::uint8_t program,
                std::uint8_t volume, std::uint8_t pan) {
    score.tracks.emplace_back();
    score.channels.push_back(channel);
    MidiTrack& track = score.tracks.back();
    midi_track_name(track, name);
    midi_program(track, 0, channel, program);
    midi_control(track, 0, channel, 7, volume);
    midi_control(track, 0, channel, 10, pan);
    // score_swell moves this same controller, so without a value at the start a loop would begin
    // at the level of the last swell.
    midi_control(track, 0, channel, 11, 127); // expression: reset on every loop
    midi_control(track, 0, channel, 91, channel == DRUM_CHANNEL ? 24 : 48); // reverb send
    cancel_chorus(track, channel);
    return Part{static_cast<int>(score.tracks.size()) - 1, channel};
}

// Reads words one at a time and keeps the latest note in pending until a rest, a new note or the
// end of the line, since a tie may still lengthen it. A '|' goes between bars and not after the
// last one, where the final check would find an empty bar. Notes beyond the song's last bar are
// caught later, in score_write.
void score_line(Score& score, Part part, int bar, const char* line, int velocity) {
    MidiTrack& track = score.tracks[part.track];
    std::uint32_t tick = bar_tick(score, bar, line);
    std::uint32_t in_bar = 0;

    struct Pending {
        bool active = false;
        int key = 0;
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        int velocity = 0;
    } pending;
    // A short gap before the next note keeps repeated notes apart; held notes stay legato.
    auto flush = [&]() {
        if (pending.active) {
            // An eighth of the length, at most 30 ticks: 120 ticks lose 15, and 480 lose 30 rather
            // than 60. A tied note is shortened once, at its full length.
            const std::uint32_t gap = std::min<std::uint32_t>(pending.length / 8, 30);
            midi_note(track, pending.start, pending.length - gap, part.channel,
                      static_cast<std::uint8_t>(pending.key),
                      static_cast<std::uint8_t>(pending.velocity));
        }
        pending.active = false;
    };

    for (const std::string& word : words(line)) {
        if (word == "|") {
            // Only the count is reset here; pending stays, so a tie can carry a note over the bar
            // line.
            if (in_bar != SCORE_BAR) {
                fail(score, "bar does not add up to 4/4", line);
            }
            in_bar = 0;
            continue;
        }
        // Tested before notes. The new velocity holds for the rest of this line, while a pending
        // note keeps the one it began with.
        const int dynamic = dynamic_velocity(word);
        if (dynamic >= 0) {
            velocity = dynamic;
            continue;
        }
        std::size_t pos = 0;
        int key = -1;
        bool tie = false;
        // Notes begin with a capital letter, so lower-case 'r' and '-' can't be confused with one.
        // key stays -1 for both.
        if (word[0] == 'r') {
            pos = 1;
        } else if (word[0] == '-') {
            tie = true;
            pos = 1;
        } else {
            const int pc = parse_pitch_class(word, pos);
            if (pc < 0 || pos >= word.size() || word[pos] < '0' || word[pos] > '9') {
                fail(score, "bad note", word);
            }
            // The octave is a single digit, and C4 is 0 + 12 * 5 = 60.
            key = checked_key(score, pc + 12 * (word[pos] - '0' + 1), word);
            ++pos;
        }
        const std::uint32_t ticks = parse_duration(word, pos);
        bool accent = false;
        if (pos < word.size() && word[pos] == '>') {
            accent = true;
            ++pos;
        }
        // The duration and an optional '>' must use up the word, so a typing slip stops the run
        // rather than changing the rhythm.
        if (ticks == 0 || pos != word.size()) {
            fail(score, "bad duration", word);
        }
        if (tie) {
            // A rest flushes the note before it, so a tie after a rest has nothing to lengthen.
            if (!pending.active) {
                fail(score, "tie without a note", word);
            }
            pending.length += ticks;
        } else {
            // A rest ends the held note here and starts none, as its key is still -1.
            flush();
            if (key >= 0) {
                pending = {true, key, tick, ticks,
                           metric_velocity(tick, velocity + (accent ? ACCENT : 0))};
            }
        }
        tick += ticks;
        in_bar += ticks;
    }
    if (in_bar != SCORE_BAR) {
        fail(score, "last bar does not add up to 4/4", line);
    }
    flush();
}

// Works in two passes: the chord text becomes a timeline of steps, then the pattern runs over
// those steps and plays whichever chord is current. The keys struck last stay in held until
// another symbol ends them, because their length isn't known before that.
void score_chords(Score& score, Part part, int bar, const char* chords, const char* pattern,
                  int low_key, int velocity) {
    MidiTrack& track = score.tracks[part.track];
    const std::uint32_t start = bar_tick(score, bar, chords);

    // Each chord with the step it starts on.
    std::vector<std::pair<std::uint32_t, Chord>> timeline;
    const std::vector<std::string> bar_texts = split(chords, '|');
    for (std::size_t b = 0; b < bar_texts.size(); ++b) {
        const std::vector<std::string> symbols = words(bar_texts[b]);
        const std::size_t count = symbols.size();
        // One, two or four chords divide a bar evenly; the second of two starts half a bar in.
        if (count != 1 && count != 2 && count != 4) {
            fail(score, "a bar holds one, two or four chords", bar_texts[b]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (symbols[i] == "-") {
                // As the first symbol must be a chord, the timeline has an entry at step 0, and
                // the loop below can index it from the start.
                if (timeline.empty()) {
                    fail(score, "a held chord with no chord before it", bar_texts[b]);
                }
                continue; // the chord before goes on
            }
            timeline.emplace_back(
                static_cast<std::uint32_t>(b * SCORE_BAR_STEPS + i * SCORE_BAR_STEPS / count),
                parse_chord(score, symbols[i]));
        }
    }
    const std::uint32_t total = static_cast<std::uint32_t>(bar_texts.size()) * SCORE_BAR_STEPS;
    const std::size_t length = std::strlen(pattern);
    if (length == 0) {
        fail(score, "empty pattern", chords);
    }

    std::vector<int> held;
    std::uint32_t held_from = 0;
    int held_velocity = 0;
    // Writes the held keys as notes from held_from to step. The end is cut by an eighth, at most
    // 12 ticks, to separate repeated chords. With nothing held it does nothing.
    auto release = [&](std::uint32_t step) {
        for (int key : held) {
            const std::uint32_t ticks = (step - held_from) * SCORE_STEP;
            midi_note(track, start + held_from * SCORE_STEP,
                      ticks - std::min<std::uint32_t>(ticks / 8, 12), part.channel,
                      checked_key(score, key, chords), static_cast<std::uint8_t>(held_velocity));
        }
        held.clear();
    };

    std::size_t current = 0;
    char sounding = '.'; // the pattern character that started what is held
    for (std::uint32_t step = 0; step < total; ++step) {
        bool chord_changed = false;
        // The chord advances before the pattern character is read, so a strike on the step of a
        // change already uses the new chord.
        while (current + 1 < timeline.size() && timeline[current + 1].first <= step) {
            ++current;
            chord_changed = true;
        }
        // The pattern repeats by its own length and does not restart at a bar line, so one that
        // doesn't divide the bar shifts against it.
        char symbol = pattern[step % length];
        if (symbol == '-') {
            // A '-' lets the keys ring on, or keeps silence after a '.'. If the chord changes
            // under ringing keys, they are struck again on the new chord.
            if (!chord_changed || held.empty()) {
                continue;
            }
            // Lower case, so the restrike doesn't repeat the accent; digits are unaffected.
            symbol = static_cast<char>(std::tolower(static_cast<unsigned char>(sounding)));
        }
        // The old keys end before new ones start or a '.' brings silence. held_from and
        // held_velocity must still be the old ones here.
        release(step);
        sounding = symbol;
        if (symbol == '.') {
            continue;
        }
        const bool accent = symbol >= 'A' && symbol <= 'Z';
        const char lower = accent ? static_cast<char>(symbol - 'A' + 'a') : symbol;
        // After the last chord comes the first again, so an 'n' at the end leads back to the start
        // of this chord text.
        const Chord& next = timeline[(current + 1) % timeline.size()].second;
        held = pattern_keys(lower, timeline[current].second, next, low_key);
        if (held.empty()) {
            fail(score, std::string("bad pattern character '") + symbol + "'", pattern);
        }
        held_from = step;
        held_velocity =
            metric_velocity(start + step * SCORE_STEP, velocity + (accent ? ACCENT : 0));
    }
    // The last strike has no follower to end it, so it is closed at the end of the final bar.
    release(total);
}

void score_drums(Score& score, Part part, int bar, int bars, std::initializer_list<DrumLine> lines,
                 int velocity) {
    MidiTrack& track = score.tracks[part.track];
    const std::uint32_t start = bar_tick(score, bar, "drums");
    bar_tick(score, bar + bars - 1, "drums"); // the last bar must exist too
    const std::uint32_t total = static_cast<std::uint32_t>(bars) * SCORE_BAR_STEPS;
    for (const DrumLine& line : lines) {
        const std::size_t length = std::strlen(line.steps);
        // The grid must divide the bar or span whole bars, so that it keeps its place against the
        // bar lines when repeated.
        if (length == 0 || (SCORE_BAR_STEPS % length != 0 && length % SCORE_BAR_STEPS != 0)) {
            fail(score, "drum grid is not a whole number of bars or beats", line.steps);
        }
        for (std::uint32_t step = 0; step < total; ++step) {
            const char symbol = line.steps[step % length];
            // Drum accents come from the characters alone, without the metric weight: a velocity
            // of 90 gives 114 for 'X', 90 for 'x' and 45 for 'o'.
            int hit = 0;
            switch (symbol) {
            case 'X':
                hit = velocity + 24;
                break;
            case 'x':
                hit = velocity;
                break;
            case 'o':
                hit = velocity / 2;
                break;
            case '.':
                // Leaves the switch and goes to the next step of the loop, so no note is written.
                continue;
            default:
                fail(score, std::string("bad drum character '") + symbol + "'", line.steps);
            }
            // Half a step long, so hits on neighbouring steps don't touch.
            midi_note(track, start + step * SCORE_STEP, SCORE_STEP / 2, part.channel, line.key,
                      static_cast<std::uint8_t>(std::clamp(hit, 1, 127)));
        }
    }
}

// Ramps the expression of the part's channel in steps. The level stays at to afterwards, until
// another swell or the start of the loop sets it.
void score_swell(Score& score, Part part, int bar, int bars, int from, int to) {
    MidiTrack& track = score.tracks[part.track];
    const std::uint32_t start = bar_tick(score, bar, "swell");
    bar_tick(score, bar + bars - 1, "swell");
    const int total = bars * static_cast<int>(SCORE_BAR_STEPS);
    // No clamped value equals -1, so the first step is sent whatever its level.
    int last = -1;
    for (int step = 0; step < total; ++step) {
        // Using step + 1 makes the last step land exactly on to: from 40 to 120 over 16 steps
        // begins at 45 and ends at 120. The product comes before the division, or the fraction
        // would be cut to 0.
        const int value = std::clamp(from + (to - from) * (step + 1) / total, 0, 127);
        // Slow ramps repeat a value for several steps; only changes are written.
        if (value != last) {
            midi_control(track, start + static_cast<std::uint32_t>(step) * SCORE_STEP, part.channel,
                         11, static_cast<std::uint8_t>(value));
            last = value;
        }
    }
}

// Closes all tracks at the end of the last bar. A note past that point is a fault in the notation
// and ends the program, while a failed write is reported and returned to the caller.
bool score_write(const Score& score, const std::string& path) {
    const std::vector<std::uint8_t> bytes = midi_file_bytes(
        score.tracks, SCORE_PPQ, static_cast<std::uint32_t>(score.bars) * SCORE_BAR);
    if (bytes.empty()) {
        fail(score, "a note runs past the end of the song", path);
    }
    if (!midi_file_write(path, bytes)) {
        std::fprintf(stderr, "make_data: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Positive cents lower the cutoff: 1200 sends an offset of -600. It is set at tick 0 and so covers
// the whole song.
void score_darken(Score& score, Part part, int cents) {
    // The SoundFont NRPN counts the cutoff in steps of two cents.
    generator_offset(score.tracks[part.track], part.channel, GENERATOR_FILTER_CUTOFF, -cents / 2);
}
