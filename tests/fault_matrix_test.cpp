// fault_matrix_test.cpp -- the whole demo under one fault at a time: every image and every song
// missing, empty, truncated and corrupt, an image that is a FIFO, a directory, a loop of links or
// a file without read permission, every image a tiny file that declares a huge picture, every
// song a FIFO; no SoundFont, a SoundFont that is a FIFO, corrupt or truncated; no audio device
//
// Each row is a run of the real demo on the virtual clock in a folder of its
// own, whose data/ is the generated data with one file broken. Every run must
// end by itself with status 0, draw every window it reaches, print nothing but
// the reader's messages, and show the placeholder where an image is missing.
//
// Most runs model a slow machine (each frame costs 400 ms of virtual time): all
// fifteen windows are still drawn, the flash window (500 ms) included, with
// about 450 frames a run instead of 5700. The chase's sprites and labels need
// the fastest pace to come on screen (at 0.04 a frame they enter after some 15 s
// of frames), so the rows that probe them run at that pace, to the chase's end.
//
// Where a row may stop early, and why:
// - a missing or empty image: after the last scene that binds it, since once
//   start-up is over the image is only a texture (the placeholder) that no
//   later scene draws; the chase's sprites and labels a second after their
//   probe, since the frames left in the chase draw the same placeholder again;
// - a truncated or corrupt image: after its first frames, since its whole
//   effect is at start-up, where the reader refuses it (a placeholder, as for
//   the rows above) or decodes what it can into an ordinary texture;
// - a FIFO, a directory, a loop of links or an unreadable file in the logo's
//   place: as a missing image, for a file that exists but cannot be opened or
//   read shows the placeholder too, and says so. The FIFO has no writer: an
//   open that waited for one would hang start-up, and the run's time limit
//   ends it;
// - every image a tiny file that declares a huge picture: after its first
//   frames, having shown that start-up took no more memory than a clean run's;
// - a song: once the song after it has started and replaced it, so that a
//   song that failed to load and left the one before it playing is heard out.
//   pacman's cue arms Ghouls', so both run until titlesf2 has started.
// The sound rows and titlesf2's run the whole sequence, and those of the SoundFont record the
// audio: silence, where there is no SoundFont that can be read.
//
// Each row is its own CTest test, so the rows run in parallel. The frames of
// a clean run, to compare against, are made once (fault_matrix_reference) and
// kept in the build folder.
#include "demo_run.h"

#include "assets/bmp.h"
#include "assets/textures.h"
#include "bmp_craft.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long SLOW_FRAME_MS = 400;          // virtual cost of every swap in a slow run
constexpr long WHOLE_RUN = -1;               // the row runs to the end of the sequence
constexpr long DECODED_BY_MS = 1000;         // start-up and the first frames are over
constexpr std::chrono::minutes RUN_LIMIT{4}; // a run still going then has hung
enum Pace { SLOW, FASTEST };

// Where each image shows, and when it is last drawn.
struct ImageUse {
    int slot;
    std::vector<long> probe_ms; // snapshot times at which the image is on the screen
    long last_used_ms;          // when the row may stop (see the top)
    Pace pace;                  // of the run that probes it
};

const std::vector<ImageUse> IMAGE_USES = {
    {TEX_LOGO, {75000}, 147000, SLOW},                // orbit cubes, scroller message
    {TEX_SPEC, {3000}, 11000, SLOW},                  // the opening's box
    {TEX_FONDO1, {10000}, 21200, SLOW},               // the backdrop, around the far box
    {TEX_COCO1, {75000}, 85000, SLOW},                // chase sprite, orbit cubes
    {TEX_COCO2, {75000}, 85000, SLOW},                // chase sprite, orbit cubes
    {TEX_COCO1_MASK, {18000, 18400}, 19400, FASTEST}, // the two animation images
    {TEX_COCO2_MASK, {18000, 18400}, 19400, FASTEST}, // take turns every 12 frames
    {TEX_C1, {18000}, 19000, FASTEST},                // the chase's labels
    {TEX_C2, {18000}, 19000, FASTEST},
    {TEX_C3, {18000}, 19000, FASTEST},
    {TEX_C4, {18000}, 19000, FASTEST},
    {TEX_C5, {115000}, 147000, SLOW}, // a label, then the scroller's wall
    {TEX_C6, {18000}, 19000, FASTEST},
    {TEX_NIEBLA, {75000}, 85000, SLOW},    // Pong's bands, orbit cubes
    {TEX_PART, {90000}, 111000, SLOW},     // fountains
    {TEX_HOJA, {13000}, 15700, SLOW},      // the chase's leaf fountain
    {TEX_SPECIAL, {150000}, 170000, SLOW}, // greetings title
    {TEX_MURTO, {166000}, 170000, SLOW},   // second group of plates
    {TEX_KADRY, {166000}, 170000, SLOW},
    {TEX_BRETHMUN, {150000}, 170000, SLOW}, // first group of plates
    {TEX_DABE, {150000}, 170000, SLOW},
    {TEX_FERK, {150000}, 170000, SLOW},
    {TEX_FONDOM, {90000}, 111000, SLOW},      // the fountains' backdrop
    {TEX_TALVURI, {173000}, WHOLE_RUN, SLOW}, // the end screen
    {TEX_MIVO, {75000}, 85000, SLOW},         // the orbit's backdrop
};

// Each song, and when its row may stop: once the next song has replaced it (see the top).
struct SongUse {
    const char* file;
    long stop_ms;
};
const SongUse SONGS[] = {
    {"bb.mid", 25000},      // pacman.mid started at 23.7 s
    {"pacman.mid", 112000}, // titlesf2.mid started at 110.7 s
    {"Ghouls.mid", 112000}, // the same
    {"titlesf2.mid", WHOLE_RUN},
};

enum Fault {
    MISSING,
    EMPTY,
    TRUNCATED,
    CORRUPT,
    FIFO, // a FIFO with no writer in the file's place: a plain open of it waits for ever
    DIRECTORY,
    LINK_LOOP,
    NO_PERMISSION,
    EVERY_IMAGE_HUGE,     // 54 bytes: the headers of a 16384 x 16384 picture, and no pixels
    EVERY_IMAGE_HUGE_RLE, // an RLE stream of two bytes that stands for as many black texels
    NO_SOUNDFONT,
    FIFO_SOUNDFONT,      // the SoundFont, each path the layer tries, a FIFO
    CORRUPT_SOUNDFONT,   // a SoundFont's header over random bytes: FluidSynth reads it and fails
    TRUNCATED_SOUNDFONT, // the first 64 KB of a real SoundFont
    NO_AUDIO_DEVICE
};
const char* const FAULT_NAMES[] = {"Missing",
                                   "Empty",
                                   "Truncated",
                                   "Corrupt",
                                   "Fifo",
                                   "Directory",
                                   "LinkLoop",
                                   "NoPermission",
                                   "EveryImageHuge",
                                   "EveryImageHugeRle",
                                   "NoSoundFont",
                                   "FifoSoundFont",
                                   "CorruptSoundFont",
                                   "TruncatedSoundFont",
                                   "NoAudioDevice"};

bool every_image(Fault fault) {
    return fault == EVERY_IMAGE_HUGE || fault == EVERY_IMAGE_HUGE_RLE;
}

bool soundfont_fault(Fault fault) {
    return fault == FIFO_SOUNDFONT || fault == CORRUPT_SOUNDFONT || fault == TRUNCATED_SOUNDFONT;
}

// What standard error must hold: exactly the lines; at most one line, one of the lines; or
// one line, which contains the first.
enum Match { EXACTLY, AT_MOST_ONE_OF, ONE_LINE_WITH };
struct Said {
    Match match;
    std::vector<std::string> lines;
};

// What a row checks besides its end, its windows, its messages and its placeholder.
enum Also {
    NOTHING_MORE,
    SONG_REFUSED,   // the broken song's load is in the trace, and failed
    SILENT,         // the run's audio (recorded) is silence
    NO_MORE_MEMORY, // its largest resident set is a clean run's with the same settings
};

struct FaultRow {
    std::string file; // data/ file broken, or empty where the fault is elsewhere
    Fault fault;
    long stop_ms; // the quit that ends the run, or WHOLE_RUN (see the top)
    Pace pace;
    const ImageUse* probe; // the image whose placeholder the snapshots show, or null
    Said said;
    Also also;
};

std::string opening_failed(const std::string& path) {
    return "Failed to open DIB file " + path + ".";
}

std::vector<FaultRow> fault_rows() {
    std::vector<FaultRow> rows;
    for (const ImageUse& use : IMAGE_USES) {
        const std::string file = fs::path(TEXTURE_FILES[use.slot].path).filename().string();
        const std::string failed = opening_failed("data/" + file);
        // Missing, it is skipped without a word; empty, the reader says it cannot open it;
        // truncated or corrupt, it says why, or decodes what it can.
        rows.push_back(
            {file, MISSING, use.last_used_ms, use.pace, &use, {EXACTLY, {}}, NOTHING_MORE});
        rows.push_back(
            {file, EMPTY, use.last_used_ms, use.pace, &use, {EXACTLY, {failed}}, NOTHING_MORE});
        const Said reader = {
            AT_MOST_ONE_OF,
            {failed, "Unknown DIB file format.", "Image file conversion error.", "Out of memory."}};
        for (Fault fault : {TRUNCATED, CORRUPT}) {
            rows.push_back({file, fault, DECODED_BY_MS, SLOW, nullptr, reader, NOTHING_MORE});
        }
    }
    // Special files: the code path is the same for every slot, so one image
    // serves, the first to be read.
    for (Fault fault : {FIFO, DIRECTORY, LINK_LOOP, NO_PERMISSION}) {
        const ImageUse& logo = IMAGE_USES[0];
        rows.push_back({"logo.bmp",
                        fault,
                        logo.last_used_ms,
                        logo.pace,
                        &logo,
                        {EXACTLY, {opening_failed("data/logo.bmp")}},
                        NOTHING_MORE});
    }
    for (const SongUse& song : SONGS) {
        for (Fault fault : {MISSING, EMPTY, TRUNCATED, CORRUPT, FIFO}) {
            // A song that cannot be opened is not played; one that can is refused by the player
            // or plays what it can.
            const bool refused = fault == MISSING || fault == EMPTY || fault == FIFO;
            rows.push_back({song.file,
                            fault,
                            song.stop_ms,
                            SLOW,
                            nullptr,
                            {EXACTLY, {}},
                            refused ? SONG_REFUSED : NOTHING_MORE});
        }
    }
    // Each image in load order: too short for the pixels it declares, or, as a stream that
    // stands for them all, more texels than the texture set holds.
    Said too_short = {EXACTLY, {}};
    Said too_many = {EXACTLY, {}};
    for (const TextureFile& file : TEXTURE_FILES) {
        too_short.lines.push_back(opening_failed(file.path));
        too_many.lines.push_back("Out of memory.");
    }
    rows.push_back({"", EVERY_IMAGE_HUGE, DECODED_BY_MS, SLOW, nullptr, too_short, NO_MORE_MEMORY});
    rows.push_back(
        {"", EVERY_IMAGE_HUGE_RLE, DECODED_BY_MS, SLOW, nullptr, too_many, NO_MORE_MEMORY});
    for (Fault fault : {NO_SOUNDFONT, FIFO_SOUNDFONT, CORRUPT_SOUNDFONT, TRUNCATED_SOUNDFONT}) {
        rows.push_back({"", fault, WHOLE_RUN, SLOW, nullptr, {EXACTLY, {}}, SILENT});
    }
    // The one line that says the demo plays without sound.
    rows.push_back({"",
                    NO_AUDIO_DEVICE,
                    WHOLE_RUN,
                    SLOW,
                    nullptr,
                    {ONE_LINE_WITH, {"no audio device"}},
                    NOTHING_MORE});
    return rows;
}

std::string row_name(const FaultRow& row) {
    std::string name = FAULT_NAMES[row.fault];
    for (char c : row.file) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

// What CTest lists beside each row's name.
void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row_name(row);
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The largest picture the reader takes, declared by a file that holds next to nothing of it.
std::vector<std::uint8_t> huge_declaration(bool rle) {
    BmpCraft c;
    c.width = BMP_MAX_SIDE;
    c.height = BMP_MAX_SIDE;
    if (rle) {
        c.bpp = 8;
        c.compression = 1;
        c.colors_used = 1;
        c.palette = bmp_palette({0, 0, 0}, false);
        c.bits = {0, 1}; // the end of the bitmap
    }
    return bmp_craft(c);
}

bool is_image(const std::string& name) {
    for (const TextureFile& file : TEXTURE_FILES) {
        if (fs::path(file.path).filename() == name) {
            return true;
        }
    }
    return false;
}

// The SoundFont of a SoundFont row, in the row's folder (outside data/).
fs::path broken_soundfont(const std::string& folder) {
    return fs::path(folder) / "broken.sf2";
}

void make_broken_soundfont(Fault fault, const fs::path& path) {
    if (fault == FIFO_SOUNDFONT) {
        mkfifo(path.c_str(), 0600);
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (fault == CORRUPT_SOUNDFONT) {
        // The right header and length, then noise: past the header check, and refused by
        // FluidSynth's reader and then by libinstpatch's, which says so through GLib.
        bytes.resize(65536);
        std::mt19937 random(2024);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        const std::uint32_t rest = static_cast<std::uint32_t>(bytes.size() - 8);
        std::memcpy(bytes.data(), "RIFF", 4);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<std::uint8_t>(rest >> (8 * i));
        }
        std::memcpy(bytes.data() + 8, "sfbk", 4);
    } else {
        for (const char* real :
             {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
            std::ifstream in(real, std::ios::binary);
            bytes.resize(65536);
            if (in.read(reinterpret_cast<char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()))) {
                break;
            }
            bytes.clear();
        }
    }
    write_bytes(path, bytes);
}

// A folder whose data/ links to the generated files, but for the broken ones.
std::string faulty_folder(const FaultRow& row) {
    const std::string dir = make_temp_dir();
    const fs::path source = fs::path(demo_build_dir()) / "data";
    const fs::path data = fs::path(dir) / "data";
    fs::create_directory(data);
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (every_image(row.fault) && is_image(name)) {
            write_bytes(data / name, huge_declaration(row.fault == EVERY_IMAGE_HUGE_RLE));
        } else if (name != row.file) {
            fs::create_symlink(entry.path(), data / name);
        }
    }
    if (soundfont_fault(row.fault)) {
        make_broken_soundfont(row.fault, broken_soundfont(dir));
    }
    if (row.file.empty() || row.fault == MISSING) {
        return dir;
    }
    const fs::path broken = data / row.file;
    switch (row.fault) {
    case FIFO:
        mkfifo(broken.c_str(), 0600);
        return dir;
    case DIRECTORY:
        fs::create_directory(broken);
        return dir;
    case LINK_LOOP:
        fs::create_symlink(row.file, broken);
        return dir;
    case NO_PERMISSION:
        fs::copy_file(source / row.file, broken);
        chmod(broken.c_str(), 0);
        return dir;
    default:
        break;
    }
    std::vector<std::uint8_t> bytes = read_bytes(source / row.file);
    if (row.fault == EMPTY) {
        bytes.clear();
    } else if (row.fault == TRUNCATED) {
        bytes.resize(bytes.size() / 2);
    } else if (row.fault == CORRUPT) {
        // Random bytes of the same length, the same for every run of the row.
        std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(row.file)));
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
    }
    write_bytes(data / row.file, bytes);
    return dir;
}

// The windows of the sequence and their frame steps.
struct Window {
    long after, before;
    const char* step;
    int phase;
};
const std::vector<Window> WINDOWS = {
    {-1, 5000, "opening", 1},         {5000, 8000, "opening", 2},   {8000, 11000, "opening", 3},
    {11000, 21200, "chase", 1},       {25000, 30000, "chase", 2},   {30000, 31000, "pong", 1},
    {31000, 63000, "pong", 2},        {63000, 70000, "pong", 3},    {70000, 85000, "orbit", 0},
    {85000, 111000, "fountains", 0},  {110000, 110500, "flash", 0}, {111000, 147000, "scroller", 0},
    {147000, 170000, "greetings", 0}, {170000, 177000, "end", 0},
};

std::map<std::string, std::string> run_vars(Pace pace, const std::string& snap_dir,
                                            const std::vector<long>& snap_at) {
    std::ostringstream at;
    for (std::size_t i = 0; i < snap_at.size(); ++i) {
        at << (i ? "," : "") << snap_at[i];
    }
    std::map<std::string, std::string> vars;
    if (pace == SLOW) {
        vars["VSDL_SWAP_COST_MS"] = std::to_string(SLOW_FRAME_MS);
    }
    if (!snap_at.empty()) {
        vars["VSDL_SNAP_AT"] = at.str();
        vars["VSDL_SNAP_DIR"] = snap_dir;
    }
    return vars;
}

// The clean run's frames at every probe time, made once per build of the demo
// and its data: the folder's name carries their modification times.
fs::path reference_dir(Pace pace) {
    auto stamp = [](const fs::path& p) {
        std::error_code ignored;
        return std::to_string(fs::last_write_time(p, ignored).time_since_epoch().count());
    };
    const fs::path build = demo_build_dir();
    return build / "fault_matrix" /
           ("reference-" + std::string(pace == SLOW ? "slow-" : "fastest-") +
            stamp(DEMO_VIRTUAL_PATH) + "-" + stamp(build / "data" / ".made"));
}

fs::path make_reference(Pace pace) {
    const fs::path dir = reference_dir(pace);
    if (fs::exists(dir)) {
        return dir;
    }
    std::set<long> times;
    long until = 0;
    for (const ImageUse& use : IMAGE_USES) {
        if (use.pace == pace) {
            times.insert(use.probe_ms.begin(), use.probe_ms.end());
            until = std::max(until, use.probe_ms.back() + 1000);
        }
    }
    // Made beside its final place and renamed when complete: rows that race
    // to make it each make the same frames, and the first rename wins.
    std::error_code ignored;
    const fs::path scratch = dir.parent_path() / ("making-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    auto vars = run_vars(pace, scratch.string(), {times.begin(), times.end()});
    vars["VSDL_EVENTS"] = std::to_string(until) + ":quit";
    const DemoRun run = demo_run(vars, "");
    if (run.status != 0) {
        fs::remove_all(scratch, ignored);
        return {};
    }
    for (const fs::directory_entry& old : fs::directory_iterator(dir.parent_path(), ignored)) {
        const std::string name = old.path().filename().string();
        const std::string kind = pace == SLOW ? "reference-slow-" : "reference-fastest-";
        if (name.rfind(kind, 0) == 0) {
            fs::remove_all(old.path(), ignored); // made for an earlier build
        }
    }
    fs::rename(scratch, dir, ignored);
    fs::remove_all(scratch, ignored);
    return dir;
}

// Pixels where the faulty frame differs visibly from the clean one, and how
// many of those lean to magenta (red and blue well above green), as the
// placeholder's cells do however they are tinted, masked or added.
struct FrameDifference {
    long changed = 0;
    long magenta = 0;
};

FrameDifference compare_frames(const std::vector<std::uint8_t>& clean,
                               const std::vector<std::uint8_t>& faulty) {
    FrameDifference d;
    if (clean.size() != faulty.size()) {
        d.changed = -1;
        return d;
    }
    for (std::size_t i = 0; i + 2 < clean.size(); i += 3) {
        const int dr = std::abs(clean[i] - faulty[i]);
        const int dg = std::abs(clean[i + 1] - faulty[i + 1]);
        const int db = std::abs(clean[i + 2] - faulty[i + 2]);
        if (std::max({dr, dg, db}) > 24) {
            ++d.changed;
            const int r = faulty[i], g = faulty[i + 1], b = faulty[i + 2];
            if (r - g > 60 && b - g > 30) {
                ++d.magenta;
            }
        }
    }
    return d;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, TheDemoGoesOn) {
    const FaultRow& row = GetParam();
    const fs::path reference = row.probe ? make_reference(row.pace) : fs::path();
    if (row.probe) {
        ASSERT_FALSE(reference.empty()) << "the clean reference run failed";
    }

    const std::string folder = faulty_folder(row);
    const std::string snaps = make_temp_dir();
    auto vars = run_vars(row.pace, snaps, row.probe ? row.probe->probe_ms : std::vector<long>{});
    if (row.stop_ms != WHOLE_RUN) {
        vars["VSDL_EVENTS"] = std::to_string(row.stop_ms) + ":quit";
    }
    if (row.fault == NO_SOUNDFONT) {
        vars["VSDL_NO_SOUNDFONT"] = "1";
    }
    if (soundfont_fault(row.fault)) {
        vars["VSDL_SOUNDFONT"] = broken_soundfont(folder).string();
    }
    const fs::path wav = fs::path(snaps) / "run.wav";
    if (row.also == SILENT) {
        vars["VSDL_WAV"] = wav.string();
    }
    if (row.fault == NO_AUDIO_DEVICE) {
        vars["VSDL_NO_AUDIO_DEVICE"] = "1";
    }
    if (row.fault == NO_PERMISSION && !permissions_hold_for_children()) {
        GTEST_SKIP() << "root, and its permission override cannot be taken away";
    }
    const DemoRun run = demo_run(vars, folder, "", RUN_LIMIT);

    // It ended by itself, or at the quit that ends an image row, with status 0.
    ASSERT_FALSE(run.timed_out) << "the demo hung";
    ASSERT_TRUE(run.exited) << "the demo died of a signal";
    EXPECT_EQ(run.status, 0);
    if (row.stop_ms == WHOLE_RUN) {
        EXPECT_GT(run.exit_at, 177000);
        EXPECT_LT(run.exit_at, 177000 + 2 * SLOW_FRAME_MS);
    } else {
        EXPECT_GE(run.exit_at, row.stop_ms);
    }

    // Every window it reached was drawn.
    const long reached = row.stop_ms == WHOLE_RUN ? 177000 : row.stop_ms;
    for (const Window& w : WINDOWS) {
        if (w.before > reached) {
            continue;
        }
        const bool drawn = std::any_of(run.steps.begin(), run.steps.end(), [&](const TraceStep& s) {
            return s.name == w.step && s.phase == w.phase && s.at > w.after && s.at < w.before;
        });
        EXPECT_TRUE(drawn) << w.step << " " << w.phase << " in (" << w.after << ", " << w.before
                           << ")";
    }

    // Nothing on standard error but the row's messages.
    const std::vector<std::string> said = lines_of(run.stderr_text);
    switch (row.said.match) {
    case EXACTLY:
        EXPECT_EQ(said, row.said.lines) << run.stderr_text;
        break;
    case AT_MOST_ONE_OF:
        EXPECT_LE(said.size(), 1u) << run.stderr_text;
        for (const std::string& line : said) {
            EXPECT_NE(std::find(row.said.lines.begin(), row.said.lines.end(), line),
                      row.said.lines.end())
                << line;
        }
        break;
    case ONE_LINE_WITH:
        ASSERT_EQ(said.size(), 1u) << run.stderr_text;
        EXPECT_NE(said[0].find(row.said.lines.at(0)), std::string::npos) << said[0];
        break;
    }

    // Twenty-five files that declare 805 MB of texels between them take no
    // more memory than the real images do: the same run on the clean data,
    // with room for the noise between runs.
    if (row.also == NO_MORE_MEMORY) {
        const DemoRun clean = demo_run(vars, "", "", RUN_LIMIT);
        ASSERT_EQ(clean.status, 0);
        EXPECT_GT(clean.max_rss_kb, 0);
        EXPECT_LT(run.max_rss_kb, clean.max_rss_kb + 64 * 1024)
            << "a clean run's largest resident set: " << clean.max_rss_kb << " KB";
    }
    if (row.also == SONG_REFUSED) {
        const auto load = std::find_if(run.loads.begin(), run.loads.end(), [&](const TraceLoad& l) {
            return l.path == "data/" + row.file;
        });
        // At 400 ms a frame a cue whose window the clock steps over fires late, never not.
        EXPECT_NE(load, run.loads.end()) << "the song's load is in the trace";
        if (load != run.loads.end()) {
            EXPECT_FALSE(load->ok);
        }
    }
    // Without a SoundFont that can be read, the whole run is silent (FluidSynth's dither alone
    // reaches 1).
    if (row.also == SILENT) {
        const std::vector<std::uint8_t> audio = read_bytes(wav);
        ASSERT_GT(audio.size(), 44u + 44100u * 4u * 170u) << "the run's audio";
        int peak = 0;
        for (std::size_t i = 44; i + 1 < audio.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(audio[i] | audio[i + 1] << 8);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        EXPECT_LE(peak, 8) << "the run is silent";
    }

    // Where the image is gone, the placeholder shows in its scene.
    if (row.probe) {
        FrameDifference seen;
        for (long at : row.probe->probe_ms) {
            const std::string name = "at_" + std::to_string(at) + ".ppm";
            const FrameDifference d =
                compare_frames(read_bytes(reference / name), read_bytes(fs::path(snaps) / name));
            if (d.magenta > seen.magenta) {
                seen = d;
            }
        }
        EXPECT_GT(seen.magenta, 400) << "placeholder pixels where " << row.file << " is drawn ("
                                     << seen.changed << " pixels changed)";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(fault_rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             return row_name(info.param);
                         });

} // namespace

// `fault_matrix_test --make-reference` makes the clean frames before the rows run.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--make-reference") {
            return make_reference(SLOW).empty() || make_reference(FASTEST).empty() ? 1 : 0;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
