/* fopen_trace.c -- preloaded into a program: appends "PATH OK" for every fopen
 * and every open to the file named by $FOPEN_TRACE (OK is 1 when the file
 * opened), so a test can tell which data files an installed program found,
 * without a debugger. The images are opened with open, without blocking. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static FILE* (*real_fopen)(const char*, const char*);

static void trace(const char* path, int ok) {
    if (!real_fopen) {
        real_fopen = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    }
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
    if (!real_fopen) {
        real_fopen = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    }
    FILE* file = real_fopen(path, mode);
    trace(path, file != NULL);
    return file;
}

/* The mode argument is there only with O_CREAT or O_TMPFILE. */
static int traced_open(const char* name, const char* path, int flags, va_list args) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        mode = va_arg(args, mode_t);
    }
    int (*real_open)(const char*, int, ...) =
        (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    const int fd = real_open(path, flags, mode);
    trace(path, fd >= 0);
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = traced_open("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = traced_open("open64", path, flags, args);
    va_end(args);
    return fd;
}
