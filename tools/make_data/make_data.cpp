// make_data.cpp -- writes the demo's 25 images and 4 songs into a data directory
//
// usage: make_data OUT_DIR
// Everything is drawn and composed from code: the same source gives the same bytes.
#include "make_data.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "make_data: cannot create %s: %s\n", dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    if (!make_images(dir) || !make_songs(dir)) {
        return 1;
    }
    return 0;
}
