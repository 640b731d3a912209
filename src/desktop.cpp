// desktop.cpp -- a window made whole where X has no window manager
#include "display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>

// On X11 SDL 2 makes a fullscreen window by asking the window manager for it
// (_NET_WM_STATE_FULLSCREEN), and from then on takes the window for the size of the
// desktop; sdl12-compat draws the 800 x 600 picture scaled to that size. With no window
// manager nobody carries the request out: the window keeps its windowed size in the middle
// of the screen and shows only the lower left of the scaled picture. There the demo does
// what the window manager would have done, and gives its window the whole desktop.
void window_fill_desktop(int desktop_width, int desktop_height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (desktop_width <= 0 || desktop_height <= 0 || SDL_GetWMInfo(&info) != 1 ||
        info.subsystem != SDL_SYSWM_X11) {
        return; // not on X11: the window system sizes the window itself
    }
    if (info.info.x11.lock_func) {
        info.info.x11.lock_func();
    }
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    XWindowAttributes own{};
    XWindowAttributes root{};
    // A window manager is the one client that redirects the root window's children.
    if (XGetWindowAttributes(display, window, &own) &&
        XGetWindowAttributes(display, own.root, &root) &&
        !(root.all_event_masks & SubstructureRedirectMask) &&
        (own.width != desktop_width || own.height != desktop_height)) {
        // SDL put the window in the middle of its display; the display starts half the
        // difference of the two sizes before it.
        const int x = std::clamp(own.x - (desktop_width - own.width) / 2, 0,
                                 std::max(0, root.width - desktop_width));
        const int y = std::clamp(own.y - (desktop_height - own.height) / 2, 0,
                                 std::max(0, root.height - desktop_height));
        XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(desktop_width),
                          static_cast<unsigned>(desktop_height));
        XSync(display, False);
    }
    if (info.info.x11.unlock_func) {
        info.info.x11.unlock_func();
    }
}
