// picture_files.h -- known pictures as PPM files, files read back, and shell commands run, for the
// BMP tests
#pragma once

#include "demo_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A picture as a PPM holds it: rows top to bottom, packed RGB.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> rgb;
};

// The picture's rows bottom row first, as the reader gives them.
inline std::vector<std::uint8_t> bottom_up(const Picture& picture) {
    const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
    std::vector<std::uint8_t> out;
    for (int y = picture.height - 1; y >= 0; --y) {
        out.insert(out.end(), picture.rgb.begin() + y * row, picture.rgb.begin() + (y + 1) * row);
    }
    return out;
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        std::fclose(file);
    }
    return bytes;
}

inline void write_ppm(const std::string& path, const Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file);
    std::fclose(file);
}

// Parses a binary PPM with maxval 255; false when it is not one.
inline bool parse_ppm(const std::vector<std::uint8_t>& bytes, Picture* picture) {
    int width = 0, height = 0, maxval = 0, consumed = 0;
    const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 ||
        maxval != 255 || width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t start = static_cast<std::size_t>(consumed) + 1; // one whitespace byte
    const std::size_t size = static_cast<std::size_t>(width) * height * 3;
    if (bytes.size() != start + size) {
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->rgb.assign(bytes.begin() + start, bytes.end());
    return true;
}

// A fresh empty directory for one test's files, removed when the test program ends.
inline std::string scratch_dir(const std::string& name) {
    return make_temp_dir("bmp_" + name);
}

// Runs a shell command; its exit status, or -1 when it did not exit normally.
inline int run_command(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
