// textures.h -- the 25 images of the demo, decoded at start-up and kept as GL textures
#pragma once

#include "bmp.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

// Texture slots in load order; the scenes bind textures[slot].
enum TextureSlot : int {
    TEX_LOGO,
    TEX_SPEC,
    TEX_FONDO1,
    TEX_COCO1,
    TEX_COCO2,
    TEX_COCO1_MASK,
    TEX_COCO2_MASK,
    TEX_C1,
    TEX_C2,
    TEX_C3,
    TEX_C4,
    TEX_C5,
    TEX_C6,
    TEX_NIEBLA,
    TEX_PART,
    TEX_HOJA,
    TEX_SPECIAL,
    TEX_MURTO,
    TEX_KADRY,
    TEX_BRETHMUN,
    TEX_DABE,
    TEX_FERK,
    TEX_FONDOM,
    TEX_TALVURI,
    TEX_MIVO,
    TEXTURE_COUNT
};

// Each slot's file, relative to the working directory: one row per slot, in slot order.
struct TextureFile {
    TextureSlot slot;
    const char* path;
};
inline constexpr TextureFile TEXTURE_FILES[] = {
    {TEX_LOGO, "data/logo.bmp"},
    {TEX_SPEC, "data/spec.bmp"},
    {TEX_FONDO1, "data/fondo1.bmp"},
    {TEX_COCO1, "data/coco1.bmp"},
    {TEX_COCO2, "data/coco2.bmp"},
    {TEX_COCO1_MASK, "data/coco1mask.bmp"},
    {TEX_COCO2_MASK, "data/coco2mask.bmp"},
    {TEX_C1, "data/c1.bmp"},
    {TEX_C2, "data/c2.bmp"},
    {TEX_C3, "data/c3.bmp"},
    {TEX_C4, "data/c4.bmp"},
    {TEX_C5, "data/c5.bmp"},
    {TEX_C6, "data/c6.bmp"},
    {TEX_NIEBLA, "data/niebla.bmp"},
    {TEX_PART, "data/part.bmp"},
    {TEX_HOJA, "data/hoja.bmp"},
    {TEX_SPECIAL, "data/Special.bmp"},
    {TEX_MURTO, "data/Murto.bmp"},
    {TEX_KADRY, "data/Kadry.bmp"},
    {TEX_BRETHMUN, "data/Brethmun.bmp"},
    {TEX_DABE, "data/Dabe.bmp"},
    {TEX_FERK, "data/Ferk.bmp"},
    {TEX_FONDOM, "data/fondoM.bmp"},
    {TEX_TALVURI, "data/talvuri.bmp"},
    {TEX_MIVO, "data/mivo.bmp"},
};
static_assert(std::size(TEXTURE_FILES) == TEXTURE_COUNT, "one file for every texture slot");

constexpr bool texture_files_in_slot_order() {
    for (int slot = 0; slot < TEXTURE_COUNT; ++slot) {
        if (TEXTURE_FILES[slot].slot != slot) {
            return false;
        }
    }
    return true;
}
static_assert(texture_files_in_slot_order(), "TEXTURE_FILES[slot] is the row of slot");

// GL texture names, indexed by TextureSlot; zero until textures_load.
extern std::uint32_t textures[TEXTURE_COUNT];

// Decodes path into a new image (free it with image_free); null, silently, when
// the file does not exist. A file that exists but cannot be opened, read or
// decoded gets the reader's message, as does an image of more than max_texels
// texels ("Out of memory.").
RgbImage* image_load(const char* path, std::size_t max_texels = SIZE_MAX);

// The most texels the decoded images of the texture set may hold together:
// some twenty times what the demo's own images take, and a small part of any
// machine that runs it.
constexpr std::size_t TEXTURE_TEXEL_BUDGET = std::size_t(32) << 20;

// Decodes all 25 images, uploads them as textures and frees the images.
// A slot whose image is missing or undecodable, or would take the images past
// TEXTURE_TEXEL_BUDGET, gets a placeholder texture.
void textures_load();
