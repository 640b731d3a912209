// songs.cpp -- the demo's 4 songs, composed in the notation of score.h
//
// Each song fills its place in the sequence and loops cleanly at its end: the tempo is
// chosen so that a whole number of bars fills the time from its cue to the next one,
// and every song's last bar leads back (dominant to tonic) to its first.
#include "make_data.h"
#include "score.h"

namespace {

// General MIDI programs (0-based) the songs use.
enum Program : std::uint8_t {
    PIANO_ELECTRIC_2 = 5,
    HARPSICHORD = 6,
    CLAVINET = 7,
    TUBULAR_BELLS = 14,
    ORGAN_CHURCH = 19,
    BASS_FINGER = 33,
    BASS_SYNTH_1 = 38,
    BASS_SYNTH_2 = 39,
    VIOLIN = 40,
    TIMPANI = 47,
    STRINGS = 48,
    CHOIR = 52,
    TRUMPET = 56,
    FRENCH_HORN = 60,
    BRASS_SECTION = 61,
    LEAD_SQUARE = 80,
    PAD_WARM = 89,
};

constexpr std::uint8_t PAN_CENTRE = 64;

// "bb.mid" -- the opening, 0 to 23.7 s: an intro that builds in three stages of bars.
// A minor, 12 bars at 493750 us a quarter (about 121.5 bpm), so 12 bars last 23.7 s
// and the last bar ends as the chase tune's cue comes. Bars 1-3 (0 to 5.9 s): a warm pad
// swelling over a held bass; bars 4-6 (from 5.9 s, with the first fountains): a rippling
// electric-piano arpeggio, a pulsing bass and a light beat; bars 7-12 (from 11.9 s, the
// chase): the square-lead tune and the full beat, with a fill into the next song.
// A 6-bar round, Am F C G Dm E, played twice: the E at the end turns back to A.
bool make_bb(const std::string& dir) {
    Score s = score_begin("bb", 12, 493750, 0, true);
    score_section(s, 1, "pad");
    score_section(s, 4, "arpeggio");
    score_section(s, 7, "tune");

    const char* round = "Am | F | C | G | Dm | E";

    const Part pad = score_part(s, "Pad: warm", 0, PAD_WARM, 92, 52);
    score_chords(s, pad, 1, round, "c---------------", 55, 72);
    score_chords(s, pad, 7, round, "c---------------", 55, 72);
    score_swell(s, pad, 1, 3, 40, 100);
    score_swell(s, pad, 4, 3, 100, 116);

    const Part bass = score_part(s, "Bass: synth", 1, BASS_SYNTH_1, 90, PAN_CENTRE);
    score_chords(s, bass, 1, "Am | F | C", "r---------------", 36, 72);
    score_chords(s, bass, 4, "G | Dm | E", "r-r-r-r-r-r-r-r-", 36, 76);
    score_chords(s, bass, 7, round, "R-r-o-r-R-r-o-f-", 36, 84);

    const Part arp = score_part(s, "Arpeggio: electric piano", 2, PIANO_ELECTRIC_2, 112, 84);
    score_chords(s, arp, 4, "G | Dm | E", "0123212301232123", 64, 62);
    score_chords(s, arp, 7, round, "0123212301232123", 64, 66);
    score_swell(s, arp, 4, 3, 50, 112);

    // Enters on a pickup; the tune sits on chord tones on every strong beat.
    const Part lead = score_part(s, "Melody: square lead", 3, LEAD_SQUARE, 62, 70);
    score_line(s, lead, 6, "mf rh. B4e D5e", 0);
    score_line(s, lead, 7,
               "E5q. D5e C5q E5q | A5q. G5e F5q A5q | G5h E5q G5q | D6q. B5e G5h"
               " | F5q. E5e D5q F5q | f E5q. F5e G#5q B5q>",
               85);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 120, PAN_CENTRE);
    score_drums(s, drums, 4, 3, {{KICK, "x...x...x...x..."}, {HAT_CLOSED, "..x...x...x...x."}}, 62);
    score_drums(s, drums, 6, 1, {{SNARE, "........o.o.x.xX"}}, 70);
    score_drums(s, drums, 7, 1, {{CRASH, "X..............."}}, 80);
    score_drums(
        s, drums, 7, 5,
        {{KICK, "X...x...x...x.x."}, {SNARE, "....X.......X..."}, {HAT_CLOSED, "x.x.x.x.x.x.x.x."}},
        80);
    score_drums(s, drums, 12, 1,
                {{KICK, "x...x...x...x..."},
                 {SNARE, "....X.......xxXX"},
                 {TOM_HIGH, "........xx......"},
                 {TOM_MID, "..........xx...."}},
                82);

    return score_write(s, dir + "/bb.mid");
}

// "pacman.mid" -- the chase, 23.7 to 30 s: a quick, bright four-bar loop.
// A major, 4 bars at 393750 us a quarter (about 152 bpm), 6.3 s: one pass fills the
// time to the next song's cue. I vi IV V under a square lead that bounces through the
// chord tones and ends on a running scale down from the dominant; clavinet off-beat
// stabs and an octave-jumping bass keep it scampering.
bool make_pacman(const std::string& dir) {
    Score s = score_begin("pacman", 4, 393750, 3, false);
    const char* chords = "A | F#m | D | E";

    const Part lead = score_part(s, "Melody: square lead", 0, LEAD_SQUARE, 70, 64);
    score_line(s, lead, 1,
               "A5e> C#6e E6e C#6e A5e E5e A5q | C#6e B5e A5e F#5e A5e B5e C#6q"
               " | D6e C#6e B5e A5e F#5e A5e D6q | E6s D6s C#6s B5s A5s G#5s F#5s E5s"
               " G#5e B5e E6e> re",
               92);

    const Part stabs = score_part(s, "Stabs: clavinet", 1, CLAVINET, 112, 40);
    score_chords(s, stabs, 1, chords, "..c...c...c...c.", 57, 78);

    const Part bass = score_part(s, "Bass: synth", 2, BASS_SYNTH_2, 84, PAN_CENTRE);
    score_chords(s, bass, 1, chords, "R-o-r-o-R-o-r-o-", 36, 88);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 118, PAN_CENTRE);
    score_drums(s, drums, 1, 1, {{CRASH, "X..............."}}, 78);
    score_drums(s, drums, 1, 4, {{KICK, "x...x...x...x..."}, {HAT_CLOSED, "xoxoxoxoxoxoxoxo"}}, 82);
    score_drums(s, drums, 1, 3, {{SNARE, "....x.......x..."}}, 84);
    score_drums(s, drums, 4, 1, {{SNARE, "....x.......xoxX"}}, 84);

    return score_write(s, dir + "/pacman.mid");
}

// "Ghouls.mid" -- Pong and the orbiting cubes, 30 to 110.7 s: a spooky, driving groove.
// D minor with the harmonic minor's C# (the A7), 24 bars at 420000 us a quarter (about
// 143 bpm), 40.32 s: two passes fill the 80.7 s to the finale's cue. A church organ sings
// the tune over a choir, a harpsichord ripples sixteenths, a finger bass drives eighths
// with a chromatic step into every chord, and a tubular bell tolls each section in.
// Intro 4 bars, tune 8, a higher middle part 8 (with the Neapolitan-tinged Eb), 4 bars
// of held organ notes that fall back to the intro.
bool make_ghouls(const std::string& dir) {
    Score s = score_begin("Ghouls", 24, 420000, -1, true);
    score_section(s, 1, "intro");
    score_section(s, 5, "tune");
    score_section(s, 13, "middle");
    score_section(s, 21, "turnaround");

    const char* chords = "Dm | Dm | Bb | A7"
                         " | Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7"
                         " | Gm | Dm | Gm | Dm | Bb | Gm | Eb | A7"
                         " | Dm | Bb | Gm | A7";

    const Part bass = score_part(s, "Bass: finger", 0, BASS_FINGER, 96, PAN_CENTRE);
    score_chords(s, bass, 1, chords, "R-rro-r-f-r-o-n-", 38, 88);

    const Part arp = score_part(s, "Arpeggio: harpsichord", 1, HARPSICHORD, 100, 88);
    score_chords(s, arp, 3,
                 "Bb | A7"
                 " | Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7"
                 " | Gm | Dm | Gm | Dm | Bb | Gm | Eb | A7"
                 " | Dm | Bb | Gm | A7",
                 "0123212301232123", 62, 70);

    const Part choir = score_part(s, "Pad: choir", 2, CHOIR, 96, 40);
    score_chords(s, choir, 1, chords, "c---------------", 50, 66);
    score_swell(s, choir, 1, 4, 40, 110);

    const Part organ = score_part(s, "Melody: church organ", 3, ORGAN_CHURCH, 112, 64);
    score_line(s, organ, 5,
               "D5q. E5e F5q E5e D5e | A5q G#5e A5e F5h | D5q. C5e Bb4q D5q | C#5q. D5e E5h"
               " | D5q. E5e F5q E5e D5e | A5q Bb5e A5e F5h | G5q. F5e Bb5q A5e G5e"
               " | A5q. G5e E5q C#5q",
               82);
    score_line(s, organ, 13,
               "Bb5q. A5e G5q D6q | D6q. C6e A5h | Bb5q. C6e D6q G5q | F5q. E5e D5h"
               " | F5e G5e A5e Bb5e D6q Bb5q | D6e C6e Bb5e A5e G5q D5q | Eb5q. F5e G5q Bb5q"
               " | A5q G5q E5q C#5q",
               92);
    score_line(s, organ, 21, "mp F5w | F5w | G5w | E5h C#5h", 0);

    const Part bell = score_part(s, "Bell: tubular", 4, TUBULAR_BELLS, 100, 96);
    score_line(s, bell, 1, "D5w", 80);
    score_line(s, bell, 5, "D5w", 80);
    score_line(s, bell, 13, "G5w", 84);
    score_line(s, bell, 21, "D5w", 80);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 112, PAN_CENTRE);
    const DrumLine kick = {KICK, "X.....x.x.x....."};
    score_drums(s, drums, 1, 2, {kick, {HAT_CLOSED, "x.x.x.x.x.x.x.x."}}, 70);
    for (int bar : {3, 13, 21}) {
        // the groove for each part but its last bar, which is a fill
        const int bars = bar == 3 ? 9 : bar == 13 ? 7 : 3;
        score_drums(s, drums, bar, bars,
                    {kick,
                     {SNARE, "....x.......x..."},
                     {bar == 13 ? RIDE : HAT_CLOSED, "x.x.x.x.x.x.x..."},
                     {HAT_OPEN, "..............x."}},
                    84);
    }
    score_drums(s, drums, 13, 8, {{TAMBOURINE, "..x...x...x...x."}}, 60);
    for (int bar : {5, 13, 21}) {
        score_drums(s, drums, bar, 1, {{CRASH, "X..............."}}, 80);
    }
    for (int bar : {12, 20}) {
        score_drums(s, drums, bar, 1,
                    {kick, {SNARE, "....x.......xoxX"}, {HAT_CLOSED, "x.x.x.x.x.x....."}}, 84);
    }
    score_drums(s, drums, 24, 1,
                {{KICK, "x.....x.x......."},
                 {SNARE, "....x...xx......"},
                 {TOM_HIGH, "..........xx...."},
                 {TOM_MID, "............xx.."},
                 {TOM_LOW, "..............xX"}},
                86);

    return score_write(s, dir + "/Ghouls.mid");
}

// "titlesf2.mid" -- the finale, 110.7 s to the end at 177 s: a brass-and-strings anthem.
// D major, 32 bars at 517969 us a quarter (about 116 bpm), 66.3 s: it ends as the demo
// does. A four-bar fanfare with the bright bVI-bVII-I turn (Bb C D), the trumpet theme,
// a lyrical middle on violin over B minor, the theme again with horns answering, and a
// coda that climbs through G A Bb C to a held D with a timpani roll.
bool make_titles(const std::string& dir) {
    Score s = score_begin("titlesf2", 32, 517969, 2, false);
    score_section(s, 1, "fanfare");
    score_section(s, 5, "theme");
    score_section(s, 13, "middle");
    score_section(s, 21, "theme again");
    score_section(s, 29, "coda");

    const char* fanfare = "D | Bb C | D | A";
    const char* theme = "D | Bm | G | A | D | Bm | Em A | D";
    const char* middle = "Bm | G | D | A | Bm | G | Em | A7";
    const char* coda = "G | A | Bb C | D";
    const char* theme_line = "A5q. F#5e D5q F#5q | B5q. A5e F#5h | G5q. A5e B5q D6q"
                             " | C#6q. B5e A5h | A5q. F#5e D5q F#5q | B5q. C#6e D6h"
                             " | E6q D6e B5e C#6q A5q | D6h. A5q";

    const Part trumpet = score_part(s, "Melody: trumpet", 0, TRUMPET, 104, 60);
    score_line(s, trumpet, 1, "D5q.> A4e D5q F#5q | F5h E5h | F#5q. E5e D5q A4q | A4h C#5q E5q",
               96);
    score_line(s, trumpet, 5, theme_line, 88);
    score_line(s, trumpet, 21, theme_line, 100);
    score_line(s, trumpet, 29, "B5h D6h | C#6h E6h | ff D6h E6h | D6w>", 104);

    const Part violin = score_part(s, "Melody 2: violin", 1, VIOLIN, 100, 72);
    score_line(s, violin, 13,
               "F#5h D5q E5q | G5q. F#5e G5q B5q | A5h F#5h | E5w | B5q. A5e F#5q D5q"
               " | D6q. B5e G5h | G5q. F#5e E5q G5q | A5h C#6q E6q",
               86);

    const Part horns = score_part(s, "Counter: horns", 2, FRENCH_HORN, 62, 44);
    score_line(s, horns, 21,
               "F#4h A4h | F#4h D4h | G4h B4h | A4h E4h | F#4h A4h | D4h F#4h | G4h E4h | F#4w",
               84);

    const Part brass = score_part(s, "Stabs: brass section", 3, BRASS_SECTION, 70, 84);
    score_chords(s, brass, 1, fanfare, "C--.c-..C-------", 60, 80);
    score_chords(s, brass, 5, theme, "c-.c-.c.c-.c-.c.", 60, 74);
    score_chords(s, brass, 21, theme, "c-.c-.c.c-.c-.c.", 60, 82);
    score_chords(s, brass, 29, coda, "C-.c-.c.C-.c-.c.", 60, 86);

    const Part strings = score_part(s, "Pad: strings", 4, STRINGS, 86, 30);
    score_chords(s, strings, 1, fanfare, "c---------------", 50, 72);
    score_chords(s, strings, 5, theme, "c---------------", 50, 70);
    score_chords(s, strings, 13, middle, "c-------c-------", 50, 80);
    score_chords(s, strings, 21, theme, "c---------------", 50, 78);
    score_chords(s, strings, 29, coda, "c---------------", 50, 84);
    score_swell(s, strings, 13, 8, 90, 127);

    const Part bass = score_part(s, "Bass: finger", 5, BASS_FINGER, 104, PAN_CENTRE);
    score_chords(s, bass, 1, fanfare, "R-----.rR-------", 38, 86);
    score_chords(s, bass, 5, theme, "R-r-o-r-R-r-o-r-", 38, 84);
    score_chords(s, bass, 13, middle, "R---r-f-R---o-f-", 38, 80);
    score_chords(s, bass, 21, theme, "R-r-o-r-R-r-o-r-", 38, 90);
    score_chords(s, bass, 29, coda, "R-r-o-r-R-r-o-r-", 38, 92);

    const Part timpani = score_part(s, "Timpani", 6, TIMPANI, 100, PAN_CENTRE);
    score_chords(s, timpani, 1, fanfare, "R.....r.R...r.r.", 38, 86);
    // rolls on the last beat before each part, on the chord it stands on
    score_chords(s, timpani, 12, "D", "............rrrR", 38, 70);
    score_chords(s, timpani, 20, "A", "............rrrR", 38, 70);
    score_chords(s, timpani, 28, "D", "............rrrR", 38, 70);
    score_chords(s, timpani, 29, coda, "R.......r.......", 38, 84);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 112, PAN_CENTRE);
    for (int bar : {1, 5, 13, 21, 29, 30, 31, 32}) {
        score_drums(s, drums, bar, 1, {{CRASH, "X..............."}}, 84);
    }
    score_drums(s, drums, 1, 3, {{KICK, "X.......X......."}}, 86);
    score_drums(s, drums, 4, 1, {{KICK, "x.......x......."}, {SNARE, "....x...x.x.xxxx"}}, 78);
    const DrumLine rock_kick = {KICK, "x.....x.x......."};
    const DrumLine backbeat = {SNARE, "....x.......x..."};
    score_drums(s, drums, 5, 8, {rock_kick, backbeat, {HAT_CLOSED, "x.x.x.x.x.x.x.x."}}, 80);
    score_drums(s, drums, 13, 8,
                {{
                     KICK,
                     "x.......x.......",
                 },
                 {SIDE_STICK, "....x.......x..."},
                 {RIDE, "x.x.x.x.x.x.x.x."}},
                74);
    score_drums(s, drums, 21, 8, {rock_kick, backbeat, {HAT_CLOSED, "xoxoxoxoxoxoxoxo"}}, 86);
    score_drums(
        s, drums, 29, 3,
        {{KICK, "x...x...x...x..."}, {SNARE, "....x.......x..."}, {HAT_OPEN, "..x...x...x...x."}},
        88);
    score_drums(s, drums, 32, 1, {{KICK, "X..............."}}, 90);

    return score_write(s, dir + "/titlesf2.mid");
}

} // namespace

bool make_songs(const std::string& dir) {
    return make_bb(dir) && make_pacman(dir) && make_ghouls(dir) && make_titles(dir);
}
