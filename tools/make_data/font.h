// font.h -- anti-aliased text from the DejaVu fonts through FreeType
#pragma once

#include "raster.h"

#include <string>

enum FontFace : int { FONT_SANS_BOLD, FONT_SANS, FONT_SERIF_BOLD, FONT_COUNT };

// Opens every face from dir; false, after a message, when one is missing or unreadable.
bool fonts_open(const std::string& dir);
void fonts_close();

// The ink of text as a field cropped to its inked box. pixel_height is the
// em size in rows; x_scale narrows (below 1) or widens the glyphs, to make up
// for an image that is shown stretched.
Field text_field(FontFace face, const std::string& text, float pixel_height, float x_scale);

// As text_field, at the largest size up to pixel_height whose ink fits max_width.
Field text_field_fit(FontFace face, const std::string& text, float pixel_height, float x_scale,
                     int max_width);
