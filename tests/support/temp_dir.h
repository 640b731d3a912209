// temp_dir.h -- the tests' one temporary folder: fresh and empty, in TMPDIR, removed when the
// test program ends; and the reading back of what was written there
#pragma once

#include <string>

// A fresh, empty folder in the temporary folder (TMPDIR, /tmp where it names none), removed
// with all it holds when the test program ends; `name`, where given, goes into the folder's
// name, to tell whose it is. scripts/test.sh gives the run a TMPDIR of its own and fails when
// anything is left in it.
std::string make_temp_dir(const std::string& name = "");

// Removes path and all it holds when the test program ends.
void remove_at_exit(const std::string& path);

// The whole of a file; "" where it cannot be read.
std::string read_text(const std::string& path);
