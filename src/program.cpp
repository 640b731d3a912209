// program.cpp -- the program's life once it runs: the event pump, the Escape key, the one way out
#include "program.h"

#include "music.h"
#include "sound/sound.h"

#include <SDL.h>

#include <cstdlib>

void handle_key(const SDL_keysym* key) {
    if (key->sym == SDLK_ESCAPE) {
        demo_quit();
    }
}

void pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            handle_key(&event.key.keysym);
            break;
        case SDL_QUIT:
            demo_quit();
        default:
            break; // key releases and everything else change nothing
        }
    }
}

void demo_quit(int status) {
    SDL_ShowCursor(SDL_ENABLE);
    FMUSIC_FreeSong(current_song); // earlier songs are left to the process exit
    FSOUND_Close();
    SDL_Quit();
    std::exit(status);
}
