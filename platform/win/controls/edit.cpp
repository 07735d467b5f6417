/*
 * Implements a one-line text field as a window class. edit_proc finds the window's EditState and
 * passes keys, mouse and messages on to helpers. Typing, pasting and deleting meet in
 * replace_selection, which applies case, limit and width, saves the undo state, stores the text
 * and then notifies the parent. Selection changes go through set_selection, and both paths scroll
 * the caret into view before they redraw. Painting and notifying send messages to the parent,
 * which may destroy the control, so an EditState pointer must be fetched again after either.
 */
#include "platform/win/controls/edit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/windows/beep.h"
#include "platform/win/codes.h"
#include "platform/win/controls/controls_draw.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dnd/text_clipboard.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/host/test_control.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace plat::win {
namespace {

using gfx::SysColor;

// One control's state. anchor and caret are byte offsets into text and must stay within 0 to
// text.size(), because they index the arrays made by boundaries. They are equal when nothing is
// selected, and caret may lie before anchor. scroll matters just while the text is wider than its
// room.
struct EditState {
    std::string text;
    size_t anchor = 0;  // the fixed end of the selection
    size_t caret = 0;   // the moving end, where the caret is
    size_t limit = kEditDefaultLimit;
    int scroll = 0;     // pixels of text hidden left of the formatting rectangle
    int margin_left = 1, margin_right = 1;  // pixels
    char password = 0;  // shown for every character while Es::Password
    bool focused = false;
    bool tracking = false;  // a mouse press selects
    bool caret_on = true;   // the blinking caret's phase
    bool modified = false;
    bool typing = false;    // the last change was a typed character: the next joins its undo step
    bool can_undo = false;
    std::string undo_text;
    size_t undo_anchor = 0, undo_caret = 0;
    // Handle given by SetFont. It is never deleted here, and font_or_default checks it at each
    // use, so a handle that is no longer a font falls back to the system font.
    gfx::GdiId font;
};

// The table is made at first use. It holds each state behind a unique_ptr, so a pointer from get
// stays valid while other controls come and go, until this window's own record is removed or
// created anew.
controls::Records<EditState>& edit_records() {
    static controls::Records<EditState> r;
    return r;
}


size_t sel_start(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t sel_end(const EditState& s) { return std::max(s.anchor, s.caret); }

// Needs both the style and a nonzero character; with either one absent the real text is shown, and
// copying is allowed.
bool password_shown(WinId win, const EditState& s) { return (window_style(win) & Es::Password) && s.password; }

// The masked string has the same length as the text, so one index serves for the text, the
// displayed string and its pixel offsets.
std::string display_text(WinId win, const EditState& s) {
    return password_shown(win, s) ? std::string(s.text.size(), s.password) : s.text;
}

// Pixel offsets of each character boundary of text in dc's font: out[0] = 0, out[n] = width.
std::vector<int> boundaries(gfx::DcId dc, std::string_view text) {
    // One entry more than there are characters, so that the caret position after the last one has
    // an offset too. Empty text gives {0}, which keeps px.back() valid for callers. Two characters
    // 7 pixels wide each give {0, 7, 14}.
    std::vector<int> out(text.size() + 1, 0);
    if (text.empty()) return out;
    std::vector<int> partial(text.size(), 0);
    int fit = 0;
    Size sz;
    // INT_MAX as the width means that no character is left out for lack of room; partial receives
    // the running width up to the end of each character.
    gfx::text_extent_ex(dc, text, INT_MAX, &fit, partial, &sz);
    for (size_t i = 0; i < text.size(); ++i) out[i + 1] = partial[i];
    return out;
}

int line_height(gfx::DcId dc) {
    gfx::TextMetrics tm;
    gfx::text_metrics(dc, &tm);
    return tm.height;
}

// A memory DC with the edit's font, for measuring outside painting.
class MeasureDc {
public:
    explicit MeasureDc(const EditState& s) : dc_(gfx::dc_memory({})) {
        old_ = gfx::select(dc_, controls::font_or_default(s.font));
    }
    ~MeasureDc() {
        // The old font goes back in before the DC is deleted, so the control's font is not left
        // selected in a DC that is going away.
        gfx::select(dc_, old_);
        gfx::dc_delete(dc_);
    }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    gfx::DcId dc() const { return dc_; }

private:
    gfx::DcId dc_;
    gfx::GdiId old_;
};

// The formatting rectangle: the client area within the margins, one line high.
Rect format_rect(WinId win, const EditState& s, int line_h) {
    const Rect c = client_rect(win);
    // The line moves down one pixel when a pixel is free above and below it. With a 16 pixel line,
    // a client 20 high gives top 1 and bottom 17, while one 17 high gives 0 and 16.
    const int top = c.height() >= line_h + 2 ? 1 : 0;
    // The right edge never falls left of the left one, so margins wider than the window give an
    // empty rectangle instead of a negative width.
    return {c.left + s.margin_left, top, std::max(c.left + s.margin_left, c.right - s.margin_right), top + line_h};
}

// Room for text in the formatting rectangle; one pixel stays free for the caret.
int text_room(const Rect& fr) { return std::max(0, fr.width() - 1); }

// Where the text starts, client x: aligned while it fits, scrolled when it does not.
int text_origin(WinId win, const EditState& s, const Rect& fr, int total) {
    // With fr from 1 to 99 the room is 97. Text 50 wide then starts at 1 when left aligned, at 1 +
    // 23 = 24 when centred and at 1 + 47 = 48 when right aligned. Text that is too wide ignores
    // the alignment, as scroll is counted from the left edge.
    const int room = text_room(fr);
    if (total > room) return fr.left - s.scroll;
    switch (window_style(win) & Es::AlignMask) {
    case Es::Center: return fr.left + (room - total) / 2;
    case Es::Right: return fr.left + room - total;
    default: return fr.left;
    }
}

// Scrolls so that the caret shows (only with Es::AutoHScroll; otherwise the text fits).
void keep_caret_visible(WinId win, EditState& s) {
    MeasureDc m(s);
    const std::vector<int> px = boundaries(m.dc(), display_text(win, s));
    const int room = text_room(format_rect(win, s, line_height(m.dc())));
    const int total = px.back();
    // Text that fits must have no scroll left over from a longer one. Without Es::AutoHScroll,
    // text too wide after a font or size change is shown from its start.
    if (total <= room || !(window_style(win) & Es::AutoHScroll)) {
        s.scroll = 0;
        return;
    }
    const int cx = px[s.caret];
    // Scrolls no further than needed to bring the caret to the nearer edge. With room 97, scroll 0
    // and the caret at 150, scroll becomes 53.
    if (cx < s.scroll) s.scroll = cx;
    if (cx > s.scroll + room) s.scroll = cx - room;
    // After a deletion the old scroll may reach past the new end, which would leave a gap at the
    // right. The early return above ensures that total - room is positive, so the bounds are in
    // order.
    s.scroll = std::clamp(s.scroll, 0, total - room);
}

// The character boundary nearest to a client x.
size_t index_at(WinId win, const EditState& s, int x) {
    MeasureDc m(s);
    const std::vector<int> px = boundaries(m.dc(), display_text(win, s));
    const Rect fr = format_rect(win, s, line_height(m.dc()));
    // Makes x relative to the start of the text, so one search serves aligned and scrolled text.
    // For offsets {0, 7, 14} a rel of 10 gives index 1, being 3 away from 7 and 4 from 14. A tie
    // goes to the lower index, and an x outside the text gives its first or last boundary.
    const int rel = x - text_origin(win, s, fr, px.back());
    size_t best = 0;
    for (size_t i = 1; i < px.size(); ++i)
        if (std::abs(px[i] - rel) < std::abs(px[best] - rel)) best = i;
    return best;
}

void paint_edit(WinId win, gfx::DcId dc) {
    const EditState* rec = edit_records().get(win);
    if (!rec) return;
    // A copy, because ask_colors sends to the parent and the record may be destroyed or changed
    // meanwhile. The rest of the painting reads the copy and so works on one consistent state.
    const EditState s = *rec;
    const uint32_t style = window_style(win);
    const bool enabled = is_enabled(win);
    const bool read_only = (style & Es::ReadOnly) != 0;
    const gfx::GdiId background =
        controls::ask_colors(win, !enabled || read_only ? Msg::CtlColorStatic : Msg::CtlColorEdit, dc);
    // When the record is gone the window is too, so nothing more is drawn.
    if (!edit_records().get(win)) return;
    const Rect client = client_rect(win);
    gfx::fill_rect(dc, client, background);
    // Saved after ask_colors, so the colours it set stay in force for the text; restore_dc then
    // undoes the font, mode, grey colour and clipping.
    const int saved = gfx::save_dc(dc);
    gfx::select(dc, controls::font_or_default(s.font));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    // Comes after the colour question, so a disabled control is grey whatever text colour the
    // parent chose.
    if (!enabled) gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(SysColor::GrayText)));
    const std::string disp = display_text(win, s);
    const std::vector<int> px = boundaries(dc, disp);
    const int line_h = line_height(dc);
    const Rect fr = format_rect(win, s, line_h);
    const int x0 = text_origin(win, s, fr, px.back());
    // Keeps scrolled text out of the margins. Vertically the whole client area stays open.
    gfx::intersect_clip_rect(dc, {fr.left, client.top, fr.right, client.bottom});
    const size_t a = sel_start(s), b = sel_end(s);
    const bool show_sel = a != b && (s.focused || (style & Es::NoHideSel));
    if (!show_sel) {
        gfx::text_out(dc, x0, fr.top, disp);
    } else {
        // The text is drawn in three pieces, each placed by the offsets measured for the whole
        // string, so it does not shift when the selection changes. The middle piece goes on a
        // highlight bar in its own colour.
        gfx::text_out(dc, x0, fr.top, std::string_view(disp).substr(0, a));
        const Rect sel{x0 + px[a], fr.top, x0 + px[b], fr.bottom};
        gfx::fill_rect(dc, sel, gfx::sys_color_brush(static_cast<int>(SysColor::Highlight)));
        const gfx::ColorRef old = gfx::set_text_color(dc, gfx::sys_color(static_cast<int>(SysColor::HighlightText)));
        gfx::text_out(dc, x0 + px[a], fr.top, std::string_view(disp).substr(a, b - a));
        gfx::set_text_color(dc, old);
        gfx::text_out(dc, x0 + px[b], fr.top, std::string_view(disp).substr(b));
    }
    if (s.focused && s.caret_on) {
        const int cx = x0 + px[s.caret];
        // The caret is an inverted column one pixel wide. text_room keeps a pixel free so that it
        // still shows after the last character of a full field.
        gfx::invert_rect(dc, {cx, fr.top, cx + 1, fr.bottom});
    }
    gfx::restore_dc(dc, saved);
}

void redraw_edit(WinId win) { controls::paint_now(win, paint_edit); }

void blink(WinId win, uint32_t, uintptr_t, uint32_t) {
    EditState* s = edit_records().get(win);
    // A tick may find the record gone or the focus lost; it then leaves the phase alone and draws
    // nothing.
    if (!s || !s->focused) return;
    s->caret_on = !s->caret_on;
    redraw_edit(win);
}

constexpr uintptr_t kBlinkTimer = 0xED17;

// Shows the caret at once and restarts its blinking (a test's control channel keeps it
// steady, so that the screen settles).
void restart_caret(WinId win, EditState& s) {
    // Setting the phase to on keeps the caret visible while the user types or moves it. The timer
    // runs just for a focused control, so focused must be set before this is called.
    s.caret_on = true;
    if (s.focused && !test_control_active()) set_timer(win, kBlinkTimer, kCaretBlinkMs, blink);
}

// Moves the selection; redraws.
void set_selection(WinId win, size_t anchor, size_t caret) {
    EditState* s = edit_records().get(win);
    if (!s) return;
    // Offsets past the end are cut to the text length here, before keep_caret_visible uses the
    // caret as an index.
    s->anchor = std::min(anchor, s->text.size());
    s->caret = std::min(caret, s->text.size());
    // Moving the caret ends a run of typing, so characters typed afterwards form an undo step of
    // their own.
    s->typing = false;
    keep_caret_visible(win, *s);
    restart_caret(win, *s);
    // Must stay last: painting asks the parent for colours, and s may be dangling once it returns.
    redraw_edit(win);
}

void store_text(WinId win, const std::string& text) {
    // Gives the text to the default procedure as well. It is called directly because a SetText
    // message sent to the window would reach set_text, which resets the selection and the undo
    // state.
    default_window_proc(win, Msg::SetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

// EN_UPDATE, the new look, EN_CHANGE; the control may be gone after any of them.
void announce_change(WinId win) {
    controls::notify_parent(win, En::Update);
    if (!edit_records().get(win)) return;
    redraw_edit(win);
    controls::notify_parent(win, En::Change);
}

void refuse(WinId win, bool by_user) {
    // Changes made by a program stay silent, but the parent hears of the refusal either way.
    if (by_user) message_beep(BeepType::Ok);
    controls::notify_parent(win, En::MaxText);
}

// There is one level of undo; each snapshot overwrites the one before. It must be taken before the
// text or the selection changes.
void snapshot_undo(EditState& s) {
    s.can_undo = true;
    s.undo_text = s.text;
    s.undo_anchor = s.anchor;
    s.undo_caret = s.caret;
}

// Replaces the selection by text, within the limit (and the width without Es::AutoHScroll).
// Answers whether the text changed.
bool replace_selection(WinId win, std::string_view insert, bool by_user, bool typed, bool undoable) {
    EditState* s = edit_records().get(win);
    if (!s) return false;
    const uint32_t style = window_style(win);
    std::string ins(insert);
    for (char& c : ins) {
        const auto u = static_cast<unsigned char>(c);
        // The ranges are the letters of ASCII and Latin-1, whose cases lie 0x20 apart: 0xE9
        // becomes 0xC9. Left out are 0xF7 and 0xD7, which are signs and not letters, and 0xFF,
        // whose capital is not in Latin-1.
        if ((style & Es::UpperCase) && ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u != 0xF7 && u != 0xFF)))
            c = static_cast<char>(u - 0x20);
        if ((style & Es::LowerCase) && ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)))
            c = static_cast<char>(u + 0x20);
    }
    const size_t a = sel_start(*s), b = sel_end(*s);
    // What remains once the selection is removed, since the limit applies to the result. With
    // limit 10, 8 characters and 3 of them selected, kept is 5 and 5 more may go in.
    const size_t kept = s->text.size() - (b - a);
    bool cut_short = false;
    // Text set by set_text is not held to the limit, so kept may exceed it. Testing this first
    // keeps the unsigned subtraction below from wrapping.
    if (kept >= s->limit) {
        cut_short = !ins.empty();
        ins.clear();
    } else if (ins.size() > s->limit - kept) {
        ins.resize(s->limit - kept);
        cut_short = true;
    }
    if (!(style & Es::AutoHScroll)) {
        MeasureDc m(*s);
        const int room = text_room(format_rect(win, *s, line_height(m.dc())));
        const bool masked = password_shown(win, *s);
        // Measures the whole resulting line, masked if need be, because the parts before and after
        // the insertion take up room too.
        const auto fits = [&](size_t n) {
            std::string next = s->text.substr(0, a) + ins.substr(0, n) + s->text.substr(b);
            if (masked) next.assign(next.size(), s->password);
            return boundaries(m.dc(), next).back() <= room;
        };
        if (!fits(ins.size())) {
            // The longest part of the insertion that fits, found by halving.
            size_t lo = 0, hi = ins.size();
            // hi is a length known not to fit and lo the longest found to fit so far. If 3 of 5
            // characters fit, mid takes the values 2, 3 and 4, and the loop ends with lo 3 and hi
            // 4.
            while (lo + 1 < hi) {
                const size_t mid = (lo + hi) / 2;
                (fits(mid) ? lo : hi) = mid;
            }
            ins.resize(fits(lo) ? lo : 0);
            cut_short = true;
        }
    }
    // Nothing to insert and nothing to remove, so text, undo state and modified flag stay as they
    // are. With a selection the work goes on, and a refused insertion still deletes it.
    if (ins.empty() && a == b) {
        if (cut_short) refuse(win, by_user);
        return false;
    }
    if (!undoable) {
        s->can_undo = false;
    } else if (!(typed && s->typing)) {
        // Taken for the first typed character of a run but not for those that follow, so typing
        // "abc" and undoing once removes the three letters together.
        snapshot_undo(*s);
    }
    s->text = s->text.substr(0, a) + ins + s->text.substr(b);
    s->anchor = s->caret = a + ins.size();
    s->modified = true;
    s->typing = typed;
    keep_caret_visible(win, *s);
    restart_caret(win, *s);
    store_text(win, s->text);
    announce_change(win);
    // The notifications may have destroyed the control, so the record is looked up again before
    // the parent is told that the insertion was shortened.
    if (cut_short && edit_records().get(win)) refuse(win, by_user);
    return true;
}

bool read_only(WinId win) { return (window_style(win) & Es::ReadOnly) != 0; }

void copy(WinId win) {
    const EditState* s = edit_records().get(win);
    if (!s || sel_start(*s) == sel_end(*s) || password_shown(win, *s)) return;  // a password never leaves the field
    set_text_clipboard(std::string_view(s->text).substr(sel_start(*s), sel_end(*s) - sel_start(*s)));
}

void clear(WinId win, bool by_user) {
    const EditState* s = edit_records().get(win);
    if (!s || read_only(win) || sel_start(*s) == sel_end(*s)) return;
    replace_selection(win, "", by_user, false, true);
}

void cut(WinId win) {
    const EditState* s = edit_records().get(win);
    // Checked here as well as in copy: copy would just do nothing for a password, and clear would
    // then delete text that never reached the clipboard. In a read-only field copy works and clear
    // does nothing.
    if (!s || password_shown(win, *s)) return;
    copy(win);
    clear(win, true);
}

void paste(WinId win, bool by_user) {
    if (read_only(win)) return;
    std::string t = text_clipboard();
    // Keeps what stands before the first line break, so "ab\r\ncd" pastes "ab"; without a break
    // the whole text is kept.
    t = t.substr(0, t.find_first_of("\r\n"));  // one line only
    replace_selection(win, t, by_user, false, true);
}

void undo(WinId win) {
    EditState* s = edit_records().get(win);
    if (!s || !s->can_undo || read_only(win)) return;
    // Swapping instead of copying makes the undone state the new undo state. can_undo stays set,
    // so a second undo brings the change back.
    std::swap(s->text, s->undo_text);
    std::swap(s->anchor, s->undo_anchor);
    std::swap(s->caret, s->undo_caret);
    s->anchor = std::min(s->anchor, s->text.size());
    s->caret = std::min(s->caret, s->text.size());
    s->typing = false;
    s->modified = true;
    keep_caret_visible(win, *s);
    restart_caret(win, *s);
    store_text(win, s->text);
    announce_change(win);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The start of the word before i, and the start of the word after i (past its spaces).
size_t word_left(const std::string& t, size_t i) {
    while (i > 0 && is_space(t[i - 1])) --i;
    while (i > 0 && !is_space(t[i - 1])) --i;
    return i;
}
// In "foo bar  baz", word_right from 5 goes past "bar" to 7 and past the two spaces to 9.
// word_left from 9 goes back over the spaces to 7 and on to 4.
size_t word_right(const std::string& t, size_t i) {
    while (i < t.size() && !is_space(t[i])) ++i;
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

void key_down(WinId win, uintptr_t vk) {
    EditState* s = edit_records().get(win);
    if (!s) return;
    const bool shift = key_state(Vk::Shift) < 0;
    const bool ctrl = key_state(Vk::Control) < 0;
    const size_t len = s->text.size();
    const bool has_sel = s->anchor != s->caret;
    // The cases for movement set just this target; the call at the end turns it into a move or,
    // with Shift, into a longer or shorter selection. Left and Right without Shift first collapse
    // a selection to its near end and do not step further.
    size_t to = s->caret;
    switch (vk) {
    case Vk::Left:
    case Vk::Up:
        if (ctrl) to = word_left(s->text, s->caret);
        else if (has_sel && !shift) to = sel_start(*s);
        else if (to > 0) --to;
        break;
    case Vk::Right:
    case Vk::Down:
        if (ctrl) to = word_right(s->text, s->caret);
        else if (has_sel && !shift) to = sel_end(*s);
        else if (to < len) ++to;
        break;
    case Vk::Home: to = 0; break;
    case Vk::End: to = len; break;
    case Vk::Delete:
        if (shift) {
            cut(win);
        } else if (!read_only(win)) {
            // Deletes forward by selecting the next character and clearing the selection. At the
            // end of the text nothing gets selected, and clear returns without a change.
            if (!has_sel && s->caret < len) s->anchor = s->caret + 1;
            clear(win, true);
        }
        return;
    case Vk::Insert:
        if (ctrl) copy(win);
        else if (shift) paste(win, true);
        return;
    default: return;
    }
    // With Shift the anchor stays and just the caret moves; without it both go to the target,
    // which drops the selection.
    set_selection(win, shift ? s->anchor : to, to);
}

void char_typed(WinId win, uintptr_t ch) {
    EditState* s = edit_records().get(win);
    if (!s) return;
    switch (ch) {
    case 0x03: copy(win); return;       // Ctrl+C
    case 0x16: paste(win, true); return; // Ctrl+V
    case 0x18: cut(win); return;        // Ctrl+X
    case 0x1A: undo(win); return;       // Ctrl+Z
    case 0x08:                          // Backspace
        if (read_only(win)) return;
        // Selects the character before the caret for clear to remove. At the start of the text
        // with no selection there is nothing to clear.
        if (s->anchor == s->caret && s->caret > 0) s->anchor = s->caret - 1;
        clear(win, true);
        return;
    default: break;
    }
    // Other control characters, Tab and Return among them, insert nothing. The read-only test
    // comes after the switch so that Ctrl+C still copies from a read-only field.
    if (ch < 0x20 || ch == 0x7F || ch > 0xFF || read_only(win)) return;
    // Applies to typed characters; pasted text and ReplaceSel do not pass through this check.
    if ((window_style(win) & Es::Number) && (ch < '0' || ch > '9')) {
        message_beep(BeepType::Ok);
        return;
    }
    const char c = static_cast<char>(ch);
    replace_selection(win, std::string_view(&c, 1), true, true, true);
}

intptr_t get_text(const EditState& s, uintptr_t size, char* out) {
    if (!out || size == 0) return 0;
    // size counts the terminating zero. For "hello" and a size of 4 this copies "hel", adds the
    // zero and answers 3.
    const size_t n = std::min<size_t>(s.text.size(), size - 1);
    std::memcpy(out, s.text.data(), n);
    out[n] = 0;
    return static_cast<intptr_t>(n);
}

void set_text(WinId win, const char* text) {
    EditState* s = edit_records().get(win);
    if (!s) return;
    // Null counts as empty text. The text is taken whole, whatever the limit, and it starts
    // afresh: no undo, not modified, the caret at 0.
    s->text = text ? text : "";
    s->anchor = s->caret = 0;
    s->scroll = 0;
    s->can_undo = false;
    s->typing = false;
    s->modified = false;
    store_text(win, s->text);
    announce_change(win);
}

intptr_t edit_dlg_code(WinId win, intptr_t lp) {
    intptr_t code = Dlgc::WantChars | Dlgc::HasSetSel | Dlgc::WantArrows;
    // lp is null when the dialog asks in general and points to a message when it asks about one
    // key. Return is claimed just in the second case and with Es::WantReturn; otherwise it is left
    // to the dialog.
    const auto* m = reinterpret_cast<const Message*>(lp);
    if (m && (window_style(win) & Es::WantReturn) && (m->id == Msg::KeyDown || m->id == Msg::Char) &&
        m->wp == (m->id == Msg::KeyDown ? Vk::Return : 13u))
        code |= Dlgc::WantMessage;
    return code;
}

intptr_t edit_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::NcCreate) {
        // The record must exist before other messages are handled, as those without one go to the
        // default procedure. The first text is put in directly, so the parent gets no change
        // notification for it.
        EditState* s = edit_records().create(win);
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        if (cs && cs->name) s->text = cs->name;
        if (cs && (cs->style & Es::Password)) s->password = '*';
        return default_window_proc(win, msg, wp, lp);
    }
    if (msg == Msg::NcDestroy) {
        // The timer is stopped before the record goes, so blinking ends with the control.
        kill_timer(win, kBlinkTimer);
        edit_records().remove(win);
        return default_window_proc(win, msg, wp, lp);
    }
    EditState* s = edit_records().get(win);
    if (!s) return default_window_proc(win, msg, wp, lp);
    switch (msg) {
    case Msg::GetDlgCode: return edit_dlg_code(win, lp);
    // Claims the erasing as done, because paint_edit fills the whole client area itself; erasing
    // first would flicker.
    case Msg::EraseBkgnd: return 1;
    case Msg::Paint: controls::paint_message(win, paint_edit); return 0;
    case Msg::SetCursor:
        // The hit code is a signed 16-bit value in the low word, so it is narrowed before
        // comparing.
        if (static_cast<int16_t>(low_word(static_cast<uintptr_t>(lp))) == Ht::Client) {
            if (const gfx::IconId c = system_cursor(Idc::IBeam)) {
                set_cursor(c);
                return 1;
            }
        }
        return default_window_proc(win, msg, wp, lp);
    case Msg::GetText: return get_text(*s, wp, reinterpret_cast<char*>(lp));
    case Msg::GetTextLength: return static_cast<intptr_t>(s->text.size());
    case Msg::SetText: set_text(win, reinterpret_cast<const char*>(lp)); return 1;
    case Msg::SetFont:
        s->font = gfx::GdiId{static_cast<uint32_t>(wp)};
        keep_caret_visible(win, *s);
        if (lp) invalidate_rect(win, nullptr, true);
        return 0;
    case Msg::GetFont: return static_cast<intptr_t>(s->font.v);
    case Msg::Size:
    case Msg::StyleChanged:
        keep_caret_visible(win, *s);
        invalidate_rect(win, nullptr, true);
        return default_window_proc(win, msg, wp, lp);
    case Msg::Enable: redraw_edit(win); return 0;
    case Msg::SetFocus:
        // Set before restart_caret, which starts the timer just for a focused control.
        s->focused = true;
        restart_caret(win, *s);
        redraw_edit(win);
        controls::notify_parent(win, En::SetFocus);
        return 0;
    case Msg::KillFocus:
        s->focused = false;
        s->typing = false;
        kill_timer(win, kBlinkTimer);
        if (s->tracking && capture_window() == win) release_capture();
        // Releasing the capture can send messages, so s is not used again and the record is looked
        // up anew.
        if (EditState* again = edit_records().get(win)) again->tracking = false;
        redraw_edit(win);
        controls::notify_parent(win, En::KillFocus);
        return 0;
    case Msg::KeyDown: key_down(win, wp); return 0;
    case Msg::Char: char_typed(win, wp); return 0;
    case Msg::LButtonDown: {
        if (focus_window() != win) {
            set_focus(win);
            // set_focus sends messages to this window and others, whose handlers may destroy the
            // control; the click ends here if they did.
            s = edit_records().get(win);
            if (!s) return 0;
        }
        const size_t at = index_at(win, *s, point_of(lp).x);
        const bool extend = (wp & Mk::Shift) != 0;
        s->tracking = true;
        set_capture(win);
        set_selection(win, extend ? s->anchor : at, at);
        return 0;
    }
    case Msg::MouseMove:
        if (s->tracking) {
            const size_t at = index_at(win, *s, point_of(lp).x);
            // Repaints just when the pointer has crossed to another boundary, since many moves
            // fall within one character.
            if (at != s->caret) set_selection(win, s->anchor, at);
        }
        return 0;
    case Msg::LButtonUp:
        if (s->tracking) {
            s->tracking = false;
            // Leaves the capture alone if another window has taken it in the meantime.
            if (capture_window() == win) release_capture();
        }
        return 0;
    case Msg::CaptureChanged: s->tracking = false; return 0;
    case Msg::LButtonDblClk: {
        const size_t at = index_at(win, *s, point_of(lp).x);
        const std::string& t = s->text;
        size_t a = at, b = at;
        // Selects the run of like characters, spaces or non-spaces, around the click. In "foo bar"
        // index 5 gives 4 to 7, and index 3 selects the space. At the end of the text the
        // character before it decides.
        const bool space = at < t.size() ? is_space(t[at]) : (at > 0 && is_space(t[at - 1]));
        while (a > 0 && is_space(t[a - 1]) == space) --a;
        while (b < t.size() && is_space(t[b]) == space) ++b;
        set_selection(win, a, b);
        return 0;
    }
    case Em::GetSel: {
        const auto a = static_cast<uint32_t>(sel_start(*s)), b = static_cast<uint32_t>(sel_end(*s));
        if (wp) *reinterpret_cast<uint32_t*>(wp) = a;
        if (lp) *reinterpret_cast<uint32_t*>(lp) = b;
        // The packed answer has 16 bits for each end, so larger offsets are capped at 0xFFFF; the
        // two pointers receive the full values.
        return static_cast<intptr_t>(make_long(std::min<uint32_t>(a, 0xFFFF), std::min<uint32_t>(b, 0xFFFF)));
    }
    case Em::SetSel: {
        const auto start = static_cast<int32_t>(wp), end = static_cast<int32_t>(lp);
        const size_t len = s->text.size();
        // A negative start drops the selection and leaves the caret in place. A negative end means
        // the end of the text, so 0 and -1 select everything. start becomes the anchor and end the
        // caret, so 5 and 2 leave the caret at 2.
        if (start < 0) {
            set_selection(win, s->caret, s->caret);
            return 0;
        }
        const size_t e = end < 0 ? len : std::min<size_t>(static_cast<size_t>(end), len);
        set_selection(win, std::min<size_t>(static_cast<size_t>(start), len), e);
        return 0;
    }
    case Em::GetRect:
        if (lp) {
            MeasureDc m(*s);
            *reinterpret_cast<Rect*>(lp) = format_rect(win, *s, line_height(m.dc()));
        }
        return 0;
    case Em::ScrollCaret:
        keep_caret_visible(win, *s);
        redraw_edit(win);
        return 1;
    case Em::GetModify: return s->modified ? 1 : 0;
    case Em::SetModify: s->modified = wp != 0; return 0;
    case Em::GetLineCount: return 1;
    // The one line starts at 0. A negative index stands for the current line and gives 0 too;
    // lines after the first do not exist.
    case Em::LineIndex: return static_cast<intptr_t>(wp) <= 0 ? 0 : -1;
    case Em::LineLength: return static_cast<intptr_t>(s->text.size());
    case Em::LineFromChar: return 0;
    // Answers a character index and not a line: the first character shown at the left edge. The
    // height 0 passed to format_rect does not affect its left side.
    case Em::GetFirstVisibleLine: return static_cast<intptr_t>(index_at(win, *s, format_rect(win, *s, 0).left));
    case Em::ReplaceSel:
        // Read-only is not tested on this path, so a program can still change such a field. wp
        // says whether the change can be undone; when it is 0 an older undo state is dropped as
        // well.
        replace_selection(win, lp ? reinterpret_cast<const char*>(lp) : "", false, false, wp != 0);
        return 0;
    case Em::GetLine: {
        char* buf = reinterpret_cast<char*>(lp);
        if (!buf || static_cast<intptr_t>(wp) > 0) return 0;
        uint16_t size = 0;
        // The caller puts the buffer size into its first 16 bits, so it must be read before the
        // text overwrites it. No terminating zero is added; the caller relies on the count
        // returned.
        std::memcpy(&size, buf, sizeof size);
        const size_t n = std::min<size_t>(size, s->text.size());
        std::memcpy(buf, s->text.data(), n);
        return static_cast<intptr_t>(n);
    }
    case Em::LimitText:
        // Zero asks for the largest limit. Text already longer is not cut; the limit takes effect
        // at the next insertion.
        s->limit = wp == 0 ? kEditMaxLimit : std::min<uintptr_t>(wp, kEditMaxLimit);
        return 0;
    case Em::GetLimitText: return static_cast<intptr_t>(s->limit);
    case Em::CanUndo: return s->can_undo ? 1 : 0;
    case Em::Undo:
    case ClipMsg::Undo: {
        // Worked out before undo runs, because its notifications may destroy the control and leave
        // s dangling.
        const bool could = s->can_undo && !read_only(win);
        undo(win);
        return could ? 1 : 0;
    }
    case Em::EmptyUndoBuffer:
        s->can_undo = false;
        s->undo_text.clear();
        return 0;
    case Em::SetPasswordChar: {
        s->password = static_cast<char>(wp);
        const uint32_t style = window_style(win);
        const uint32_t want = wp ? style | Es::Password : style & ~Es::Password;
        if (want != style) set_window_long(win, Gwl::Style, static_cast<intptr_t>(want));
        // Changing the style can send messages, so the record is fetched again. Masked and plain
        // text differ in width, so the scroll has to be worked out anew.
        if (EditState* again = edit_records().get(win)) keep_caret_visible(win, *again);
        invalidate_rect(win, nullptr, true);
        return 0;
    }
    case Em::GetPasswordChar: return (window_style(win) & Es::Password) ? static_cast<unsigned char>(s->password) : 0;
    case Em::SetReadOnly: {
        const uint32_t style = window_style(win);
        const uint32_t want = wp ? style | Es::ReadOnly : style & ~Es::ReadOnly;
        if (want != style) set_window_long(win, Gwl::Style, static_cast<intptr_t>(want));
        // The repaint is needed because paint_edit asks the parent for the static colours when the
        // field is read-only.
        invalidate_rect(win, nullptr, true);
        return 1;
    }
    case Em::SetMargins:
        // Tested before the single bits, because this value has both margin bits set and would
        // otherwise be read as two margins taken from lp.
        if (wp == Ec::UseFontInfo) {
            s->margin_left = s->margin_right = 1;
        } else {
            if (wp & Ec::LeftMargin) s->margin_left = low_word(static_cast<uintptr_t>(lp));
            if (wp & Ec::RightMargin) s->margin_right = high_word(static_cast<uintptr_t>(lp));
        }
        keep_caret_visible(win, *s);
        invalidate_rect(win, nullptr, true);
        return 0;
    case Em::GetMargins:
        return static_cast<intptr_t>(make_long(static_cast<uint32_t>(s->margin_left), static_cast<uint32_t>(s->margin_right)));
    case Em::PosFromChar: {
        // An index equal to the length is allowed and gives the position after the last character.
        // For characters scrolled out of view x lies left of the formatting rectangle.
        if (wp > s->text.size()) return -1;
        MeasureDc m(*s);
        const std::vector<int> px = boundaries(m.dc(), display_text(win, *s));
        const Rect fr = format_rect(win, *s, line_height(m.dc()));
        return pack_point({text_origin(win, *s, fr, px.back()) + px[wp], fr.top});
    }
    case Em::CharFromPos: return static_cast<intptr_t>(make_long(static_cast<uint32_t>(index_at(win, *s, point_of(lp).x)), 0));
    case ClipMsg::Cut: cut(win); return 0;
    case ClipMsg::Copy: copy(win); return 0;
    // Sent by a program and so not counted as the user's action: text that is too long is
    // shortened without a beep.
    case ClipMsg::Paste: paste(win, false); return 0;
    case ClipMsg::Clear: clear(win, false); return 0;
    default: return default_window_proc(win, msg, wp, lp);
    }
}

// Initialising this constant registers the class during static initialisation, with no call needed
// from elsewhere.
[[maybe_unused]] const bool edit_registered = (register_edit_class(), true);

}  // namespace

std::string text_clipboard() { return clipboard_text(); }

void set_text_clipboard(std::string_view text) { set_clipboard_text(text); }

void register_edit_class() {
    ClassInfo c;
    c.name = kEditClass;
    c.proc = edit_proc;
    // Without this style the window would get a second plain press instead of LButtonDblClk, and
    // selecting a word would not work.
    c.style = ClassStyle::DblClks;
    register_system_class(c);
}

}  // namespace plat::win
