// signals.cpp -- the handlers: a stop signal asks for a stop at the next frame, and a
// second later ends the capture wherever it is; a crash, memory that ran out or a library's
// exit end it at once. Each removes what the capture began, with calls safe in a handler.
#include "signals.h"

#include "capture.h"
#include "ffmpeg_pipe.h"
#include "output.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// For the handlers: the frames folder the capture made, removed again when it fails, and
// whether standard error is a terminal. Atomics that need no lock, like every variable a
// handler shares: a handler runs on whichever thread the system picks among those that do
// not block the signal (the encoder's, FluidSynth's, ...), beside the main thread.
struct {
    std::atomic<const char*> made_frames_dir{nullptr};
    std::atomic<bool> on_terminal{false};
    // For on_library_exit: the exit said it was planned (every exit of the demo's, through
    // the capture's exit hook, and of the capture's own does).
    std::atomic<bool> exit_planned{false};
} signals;
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// SIGINT, SIGTERM or SIGHUP: the capture stops at the next frame, or at the next look
// any wait of its own takes (see output.h). The first signal counts; errno is left as the
// interrupted code had it.
void on_signal(int signal) {
    const int saved_errno = errno;
    int none = 0;
    if (capture_stop_signal.compare_exchange_strong(none, signal)) {
        alarm(1);
    }
    errno = saved_errno;
}

// A second after the signal the capture still runs: it is somewhere none of its looks
// reach (the demo's own start-up, a library's wait). It ends here, as it would have.
void on_alarm(int) {
    if (capture_stop_signal == 0) { // not the capture's own: a stop asked from outside
        on_signal(SIGALRM);
        return;
    }
    ffmpeg_kill_now();
    output_discard_all_now();
    if (const char* dir = signals.made_frames_dir.load()) {
        rmdir(dir);
    }
    static const char message[] = "\ndemo-capture: interrupted\n";
    const std::size_t skip = signals.on_terminal ? 0 : 1; // the newline ends a progress line
    [[maybe_unused]] const ssize_t n =
        write(STDERR_FILENO, message + skip, sizeof message - 1 - skip);
    _exit(EXIT_SIGNALLED + capture_stop_signal.load());
}

// A signal the capture was started with ignored (SIGHUP under nohup, SIGINT for a
// script's cmd &) stays ignored, as it does for any program that does not ask for it.
bool ignored_at_start(int signal) {
    struct sigaction was{};
    return sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN;
}

// The capture cannot go on (memory has run out, the demo crashed, a library ended the
// process): like on_alarm, everything it began goes, then it ends with status. Safe in a
// signal handler and on any thread.
[[noreturn]] void abandon(const char* message, std::size_t length, int status) {
    ffmpeg_kill_now();
    output_discard_all_now();
    if (const char* dir = signals.made_frames_dir.load()) {
        rmdir(dir);
    }
    const std::size_t skip = signals.on_terminal ? 0 : 1; // the newline ends a progress line
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message + skip, length - skip);
    _exit(status);
}

// operator new found no memory, on whichever thread.
void out_of_memory() {
    static const char message[] = "\ndemo-capture: out of memory\n";
    abandon(message, sizeof message - 1, EXIT_NO_MEMORY);
}

// A crash: inside Mesa this is how an allocation that failed ends.
void on_crash(int signal) {
    char message[] = "\ndemo-capture: the demo crashed (signal NN: out of memory, or a fault in "
                     "a library)\n";
    char* number = std::strstr(message, "NN");
    number[0] = static_cast<char>('0' + signal / 10 % 10);
    number[1] = static_cast<char>('0' + signal % 10);
    abandon(message, sizeof message - 1, EXIT_NO_MEMORY);
}

// exit called from inside a library (libgomp's, when it cannot start a thread), which
// passes the capture's own ways out by: what was begun goes all the same.
void on_library_exit() {
    if (!signals.exit_planned) {
        static const char message[] = "\ndemo-capture: a library ended the demo\n";
        abandon(message, sizeof message - 1, EXIT_DEMO_FAILED);
    }
}

void handle_failures() {
    std::set_new_handler(out_of_memory);
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER; // a fault in the handler ends it as it would
    action.sa_handler = on_crash;
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
}

void handle_signals() {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_signal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (!ignored_at_start(signal)) {
            sigaction(signal, &action, nullptr);
        }
    }
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    // A write to an ffmpeg or a reader that is gone fails instead.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace

void signals_install() {
    handle_failures();
    handle_signals();
}

void signals_on_terminal(bool terminal) {
    signals.on_terminal = terminal;
}

void signals_made_folder(const char* path) {
    signals.made_frames_dir = path;
}

void signals_exit_planned() {
    signals.exit_planned = true;
}

void signals_watch_library_exits() {
    std::atexit(on_library_exit);
}
