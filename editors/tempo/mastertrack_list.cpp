/*
 * Shows the tempo and signature events of the shared mastertrack_state as a table of position,
 * time, type and value, and lets the user select, insert and edit them. The window handler
 * receives each event and passes mouse, key and command input to the helpers, which change
 * mastertrack_state rather than any copy held by the list. Rows are not stored: painting and
 * clicking both turn a row number into an event through the current filter, so counting and lookup
 * must use the same type mask. The handler installs refill as the state's change callback, which
 * redraws the rows after a change. Opening resets the list's own state, and closing commits or
 * discards according to the close reason.
 */
#include "editors/tempo/mastertrack_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/tempo/mastertrack_edits.h"
#include "editors/tempo/mastertrack_info.h"
#include "editors/tempo/mastertrack_window.h"
#include "sequencer/transport.h"
#include "shell/commands/menus.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/time/tempo_map.h"

MastertrackListWindow mastertrack_list;

namespace {

constexpr int32_t kTextListTitle = 16470;
constexpr int32_t kTextTypeCaption = 16471;   // + the chosen entry
constexpr int32_t kTextColumns = 16479;       // four column titles
constexpr int32_t kTextTempo = 16461;
constexpr int32_t kTextSignature = 16462;
constexpr int32_t kTextPositionMarker = 16463;
constexpr int32_t kTextTimeMarker = 16464;
constexpr int32_t kTextTypeEntries = 16485;   // tempo, signature
// The text index is zero-based while time_format counts from 1, so format 1 takes the first text.
constexpr int32_t kTextFormats = 16398;       // five time formats
constexpr int32_t kTextFilters = 16475;       // tempo, signature
constexpr int16_t kListKeyReturn = 13;
constexpr int16_t kListKeyDiscard = 9101;
constexpr int16_t kListKeyPrevious = 9105;
constexpr int16_t kListKeyNext = 9111;
constexpr int16_t kCommandCloseDiscard = 116;
// Indexed by insert_type, so the first two entries must stay in the order of the type popup:
// tempo, then signature.
constexpr uint8_t kEntryTypes[4] = {kMtTempo, kMtSignature, kMtTimeMarker, kMtPositionMarker};

// Kept outside MastertrackListWindow because opening overwrites that whole object; the place has
// to survive from one close to the next open.
MastertrackPlace list_place;

// All four edges count as inside, matching the layout's rectangles, whose right and bottom are the
// last pixel rather than one past it.
bool in_cell(const ClassicRect& r, int16_t x, int16_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Only tempo and signature events are ever listed.
uint32_t shown_types(const MastertrackListWindow* l) { return l->filter & (1u << kMtTempo | 1u << kMtSignature); }

// y is the top of the text's row.
void text_at(const char* text, int16_t x, int16_t y)
{
    mastertrack_select_list_font();
    // Turns the row's top into the y that draw_string gets, four pixels above the row's lower end.
    y = int16_t(y + kListRowHeight - 4);
    set_bk_mode(1);
    draw_string(text, x, y);
}

int16_t visible_rows(const MastertrackListWindow* l) { return int16_t((l->list.bottom - l->list.top) / kListRowHeight - 1); }

// Row 0 of the rectangle holds the column titles and event i of the visible part goes in row i +
// 1; click_row relies on the same arrangement.
void paint_rows(MastertrackListWindow* l)
{
    const ClassicRect& r = l->list;
    fill_rect_window(r);
    set_current_color(0);
    draw_rect_outline(r);
    int16_t x = int16_t(r.left + 3);
    for (int c = 0; c < 4; ++c) {
        text_at(mastertrack_text(kTextColumns + c), x, int16_t(r.top + 1));
        x = int16_t(x + l->widths[c]);
    }
    draw_hline(r.left, int16_t(r.top + kListRowHeight), r.right);
    const int32_t rows = mastertrack_list_rows(l);
    for (int16_t i = 0; i < visible_rows(l) && l->first_row + i < rows; ++i) {
        const int32_t row = l->first_row + i;
        char cells[4][32];
        mastertrack_list_cells(l, row, cells);
        EventNode* e = mastertrack_nth_event(&mastertrack_state, row, shown_types(l));
        const int16_t y = int16_t(r.top + kListRowHeight * (i + 1) + 1);
        const bool selected = e != nullptr && (e->flags & kMtSelected) != 0;
        // Inset by a pixel on the left and right so that filling a row does not erase the list's
        // outline.
        const ClassicRect band{int16_t(r.left + 1), y, int16_t(r.right - 1), int16_t(y + kListRowHeight - 1)};
        fill_rect_selectable(band, selected);
        set_list_text_colors(selected);
        x = int16_t(r.left + 3);
        for (int c = 0; c < 4; ++c) {
            text_at(cells[c], x, y);
            x = int16_t(x + l->widths[c]);
        }
        // Puts the normal colours back, since a selected row would otherwise pass its text colours
        // on to whatever text is drawn next.
        set_list_text_colors(false);
    }
}

void paint_controls(MastertrackListWindow* l)
{
    fill_rect_face_plain(ClassicRect{l->content.left, l->content.top, l->content.right, int16_t(l->list.top - 1)});
    set_current_color(0);
    for (const ClassicRect* r : {&l->type_popup, &l->view_popup, &l->insert_button}) draw_rect_outline(*r);
    char caption[64];
    std::snprintf(caption, sizeof caption, "%s", mastertrack_text(kTextTypeCaption + l->insert_type));
    text_at(caption, int16_t(l->type_popup.left + 3), int16_t(l->type_popup.top + 1));
    text_at(mastertrack_text(kTextFormats + l->time_format - 1), int16_t(l->view_popup.left + 3), int16_t(l->view_popup.top + 1));
    text_at("+", int16_t(l->insert_button.left + 7), int16_t(l->insert_button.top + 8));
}

void paint(MastertrackListWindow* l)
{
    paint_controls(l);
    paint_rows(l);
}

// Does nothing while a click is being handled or while there is no finished window to draw in. It
// runs outside a paint event, so it sets the draw target and clip itself and undoes them in
// reverse order.
void refill(void*)
{
    MastertrackListWindow* l = &mastertrack_list;
    if (l->busy != 0 || l->window == nullptr || l->window->window == ChildWindow::kPendingWindow) return;
    push_and_draw_to(l->window);
    push_clip();
    paint_rows(l);
    pop_clip();
    pop_draw_target();
}

// The in-place entry of a cell: position, time (in format 1, not for tempi) or value.
void edit_cell(MastertrackListWindow* l, EventNode* e, int16_t x, int16_t y)
{
    MastertrackState* s = &mastertrack_state;
    // The division drops the remainder, which snaps y to the top of its row: a click 2.5 rows
    // below the list's top gives a cell starting 2 rows below it.
    const int16_t top = int16_t(l->list.top + (y - l->list.top) / kListRowHeight * kListRowHeight);
    ClassicRect cell{int16_t(l->list.left + 3), top, int16_t(l->list.left + 3), int16_t(top + kListRowHeight - 1)};
    int column = 0;
    for (; column < 4; ++column) {
        cell.right = int16_t(cell.left + l->widths[column]);
        // A cell's right edge belongs to the next column. Stopping at column 3 keeps the index
        // within widths and lets the last column take every click further right.
        if (x < cell.right || column == 3) break;
        cell.left = cell.right;
    }
    // A tempo or signature at position 0 cannot be moved from its position cell, though its value
    // can still be edited.
    const bool fixed = (e->status == kMtTempo || e->status == kMtSignature) && e->position == 0;
    if (column == 0 && !fixed) {
        // The undo text is set only when the entry returns nonzero, so an entry that returns zero
        // leaves the text as it was.
        if (mastertrack_edit_event(s, e, cell, kEntryPosition, nullptr, e->status == kMtTempo || e->status == kMtSignature ? 1 : 0) != 0)
            mastertrack_undo_text(kTextUndoMove);
    } else if (column == 1 && l->time_format == 1 && e->status != kMtTempo) {
        cell.left = int16_t(cell.left - 8);
        cell.right = int16_t(cell.right - 8);
        if (mastertrack_edit_event(s, e, cell, kEntryTime, nullptr, 0) != 0) mastertrack_undo_text(kTextUndoMove);
    } else if (column == 3) {
        if (mastertrack_edit_event(s, e, cell, kEntryValue, nullptr, 0) != 0) mastertrack_undo_text(kTextUndoValue);
    }
}

// A plain click selects one event and opens the cell under the pointer. With shift it toggles the
// event's selection and opens nothing. A click on no event clears the selection unless shift is
// held.
void click_row(MastertrackListWindow* l, int16_t x, int16_t y, int16_t modifiers)
{
    // The 1 taken off is the title row. With first_row 10, a click in the third strip (index 2)
    // gives row 11; a click on the titles gives 9, which is below first_row and so counts as no
    // event.
    const int32_t row = l->first_row + (y - l->list.top) / kListRowHeight - 1;
    EventNode* e = row >= l->first_row ? mastertrack_nth_event(&mastertrack_state, row, shown_types(l)) : nullptr;
    // While this is set, refill returns at once, so a change callback arriving during the
    // selection or the in-place entry does not repaint the rows. The refill at the end of this
    // function catches up.
    l->busy = 1;
    if (e == nullptr) {
        if ((modifiers & kModShift) == 0) mastertrack_deselect_all(&mastertrack_state, 0);
    } else if ((modifiers & kModShift) != 0) {
        if ((e->flags & kMtSelected) != 0) mastertrack_deselect(&mastertrack_state, e);
        else mastertrack_select(&mastertrack_state, e);
    } else {
        mastertrack_select_only(&mastertrack_state, e);
        edit_cell(l, e, x, y);
    }
    l->busy = 0;
    wait_mouse_release();
    refill(nullptr);
}

void type_popup(MastertrackListWindow* l)
{
    const char* entries[2] = {mastertrack_text(kTextTypeEntries), mastertrack_text(kTextTypeEntries + 1)};
    const int16_t choice = popup_menu(entries, 2, l->type_popup.left, int16_t(l->type_popup.bottom + 1));
    // Menu choices count from 1 while insert_type counts from 0; a result below 1 leaves the type
    // unchanged.
    if (choice >= 1) l->insert_type = int16_t(choice - 1);
}

void view_popup(MastertrackListWindow* l)
{
    const char* entries[8];
    for (int i = 0; i < 5; ++i) entries[i] = mastertrack_text(kTextFormats + i);
    // The separator takes up an index too, so the filters are entries 6 and 7, the numbers
    // mastertrack_list_view_choice tests. Choosing the tempo filter returns 7 and passes on 6.
    entries[5] = "-";
    entries[6] = mastertrack_text(kTextFilters);
    entries[7] = mastertrack_text(kTextFilters + 1);
    const int16_t choice = popup_menu(entries, 8, l->view_popup.left, int16_t(l->view_popup.bottom + 1));
    if (choice >= 1) mastertrack_list_view_choice(l, int16_t(choice - 1));
}

void list_mouse(MastertrackListWindow* l, ChildWindow* w)
{
    const int16_t x = w->args[0], y = w->args[1];
    if (!in_cell(l->content, x, y)) return;
    set_arrow_cursor();
    if (in_cell(l->insert_button, x, y)) {
        mastertrack_begin_step(&mastertrack_state);
        // The new event goes to the song position at the moment of the click, regardless of which
        // row is selected.
        mastertrack_list_insert(l, live_transport_block().songPosition);
        wait_mouse_release();
    } else if (in_cell(l->type_popup, x, y)) {
        type_popup(l);
    } else if (in_cell(l->view_popup, x, y)) {
        view_popup(l);
    } else if (in_cell(l->list, x, y)) {
        click_row(l, x, y, int16_t(poll_modifier_keys() & (kModCtrl | kModAlt | kModShift)));
        // Leaves without invalidating because click_row has already redrawn the rows; the controls
        // above change captions or contents and fall through to a full repaint.
        return;
    } else {
        return;
    }
    invalidate_front_rect(nullptr);
}

int16_t list_key(MastertrackListWindow*, ChildWindow* w, int16_t code)
{
    if (code == kListKeyReturn || code == kListKeyDiscard) {
        // The close reason decides the fate of the edits: the handler commits for any reason
        // except kCloseAsk, so Return keeps them and the discard key drops them.
        close_wind(w, code == kListKeyReturn ? kCloseClose : kCloseAsk);
        return 1;
    }
    if (code == kListKeyPrevious || code == kListKeyNext) {
        mastertrack_select_neighbour(nullptr, &mastertrack_state, (poll_modifier_keys() & kModShift) != 0, code == kListKeyNext, false);
        refill(nullptr);
        return 1;
    }
    return 0;
}

int16_t list_command(MastertrackListWindow* l, ChildWindow* w)
{
    const int16_t code = w->args[0];
    switch (code) {
    case kCommandTempoMapChanged:
        // The working copy is reopened only when the song was reloaded and another window is in
        // front; otherwise the rows are just redrawn from the present copy.
        if (front_window() != w && w->args[1] == kArgumentSongReloaded) mastertrack_reopen_working_copy(&mastertrack_state, false);
        refill(nullptr);
        return 1;
    case 92:
        mastertrack_compute_times(mastertrack_state.copy.list, nullptr, true);
        refill(nullptr);
        return 1;
    case kCommandCloseDiscard: close_wind(w, kCloseAsk); return 1;
    case 128: mastertrack_reopen_working_copy(&mastertrack_state, true); return 1;
    default:
        // With no event list there is nothing for the shared editing commands to work on, so the
        // command is reported as not handled.
        if (mastertrack_state.copy.list == nullptr) return 0;
        (void)l;
        return mastertrack_command(&mastertrack_state, code);
    }
}

}  // namespace

ChildWindow* mastertrack_list_window() { return mastertrack_list.window; }

void mastertrack_list_layout(MastertrackListWindow* l, const ClassicRect& content)
{
    const int16_t left = int16_t(content.left + 1), top = int16_t(content.top + 1), right = int16_t(content.right - 1),
                  bottom = int16_t(content.bottom - 1);
    l->content = content;
    l->view_popup = {int16_t(left + 3), int16_t(top + 19), int16_t(left + 115), int16_t(top + 34)};
    l->type_popup = {int16_t(left + 3), int16_t(top + 2), int16_t(left + 115), int16_t(top + 17)};
    l->insert_button = {int16_t(left + 123), top, int16_t(left + 143), int16_t(top + 32)};
    l->list = {left, int16_t(top + 34), right, bottom};
    // The last column gets the width left over, 203 for an inner width of 500, and stops at 0 in a
    // narrow window instead of going negative.
    l->widths[3] = int16_t(std::max(0, (right - left) - 297));
}

int32_t mastertrack_list_rows(MastertrackListWindow* l) { return mastertrack_count_of(&mastertrack_state, shown_types(l)); }

// Both buffers must hold at least size bytes, since the one limit is used for each. Type stays
// empty for a null event or an unlisted status, while value receives a placeholder.
void mastertrack_format_value(const EventNode* e, char* type, char* value, size_t size)
{
    type[0] = 0;
    if (e == nullptr) {
        std::snprintf(value, size, "===.===");
        return;
    }
    switch (e->status) {
    case kMtTempo: {
        // Tempo is held in thousandths: 97500 splits into 97 and 500 and prints as " 97.500",
        // padded so that the points line up.
        const int32_t t = mastertrack_event_value(e);
        std::snprintf(type, size, "%s", mastertrack_text(kTextTempo));
        std::snprintf(value, size, "%3d.%03d", int(t / 1000), int(t % 1000));
        break;
    }
    case kMtSignature: {
        // The numerator sits in the second byte and the denominator in the lowest: 1544 is 6 * 256
        // + 8 and prints as 06/08.
        const int32_t s = mastertrack_event_value(e);
        std::snprintf(type, size, "%s", mastertrack_text(kTextSignature));
        std::snprintf(value, size, "%02d/%02d", int((s >> 8) & 0xFF), int(s & 0xFF));
        break;
    }
    case kMtPositionMarker:
    case kMtTimeMarker: {
        std::snprintf(type, size, "%s", mastertrack_text(e->status == kMtPositionMarker ? kTextPositionMarker : kTextTimeMarker));
        char name[kMarkerNameChars + 1];
        mastertrack_event_name(e, name);
        std::snprintf(value, size, "%s", name);
        break;
    }
    default: std::snprintf(value, size, "---.---"); break;
    }
}

void mastertrack_format_event(const EventNode* e, char* text, size_t size)
{
    char type[32], value[32];
    mastertrack_format_value(e, type, value, sizeof type);
    std::snprintf(text, size, "%s %s", type, value);
}

void mastertrack_list_cells(MastertrackListWindow* l, int32_t row, char cells[4][32])
{
    EventNode* e = mastertrack_nth_event(&mastertrack_state, row, shown_types(l));
    char shorter[kShortTextBytes];
    char text[kPositionTextBytes];
    // Cleared first because a row without an event skips the block below; such a row shows empty
    // position and time cells and the placeholder value.
    cells[0][0] = cells[1][0] = 0;
    if (e != nullptr) {
        ::position_text(0, e->position, text, shorter, false);
        std::snprintf(cells[0], 32, "%s", text);
        ::position_text(l->time_format, mt_time(e), text, shorter, false);
        std::snprintf(cells[1], 32, "%s", text);
    }
    mastertrack_format_value(e, cells[2], cells[3], 32);
}

EventNode* mastertrack_list_insert(MastertrackListWindow* l, int32_t position)
{
    // The clamp keeps the lookup on tempo or signature even if insert_type is out of range.
    const uint8_t type = kEntryTypes[std::clamp<int16_t>(l->insert_type, 0, 1)];
    // 1028 is 4 * 256 + 4, a 4/4 signature in the packed form that mastertrack_format_value
    // unpacks.
    return mastertrack_add_event(&mastertrack_state, position, type, type == kMtTempo ? kDefaultTempo : 1028, nullptr);
}

void mastertrack_list_view_choice(MastertrackListWindow* l, int16_t entry)
{
    if (entry >= 0 && entry <= 4) l->time_format = int16_t(entry + 1);
    // Each choice flips one bit, so picking the same filter again brings its events back.
    if (entry == 6) l->filter ^= 1u << kMtTempo;
    if (entry == 7) l->filter ^= 1u << kMtSignature;
    // Changing the filter renumbers the rows, so an old scroll offset could point past the end.
    // The offset and the state's cursor node are reset for every entry, including a mere format
    // change.
    l->first_row = 0;
    mastertrack_state.cursor_node = nullptr;
}

int16_t mastertrack_list_handler(ChildWindow* window, int16_t event)
{
    MastertrackListWindow* l = &mastertrack_list;
    // Opening is let through because l->window is not set until then; any other event for a window
    // that is not the current list is ignored.
    if (event != kEventOpen && l->window != window) return 0;
    switch (event) {
    case kEventOpen:
        *l = MastertrackListWindow{};
        mastertrack_restore_place(list_place, window);
        l->window = window;
        window->user = l;
        std::snprintf(window->title, sizeof window->title, "%s", mastertrack_text(kTextListTitle));
        // Width and height become inclusive edges: a window 400 wide has its content's right at
        // 399.
        mastertrack_list_layout(l, ClassicRect{0, 0, int16_t(window->width - 1), int16_t(window->height - 1)});
        return 1;
    case kEventClose: {
        mastertrack_keep_place(&list_place, window);
        mastertrack_free_marker_notes();
        // Read before the window is let go, then passed to mastertrack_window_closed once
        // l->window is null, so a refill triggered during that call finds no window and returns.
        const bool commit = window->args[0] != kCloseAsk;
        l->window = nullptr;
        window->user = nullptr;
        mastertrack_window_closed(commit);
        return 1;
    }
    case kEventActivate:
    case kEventDeactivate:
        // Set on deactivation as well as activation, so changes made while another window is in
        // front can still reach this list unless something replaces the callback.
        mastertrack_state.change_callback = refill;
        mastertrack_update_edit_menu(&mastertrack_state);
        return 0;
    case kEventResize: mastertrack_list_layout(l, ClassicRect{0, 0, int16_t(window->width - 1), int16_t(window->height - 1)}); return 0;
    case kEventPaint: paint(l); return 0;
    case kEventMouseDown:
        list_mouse(l, window);
        // Mouse, key and command input can all change the selection, so the edit menu is brought
        // up to date after each of them.
        mastertrack_update_edit_menu(&mastertrack_state);
        return 0;
    case kEventKey: {
        const int16_t answer = list_key(l, window, window->args[0]);
        mastertrack_update_edit_menu(&mastertrack_state);
        return answer;
    }
    case kEventTick: mastertrack_post_changes(&mastertrack_state); return 0;
    case kEventCommand: {
        const int16_t answer = list_command(l, window);
        mastertrack_update_edit_menu(&mastertrack_state);
        return answer;
    }
    default: return 0;
    }
}
