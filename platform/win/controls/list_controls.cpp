/*
 * Implements a list and a drop-down select box as window classes, under their classic names and
 * under names of their own. State lives in two tables of records keyed by window; a window
 * procedure looks up its record, changes it, and asks for a repaint that draws from the record
 * again. The classic list wraps the plain list procedure, and the file_list functions work on the
 * same records. An open drop-down is a separate popup without a record: it finds its box through
 * its user data, while the box keeps the focus and the mouse capture. Notifications run the
 * parent's code, so several paths fetch the record again after sending one.
 */
#include "platform/win/controls/list_controls.h"

#include <algorithm>

#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/controls_draw.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/win.h"

namespace plat::win {
namespace {

// Painting, hit testing, paging and the popup's height all divide or multiply by this one value,
// so rows and clicks stay aligned.
constexpr int kItemHeight = 16;  // pixels
constexpr int kBoxButton = 16;   // pixels: the width of the box's button
constexpr int kDropRows = 8;     // entries an open list shows at most

// items and selected run in parallel and must keep the same length, since painting and selection
// index both with one number. caret is the entry the keys start from. anchor is the fixed end of a
// Shift range; both are -1 when there is none.
struct ListRecord {
    std::vector<FileListItem> items;
    std::vector<bool> selected;
    int caret = -1;
    int anchor = -1;
    int top = 0;
    bool multi = false;
    // Draws the folder or page mark before the name. Owner drawing takes effect only while this is
    // off.
    bool marks = true;
    gfx::GdiId font;
};

// current and hot index texts, or are -1 for none. hot and drop_top matter only while the list is
// open and are set afresh by each opening.
struct BoxRecord {
    std::vector<std::string> texts;
    int current = -1;
    gfx::GdiId font;
    WinId drop;            // the open list, null while closed
    int hot = -1;          // the entry highlighted in the open list
    int drop_top = 0;      // the first entry the open list shows
    bool scrolling = false;  // the open list's scroll bar has the mouse
};

// The table is a local static, so it is built on first use, whatever the order in which static
// objects are initialised.
controls::Records<ListRecord>& lists() {
    static controls::Records<ListRecord> r;
    return r;
}
controls::Records<BoxRecord>& boxes() {
    static controls::Records<BoxRecord> r;
    return r;
}

// Counts whole rows: a client height of 100 gives 6, although painting also shows the cut seventh.
// The minimum of 1 keeps paging moving in a very low window.
int visible_rows(WinId list) { return std::max(1, client_rect(list).bottom / kItemHeight); }

// Brings top back into range and tells the scroll bar. With 20 entries and 6 rows, top may be 0 to
// 14 and the bar's range is 0 to 19. Call it after a change of the entries, the height or top.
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

// Callers may pass a top outside the range, such as -1 or the entry count, because update_scroll
// clamps it.
void scroll_to(WinId list, ListRecord& r, int top) {
    r.top = top;
    update_scroll(list, r);
    invalidate_rect(list, nullptr, true);
}

// Scrolls no further than needed: an entry above the view becomes the first row, one below it the
// last whole row. With top 0 and 6 rows, index 10 gives top 5.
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
    // Owner drawing: the parent paints each row in view through a message that is sent, not
    // posted, so the structure can live on the stack. Without a parent the rows stay blank.
    if (!r->marks && (window_style(list) & Lbs::OwnerDrawFixed)) {
        const WinId to = parent(list);
        for (int i = r->top; to && i < static_cast<int>(r->items.size()); ++i) {
            const int y = (i - r->top) * kItemHeight;
            // Stops at the first row that starts below the client area, so a row cut by the bottom
            // edge is still drawn.
            if (y >= cr.bottom) break;
            DrawItemStruct d;
            d.ctl_type = Odt::ListBox;
            d.ctl_id = static_cast<uint32_t>(window_long(list, Gwl::Id));
            d.item_id = static_cast<uint32_t>(i);
            d.item_action = Oda::DrawEntire;
            d.item_state = (r->selected[static_cast<size_t>(i)] ? Ods::Selected : 0) |
                           (focused && i == r->caret ? Ods::Focus : 0);
            d.item_win = list;
            d.dc = dc;
            d.item_rect = {0, y, cr.right, y + kItemHeight};
            send_message(to, Msg::DrawItem, d.ctl_id, reinterpret_cast<intptr_t>(&d));
        }
        // This path returns early and must put the previous font back itself.
        gfx::select(dc, old_font);
        return;
    }
    for (int i = r->top; i < static_cast<int>(r->items.size()); ++i) {
        const int y = (i - r->top) * kItemHeight;
        if (y >= cr.bottom) break;
        const FileListItem& item = r->items[static_cast<size_t>(i)];
        const bool sel = r->selected[static_cast<size_t>(i)];
        // A folder shows as a small closed box before its name, a file as a page.
        if (r->marks) {
            // The mark ends at x = 14 and the text starts at 18. In the second row y is 16, so the
            // frame runs from 19 to 29 and a folder's fill from 20 to 28.
            gfx::frame_rect(dc, {4, y + 3, 14, y + 13},
                            gfx::sys_color_brush(static_cast<int>(gfx::SysColor::WindowText)));
            if (item.folder)
                gfx::fill_rect(dc, {5, y + 4, 13, y + 12},
                               gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnFace)));
        }
        const int left = r->marks ? 18 : 4;
        Rect text{left, y, cr.right - 2, y + kItemHeight};
        if (sel) {
            // Measures a copy, because the measuring call changes its rectangle and text is still
            // needed for drawing. The highlight then covers just the name, cut off at the client's
            // right edge.
            Rect measured = text;
            gfx::draw_text(dc, item.name, &measured, gfx::dt::SingleLine | gfx::dt::NoPrefix | gfx::dt::CalcRect);
            const Rect hi{left - 1, y + 1, std::min(cr.right, measured.right + 2), y + kItemHeight - 1};
            gfx::fill_rect(dc, hi, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Highlight)));
            gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::HighlightText)));
        } else {
            gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::WindowText)));
        }
        gfx::draw_text(dc, item.name, &text, gfx::dt::SingleLine | gfx::dt::VCenter | gfx::dt::NoPrefix);
        // The focus frame follows the caret and not the selection: after Ctrl has switched an
        // entry off, the caret stands on an unselected one.
        if (focused && i == r->caret) gfx::focus_rect(dc, {left - 1, y + 1, cr.right - 1, y + kItemHeight - 1});
    }
    gfx::select(dc, old_font);
}

// Moves the caret to index; extend: select from the anchor (Shift), toggle: flip the entry
// (Ctrl), otherwise the entry alone.
void select_at(WinId list, ListRecord& r, int index, bool extend, bool toggle) {
    const int count = static_cast<int>(r.items.size());
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    // A single-selection list ignores Shift and Ctrl, which keeps at most one entry selected.
    if (!r.multi) extend = toggle = false;
    // Toggle is tested before extend, so Ctrl with Shift flips one entry. The flipped entry
    // becomes the anchor of a later Shift range.
    if (toggle) {
        r.selected[static_cast<size_t>(index)] = !r.selected[static_cast<size_t>(index)];
        r.anchor = index;
    } else if (extend && r.anchor >= 0) {
        // The anchor stays where it is, so repeated Shift moves pivot around it: with anchor 3,
        // going to 6 selects 3 to 6, and then going to 1 selects 1 to 3. Without an anchor the
        // last branch selects the entry alone.
        std::fill(r.selected.begin(), r.selected.end(), false);
        for (int i = std::min(r.anchor, index); i <= std::max(r.anchor, index); ++i) r.selected[static_cast<size_t>(i)] = true;
    } else {
        std::fill(r.selected.begin(), r.selected.end(), false);
        r.selected[static_cast<size_t>(index)] = true;
        r.anchor = index;
    }
    // The record is complete before the parent is told, because its handler may query or change
    // the list. The notification goes out even when the same entry is selected again.
    r.caret = index;
    make_visible(list, r, index);
    invalidate_rect(list, nullptr, true);
    controls::notify_parent(list, Lbn::SelChange);
}

// The record exists from NcCreate to NcDestroy. Both messages go on to the default procedure, and
// the other cases check for a missing record.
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
        // A taller window may leave room past the end: with 20 entries and top 14, growing from 6
        // to 10 rows pulls top back to 10.
        if (ListRecord* r = lists().get(w)) update_scroll(w, *r);
        return 0;
    case Msg::Paint:
        controls::paint_message(w, paint_list);
        return 0;
    case Msg::GetDlgCode:
        return Dlgc::WantArrows | Dlgc::WantChars;
    // The focus frame is drawn only with the focus, so gaining or losing it needs a repaint.
    case Msg::SetFocus:
    case Msg::KillFocus:
        invalidate_rect(w, nullptr, true);
        return 0;
    case Msg::LButtonDown: {
        // Taking the focus sends messages, so the record is fetched only afterwards.
        set_focus(w);
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        // The high word of lp is a signed client y. With top 5, y = 40 is row 2 and therefore
        // entry 7.
        const int y = static_cast<int16_t>(static_cast<uint32_t>(lp) >> 16);
        const int index = r->top + y / kItemHeight;
        // A press below the last entry moves the focus but leaves the selection alone.
        if (index < static_cast<int>(r->items.size()))
            select_at(w, *r, index, (wp & Mk::Shift) != 0, (wp & Mk::Control) != 0);
        return 0;
    }
    // Arrives only because the class is registered with DblClks. The first press has already
    // selected the entry, so this only checks that the pointer is on one and tells the parent.
    case Msg::LButtonDblClk: {
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        const int y = static_cast<int16_t>(static_cast<uint32_t>(lp) >> 16);
        if (r->top + y / kItemHeight < static_cast<int>(r->items.size())) controls::notify_parent(w, Lbn::DblClk);
        return 0;
    }
    case Msg::KeyDown: {
        ListRecord* r = lists().get(w);
        if (!r || r->items.empty()) return 0;
        const bool shift = key_state(Vk::Shift) < 0;
        const int rows = visible_rows(w);
        // Targets may leave the range and are clamped later: from caret 3 with 6 visible rows,
        // Page Down asks for 9, which becomes 7 in a list of 8. Without a caret, Down gives 0.
        int to = r->caret;
        switch (wp) {
        case Vk::Up: to = r->caret - 1; break;
        case Vk::Down: to = r->caret + 1; break;
        case Vk::Prior: to = r->caret - rows; break;
        case Vk::Next: to = r->caret + rows; break;
        case Vk::Home: to = 0; break;
        case Vk::End: to = static_cast<int>(r->items.size()) - 1; break;
        case Vk::Space:
            // Space selects the caret's entry alone, while Ctrl+Space flips it in a
            // multi-selection list.
            if (r->caret >= 0) select_at(w, *r, r->caret, false, key_state(Vk::Control) < 0);
            return 0;
        default: return 0;
        }
        select_at(w, *r, std::max(0, to), shift, false);
        return 0;
    }
    case Msg::VScroll: {
        ListRecord* r = lists().get(w);
        if (!r) return 0;
        const int rows = visible_rows(w);
        int top = r->top;
        // The low word is the scroll action and the high word the thumb position. Scrolling leaves
        // the caret and the selection untouched, and Bottom relies on the clamp in update_scroll.
        switch (wp & 0xFFFF) {
        case Sb::LineUp: --top; break;
        case Sb::LineDown: ++top; break;
        case Sb::PageUp: top -= rows; break;
        case Sb::PageDown: top += rows; break;
        case Sb::Top: top = 0; break;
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
        // One wheel notch is 120 and moves three rows, forward being up: a delta of 240 at top 10
        // gives top 4.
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
    const int cy = (button.top + button.bottom) / 2 - 1;
    // Four one-pixel rows, 7, 5, 3 and 1 pixels wide, each a pixel further in on both sides.
    for (int i = 0; i < 4; ++i)
        gfx::fill_rect(dc, {cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1},
                       gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnText)));
    const gfx::GdiId old_font = gfx::select(dc, controls::font_or_default(r->font));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    Rect text{cr.left + 3, cr.top, cr.right - kBoxButton - 2, cr.bottom};
    // The box keeps the focus while its list is open, so it stays highlighted then too.
    if (focus_window() == box) {
        gfx::fill_rect(dc, {cr.left + 1, cr.top + 1, text.right, cr.bottom - 1},
                       gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Highlight)));
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::HighlightText)));
    } else {
        gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(gfx::SysColor::WindowText)));
    }
    // With no current entry the field stays empty.
    if (r->current >= 0)
        gfx::draw_text(dc, r->texts[static_cast<size_t>(r->current)], &text,
                       gfx::dt::SingleLine | gfx::dt::VCenter | gfx::dt::NoPrefix | gfx::dt::PathEllipsis);
    gfx::select(dc, old_font);
}

// --- the open list of a box ---

int drop_rows(const BoxRecord& r) { return std::min(static_cast<int>(r.texts.size()), kDropRows); }

// With 12 entries and 8 rows, top may be 0 to 4. While the list is closed only the stored value
// changes.
void drop_scroll_to(BoxRecord& r, int top) {
    r.drop_top = std::clamp(top, 0, std::max(0, static_cast<int>(r.texts.size()) - drop_rows(r)));
    if (!r.drop) return;
    set_scroll_pos(r.drop, Sb::Vert, r.drop_top, true);
    invalidate_rect(r.drop, nullptr, true);
}

// Clamps the index, so keys can step past either end without a check of their own. It scrolls
// before testing for an unchanged highlight, so an entry that is already highlighted but out of
// view still comes into view. With top 0 and 8 rows, index 9 gives top 2.
void drop_highlight(BoxRecord& r, int index) {
    const int count = static_cast<int>(r.texts.size());
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    if (index < r.drop_top) drop_scroll_to(r, index);
    else if (index >= r.drop_top + drop_rows(r)) drop_scroll_to(r, index - drop_rows(r) + 1);
    if (index == r.hot) return;
    r.hot = index;
    if (r.drop) invalidate_rect(r.drop, nullptr, true);
}

// The entry of the open list under a screen point, -1 when the point is not on an entry.
int drop_entry_at(const BoxRecord& r, Point screen) {
    if (!r.drop) return -1;
    const Point p = screen_to_client(r.drop, screen);
    // The client area leaves out the border and the scroll bar. drop_press relies on the -1 it
    // gets there to tell the bar from an entry.
    if (!client_rect(r.drop).contains(p)) return -1;
    const int i = r.drop_top + p.y / kItemHeight;
    return i < static_cast<int>(r.texts.size()) ? i : -1;
}

void paint_drop(WinId drop, gfx::DcId dc) {
    // open_drop stores the box's handle in the popup's user data; texts, font, highlight and top
    // all come from that box's record.
    const WinId box{static_cast<uint32_t>(window_long_ptr(drop, Gwl::UserData))};
    BoxRecord* r = boxes().get(box);
    const Rect cr = client_rect(drop);
    gfx::fill_rect(dc, cr, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Window)));
    if (!r) return;
    const gfx::GdiId old_font = gfx::select(dc, controls::font_or_default(r->font));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    for (int i = r->drop_top; i < static_cast<int>(r->texts.size()); ++i) {
        const int y = (i - r->drop_top) * kItemHeight;
        if (y >= cr.bottom) break;
        const Rect row{0, y, cr.right, y + kItemHeight};
        const bool hot = i == r->hot;
        if (hot) gfx::fill_rect(dc, row, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::Highlight)));
        gfx::set_text_color(
            dc, gfx::sys_color(static_cast<int>(hot ? gfx::SysColor::HighlightText : gfx::SysColor::WindowText)));
        Rect text{row.left + 3, row.top, row.right - 2, row.bottom};
        gfx::draw_text(dc, r->texts[static_cast<size_t>(i)], &text,
                       gfx::dt::SingleLine | gfx::dt::VCenter | gfx::dt::NoPrefix | gfx::dt::PathEllipsis);
    }
    gfx::select(dc, old_font);
}

intptr_t drop_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    // Refusing activation keeps the focus in the box, which would otherwise get KillFocus and
    // close the list.
    case Msg::MouseActivate: return Ma::NoActivate;
    // Painting fills the whole client area, so erasing first would only add flicker.
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint:
        controls::paint_message(w, paint_drop);
        return 0;
    case Msg::VScroll: {
        BoxRecord* r = boxes().get(WinId{static_cast<uint32_t>(window_long_ptr(w, Gwl::UserData))});
        if (!r) return 0;
        int top = r->drop_top;
        switch (wp & 0xFFFF) {
        case Sb::LineUp: --top; break;
        case Sb::LineDown: ++top; break;
        case Sb::PageUp: top -= drop_rows(*r); break;
        case Sb::PageDown: top += drop_rows(*r); break;
        case Sb::ThumbTrack:
        case Sb::ThumbPosition: top = static_cast<int>(wp >> 16); break;
        default: return 0;
        }
        // The scroll bar's moves change the view and not the highlighted entry.
        drop_scroll_to(*r, top);
        return 0;
    }
    default: return default_window_proc(w, msg, wp, lp);
    }
}

// Opens the list below the box (above it when there is no room below), the current entry
// highlighted; the box holds the mouse while it is open.
void open_drop(WinId box, BoxRecord& r) {
    if (r.drop || r.texts.empty()) return;
    // The parent may change the entries or destroy the box in answer to this, so the record is
    // looked up and checked again, and r is not used from here on.
    controls::notify_parent(box, Cbn::DropDown);
    BoxRecord* rec = boxes().get(box);
    if (!rec || rec->drop || rec->texts.empty()) return;
    const Rect br = window_rect(box);
    const bool scroll = static_cast<int>(rec->texts.size()) > kDropRows;
    // The 2 makes room for the one-pixel border at top and bottom: 12 entries give 8 * 16 + 2 =
    // 130.
    const int height = drop_rows(*rec) * kItemHeight + 2;
    int y = br.bottom;
    // On a screen 600 high, a box from 560 to 580 would need 710 below, so the list opens at 560 -
    // 130 = 430. If it fits neither way it stays below.
    if (y + height > metric(Metric::CyScreen) && br.top - height >= 0) y = br.top - height;
    CreateInfo ci;
    ci.class_name = kDropListClass;
    ci.style = Style::Popup | Style::Border | (scroll ? Style::VScroll : 0);
    ci.ex_style = ExStyle::Topmost | ExStyle::ToolWindow;
    ci.x = br.left;
    ci.y = y;
    ci.width = br.width();
    ci.height = height;
    ci.parent = box;
    const WinId drop = create_window(ci);
    // Creating a window sends messages, so the record is looked up once more.
    rec = boxes().get(box);
    if (!drop || !rec) return;
    // Must be set before the popup is shown, since its painting and scrolling find the box through
    // it.
    set_window_long_ptr(drop, Gwl::UserData, static_cast<intptr_t>(box.v));
    rec->drop = drop;
    rec->hot = -1;
    rec->drop_top = 0;
    if (scroll) {
        ScrollInfo si;
        si.mask = Sif::Range | Sif::Page | Sif::Pos;
        si.max = static_cast<int>(rec->texts.size()) - 1;
        si.page = kDropRows;
        set_scroll_info(drop, Sb::Vert, si, false);
    }
    // Comes after the scroll range is set, as it may also move the scroll position to bring the
    // current entry into view. Without a current entry the first one is highlighted.
    drop_highlight(*rec, std::max(rec->current, 0));
    set_window_pos(drop, kTopmost, ci.x, ci.y, ci.width, ci.height, Swp::ShowWindow | Swp::NoActivate);
    // With the capture, mouse messages over the popup arrive at the box, which turns their points
    // into screen coordinates to find the entry. Losing the capture closes the list.
    set_capture(box);
}

// Closes the open list; accept takes the highlighted entry. The parent hears
// Cbn::SelEndOk or Cbn::SelEndCancel, then Cbn::CloseUp, then Cbn::SelChange when the entry
// changed.
void close_drop(WinId box, bool accept) {
    BoxRecord* r = boxes().get(box);
    if (!r || !r->drop) return;
    const WinId drop = r->drop;
    // Cleared before anything is destroyed or released: giving up the capture sends CaptureChanged
    // to the box, which would call this function again, and the empty handle ends that call at
    // once.
    r->drop = {};
    const bool changed = accept && r->hot >= 0 && r->hot != r->current;
    if (changed) r->current = r->hot;
    destroy_window(drop);
    // The capture may already belong to another window, as when its loss is what closes the list.
    if (capture_window() == box) release_capture();
    invalidate_rect(box, nullptr, true);
    controls::notify_parent(box, accept ? Cbn::SelEndOk : Cbn::SelEndCancel);
    controls::notify_parent(box, Cbn::CloseUp);
    // The earlier notifications may have destroyed the box. The record is not touched after them,
    // and changed is a local copy.
    if (changed && is_window(box)) controls::notify_parent(box, Cbn::SelChange);
}

// A press while the list is open: on an entry it highlights it (the release chooses), on
// the list's scroll bar it scrolls, on the box or anywhere else it closes the list.
void drop_press(WinId box, BoxRecord& r, Point screen) {
    const int entry = drop_entry_at(r, screen);
    if (entry >= 0) {
        drop_highlight(r, entry);
        return;
    }
    // Inside the popup's window but on no entry, so the press is passed on to the scroll bar.
    if (window_rect(r.drop).contains(screen)) {
        const WinId drop = r.drop;
        // The bar needs the mouse for itself, so the box lets go of it. The flag must be set
        // first, or the CaptureChanged that follows would close the list.
        r.scrolling = true;
        release_capture();
        send_message(drop, Msg::NcLButtonDown, static_cast<uintptr_t>(Ht::VScroll), pack_point(screen));
        // Messages handled during the scroll may have closed the list or removed the box, so the
        // record is fetched again and the capture is taken back only if the list is still open.
        if (BoxRecord* rec = boxes().get(box)) {
            rec->scrolling = false;
            if (rec->drop) set_capture(box);
        }
        return;
    }
    close_drop(box, false);
}

// Keys while the list is open: the arrows, Page Up and Down, Home and End move the
// highlight; Enter, F4 and Alt+arrow take it; Escape closes without it.
void drop_key(WinId box, BoxRecord& r, uintptr_t vk, bool alt) {
    const int last = static_cast<int>(r.texts.size()) - 1;
    switch (vk) {
    case Vk::Up:
    case Vk::Down:
        if (alt) close_drop(box, true);
        else drop_highlight(r, r.hot + (vk == Vk::Up ? -1 : 1));
        return;
    // A page is 7 entries, one less than the rows shown, so one entry stays in common. From 9 in a
    // list of 12, Page Down asks for 16 and gets 11.
    case Vk::Prior: drop_highlight(r, r.hot - (kDropRows - 1)); return;
    case Vk::Next: drop_highlight(r, r.hot + (kDropRows - 1)); return;
    case Vk::Home: drop_highlight(r, 0); return;
    case Vk::End: drop_highlight(r, last); return;
    case Vk::Return:
    case Vk::F4: close_drop(box, true); return;
    case Vk::Escape: close_drop(box, false); return;
    default: return;
    }
}

// The user's choice while the list is closed. Stepping past an end lands on the current entry and
// returns without a notification; from no selection, any step up or down lands on the first entry.
void box_pick(WinId w, BoxRecord& r, int index) {
    const int count = static_cast<int>(r.texts.size());
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    if (index == r.current) return;
    r.current = index;
    invalidate_rect(w, nullptr, true);
    controls::notify_parent(w, Cbn::SelChange);
}

intptr_t box_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::NcCreate:
        boxes().create(w);
        break;
    case Msg::SetFont:
        if (BoxRecord* r = boxes().get(w)) r->font = gfx::GdiId{static_cast<uint32_t>(wp)};
        return 0;
    case Msg::Paint:
        controls::paint_message(w, paint_box);
        return 0;
    case Msg::GetDlgCode: {
        const BoxRecord* r = boxes().get(w);
        // While the list is open the box claims all keys, so that Enter and Escape reach drop_key
        // and do not act on the dialog.
        return Dlgc::WantArrows | (r && r->drop ? Dlgc::WantAllKeys : 0);
    }
    case Msg::SetFocus:
        invalidate_rect(w, nullptr, true);
        return 0;
    case Msg::KillFocus:
        close_drop(w, false);
        // Closing notifies the parent, which may destroy the box.
        if (is_window(w)) invalidate_rect(w, nullptr, true);
        return 0;
    case Msg::CaptureChanged: {
        const BoxRecord* r = boxes().get(w);
        // Another window has taken the mouse, so the list closes, except when the box gave it to
        // the list's own scroll bar.
        if (r && r->drop && !r->scrolling) close_drop(w, false);
        return 0;
    }
    case Msg::NcDestroy:
        // Must come before the record is removed, because close_drop finds the popup through it.
        close_drop(w, false);
        boxes().remove(w);
        break;
    case Cb::ShowDropDown: {
        BoxRecord* r = boxes().get(w);
        if (!r) return 0;
        if (wp) open_drop(w, *r);
        else close_drop(w, false);
        return 1;
    }
    case Cb::GetDroppedState: {
        const BoxRecord* r = boxes().get(w);
        return r && r->drop ? 1 : 0;
    }
    case Cb::AddString: {
        BoxRecord* r = boxes().get(w);
        if (!r || !lp) return -1;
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
        // wp is unsigned, so an index of -1 turns into a huge number and is refused here too.
        if (!r || wp >= r->texts.size()) return -1;
        const std::string& t = r->texts[wp];
        if (msg == Cb::GetLbText) {
            if (!lp) return -1;
            // The caller's buffer must hold the text and its terminating zero, one byte more than
            // the length returned.
            std::copy(t.begin(), t.end(), reinterpret_cast<char*>(lp));
            reinterpret_cast<char*>(lp)[t.size()] = '\0';
        }
        return static_cast<intptr_t>(t.size());
    }
    case Cb::ResetContent:
        // Closes first, while the highlight still refers to existing entries. That notifies the
        // parent, so the record is looked up afterwards.
        close_drop(w, false);
        if (BoxRecord* r = boxes().get(w)) {
            r->texts.clear();
            r->current = -1;
            invalidate_rect(w, nullptr, true);
        }
        return 0;
    case Cb::SetCurSel: {
        BoxRecord* r = boxes().get(w);
        if (!r) return -1;
        const auto index = static_cast<intptr_t>(wp);
        // An index outside the entries, -1 included, clears the selection and returns -1. Unlike
        // box_pick, this sends no notification.
        r->current = index >= 0 && index < static_cast<intptr_t>(r->texts.size()) ? static_cast<int>(index) : -1;
        invalidate_rect(w, nullptr, true);
        return r->current;
    }
    case Msg::LButtonDown: {
        BoxRecord* r = boxes().get(w);
        if (r && r->drop) {
            // The box has the capture, so the point is relative to the box even when the pointer
            // is over the popup or elsewhere on the screen.
            const Point screen = client_to_screen(w, point_of(lp));
            if (window_rect(w).contains(screen)) close_drop(w, false);
            else drop_press(w, *r, screen);
            return 0;
        }
        set_focus(w);
        if ((r = boxes().get(w))) open_drop(w, *r);
        return 0;
    }
    case Msg::MouseMove: {
        BoxRecord* r = boxes().get(w);
        if (!r || !r->drop) return 0;
        const int entry = drop_entry_at(*r, client_to_screen(w, point_of(lp)));
        // Off the entries the last highlight stays, so Enter can still take it.
        if (entry >= 0) drop_highlight(*r, entry);
        return 0;
    }
    case Msg::LButtonUp: {
        BoxRecord* r = boxes().get(w);
        // The release of the click that opened the list falls on the box, not on an entry, and
        // leaves the list open. Pressing on the box, dragging to an entry and releasing there
        // chooses it.
        if (r && r->drop && drop_entry_at(*r, client_to_screen(w, point_of(lp))) >= 0) close_drop(w, true);
        return 0;
    }
    case Msg::KeyDown:
    case Msg::SysKeyDown: {
        BoxRecord* r = boxes().get(w);
        if (!r) return 0;
        const bool alt = msg == Msg::SysKeyDown;
        if (r->drop) {
            drop_key(w, *r, wp, alt);
            return 0;
        }
        // Alt with other keys goes on to the default procedure, which handles the system keys. The
        // plain arrows, Home and End change the selection without opening the list.
        if (wp == Vk::F4 || (alt && (wp == Vk::Up || wp == Vk::Down))) open_drop(w, *r);
        else if (alt) return default_window_proc(w, msg, wp, lp);
        else if (wp == Vk::Up) box_pick(w, *r, r->current - 1);
        else if (wp == Vk::Down) box_pick(w, *r, r->current + 1);
        else if (wp == Vk::Home) box_pick(w, *r, 0);
        else if (wp == Vk::End) box_pick(w, *r, static_cast<int>(r->texts.size()) - 1);
        return 0;
    }
    case Msg::MouseWheel: {
        BoxRecord* r = boxes().get(w);
        if (!r) return 0;
        // Turning the wheel forward goes up. An open list scrolls by three entries and keeps its
        // highlight; a closed box moves its selection by one and notifies the parent.
        const int step = static_cast<int16_t>(static_cast<uint32_t>(wp) >> 16) > 0 ? -1 : 1;
        if (r->drop) drop_scroll_to(*r, r->drop_top + 3 * step);
        else box_pick(w, *r, r->current + step);
        return 0;
    }
    default: break;
    }
    return default_window_proc(w, msg, wp, lp);
}

// "LISTBOX": the list with plain texts and the classic messages.
intptr_t classic_list_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    ListRecord* r = lists().get(w);
    // Turns a message's index into a valid one or -1. Without a record, or with -1 passed in, the
    // result is -1.
    const auto index_of = [&](uintptr_t i) { return r && i < r->items.size() ? static_cast<int>(i) : -1; };
    switch (msg) {
    case Msg::NcCreate: {
        // list_proc creates the record, so marks can only be switched off after it returns; r is
        // still null in this case.
        const intptr_t made = list_proc(w, msg, wp, lp);
        if (ListRecord* created = lists().get(w)) created->marks = false;
        return made;
    }
    case Lb::AddString: {
        if (!r) return -1;
        // Both vectors grow together to stay parallel. A null pointer adds an empty text.
        r->items.push_back({lp ? reinterpret_cast<const char*>(lp) : "", false});
        r->selected.push_back(false);
        update_scroll(w, *r);
        invalidate_rect(w, nullptr, true);
        return static_cast<intptr_t>(r->items.size()) - 1;
    }
    case Lb::ResetContent:
        file_list_set_items(w, {});
        return 0;
    case Lb::SetCurSel:
        // An invalid index clears the selection. The parent is not notified, unlike after a click
        // or a key.
        file_list_select(w, index_of(wp));
        return index_of(wp);
    case Lb::GetCurSel: {
        const std::vector<int> selection = file_list_selection(w);
        return selection.empty() ? -1 : selection.front();
    }
    case Lb::GetText:
    case Lb::GetTextLen: {
        const int i = index_of(wp);
        if (i < 0) return -1;
        const std::string& text = r->items[static_cast<size_t>(i)].name;
        // Copies the terminating zero as well, so the buffer needs one byte more than the length
        // returned.
        if (msg == Lb::GetText && lp) std::copy(text.c_str(), text.c_str() + text.size() + 1, reinterpret_cast<char*>(lp));
        return static_cast<intptr_t>(text.size());
    }
    case Lb::GetCount: return r ? static_cast<intptr_t>(r->items.size()) : 0;
    case Lb::GetTopIndex: return r ? r->top : 0;
    case Lb::GetItemHeight: return kItemHeight;
    default: return list_proc(w, msg, wp, lp);
    }
}

// Registers the classes during static initialisation; the comma expression only supplies a value
// for the constant.
[[maybe_unused]] const bool list_controls_registered = (register_list_controls(), true);

}  // namespace

// Two procedures serve four classes: the select box and the combo box behave alike, and the two
// lists differ by the classic wrapper. The boxes leave out DblClks, so a quick second click
// arrives as an ordinary press and closes the list again.
void register_list_controls() {
    ClassInfo classic_list;
    classic_list.name = kListBoxClass;
    classic_list.proc = classic_list_proc;
    classic_list.style = ClassStyle::DblClks | ClassStyle::GlobalClass;
    register_system_class(classic_list);
    ClassInfo combo;
    combo.name = kComboBoxClass;
    combo.proc = box_proc;
    combo.style = ClassStyle::GlobalClass;
    register_system_class(combo);
    ClassInfo list;
    list.name = kFileListClass;
    list.proc = list_proc;
    list.style = ClassStyle::DblClks | ClassStyle::GlobalClass;
    register_system_class(list);
    ClassInfo box;
    box.name = kSelectBoxClass;
    box.proc = box_proc;
    box.style = ClassStyle::GlobalClass;
    register_system_class(box);
    ClassInfo drop;
    drop.name = kDropListClass;
    drop.proc = drop_proc;
    // SaveBits asks the system to keep the screen under the popup, which is open only briefly.
    drop.style = ClassStyle::SaveBits;
    register_system_class(drop);
}

// Replaces the entries and starts over at the top with nothing selected. The caret goes to the
// first entry, so Down then selects the second one. The font, marks and multi settings stay.
void file_list_set_items(WinId list, std::vector<FileListItem> items) {
    ListRecord* r = lists().get(list);
    if (!r) return;
    r->items = std::move(items);
    r->selected.assign(r->items.size(), false);
    r->caret = r->items.empty() ? -1 : 0;
    r->anchor = -1;
    r->top = 0;
    update_scroll(list, *r);
    invalidate_rect(list, nullptr, true);
}

// Returns a reference into the record, so it must not be kept across a change of the entries or
// the end of the window. An unknown window gives a shared empty vector.
const std::vector<FileListItem>& file_list_items(WinId list) {
    static const std::vector<FileListItem> none;
    ListRecord* r = lists().get(list);
    return r ? r->items : none;
}

void file_list_set_multi(WinId list, bool multi) {
    if (ListRecord* r = lists().get(list)) r->multi = multi;
}

void file_list_set_marks(WinId list, bool marks) {
    if (ListRecord* r = lists().get(list)) r->marks = marks;
    invalidate_rect(list, nullptr, true);
}

// Indexes come out in ascending order, so the first one is the topmost selected entry.
std::vector<int> file_list_selection(WinId list) {
    std::vector<int> out;
    if (ListRecord* r = lists().get(list))
        for (size_t i = 0; i < r->selected.size(); ++i)
            if (r->selected[i]) out.push_back(static_cast<int>(i));
    return out;
}

// Selects one entry without notifying the parent. An index outside the list clears the selection
// but leaves the caret and the anchor in place.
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

// Together with the item height this places an entry: entry i starts at (i - top) * height in
// client pixels.
int file_list_top(WinId list) {
    ListRecord* r = lists().get(list);
    return r ? r->top : 0;
}

}  // namespace plat::win
