/* fopen_trace.c -- preloaded into a program: appends "PATH OK" for every fopen
 * to the file named by $FOPEN_TRACE (OK is 1 when the file opened), so a test
 * can tell which data files an installed program found, without a debugger. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real_fopen)(const char*, const char*);
    if (!real_fopen) {
        real_fopen = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    }
    FILE* file = real_fopen(path, mode);
    const char* trace_path = getenv("FOPEN_TRACE");
    if (trace_path && *trace_path) {
        FILE* trace = real_fopen(trace_path, "a");
        if (trace) {
            fprintf(trace, "%s %d\n", path, file != NULL);
            fclose(trace);
        }
    }
    return file;
}
