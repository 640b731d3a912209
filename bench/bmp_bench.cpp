// bmp_bench.cpp -- decoding the demo's 25 images: our BMP reader against SDL_LoadBMP plus a
// conversion
//
// Reads the 25 files of the texture set from the build folder's data/ when
// they are all there; otherwise writes 25 stand-ins of the usual sizes and
// depths into a temporary folder. Both readers get the same files in the same
// run, and must agree on every texel before any timing counts.
#include "assets/bmp.h"
#include "assets/textures.h"
#include "bmp_craft.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct BenchImage {
    std::string path;
    std::string kind; // "24-bit 256x256", ...
};

// The stand-ins: mostly 256 x 256 true colour, some palette images, a few
// large and small ones, as the demo's set has.
struct StandIn {
    int count;
    int side;
    int bpp;
};
constexpr StandIn STAND_INS[] = {{14, 256, 24}, {5, 256, 8}, {3, 512, 24}, {2, 64, 24}, {1, 64, 8}};

std::vector<std::uint8_t> stand_in(int side, int bpp, int seed) {
    BmpCraft c;
    c.width = side;
    c.height = side;
    c.bpp = static_cast<std::uint16_t>(bpp);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::uint32_t r = (x * 3 + seed * 17) & 255, g = (y * 5 + seed) & 255,
                                b = ((x ^ y) + seed * 7) & 255;
            values[static_cast<std::size_t>(y) * side + x] =
                bpp == 8 ? (r ^ g ^ b) : (r << 16 | g << 8 | b);
        }
    }
    if (bpp == 8) {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < 256; ++i) {
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7)});
        }
        c.palette = bmp_palette(rgb, false);
        c.colors_used = 256;
    }
    c.bits = bmp_pack(side, side, bpp, values);
    return bmp_craft(c);
}

std::string describe(const std::vector<std::uint8_t>& file) {
    if (file.size() < 30 || file[14] != 40) {
        return "other";
    }
    const int width = file[18] | file[19] << 8;
    const int height = file[22] | file[23] << 8;
    const int bpp = file[28];
    const int compression = file[30];
    return std::to_string(bpp) + "-bit" + (compression == 1 ? " RLE8" : "") + " " +
           std::to_string(width) + "x" + std::to_string(height);
}

std::vector<std::uint8_t> read_all(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        std::fclose(file);
    }
    return bytes;
}

std::string stand_in_dir; // set when the stand-ins were written, removed at the end

const std::vector<BenchImage>& bench_images() {
    static std::vector<BenchImage> images;
    if (!images.empty()) {
        return images;
    }
    bool all_there = true;
    for (const TextureFile& file : TEXTURE_FILES) {
        all_there =
            all_there && access((std::string(DEMO_BUILD_DIR) + "/" + file.path).c_str(), R_OK) == 0;
    }
    if (all_there) {
        for (const TextureFile& file : TEXTURE_FILES) {
            const std::string full = std::string(DEMO_BUILD_DIR) + "/" + file.path;
            images.push_back({full, describe(read_all(full))});
        }
        std::fprintf(stderr, "bmp_bench: the demo's own 25 images from %s/data\n", DEMO_BUILD_DIR);
        return images;
    }
    char dir[] = "/tmp/bmp_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        return images;
    }
    int seed = 0;
    for (const StandIn& s : STAND_INS) {
        for (int i = 0; i < s.count; ++i, ++seed) {
            const std::string path = std::string(dir) + "/image" + std::to_string(seed) + ".bmp";
            const std::vector<std::uint8_t> file = stand_in(s.side, s.bpp, seed);
            bmp_write_file(path, file);
            images.push_back({path, describe(file)});
        }
    }
    stand_in_dir = dir;
    std::fprintf(stderr, "bmp_bench: 25 stand-in images in %s\n", dir);
    return images;
}

// SDL's way: load, convert to packed 24-bit RGB, copy the rows bottom row first.
RgbImage* sdl_decode(const char* path) {
    SDL_Surface* loaded = SDL_LoadBMP(path);
    if (!loaded) {
        return nullptr;
    }
    SDL_PixelFormat rgb24{};
    rgb24.BitsPerPixel = 24;
    rgb24.BytesPerPixel = 3;
    rgb24.Aloss = 8;
    rgb24.Gshift = 8;
    rgb24.Bshift = 16;
    rgb24.Rmask = 0x0000FF; // bytes R, G, B in memory on a little-endian machine
    rgb24.Gmask = 0x00FF00;
    rgb24.Bmask = 0xFF0000;
    rgb24.alpha = 255;
    SDL_Surface* converted = SDL_ConvertSurface(loaded, &rgb24, SDL_SWSURFACE);
    SDL_FreeSurface(loaded);
    if (!converted) {
        return nullptr;
    }
    auto* image = static_cast<RgbImage*>(std::malloc(sizeof(RgbImage)));
    const std::size_t row_bytes = static_cast<std::size_t>(converted->w) * 3;
    image->width = converted->w;
    image->height = converted->h;
    image->texels = static_cast<std::uint8_t*>(std::malloc(row_bytes * converted->h));
    SDL_LockSurface(converted);
    const auto* pixels = static_cast<const std::uint8_t*>(converted->pixels);
    for (int row = 0; row < converted->h; ++row) {
        std::memcpy(image->texels + row * row_bytes,
                    pixels + static_cast<std::size_t>(converted->h - 1 - row) * converted->pitch,
                    row_bytes);
    }
    SDL_UnlockSurface(converted);
    SDL_FreeSurface(converted);
    return image;
}

// Both readers give the same texels for every file, or the figures mean nothing.
bool readers_agree(benchmark::State& state) {
    static std::string disagreement = "unchecked";
    if (disagreement == "unchecked") {
        disagreement.clear();
        for (const BenchImage& image : bench_images()) {
            RgbImage* ours = bmp_decode(image.path.c_str());
            RgbImage* sdl = sdl_decode(image.path.c_str());
            const bool same =
                ours && sdl && ours->width == sdl->width && ours->height == sdl->height &&
                std::memcmp(ours->texels, sdl->texels,
                            static_cast<std::size_t>(ours->width) * ours->height * 3) == 0;
            image_free(ours);
            image_free(sdl);
            if (!same && disagreement.empty()) {
                disagreement = "the readers disagree on " + image.path;
            }
        }
    }
    if (!disagreement.empty()) {
        state.SkipWithError(disagreement.c_str());
        return false;
    }
    return true;
}

void decode_set(benchmark::State& state, RgbImage* (*decode)(const char*),
                const std::string& kind) {
    if (!readers_agree(state)) {
        return;
    }
    std::vector<const BenchImage*> set;
    for (const BenchImage& image : bench_images()) {
        if (image.kind.rfind(kind, 0) == 0) { // every image whose kind begins so
            set.push_back(&image);
        }
    }
    if (set.empty()) {
        state.SkipWithError(("no image of kind " + kind + "...").c_str());
        return;
    }
    std::int64_t texel_bytes = 0;
    for (auto _ : state) {
        for (const BenchImage* image : set) {
            RgbImage* decoded = decode(image->path.c_str());
            benchmark::DoNotOptimize(decoded->texels);
            texel_bytes += static_cast<std::int64_t>(decoded->width) * decoded->height * 3;
            image_free(decoded);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
    state.SetBytesProcessed(texel_bytes);
    state.SetLabel(std::to_string(set.size()) + " files");
}

// The reader as the texture set calls it, with the whole allowance.
RgbImage* ours_decode(const char* path) {
    return bmp_decode(path);
}

// Each set decoded by both readers; "" is every image, otherwise the images
// whose kind begins so.
BENCHMARK_CAPTURE(decode_set, Ours_AllImages, ours_decode, std::string(""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_set, Sdl_AllImages, sdl_decode, std::string(""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_set, Ours_24bit, ours_decode, std::string("24-bit"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_set, Sdl_24bit, sdl_decode, std::string("24-bit"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_set, Ours_8bit, ours_decode, std::string("8-bit"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_set, Sdl_8bit, sdl_decode, std::string("8-bit"))
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const BenchImage& image : bench_images()) {
        if (!stand_in_dir.empty()) {
            std::remove(image.path.c_str());
        }
    }
    if (!stand_in_dir.empty()) {
        std::remove(stand_in_dir.c_str());
    }
    return 0;
}
