/* exit_watch.c -- preloaded into demo-capture: watches the lines written to streams other
 * than standard output and error (the trace's) and tells, on standard error, of every one
 * written after the capture said why it failed ("demo-capture: ..."). A failure that ends
 * the run at once writes none; one that went out through the demo's way out again wrote the
 * trace's last lines ("audio ...", "exit ...") there. At the end it says how many lines it
 * saw before the failure, so that a test can tell it was watching at all. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int failed;        /* the capture has said why it fails */
static long lines_before; /* lines written before that */

typedef int (*vfprintf_fn)(FILE*, const char*, va_list);

static vfprintf_fn real_vfprintf(void) {
    static vfprintf_fn real;
    if (!real) {
        real = (vfprintf_fn)dlsym(RTLD_NEXT, "vfprintf");
    }
    return real;
}

static void say(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

static void watch(FILE* stream, const char* format) {
    if (stream == stderr || stream == stdout) {
        return;
    }
    if (!__atomic_load_n(&failed, __ATOMIC_SEQ_CST)) {
        __atomic_add_fetch(&lines_before, 1, __ATOMIC_SEQ_CST);
        return;
    }
    say("exit_watch: written after the failure: ");
    say(format);
    say("\n");
}

int vfprintf(FILE* stream, const char* format, va_list args) {
    watch(stream, format);
    return real_vfprintf()(stream, format, args);
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    if (stream == stderr) {
        char text[1024];
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (strstr(text, "demo-capture: ")) {
            __atomic_store_n(&failed, 1, __ATOMIC_SEQ_CST);
        }
    } else {
        watch(stream, format);
    }
    va_start(args, format);
    const int n = real_vfprintf()(stream, format, args);
    va_end(args);
    return n;
}

__attribute__((destructor)) static void tell_count(void) {
    char text[64];
    snprintf(text, sizeof text, "exit_watch: %ld lines before\n",
             __atomic_load_n(&lines_before, __ATOMIC_SEQ_CST));
    say(text);
}
