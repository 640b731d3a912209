// child.cpp -- starts a test's programs (fork and exec), waits for them and ends them
#include "child.h"

#include "temp_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

// Starts programs and keeps track of them until they are reaped. spawn prepares strings, paths and
// output files, forks, and in the child sets up descriptors, limits, signals, folder and user
// before execve. The Child it returns owns the process id and the output folder. ended reaps
// without blocking and records the status; wait, wait_until, signal and end all ask it first, so
// an id already reaped is not signalled. wait_child and end_child do similar work on a bare
// process id.
extern char** environ;

namespace {

constexpr auto EXIT_POLL = std::chrono::milliseconds(20); // how often a wait looks at a child

// The environment the child gets, as NAME=value strings.
std::vector<std::string> child_environment(const ChildSetup& setup) {
    // Keyed by name, so a later change replaces an earlier one and the child gets each variable
    // once.
    std::map<std::string, std::string> vars;
    if (!setup.clean_env) {
        for (char** each = environ; *each; ++each) {
            // Split at the first equals sign, as a value may contain more of them.
            const char* equals = std::strchr(*each, '=');
            if (equals) {
                vars[std::string(*each, static_cast<std::size_t>(equals - *each))] = equals + 1;
            }
        }
    }
    for (const auto& [name, value] : setup.env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> env;
    for (const auto& [name, value] : vars) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The folders to enter one after the other to reach cwd: cwd itself where a path can name it.
std::vector<std::string> folder_steps(const std::string& cwd) {
    if (cwd.empty()) {
        return {};
    }
    // PATH_MAX counts the terminating null, so only a shorter path can be passed to chdir whole.
    if (cwd.size() < PATH_MAX) {
        return {cwd};
    }
    std::vector<std::string> steps;
    if (cwd[0] == '/') {
        steps.push_back("/");
    }
    // Each step is relative to the one before, and empty parts are skipped: /a//b becomes "/",
    // "a", "b".
    for (std::size_t at = 0; at < cwd.size();) {
        const std::size_t end = std::min(cwd.find('/', at), cwd.size());
        if (end > at) {
            steps.push_back(cwd.substr(at, end - at));
        }
        at = end + 1;
    }
    return steps;
}

// Closes every descriptor from 3 up but those in kept.
void close_all_but(std::vector<int> kept) {
    // Sorted so that one pass can close the gaps: kept {7, 5} closes 3 to 4, then 6, then 8 and
    // up. Duplicates and numbers below 3 fall under from and are passed over.
    std::sort(kept.begin(), kept.end());
    unsigned from = 3;
    for (const int fd : kept) {
        if (fd >= static_cast<int>(from)) {
            if (fd > static_cast<int>(from)) {
                close_range(from, static_cast<unsigned>(fd) - 1, 0);
            }
            fcntl(fd, F_SETFD, 0); // kept across exec
            from = static_cast<unsigned>(fd) + 1;
        }
    }
    close_range(from, ~0U, 0);
}

} // namespace

std::string find_on_path(const std::string& name, const char* path) {
    if (!path) {
        path = std::getenv("PATH");
    }
    const std::string dirs = path ? path : "/usr/bin:/bin";
    // The bound includes the end, so a trailing colon still yields its empty entry, which stands
    // for the current folder.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

Child spawn(const std::string& program, const std::vector<std::string>& args,
            const ChildSetup& setup) {
    Child child;
    child.folder_ = make_temp_dir();

    // Everything the child needs is made here: between fork and exec it only calls the system.
    const std::vector<std::string> env = child_environment(setup);
    std::string path = program;
    // execve does no PATH lookup of its own, so a bare name is resolved here, against the child's
    // PATH and not this process's.
    if (program.find('/') == std::string::npos) {
        const char* child_path = "/bin:/usr/bin"; // execvp's, where the child has no PATH
        for (const std::string& var : env) {
            if (var.rfind("PATH=", 0) == 0) {
                child_path = var.c_str() + 5;
            }
        }
        const std::string found = find_on_path(program, child_path);
        if (!found.empty()) {
            path = found;
        }
    }
    // These pointers borrow from program, args and env, which must stay unchanged until execve.
    // The first argument is the name as given, not the path found.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& var : env) {
        envp.push_back(const_cast<char*>(var.c_str()));
    }
    envp.push_back(nullptr);
    const std::vector<std::string> steps = folder_steps(setup.cwd);
    // Opened close-on-exec, so that a child another thread starts meanwhile does not hold them.
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out =
        open((child.folder_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        open((child.folder_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    child.pid_ = fork();
    if (child.pid_ == 0) {
        // dup2 leaves close-on-exec off on the copy, so the three standard descriptors survive
        // exec while the originals do not.
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close_all_but(setup.kept); // it holds only what a shell would give it
        for (const auto& [resource, value] : setup.limits) {
            const rlimit limit = {value, value};
            setrlimit(resource, &limit);
        }
        for (const int signal : setup.ignored) {
            struct sigaction ignore{};
            ignore.sa_handler = SIG_IGN;
            sigaction(signal, &ignore, nullptr);
        }
        // Done after the dup2 calls, which would otherwise open these descriptors again.
        for (const int fd : setup.closed) {
            close(fd);
        }
        for (const std::string& step : steps) {
            if (chdir(step.c_str()) != 0) {
                _exit(126);
            }
        }
        // Groups go first and the user last: once setuid has given up root, the process may no
        // longer change its groups.
        if (setup.other_user && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
            _exit(126);
        }
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    for (const int fd : {null, out, err}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (child.pid_ < 0) { // as a shell reports a program it cannot start
        child.reaped_ = true;
        // The exit code sits in the second byte of a wait status, so exit_status reads 127 from
        // this.
        child.wstatus_ = 127 << 8;
    }
    return child;
}

Child Child::adopt(pid_t pid) {
    Child child;
    child.pid_ = pid;
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), wstatus_(other.wstatus_),
      max_rss_kb_(other.max_rss_kb_), folder_(std::move(other.folder_)) {
    // Without this the moved-from object's destructor would kill the process and remove the folder
    // now owned here.
    other.forget();
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        wstatus_ = other.wstatus_;
        max_rss_kb_ = other.max_rss_kb_;
        folder_ = std::move(other.folder_);
        other.forget();
    }
    return *this;
}

Child::~Child() {
    release();
}

void Child::release() {
    // The child is ended before its folder goes, so it is not still writing there during the
    // removal.
    if (started() && !ended()) {
        end(SIGKILL, std::chrono::seconds(5));
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    forget();
}

void Child::forget() {
    pid_ = -1;
    reaped_ = false;
    wstatus_ = 0;
    max_rss_kb_ = 0;
    folder_.clear();
}

bool Child::ended() {
    // The test on pid_ also keeps wait4 from being given -1, which would reap any child of this
    // process.
    if (reaped_ || pid_ <= 0) {
        return true;
    }
    rusage usage{};
    if (wait4(pid_, &wstatus_, WNOHANG, &usage) == pid_) {
        reaped_ = true;
        max_rss_kb_ = usage.ru_maxrss;
    }
    return reaped_;
}

bool Child::wait(std::chrono::milliseconds limit) {
    // Adding the largest duration to the clock would overflow, so no limit means a blocking wait.
    if (limit == std::chrono::milliseconds::max()) {
        rusage usage{};
        if (!ended() && wait4(pid_, &wstatus_, 0, &usage) == pid_) {
            reaped_ = true;
            max_rss_kb_ = usage.ru_maxrss;
        }
        return ended();
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(EXIT_POLL);
    }
    return true;
}

bool Child::wait_until(const std::function<bool()>& state, std::chrono::milliseconds limit,
                       std::chrono::milliseconds every) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The state is looked at before the child, so one that already holds counts even if the child
    // has ended.
    while (!state()) {
        if (ended() || std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

bool Child::signal(int signal) {
    return !ended() && kill(pid_, signal) == 0;
}

int Child::end(int signal, std::chrono::milliseconds grace) {
    // An ended child fails the first test and keeps its recorded status. SIGKILL cannot be caught,
    // so the wait after it needs no limit.
    if (this->signal(signal) && !wait(grace)) {
        kill(pid_, SIGKILL);
        wait();
    }
    return wstatus_;
}

int Child::exit_status() const {
    // Before reaping wstatus_ is 0, which would read as a successful exit; hence the test on
    // reaped_.
    return reaped_ && WIFEXITED(wstatus_) ? WEXITSTATUS(wstatus_) : -1;
}

std::string Child::out() const {
    return folder_.empty() ? "" : read_text(folder_ + "/stdout");
}

std::string Child::err() const {
    return folder_.empty() ? "" : read_text(folder_ + "/stderr");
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
        std::this_thread::sleep_for(EXIT_POLL);
    }
}

int end_child(pid_t pid, int signal, std::chrono::milliseconds grace) {
    int wstatus = 0;
    // The id must not have been reaped yet: until then an ended child keeps it as a zombie, and
    // the signal cannot reach another process.
    kill(pid, signal);
    if (!wait_child(pid, grace, wstatus)) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }
    return wstatus;
}
