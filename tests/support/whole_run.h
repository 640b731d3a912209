// whole_run.h -- the whole sequence at the fastest pace, run once per ctest invocation for
// every test program that reads it (the CTest fixture whole_run, which whole_run_make makes)
//
// The run is the one demo_run({}) makes: 1 ms per clock reading, frames that cost nothing, no
// event, the SoundFont loaded. It saves the frames at every time a reader looks at
// (WHOLE_RUN_SNAP_AT), the frames of two stretches one by one (WHOLE_RUN_SNAP_EVERY) and the
// audio, into the build folder's tests/whole_run/: trace.txt, status.txt, stdout.txt,
// stderr.txt, run.wav, at_<ms>.ppm and swap_<n>.ppm, beside settings.txt, which names the
// settings and the builds of demo_virtual and data/ that made them.
#pragma once

#include "demo_run.h"

#include <map>
#include <string>
#include <vector>

// The snapshot times of the shared run, and the stretches it saves frame by frame.
extern const std::vector<long> WHOLE_RUN_SNAP_AT;
extern const char* const WHOLE_RUN_SNAP_EVERY;

// The VSDL_* settings of the shared run, its frames and WAV going into dir.
std::map<std::string, std::string> whole_run_vars(const std::string& dir);

struct SharedRun {
    DemoRun run;       // status, exited, standard output and error, the parsed trace
    std::string dir;   // the frames (run_snapshot, run_swap_frame) and run.wav
    std::string wav;   // dir + "/run.wav"
    std::string fault; // why the run cannot be read (missing, stale); empty when it can
};

// The shared run, read once. Where it is missing, was made by another build or with other
// settings, or lacks a snapshot at one of the `needed` times, every call adds a test failure
// that says so (the run returned then holds what could be read).
const SharedRun& shared_run(const std::vector<long>& needed = {});

// Makes the run into the build folder (whole_run_make): 0 once it is written, whatever the
// demo did (each reader checks that for itself); 1 where it could not be.
int whole_run_make();
