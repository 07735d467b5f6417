#pragma once
// Fonts and text output of the classic layer. Callers name fonts by small records (a font
// number and a size): the number picks an entry of the program's font table (which travels
// in song files) or one of the built-in fonts (150/161 small, 151 bold and 153 normal dialog
// fonts, 154 chord symbols, 156 music symbols, 162 Arial, 163 Times New Roman). The font is
// selected into the drawing state of shell/drawing/drawing_context.h and released with it.
// Also the list of the system's installed faces that the score editor's text styles choose
// from, and every text output and measuring call of the layer. User-interface thread only.

#include <cstdint>
#include "platform/base/export.h"
#include "platform/gfx/font.h"
#include "song/model/classic_geometry.h"

// One entry of the font table, as song files store it.
struct FontEntry {
    int16_t number;        // 1-based: entry i holds number i + 1
    uint8_t charset;
    uint8_t pitch_family;
    char face[32];         // NUL-terminated
};
static_assert(sizeof(FontEntry) == 36);

// What callers pass: width 0 lets the system choose the width.
struct FontRecord {
    int16_t number;
    int16_t height;
    int16_t width;
};
static_assert(sizeof(FontRecord) == 6);

struct FontTable {
    FontEntry* entries = nullptr;  // through Malloc; null when there is no table
    int16_t count = 0;
    int16_t default_number = 2;
    char default_face[32] = {};
};
extern FontTable font_table;

inline constexpr int16_t kFontSmall = 150;
inline constexpr int16_t kFontSmall2 = 161;
inline constexpr int16_t kFontDialogBold = 151;
inline constexpr int16_t kFontDialog = 153;
inline constexpr int16_t kFontChords = 154;
inline constexpr int16_t kFontMusic = 156;
inline constexpr int16_t kFontArial = 162;
inline constexpr int16_t kFontTimes = 163;

// The five standard records by position (1 and 2 are the same record).
extern FontRecord* const standard_fonts[5];

// 0 western, 1 Japanese, 2 Chinese, 3 Korean (from the locale's primary language).
extern int16_t language_variant;

// The metrics of the last selected font.
struct FontMetrics {
    int32_t height;
    int32_t ascent;
    int32_t descent;
    int32_t internal_leading;
    int32_t external_leading;
};
extern FontMetrics font_metrics;

// The installed faces: names (33 bytes each, a TrueType face with the byte 0xDF in front),
// pointers at each name (for list boxes) and entries whose name points behind that byte.
struct InstalledFont {
    const char* name;
    uint8_t charset;
    uint8_t pitch_family;
};
inline constexpr uint8_t kTrueTypeMark = 0xDF;
inline constexpr int kInstalledNameBytes = 33;
inline constexpr int kMaxInstalledFonts = 32766;
struct InstalledFontList {
    char* names = nullptr;
    char** pointers = nullptr;
    InstalledFont* entries = nullptr;  // count + 1 entries
    int16_t count = 0;
};
extern InstalledFontList installed_fonts;

// Style bits of set_font_style and the text style records.
inline constexpr uint16_t kStyleBold = 0x1;
inline constexpr uint16_t kStyleItalic = 0x4;
inline constexpr uint16_t kStyleUnderline = 0x8;
inline constexpr uint16_t kStyleStrikeOut = 0x40;
inline constexpr uint16_t kStyleEllipse = 0x4000;
inline constexpr uint16_t kStyleFrame = 0x8000;

// A score text style as the sample drawing reads it: size in points and style bits.
struct TextStyleRecord {
    int16_t height;
    uint16_t style;
};

// Width and height in device units.
struct TextExtent {
    int16_t width;
    int16_t height;
};

// ---- Font table and language

void setup_language_fonts();
void init_font_table(int16_t count);
void free_font_table();

// ---- Selecting fonts

void set_font_style(uint16_t style);
// May write the default number and width 0 back into the record.
bool select_font(FontRecord* record);
void select_font_size(int16_t size);
void select_default_font();
void release_font();
// Changes whenever this layer selects or releases a font, so that a caller that keeps "my font
// is still selected" can tell when another drawing (another window, another device) took its
// place. Never 0.
uint32_t font_selection_serial();
bool select_installed_font(const InstalledFont& entry, int16_t height, uint16_t style);

// ---- Installed fonts

int16_t build_installed_font_list();
void free_installed_font_list();
// index is 1-based; -1 when the table cannot take the face.
int16_t font_number_for_installed(int16_t index);
int16_t installed_index_for_font(int16_t number, int16_t n);
void draw_font_sample(const InstalledFont& entry, const TextStyleRecord& style, const ClassicRect& rect);

// ---- Text output

// Exported to modules: y is the lowest pixel row of characters standing on the base line.
LUMISEL_EXPORT_C void draw_string(const char* text, int16_t x, int16_t y);
void draw_text_mnemonic(const char* text, int16_t x, int16_t y);
void draw_char(char character, int16_t x, int16_t y);
void draw_text_centered(const ClassicRect& rect, const char* text);
// code: vertical part code div 4 (0 top, 1 bottom, 2 centre), horizontal code mod 4 (0 left,
// 1 right, 2 and 3 centre).
bool draw_text_aligned(const ClassicRect& rect, const char* text, int16_t code);
// The point is the top left of the text cell (device units).
void text_out(const ClassicPoint& point, const char* text, bool mnemonic);

// ---- Measuring

void text_extent(const char* text, TextExtent& out);
void text_extent_trimmed(const char* text, TextExtent& out);
void text_extent_mnemonic(const char* text, TextExtent& out);
void text_bounds(const char* text, ClassicRect& out);
