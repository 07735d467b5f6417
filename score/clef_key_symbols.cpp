#include "score/clef_key_symbols.h"

#include <algorithm>
#include <cstdlib>
#include "platform/gfx/dc.h"
#include "score/glyph_table.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"

const ClefRecord kClefTable[kClefRecords] = {
    {18, 115, 6, 0, 0, 0, 0, 0, 0},     {18, 115, 6, -3, 8, 5, 0, 0, -2},  {18, 115, 6, -3, 15, 3, 0, 0, -2},
    {19, 116, 6, 0, 0, 0, 0, 2, 0},     {19, 116, 6, 9, 8, 0, 0, 2, 9},    {19, 116, 6, 9, 15, 0, 0, 2, 9},
    {20, 117, 4, 0, 0, 0, 0, 1, 0},     {20, 117, 2, 0, 0, 0, 1, 0, 0},    {20, 117, 8, 0, 0, 0, 2, 0, 0},
    {21, 21, 2, 0, 0, 0, 0, 0, 0},      {18, 115, 6, 14, 8, 5, 0, 0, 13},  {-1, -1, 0, 0, 0, 0, 0, 0, 0},
    {20, 117, 6, 0, 0, 0, 3, 0, 0},     {19, 116, 8, 0, 0, 0, 4, 0, 0},    {19, 116, 4, 0, 0, 0, 1, 1, 0},
};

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
    return kClefTable[kind < kClefRecords ? kRecordOfKind[kind] : 0];
}

namespace {

constexpr uint8_t kPrefsSmallClefChanges = 0x40;  // ScorePrefs byte 14

// A staff position's height on the staff being drawn, as its lines and notes take it.
int16_t step_height()
{
    if (currentStaff != nullptr && currentStaff->lineSpacing > 0)
        return currentStaff->lineSpacing;
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr ? m->stepHeight : defaultStaffMetrics.stepHeight;
}

// The clef's glyph: small for a change inside a line when the preferences say so.
int16_t clef_glyph(const ScoreSymbol* symbol, const ClefRecord& record)
{
    const bool small = symbol != nullptr && symbol_type(symbol) == kSymClefVariant &&
                       (scorePrefs.chordOptions & kPrefsSmallClefChanges) != 0;
    return small ? record.smallGlyph : record.glyph;
}

int16_t clef_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    const auto* clef = static_cast<const ClefSymbol*>(symbol);
    const ClefRecord& record = clef_record(clef != nullptr ? clef->clef : 0);
    const int16_t glyph = clef_glyph(symbol, record);
    ClassicRect r{};
    if (glyph < 0 || get_glyph_box(glyph, &r) == 0)
        return 0;
    const int16_t dy = int16_t(record.step * step_height());
    r.top = int16_t(r.top + dy);
    r.bottom = int16_t(r.bottom + dy);
    if (mode > 0 && clef != nullptr && clef->clef == kClefPercussion) {
        // Centred between the top and the bottom line.
        const int16_t middle = int16_t(4 * step_height());
        const int16_t shift = int16_t(middle - (r.top + r.bottom) / 2);
        r.top = int16_t(r.top + shift);
        r.bottom = int16_t(r.bottom + shift);
    }
    if (mode > 0 && clef != nullptr) {
        const int16_t dx = int16_t(clef->x + clef->smallX * 16);
        r.left = int16_t(r.left + dx);
        r.right = int16_t(r.right + dx);
    }
    *box = r;
    return r.right > r.left || r.bottom > r.top ? 1 : 0;
}

void clef_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    const auto* clef = static_cast<const ClefSymbol*>(symbol);
    const ClefRecord& record = clef_record(clef != nullptr ? clef->clef : 0);
    const int16_t glyph = clef_glyph(symbol, record);
    ClassicRect g{};
    if (box == nullptr || glyph < 0 || get_glyph_box(glyph, &g) == 0)
        return;
    draw_glyph(glyph, box->left, int16_t(box->top - g.top));
}

int16_t key_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    const auto* key = static_cast<const KeySymbol*>(symbol);
    const int8_t signs = key != nullptr ? key->key : 0;
    const int n = std::min(std::abs(int(signs)), 7);
    if (n == 0)
        return 0;
    const int16_t glyph = signs > 0 ? kGlyphSharp : kGlyphFlat;
    ClassicRect g{};
    if (get_glyph_box(glyph, &g) == 0)
        return 0;
    ClassicRect r{0x7FFF, 0x7FFF, -0x7FFF, -0x7FFF};
    for (int i = 0; i < n; ++i) {
        const ClassicPoint p = key_accidental_point(signs, key->clef, i);
        r.left = std::min<int16_t>(r.left, int16_t(p.x + g.left));
        r.right = std::max<int16_t>(r.right, int16_t(p.x + g.right));
        r.top = std::min<int16_t>(r.top, int16_t(p.y + g.top));
        r.bottom = std::max<int16_t>(r.bottom, int16_t(p.y + g.bottom));
    }
    if (mode > 0) {
        r.left = int16_t(r.left + key->x);
        r.right = int16_t(r.right + key->x);
    }
    *box = r;
    return 1;
}

void key_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    const auto* key = static_cast<const KeySymbol*>(symbol);
    if (box == nullptr || key == nullptr || key->key == 0)
        return;
    const int16_t glyph = key->key > 0 ? kGlyphSharp : kGlyphFlat;
    ClassicRect g{};
    if (get_glyph_box(glyph, &g) == 0)
        return;
    // The box's left is the first accidental's; its top the highest one's.
    ClassicRect own{};
    if (key_measure(&own, symbol, 0) == 0)
        return;
    const int n = std::min(std::abs(int(key->key)), 7);
    for (int i = 0; i < n; ++i) {
        const ClassicPoint p = key_accidental_point(key->key, key->clef, i);
        draw_glyph(glyph, int16_t(box->left - own.left + p.x), int16_t(box->top - own.top + p.y));
    }
}

}  // namespace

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

const SymbolDescriptor keyDescriptor{kSymKey, key_measure, key_draw, nullptr, nullptr, nullptr};
const SymbolDescriptor clefDescriptor{kSymClef, clef_measure, clef_draw, nullptr, nullptr, nullptr};
const SymbolDescriptor clefChangeDescriptor{kSymClefVariant, clef_measure, clef_draw, nullptr, nullptr, nullptr};

void draw_staff_start_clef(const StaffRecord* staff)
{
    if (staff == nullptr || glyphTable == nullptr || staff_line_count(staff) <= 0 || staff_is_glued(staff))
        return;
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
    if (own)
        release_staff_context();
}
