// signals.h -- what ends the capture from outside its own code: SIGINT, SIGTERM and SIGHUP
// (a stop at the next frame), a crash, memory running out, a library's exit
#pragma once

// Installs the handlers: the stop signals (unless the capture was started with them
// ignored), SIGALRM, the crashes, SIGPIPE ignored, and operator new's handler. First thing
// at start-up, before the demo starts SDL (which then leaves them alone instead of turning
// them into a quit event the virtual event queue would never see).
void signals_install();

// Whether standard error is a terminal: the handlers' messages then end a progress line.
void signals_on_terminal(bool terminal);

// The frames folder the capture made, which a handler removes when it ends the capture;
// null once it is the user's to keep. The string must stay as it is meanwhile.
void signals_made_folder(const char* path);

// From here on, an exit that did not say it was planned is a library's (libgomp's, when it
// cannot start a thread), and ends the capture as a failure (exit 1) with everything it
// began removed. Registered with atexit: call it after every static object is made, so
// that it runs before they go.
void signals_watch_library_exits();

// Every exit of the capture's own and of the demo's says so first.
void signals_exit_planned();
