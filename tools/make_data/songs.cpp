// songs.cpp -- the demo's 4 songs (not yet composed)
#include "make_data.h"

bool make_songs(const std::string&) { return true; }
