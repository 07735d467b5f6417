/*
 * Builds one font description at a time, makes a font from it and selects it into the current
 * device, where the text routines then measure and draw with it. A selection first releases the
 * previous font, then fills the shared description, and create_and_select stores the metrics from
 * which base lines and bounds are computed. A style given to set_font_style counts for the next
 * select_font alone. Faces come from a numbered table that can grow and from a list of installed
 * fonts that feeds it. setup_language_fonts has to run before init_font_table, because the
 * language variant decides the table's first faces.
 */
#include "shell/drawing/fonts.h"

#include <cmath>
#include <cstring>
#include <string>
#include "framework/core/message_box.h"
#include "platform/gfx/gfx.h"
#include "services/memory.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/drawing/scaling.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"

namespace pg = plat::gfx;

FontTable font_table;
int16_t language_variant = 0;
// Metrics of the font last selected into a device, in device pixels. They keep their old values
// when a selection fails or there is no device.
FontMetrics font_metrics = {};
InstalledFontList installed_fonts;

namespace {

// Number, height and width. The built-in numbers pass the height on unchanged, while a number that
// falls through to table_font has its height read as points.
FontRecord g_small{kFontSmall, 11, 4};
FontRecord g_bold{kFontDialogBold, 13, 5};
FontRecord g_normal{kFontDialog, 13, 5};
FontRecord g_arial{4, 8, 0};

// The font description being built, the font made from it and the device's own font.
pg::FontDesc g_desc;
pg::GdiId g_font;
bool g_font_created = false;
// Filled by the first selection after a release and emptied by release_font, so it holds the font
// the device had before this code touched it.
pg::GdiId g_saved_font;
// True between set_font_style and the end of the next selection; table_font reads it to decide
// whether the weight and the style flags survive.
bool g_style_pending = false;
// Changes with each release and each successful creation, so a caller that kept an earlier value
// can tell that its measurements may be stale.
uint32_t g_selection_serial = 1;

void next_selection_serial()
{
    // Zero is skipped when the counter wraps, so 0 is free to mean "no selection seen yet".
    if (++g_selection_serial == 0)
        g_selection_serial = 1;
}

// The local faces of the Japanese and Chinese variants, as their code pages spell them.
constexpr char kJapaneseFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr char kChineseFace[] = "\xB2\xD3\xA9\xFA\xC5\xE9";
constexpr uint8_t kJapaneseCharset = 128;
constexpr uint8_t kChineseCharset = 136;

constexpr uint8_t kPrecisionString = 1;
constexpr uint8_t kPrecisionStroke = 3;
constexpr uint8_t kClipStroke = 2;

bool local_variant() { return language_variant == 1 || language_variant == 2; }
// Call this and local_charset only after local_variant() said yes: anything but variant 1 gets the
// Chinese answer, including 0 and 3.
const char* local_face() { return language_variant == 1 ? kJapaneseFace : kChineseFace; }
uint8_t local_charset() { return language_variant == 1 ? kJapaneseCharset : kChineseCharset; }

void set_face(char (&face)[32], const char* name)
{
    // Names longer than 31 bytes are cut. strncpy does not terminate a cut name, hence the
    // explicit 0 in the last byte.
    std::strncpy(face, name, sizeof face - 1);
    face[sizeof face - 1] = 0;
}

// The number given must be the entry's index plus one, because table_entry finds entries by
// position and not by this field.
void fill_entry(FontEntry& entry, int16_t number, const char* face, uint8_t charset, uint8_t pitch)
{
    entry.number = number;
    entry.charset = charset;
    entry.pitch_family = pitch;
    std::memset(entry.face, 0, sizeof entry.face);
    set_face(entry.face, face);
}

int device_dpi_y()
{
    const pg::DcId dc = draw_device();
    // Without a device, or when it reports nothing usable, 96 dots per inch stand in, which also
    // keeps the height from becoming 0.
    const int dpi = dc ? pg::dc_caps(dc, pg::Cap::LogPixelsY) : 0;
    return dpi > 0 ? dpi : 96;
}

// A size in points as a character height in device pixels (negative).
int32_t points_to_height(int32_t points)
{
    // For example 12 points at 96 dpi give 12 * 96 / 72 = 16, so -16; 8 points give 10.67, rounded
    // to -11.
    return -int32_t(std::lround(double(points) * device_dpi_y() / 72.0));
}

// Table and installed fonts: with scaling active the sizes are scaled; during a print run
// through a scale of 1/16, so that the record's sizes are divided by 16.
void scale_font_size(int16_t& height, int16_t& width)
{
    if (!scaling_is_active())
        return;
    if (printing != 0) {
        // The pushed scale is put back by pop_scale below, so the drawing that follows still runs
        // at the caller's own scale.
        push_scale();
        set_scale(ScaleRatio{1, 16, 1, 16});
    }
    height = scale_y(height);
    width = scale_x(width);
    if (printing != 0)
        pop_scale();
}

// The caller sets the western face first and the local variants replace it here. Weight, italic,
// underline and strike-out are left alone, so a style from set_font_style can still show. The
// sizes are not scaled.
void built_in_sizes(const FontRecord& record, uint8_t western_pitch)
{
    g_desc.height = record.height;
    g_desc.width = record.width;
    g_desc.clip_precision = kClipStroke;
    g_desc.quality = 0;
    if (local_variant()) {
        set_face(g_desc.face, local_face());
        g_desc.out_precision = kPrecisionStroke;
        g_desc.pitch_and_family = 0x31;
        g_desc.charset = local_charset();
    } else {
        g_desc.out_precision = kPrecisionString;
        g_desc.pitch_and_family = western_pitch;
        g_desc.charset = pg::charset::Ansi;
    }
}

void symbol_font(const FontRecord& record, const char* face, int32_t weight)
{
    int16_t height = record.height, width = record.width;
    if (scaling_is_active()) {
        height = scale_y(height);
        width = scale_x(width);
    }
    set_face(g_desc.face, face);
    // The sign chooses what the height measures, as in GDI: positive is the whole cell, negative
    // the character without internal leading. A scaled height of 20 goes out as -20 on screen and
    // as 20 in a print run.
    g_desc.height = printing != 0 ? height : -height;
    g_desc.width = width;
    g_desc.weight = weight;
    g_desc.escapement = 0;
    g_desc.orientation = 0;
    g_desc.italic = g_desc.underline = g_desc.strike_out = 0;
    g_desc.charset = pg::charset::Symbol;
    g_desc.out_precision = kPrecisionStroke;
    g_desc.clip_precision = kClipStroke;
    g_desc.quality = 0;
    g_desc.pitch_and_family = 0x52;
}

// The entry of a font number, or null.
const FontEntry* table_entry(int16_t number)
{
    // Numbers start at 1. The test uses the count the table was asked for, so with a count of 2
    // number 3 gives null although entry 3 was filled.
    if (font_table.entries == nullptr || number < 1 || number > font_table.count)
        return nullptr;
    return &font_table.entries[number - 1];
}

// Writes to the caller's record: an unknown number is replaced by the table's default number and
// the width is dropped, since it belonged to another face.
void table_font(FontRecord& record)
{
    if (record.number < 1 || record.number > font_table.count) {
        record.number = font_table.default_number;
        record.width = 0;
    }
    // Scaling works on copies; scaling the record itself would shrink or grow it again on each
    // selection.
    int16_t height = record.height, width = record.width;
    scale_font_size(height, width);
    // An empty face together with the pending flag is the mark of a non-zero style, because
    // set_font_style clears the whole description only in that case. Then bold or italic is kept;
    // otherwise the font starts plain at weight 400.
    if (!g_style_pending || g_desc.face[0] != 0) {
        g_desc.italic = g_desc.underline = g_desc.strike_out = 0;
        g_desc.weight = 400;
    }
    // Without a table the default font is the one entry 2 would hold.
    const FontEntry* entry = table_entry(record.number);
    if (entry != nullptr) {
        g_desc.charset = entry->charset;
        g_desc.pitch_and_family = entry->pitch_family;
        set_face(g_desc.face, entry->face);
    } else {
        g_desc.charset = pg::charset::Ansi;
        g_desc.pitch_and_family = 0x12;
        set_face(g_desc.face, "Times New Roman");
    }
    g_desc.out_precision = g_desc.clip_precision = g_desc.quality = 0;
    g_desc.height = points_to_height(height);
    g_desc.width = width;
}

// Creates the described font and selects it; the answer is whether it was created.
bool create_and_select()
{
    // The callers have already released the old font, so after a failure the device is left with
    // its own font.
    const pg::GdiId font = pg::font_create(g_desc);
    if (!font)
        return false;
    g_font = font;
    g_font_created = true;
    next_selection_serial();
    const pg::DcId dc = draw_device();
    // With no device the font is still made and owned, but it is neither selected nor measured.
    if (dc) {
        const pg::GdiId displaced = pg::select(dc, font);
        // Only the first displaced font is the device's own; overwriting it later would lose what
        // release_font must put back.
        if (!g_saved_font)
            g_saved_font = displaced;
        pg::TextMetrics tm;
        if (pg::text_metrics(dc, &tm))
            font_metrics = FontMetrics{tm.height, tm.ascent, tm.descent, tm.internal_leading, tm.external_leading};
    }
    return true;
}

void warn(int16_t number) { show_warning(shell_text(number)); }

int floor_div(int a, int b)
{
    // C++ division rounds toward zero, this rounds down: -5 / 2 is -2 with remainder -1, the signs
    // differ, and the result is -3.
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Formatted draw at a point: left and top aligned, not clipped, prefixes only when asked.
void formatted_draw(pg::DcId dc, int x, int y, const char* text, bool mnemonic)
{
    // The rectangle has no extent, so the text would be clipped away without NoClip; only its
    // corner matters.
    pg::Rect r{x, y, x, y};
    uint32_t format = pg::dt::Left | pg::dt::Top | pg::dt::NoClip;
    if (!mnemonic)
        format |= pg::dt::NoPrefix;
    pg::draw_text(dc, text, &r, format);
}

}  // namespace

// Slots 1 and 2 share one record. The pointers lead to the live records, so the sizes
// setup_language_fonts changes are seen through this table at once.
FontRecord* const standard_fonts[5] = {&g_small, &g_bold, &g_bold, &g_normal, &g_arial};

// ---- Font table and language

void setup_language_fonts()
{
    // Variants 1 and 2 bring their own face, character set and sizes. Variant 3 is recorded, but
    // the code here treats it like the western case.
    switch (locale_language()) {
    case 17: language_variant = 1; break;
    case 4: language_variant = 2; break;
    case 18: language_variant = 3; break;
    default: language_variant = 0; break;
    }
    if (local_variant()) {
        g_small.height = 12;
        // A width of 0 leaves the character width to the font mapper, which picks it from the
        // height.
        g_small.width = 0;
        g_bold.height = 13;
        g_bold.width = 0;
        g_normal.height = 13;
        g_normal.width = 0;
    }
}

// Replaces the whole table, including entries added by font_number_for_installed. If memory runs
// out the table stays empty and table_font falls back to its fixed face.
void init_font_table(int16_t count)
{
    free_font_table();
    // Entries 1 to 4 are always filled, whatever count the caller asks for.
    const int room = count > 4 ? count : 4;
    auto* entries = static_cast<FontEntry*>(Malloc(int32_t(room * sizeof(FontEntry))));
    if (entries == nullptr) {
        warn(10257);
        return;
    }
    // Entries past the fourth stay zero, with number 0 and an empty face: a count of 10 leaves six
    // of them.
    std::memset(entries, 0, size_t(room) * sizeof(FontEntry));
    if (local_variant()) {
        for (int16_t i = 0; i < 4; ++i)
            fill_entry(entries[i], int16_t(i + 1), local_face(), local_charset(), 0x31);
    } else {
        fill_entry(entries[0], 1, "Helv", 0, 0x22);
        fill_entry(entries[1], 2, "Times New Roman", 0, 0x12);
        fill_entry(entries[2], 3, "Courier New", 0, 0x31);
        fill_entry(entries[3], 4, "Arial", 0, 0x22);
    }
    font_table.entries = entries;
    // The caller's count is stored, not the room allocated, so lookups and growth follow what was
    // asked for.
    font_table.count = count;
    font_table.default_number = 2;
    set_face(font_table.default_face, entries[1].face);
}

void free_font_table()
{
    if (font_table.entries != nullptr)
        Mfree(font_table.entries);
    // The default number and face are kept, so table_font and installed_index_for_font still have
    // them to fall back on.
    font_table.entries = nullptr;
    font_table.count = 0;
}

// ---- Selecting fonts

void set_font_style(uint16_t style)
{
    // Style 0 resets weight and flags but keeps the face. Any other style wipes the whole
    // description, and the empty face this leaves is what table_font looks for, so call it before
    // select_font and not after.
    if (style == 0) {
        g_desc.weight = 400;
        g_desc.italic = g_desc.underline = g_desc.strike_out = 0;
    } else {
        g_desc = pg::FontDesc{};
        g_desc.weight = (style & kStyleBold) != 0 ? 700 : 400;
        g_desc.italic = (style & kStyleItalic) != 0;
        g_desc.underline = (style & kStyleUnderline) != 0;
        g_desc.strike_out = (style & kStyleStrikeOut) != 0;
    }
    g_style_pending = true;
}

uint32_t font_selection_serial() { return g_selection_serial; }

// Call this while the device that received the font is still the current one: the saved font goes
// to whatever draw_device() returns now.
void release_font()
{
    next_selection_serial();
    // The device's own font goes back first, because GDI does not delete a font that is still
    // selected into a device.
    if (g_saved_font) {
        pg::select(draw_device(), g_saved_font);
        g_saved_font = {};
    }
    if (g_font_created) {
        pg::object_delete(g_font);
        g_font_created = false;
    }
    g_font = {};
}

// Returns false for a null record or when no font could be made. The record can be changed, see
// table_font.
bool select_font(FontRecord* record)
{
    if (record == nullptr)
        return false;
    release_font();
    switch (record->number) {
    case kFontSmall:
    case kFontSmall2:
        set_face(g_desc.face, "Small Fonts");
        built_in_sizes(*record, 0x22);
        g_desc.weight = 400;
        break;
    case kFontDialogBold:
    case kFontDialog:
        set_face(g_desc.face, "Helv");
        built_in_sizes(*record, 0x22);
        // The two dialog fonts differ in weight alone; the bold one is made lighter, 550 instead
        // of 700, for the local faces.
        if (record->number == kFontDialog)
            g_desc.weight = 400;
        else
            g_desc.weight = local_variant() ? 550 : 700;
        break;
    case kFontArial:
        set_face(g_desc.face, "Arial");
        // No weight is set here or for Times, so both take the one left by set_font_style: 700
        // after a bold style, 400 otherwise.
        built_in_sizes(*record, 0x22);
        break;
    case kFontTimes:
        set_face(g_desc.face, "Times New Roman");
        built_in_sizes(*record, 0x12);
        break;
    case kFontChords:
        symbol_font(*record, "DAdivad", 1000);
        break;
    case kFontMusic:
        symbol_font(*record, "Lumora", 400);
        break;
    default:
        table_font(*record);
        break;
    }
    const bool created = create_and_select();
    // Resets the style even after a failure, so it cannot leak into the next selection.
    // set_font_style raises the pending flag itself, which is why the flag is cleared after the
    // call.
    set_font_style(0);
    g_style_pending = false;
    return created;
}

void select_font_size(int16_t size)
{
    // The division drops the remainder: size 8 gives height 10, and so does size 9.
    FontRecord record{kFontArial, int16_t(size / 2 + 6), 0};
    select_font(&record);
}

void select_default_font() { select_font(standard_fonts[1]); }

// Takes height in points and the style as arguments; a style pending from set_font_style is
// discarded with the old description.
bool select_installed_font(const InstalledFont& entry, int16_t height, uint16_t style)
{
    release_font();
    int16_t width = 0;
    scale_font_size(height, width);
    g_desc = pg::FontDesc{};
    g_desc.height = points_to_height(height);
    g_desc.width = width;
    g_desc.weight = (style & kStyleBold) != 0 ? 700 : 400;
    g_desc.italic = (style & kStyleItalic) != 0;
    g_desc.underline = (style & kStyleUnderline) != 0;
    g_desc.strike_out = (style & kStyleStrikeOut) != 0;
    g_desc.charset = entry.charset;
    g_desc.pitch_and_family = entry.pitch_family;
    set_face(g_desc.face, entry.name != nullptr ? entry.name : "");
    const bool created = create_and_select();
    set_font_style(0);
    g_style_pending = false;
    return created;
}

// ---- Installed fonts

namespace {

// Both enumeration passes must use this same test, or the count taken first would not match the
// names copied later.
bool skipped_face(const char* face) { return std::strcmp(face, "RIzezuz") == 0 || std::strcmp(face, "Zidezu") == 0; }

}  // namespace

// Enumerates twice, first to size three blocks and then to fill them. Returns the number of faces,
// or 0 when memory ran out. The extra entry and pointer keep the blocks non-empty even if no face
// is found.
int16_t build_installed_font_list()
{
    free_installed_font_list();
    push_draw_target();
    int count = 0;
    pg::font_enum([&](const pg::FontDesc& desc, uint32_t) {
        if (!skipped_face(desc.face))
            ++count;
        return count < kMaxInstalledFonts;
    });
    // A face needs at most 33 bytes: the mark, 31 characters and the terminator.
    // kInstalledNameBytes must not be smaller.
    auto* names = static_cast<char*>(Malloc(int32_t(count * kInstalledNameBytes + 1)));
    auto* pointers = static_cast<char**>(Malloc(int32_t((count + 1) * sizeof(char*))));
    auto* entries = static_cast<InstalledFont*>(Malloc(int32_t((count + 1) * sizeof(InstalledFont))));
    if (names == nullptr || pointers == nullptr || entries == nullptr) {
        Mfree(names);
        Mfree(pointers);
        Mfree(entries);
        pop_draw_target();
        warn(10257);
        return 0;
    }
    std::memset(names, 0, size_t(count) * kInstalledNameBytes + 1);
    std::memset(entries, 0, size_t(count + 1) * sizeof(InstalledFont));
    int filled = 0;
    char* at = names;
    pg::font_enum([&](const pg::FontDesc& desc, uint32_t type) {
        // Stops at the count of the first pass, so a font installed in between cannot run past the
        // blocks.
        if (filled >= count)
            return false;
        if (skipped_face(desc.face))
            return true;
        // The mark stands in front of the name. The entry made below points behind it, to the
        // plain face name, while the pointer list built afterwards points at the mark.
        if ((type & pg::fonttype::TrueType) != 0)
            *at++ = char(kTrueTypeMark);
        const size_t length = strnlen(desc.face, sizeof desc.face - 1);
        std::memcpy(at, desc.face, length);
        at[length] = 0;
        entries[filled] = InstalledFont{at, desc.charset, desc.pitch_and_family};
        at += length + 1;
        ++filled;
        return true;
    });
    // One NUL-terminated text per face, from the buffer's start.
    char* walk = names;
    for (int i = 0; i < filled; ++i) {
        // For example an unmarked "Helv" takes 5 bytes, so the next pointer is 5 further; a marked
        // "Arial" takes 7.
        pointers[i] = walk;
        walk += std::strlen(walk) + 1;
    }
    pointers[filled] = nullptr;
    pop_draw_target();
    installed_fonts = InstalledFontList{names, pointers, entries, int16_t(filled)};
    return int16_t(filled);
}

// The names in the entries point into the names block, so a copied InstalledFont must not be used
// after this call.
void free_installed_font_list()
{
    Mfree(installed_fonts.names);
    Mfree(installed_fonts.pointers);
    Mfree(installed_fonts.entries);
    installed_fonts = InstalledFontList{};
}

// Turns a position in the installed list, counted from 1, into a font table number, adding the
// face if the table lacks it. Returns -1 for a bad index, a full table or failed memory.
int16_t font_number_for_installed(int16_t index)
{
    if (index < 1 || index > installed_fonts.count)
        return -1;
    const InstalledFont& face = installed_fonts.entries[index - 1];
    for (int i = 0; font_table.entries != nullptr && i < font_table.count; ++i)
        if (std::strncmp(font_table.entries[i].face, face.name, sizeof font_table.entries[i].face) == 0)
            return font_table.entries[i].number;
    // Numbers are int16_t, so 32767 is the last one that can be given out.
    if (font_table.count >= 32767) {
        warn(10265);
        return -1;
    }
    const int count = font_table.count;
    auto* grown = static_cast<FontEntry*>(Malloc(int32_t((count + 1) * sizeof(FontEntry))));
    if (grown == nullptr) {
        warn(10257);
        return -1;
    }
    // Just the counted entries move over. With a count of 2 the new face becomes number 3, in
    // place of the spare entry filled at start.
    if (count > 0 && font_table.entries != nullptr)
        std::memcpy(grown, font_table.entries, size_t(count) * sizeof(FontEntry));
    fill_entry(grown[count], int16_t(count + 1), face.name, face.charset, face.pitch_family);
    // The old block goes only after the copy succeeded, so a failure leaves the table intact.
    // Pointers into the old table are invalid from here on.
    Mfree(font_table.entries);
    font_table.entries = grown;
    font_table.count = int16_t(count + 1);
    return int16_t(count + 1);
}

// The reverse lookup, limited to the first n installed faces. It tries the number's own face, then
// the default face, and finally answers 1, even if the list is empty.
int16_t installed_index_for_font(int16_t number, int16_t n)
{
    const int limit = n < installed_fonts.count ? n : installed_fonts.count;
    auto position_of = [&](const char* face) -> int16_t {
        for (int i = 0; i < limit; ++i)
            if (std::strncmp(installed_fonts.entries[i].name, face, 32) == 0)
                return int16_t(i + 1);
        return 0;
    };
    if (const FontEntry* entry = table_entry(number))
        if (const int16_t at = position_of(entry->face))
            return at;
    if (const int16_t at = position_of(font_table.default_face))
        return at;
    return 1;
}

void draw_font_sample(const InstalledFont& entry, const TextStyleRecord& style, const ClassicRect& rect)
{
    const std::string title = program_title();
    fill_rect_face_plain(rect);
    // The font has to be selected before the title is measured, since the frame is built around
    // its extent.
    select_installed_font(entry, style.height, style.style);
    if ((style.style & (kStyleEllipse | kStyleFrame)) != 0) {
        TextExtent size;
        text_extent(title.c_str(), size);
        // Leaves about 5 pixels around the text: a title of 80 by 16 gets a frame of 90 by 26,
        // which is then centred in the rectangle.
        ClassicRect frame{0, 0, int16_t(size.width + 10), int16_t(size.height + 10)};
        center_rect_in(rect, frame);
        select_pen(kPenBlack);
        if ((style.style & kStyleEllipse) != 0) {
            ClassicPoint radii, centre;
            ellipse_of_rect(frame, radii, centre);
            draw_ellipse(centre, radii.x, radii.y);
        } else {
            draw_rect_outline(frame);
        }
        set_draw_mode(1);
    }
    set_button_text_colors(false);
    // Code 10 is 2 * 4 + 2, centred in both directions, which puts the title inside the frame.
    draw_text_aligned(rect, title.c_str(), 10);
}

// ---- Text output

void text_out(const ClassicPoint& point, const char* text, bool mnemonic)
{
    // The point is the top left corner in device pixels and is not transformed here; callers do
    // that first. Draw modes 5 and 6 give two-layer text, the others plain text.
    const pg::DcId dc = draw_device();
    if (text == nullptr || !dc)
        return;
    const int x = point.x, y = point.y;
    switch (draw_state().draw_mode) {
    case 5: {
        const uint32_t kept = pg::text_color(dc);
        // The offset copy is darker than a window background but lighter than other backgrounds,
        // so it stands out on both.
        const bool on_window = pg::bk_color(dc) == pg::sys_color(int(pg::SysColor::Window));
        pg::set_text_color(dc, pg::sys_color(int(on_window ? pg::SysColor::BtnShadow : pg::SysColor::BtnHighlight)));
        formatted_draw(dc, x + 1, y + 1, text, mnemonic);
        // Without the transparent mode the background of the second draw could cover the offset
        // copy below it.
        const pg::BkMode mode = pg::set_bk_mode(dc, pg::BkMode::Transparent);
        pg::set_text_color(dc, kept);
        formatted_draw(dc, x, y, text, mnemonic);
        pg::set_bk_mode(dc, mode);
        pg::set_text_color(dc, kept);
        return;
    }
    case 6:
        pg::set_text_color(dc, pg::sys_color(int(pg::SysColor::BtnHighlight)));
        formatted_draw(dc, x + 1, y + 1, text, mnemonic);
        pg::set_text_color(dc, pg::sys_color(int(pg::SysColor::BtnShadow)));
        formatted_draw(dc, x, y, text, mnemonic);
        return;
    default:
        // Mnemonics need the formatted draw, which turns '&' into an underline; plain text goes
        // out unchanged.
        if (mnemonic)
            formatted_draw(dc, x, y, text, true);
        else
            pg::text_out(dc, x, y, text);
        return;
    }
}

namespace {

void draw_on_base_line(const char* text, int16_t x, int16_t y, bool mnemonic)
{
    if (text == nullptr)
        return;
    // The point is transformed before the ascent is taken off, because the ascent is already in
    // device pixels.
    ClassicPoint p = transformed_point(ClassicPoint{x, y});
    // Turns a base line into a top edge: with y 100 and ascent 12 the text starts at 89, and its
    // last row above the descent is 100.
    p.y = int16_t(p.y + 1 - font_metrics.ascent);
    text_out(p, text, mnemonic);
}

}  // namespace

void draw_string(const char* text, int16_t x, int16_t y) { draw_on_base_line(text, x, y, false); }

void draw_text_mnemonic(const char* text, int16_t x, int16_t y) { draw_on_base_line(text, x, y, true); }

void draw_char(char character, int16_t x, int16_t y)
{
    const char text[2] = {character, 0};
    draw_string(text, x, y);
}

void draw_text_centered(const ClassicRect& rect, const char* text)
{
    if (text == nullptr)
        return;
    TextExtent size;
    text_extent(text, size);
    // Rounding down keeps the result steady when the text is wider than the rectangle: 1 pixel too
    // wide moves it 1 to the left, not 0.
    const int x = rect.left + floor_div(rect.right - rect.left - size.width, 2);
    // This is a base line, 4 below the middle whatever the font: a rectangle from 0 to 20 gives
    // 14.
    const int y = rect.top + floor_div(rect.bottom - rect.top, 2) + 4;
    draw_string(text, int16_t(x), int16_t(y));
}

// The code is row * 4 + column: rows are top, bottom, middle and columns left, right, centre, so 5
// is bottom right. Negative codes count as 0. The result tells whether there was a text, not
// whether it was visible.
bool draw_text_aligned(const ClassicRect& rect, const char* text, int16_t code)
{
    if (text == nullptr)
        return false;
    if (code < 0)
        code = 0;
    TextExtent size;
    text_extent(text, size);
    const int ascent = font_metrics.ascent;
    int top;
    switch (code / 4) {
    case 1: top = rect.bottom - ascent; break;
    // Centres the ascent, not the full height: from 0 to 20 with ascent 12 the top is 10 - 6 - 1 =
    // 3.
    case 2: top = rect.top + (rect.bottom - rect.top) / 2 - ascent / 2 - 1; break;
    default: top = rect.top; break;  // 0, and 3 which no caller uses
    }
    int x;
    switch (code % 4) {
    case 0: x = rect.left; break;
    case 1: x = rect.right - size.width; break;
    default: x = rect.left + (rect.right - rect.left - size.width) / 2; break;
    }
    text_out(transformed_point(ClassicPoint{int16_t(x), int16_t(top)}), text, false);
    return true;
}

// ---- Measuring

void text_extent(const char* text, TextExtent& out)
{
    pg::Size size;
    // Measures with the font now selected into the device. A null text or a failed measurement
    // gives 0 by 0, so callers need no check of their own.
    if (text == nullptr || !pg::text_extent(draw_device(), text, &size)) {
        out = TextExtent{0, 0};
        return;
    }
    out = TextExtent{int16_t(size.cx), int16_t(size.cy)};
}

void text_extent_trimmed(const char* text, TextExtent& out)
{
    // Answers early so that a null text gives height 0; the subtraction below would make it -4.
    if (text == nullptr || text[0] == 0 || !draw_device()) {
        out = TextExtent{0, 0};
        return;
    }
    text_extent(text, out);
    out.height = int16_t(out.height - 4);
}

void text_extent_mnemonic(const char* text, TextExtent& out)
{
    char buffer[256] = {};
    if (text != nullptr)
        std::strncpy(buffer, text, sizeof buffer - 1);
    // Removes the first '&' from a copy cut to 255 characters: "&File" is measured as "File" and
    // "Save && Exit" as "Save & Exit". The move includes the terminator.
    if (char* amp = std::strchr(buffer, '&'))
        std::memmove(amp, amp + 1, std::strlen(amp + 1) + 1);
    text_extent(buffer, out);
}

void text_bounds(const char* text, ClassicRect& out)
{
    if (text == nullptr || text[0] == 0) {
        clear_rect(out);
        return;
    }
    TextExtent size;
    text_extent(text, size);
    // The box is relative to the start of the base line, so its top is negative: width 40, ascent
    // 12 and descent 3 give left 0, top -12, right 40, bottom 3.
    out = ClassicRect{0, int16_t(-font_metrics.ascent), size.width, int16_t(font_metrics.descent)};
    // The metrics are device pixels. Taking the scale out returns the box in the caller's
    // coordinates, which the drawing primitives scale again.
    if (scaling_is_active())
        unscale_rect(out);
}
