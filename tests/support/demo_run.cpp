// demo_run.cpp -- spawns demo_virtual and parses the trace it writes
#include "demo_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::string demo_build_dir() {
    return DEMO_BUILD_DIR;
}

static std::vector<std::string>& paths_to_remove() {
    static std::vector<std::string> paths;
    return paths;
}

void remove_at_exit(const std::string& path) {
    if (paths_to_remove().empty()) {
        std::atexit([] {
            for (const std::string& p : paths_to_remove()) {
                std::error_code ignored;
                std::filesystem::remove_all(p, ignored);
            }
        });
    }
    paths_to_remove().push_back(path);
}

// In the temporary folder that TMPDIR names, /tmp where it names none.
std::string make_temp_dir() {
    std::error_code ignored;
    const std::string root = std::filesystem::temp_directory_path(ignored).string();
    std::string pattern = (root.empty() ? std::string("/tmp") : root) + "/demo-test-XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    if (!dir) {
        return root.empty() ? "/tmp" : root;
    }
    remove_at_exit(dir);
    return dir;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wait_child(pid_t pid, std::chrono::milliseconds limit, int& wstatus) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

static bool set_override_effective(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (cap % 32);
        if (on) {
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

int end_child(pid_t pid, int signal, std::chrono::milliseconds grace) {
    int wstatus = 0;
    kill(pid, signal);
    if (!wait_child(pid, grace, wstatus)) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }
    return wstatus;
}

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

DemoRun demo_trace_parse(const std::string& text) {
    DemoRun run;
    parse_trace(text, run);
    return run;
}

DemoRun demo_run(const std::map<std::string, std::string>& vars, const std::string& workdir,
                 const std::string& program, std::chrono::milliseconds limit) {
    const std::string dir = make_temp_dir();
    const std::string trace_path = dir + "/trace.txt";
    const std::string stderr_path = dir + "/stderr.txt";
    const std::string stdout_path = dir + "/stdout.txt";
    const std::string path = program.empty() ? DEMO_VIRTUAL_PATH : program;
    const std::string cwd = workdir.empty() ? demo_build_dir() : workdir;

    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL12COMPAT_OPENGL_SCALING", "0", 1);
        setenv("VSDL_TRACE", trace_path.c_str(), 1);
        for (const auto& [name, value] : vars) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, 2);
            close(err);
        }
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            close(out);
        }
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    DemoRun run;
    int wstatus = 0;
    rusage usage{};
    bool ended = false;
    if (pid > 0 && limit == std::chrono::milliseconds::max()) {
        ended = wait4(pid, &wstatus, 0, &usage) == pid;
    } else if (pid > 0) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!(ended = wait4(pid, &wstatus, WNOHANG, &usage) == pid)) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid, SIGKILL);
                ended = wait4(pid, &wstatus, 0, &usage) == pid;
                run.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (ended) {
        run.exited = WIFEXITED(wstatus);
        run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
        run.max_rss_kb = usage.ru_maxrss;
    }
    run.stderr_text = read_text(stderr_path);
    run.stdout_text = read_text(stdout_path);
    parse_trace(read_text(trace_path), run);
    std::remove(trace_path.c_str());
    std::remove(stderr_path.c_str());
    std::remove(stdout_path.c_str());
    rmdir(dir.c_str());
    return run;
}
