#pragma once
// Text output and measuring with the DC's selected font. Strings are CP1252 bytes.
// Glyphs are drawn bilevel (no smoothing) in the text colour, whatever the binary raster
// operation; in the opaque background mode the text cell is first filled with the
// background colour. Sizes are pixels (logical units of the only mapping mode).

#include <span>
#include <string>
#include <string_view>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

// The text metrics record, in its classic 56-byte layout.
struct TextMetrics {
    int32_t height = 0; // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internal_leading = 0; // height - em height
    int32_t external_leading = 0;
    int32_t ave_char_width = 0;
    int32_t max_char_width = 0;
    int32_t weight = 0;
    int32_t overhang = 0;
    int32_t digitized_aspect_x = 0;
    int32_t digitized_aspect_y = 0;
    uint8_t first_char = 0;
    uint8_t last_char = 0;
    uint8_t default_char = 0;
    uint8_t break_char = 0;
    uint8_t italic = 0;
    uint8_t underlined = 0;
    uint8_t struck_out = 0;
    // Family in the high nibble; bit 0 set means variable pitch (the classic sense), bit 2
    // a TrueType font.
    uint8_t pitch_and_family = 0;
    uint8_t charset = 0;
};
static_assert(sizeof(TextMetrics) == 56);

constexpr uint8_t kTmVariablePitch = 0x01;
constexpr uint8_t kTmTrueType = 0x04;

// At (x, y) under the DC's text alignment (or at the current position with ta::UpdateCp,
// which then moves).
bool text_out(DcId dc, int x, int y, std::string_view text);
// eto::Opaque fills rect with the background colour, eto::Clipped clips to it; dx, when
// given, holds one advance per character.
bool ext_text_out(DcId dc, int x, int y, uint32_t options, const Rect* rect, std::string_view text,
                  std::span<const int> dx = {});
bool text_extent(DcId dc, std::string_view text, Size* out);
// Also how many characters fit in max_width (when fit is given) and the extent after each
// character (when partial is given; as many entries as fit).
bool text_extent_ex(DcId dc, std::string_view text, int max_width, int* fit, std::span<int> partial, Size* out);
bool text_metrics(DcId dc, TextMetrics* out);
// Advance widths of the codes first..last into out (which holds last - first + 1).
bool char_widths(DcId dc, uint32_t first, uint32_t last, std::span<int> out);
std::string text_face(DcId dc);
int set_text_char_extra(DcId dc, int extra);

// Formatted text in a rectangle (dt:: flags). An "&" underlines the next character and is
// not shown, "&&" shows one "&" (unless dt::NoPrefix). Answers the height of the text, or
// with dt::VCenter or dt::Bottom the offset from rect->top to the bottom of the text; with
// dt::CalcRect only measures, setting rect->right and rect->bottom.
int draw_text(DcId dc, std::string_view text, Rect* rect, uint32_t format);

} // namespace plat::gfx
