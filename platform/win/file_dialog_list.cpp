/*
 * Implements two window classes for file dialogs: a scrolling list of files and folders, and a
 * one-line box that steps through its texts. Each window has a record, made at NcCreate and
 * removed at NcDestroy, which its window procedure, its painter and the functions at the end look
 * up by window id. Input goes through select_at, scroll_to or box_pick, which change the record,
 * ask for a repaint and, for a new pick, notify the parent. Changes made by the program through
 * the functions or messages here repaint without notifying.
 */
#include "platform/win/file_dialog_list.h"

#include <algorithm>

#include "platform/gfx/gfx.h"
#include "platform/win/controls_draw.h"
#include "platform/win/dialog.h"
#include "platform/win/scroll_bar.h"
#include "platform/win/win.h"

namespace plat::win {
namespace {

constexpr int kItemHeight = 16;  // pixels
constexpr int kBoxButton = 16;   // pixels: the width of the box's button

// selected runs parallel to items, one flag for each, so both must be replaced together. caret and
// anchor are -1 when there is none, and top is the index of the first row shown.
struct ListRecord {
    std::vector<FileListItem> items;
    std::vector<bool> selected;
    int caret = -1;
    int anchor = -1;
    int top = 0;
    bool multi = false;
    bool marks = true;
    gfx::GdiId font;
};

// current is -1 or a valid index into texts; paint_box indexes with it after testing only for a
// negative value.
struct BoxRecord {
    std::vector<std::string> texts;
    int current = -1;
    gfx::GdiId font;
};

controls::Records<ListRecord>& lists() {
    static controls::Records<ListRecord> r;
    return r;
}
controls::Records<BoxRecord>& boxes() {
    static controls::Records<BoxRecord> r;
    return r;
}

// Counts whole rows only: a client height of 100 gives 6. The minimum of 1 keeps paging moving,
// and make_visible correct, in a window lower than one row.
int visible_rows(WinId list) { return std::max(1, client_rect(list).bottom / kItemHeight); }

// Brings top back into range before telling the scroll bar, so callers may set it to anything.
// With 20 items and 6 rows, top stays within 0 to 14, and the bar gets the range 0 to 19 with a
// page of 6.
void update_scroll(WinId list, ListRecord& r) {
    const int rows = visible_rows(list);
    const int count = static_cast<int>(r.items.size());
    r.top = std::clamp(r.top, 0, std::max(0, count - rows));
    ScrollInfo si;
    si.mask = Sif::Range | Sif::Page | Sif::Pos;
    si.min = 0;
    si.max = std::max(0, count - 1);
    si.page = static_cast<uint32_t>(rows);
    si.pos = r.top;
    set_scroll_info(list, Sb::Vert, si, true);
}

void scroll_to(WinId list, ListRecord& r, int top) {
    r.top = top;
    update_scroll(list, r);
    invalidate_rect(list, nullptr, true);
}

// Scrolls no further than needed: an entry above the view becomes the first row, one below it the
// last. With 6 rows and top 0, index 9 gives top 4, which shows 4 to 9.
void make_visible(WinId list, ListRecord& r, int index) {
    if (index < 0) return;
    const int rows = visible_rows(list);
    if (index < r.top) scroll_to(list, r, index);
    else if (index >= r.top + rows) scroll_to(list, r, index - rows + 1);
}

void paint_list(WinId list, gfx::DcId dc) {
    ListRecord* r = lists().get(list);
    if (!r) return;
    const Rect cr = client_rect(list);
    gfx::fill_rect(dc, cr, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Window)));
    const gfx::GdiId old_font = gfx::select(dc, controls::font_or_default(r->font));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    const bool focused = focus_window() == list;
    for (int i = r->top; i < static_cast<int>(r->items.size()); ++i) {
        const int y = (i - r->top) * kItemHeight;
        // Stops at the first row wholly below the client area, so a row cut off by the bottom edge
        // is still drawn, though visible_rows doesn't count it.
        if (y >= cr.bottom) break;
        const FileListItem& item = r->items[static_cast<size_t>(i)];
        const bool sel = r->selected[static_cast<size_t>(i)];
        // A folder shows as a small closed box before its name, a file as a page.
        if (r->marks) {
            gfx::frame_rect(dc, {4, y + 3, 14, y + 13}, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::WindowText)));
            if (item.folder)
                gfx::fill_rect(dc, {5, y + 4, 13, y + 12}, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnFace)));
        }
        const int left = r->marks ? 18 : 4;
        Rect text{left, y, cr.right - 2, y + kItemHeight};
        if (sel) {
            Rect measured = text;
            // CalcRect only measures the name, so the highlight covers the text and not the whole
            // row; the focus rectangle below does span the row.
            gfx::draw_text(dc, item.name, &measured, gfx::dt::SingleLine | gfx::dt::NoPrefix | gfx::dt::CalcRect);
            const Rect hi{left - 1, y + 1, std::min(cr.right, measured.right + 2), y + kItemHeight - 1};
            gfx::fill_rect(dc, hi, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Highlight)));
            gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::HighlightText)));
        } else {
            gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::WindowText)));
        }
        gfx::draw_text(dc, item.name, &text, gfx::dt::SingleLine | gfx::dt::VCenter | gfx::dt::NoPrefix);
        if (focused && i == r->caret) gfx::focus_rect(dc, {left - 1, y + 1, cr.right - 1, y + kItemHeight - 1});
    }
    // The old font goes back in because the one selected here belongs to the control's owner or is
    // the default, not to this drawing context.
    gfx::select(dc, old_font);
}

// Moves the caret to index; extend: select from the anchor (Shift), toggle: flip the entry
// (Ctrl), otherwise the entry alone.
void select_at(WinId list, ListRecord& r, int index, bool extend, bool toggle) {
    const int count = static_cast<int>(r.items.size());
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    // A single-selection list ignores Shift and Ctrl, so the last branch runs and exactly one
    // entry stays selected.
    if (!r.multi) extend = toggle = false;
    if (toggle) {
        r.selected[static_cast<size_t>(index)] = !r.selected[static_cast<size_t>(index)];
        r.anchor = index;
    } else if (extend && r.anchor >= 0) {
        std::fill(r.selected.begin(), r.selected.end(), false);
        // The anchor stays put, so further Shift picks pivot around it: from anchor 3, index 6
        // selects 3 to 6, and index 1 after that selects 1 to 3.
        for (int i = std::min(r.anchor, index); i <= std::max(r.anchor, index); ++i) r.selected[static_cast<size_t>(i)] = true;
    } else {
        std::fill(r.selected.begin(), r.selected.end(), false);
        r.selected[static_cast<size_t>(index)] = true;
        r.anchor = index;
    }
    r.caret = index;
    make_visible(list, r, index);
    invalidate_rect(list, nullptr, true);
    // Comes last, when the record is up to date, because the parent may read the selection or
    // refill the list in its handler; r isn't used after it. Picking the same entry again notifies
    // too.
    controls::notify_parent(list, Lbn::SelChange);
}

// Window procedure of the list. Creation and destruction break out of the switch so that the
// default procedure sees them as well; the record must exist before any other message can have an
// effect.
intptr_t list_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::NcCreate:
        lists().create(w);
        break;
    case Msg::NcDestroy:
        lists().remove(w);
        break;
    case Msg::SetFont:
        if (ListRecord* r = lists().get(w)) r->font = gfx::GdiId{static_cast<uint32_t>(wp)};
        return 0;
    case Msg::Size:
        if (ListRecord* r = lists().get(w)) update_scroll(w, *r);
        return 0;
    case Msg::Paint:
        controls::paint_message(w, paint_list);
        return 0;
    case Msg::GetDlgCode:
        // Asks the dialog to leave arrow keys and characters to the list instead of using them to
        // move between controls.
        return Dlgc::WantArrows | Dlgc::WantChars;
    case Msg::SetFocus:
    case Msg::KillFocus:
        // The focus rectangle is drawn only while the list has the focus, so both gaining and
        // losing it need a repaint.
        invalidate_rect(w, nullptr, true);
        return 0;
    case Msg::LButtonDown: {
        set_focus(w);
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        // The high word of lp is the signed y in client coordinates. With top 5, a y of 40 is row
        // 2 of the view and so index 7.
        const int y = static_cast<int16_t>(static_cast<uint32_t>(lp) >> 16);
        const int index = r->top + y / kItemHeight;
        // A click below the last entry takes the focus but leaves the selection alone.
        if (index < static_cast<int>(r->items.size()))
            select_at(w, *r, index, (wp & Mk::Shift) != 0, (wp & Mk::Control) != 0);
        return 0;
    }
    case Msg::LButtonDblClk: {
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        const int y = static_cast<int16_t>(static_cast<uint32_t>(lp) >> 16);
        // Only notifies: the first click of the pair has already selected the entry through
        // LButtonDown.
        if (r->top + y / kItemHeight < static_cast<int>(r->items.size())) controls::notify_parent(w, Lbn::DblClk);
        return 0;
    }
    case Msg::KeyDown: {
        ListRecord* r = lists().get(w);
        if (!r || r->items.empty()) return 0;
        const bool shift = key_state(Vk::Shift) < 0;
        const int rows = visible_rows(w);
        int to = r->caret;
        switch (wp) {
        case Vk::Up: to = r->caret - 1; break;
        case Vk::Down: to = r->caret + 1; break;
        case Vk::Prior: to = r->caret - rows; break;
        case Vk::Next: to = r->caret + rows; break;
        case Vk::Home: to = 0; break;
        case Vk::End: to = static_cast<int>(r->items.size()) - 1; break;
        case Vk::Space:
            // Space selects the caret's entry alone, or flips it when Ctrl is down. A negative
            // key_state means the key is held.
            if (r->caret >= 0) select_at(w, *r, r->caret, false, key_state(Vk::Control) < 0);
            return 0;
        default: return 0;
        }
        // Only the lower end is held here; select_at clamps the upper one, so Page Down near the
        // end lands on the last entry.
        select_at(w, *r, std::max(0, to), shift, false);
        return 0;
    }
    case Msg::VScroll: {
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        const int rows = visible_rows(w);
        int top = r->top;
        switch (wp & 0xFFFF) {
        case Sb::LineUp: --top; break;
        case Sb::LineDown: ++top; break;
        case Sb::PageUp: top -= rows; break;
        case Sb::PageDown: top += rows; break;
        case Sb::Top: top = 0; break;
        // One past the last index is beyond any valid top; update_scroll pulls it back to the last
        // full page.
        case Sb::Bottom: top = static_cast<int>(r->items.size()); break;
        case Sb::ThumbTrack:
        case Sb::ThumbPosition: top = static_cast<int>(wp >> 16); break;
        default: return 0;
        }
        scroll_to(w, *r, top);
        return 0;
    }
    case Msg::MouseWheel: {
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        const int delta = static_cast<int16_t>(static_cast<uint32_t>(wp) >> 16);
        // One wheel notch is 120 and moves three rows: 120 scrolls up by 3, -240 down by 6. The
        // ends are clamped in scroll_to.
        scroll_to(w, *r, r->top - delta / 120 * 3);
        return 0;
    }
    default: break;
    }
    return default_window_proc(w, msg, wp, lp);
}

void paint_box(WinId box, gfx::DcId dc) {
    BoxRecord* r = boxes().get(box);
    if (!r) return;
    Rect cr = client_rect(box);
    gfx::fill_rect(dc, cr, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Window)));
    Rect button{cr.right - kBoxButton, cr.top, cr.right, cr.bottom};
    gfx::fill_rect(dc, button, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnFace)));
    gfx::draw_edge(dc, &button, gfx::bdr::Raised, gfx::bf::Rect);
    // The down arrow of the button: a small filled triangle.
    const int cx = (button.left + button.right) / 2;
    // The four one-pixel rows below start at cy and are 7, 5, 3 and 1 pixels wide, centred on cx.
    const int cy = (button.top + button.bottom) / 2 - 1;
    for (int i = 0; i < 4; ++i)
        gfx::fill_rect(dc, {cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1},
                       gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnText)));
    const gfx::GdiId old_font = gfx::select(dc, controls::font_or_default(r->font));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    Rect text{cr.left + 3, cr.top, cr.right - kBoxButton - 2, cr.bottom};
    if (focus_window() == box) {
        gfx::fill_rect(dc, {cr.left + 1, cr.top + 1, text.right, cr.bottom - 1},
                       gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Highlight)));
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::HighlightText)));
    } else {
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::WindowText)));
    }
    // With nothing current the field stays blank. PathEllipsis shortens a long path in its middle,
    // so its last part remains readable.
    if (r->current >= 0)
        gfx::draw_text(dc, r->texts[static_cast<size_t>(r->current)], &text,
                       gfx::dt::SingleLine | gfx::dt::VCenter | gfx::dt::NoPrefix | gfx::dt::PathEllipsis);
    gfx::select(dc, old_font);
}

// Common path of mouse, keys and wheel. The index is clamped first, so Up on the first entry comes
// out as the current one and returns without a repaint or a notification. From no selection, Up
// gives -2, which becomes entry 0.
void box_pick(WinId w, BoxRecord& r, int index) {
    const int count = static_cast<int>(r.texts.size());
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    if (index == r.current) return;
    r.current = index;
    invalidate_rect(w, nullptr, true);
    controls::notify_parent(w, Cbn::SelChange);
}

// Window procedure of the box, which answers a subset of the combo box messages. Those that need a
// record give -1 when the window has none or the index is bad.
intptr_t box_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::NcCreate:
        boxes().create(w);
        break;
    case Msg::NcDestroy:
        boxes().remove(w);
        break;
    case Msg::SetFont:
        if (BoxRecord* r = boxes().get(w)) r->font = gfx::GdiId{static_cast<uint32_t>(wp)};
        return 0;
    case Msg::Paint:
        controls::paint_message(w, paint_box);
        return 0;
    case Msg::GetDlgCode:
        return Dlgc::WantArrows;
    case Msg::SetFocus:
    case Msg::KillFocus:
        invalidate_rect(w, nullptr, true);
        return 0;
    case Cb::AddString: {
        BoxRecord* r = boxes().get(w);
        if (!r || !lp) return -1;
        // The text is copied into the record, so the sender's buffer need not outlive the message.
        // The answer is the new entry's index.
        r->texts.emplace_back(reinterpret_cast<const char*>(lp));
        return static_cast<intptr_t>(r->texts.size()) - 1;
    }
    case Cb::GetCount: {
        BoxRecord* r = boxes().get(w);
        return r ? static_cast<intptr_t>(r->texts.size()) : -1;
    }
    case Cb::GetCurSel: {
        BoxRecord* r = boxes().get(w);
        return r ? r->current : -1;
    }
    case Cb::GetLbText:
    case Cb::GetLbTextLen: {
        BoxRecord* r = boxes().get(w);
        if (!r || wp >= r->texts.size()) return -1;
        // The length leaves out the terminating zero, so the buffer for GetLbText needs one byte
        // more than GetLbTextLen reports.
        const std::string& t = r->texts[wp];
        if (msg == Cb::GetLbText) {
            if (!lp) return -1;
            std::copy(t.begin(), t.end(), reinterpret_cast<char*>(lp));
            reinterpret_cast<char*>(lp)[t.size()] = '\0';
        }
        return static_cast<intptr_t>(t.size());
    }
    case Cb::ResetContent:
        if (BoxRecord* r = boxes().get(w)) {
            r->texts.clear();
            r->current = -1;
            invalidate_rect(w, nullptr, true);
        }
        return 0;
    case Cb::SetCurSel: {
        BoxRecord* r = boxes().get(w);
        if (!r) return -1;
        // Read as signed so that -1 clears the selection; an index past the end does the same.
        // Unlike box_pick this doesn't notify the parent, so a handler can set the selection
        // without calling itself.
        const auto index = static_cast<intptr_t>(wp);
        r->current = index >= 0 && index < static_cast<intptr_t>(r->texts.size()) ? static_cast<int>(index) : -1;
        invalidate_rect(w, nullptr, true);
        return r->current;
    }
    case Msg::LButtonDown: {
        set_focus(w);
        BoxRecord* r = boxes().get(w);
        // The empty test also keeps the remainder below from dividing by zero. With three entries,
        // entry 2 is followed by 0, and no selection (-1) also leads to 0.
        if (!r || r->texts.empty()) return 0;
        // A click picks the next entry, wrapping around.
        box_pick(w, *r, (r->current + 1) % static_cast<int>(r->texts.size()));
        return 0;
    }
    case Msg::KeyDown: {
        BoxRecord* r = boxes().get(w);
        if (!r) return 0;
        if (wp == Vk::Up) box_pick(w, *r, r->current - 1);
        else if (wp == Vk::Down) box_pick(w, *r, r->current + 1);
        else if (wp == Vk::Home) box_pick(w, *r, 0);
        else if (wp == Vk::End) box_pick(w, *r, static_cast<int>(r->texts.size()) - 1);
        return 0;
    }
    case Msg::MouseWheel: {
        BoxRecord* r = boxes().get(w);
        // Only the sign of the wheel counts: each message moves one entry, up for a positive
        // delta, and stops at the ends instead of wrapping.
        if (r) box_pick(w, *r, r->current + (static_cast<int16_t>(static_cast<uint32_t>(wp) >> 16) > 0 ? -1 : 1));
        return 0;
    }
    default: break;
    }
    return default_window_proc(w, msg, wp, lp);
}

}  // namespace

// Must run before a window of either class is created.
void register_file_dialog_controls() {
    ClassInfo list;
    list.name = kFileListClass;
    list.proc = list_proc;
    // DblClks makes the second click of a pair arrive as LButtonDblClk. The box leaves it out, so
    // each of several quick clicks there is a plain LButtonDown and steps one entry on.
    list.style = ClassStyle::DblClks | ClassStyle::GlobalClass;
    register_system_class(list);
    ClassInfo box;
    box.name = kSelectBoxClass;
    box.proc = box_proc;
    box.style = ClassStyle::GlobalClass;
    register_system_class(box);
}

// Replaces the contents and resets the view. The caret starts on the first entry, but nothing is
// selected until the user or file_list_select picks one.
void file_list_set_items(WinId list, std::vector<FileListItem> items) {
    ListRecord* r = lists().get(list);
    if (!r) return;
    r->items = std::move(items);
    // Must follow every change of items, since painting and selecting index both vectors with the
    // same number.
    r->selected.assign(r->items.size(), false);
    r->caret = r->items.empty() ? -1 : 0;
    r->anchor = -1;
    r->top = 0;
    update_scroll(list, *r);
    invalidate_rect(list, nullptr, true);
}

// The reference points into the window's record: it shows later changes and ends with the record,
// so copy what must last longer. A window without a record gives a shared empty list.
const std::vector<FileListItem>& file_list_items(WinId list) {
    static const std::vector<FileListItem> none;
    ListRecord* r = lists().get(list);
    return r ? r->items : none;
}

// Affects later picks only; entries already selected stay so until the next one.
void file_list_set_multi(WinId list, bool multi) {
    if (ListRecord* r = lists().get(list)) r->multi = multi;
}

void file_list_set_marks(WinId list, bool marks) {
    if (ListRecord* r = lists().get(list)) r->marks = marks;
    invalidate_rect(list, nullptr, true);
}

// Indexes come out in ascending order, not in the order they were picked.
std::vector<int> file_list_selection(WinId list) {
    std::vector<int> out;
    if (ListRecord* r = lists().get(list))
        for (size_t i = 0; i < r->selected.size(); ++i)
            if (r->selected[i]) out.push_back(static_cast<int>(i));
    return out;
}

// An index out of range, such as -1, clears the selection but leaves the caret and anchor where
// they were. A valid one also becomes the anchor for the next Shift pick.
void file_list_select(WinId list, int index) {
    ListRecord* r = lists().get(list);
    if (!r) return;
    std::fill(r->selected.begin(), r->selected.end(), false);
    if (index >= 0 && index < static_cast<int>(r->items.size())) {
        r->selected[static_cast<size_t>(index)] = true;
        r->caret = r->anchor = index;
        make_visible(list, *r, index);
    }
    invalidate_rect(list, nullptr, true);
}

int file_list_item_height(WinId) { return kItemHeight; }

int file_list_top(WinId list) {
    ListRecord* r = lists().get(list);
    return r ? r->top : 0;
}

}  // namespace plat::win
