// window_watch.cpp -- the demo's window destroyed by another X client (`xdotool windowclose`,
// XDestroyWindow from anyone) ends the run as a window close does
//
// After the window is gone, the next request on it (SDL's, Mesa's swap) comes back as an X
// error. Xlib's default handler prints five lines about it and exits with status 1, from inside
// whatever call met it; SDL 2's own handler, installed with its video, restores the display's
// mode and hands every error on to that default. The demo's handler goes in front of both: an
// error about its own window that says the window does not exist is the sign it was destroyed,
// and is remembered for the event pump to end the run; every other error goes on as before.
#include "window_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

static struct WindowWatchState {
    Display* display = nullptr; // SDL's connection, and the window on it
    Window window = 0;
    int glx_errors = -1;                // GLX's first error code on that display; -1: no GLX
    XErrorHandler previous = nullptr;   // the handler before the demo's (SDL's)
    std::atomic<bool> destroyed{false}; // set from the handler, on whichever thread met it
} watch;

namespace {

// GLX's own error codes for a drawable or window that does not exist (GLX 1.4, glxproto.h).
constexpr int GLX_BAD_DRAWABLE = 2;
constexpr int GLX_BAD_CURRENT_WINDOW = 11;
constexpr int GLX_BAD_WINDOW = 12;

// Whether the error says that a window or drawable does not exist.
bool names_no_window(const XErrorEvent& error) {
    const int code = error.error_code;
    if (code == BadWindow || code == BadDrawable) {
        return true;
    }
    const int glx = watch.glx_errors >= 0 ? code - watch.glx_errors : -1;
    return glx == GLX_BAD_DRAWABLE || glx == GLX_BAD_CURRENT_WINDOW || glx == GLX_BAD_WINDOW;
}

int on_x_error(Display* display, XErrorEvent* error) {
    if (display == watch.display && names_no_window(*error)) {
        // The demo's own window first; then whatever SDL asks on the way (it walks up from the
        // window to its parent, which its failed query left as none) is the same loss.
        if (error->resourceid == watch.window) {
            watch.destroyed = true;
        }
        if (watch.destroyed) {
            return 0;
        }
    }
    return watch.previous ? watch.previous(display, error) : 0;
}

} // namespace

void window_watch() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) {
        return; // not on X11: a window system without Xlib's exit on error
    }
    if (info.info.x11.lock_func) {
        info.info.x11.lock_func();
    }
    watch.display = info.info.x11.display;
    watch.window = info.info.x11.window;
    int opcode = 0;
    int event = 0;
    int error = 0;
    watch.glx_errors = XQueryExtension(watch.display, "GLX", &opcode, &event, &error) ? error : -1;
    watch.previous = XSetErrorHandler(on_x_error);
    if (info.info.x11.unlock_func) {
        info.info.x11.unlock_func();
    }
}

bool window_destroyed() {
    return watch.destroyed;
}
