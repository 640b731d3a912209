// program.cpp -- the program's life once it runs: the event pump, the Escape key, the one way out
#include "program.h"

#include "music.h"
#include "sound/sound.h"
#include "window_watch.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

void handle_key(const SDL_keysym* key) {
    if (key->sym == SDLK_ESCAPE) {
        demo_quit();
    }
}

void pump_events() {
    if (window_destroyed()) {
        demo_quit(); // another client destroyed the window: as a close
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            handle_key(&event.key.keysym);
            break;
        case SDL_QUIT:
            demo_quit();
            break;
        default:
            break; // key releases and everything else change nothing
        }
    }
}

void demo_quit(int status) {
    SDL_ShowCursor(SDL_ENABLE);
    FMUSIC_FreeSong(current_song); // earlier songs are left to the process exit
    FSOUND_Close();
    // A sound server that stopped answering holds a thread inside SDL's audio: SDL_Quit would
    // end the audio too and wait for it for ever, and exit's handlers run beside it. A window
    // another client destroyed would be destroyed again by SDL_Quit, whose X errors about it
    // come back after SDL has put Xlib's own handler back (five lines, status 1). Either way
    // the window, the OpenGL context and the server connections end with the process; what
    // stdio holds is written first.
    if (sound_device_abandoned() || window_destroyed()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    SDL_Quit();
    std::exit(status);
}
