// main.cpp -- the entry point: video and OpenGL start-up, the first song, then the timeline
#include "display.h"
#include "music.h"
#include "prepare.h"
#include "sound/sound.h"
#include "program.h"
#include "timeline.h"
#include "window_watch.h"

#include <SDL.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// The three ways the video start-up can fail. The run then ends with status 1.
static constexpr const char* VIDEO_INIT_FAILED = "Fallo al inicializar el video: %s\n";
static constexpr const char* VIDEO_INFO_FAILED = "fallo al pedir info al video: %s\n";
static constexpr const char* VIDEO_MODE_FAILED = "Fallo de inicialización de video: %s\n";

// Video drivers that show nothing. Where there is no display (over SSH, on a server)
// SDL 2 falls back to its offscreen driver: the demo would play unseen and end as if it
// had been watched. They are fine when asked for by name, as a capture does.
static constexpr const char* HIDDEN_VIDEO_DRIVERS[] = {"offscreen", "dummy"};

[[noreturn]] static void video_failed(const char* format) {
    std::fprintf(stderr, format, SDL_GetError());
    demo_quit(1);
}

// SDL 2's own order of video drivers without Wayland, for a start where no Wayland
// compositor can be reached: libwayland would only complain on standard error (with no
// XDG_RUNTIME_DIR it prints "error: XDG_RUNTIME_DIR is invalid or not set in the
// environment." before the demo could say a word) and SDL would go on to the next driver.
static constexpr const char* VIDEO_DRIVERS_WITHOUT_WAYLAND = "x11,kmsdrm,offscreen,dummy";

// The variables that name SDL's drivers. SDL 2 matched their names in any case; SDL 3
// (under sdl2-compat) matches them exactly, and every driver's name is lower case there:
// "OFFSCREEN" would be "not available".
static constexpr const char* DRIVER_VARIABLES[] = {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"};

// Whether a Wayland compositor may be listening where libwayland looks for one: a
// connection handed down in WAYLAND_SOCKET, or the socket WAYLAND_DISPLAY names (wayland-0
// where it names none), inside XDG_RUNTIME_DIR unless the name is a path.
static bool wayland_socket_exists() {
    const char* handed = std::getenv("WAYLAND_SOCKET");
    if (handed && *handed) {
        return true;
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        name = "wayland-0";
    }
    std::string path = name;
    if (name[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) {
            return false;
        }
        path = std::string(runtime) + "/" + name;
    }
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The user's driver names in lower case, as every SDL matches them; the rest of what was
// asked for (the order, a list) stays as it was.
static void lower_case_driver_names() {
    for (const char* variable : DRIVER_VARIABLES) {
        const char* value = std::getenv(variable);
        if (!value) {
            continue;
        }
        std::string lowered = value;
        for (char& c : lowered) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lowered != value) {
            setenv(variable, lowered.c_str(), 1);
        }
    }
}

// Whether `asked` (the user's SDL_VIDEODRIVER, a comma-separated list, or null) names
// this driver.
static bool video_driver_asked_for(const char* asked, const char* driver) {
    const std::size_t length = std::strlen(driver);
    while (asked && *asked) {
        const std::size_t entry = std::strcspn(asked, ",");
        if (entry == length && strncasecmp(asked, driver, length) == 0) {
            return true;
        }
        asked += asked[entry] ? entry + 1 : entry;
    }
    return false;
}

// The driver SDL chose when it shows nothing and the user did not ask for it, else null.
static const char* video_driver_hidden(const char* asked) {
    char name[32] = "";
    if (!SDL_VideoDriverName(name, sizeof name)) {
        return nullptr;
    }
    for (const char* hidden : HIDDEN_VIDEO_DRIVERS) {
        if (strcasecmp(name, hidden) == 0 && !video_driver_asked_for(asked, hidden)) {
            return hidden;
        }
    }
    return nullptr;
}

int main(int, char**) {
    // A driver the user names is used as named; otherwise SDL's own order, without Wayland
    // where no compositor can be reached.
    lower_case_driver_names();
    const char* asked_env = std::getenv("SDL_VIDEODRIVER");
    const std::string asked = asked_env ? asked_env : "";
    if (asked.empty() && !wayland_socket_exists()) {
        setenv("SDL_VIDEODRIVER", VIDEO_DRIVERS_WITHOUT_WAYLAND, 1);
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        video_failed(VIDEO_INIT_FAILED);
    }
    if (const char* driver = video_driver_hidden(asked.c_str())) {
        SDL_SetError("no display (SDL fell back to its %s driver, which shows nothing)", driver);
        video_failed(VIDEO_INIT_FAILED);
    }
    // The SoundFont loads beside the window, the textures and the rehearsal of the scenes'
    // state; music_play's FSOUND_Init, with the same arguments, takes the synthesizer up.
    sound_prepare(MUSIC_RATE, MUSIC_CHANNELS);
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info) {
        video_failed(VIDEO_INFO_FAILED);
    }
    const int bpp = info->vfmt->BitsPerPixel; // the display's current depth
    const int desktop_width = info->current_w;
    const int desktop_height = info->current_h;

    // The results of the attribute requests are not looked at: SDL picks the
    // nearest mode it has.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, bpp, SDL_OPENGL | SDL_FULLSCREEN)) {
        video_failed(VIDEO_MODE_FAILED);
    }
    window_fill_desktop(desktop_width, desktop_height);
    window_watch();
    SDL_ShowCursor(SDL_DISABLE);

    display_init(SCREEN_WIDTH, SCREEN_HEIGHT);
    // The driver's code for the scenes up to the still is made now, for the rest in the still.
    prepare_draws();
    timeline_still_work(prepare_still_draws);
    music_play("data/bb.mid");

    // Loading the textures and the first song is not part of the sequence:
    // the timeline reads its start time only now.
    timeline_run();
}
