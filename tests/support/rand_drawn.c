/* rand_drawn.c -- preloaded into a program: draws on the C library's rand() before the
 * program's main, as a library's start-up or a graphics driver's shader compiler may, so
 * a test can tell whether what the program makes depends on rand()'s state. The count
 * comes from $RAND_DRAWS (1000 when unset). */
#include <stdlib.h>

__attribute__((constructor)) static void draw_on_rand(void) {
    const char* count = getenv("RAND_DRAWS");
    const long draws = count && *count ? strtol(count, NULL, 10) : 1000;
    for (long i = 0; i < draws; ++i) {
        (void)rand();
    }
}
