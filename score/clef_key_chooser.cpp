/*
 * Shows a staff with a clef and a key signature in a dialog item and lets scroll bars change them.
 * The clef and key bytes belong to the caller and must be bound before the mode is set, because
 * the mode takes the bars' starting positions from them. Attaching a bar cuts room for it out of
 * the item's rectangle and installs a callback. When the bar moves, the callback finds the chooser
 * from the bar's own address, writes the bound byte and redraws the preview, which reads both
 * bytes again at each drawing.
 */
#include "score/clef_key_chooser.h"

#include <algorithm>
#include <cstddef>
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/dc.h"
#include "platform/win/windows/window_pos.h"
#include "score/clef_key_symbols.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"
#include "shell/windows/child_windows.h"

const uint8_t kChooserClefCodes[kChooserPositions] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

namespace {

constexpr int16_t kBarWidth = 17;
constexpr int16_t kPreviewLeft = 10;   // pixels from the item's left to the staff's start
constexpr int16_t kPreviewTop = 24;    // pixels from the item's top to the top line
constexpr int16_t kPreviewLines = 5;
constexpr int16_t kPreviewLineGap = 96;    // units
constexpr int16_t kPreviewLineEnd = 2400;  // units
constexpr int16_t kPreviewKeyX = 320;      // units

// The bar must be the member of a ClefKeyChooser that lies at this offset; a Scroller standing
// elsewhere would give a wild pointer. The bar's owner field holds the dialog, so it cannot lead
// back to the item.
ClefKeyChooser* chooser_of(Scroller* bar, size_t offset)
{
    return reinterpret_cast<ClefKeyChooser*>(reinterpret_cast<char*>(bar) - offset);
}

// An all-zero rectangle means the bar has not been placed. attach_scroller uses this to place a
// bar once, and in_bar to ignore clicks for a bar the mode does not use.
bool bar_has_rect(const Scroller& bar) { return bar.rect[0] != 0 || bar.rect[1] != 0 || bar.rect[2] != 0 || bar.rect[3] != 0; }

bool in_bar(const Scroller& bar, int16_t x, int16_t y)
{
    return bar_has_rect(bar) && x >= bar.rect[0] && x < bar.rect[2] && y >= bar.rect[1] && y < bar.rect[3];
}

bool has_window(const ChildWindow* dialog) { return dialog != nullptr && dialog->window && dialog->window != ChildWindow::kPendingWindow; }

// The preview drawn into the dialog outside its paint (after a bar moved).
void redraw_preview(ClefKeyChooser* item)
{
    // Without a real window there is nothing to draw on; the callback has stored the new byte by
    // then, so a later paint shows it.
    if (!has_window(item->dialog))
        return;
    push_draw_target();
    set_draw_target(item->dialog->window);
    draw_chooser_preview(item);
    pop_draw_target();
}

}  // namespace

int16_t chooser_clef_position(uint8_t clef)
{
    for (int16_t p = 0; p < kChooserPositions; ++p)
        if (kChooserClefCodes[p] == clef)
            return p;
    return 0;
}

// Clamping comes before the shift, so key -7 gives 0, key 0 gives 7, and a key of 9 gives 14.
int16_t chooser_key_position(int8_t key) { return int16_t(std::clamp<int>(key, -7, 7) + 7); }

void bind_chooser(ClefKeyChooser* item, int8_t* key, uint8_t* clef)
{
    if (item == nullptr)
        return;
    item->key = key;
    item->clef = clef;
}

void set_chooser_mode(ClefKeyChooser* item, int16_t mode)
{
    if (item == nullptr)
        return;
    item->mode = mode;
    // An unbound clef starts its bar at position 0, an unbound key at 7, which is the key without
    // sharps or flats.
    const int16_t clef = item->clef != nullptr ? chooser_clef_position(*item->clef) : 0;
    const int16_t key = item->key != nullptr ? chooser_key_position(*item->key) : 7;
    if (mode < 0) {
        attach_scroller(&item->clefBar, item, chooser_clef_scrolled, false, clef, kChooserPositions);
        attach_scroller(&item->keyBar, item, chooser_key_scrolled, true, key, kChooserPositions);
    } else if (mode == 1) {
        attach_scroller(&item->clefBar, item, chooser_clef_scrolled, true, clef, kChooserPositions);
    } else {
        attach_scroller(&item->keyBar, item, chooser_key_scrolled, true, key, kChooserPositions);
    }
}

void attach_scroller(Scroller* bar, ClefKeyChooser* item, int32_t (*callback)(Scroller*), bool rightSide,
                     int16_t value, int16_t positions)
{
    // Fewer than two positions would make the page computation below divide by zero.
    if (bar == nullptr || item == nullptr || positions < 2)
        return;
    // The item's rectangle shrinks here, so a repeated call must not come through again or the
    // item would narrow each time. The callback, value and limits below are set on every call.
    if (!bar_has_rect(*bar)) {
        ClassicRect r = item->rect;
        ClassicRect b = r;
        // For an item from x 100 to 200, a right bar takes 183 to 200 and leaves the item 100 to
        // 184. A left bar takes 85 to 102, reaching out past the item, and the item then starts at
        // 115.
        if (rightSide) {
            r.right = int16_t(r.right - 16);
            b.left = int16_t(b.right - kBarWidth);
            b.bottom = int16_t(b.bottom - 2);
        } else {
            b.left = int16_t(r.left - 15);
            b.right = int16_t(r.left + 2);
            b.bottom = int16_t(b.bottom - 3);
            r.left = int16_t(r.left + 15);
        }
        bar->rect[0] = b.left;
        bar->rect[1] = b.top;
        bar->rect[2] = b.right;
        bar->rect[3] = b.bottom;
        item->rect = r;
        if (item->control)
            plat::win::move_window(item->control, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    }
    bar->scrolled = callback;
    bar->owner = item->dialog;
    bar->flags = 0;  // vertical
    bar->minimum = 0;
    bar->maximum = positions - 1;
    bar->position = std::clamp<int32_t>(value, 0, positions - 1);
    bar->page = 1000 / (positions - 1);
    bar->line_step = 1;
    bar->page_step = 3;
    // Skipped while the dialog has no window or once the bar has its scroll_bar, so a repeated
    // set_chooser_mode does not issue this call twice for one bar.
    if (has_window(item->dialog) && !bar->scroll_bar)
        scroller_ctl(1, bar, 0);
}

void draw_chooser(ClefKeyChooser* item, const ClassicRect& rect)
{
    if (item == nullptr)
        return;
    // The frame follows the caller's rectangle, while the preview fills item->rect, which attached
    // bars have narrowed.
    draw_sunken_frame(rect);
    draw_thin_sunken_edge(ClassicRect{int16_t(rect.left + 2), int16_t(rect.top + 2), int16_t(rect.right - 2), int16_t(rect.bottom - 2)});
    for (Scroller* bar : {&item->clefBar, &item->keyBar})
        if (bar->scroll_bar)
            scroller_ctl(22, bar, 0);
    draw_chooser_preview(item);
}

void draw_chooser_preview(ClefKeyChooser* item)
{
    if (item == nullptr)
        return;
    const ClassicRect& area = item->rect;
    push_clip();
    set_clip_rect(area);
    fill_rect_window(area);
    // The staff: five lines from x 1 to 2400 units, 96 units apart, its top line 24 pixels
    // below the item's top.
    const int16_t left = int16_t(area.left + kPreviewLeft);
    const int16_t top = int16_t(area.top + kPreviewTop);
    select_solid_pen(0x000000, 1);
    // At 16 units to the pixel the lines lie 0, 6, 12, 18 and 24 pixels below the top line and run
    // 150 pixels.
    for (int16_t i = 0; i < kPreviewLines; ++i)
        draw_hline(left, int16_t(top + i * kPreviewLineGap / 16), int16_t(left + kPreviewLineEnd / 16));
    release_pen();
    // Two symbols of their own, drawn through their classes in score units from the top line.
    ScalingState& st = scaling_state();
    // A copy, taken before set_base_origin replaces the value; it is put back by hand after the
    // origin is popped.
    const ClassicPoint base = st.base_origin;
    push_scale();
    push_origin();
    const ClassicPoint origin{int16_t(-left), int16_t(-top)};
    set_base_origin(&origin);
    set_scale(ScaleRatio{1, 16, 1, 16});
    set_origin(ClassicPoint{0, 0});
    select_staff_metrics(nullptr);
    set_textcolor(0x000000, 0xFFFFFF);
    // The signs' character cells must not wipe the lines.
    const plat::gfx::BkMode mode = plat::gfx::set_bk_mode(draw_device(), plat::gfx::BkMode::Transparent);
    KeySymbol signature{};
    // KeySymbol has a key field of its own that hides the one of ScoreSymbol, so the cast is
    // needed to set the symbol type instead of the signature.
    static_cast<ScoreSymbol&>(signature).key = kSymKey;
    signature.key = item->key != nullptr ? *item->key : 0;
    // No previous key, so no cancelling naturals appear before the signature.
    signature.previousKey = kNoKey;
    signature.clef = item->clef != nullptr ? *item->clef : 0;
    signature.x = kPreviewKeyX;
    ClefSymbol clef{};
    static_cast<ScoreSymbol&>(clef).key = kSymClef;
    clef.clef = item->clef != nullptr ? *item->clef : 0;
    clef.x = 0;
    for (ScoreSymbol* symbol : {static_cast<ScoreSymbol*>(&signature), static_cast<ScoreSymbol*>(&clef)}) {
        ClassicRect box{};
        if (symbol_draw_box(&box, symbol) != 0)
            draw_symbol(&box, symbol);
    }
    plat::gfx::set_bk_mode(draw_device(), mode);
    pop_origin();
    set_base_origin(&base);
    pop_scale();
    pop_clip();
}

int16_t chooser_click(int16_t x, int16_t y, ClefKeyChooser* item)
{
    if (item == nullptr)
        return 0;
    if (in_bar(item->clefBar, x, y)) {
        scroller_ctl(5, &item->clefBar, 0);
        return 1;
    }
    if (in_bar(item->keyBar, x, y)) {
        scroller_ctl(5, &item->keyBar, 0);
        return -1;
    }
    return 0;
}

int32_t chooser_key_scrolled(Scroller* bar)
{
    ClefKeyChooser* item = chooser_of(bar, offsetof(ClefKeyChooser, keyBar));
    if (item->key == nullptr)
        return 0;
    // Position 0 gives key -7, position 14 gives 7. The comparison that follows saves a redraw
    // when the bar reports the same place again.
    const auto key = int8_t(std::clamp<int32_t>(bar->position, 0, kChooserPositions - 1) - 7);
    if (*item->key != key) {
        *item->key = key;
        redraw_preview(item);
    }
    return 0;
}

int32_t chooser_clef_scrolled(Scroller* bar)
{
    ClefKeyChooser* item = chooser_of(bar, offsetof(ClefKeyChooser, clefBar));
    if (item->clef == nullptr)
        return 0;
    const uint8_t clef = kChooserClefCodes[std::clamp<int32_t>(bar->position, 0, kChooserPositions - 1)];
    if (*item->clef != clef) {
        *item->clef = clef;
        redraw_preview(item);
    }
    return 0;
}
