// list_calls.cpp -- the glCallList log: the wrapper the linker puts in glCallList's place
#include "list_calls.h"

#include "seam.h"

namespace {

std::vector<ListCall> log;
bool recording = false;

} // namespace

void list_calls_start() {
    log.clear();
    recording = true;
}

void list_calls_stop() {
    recording = false;
}

const std::vector<ListCall>& list_calls() {
    return log;
}

DEMO_SEAM(glCallList);
extern "C" void __wrap_glCallList(GLuint list) {
    if (recording) {
        log.push_back({gl_state_now(), list});
    }
    __real_glCallList(list);
}
