// songs.cpp -- the demo's 4 songs, composed in the notation of score.h
//
// Each song is written for its place in the sequence: the tempo is chosen so that a whole
// number of bars fills the time from its cue to the next one. A song that the next cue cuts
// off goes on past that cue with a tail bar of held chord, so that a cue a frame or an audio
// block late lands in the held chord, never back at the song's first bar; the sound layer
// fades it out under the next song. The last song ends on its own, faded out before the demo
// does. The songs are balanced by their notes' velocities and expression to about one loudness.
#include "make_data.h"
#include "score.h"

#include <string>

namespace {

// General MIDI programs (0-based) the songs use.
enum Program : std::uint8_t {
    PIANO_ELECTRIC_2 = 5,
    HARPSICHORD = 6,
    CLAVINET = 7,
    TUBULAR_BELLS = 14,
    ORGAN_CHURCH = 19,
    BASS_FINGER = 33,
    BASS_SYNTH_2 = 39,
    VIOLIN = 40,
    TIMPANI = 47,
    STRINGS = 48,
    CHOIR = 52,
    TRUMPET = 56,
    FRENCH_HORN = 60,
    BRASS_SECTION = 61,
    LEAD_SQUARE = 80,
    LEAD_SAW = 81,
    LEAD_CHIFF = 83,
    PAD_WARM = 89,
};

constexpr std::uint8_t PAN_CENTRE = 64;

// A one-bar pattern repeated for bars bars.
std::string bars_of(const char* bar, int bars) {
    std::string out;
    for (int i = 0; i < bars; ++i) {
        out += bar;
    }
    return out;
}

// A bar of pattern that holds what sounds: with a "-" chord, a tie into a tail bar.
constexpr const char* HOLD_BAR = "----------------";

// "bb.mid" -- the opening, 0 to 23.7 s: an intro that builds in stages, each one coming in on
// the downbeat where the picture changes. A minor. The tempo moves a little between the
// stages so that whole bars fill each of them; every bar line sits 2 ms before the frame
// that shows its cut (5.010, 8.010, 11.010, 15.720 and 20.520 s):
//   bars 1-3 (0 to 5 s, 143.8 bpm): a warm pad swelling over a held bass;
//   bars 4-7 (from 5 s, the fountains, 160 bpm): an electric-piano arpeggio and a pulsing
//   bass, a light beat that fills out at 8 s (the fountains' third phase);
//   bars 8-10 (from 11 s, the chase, 153.2 bpm): the chiff-lead tune and the full beat;
//   bars 11-15 (from 15.7 s, the fountain gone, 150 bpm): the tune goes on, and from 20.5 s
//   (the backdrop gone) a driving run-in over F that pushes, on the last sixteenth of its
//   second beat, into the held frame at 21.2 s and stops: the break. Stop-time on E, the
//   dominant of the chase tune's A major, the tune answering with a run up to its E and the
//   snare picking up, into the chase song's riser at 23.7 s.
// Bar 16 is the tail, the E held on. The tune leads, doubled; the bass sits under it.
bool make_bb(const std::string& dir) {
    Score s = score_begin("bb", 16, 417333, 0, true);
    score_tempo(s, 4, 375000);
    score_tempo(s, 8, 392500);
    score_tempo(s, 11, 400000);
    score_section(s, 1, "pad");
    score_section(s, 4, "arpeggio");
    score_section(s, 6, "beat");
    score_section(s, 8, "tune");
    score_section(s, 11, "tune answered");
    score_section(s, 14, "run-in");
    score_section(s, 16, "tail");

    const char* harmony = "Am | F | E | Am | F | C | E | Am | F | C | G | Dm | E | F | E | -";

    // The parts stand apart in the field: the pad to the left, the keys to the right, the
    // tune in the middle with its double off to the right, bass and kick in the centre.
    const Part pad = score_part(s, "Pad: warm", 0, PAD_WARM, 88, 4);
    // the push on the last sixteenth of bar 14's second beat, then the stop: the chord struck
    // on bar 15 and left to hang under the held frame
    score_chords(
        s, pad, 1, harmony,
        (bars_of("c---------------", 13) + "c------C--------" + "C---------------" + HOLD_BAR)
            .c_str(),
        55, 72);
    score_swell(s, pad, 1, 3, 72, 120);
    // in the break it hangs back, for the chase's riser to grow out of
    score_swell(s, pad, 15, 1, 120, 92);

    const Part bass = score_part(s, "Bass: synth", 1, BASS_SYNTH_2, 70, PAN_CENTRE);
    score_chords(s, bass, 1, "Am | F | E", "r---------------", 36, 72);
    score_chords(s, bass, 4, "Am | F | C | E", "r-r-r-r-r-r-r-r-", 36, 76);
    score_chords(s, bass, 8, "Am | F | C | G | Dm | E | F | E | -",
                 (bars_of("R-r-o-r-R-r-o-f-", 5) + "R-r-o-r-R-r-o-r-" + "R-rRo-rR........" +
                  "R..............." + "................")
                     .c_str(),
                 36, 84);

    const Part arp = score_part(s, "Arpeggio: electric piano", 2, PIANO_ELECTRIC_2, 124, 120);
    score_darken(s, arp, -1800); // its brightness opened up, where the tune's keys are heard
    score_chords(s, arp, 4, "Am | F | C | E | Am | F | C | G | Dm | E | F",
                 (bars_of("0123212301232123", 10) + "0123212C........").c_str(), 64, 78);
    score_swell(s, arp, 4, 2, 50, 112);

    // Enters on a pickup; the tune sits on chord tones on every strong beat, leans across
    // bar lines with ties and answers itself off the beat; the run-in climbs to the E it holds.
    // The tune leads the mix, doubled an octave up by a square lead off to the right. In the
    // break it answers the stop with a run up to the E it holds into the chase's riser.
    const char* tune = "E5q. D5e C5q E5e A5e | -q A5e G5e F5q C6q | G5e E5e -q G5e A5e G5q"
                       " | D6e B5e G5e B5e -q D6q | re F5e A5e D6e -q C6e A5e"
                       " | f G#5q A5e B5e -q E6q> | F5e A5e C6e rs F6s> -q rq"
                       " | E6e> rq. mp G#5s A5s B5s C6s D6s D#6s E6e | -w";
    const Part lead = score_part(s, "Melody: chiff lead", 3, LEAD_CHIFF, 118, 46);
    score_line(s, lead, 7, "mf rh. B4e D5e", 0);
    score_line(s, lead, 8, tune, 100);
    const Part lead_double = score_part(s, "Melody 2: square lead", 4, LEAD_SQUARE, 72, 108);
    score_darken(s, lead_double, 1200);
    score_line(s, lead_double, 7, "mf rh. B4e D5e", 0);
    score_line(s, lead_double, 8, tune, 84);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 120, PAN_CENTRE);
    // every stage comes in with a cymbal and a kick on its first beat
    for (int bar : {4, 6, 8, 11, 14}) {
        score_drums(s, drums, bar, 1, {{CRASH, "X..............."}}, 80);
    }
    // the push and the stop: a cymbal and a kick with the band, then the break
    score_drums(s, drums, 14, 1, {{CRASH, ".......X........"}, {KICK, ".......X........"}}, 86);
    score_drums(s, drums, 15, 1, {{KICK, "X..............."}}, 80);
    score_drums(s, drums, 3, 1, {{SNARE, "........o.o.x.xX"}}, 70);
    score_drums(s, drums, 4, 2, {{KICK, "X...x...x...x..."}, {HAT_CLOSED, "..x...x...x...x."}}, 66);
    score_drums(s, drums, 5, 1, {{SNARE, "............x.xX"}}, 70);
    score_drums(s, drums, 6, 2,
                {{KICK, "X...x...x...x.x."},
                 {SIDE_STICK, "....x.......x..."},
                 {HAT_CLOSED, "x.x.x.x.x.x.x.x."}},
                74);
    score_drums(s, drums, 7, 1, {{SNARE, "........o.o.xxxX"}, {TOM_HIGH, "............x..."}}, 78);
    score_drums(
        s, drums, 8, 6,
        {{KICK, "X...x...x...x.x."}, {SNARE, "....X.......X..."}, {HAT_CLOSED, "x.x.x.x.x.x.x.x."}},
        80);
    score_drums(s, drums, 10, 1, {{SNARE, "............xoxX"}}, 80);
    score_drums(s, drums, 13, 1, {{SNARE, "............xxXX"}, {TOM_MID, "..........xx...."}}, 82);
    // the run-in to the held frame: sixteenth hats and a kick that pushes, up to the stop
    score_drums(
        s, drums, 14, 1,
        {{KICK, "X.x.x..........."}, {SNARE, "....X..........."}, {HAT_CLOSED, "xoxoxox........."}},
        76);
    // the break: the stop-time answered by the snare alone, rising into the chase's riser
    score_drums(s, drums, 15, 1, {{SNARE, "........o.o.o.oo"}}, 80);

    return score_write(s, dir + "/bb.mid");
}

// "pacman.mid" -- the chase, 23.7 to 30 s. Its cue comes in the held frame (21.2-25 s),
// where the opening has broken off: bar 1 is a riser of 1.3 s (a snare roll, the bass and a
// scale climbing on the E, all swelling) into the chase again at 25 s, where the tune comes
// in with a cymbal: a quick, bright four-bar tune in A major at about 192 bpm, whose four
// bars fill the 5 s to Pong. A sixth bar holds the E on; it is struck with a cymbal on the cut
// to Pong at 30 s, which the next song then takes over. I vi IV V under a saw lead that
// bounces through the chord tones and ends on a running scale down from the dominant;
// clavinet off-beat stabs and an octave-jumping bass keep it scampering. The bar lines fall
// 2 ms before the frames that show the cuts (25.001 and 30.011 s), counted from the cue at
// 23.701 s.
bool make_pacman(const std::string& dir) {
    Score s = score_begin("pacman", 6, 324500, 3, false);
    score_tempo(s, 2, 313125);
    score_section(s, 1, "riser");
    score_section(s, 2, "tune");
    score_section(s, 6, "tail");
    const char* chords = "A | F#m | D | E";

    const Part lead = score_part(s, "Melody: saw lead", 0, LEAD_SAW, 112, 64);
    score_line(s, lead, 1, "f G#4e B4e D5e E5e G#5e B5e D6e D#6e", 0);
    score_swell(s, lead, 1, 1, 100, 127);
    score_line(s, lead, 2,
               "A5e> C#6e E6e C#6e A5e E5e A5q | C#6e B5e A5e F#5e -e B5e C#6q"
               " | D6e C#6e B5e A5e F#5e D6e -q | E6s D6s C#6s B5s A5s G#5s F#5s E5s"
               " G#5e B5e -e E6e | -w",
               80);

    const Part stabs = score_part(s, "Stabs: clavinet", 1, CLAVINET, 120, 40);
    score_chords(s, stabs, 1, "E", "..............c.", 57, 66);
    score_chords(s, stabs, 2, chords, "..c...c...c...c.", 57, 66);

    const Part bass = score_part(s, "Bass: synth", 2, BASS_SYNTH_2, 90, PAN_CENTRE);
    score_chords(s, bass, 1, "E/B", "r---r-r-rrrrrrrr", 36, 76);
    score_swell(s, bass, 1, 1, 100, 127);
    score_chords(s, bass, 2, "A | F#m | D | E | -",
                 (bars_of("R-o-r-o-R-o-r-o-", 3) + "R-o-r-o-R-o-r-r-" + HOLD_BAR).c_str(), 36, 76);

    // the riser's floor: a pad on the E, swelling, that takes over from the opening's
    const Part pad = score_part(s, "Pad: warm", 3, PAD_WARM, 96, 40);
    score_chords(s, pad, 1, "E", "c-------------..", 52, 100);
    score_swell(s, pad, 1, 1, 110, 127);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 118, PAN_CENTRE);
    // the riser: the snare from eighths to sixteenths, louder all the way
    score_drums(s, drums, 1, 1, {{SNARE, "..x.x.x........."}}, 68);
    score_drums(s, drums, 1, 1, {{SNARE, "........xxxx...."}, {TOM_LOW, "........x...x..."}}, 72);
    score_drums(s, drums, 1, 1, {{SNARE, "............xxxX"}, {TOM_MID, "..............x."}}, 88);
    score_drums(s, drums, 2, 1, {{CRASH, "X..............."}}, 84);
    score_drums(s, drums, 2, 4, {{KICK, "X...x...x...x..."}, {HAT_CLOSED, "xoxoxoxoxoxoxoxo"}}, 70);
    score_drums(s, drums, 2, 3, {{SNARE, "....x.......x..."}}, 72);
    score_drums(s, drums, 5, 1, {{SNARE, "....x.......xox."}}, 72);

    return score_write(s, dir + "/pacman.mid");
}

// "Ghouls.mid" -- Pong and the orbiting cubes, 30 to 110.7 s: a spooky, driving groove.
// D minor with the harmonic minor's C# (the A7), about 143 bpm. A church organ, its brightness
// taken down, sings the tune over a choir, a harpsichord ripples sixteenths, a finger bass
// drives eighths with a step into every chord, and a tubular bell tolls each section in.
// Every change of picture falls on a downbeat with a cymbal: the tempo is set per section so
// that whole bars reach each one 2 ms before the frame that shows it, counted from the song's
// cue at 30.011 s (the 85 s window's first frame comes at 85.031 s, the flash's at 110.021 s):
//   bar 1 (30 s, Pong's serve): one short bar, the cymbal and the bell, a tom pickup into
//   bars 2-20 (from 31 s): intro 4 (the organ holding the chords' upper notes), tune 8, a
//   higher middle part 7 (with the Neapolitan-tinged Eb);
//   bars 21-24 (from 63 s, the mist): the breakdown, a shade slower: the groove stops but for
//   a soft kick, the bass and the harpsichord hold a note a bar, the choir sinks and the
//   organ's held notes swell back up, with a tom fill into
//   bars 25-33 (from 70 s, the orbiting cubes): the tune again on violin over the organ's
//   held notes, and a suspended bar;
//   bars 34-48 (from 85 s, the drifting fountains): the lift, four on the floor under a new
//   organ line doubled by the violin an octave down, the harpsichord rippling again and the
//   choir opening out, then the tune back in full over a climbing violin;
//   bar 49 (110.02 s, the flash): the last phrase resolves to D minor with the flash, a short
//   bar of chord that rings out to the finale's cue at 110.7 s, and a tail bar holding it on.
bool make_ghouls(const std::string& dir) {
    Score s = score_begin("Ghouls", 50, 245750, -1, true);
    score_tempo(s, 2, 421250);
    score_tempo(s, 21, 436875);
    score_tempo(s, 25, 417500);
    score_tempo(s, 34, 416500);
    score_tempo(s, 49, 162500);
    score_tempo(s, 50, 420000);
    score_section(s, 1, "serve");
    score_section(s, 2, "intro");
    score_section(s, 6, "tune");
    score_section(s, 14, "middle");
    score_section(s, 21, "turnaround");
    score_section(s, 25, "tune on violin");
    score_section(s, 34, "half time");
    score_section(s, 42, "tune again");
    score_section(s, 49, "last chord");
    score_section(s, 50, "tail");

    const char* first_half = "Dm | Dm | Dm | Bb | A7"
                             " | Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7"
                             " | Gm | Dm | Gm | Dm | Bb | Eb | A7"
                             " | Dm | Bb | Gm | A7";
    const char* second_half = "Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7 | Asus4 A7"
                              " | Gm | Dm | Gm | Dm | Bb | Gm | Eb | A7"
                              " | Dm | Dm | Bb | A7 | Dm | Gm | A7 | Dm | -";
    const std::string all = std::string(first_half) + " | " + second_half;
    // the last chord is struck once, on the flash, and held through the tail
    const std::string last_chord = std::string("c---------------") + HOLD_BAR;

    const Part bass = score_part(s, "Bass: finger", 0, BASS_FINGER, 96, PAN_CENTRE);
    score_chords(s, bass, 1, "Dm", "R-------r---r-n-", 38, 84);
    score_chords(s, bass, 2,
                 "Dm | Dm | Bb | A7 | Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7"
                 " | Gm | Dm | Gm | Dm | Bb | Eb | A7",
                 "R-rro-r-f-r-o-n-", 38, 84);
    // the breakdown under the mist: one long note a bar
    score_chords(s, bass, 21, "Dm | Bb | Gm | A7", "r---------------", 38, 60);
    score_chords(s, bass, 25, "Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7", "R-o-r-orf-o-r-n-", 38, 84);
    score_chords(s, bass, 33, "Asus4 A7", "R-------r-r-r-n-", 38, 84);
    // the lift into the fountains: driving octaves
    score_chords(s, bass, 34, "Gm | Dm | Gm | Dm | Bb | Gm | Eb | A7", "R-o-r-o-R-o-r-n-", 38, 92);
    score_chords(
        s, bass, 42, "Dm | Dm | Bb | A7 | Dm | Gm | A7 | Dm | -",
        (bars_of("R-rro-r-f-r-o-n-", 6) + "R-rro-r-f-r-o-r-" + "R---------------" + HOLD_BAR)
            .c_str(),
        38, 84);

    const Part arp = score_part(s, "Arpeggio: harpsichord", 1, HARPSICHORD, 80, 88);
    score_chords(s, arp, 2,
                 "Dm | Dm | Bb | A7 | Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7"
                 " | Gm | Dm | Gm | Dm | Bb | Eb | A7",
                 "0123212301232123", 62, 64);
    // under the mist, only a chord now and then, far off
    score_chords(s, arp, 21, "Dm | Bb | Gm | A7", "0.......2.......", 62, 44);
    score_chords(s, arp, 25, "Dm | Dm | Bb | A7 | Dm | Dm | Gm | A7 | Asus4 A7", "0213243102132431",
                 62, 58);
    score_chords(s, arp, 34, "Gm | Dm | Gm | Dm | Bb | Gm | Eb | A7", "0123212301232123", 62, 76);
    score_chords(s, arp, 42, "Dm | Dm | Bb | A7 | Dm | Gm | A7 | Dm",
                 (bars_of("0123212301232123", 7) + "c...............").c_str(), 62, 70);

    const Part choir = score_part(s, "Pad: choir", 2, CHOIR, 96, 48);
    score_chords(s, choir, 1, all.c_str(), (bars_of("c---------------", 48) + last_chord).c_str(),
                 50, 70);
    // the intro builds: the choir and the harpsichord grow into the tune at bar 6
    score_swell(s, choir, 1, 5, 84, 120);
    score_swell(s, arp, 2, 4, 70, 127);
    // it sinks under the mist, comes back with the cubes and opens out over the fountains
    score_swell(s, choir, 21, 1, 120, 80);
    score_swell(s, choir, 25, 1, 92, 100);
    score_swell(s, choir, 34, 8, 116, 127);
    score_swell(s, choir, 49, 1, 127, 96);

    const Part organ = score_part(s, "Melody: church organ", 3, ORGAN_CHURCH, 127, 64);
    score_darken(s, organ, 4800);
    score_line(s, organ, 1, "D5w | D5w | F5w | F5w | E5h C#5h", 84);
    score_swell(s, organ, 2, 4, 76, 127);
    score_line(s, organ, 6,
               "D5q. E5e F5q E5e D5e | A5q G#5e A5e F5h | re D5e F5e Bb5e -q A5e F5e"
               " | C#5e E5e -q G5q E5q | D5q. E5e F5q E5e D5e | A5q Bb5e A5e F5h"
               " | G5e A5e Bb5e D6e -q Bb5e G5e | A5q G5e E5e -q C#5q",
               86);
    score_line(s, organ, 14,
               "Bb5q. A5e G5q D6q | -q C6e A5e -h | Bb5e C6e D6q -e C6e Bb5q | A5q F5e E5e D5h"
               " | F5e G5e A5e Bb5e D6q Bb5q | Eb5e F5e G5q -e F5e G5q | A5q G5q E5q C#5q",
               96);
    score_line(s, organ, 21, "p F5w | F5w | G5w | E5h C#5h", 0);
    score_swell(s, organ, 21, 4, 90, 127);
    // under the violin: the organ holds the chords' upper notes
    score_line(s, organ, 25, "D5w | F5w | F5w | E5w | D5w | F5w | G5w | E5w | E5h C#5h", 64);
    // the fountains: a new line, long notes leaning across the beat
    score_line(s, organ, 34,
               "D6h. -e Bb5e | A5h F5q D5q | G5q Bb5e D6e -q C6e Bb5e | A5h. F5e A5e"
               " | Bb5q. C6e D6h | -q Bb5e G5e D6h | Eb6q. D6e Bb5q G5q | A5e C#6e E6q -q C#6q",
               100);
    score_line(s, organ, 42,
               "D5q. E5e F5q E5e D5e | A5q Bb5e A5e F5h | D5e F5e Bb5e D6e -q C6e Bb5e"
               " | C#6q. A5e E5q G5q | F5e A5e D6e F6e -q E6e D6e | D6q Bb5e G5e D6q G5q"
               " | E5h C#5q A4q | f D5w | -w",
               92);

    const Part violin = score_part(s, "Melody 2: violin", 5, VIOLIN, 100, 80);
    score_line(s, violin, 25,
               "re D5e F5e A5e -q G5e F5e | F5q E5e C#5e D5h | re Bb4e D5e F5e -q Bb5q"
               " | A5e G5e E5q C#5q E5q | D6q. C6e A5q F5e D5e | A5e Bb5e A5e G#5e A5q F5q"
               " | G5e Bb5e D6e C6e Bb5e A5e G5q | E5e F5e G5e A5e -h | -h C#6h",
               90);
    score_line(s, violin, 34,
               "D5h. -e Bb4e | A4h F4q D4q | G4q Bb4e D5e -q C5e Bb4e | A4h. F4e A4e"
               " | Bb4q. C5e D5h | -q Bb4e G4e D5h | Eb5q. D5e Bb4q G4q | A4e C#5e E5q -q C#5q",
               92);
    score_line(s, violin, 42,
               "A5w | F5h D6h | D6w | C#6h E6h | D6h F6h | D6h Bb5h | C#6h E6h | D6w | -w", 78);

    // the last chord sinks a little toward the finale's roll
    score_swell(s, organ, 49, 1, 127, 100);
    score_swell(s, violin, 49, 1, 127, 100);

    const Part bell = score_part(s, "Bell: tubular", 4, TUBULAR_BELLS, 100, 92);
    for (int bar : {1, 6, 21, 25, 42, 49}) {
        score_line(s, bell, bar, "D5w", 80);
    }
    score_line(s, bell, 14, "G5w", 84);
    score_line(s, bell, 34, "G5w", 88);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 112, PAN_CENTRE);
    const DrumLine kick = {KICK, "X.....x.x.x....."};
    // the serve: a cymbal, then toms running into the intro
    score_drums(s, drums, 1, 1,
                {{KICK, "X..............."},
                 {SNARE, "X..............."},
                 {TOM_MID, "........x.x....."},
                 {TOM_LOW, "............xxxx"}},
                84);
    score_drums(s, drums, 1, 1, {{CRASH, "X..............."}}, 100);
    // The metal (hats, ride, tambourine) is kept well under the skins: the song is long and
    // its organ and harpsichord are bright enough.
    constexpr int METAL = 64;
    score_drums(s, drums, 2, 2, {kick}, 84);
    score_drums(s, drums, 2, 1, {{SNARE, "X..............."}}, 84);
    score_drums(s, drums, 2, 2, {{HAT_CLOSED, "x.x.x.x.x.x.x.x."}}, METAL);
    for (int bar : {4, 14}) {
        // the groove for each part but its last bar, which is a fill
        const int bars = bar == 4 ? 9 : 6;
        score_drums(s, drums, bar, bars, {kick, {SNARE, "....x.......x..."}}, 84);
        score_drums(
            s, drums, bar, bars,
            {{bar == 14 ? RIDE : HAT_CLOSED, "x.x.x.x.x.x.x..."}, {HAT_OPEN, "..............x."}},
            METAL);
    }
    // the second half: sixteenth hats under the violin, the open hat on the off-beats at the end
    score_drums(s, drums, 25, 7, {{KICK, "X.....x...x..x.."}, {SNARE, "....x.......x..."}}, 76);
    score_drums(s, drums, 25, 7, {{HAT_CLOSED, "xoxoxoxoxoxoxoxo"}}, METAL - 6);
    score_drums(s, drums, 42, 6, {kick, {SNARE, "....x.......x..."}}, 84);
    score_drums(s, drums, 42, 6, {{HAT_OPEN, "..x...x...x...x."}}, METAL);
    score_drums(s, drums, 14, 7, {{TAMBOURINE, "..x...x...x...x."}}, METAL - 16);
    score_drums(s, drums, 42, 6, {{TAMBOURINE, "..x...x...x...x."}}, METAL - 12);
    for (int bar : {2, 6, 14, 21, 25, 34, 42, 49}) {
        score_drums(s, drums, bar, 1, {{CRASH, "X..............."}}, 84);
    }
    for (int bar : {13, 20, 32}) {
        score_drums(s, drums, bar, 1,
                    {kick, {SNARE, "....x.......xoxx"}, {HAT_CLOSED, "x.x.x.x.x.x....."}}, 84);
    }
    // the suspended bar: the beat stops but for a swelling snare into the fountains
    score_drums(
        s, drums, 33, 1,
        {{KICK, "X..............."}, {SNARE, "........o.o.xxxx"}, {TOM_LOW, "x.......x......."}},
        84);
    // the breakdown: under the mist only a soft kick, a heartbeat
    score_drums(s, drums, 21, 3, {{KICK, "x.......x......."}}, 56);
    // the lift: four on the floor, the backbeat and the ride in eighths, a cymbal every
    // fourth bar
    score_drums(s, drums, 34, 7, {{KICK, "X...x...x...x..."}, {SNARE, "....X.......X..."}}, 88);
    score_drums(s, drums, 34, 7, {{RIDE, "x.x.x.x.x.x.x.x."}}, METAL + 8);
    score_drums(s, drums, 38, 1, {{CRASH, "X..............."}}, 84);
    score_drums(s, drums, 41, 1,
                {{KICK, "X.......x......."},
                 {SNARE, "........X...xxxx"},
                 {TOM_MID, "....xx.........."},
                 {TOM_LOW, "......xx........"}},
                88);
    for (int bar : {24, 48}) {
        score_drums(s, drums, bar, 1,
                    {{KICK, "x.....x.x......."},
                     {SNARE, "....x...xx......"},
                     {TOM_HIGH, "..........xx...."},
                     {TOM_MID, "............xx.."},
                     {TOM_LOW, "..............xx"}},
                    86);
    }
    // the flash: the last chord with the cymbal and the kick, and nothing after it
    score_drums(s, drums, 49, 1, {{KICK, "X..............."}}, 88);

    return score_write(s, dir + "/Ghouls.mid");
}

// "titlesf2.mid" -- the finale, 110.7 s to the end at 177 s: a brass-and-strings anthem in
// D major. Its cue comes under the flash, 0.3 s before the cube scroller: bar 1 is a pickup of
// that length (a timpani roll, the trumpet's A and the strings' A chord, loud enough at once to
// take over from Ghouls' last chord without a hole), so that the fanfare's first beat falls
// on the scroller. Bars 2-19 at 500000 us a quarter (120 bpm) fill the 36 s to the greetings
// at 147 s: a four-bar fanfare with the bright bVI-bVII-I turn (Bb C D), the trumpet theme,
// and a lyrical middle on violin over B minor. Bars 20-30 at 522727 us (about 115 bpm) fill
// the 23 s to the end screen at 170 s: the theme varied, with the horns above the brass, and a
// climb through G A Bb C. Bar 31 lands the tonic with the end screen; bar 32 holds it over a
// timpani roll; bar 33 strikes the last chord, with a cymbal, 2.8 s before the demo ends, and
// lets it ring out over bars 33 and 34, fading, to the exit (at 66.3 s of the song).
// Counted from the cue at 110.711 s, the bar lines fall 2 ms before the frames that show the
// scroller, the greetings and the end screen (111.011, 147.011 and 170.021 s).
bool make_titles(const std::string& dir) {
    Score s = score_begin("titlesf2", 34, 74500, 2, false);
    score_tempo(s, 2, 500000);
    score_tempo(s, 20, 522955);
    score_section(s, 1, "pickup");
    score_section(s, 2, "fanfare");
    score_section(s, 6, "theme");
    score_section(s, 14, "middle");
    score_section(s, 20, "theme varied");
    score_section(s, 28, "climb");
    score_section(s, 31, "ending");

    const char* fanfare = "D | Bb C | D | A";
    const char* theme = "D | Bm | G | A | D | Bm | Em A | D";
    const char* middle = "Bm | G | D | A | Em | A7";
    const char* climb = "G | A | Bb C";
    const char* ending = "D | - | D | -";

    const Part trumpet = score_part(s, "Melody: trumpet", 0, TRUMPET, 104, 60);
    score_line(s, trumpet, 1, "A4w", 80);
    score_line(s, trumpet, 2, "D5q.> A4e D5q F#5q | F5h E5h | F#5q. E5e D5q A4q | A4h C#5q E5q",
               96);
    score_line(s, trumpet, 6,
               "A5q. F#5e D5q F#5q | -q B5e A5e F#5h | G5e A5e B5q -e A5e D6q | C#6q B5e A5e -h"
               " | A5q. F#5e D5q F#5q | B5e C#6e D6h. | E6q D6e B5e C#6q A5q | D6h. A5q",
               86);
    // the theme again, leaning on the off-beats and a step higher at its peaks
    score_line(s, trumpet, 20,
               "D6e A5e F#5e A5e D6q -e C#6e | -q B5e C#6e D6q B5q | B5e D6e G5e B5e D6q -e B5e"
               " | C#6q. E6e -q C#6q | A5e D6e F#6q -e E6e D6e A5e | B5q D6e F#6e -h"
               " | E6q D6e B5e C#6q E6q | D6w",
               98);
    score_line(s, trumpet, 28, "B5h D6h | C#6h E6h | D6h E6h", 92);
    score_line(s, trumpet, 31, "f D6h. A5e D6e | -w | D6w> | -w", 0);

    const Part violin = score_part(s, "Melody 2: violin", 1, VIOLIN, 100, 72);
    score_line(s, violin, 14,
               "F#5h D5q E5q | G5e F#5e -q G5q B5q | A5h F#5h | E5w | B5q. A5e F#5q D5q"
               " | A5h C#6q E6q",
               86);

    // The horns answer the theme a sixth above the brass's chords, which step down below them.
    const Part horns = score_part(s, "Counter: horns", 2, FRENCH_HORN, 84, 44);
    score_line(s, horns, 14, "D5w | D5w | D5h F#5h | E5w | E5w | E5h C#5h", 80);
    score_line(s, horns, 20,
               "F#5w | F#5h D5h | D5h B4h | C#5h E5h | F#5h A5h | F#5h D5h | E5h C#5h | D5w", 84);
    score_line(s, horns, 28, "D5h B4h | C#5h E5h | D5h E5h | F#5w | -w | F#5q rq rh", 86);

    const Part brass = score_part(s, "Stabs: brass section", 3, BRASS_SECTION, 70, 84);
    score_chords(s, brass, 1, "A", "c---------......", 60, 72);
    score_chords(s, brass, 2, fanfare, "C--.c-..C-------", 60, 80);
    score_chords(s, brass, 6, theme, "c-.c-.c.c-.c-.c.", 60, 74);
    score_chords(s, brass, 20, theme, "c-.c-.c.c-.c-.c.", 52, 72);
    score_chords(s, brass, 28, climb, "C-.c-.c.C-.c-.c.", 55, 78);
    score_chords(
        s, brass, 31, ending,
        (std::string("C-.c-.c.C-------") + HOLD_BAR + "C---------------" + HOLD_BAR).c_str(), 55,
        78);

    const Part strings = score_part(s, "Pad: strings", 4, STRINGS, 86, 30);
    // the pickup: the strings take the A over from Ghouls' last chord at once, under the roll
    score_chords(s, strings, 1, "A", "c-----------....", 50, 84);
    score_chords(s, strings, 2, fanfare, "c---------------", 50, 72);
    score_chords(s, strings, 6, theme, "c---------------", 50, 70);
    score_chords(s, strings, 14, middle, "c-------c-------", 50, 80);
    score_chords(s, strings, 20, theme, "c---------------", 50, 72);
    score_chords(s, strings, 28, climb, "c---------------", 50, 76);
    score_chords(
        s, strings, 31, ending,
        (std::string("c---------------") + HOLD_BAR + "c---------------" + HOLD_BAR).c_str(), 50,
        78);
    score_swell(s, strings, 14, 6, 90, 127);

    const Part bass = score_part(s, "Bass: finger", 5, BASS_FINGER, 104, PAN_CENTRE);
    score_chords(s, bass, 2, fanfare, "R-----.rR-------", 38, 86);
    score_chords(s, bass, 6, theme, "R-r-o-r-R-r-o-r-", 38, 84);
    score_chords(s, bass, 14, middle, "R---r-f-R---o-f-", 38, 80);
    score_chords(s, bass, 20, theme, "R-r-o-r-R-r-o-r-", 38, 84);
    score_chords(s, bass, 28, climb, "R-r-o-r-R-r-o-r-", 38, 84);
    score_chords(
        s, bass, 31, ending,
        (std::string("R-r-o-r-R-------") + HOLD_BAR + "R---------------" + HOLD_BAR).c_str(), 38,
        84);

    const Part timpani = score_part(s, "Timpani", 6, TIMPANI, 100, PAN_CENTRE);
    score_chords(s, timpani, 1, "A", "r.r.r.r.r.r.r...", 38, 110);
    score_swell(s, timpani, 1, 1, 100, 127);
    score_chords(s, timpani, 2, fanfare, "R.....r.R...r.r.", 38, 86);
    // rolls on the last beat before each part, on the chord it stands on
    score_chords(s, timpani, 13, "D", "............rrrR", 38, 70);
    score_chords(s, timpani, 19, "A", "............rrrR", 38, 74);
    score_chords(s, timpani, 27, "D", "............rrrR", 38, 74);
    score_chords(s, timpani, 28, climb, "R.......r.......", 38, 84);
    score_chords(s, timpani, 30, "Bb C", "R.......r...rrrR", 38, 84);
    // the final roll, growing over the held chord, and the last stroke
    score_chords(s, timpani, 31, "D | D | D", "R.......r.......rrrrrrrrrrrrrrrrR...............",
                 38, 82);
    score_swell(s, timpani, 32, 1, 50, 127);

    const Part drums = score_part(s, "Drums", DRUM_CHANNEL, 0, 112, PAN_CENTRE);
    score_drums(s, drums, 1, 1, {{SNARE, "o.o.o.o.x.x.x..."}}, 70);
    for (int bar : {2, 6, 14, 20, 28, 31}) {
        score_drums(s, drums, bar, 1, {{CRASH, "X..............."}}, 84);
    }
    score_drums(s, drums, 2, 3, {{KICK, "X.......X......."}}, 86);
    score_drums(s, drums, 5, 1, {{KICK, "x.......x......."}, {SNARE, "....x...x.x.xxxx"}}, 78);
    const DrumLine rock_kick = {KICK, "x.....x.x......."};
    const DrumLine backbeat = {SNARE, "....x.......x..."};
    score_drums(s, drums, 6, 8, {rock_kick, backbeat, {HAT_CLOSED, "x.x.x.x.x.x.x.x."}}, 80);
    score_drums(
        s, drums, 14, 6,
        {{KICK, "x.......x......."}, {SIDE_STICK, "....x.......x..."}, {RIDE, "x.x.x.x.x.x.x.x."}},
        74);
    score_drums(s, drums, 19, 1, {{KICK, "x.......x......."}, {SNARE, "........x.x.xxxX"}}, 80);
    score_drums(s, drums, 20, 8, {rock_kick, backbeat, {HAT_CLOSED, "xoxoxoxoxoxoxoxo"}}, 80);
    score_drums(
        s, drums, 28, 3,
        {{KICK, "x...x...x...x..."}, {SNARE, "....x.......x..."}, {HAT_OPEN, "..x...x...x...x."}},
        80);
    score_drums(s, drums, 31, 1, {{KICK, "X.......x......."}, {SNARE, "....x.......x..."}}, 80);
    score_drums(s, drums, 33, 1, {{KICK, "X..............."}, {CRASH, "X..............."}}, 90);

    // the last chord rings out over the end screen to the demo's end, 2.8 s after it is
    // struck: every part fades over bars 33 and 34, a third of the way down at the exit
    for (const Part& part : {trumpet, violin, horns, brass, strings, bass, timpani, drums}) {
        score_swell(s, part, 33, 2, 127, 0);
    }

    return score_write(s, dir + "/titlesf2.mid");
}

} // namespace

bool make_songs(const std::string& dir) {
    return make_bb(dir) && make_pacman(dir) && make_ghouls(dir) && make_titles(dir);
}
