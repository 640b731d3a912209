// make_data.h -- the generator of the demo's images and songs
#pragma once

#include <string>

// Each writes its files into dir (which exists) and returns false on a write failure.
bool make_images(const std::string& dir);
bool make_songs(const std::string& dir);
