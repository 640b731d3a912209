// output.h -- the capture's output files, made so that a capture that fails or is
// interrupted leaves every path as it found it
//
// Each output is written to a new temporary file beside the path it is meant for and
// renamed over that path only when the whole capture has succeeded. A path that exists
// and is not a regular file (a device such as /dev/null, a FIFO) is written in place and
// never removed. Every write is bounded: it waits on the file at most OUTPUT_POLL_MS at
// a time and gives up once the capture has been asked to stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

// The signal that asked the capture to stop (SIGINT, SIGTERM, SIGHUP), or 0. Set by its
// handler, on whatever thread that runs; every wait of the capture's own, on any thread,
// looks at it at least every OUTPUT_POLL_MS.
extern std::atomic<int> capture_stop_signal;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
constexpr int OUTPUT_POLL_MS = 100;

struct OutputTemp; // the temporary file, as the signal handler sees it

struct Output {
    std::string path;   // absolute, as the user named it
    std::string target; // the file renamed over at the end: path, or where a link at path leads
    std::string temp;   // the temporary file beside target; empty when written in place
    int fd = -1;
    int error = 0;          // the first error (an errno) of a write through stream()
    bool streaming = false; // a FIFO or the like: it cannot seek
    OutputTemp* registered = nullptr;
};

// The path a file at path really is, as far as its folders exist: links followed (so that
// the finished file replaces what a link leads to and not the link, and a link that leads
// nowhere yet makes the file it names, as a shell's > does), "." and ".." taken out. Two
// outputs whose paths resolve alike are one file.
std::string output_resolved(const std::string& path);

// Makes the process fit to write files: descriptors 0 to 2 open (on /dev/null where they
// were closed), and a write past the limit of file size an error (EFBIG) rather than a
// signal that kills. First thing at start-up, before anything is opened.
void output_prepare();

// Whether path can take an output file: a new path in a folder we may write (a link that
// leads nowhere yet makes the file it names), an existing regular file that may be
// replaced as a shell's > would write it (writable by us, EACCES otherwise) and that a
// rename can replace (EBUSY for a mount point such as a bind-mounted file, EPERM for
// another user's file in a sticky folder), or something else that is written in place.
// False with errno set when it cannot; it makes nothing. An MP4 cannot go to a FIFO or a
// socket: ffmpeg seeks in it to put its index first.
bool output_check(const std::string& path, bool needs_seek);

// Whether path can take a folder of pictures: an existing folder we may write, or a new
// one in such a folder. False with errno set; it makes nothing.
bool output_check_folder(const std::string& path);

// Makes the temporary file (or opens path in place, waiting for a FIFO's reader). The
// temporary gets the owner (as root), the group and the mode of the file it will replace.
// False with errno set; EINTR when a signal asked the capture to stop meanwhile.
bool output_open(Output& out);

// Writes all of data, waiting as the file needs; false with errno set (EINTR when a
// signal asked the capture to stop).
bool output_write(Output& out, const void* data, std::size_t size);

// The output as a stdio stream whose writes are bounded as output_write's; its first
// error stays in out.error. Closing the stream closes the file. Null with errno set.
std::FILE* output_stream(Output& out);

// Closes the file if it is still open; false with errno set when that fails.
bool output_close(Output& out);

// Puts the finished file in its place (renames the temporary file over target).
bool output_commit(Output& out);

// Closes the file and removes the temporary file, if any; a file written in place stays.
void output_discard(Output& out);

// Removes every temporary file not yet committed or discarded. Safe in a signal handler.
void output_discard_all_now();
