// whole_run.cpp -- makes the shared whole run into the build folder and reads it back
#include "whole_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Every time a reader looks at: finale_run_test (a snapshot inside each window, two frames in
// a row at 7 and 9 s, the leaves, the message), pong_orbit_run_test (30.5 to 80 s),
// first_thirty_test (its eight, all among finale_run_test's) and whole_run_test (one in each
// window, compared between runs and builds).
const std::vector<long> WHOLE_RUN_SNAP_AT = {
    2000,   3000,   6500,   7000,   7031,   9000,   9031,   9500,   13000,  15000, 16000,
    18000,  27000,  30500,  45000,  62000,  63000,  65000,  66000,  77000,  80000, 90000,
    100000, 110200, 110600, 115000, 118000, 130000, 150000, 160000, 172000, 175000};

// finale_run_test's: the first flash iteration, the scroller's start, and the chase's last
// frames before the gap in which the song changes.
const char* const WHOLE_RUN_SNAP_EVERY = "109960-110080,110960-111080,21150-21200";

namespace {

// LeakSanitizer lists the suppressions it used in the sanitizer build, where whole_run_test
// reads that list on the run's standard error.
#ifdef DEMO_SANITIZE
const char* const LEAK_REPORT =
    "suppressions=" DEMO_SOURCE_DIR "/tests/support/lsan.supp:print_suppressions=1";
#else
const char* const LEAK_REPORT = nullptr;
#endif

fs::path run_dir() {
    return fs::path(demo_build_dir()) / "tests" / "whole_run";
}

std::string stamp(const fs::path& path) {
    std::error_code ignored;
    return std::to_string(fs::last_write_time(path, ignored).time_since_epoch().count());
}

// What settings.txt holds for a run made now: the settings, with the folder they name left
// out, and the builds of the program and its data.
std::string settings_text() {
    std::ostringstream out;
    for (const auto& [name, value] : whole_run_vars("DIR")) {
        out << name << "=" << value << "\n";
    }
    out << "demo_virtual " << stamp(DEMO_VIRTUAL_PATH) << "\n";
    out << "data " << stamp(fs::path(demo_build_dir()) / "data" / ".made") << "\n";
    return out.str();
}

bool write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

SharedRun read_run() {
    SharedRun shared;
    const fs::path dir = run_dir();
    shared.dir = dir.string();
    shared.wav = (dir / "run.wav").string();
    const std::string made_by = "ctest -R whole_run_make, or any test that needs the fixture, "
                                "makes it";
    if (!fs::exists(dir / "settings.txt")) {
        shared.fault = "no shared whole run in " + dir.string() + " (" + made_by + ")";
        return shared;
    }
    const std::string settings = read_text(dir / "settings.txt");
    if (settings != settings_text()) {
        shared.fault = "the shared whole run in " + dir.string() +
                       " is stale: made by another build of demo_virtual or data/, or with other "
                       "settings (" +
                       made_by + "). It says:\n" + settings + "A run made now would say:\n" +
                       settings_text();
        return shared;
    }
    std::istringstream status(read_text(dir / "status.txt"));
    std::string exited_word, status_word;
    int exited = 0;
    if (!(status >> exited_word >> exited >> status_word >> shared.run.status) ||
        exited_word != "exited" || status_word != "status") {
        shared.fault = "the shared whole run's status.txt in " + dir.string() + " is unreadable";
        return shared;
    }
    const DemoRun trace = demo_trace_parse(read_text(dir / "trace.txt"));
    const int status_read = shared.run.status;
    shared.run = trace;
    shared.run.status = status_read;
    shared.run.exited = exited != 0;
    shared.run.stdout_text = read_text(dir / "stdout.txt");
    shared.run.stderr_text = read_text(dir / "stderr.txt");
    return shared;
}

} // namespace

std::map<std::string, std::string> whole_run_vars(const std::string& dir) {
    std::string times;
    for (long at : WHOLE_RUN_SNAP_AT) {
        times += (times.empty() ? "" : ",") + std::to_string(at);
    }
    std::map<std::string, std::string> vars = {{"VSDL_SNAP_AT", times},
                                               {"VSDL_SNAP_EVERY", WHOLE_RUN_SNAP_EVERY},
                                               {"VSDL_SNAP_DIR", dir},
                                               {"VSDL_WAV", dir + "/run.wav"}};
    if (LEAK_REPORT) {
        vars["LSAN_OPTIONS"] = LEAK_REPORT;
    }
    return vars;
}

const SharedRun& shared_run(const std::vector<long>& needed) {
    static const SharedRun shared = read_run();
    std::string fault = shared.fault;
    std::string missing;
    for (long at : needed) {
        if (std::find(WHOLE_RUN_SNAP_AT.begin(), WHOLE_RUN_SNAP_AT.end(), at) ==
            WHOLE_RUN_SNAP_AT.end()) {
            missing += " " + std::to_string(at);
        }
    }
    if (!missing.empty()) {
        fault += (fault.empty() ? "" : "\n") +
                 std::string("the shared whole run saves no snapshot at") + missing +
                 ": add the times to WHOLE_RUN_SNAP_AT (tests/support/whole_run.cpp)";
    }
    // Once in each test that reads it, however often it does.
    static const ::testing::TestInfo* told = nullptr;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!fault.empty() && (test != told || !test)) {
        told = test;
        ADD_FAILURE() << fault;
    }
    return shared;
}

// Made beside its final place and renamed over it when complete, so that a reader finds the
// whole of one run or none.
int whole_run_make() {
    const fs::path dir = run_dir();
    const fs::path scratch = dir.string() + ".making-" + std::to_string(getpid());
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    if (error) {
        std::fprintf(stderr, "whole_run_make: cannot make %s: %s\n", scratch.c_str(),
                     error.message().c_str());
        return 1;
    }
    const DemoRun run = demo_run(whole_run_vars(scratch.string()));
    std::string trace;
    for (const std::string& line : run.lines) {
        trace += line + "\n";
    }
    const bool written =
        write_text(scratch / "trace.txt", trace) &&
        write_text(scratch / "status.txt", "exited " + std::to_string(run.exited ? 1 : 0) +
                                               "\nstatus " + std::to_string(run.status) + "\n") &&
        write_text(scratch / "stdout.txt", run.stdout_text) &&
        write_text(scratch / "stderr.txt", run.stderr_text) &&
        write_text(scratch / "settings.txt", settings_text());
    if (!written) {
        std::fprintf(stderr, "whole_run_make: cannot write into %s\n", scratch.c_str());
        fs::remove_all(scratch, error);
        return 1;
    }
    fs::remove_all(dir, error);
    fs::rename(scratch, dir, error);
    if (error) {
        std::fprintf(stderr, "whole_run_make: cannot rename %s to %s: %s\n", scratch.c_str(),
                     dir.c_str(), error.message().c_str());
        fs::remove_all(scratch, error);
        return 1;
    }
    std::printf("whole_run_make: %s: %s status %d, exit at %ld ms, %zu trace lines, %zu swaps\n",
                dir.c_str(), run.exited ? "exited with" : "killed,", run.status, run.exit_at,
                run.lines.size(), run.swaps.size());
    return 0;
}
