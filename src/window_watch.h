// window_watch.h -- the demo's window destroyed by another X client ends the run as a close does
#pragma once

// Watches the window SDL_SetVideoMode made, where it is an X11 window; elsewhere does nothing.
void window_watch();

// Whether the X server has said that the window no longer exists.
bool window_destroyed();
