/* fopen_trace.c -- preloaded into a program: appends "PATH OK" for every fopen
 * and every open to the file named by $FOPEN_TRACE (OK is 1 when the file
 * opened), so a test can tell which data files an installed program found,
 * without a debugger. (The songs are opened with open, not fopen: without
 * blocking, to be checked as regular files before they are read.) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

static FILE* real_fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) {
        real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    }
    return real(path, mode);
}

static void trace_open(const char* path, int ok) {
    const char* trace_path = getenv("FOPEN_TRACE");
    if (trace_path && *trace_path) {
        FILE* trace = real_fopen(trace_path, "a");
        if (trace) {
            fprintf(trace, "%s %d\n", path, ok);
            fclose(trace);
        }
    }
}

FILE* fopen(const char* path, const char* mode) {
    FILE* file = real_fopen(path, mode);
    trace_open(path, file != NULL);
    return file;
}

static int traced_open(const char* symbol, const char* path, int flags, mode_t mode) {
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
    const int fd = real(path, flags, mode);
    trace_open(path, fd >= 0);
    return fd;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return traced_open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return traced_open("open64", path, flags, mode);
}
