/*
 * Measures and draws clefs and key signatures, answers their commands and queries, and keeps a
 * staff's starting clef and key in the track records. The descriptors at the middle of the code
 * tie the functions to their symbol types. Measuring caches a symbol's box under the kSymbol8000
 * flag, so code that changes a clef or key must clear that flag; drawing computes the shape afresh
 * and uses the given box only for its position. The two staff setters write the track bytes first,
 * then the staves and their start symbols, and finally record a change that lays out all staves.
 */
#include "score/clef_key_symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include "platform/gfx/dc.h"
#include "score/glyph_table.h"
#include "score/note_symbols.h"
#include "score/pitch_spelling.h"
#include "score/symbol_placement.h"
#include "song/model/event_list.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"

// The rows are not in the order of the clef kinds and must be reached through clef_record: kind 7,
// for example, uses row 2 and kind 8 uses row 1. Moving a row means changing kRecordOfKind with
// it.
const ClefRecord kClefTable[kClefRecords] = {
    {18, 115, 6, 0, 0, 0, 0, 0, 0},     {18, 115, 6, -3, 8, 5, 0, 0, -2},  {18, 115, 6, -3, 15, 3, 0, 0, -2},
    {19, 116, 6, 0, 0, 0, 0, 2, 0},     {19, 116, 6, 9, 8, 0, 0, 2, 9},    {19, 116, 6, 9, 15, 0, 0, 2, 9},
    {20, 117, 4, 0, 0, 0, 0, 1, 0},     {20, 117, 2, 0, 0, 0, 1, 0, 0},    {20, 117, 8, 0, 0, 0, 2, 0, 0},
    {21, 21, 2, 0, 0, 0, 0, 0, 0},      {18, 115, 6, 14, 8, 5, 0, 0, 13},  {-1, -1, 0, 0, 0, 0, 0, 0, 0},
    {20, 117, 6, 0, 0, 0, 3, 0, 0},     {19, 116, 8, 0, 0, 0, 4, 0, 0},    {19, 116, 4, 0, 0, 0, 1, 1, 0},
};

// Columns 0 to 6 place the sharps in the order they are added, columns 7 to 13 the flats. A value
// counts steps down from the top line, two to a line gap: in row 0 the first sharp is at 0, on the
// top line, and the first flat at 4, on the middle line.
const int8_t kAccidentalPositions[kAccidentalRows][14] = {
    {0, 3, -1, 2, 5, 1, 4, 4, 1, 5, 2, 6, 3, 7},
    {6, 2, 5, 1, 4, 0, 3, 3, 0, 4, 1, 5, 2, 6},
    {5, 8, 4, 7, 3, 6, 2, 2, 6, 3, 7, 4, 8, 5},
    {3, 6, 2, 5, 1, 4, 7, 7, 4, 1, 5, 2, 6, 3},
    {4, 0, 3, -1, 2, 5, 1, 1, 5, 2, 6, 3, 7, 4},
};

const ClefRecord& clef_record(uint8_t kind)
{
    // Kind -> record: 0 0, 1 3, 2 4, 3 5, 4 6, 5 7, 6 8, 7 2, 8 1, 9 9, 10 10, 11 11, 12 13,
    // 13 12, 14 14.
    static constexpr uint8_t kRecordOfKind[kClefRecords] = {0, 3, 4, 5, 6, 7, 8, 2, 1, 9, 10, 11, 13, 12, 14};
    // A kind outside the table falls back to row 0 instead of reading past the end.
    return kClefTable[kind < kClefRecords ? kRecordOfKind[kind] : 0];
}

namespace {

constexpr int16_t kGlyphPreviewFlat = 100;
constexpr int16_t kGlyphPreviewSharp = 101;
constexpr int16_t kNumberSize = 10;
constexpr int16_t kSmallNumberSize = 8;
constexpr int16_t kPreviewStrings = 5;
constexpr int16_t kLevelDelete = 6;
constexpr int16_t kLevelLaidOut = 9;
constexpr uint16_t kKeyStoredClefChange = 0x1833;

// A staff position's height on the staff being drawn, as its lines and notes take it.
int16_t step_height(const ScoreSymbol* symbol = nullptr)
{
    // lineSpacing is the height of one step, half the distance between two lines. The symbol's own
    // staff comes first, then the current staff, then the current metrics and last the defaults; a
    // spacing of 0 or less counts as not set.
    if (const StaffRecord* own = symbol != nullptr ? staff_of_symbol(symbol) : nullptr; own != nullptr && own->lineSpacing > 0)
        return own->lineSpacing;
    if (currentStaff != nullptr && currentStaff->lineSpacing > 0)
        return currentStaff->lineSpacing;
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr ? m->stepHeight : defaultStaffMetrics.stepHeight;
}

int16_t sign_unit()
{
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr && m->unit > 0 ? m->unit : 1;
}

// Callers add in 32 bits and clip here, so a sum beyond the 16-bit range stops at -32767 or 32767
// instead of wrapping to the other side.
int16_t sign_clamp(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN + 1, INT16_MAX)); }

void move_box(ClassicRect* r, int32_t dx, int32_t dy)
{
    r->left = sign_clamp(r->left + dx);
    r->right = sign_clamp(r->right + dx);
    r->top = sign_clamp(r->top + dy);
    r->bottom = sign_clamp(r->bottom + dy);
}

void join_box(ClassicRect* r, const ClassicRect& other, bool* any)
{
    // While any is false, r holds no box yet, and joining with its zeros would stretch the result
    // to the origin. A caller whose r already holds a box starts with any true.
    if (!*any) {
        *r = other;
        *any = true;
        return;
    }
    r->left = std::min(r->left, other.left);
    r->top = std::min(r->top, other.top);
    r->right = std::max(r->right, other.right);
    r->bottom = std::max(r->bottom, other.bottom);
}

bool stands_for_event(const ScoreSymbol* s) { return s != nullptr && (s->key & kKeyLinked) != 0; }

// ---- Key signatures ----

// One sign of a key signature: its glyph and drawing point (x from the signature's x, y from
// the top line).
struct KeySign {
    int16_t glyph;
    int16_t x;
    int16_t y;
};
// The most a change can need: from seven sharps to seven flats takes 7 naturals and 7 flats.
// key_signs does not check the size of out, so its arrays must have this many entries.
constexpr int kMostKeySigns = 14;

// The naturals that cancel the previous key, then the key's sharps or flats, side by side.
int key_signs(int8_t previous, int8_t key, uint8_t clef, bool preview, const ScoreSymbol* symbol, KeySign* out)
{
    const ClefRecord& record = clef_record(clef);
    const int row = std::clamp<int>(record.accidentalRow, 0, kAccidentalRows - 1);
    const int16_t step = step_height(symbol);
    const int16_t gap = scoreConstants.words[kConstKeyAccidentalGap];
    int n = 0;
    int32_t x = 0;
    // A glyph without a box is left out altogether: it takes no entry and no width, so the signs
    // after it close up.
    auto put = [&](int16_t glyph, int column) {
        ClassicRect g{};
        if (get_glyph_box(glyph, &g) == 0)
            return;
        out[n++] = KeySign{glyph, sign_clamp(x), sign_clamp((kAccidentalPositions[row][column] + record.accidentalOffset) * step)};
        x += g.right - g.left + gap;
    };
    // Naturals: the signs of the previous key that the new one no longer has.
    int from = 0, to = 0;
    bool flats = false;
    // A previous key outside -7 to 7 cancels nothing. From 4 sharps to 2, from and to become 2 and
    // 4, so naturals stand on sharp columns 2 and 3. From 3 flats to 2 sharps, all three flats are
    // cancelled on columns 7 to 9. From 2 sharps to 4, nothing is cancelled.
    if (previous >= -7 && previous <= 7) {
        if (previous > 0 && key >= 0 && key < previous) {
            from = key;
            to = previous;
        } else if (previous > 0 && key < 0) {
            to = previous;
        } else if (previous < 0 && key <= 0 && -key < -previous) {
            from = -key;
            to = -previous;
            flats = true;
        } else if (previous < 0 && key > 0) {
            to = -previous;
            flats = true;
        }
    }
    for (int i = from; i < to; ++i)
        put(kGlyphNatural, (flats ? 7 : 0) + i);
    // One more gap parts the naturals from the signs of the new key.
    if (to > from)
        x += gap;
    // For key 0 the count is 0, so the flat glyph chosen below is never put.
    const int count = std::min(std::abs(int(key)), 7);
    const int16_t glyph = key > 0 ? (preview ? kGlyphPreviewSharp : kGlyphSharp) : (preview ? kGlyphPreviewFlat : kGlyphFlat);
    for (int i = 0; i < count; ++i)
        put(glyph, (key > 0 ? 0 : 7) + i);
    return n;
}

int key_signs_of(const KeySymbol* key, KeySign* out)
{
    // the palette shows one sharp
    if (key == nullptr)
        return key_signs(kNoKey, 1, 0, true, nullptr, out);
    return key_signs(key->previousKey, key->key, key->clef, false, key, out);
}

ClassicRect key_shape(const KeySymbol* key)
{
    KeySign signs[kMostKeySigns];
    const int n = key_signs_of(key, signs);
    ClassicRect r{};
    bool any = false;
    for (int i = 0; i < n; ++i) {
        ClassicRect g{};
        get_glyph_box(signs[i].glyph, &g);
        move_box(&g, signs[i].x, signs[i].y);
        join_box(&r, g, &any);
    }
    // The box starts at the signature's x even if the first glyph's own box does not; key_draw
    // depends on this when it takes box->left as the origin of the signs.
    if (any)
        r.left = 0;
    return r;
}

int16_t key_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    auto* key = static_cast<KeySymbol*>(symbol);
    ClassicRect r{};
    // The cached box does not include the signature's x, which is added below only for a positive
    // mode. Moving the symbol sideways therefore leaves the cache valid, while a new key, previous
    // key or clef does not.
    if (key != nullptr && (key->flags & kSymbol8000) != 0) {
        r = key->box;
    } else {
        r = key_shape(key);
        if (key != nullptr) {
            key->box = r;
            key->flags |= kSymbol8000;
        }
    }
    if (mode > 0 && key != nullptr)
        move_box(&r, key->x, 0);
    *box = r;
    return r.right > r.left && r.bottom > r.top ? 1 : 0;
}

void key_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    const auto* key = static_cast<const KeySymbol*>(symbol);
    if (box == nullptr)
        return;
    KeySign signs[kMostKeySigns];
    const int n = key_signs_of(key, signs);
    if (n == 0)
        return;
    // the box's left is the signature's x, its top the highest sign's
    const ClassicRect own = key_shape(key);
    // The difference of the two tops carries the signs along with the box: with own.top -200 and
    // box->top 300, a sign at y 0 is drawn at 500.
    for (int i = 0; i < n; ++i)
        draw_glyph(signs[i].glyph, sign_clamp(box->left + signs[i].x), sign_clamp(box->top - own.top + signs[i].y));
}

// ---- Clefs ----

bool small_clef(const ScoreSymbol* symbol)
{
    if (symbol == nullptr)
        return true;   // the palette preview
    // Only the clef-change type can be small, and only while the preference is on; a clef of type
    // kSymClef keeps its full size.
    return symbol_type(symbol) == kSymClefVariant && (scorePrefs.chordOptions & kPrefsSmallClefChanges) != 0;
}

// The clef's glyph: small for a change inside a line when the preferences say so.
int16_t clef_glyph(const ScoreSymbol* symbol, const ClefRecord& record)
{
    return small_clef(symbol) ? record.smallGlyph : record.glyph;
}

TextStyle number_style(bool small)
{
    // Only the font comes from the preference; the size is 10, or 8 beside a small clef, whatever
    // size the style holds.
    const ScoreTextStyle& s = scorePrefs.tenthStyle;
    return TextStyle{s.font, small ? kSmallNumberSize : kNumberSize, 0, kTextZoomScaled};
}

TextStyle tablature_style()
{
    const ScoreTextStyle& s = scorePrefs.textStyles[6];
    return TextStyle{s.font, s.size, s.style, s.kind};
}

// The number beside the clef: its text box (moved to its place from the clef's drawing
// point; text holds 8 bytes); false when the clef shows none.
bool clef_number(const ScoreSymbol* symbol, const ClefRecord& record, ClassicRect* out, char* text)
{
    if (record.number == 0)
        return false;
    const bool small = small_clef(symbol);
    std::snprintf(text, 8, "%d", int(record.number));
    ClassicRect r{};
    measure_styled_text(number_style(small), text, &r);
    const int32_t y = (small ? record.numberYSmall : record.numberY) * step_height(symbol);
    // centred on its step
    move_box(&r, record.numberX * sign_unit(), y - (r.top + r.bottom) / 2);
    *out = r;
    return true;
}

int16_t string_count(const ScoreSymbol* symbol)
{
    const StaffRecord* staff = symbol != nullptr ? staff_of_symbol(symbol) : nullptr;
    // The palette preview and a staff without settings show five strings; a stored count is held
    // to 1 to 6.
    if (staff == nullptr || staff->settings == nullptr)
        return kPreviewStrings;
    return int16_t(std::clamp<int>(staff->settings->stringCount, 1, 6));
}

// The tablature clef: the string numbers down the staff, two steps apart.
ClassicRect tablature_shape(const ScoreSymbol* symbol)
{
    ClassicRect digit{};
    // One digit's height stands for all of them. Half of it is added above the first line and
    // below the last, because the numbers are centred on the lines.
    measure_styled_text(tablature_style(), "0", &digit);
    const int16_t half = int16_t((digit.bottom - digit.top) / 2);
    const int16_t n = string_count(symbol);
    const StaffRecord* staff = symbol != nullptr ? staff_of_symbol(symbol) : nullptr;
    // Between n strings lie n - 1 gaps of two steps each: six strings at a step of 48 span 480
    // units. When the staff is known, line_offsets replaces both ends.
    int16_t top = 0, bottom = int16_t(2 * (n - 1) * step_height(symbol));
    if (staff != nullptr)
        top = line_offsets(staff, &bottom);
    return ClassicRect{0, sign_clamp(top - half), int16_t(digit.right - digit.left), sign_clamp(bottom + half)};
}

ClassicRect clef_shape(const ClefSymbol* clef)
{
    const ClefRecord& record = clef_record(clef != nullptr ? clef->clef : 0);
    // Tested before the glyph, since this clef is made of string numbers and its shape does not
    // come from the record.
    if (clef != nullptr && clef->clef == kClefTablature)
        return tablature_shape(clef);
    const int16_t glyph = clef_glyph(clef, record);
    ClassicRect r{};
    // A clef without a glyph gets an empty box, and clef_measure then answers 0.
    if (glyph < 0 || get_glyph_box(glyph, &r) == 0)
        return ClassicRect{};
    move_box(&r, 0, record.step * step_height(clef));
    ClassicRect number{};
    char text[8];
    // True from the start because r already holds the glyph's box, which the number's box must
    // extend and not replace.
    bool any = true;
    if (clef_number(clef, record, &number, text))
        join_box(&r, number, &any);
    return r;
}

int16_t clef_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    auto* clef = static_cast<ClefSymbol*>(symbol);
    ClassicRect r{};
    if (clef != nullptr && (clef->flags & kSymbol8000) != 0) {
        r = clef->box;
    } else {
        r = clef_shape(clef);
        if (clef != nullptr) {
            clef->box = r;
            clef->flags |= kSymbol8000;
        }
    }
    // Done on the copy after the cache is filled, so the cached box stays uncentred. With lines
    // from 0 to 384 and a box from -50 to 150, the centres are 192 and 50, and the box moves down
    // by 142.
    if (mode > 0 && clef != nullptr && clef->clef == kClefPercussion) {
        // Centred between the top and the bottom line.
        int16_t top = 0, bottom = int16_t(8 * step_height(clef));
        if (const StaffRecord* staff = staff_of_symbol(clef); staff != nullptr)
            top = line_offsets(staff, &bottom);
        move_box(&r, 0, (top + bottom) / 2 - (r.top + r.bottom) / 2);
    }
    // smallX counts in steps of 16 units, so a value of 3 moves the clef 48 units right of its x.
    // Like x, it is kept out of the cached box.
    if (mode > 0 && clef != nullptr)
        move_box(&r, clef->x + clef->smallX * 16, 0);
    *box = r;
    return r.right > r.left && r.bottom > r.top ? 1 : 0;
}

void clef_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    const auto* clef = static_cast<const ClefSymbol*>(symbol);
    if (box == nullptr)
        return;
    const ClassicRect own = clef_shape(clef);
    // The offset from the uncentred shape to the given box carries everything clef_measure added,
    // such as x and the percussion centring, without working it out again here.
    const int16_t dx = int16_t(box->left - own.left);
    const int16_t dy = int16_t(box->top - own.top);
    if (clef != nullptr && clef->clef == kClefTablature) {
        const TextStyle style = tablature_style();
        const int16_t n = string_count(clef);
        ClassicRect digit{};
        measure_styled_text(style, "0", &digit);
        // tablature_shape put the top half a digit above the first line; adding that half gives
        // the line back.
        const int16_t lineTop = int16_t(own.top + (digit.bottom - digit.top) / 2);
        for (int16_t i = 0; i < n; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, "%d", i + 1);
            ClassicRect r{};
            measure_styled_text(style, text, &r);
            // Numbers run from 1 at the top line downwards, each centred on its line by its own
            // measured box, so digits of different heights still line up.
            const int32_t y = lineTop + 2 * i * step_height(clef);
            move_box(&r, own.left + dx, y + dy - (r.top + r.bottom) / 2);
            draw_styled_text(style, text, r);
        }
        return;
    }
    const ClefRecord& record = clef_record(clef != nullptr ? clef->clef : 0);
    const int16_t glyph = clef_glyph(clef, record);
    if (glyph < 0)
        return;
    draw_glyph(glyph, dx, sign_clamp(dy + record.step * step_height(clef)));
    ClassicRect number{};
    char text[8];
    if (clef_number(clef, record, &number, text)) {
        // clef_number places its box relative to the clef's drawing point, so it needs the same
        // offset as the glyph.
        move_box(&number, dx, dy);
        draw_styled_text(number_style(small_clef(clef)), text, number);
    }
}

// ---- Commands and queries of both ----

EventNode* stored_event(const ScoreSymbol* s)
{
    // Only a linked symbol has a stored event. The cast that follows takes everything but a key
    // signature for a clef, so the function is fit for these symbol types alone.
    if (!stands_for_event(s))
        return nullptr;
    return symbol_type(s) == kSymKey ? static_cast<const KeySymbol*>(s)->stored : static_cast<const ClefSymbol*>(s)->stored;
}

// The slots whose notes a staff of another slot shows.
uint32_t cross_staff_slots(const ScoreWindow* w)
{
    uint32_t mask = 0;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff)
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymNote) {
                // The slot recorded is that of the staff whose list holds the note, either because
                // the note is offset to another staff or because its own staff has a different
                // track. The mask by 31 keeps the shift within 32 bits.
                const auto* n = static_cast<const NoteSymbol*>(s);
                if (n->crossStaffOffset != 0 || (n->staff != nullptr && n->staff->track != staff->track))
                    mask |= 1u << (staff->track & 31);
            }
    return mask;
}

// Answers the symbol where the command applies and null where it does not. A null symbol counts as
// not stored, and that test comes first wherever the symbol is read.
ScoreSymbol* clef_key_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    const ScoreWindow* w = currentScoreWindow;
    const bool stored = stands_for_event(symbol);
    switch (code) {
    case 2: {
        // A clef or key at the window's left tick is refused, as is one that stands for no event.
        if (!stored || w == nullptr || symbol->position == w->leftTick)
            return nullptr;
        const StaffRecord* staff = staff_of_symbol(symbol);
        uint32_t slots = cross_staff_slots(w);
        if (staff != nullptr)
            slots |= 1u << (staff->track & 31);
        // Nothing is removed here; the loop only records level 6 for the symbol's own slot and for
        // each slot with cross-staff notes, one call per slot because this form of note_change
        // names a single one.
        for (int16_t slot = 0; slot < 32; ++slot)
            if ((slots >> slot & 1u) != 0)
                note_change(kLevelDelete, slot);
        return symbol;
    }
    case 4: return stored ? nullptr : symbol;
    case 9:
    case 14: return symbol;
    case 10: {
        EventNode* event = stored_event(symbol);
        const auto* hit = static_cast<const ScoreHit*>(argument);
        if (!stored || event == nullptr)
            return nullptr;
        // The undo step must come before the nudge, or it would hold the position already moved.
        begin_score_undo();
        nudge_symbol(event, hit != nullptr ? hit->layoutX : 0);
        // With the flag left set, measuring would go on answering the old cached box.
        symbol->flags = uint16_t(symbol->flags & ~kSymbol8000);
        // The change places it again and records its box for the repaint.
        ScoreChangeRequest laidOut{};
        laidOut.symbol = symbol;
        note_change(kLevelLaidOut, laidOut);
        return symbol;
    }
    default: return nullptr;
    }
}

int16_t clef_key_query(int16_t code, ScoreSymbol* symbol)
{
    const ScoreWindow* w = currentScoreWindow;
    const bool stored = stands_for_event(symbol);
    const bool layoutArrow = w != nullptr && w->tool == kToolLayoutArrow;
    switch (code) {
    case 0:
    case 5: return 1;
    // Answers 0 only for a stored symbol away from the window's start tick; symbols without an
    // event, and all symbols when there is no window, answer 1.
    case 2:
    case 3: return stored && w != nullptr && symbol->position != w->startTick ? 0 : 1;
    // The mouse tools read this as the drag mode. The whole key must match, not just the symbol
    // type, and the layout arrow tool turns the answer to 0.
    case 8: return symbol != nullptr && symbol->key == kKeyStoredClefChange && !layoutArrow ? 2 : 0;
    case 10: {
        const uint8_t type = symbol != nullptr ? symbol_type(symbol) : 0;
        // Clefs answer 1 under the layout arrow tool; key signatures answer 0 under any tool.
        return (type == kSymClef || type == kSymClefVariant) && layoutArrow ? 1 : 0;
    }
    default: return 0;
    }
}

}  // namespace

// Gives the place of sign i as key_signs would lay it out without naturals. All signs of one key
// share a glyph, so x is i times one advance. In row 0 the third flat, i = 2, reads column 9 and
// lies 5 steps below the top line, before the clef's offset. The step height comes from the
// current staff or metrics, as no symbol is given.
ClassicPoint key_accidental_point(int8_t key, uint8_t clef, int i)
{
    const ClefRecord& record = clef_record(clef);
    const int row = std::clamp<int>(record.accidentalRow, 0, kAccidentalRows - 1);
    const int column = (key > 0 ? 0 : 7) + std::clamp(i, 0, 6);
    const int16_t glyph = key > 0 ? kGlyphSharp : kGlyphFlat;
    ClassicRect g{};
    get_glyph_box(glyph, &g);
    const int16_t advance = int16_t(g.right - g.left + scoreConstants.words[kConstKeyAccidentalGap]);
    const int16_t steps = int16_t(kAccidentalPositions[row][column] + record.accidentalOffset);
    return ClassicPoint{int16_t(i * advance), int16_t(steps * step_height())};
}

// All three types share one command and one query function, which tell them apart by the symbol's
// type or key. The two clef descriptors also share measuring and drawing, where small_clef makes
// the difference.
const SymbolDescriptor keyDescriptor{kSymKey, key_measure, key_draw, clef_key_command, nullptr, clef_key_query};
const SymbolDescriptor clefDescriptor{kSymClef, clef_measure, clef_draw, clef_key_command, nullptr, clef_key_query};
const SymbolDescriptor clefChangeDescriptor{kSymClefVariant, clef_measure, clef_draw, clef_key_command, nullptr,
                                            clef_key_query};

void draw_staff_start_clef(const StaffRecord* staff)
{
    // Also left out when the glyph table is not loaded, when the staff has no lines and when it is
    // glued.
    if (staff == nullptr || glyphTable == nullptr || staff_line_count(staff) <= 0 || staff_is_glued(staff))
        return;
    // A staff without a clef of its own is drawn with the clef of kind 0.
    const ClefRecord& record = clef_record(staff->defaultClef == kNoClef ? 0 : staff->defaultClef);
    if (record.glyph < 0)
        return;
    const int16_t top = line_offsets(staff, nullptr);
    // Drawn in the staff's own units, as its lines are: inside a staff context the drawing
    // offset already holds the staff's origin and the scroll.
    const bool own = staff_context() == nullptr;
    if (own)
        select_staff_context(const_cast<StaffRecord*>(staff));
    const plat::gfx::BkMode mode = plat::gfx::set_bk_mode(draw_device(), plat::gfx::BkMode::Transparent);
    draw_glyph(record.glyph, kClefStartX, int16_t(top + record.step * staff->lineSpacing));
    plat::gfx::set_bk_mode(draw_device(), mode);
    // Released only if it was selected above; otherwise the caller's context would end in the
    // middle of its drawing.
    if (own)
        release_staff_context();
}

namespace {

constexpr uint8_t kUnsetNibble = 0x0F;

// The staves of the window that show the staff's track in the same voice group.
template <typename F>
void for_each_staff_of_group(const StaffRecord* staff, F&& f)
{
    const ScoreWindow* w = currentScoreWindow;
    // Voice indexes from 4 up belong to a part's second staff, lower ones to the first. Staves of
    // the same track but the other group are passed over, since they keep a clef and key of their
    // own.
    const bool second = staff->voiceIndex >= 4;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->track == staff->track && (s->voiceIndex >= 4) == second)
            f(s);
}

bool part_has_second_staff(const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    for (const StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->track == staff->track && s->voiceIndex >= 4)
            return true;
    return false;
}

// The track and the parts of it that keep its score bytes (group parts do not).
template <typename F>
void for_each_record_of(TrackRecord* track, F&& f)
{
    // The track itself is visited whatever its flags; the group test applies only to the parts
    // chained to it. The walk ends at null or on coming back to the track, so it handles both an
    // open chain and a ring.
    f(track);
    for (TrackRecord* p = track->part_next; p != nullptr && p != track; p = p->part_next)
        if ((p->flags & kRecordGroupPart) == 0 && p->track_class != kTrackClassGroup)
            f(p);
}

// The first symbol of a type at the staff's first tick.
template <typename T>
T* start_symbol(StaffRecord* staff, uint8_t type, uint8_t other)
{
    // The walk gives up at the first symbol past the staff's first tick, which relies on the list
    // being in tick order. Both types asked for must be stored as T, because the result is cast
    // without a further check.
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position <= staff->position;
         s = s->next)
        if (s->position == staff->position && (symbol_type(s) == type || symbol_type(s) == other))
            return static_cast<T*>(s);
    return nullptr;
}

}  // namespace

// The first staff's kind is split: its lowest bit goes to bit 4 of setting_47, the other three to
// bits 2 to 4 of flags69. Kind 13 thus sets 0x10 in the one and 0x18 in the other. The second
// staff's kind fills the low half of setting_76. The masks keep the neighbouring bits, which hold
// other settings.
void store_staff_clef(TrackRecord* t, int group, uint8_t kind)
{
    if (group == 0) {
        t->setting_47 = uint8_t((t->setting_47 & ~0x10) | (kind & 0x1) << 4);
        t->flags69 = uint8_t((t->flags69 & ~0x1C) | (kind & 0xE) << 1);
    } else {
        t->setting_76 = uint8_t((t->setting_76 & 0xF0) | (kind & 0x0F));
    }
}

// The first staff's code takes the low half of setting_47, just below the clef bit, and the second
// staff's the high half of setting_76, above its clef.
void store_staff_key(TrackRecord* t, int group, uint8_t code)
{
    if (group == 0)
        t->setting_47 = uint8_t((t->setting_47 & 0xF0) | (code & 0x0F));
    else
        t->setting_76 = uint8_t((t->setting_76 & 0x0F) | (code & 0x0F) << 4);
}

// Puts together what store_staff_clef split: 0x10 and 0x18 give 1 and 12, so kind 13 again.
// Without a track the first staff reads as kind 0 and the second as unset, 15.
uint8_t stored_staff_clef(const TrackRecord* track, int group)
{
    if (track == nullptr)
        return group == 0 ? 0 : kUnsetNibble;
    if (group == 0)
        return uint8_t((track->setting_47 >> 4 & 0x1) | (track->flags69 >> 1 & 0xE));
    return uint8_t(track->setting_76 & 0x0F);
}

uint8_t stored_staff_key(const TrackRecord* track, int group)
{
    if (track == nullptr)
        return group == 0 ? 0 : kUnsetNibble;
    return group == 0 ? uint8_t(track->setting_47 & 0x0F) : uint8_t(track->setting_76 >> 4);
}

void set_staff_clef(StaffRecord* staff, uint8_t kind)
{
    if (staff == nullptr)
        return;
    // The records have only four bits for a kind. For the second staff 15 is also the mark for
    // unset, so storing it there leaves that staff unset.
    kind = uint8_t(kind & 0x0F);
    const int group = staff->voiceIndex >= 4 ? 1 : 0;
    if (auto* track = const_cast<TrackRecord*>(track_of_slot(staff->track)); track != nullptr) {
        // the second staff still unset takes what the first staff had
        const bool seed = group == 0 && part_has_second_staff(staff) && stored_staff_clef(track, 1) == kUnsetNibble;
        // Read before the loop, which overwrites the first staff's clef. If the first staff has
        // kind 0, the second is unset and kind 6 is chosen, the second staff gets 0 and the first
        // 6.
        const uint8_t was = stored_staff_clef(track, 0);
        for_each_record_of(track, [&](TrackRecord* t) {
            if (seed)
                store_staff_clef(t, 1, was);
            store_staff_clef(t, group, kind);
        });
    }
    for_each_staff_of_group(staff, [&](StaffRecord* s) {
        s->defaultClef = kind;
        if (auto* clef = start_symbol<ClefSymbol>(s, kSymClef, kSymClefVariant); clef != nullptr) {
            clef->clef = kind;
            clef->flags = uint16_t(clef->flags & ~kSymbol8000);
        }
        // The key signature carries the clef too, because its signs sit at heights that depend on
        // it; left alone, they would stay where the old clef had them.
        if (auto* key = start_symbol<KeySymbol>(s, kSymKey, kSymKey); key != nullptr) {
            key->clef = kind;
            key->flags = uint16_t(key->flags & ~kSymbol8000);
        }
    });
    // This level covers every staff, so naming slot 0 does not narrow the update to it.
    note_change(kChangeAllStaves, 0);
}

void set_staff_key(StaffRecord* staff, uint8_t code)
{
    if (staff == nullptr)
        return;
    code = uint8_t(code & 0x0F);
    const int group = staff->voiceIndex >= 4 ? 1 : 0;
    if (auto* track = const_cast<TrackRecord*>(track_of_slot(staff->track)); track != nullptr) {
        // As with the clef, both values are taken before the loop changes the first staff's bits.
        const bool seed = group == 0 && part_has_second_staff(staff) && stored_staff_key(track, 1) == kUnsetNibble;
        const uint8_t was = stored_staff_key(track, 0);
        for_each_record_of(track, [&](TrackRecord* t) {
            if (seed)
                store_staff_key(t, 1, was);
            store_staff_key(t, group, code);
        });
    }
    for_each_staff_of_group(staff, [&](StaffRecord* s) {
        s->defaultKey = code;
        if (auto* key = start_symbol<KeySymbol>(s, kSymKey, kSymKey); key != nullptr) {
            // The staff and the track keep the four-bit code, the symbol the signed key from -7 to
            // 7, so the code must be converted here.
            key->key = int8_t(key_from_code(code));
            key->flags = uint16_t(key->flags & ~kSymbol8000);
        }
    });
    note_change(kChangeAllStaves, 0);
}
