// font.cpp -- anti-aliased text from the DejaVu fonts through FreeType
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// In the order of FontFace, whose values index both this array and font_faces.
constexpr std::array<const char*, FONT_COUNT> FONT_FILES = {
    "DejaVuSans-Bold.ttf",
    "DejaVuSans.ttf",
    "DejaVuSerif-Bold.ttf",
};

// Shared by all the functions below: set by fonts_open, null again after fonts_close.
FT_Library font_library = nullptr;
std::array<FT_Face, FONT_COUNT> font_faces = {};

// Code points of a UTF-8 string; the texts here are ASCII and a few Latin-1 signs.
std::vector<std::uint32_t> decode_utf8(const std::string& text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c & 0xe0) == 0xc0 && i + 1 < text.size()) {
            // Five bits of the lead byte, then six of the next: c2 b7 gives (2 << 6) | 0x37 =
            // 0xb7, the middle dot.
            out.push_back(((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu));
            i += 2;
        } else {
            // Stray bytes, longer sequences and a lead byte at the very end land here. One byte is
            // consumed each time, so a three-byte character yields three question marks.
            out.push_back('?');
            i += 1;
        }
    }
    return out;
}

} // namespace

bool fonts_open(const std::string& dir) {
    if (FT_Init_FreeType(&font_library) != 0) {
        std::fprintf(stderr, "make_data: FreeType does not start\n");
        return false;
    }
    for (int f = 0; f < FONT_COUNT; ++f) {
        const std::string path = dir + "/" + FONT_FILES[f];
        if (FT_New_Face(font_library, path.c_str(), 0, &font_faces[f]) != 0) {
            std::fprintf(stderr,
                         "make_data: cannot load the font %s (install fonts-dejavu-core); "
                         "no images written\n",
                         path.c_str());
            // Null marks the face as not open, so fonts_close releases only the faces loaded
            // before it.
            font_faces[f] = nullptr;
            fonts_close();
            return false;
        }
    }
    return true;
}

// Faces go before the library that owns them. Each handle is nulled, so a call after a partial
// open, or a second call, does no harm.
void fonts_close() {
    for (FT_Face& face : font_faces) {
        if (face) {
            FT_Done_Face(face);
            face = nullptr;
        }
    }
    if (font_library) {
        FT_Done_FreeType(font_library);
        font_library = nullptr;
    }
}

// Works in two passes: each glyph is rendered at its pen position and kept, then the box around
// all the ink is found and the glyphs are merged into it. The fonts must be open.
Field text_field(FontFace which, const std::string& text, float pixel_height, float x_scale) {
    FT_Face face = font_faces[which];
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(pixel_height)));
    // 16.16 fixed point: an x_scale of 0.75 becomes 49152, while rows keep 0x10000, which is 1.
    FT_Matrix matrix = {static_cast<FT_Fixed>(std::lround(x_scale * 65536.0f)), 0, 0, 0x10000};
    FT_Vector origin = {0, 0};

    struct Glyph {
        int left, top;
        Field ink;
    };
    std::vector<Glyph> glyphs;
    long pen = 0; // 26.6 fixed point
    FT_UInt previous = 0;
    for (std::uint32_t code : decode_utf8(text)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern);
            // FreeType does not apply the transform to kerning, so it is scaled here; the advance
            // added below comes already transformed.
            pen += static_cast<long>(std::lround(kern.x * x_scale));
        }
        // The fractional pen position goes into the transform, so spacing stays even.
        origin.x = pen & 63;
        // Set before the load, which applies it to the outline.
        FT_Set_Transform(face, &matrix, &origin);
        // A glyph that fails to load is left out and moves neither pen nor previous.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        Glyph g;
        // The whole pixels of the pen; the rest is in the bitmap already. A pen of 100 is 1 pixel
        // here and 36/64 in origin.
        g.left = static_cast<int>(pen >> 6) + slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.ink = field_make(static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows));
        for (int y = 0; y < g.ink.height; ++y) {
            for (int x = 0; x < g.ink.width; ++x) {
                // Rows are pitch bytes apart, which need not equal the width.
                value(g.ink, x, y) = bitmap.buffer[y * bitmap.pitch + x] / 255.0f;
            }
        }
        glyphs.push_back(std::move(g));
        pen += slot->advance.x;
        previous = index;
    }

    int min_x = INT_MAX, max_x = INT_MIN, min_y = INT_MAX, max_y = INT_MIN;
    for (const Glyph& g : glyphs) {
        // A space has an advance but no ink, and must not stretch the box.
        if (g.ink.width == 0 || g.ink.height == 0) {
            continue;
        }
        min_x = std::min(min_x, g.left);
        max_x = std::max(max_x, g.left + g.ink.width);
        // bitmap_top counts upwards from the baseline, field rows downwards: a top of 20 with 26
        // rows spans -20 to 6.
        min_y = std::min(min_y, -g.top);
        max_y = std::max(max_y, -g.top + g.ink.height);
    }
    // No ink at all left the limits at their starting values.
    if (min_x > max_x) {
        return field_make(1, 1);
    }
    Field out = field_make(max_x - min_x, max_y - min_y);
    for (const Glyph& g : glyphs) {
        for (int y = 0; y < g.ink.height; ++y) {
            for (int x = 0; x < g.ink.width; ++x) {
                float& v = value(out, g.left - min_x + x, -g.top - min_y + y);
                // Neighbours may overlap after kerning, so coverage adds up, capped at 1.
                v = std::min(1.0f, v + value_at(g.ink, x, y));
            }
        }
    }
    return out;
}

Field text_field_fit(FontFace face, const std::string& text, float pixel_height, float x_scale,
                     int max_width) {
    Field ink = text_field(face, text, pixel_height, x_scale);
    while (ink.width > max_width && pixel_height > 4.0f) {
        // Ink 500 wide for a room of 400 scales the size by 0.8 * 0.99 = 0.792. The extra
        // hundredth makes every pass shrink, and a pass at most halves the size. At 4 rows or
        // below the loop ends, even if the ink is still too wide.
        pixel_height *= std::max(0.5f, float(max_width) / float(ink.width) * 0.99f);
        ink = text_field(face, text, pixel_height, x_scale);
    }
    return ink;
}
