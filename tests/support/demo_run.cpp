// demo_run.cpp -- spawns demo_virtual and parses the trace it writes
#include "demo_run.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

// Starts a demo program in a child process, waits for it, and turns the text trace it leaves in a
// temporary folder into a DemoRun. demo_run sets the environment, spawns, waits, copies the exit
// data and output, and then hands the trace to parse_trace, which demo_trace_parse also uses for
// text already at hand. The permission helpers stand apart: they change the capabilities of the
// calling process, so they must run before the reads or child starts they are meant to affect.
std::string demo_build_dir() {
    return DEMO_BUILD_DIR;
}

static bool set_override_effective(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The current sets are read first because capset replaces them whole: every capability not
    // touched below is written back as it was.
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // Capability n is bit n % 32 of word n / 32. CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is
    // 2, so both land in word 0, as bits 0x2 and 0x4.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (cap % 32);
        if (on) {
            // Masked with the permitted set, since the kernel refuses an effective capability that
            // is not permitted.
            data[cap / 32].effective |= bit & data[cap / 32].permitted;
        } else {
            data[cap / 32].effective &= ~bit;
        }
    }
    return syscall(SYS_capset, &header, data) == 0;
}

bool permissions_hold(bool hold) {
    if (geteuid() != 0) {
        return true;
    }
    // The flag flips here: the permission bits hold when the override is off.
    return set_override_effective(!hold);
}

bool permissions_hold_for_children() {
    if (geteuid() != 0) {
        return true;
    }
    // A program that root starts has the capabilities of the bounding set.
    return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// The first word of a line picks the record and the rest are read by position, so the order of the
// extractions must match the order the trace is written in. A line with an unknown first word is
// kept in run.lines alone.
static void parse_trace(const std::string& text, DemoRun& run) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        run.lines.push_back(line);
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "swap") {
            TraceSwap swap{};
            fields >> swap.index >> swap.frame_start >> swap.now;
            run.swaps.push_back(swap);
        } else if (kind == "iter") {
            TraceIter iter{};
            fields >> iter.at >> iter.prev_calls;
            run.iters.push_back(iter);
        } else if (kind == "step") {
            TraceStep step{};
            fields >> step.name >> step.phase >> step.at;
            run.steps.push_back(step);
        } else if (kind == "pump") {
            long at = 0;
            fields >> at;
            run.pumps.push_back(at);
        } else if (kind == "event") {
            TraceEvent event{};
            fields >> event.at >> event.type >> event.sym;
            run.events.push_back(event);
        } else if (kind == "image") {
            std::string path;
            int ok = 0;
            fields >> path >> ok;
            run.images.emplace_back(path, ok != 0);
        } else if (kind == "load") {
            TraceLoad load{};
            int ok = 0;
            fields >> load.at >> load.path >> ok;
            load.ok = ok != 0;
            run.loads.push_back(load);
        } else if (kind == "play") {
            long at = 0;
            unsigned long long frame = 0;
            fields >> at >> frame;
            run.plays.push_back(at);
            run.play_frames.push_back(frame);
        } else if (kind == "cursor") {
            long at = 0;
            int toggle = 0;
            fields >> at >> toggle;
            run.cursor.emplace_back(at, toggle);
        } else if (kind == "audio") {
            fields >> run.audio_frames >> run.audio_peak;
        } else if (kind == "close") {
            run.sound_closed = true;
        } else if (kind == "exit") {
            fields >> run.exit_at >> run.traced_status;
        }
    }
}

std::vector<std::string> virtual_lines(const DemoRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        // rfind from position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("first_swap_wall", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

DemoRun demo_trace_parse(const std::string& text) {
    DemoRun run;
    parse_trace(text, run);
    return run;
}

DemoRun demo_run(const std::map<std::string, std::string>& vars, const std::string& workdir,
                 const std::string& program, std::chrono::milliseconds limit) {
    const std::string dir = make_temp_dir();
    const std::string trace_path = dir + "/trace.txt";
    ChildSetup setup;
    setup.env = {{"SDL_VIDEODRIVER", "offscreen"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"SDL12COMPAT_OPENGL_SCALING", "0"},
                 {"VSDL_TRACE", trace_path}};
    setup.env.insert(setup.env.end(), vars.begin(), vars.end());
    setup.cwd = workdir.empty() ? demo_build_dir() : workdir;
    Child child = spawn(program.empty() ? DEMO_VIRTUAL_PATH : program, {}, setup);

    DemoRun run;
    if (!child.wait(limit)) {
        child.end(SIGKILL, std::chrono::seconds(5));
        run.timed_out = true;
    }
    // False for a child ended by a signal, SIGKILL after a timeout included.
    run.exited = WIFEXITED(child.wait_status());
    run.status = child.exit_status();
    run.max_rss_kb = child.max_rss_kb();
    run.stderr_text = child.err();
    run.stdout_text = child.out();
    // Read once the wait is over and before the folder that holds the trace is removed.
    parse_trace(read_text(trace_path), run);
    // With an error_code, a failed removal does not throw and the run's result is still returned.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return run;
}
