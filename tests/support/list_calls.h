// list_calls.h -- a log of every glCallList a frame step makes, with the GL state it was made in
//
// A test links the list_calls library, which wraps glCallList at link time; the log
// fills only between list_calls_start and list_calls_stop.
#pragma once

#include "gl_test.h"

#include <SDL_opengl.h>

#include <vector>

struct ListCall : GlState {
    GLuint list;
};

// Empties the log and records every later call into it.
void list_calls_start();

// Stops recording; the log keeps what it holds.
void list_calls_stop();

// The calls recorded since the last list_calls_start, in order.
const std::vector<ListCall>& list_calls();
