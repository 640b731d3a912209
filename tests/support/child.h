// child.h -- the tests' one way to start a program: its arguments, its environment, its working
// folder and its standard descriptors as a shell would set them up, waited for on a state (never
// on a fixed delay) and killed when it goes out of scope still running
//
// Every child starts with standard input on /dev/null and its standard output and error in
// files of a folder of its own (out(), err(), readable while it runs), and with no other
// descriptor of the test's but those it is told to keep. The child is made with fork and
// calls only what is safe between fork and exec (the arguments, environment and paths are all
// made before the fork), so a test process with threads of its own (Mesa's, FluidSynth's) can
// start one. Its process group, signal mask and ignored signals are the test's, as
// posix_spawn leaves them too; caught signals are reset to their defaults by exec.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Changes to an environment, made in order: a value sets the variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What a child starts with besides its program and arguments.
struct ChildSetup {
    EnvChanges env;         // made to this process's environment
    bool clean_env = false; // made to an empty environment instead
    std::string cwd;        // its working folder ("": this process's); one too deep for a
                            // path to name (past PATH_MAX) is entered a folder at a time
    std::vector<std::pair<int, rlim_t>> limits; // ulimit: each resource's soft and hard limit
    std::vector<int> ignored; // signals it starts with ignored (nohup, a script's cmd &)
    std::vector<int> closed;  // standard descriptors it starts without (2>&-)
    std::vector<int> kept;    // descriptors of this process it keeps, at the same numbers
    bool other_user = false;  // as root: run as nobody, for whom permissions hold
};

// A setup that makes these changes to the environment, and no other.
inline ChildSetup with_env(EnvChanges env) {
    ChildSetup setup;
    setup.env = std::move(env);
    return setup;
}

// The user nobody, whom other_user runs as.
constexpr uid_t NOBODY = 65534;

class Child {
  public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child still running is killed (SIGKILL) and reaped, and its folder removed.
    ~Child();

    // Takes charge of a child this process forked itself to run the test's own code: it is
    // waited for, signalled and killed at the end of its scope as a spawned one is (it has no
    // output of its own to read).
    static Child adopt(pid_t pid);

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Whether it has ended, looked at without waiting. An ended child is reaped: its status
    // is kept, and no signal meant for it can reach a process that took its id since.
    bool ended();
    // Waits up to limit for it to end (without a limit: for as long as it takes); true when it
    // has ended.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
    // Waits up to limit for state() to hold, looking every `every`; false when the child ends
    // or the time is up first.
    bool wait_until(const std::function<bool()>& state, std::chrono::milliseconds limit,
                    std::chrono::milliseconds every = std::chrono::milliseconds(20));
    // Sends signal, unless it has ended; true when sent.
    bool signal(int signal);
    // Ends it: signal, then SIGKILL if it is not gone within grace. Its wait status.
    int end(int signal, std::chrono::milliseconds grace);

    // Once ended: its wait status, its exit status (-1 where a signal ended it), the largest
    // resident set it had (kilobytes).
    int wait_status() const { return wstatus_; }
    int exit_status() const;
    long max_rss_kb() const { return max_rss_kb_; }

    std::string out() const; // what it has written to its standard output
    std::string err() const; // and to its standard error

  private:
    friend Child spawn(const std::string&, const std::vector<std::string>&, const ChildSetup&);
    void release(); // kills it if it runs, removes its folder
    void forget();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int wstatus_ = 0;
    long max_rss_kb_ = 0;
    std::string folder_; // its standard output and error
};

// Starts program (a path, or a name looked up on the PATH the child gets) with args. A child
// that could not be started is one that ended at once with status 127.
Child spawn(const std::string& program, const std::vector<std::string>& args = {},
            const ChildSetup& setup = {});

// Where on `path` (this process's PATH where not given) the executable `name` is; "" where it is
// on none of it.
std::string find_on_path(const std::string& name, const char* path = nullptr);

// For a child started otherwise (a fork that runs the test's own code): waits up to `limit` for
// it, looking at it at least once; true when it has ended, its wait status then in `wstatus`.
bool wait_child(pid_t pid, std::chrono::milliseconds limit, int& wstatus);

// Ends such a child that is still running: `signal`, then SIGKILL if it is not gone within
// `grace`. Its wait status.
int end_child(pid_t pid, int signal, std::chrono::milliseconds grace);
