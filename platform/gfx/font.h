#pragma once
// Fonts: logical font records, the faces the layer knows and how names find them.
//
// A face name is looked up in the substitution table (Arial, Helvetica, Helv, MS Sans Serif
// go to Liberation Sans; Times New Roman, Times, MS Serif to Liberation Serif; Courier New,
// Courier, Fixedsys, Terminal to Liberation Mono; System to a bold sans; Small Fonts to
// Liberation Sans), then among the families of the font files known to the layer (the
// Liberation and DejaVu folders, and files registered later); an unknown name gets DejaVu
// Sans, an empty one picks by pitch and family (roman: serif, modern or fixed: mono, else
// sans). Heights: negative is the character (em) height in pixels, positive the cell height,
// 0 the default cell height of 16 pixels. Weight 550 and above takes the bold face, italic
// the italic face; a family without them gets emboldened or slanted glyphs. Glyphs are
// hinted automatically and rendered bilevel; advances are the design widths rounded to
// whole pixels. Escapement and orientation are ignored: text runs horizontally.

#include <functional>
#include <string_view>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

// The logical font record, in its classic 60-byte layout.
struct FontDesc {
    int32_t height = 0;
    int32_t width = 0; // average character width in pixels; 0: natural
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0; // 0 default (400), 400 normal, 700 bold, ... 1000
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strike_out = 0;
    uint8_t charset = 0;
    uint8_t out_precision = 0;
    uint8_t clip_precision = 0;
    uint8_t quality = 0;
    uint8_t pitch_and_family = 0;
    char face[32] = {}; // CP1252, NUL-terminated
};
static_assert(sizeof(FontDesc) == 60);

// A record with a face (cut to 31 bytes), a height and a weight.
FontDesc font_desc(std::string_view face, int height, int weight = 400);

GdiId font_create(const FontDesc& desc);
bool font_info(GdiId font, FontDesc* out);

// Registers the faces of a font file (TrueType or OpenType) under their family names; a file
// registered before answers true and adds nothing.
bool font_add_file(std::string_view path);
// Registers every font file of a folder; answers how many were taken.
int font_add_dir(std::string_view path);
// Lets a face name stand for a family (replacing an earlier entry for the name).
bool font_add_substitute(std::string_view face, std::string_view family);
// One call per face name the layer answers to (substitutes and real families), with a
// record at a default size and the font type bits (fonttype::); stops when f answers false.
void font_enum(const std::function<bool(const FontDesc&, uint32_t type)>& f);

} // namespace plat::gfx
