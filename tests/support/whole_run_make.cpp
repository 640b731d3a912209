// whole_run_make.cpp -- makes the shared whole run (support/whole_run.h) before the tests that
// read it: the CTest fixture whole_run
#include "whole_run.h"

int main() {
    return whole_run_make();
}
