// x_server.h -- an Xvfb server of the test's own, started and proven reachable before use
//
// Xvfb picks a free display number itself (-displayfd) and writes it once it listens (read to
// its newline: a pipe closed after the number alone makes Xvfb quit); the
// server is then opened with XOpenDisplay, as SDL opens it, before the test is handed the
// display. The server runs with -noreset: an X server resets when its last client leaves and
// drops every connection it has accepted but not yet set up, so the probe's own disconnect
// could shut out the program under test when it connected before the server had read the
// probe's close (seen under load: SDL's X11 driver then fails and SDL falls back to offscreen).
// A server that dies, never writes its number or cannot be opened is replaced by a
// fresh one, up to three in all: on a busy machine with many X servers coming and going
// (parallel tests, other jobs) that is the environment failing, not the demo. What every
// server wrote goes into log() for the failure message.
#pragma once

#include "child.h"

#include <string>

class XServer {
  public:
    // Starts `xvfb` (a path) with one screen (Xvfb's -screen 0 geometry: WxHxD), no TCP
    // listener and no reset. No window manager runs on it.
    explicit XServer(const std::string& xvfb, const std::string& screen = "800x600x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ready() const { return display_ >= 0; } // started and opened by a client
    std::string display() const;                 // ":N" for DISPLAY
    bool reachable() const;                      // a client can open the display now
    std::string log() const;                     // what the servers wrote, and what failed
    pid_t pid() const { return server_.pid(); }  // the server's process

  private:
    bool start_one(const std::string& xvfb);
    void stop_one();

    Child server_;
    int display_ = -1;
    std::string screen_;
    std::string log_;
};

// Starts the real demo at `demo_path` on `display`, in the build folder, as a user's desktop
// would: SDL picks X11 by itself (no video driver named, no test settings) and there is no
// sound card. `environment` is set first.
Child x_server_start_demo(const char* demo_path, const std::string& display,
                          const EnvChanges& environment = {});
