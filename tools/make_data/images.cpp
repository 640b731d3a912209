// images.cpp -- the demo's 25 images (not yet drawn)
#include "make_data.h"

bool make_images(const std::string&) { return true; }
