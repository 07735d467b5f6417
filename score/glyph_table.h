#pragma once
// The music glyph table: glyph numbers 0..180 name the score's signs; each record says which
// character of the music font draws the sign and how large its box is (score units, 1/16
// pixel at 100 %, y down, relative to the drawing point). Every score sign is drawn and
// measured through get_glyph_box and draw_glyph. The table comes from the program's raw data
// resource 100 (181 records of five big-endian 16-bit values) at score start-up.
// User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

struct GlyphRecord {
    int16_t code;             // character of the music font (low byte)
    int16_t left;
    int16_t top;
    int16_t right;            // the advance is right - left
    int16_t bottom;
};

constexpr int16_t kGlyphCount = 181;
constexpr size_t kGlyphRecordBytes = 10;
constexpr uint16_t kGlyphResource = 100;
constexpr int16_t kGlyphBlank = 126;
constexpr int16_t kGlyphBlackHead = 9;
constexpr int16_t kGlyphSmallBlackHead = 106;
constexpr int kNoteHeads = 29;

// Null until loaded; always kGlyphCount records when loaded (a short resource leaves the
// records it lacks empty, code 0).
extern GlyphRecord* glyphTable;

// Note head index -> head glyph and the stem attachment bits (stem up: 0x01 plain, 0x02 at
// the head's top, 0x04 at its bottom; stem down: 0x08, 0x10, 0x20).
extern const int16_t kNoteheadTable[kNoteHeads][2];
// After normalisation: widths in pixels, and each head's width less the black head's.
extern int16_t blackHeadWidth;
extern int16_t smallBlackHeadWidth;
extern int16_t headWidthDifference[kNoteHeads];

// The music font "Lumora" (tools/fontgen builds it beside the program): registers the file
// with the font layer; 1 when the face is known to it (also when registered earlier).
constexpr const char* kMusicFontFile = "Lumora.otf";
constexpr const char* kMusicFontFace = "Lumora";
int16_t register_music_font();
// The start-up's load: the music font and the glyph table; 1 when both are there, else 0
// (and no table).
int16_t load_score_glyphs();

// From the program's resource; a missing resource or a refused block leaves the table null.
void load_glyph_table();
// The same from the bytes of a resource: 1 loaded, 0 nothing to load or no memory.
int16_t load_glyph_table_from(const uint8_t* bytes, size_t size);
void free_glyph_table();
// Once after loading: right edges to whole pixels, the head widths, the blank glyph one
// black head wide.
void normalise_glyph_table();

// 1 with the glyph's box (through the current metrics' scale hook), 0 for a glyph outside
// 0..180 or no table (the rectangle is left alone).
int16_t get_glyph_box(int16_t glyph, ClassicRect* out);
// Draws the glyph with its drawing point at x, y and answers its advance (scaled as the
// box); 0 and nothing drawn for a glyph outside 0..180 or no table.
int16_t draw_glyph(int16_t glyph, int16_t x, int16_t y);
// The music font of the current metrics record, and of the default record.
void select_score_font();
void select_default_score_font();

// The off-screen bitmap of drag feedback (50 x 350, white), while a score window is open.
constexpr int16_t kGlyphBitmapWidth = 50;
constexpr int16_t kGlyphBitmapHeight = 350;
void create_glyph_bitmap();
void delete_glyph_bitmap();
plat::gfx::GdiId glyph_bitmap();
// While a drag shows its feedback, glyphs are drawn inverting, so a second drawing at the
// same place removes them.
void set_drag_feedback_mode(bool on);
bool drag_feedback_mode();
