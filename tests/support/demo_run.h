// demo_run.h -- runs the whole demo on the virtual clock in a child process and reads its trace
#pragma once

#include "child.h"
#include "temp_dir.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct TraceSwap {
    long index;       // 1 for the first swap of the run
    long frame_start; // sequence time of the iteration that swapped
    long now;         // sequence time of the swap itself
};

struct TraceLoad {
    long at;
    std::string path;
    bool ok;
};

struct TraceEvent {
    long at;
    int type;
    int sym;
};

struct TraceIter {
    long at;         // sequence time the iteration read at its top
    long prev_calls; // clock readings the previous iteration made after its top
};

struct TraceStep {
    std::string name; // opening, chase, pong, orbit, fountains, flash, scroller, greetings, end
    int phase;        // 0 for the steps that take none
    long at;          // the iteration's sequence time
};

struct DemoRun {
    int status = -1;                // the child's exit status, from waitpid
    bool exited = false;            // the child ended through exit (not a signal)
    std::string stderr_text;        // what the demo wrote to standard error
    std::string stdout_text;        // and to standard output
    std::vector<std::string> lines; // the whole trace
    std::vector<TraceSwap> swaps;
    std::vector<TraceIter> iters;
    std::vector<TraceStep> steps;
    std::vector<long> pumps; // sequence times at which the queue was found empty
    std::vector<TraceEvent> events;
    std::vector<std::pair<std::string, bool>> images; // (path, decoded) of every file found
    std::vector<TraceLoad> loads;
    std::vector<long> plays;
    std::vector<unsigned long long> play_frames; // audio frames pulled before each start
    std::vector<std::pair<long, int>> cursor;    // (time, toggle)
    bool sound_closed = false;                   // FSOUND_Close was called
    long exit_at = -2; // sequence time of exit; -2 when the trace has no exit
    int traced_status = -1;
    unsigned long long audio_frames = 0;
    int audio_peak = 0;
    long max_rss_kb = 0;    // the child's largest resident set, from wait4
    bool timed_out = false; // the child outlived the run's limit and was killed
};

// Runs demo_virtual (or program, another build of it) with the given VSDL_* and
// other environment variables (see virtual_sdl.cpp) in workdir (default: the
// build folder, which holds data/). The trace goes to a fresh temporary file.
// A child still running after `limit` is killed (SIGKILL) and the run marked timed out.
DemoRun demo_run(const std::map<std::string, std::string>& vars, const std::string& workdir = "",
                 const std::string& program = "",
                 std::chrono::milliseconds limit = std::chrono::milliseconds::max());

// Parses a trace as virtual_sdl.cpp writes it (demo-capture --trace writes the same).
DemoRun demo_trace_parse(const std::string& text);

// The trace's lines but the one reading of real time (first_swap_wall): what two runs of the
// same build must share to the letter.
std::vector<std::string> virtual_lines(const DemoRun& run);

// The build folder, with data/ in it.
std::string demo_build_dir();

// As root, a file's permission bits do not hold: root reads a file of mode 000.
// permissions_hold(true) takes the two capabilities that override them
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) out of this process's effective set,
// permissions_hold(false) gives them back. permissions_hold_for_children()
// takes them out of its bounding set for good, so that every program it starts
// from then on lacks them too. Each is true where it did what it was asked
// (always where not root: the bits hold already).
bool permissions_hold(bool hold);
bool permissions_hold_for_children();
