/*
 * Decodes the glyph resource into a table and draws or measures score signs from it with the music
 * font. Loading runs font first, then table, then normalise_glyph_table, which derives the head
 * widths from the rounded boxes. Drawing and measuring index the same table and pass their results
 * through the scale hook of the current staff metrics. During a drag, glyphs go through an
 * off-screen bitmap that is copied inverting, so that bitmap has to exist by then. The table,
 * bitmap, drag flag and last font selection are plain globals without locking.
 */
#include "score/glyph_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "platform/base/paths.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/font.h"
#include "platform/res/lres.h"
#include "platform/win/resources/module_res.h"
#include "score/score_least.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/drawing/scaling.h"
#include "shell/start/shell_state.h"

GlyphRecord* glyphTable = nullptr;

// The first number indexes glyphTable without a range check in normalise_glyph_table, so it must
// stay below kGlyphCount. The second is a sum of stem bits: 9 is 0x01 + 0x08, a plain stem both up
// and down.
const int16_t kNoteheadTable[kNoteHeads][2] = {
    {7, 0},    {8, 9},    {9, 9},    {75, 34},  {161, 9},  {77, 34},  {76, 9},   {79, 9},
    {86, 36},  {81, 18},  {82, 9},   {83, 9},   {93, 34},  {94, 34},  {133, 34}, {85, 34},
    {160, 34}, {87, 36},  {80, 18},  {104, 0},  {105, 9},  {106, 9},  {84, 34},  {126, 9},
    {162, 10}, {163, 10}, {164, 17}, {165, 17}, {166, 34},
};
int16_t blackHeadWidth = 0;
int16_t smallBlackHeadWidth = 0;
int16_t headWidthDifference[kNoteHeads] = {};

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr int32_t kInvertingCopy = 3;     // not-XOR: white leaves the screen, black inverts it

plat::gfx::GdiId glyphBitmap{};
// The size bitmap_size reports for the created bitmap, not the size asked for; clearing uses it to
// cover the whole bitmap.
int16_t glyphBitmapSize[2] = {0, 0};
bool dragFeedback = false;

// The cast back to 16 bits keeps the sign: bytes 01 2C give 300, FF F0 give -16.
int16_t big_endian(const uint8_t* at) { return int16_t(uint16_t(at[0] << 8 | at[1])); }

// The gate before an index taken from a caller: it covers both a table that is not loaded and a
// glyph number out of range.
bool in_table(int16_t glyph) { return glyphTable != nullptr && glyph >= 0 && glyph < kGlyphCount; }

// Scales in place. Without a metrics record or a hook the values stay in table units.
void scale_values(int16_t* values, int16_t count)
{
    const StaffMetrics* m = current_staff_metrics();
    if (m != nullptr && m->scale != nullptr)
        m->scale(m, values, count);
}

FontRecord font_of(const StaffMetrics* m)
{
    const StaffMetrics* r = m != nullptr ? m : &defaultStaffMetrics;
    FontRecord font{r->fontNumber, r->fontSize, r->fontStyle};
    // A scaled record keeps the default font record; its signs are drawn at its own size, as
    // its boxes are measured: the size goes through its hook, in whole pixels.
    if (r->scale != nullptr) {
        int16_t size = font.height;
        r->scale(r, &size, 1);
        // Rounds to the nearest multiple of 16, halves up: 200 becomes 208 (13 pixels), 199
        // becomes 192 (12 pixels).
        font.height = int16_t((size + 8) / 16 * 16);
    }
    return font;
}

// The glyph drawn into the off-screen bitmap and copied inverting, with the character cell's
// top at the bitmap's top.
void draw_glyph_inverting(const GlyphRecord& g, int16_t x, int16_t y)
{
    // Without the bitmap nothing appears, but draw_glyph still answers the advance, so the layout
    // of a drag does not depend on it.
    if (!glyphBitmap)
        return;
    begin_bitmap_drawing(glyphBitmap);
    select_brush(kBrushWhite);
    // The bitmap still holds the glyph drawn before; without clearing, both would be copied to the
    // screen.
    fill_rect(ClassicRect{0, 0, glyphBitmapSize[0], glyphBitmapSize[1]});
    select_score_font();
    // The glyph is drawn this far down in the bitmap and the copy is moved up by as much, so the
    // drawing point lands on y. With an ascent of 40, lift is 39 and y = 100 copies to 61; bitmap
    // row 39 falls on 100.
    const int16_t lift = int16_t(font_metrics.ascent - 1);
    set_textcolor(kBlack, kWhite);
    draw_char(char(g.code & 0xFF), 0, lift);
    end_bitmap_drawing();
    set_draw_mode(kInvertingCopy);
    set_back_color(kWhite);
    draw_bitmap(glyphBitmap, x, int16_t(y - lift));
    set_draw_mode(0);
}

}  // namespace

int16_t load_glyph_table_from(const uint8_t* bytes, size_t size)
{
    // The old table goes before the new bytes are checked, so a refused block also leaves no
    // table.
    free_glyph_table();
    if (bytes == nullptr || size < kGlyphRecordBytes)
        return 0;
    // The block always holds every glyph, so that a short resource cannot send a lookup
    // past its end: the records it lacks stay empty.
    auto* table = static_cast<GlyphRecord*>(Malloc(int32_t(kGlyphCount * sizeof(GlyphRecord))));
    if (table == nullptr)
        return 0;
    std::memset(table, 0, kGlyphCount * sizeof(GlyphRecord));
    // A trailing part of a record is ignored and surplus records are cut off: 25 bytes give 2
    // records.
    const size_t records = std::min(size / kGlyphRecordBytes, size_t(kGlyphCount));
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* at = bytes + i * kGlyphRecordBytes;
        const int16_t code = big_endian(at);
        if (code <= 0)
            break;    // this record ends the table
        table[i] = GlyphRecord{code, big_endian(at + 2), big_endian(at + 4), big_endian(at + 6), big_endian(at + 8)};
    }
    // Published only once filled, so a failed allocation leaves the pointer null.
    glyphTable = table;
    return 1;
}

// The answer comes from looking for the face, not from adding the file: a face registered earlier
// counts even when the folder or file cannot be found.
int16_t register_music_font()
{
    char folder[512];
    if (get_program_folder(folder, sizeof folder) != nullptr) {
        std::string path = folder;
        if (!path.empty() && path.back() != '\\') path += '\\';
        if (const auto host = plat::fs::host_path(path + kMusicFontFile)) plat::gfx::font_add_file(*host);
    }
    bool known = false;
    plat::gfx::font_enum([&](const plat::gfx::FontDesc& desc, uint32_t) {
        // Each call overwrites the flag, so a match has to end the enumeration; answering false
        // does that.
        known = std::strcmp(desc.face, kMusicFontFace) == 0;
        return !known;
    });
    return known ? 1 : 0;
}

int16_t load_score_glyphs()
{
    // The font comes first: without it the glyph codes have nothing to draw them, and the resource
    // is not read.
    if (register_music_font() == 0)
        return 0;
    load_glyph_table();
    return glyphTable != nullptr ? 1 : 0;
}

void load_glyph_table()
{
    const std::span<const uint8_t> bytes = plat::win::find_resource(
        plat::ModuleRef{uint32_t(program_instance)}, plat::res::ResName(kGlyphResource), plat::res::ResType::RawData);
    if (!bytes.empty())
        load_glyph_table_from(bytes.data(), bytes.size());
}

void free_glyph_table()
{
    Mfree(glyphTable);
    // Cleared so that in_table refuses glyph numbers until the next load.
    glyphTable = nullptr;
}

void normalise_glyph_table()
{
    if (glyphTable == nullptr)
        return;
    // Stops at the first empty record. Right edges go to the nearest multiple of 16: 100 becomes
    // 96, 105 becomes 112. Left edges stay as they are.
    for (int16_t i = 0; i < kGlyphCount && glyphTable[i].code >= 1; ++i)
        glyphTable[i].right = int16_t((glyphTable[i].right + 8) / 16 * 16);
    const GlyphRecord& black = glyphTable[kGlyphBlackHead];
    const GlyphRecord& small = glyphTable[kGlyphSmallBlackHead];
    // Taken after the rounding loop, since the widths must match the edges that drawing uses. Left
    // 0 and right 160 give 10 pixels.
    blackHeadWidth = int16_t((black.right - black.left) / 16);
    smallBlackHeadWidth = int16_t((small.right - small.left) / 16);
    // Uses blackHeadWidth, so it has to follow it; the blank then takes the same room as a black
    // head.
    glyphTable[kGlyphBlank].right = int16_t(glyphTable[kGlyphBlank].left + blackHeadWidth * 16);
    for (int i = 0; i < kNoteHeads; ++i) {
        const GlyphRecord& head = glyphTable[kNoteheadTable[i][0]];
        // Negative for a head narrower than the black one.
        headWidthDifference[i] = int16_t((head.right - head.left) / 16 - blackHeadWidth);
    }
}

int16_t get_glyph_box(int16_t glyph, ClassicRect* out)
{
    if (!in_table(glyph) || out == nullptr)
        return 0;
    const GlyphRecord& g = glyphTable[glyph];
    // Scaled in a copy, so the table keeps its unscaled values for the next metrics record.
    int16_t box[4] = {g.left, g.top, g.right, g.bottom};
    scale_values(box, 4);
    *out = ClassicRect{box[0], box[1], box[2], box[3]};
    return 1;
}

int16_t draw_glyph(int16_t glyph, int16_t x, int16_t y)
{
    if (!in_table(glyph))
        return 0;
    const GlyphRecord& g = glyphTable[glyph];
    select_score_font();
    if (dragFeedback) {
        draw_glyph_inverting(g, x, y);
    } else {
        // A glyph lies over the staff lines: its cell's background is left as it is, whatever
        // mode the drawing before it (a beam, a selection) left behind.
        const plat::gfx::DcId dc = draw_device();
        // The mode is read and put back around the one character, so drawing that follows finds
        // the device as it was.
        const plat::gfx::BkMode kept = dc ? plat::gfx::set_bk_mode(dc, plat::gfx::BkMode::Transparent) : plat::gfx::BkMode{};
        draw_char(char(g.code & 0xFF), x, y);
        if (dc)
            plat::gfx::set_bk_mode(dc, kept);
    }
    // The advance comes from the table's box rather than from the font, so it agrees with
    // get_glyph_box.
    int16_t width = int16_t(g.right - g.left);
    scale_values(&width, 1);
    return width;
}

namespace {

// The music font selected last, and what its selection depended on: a glyph drawn after
// another of the same size selects nothing again.
struct SelectedMusicFont {
    // The value of font_selection_serial() right after the selection made here; a different value
    // means the remembered selection no longer counts.
    uint32_t serial = 0;
    plat::gfx::DcId device{};
    FontRecord font{};
    ScaleRatio scale{};
    int16_t scaling = 0;
    int16_t printing = 0;
};
SelectedMusicFont selectedMusicFont;

void select_music_font(FontRecord font)
{
    const ScalingState& st = scaling_state();
    SelectedMusicFont& last = selectedMusicFont;
    if (last.serial == font_selection_serial() && last.device == draw_device() && last.font.number == font.number &&
        last.font.height == font.height && last.font.width == font.width && last.scale == st.scale &&
        last.scaling == st.scaling_active && last.printing == printing)
        return;
    // select_font gets a copy, so the font remembered below is the one that was asked for.
    FontRecord record = font;
    select_font(&record);
    // The serial is read after select_font; read before it, a selection that advances the serial
    // would never match again.
    last = SelectedMusicFont{font_selection_serial(), draw_device(), font, st.scale, st.scaling_active, printing};
}

}  // namespace

void select_score_font() { select_music_font(font_of(current_staff_metrics())); }

void select_default_score_font() { select_music_font(font_of(&defaultStaffMetrics)); }

void create_glyph_bitmap()
{
    // An existing bitmap is kept, so repeated calls create only one.
    if (glyphBitmap)
        return;
    glyphBitmap = create_bitmap_for_rect(ClassicRect{0, 0, kGlyphBitmapWidth, kGlyphBitmapHeight}, false);
    if (!glyphBitmap)
        return;
    bitmap_size(glyphBitmap, glyphBitmapSize);
    begin_bitmap_drawing(glyphBitmap);
    select_brush(kBrushWhite);
    fill_rect(ClassicRect{0, 0, glyphBitmapSize[0], glyphBitmapSize[1]});
    end_bitmap_drawing();
}

void delete_glyph_bitmap()
{
    if (glyphBitmap)
        delete_gdi_object(glyphBitmap);
    glyphBitmap = {};
    // With the handle and size cleared, inverting drawing does nothing until create_glyph_bitmap
    // runs again.
    glyphBitmapSize[0] = glyphBitmapSize[1] = 0;
}

plat::gfx::GdiId glyph_bitmap() { return glyphBitmap; }

void set_drag_feedback_mode(bool on) { dragFeedback = on; }

bool drag_feedback_mode() { return dragFeedback; }
