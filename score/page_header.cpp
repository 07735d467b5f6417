/*
 * Gathers the current arrangement's header texts as styled lines, measures them into one box,
 * stacks them line by line and draws them. A measure without a remembered box, the drawing and the
 * outline each fetch the lines afresh through current_header_lines, so the texts are not kept
 * here. What lasts is the unplaced box in the symbol, valid while kSymbol8000 is set; the settings
 * dialog clears that flag after a change and the next measure rebuilds the box. The symbol
 * functions are local and are reached through the descriptor at the end.
 */
#include "score/page_header.h"

#include <algorithm>
#include <cstring>
#include "editors/arrangement_window.h"
#include "score/score_areas.h"
#include "score/score_settings.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "shell/drawing/fonts.h"
#include "song/model/records.h"

namespace {

ClassicRect measured(const HeaderLine& line)
{
    ClassicRect m{};
    measure_styled_text(line.style, line.text, &m);
    return m;
}

int16_t width_of(const ClassicRect& r) { return int16_t(r.right - r.left); }
int16_t height_of(const ClassicRect& r) { return int16_t(r.bottom - r.top); }

// Mode 1 places the box at the page's left edge and kHeaderTopGap below its top, in the units
// of the symbol's staff.
void place_on_page(ClassicRect* box, const ScoreSymbol* symbol)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    const StaffRecord* staff = symbol != nullptr ? staff_of_symbol(symbol) : nullptr;
    if (staff == nullptr)
        staff = currentStaff;
    // The page rectangle is absolute but the box is relative to its staff, so the staff's origin,
    // times 16, is taken off. With yOrigin 50 and the page's top at 0, the box's top becomes 0 +
    // 160 - 800 = -640.
    const int32_t x0 = staff != nullptr ? 16 * int32_t(staff->xOrigin) : 0;
    const int32_t y0 = staff != nullptr ? 16 * int32_t(staff->yOrigin) : 0;
    const int32_t dx = int32_t(w->pageRect.left) - x0 - box->left;
    const int32_t dy = int32_t(w->pageRect.top) + kHeaderTopGap - y0 - box->top;
    box->left = int16_t(box->left + dx), box->right = int16_t(box->right + dx);
    box->top = int16_t(box->top + dy), box->bottom = int16_t(box->bottom + dy);
}

int16_t header_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (mode == 2) {  // the vertical layout
        // the header does not widen the staff
        *box = ClassicRect{};
        return 2;
    }
    auto* header = static_cast<PageHeaderSymbol*>(symbol);
    ClassicRect r{};
    if (header != nullptr && (header->flags & kSymbol8000) != 0) {
        r = header->box;
    } else {
        HeaderLine lines[kHeaderTexts];
        const int16_t n = current_header_lines(lines);
        for (int16_t i = 0; i < n; ++i) {
            const ClassicRect m = measured(lines[i]);
            r.bottom = int16_t(r.bottom + height_of(m));
            r.right = std::max(r.right, width_of(m));
        }
        // Without any text the header still gets a height, so its box is not empty.
        if (r.bottom <= r.top)
            r.bottom = int16_t(r.top + kHeaderEmptyHeight);
        // The page's width replaces the widest line, since centred and flush right lines are
        // aligned within this box. The text width counts only when there is no window.
        if (const ScoreWindow* w = currentScoreWindow)
            r.right = int16_t(r.left + w->pageRect.right - w->pageRect.left);
        // Kept before the placing below, because a later call in another mode must get the plain
        // box.
        if (header != nullptr) {
            header->box = r;
            header->flags |= kSymbol8000;
        }
    }
    if (mode == kBoxPlaced)
        place_on_page(&r, symbol);
    *box = r;
    return 2;
}

void header_draw(const ClassicRect* box, ScoreSymbol*)
{
    if (box == nullptr)
        return;
    HeaderLine lines[kHeaderTexts];
    const int16_t n = current_header_lines(lines);
    ClassicRect at[kHeaderTexts]{};
    layout_header_lines(*box, lines, n, at);
    for (int16_t i = 0; i < n; ++i)
        draw_styled_text(lines[i].style, lines[i].text, at[i]);
    // Leaves style 0 selected instead of the style of the last line drawn.
    set_font_style(0);
}

ScoreSymbol* header_command(int16_t code, ScoreSymbol* symbol, void*)
{
    if (code != kCommandOpenSettings)
        return nullptr;
    if (symbol == nullptr)
        return nullptr;
    // Taken before the dialog opens, since the old texts can no longer be measured once it has
    // changed them.
    ClassicRect before{};
    symbol_draw_box(&before, symbol);
    if (edit_score_settings() == 1) {
        // The texts changed: the box is dropped, and the one they take now is not kept, so
        // that the next measure lays them out anew.
        symbol->flags = uint16_t(symbol->flags & ~kSymbol8000);
        ClassicRect after{};
        symbol_draw_box(&after, symbol);
        symbol->flags = uint16_t(symbol->flags & ~kSymbol8000);
        const StaffRecord* staff = staff_of_symbol(symbol);
        if (staff == nullptr)
            staff = currentStaff;
        // The union of both boxes is redrawn, so that old text reaching beyond the new is erased
        // too.
        const ClassicRect area{std::min(before.left, after.left), std::min(before.top, after.top),
                               std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
        const ClassicRect shown = score_box_to_window(staff, area);
        invalidate_score_rect(&shown);
    }
    return symbol;
}

// The outline is one rectangle per line if at least one of them has an area, else the single
// placed box of the whole header. The caller's array needs room for kHeaderTexts rectangles.
int16_t header_outline(const ClassicRect* box, ScoreSymbol* symbol, ClassicRect* out)
{
    HeaderLine lines[kHeaderTexts];
    const int16_t n = current_header_lines(lines);
    const int16_t laid = box != nullptr ? layout_header_lines(*box, lines, n, out) : 0;
    for (int16_t i = 0; i < laid; ++i)
        if (out[i].right > out[i].left && out[i].bottom > out[i].top)
            return laid;
    header_measure(&out[0], symbol, kBoxPlaced);
    return 1;
}

int16_t header_query(int16_t code, ScoreSymbol*) { return code == 0 || code == 2 || code == 3 ? 1 : 0; }

}  // namespace

int16_t header_lines(const uint8_t* block, const char* name, HeaderLine* out)
{
    int16_t n = 0;
    if (block == nullptr) {
        HeaderLine& line = out[n];
        // The length is cut to one less than the buffer, which leaves room for the closing zero.
        const size_t length = name != nullptr ? strnlen(name, sizeof line.text - 1) : 0;
        if (length == 0)
            return 0;
        std::memcpy(line.text, name, length);
        line.text[length] = 0;
        line.style = default_header_style();
        line.right = false;
        return 1;
    }
    const ScoreSettingsBlock& b = *score_settings_of(block);
    for (int t = 1; t <= kHeaderTexts; ++t) {
        // n moves on only for a text that is not empty, so the slot of a skipped text is used
        // again and the result has no gaps.
        HeaderLine& line = out[n];
        if (header_text(b, t, line.text)[0] == 0)
            continue;
        line.style = header_style(b, header_style_of_text(t));
        line.right = t > 3;
        ++n;
    }
    return n;
}

int16_t current_header_lines(HeaderLine* out)
{
    const int16_t slot = current_arrangement;
    // With no valid arrangement the count is 0 and out stays untouched.
    if (slot < 0 || slot >= kSongArrangements || arrangement_table.heads[slot] == nullptr)
        return 0;
    char name[kHeaderTitleChars + 1]{};
    const uint8_t* block = get_score_block(slot);
    if (block == nullptr)
        copy_arrangement_name(slot, name);
    return header_lines(block, name, out);
}

int16_t layout_header_lines(const ClassicRect& box, const HeaderLine* lines, int16_t count, ClassicRect* out)
{
    int16_t y = box.top;
    for (int16_t i = 0; i < count; ++i) {
        const ClassicRect m = measured(lines[i]);
        const int16_t w = width_of(m), h = height_of(m);
        const int16_t x = lines[i].right ? int16_t(box.right - w) : int16_t(box.left + (box.right - box.left - w) / 2);
        out[i] = ClassicRect{x, y, int16_t(x + w), int16_t(y + h)};
        y = int16_t(y + h + 1);
    }
    return count;
}

const SymbolDescriptor pageHeaderDescriptor{uint16_t(kSymPageHeader | kKeyAutomatic), header_measure, header_draw,
                                            header_command, header_outline, header_query};
