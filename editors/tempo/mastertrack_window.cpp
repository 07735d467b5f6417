/*
 * Runs the graphic tempo-track window: creates and closes it, lays out and paints its lanes,
 * rulers, toolbar and scrollers, and turns mouse, key, tick and command events into edits or moves
 * of the view. Events arrive at mastertrack_graphic_handler, which works on one static window
 * record. The edited events live in mastertrack_state, a working copy shared with the list window
 * and counted by open_windows. Opening builds the parts, applies the stored settings and then lays
 * out, because each step uses what the one before set. Activation claims the change and lock
 * hooks, through which edits erase and redraw the inverted lines.
 */
#include "editors/tempo/mastertrack_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/tempo/mastertrack_audio_lane.h"
#include "editors/tempo/mastertrack_list.h"
#include "sequencer/transport.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/dialogs/tool_popups.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/pending_services.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/model/master_track.h"
#include "song/model/midi_input_queue.h"
#include "song/time/tempo_map.h"

// The lanes, axes and toolbar inside point at each other by address, so the record has to stay in
// place while the window is open. Opening assigns a fresh value to it, so view choices survive a
// close only through mastertrack_settings.
MastertrackGraphicWindow mastertrack_graphic;

namespace {

constexpr int16_t kGraphicStyle = 0xAF;
constexpr int32_t kTextGraphicTitle = 16466;
constexpr int32_t kTextNoArrangement = 16522;
constexpr int16_t kGraphicKeyReturn = 13;
constexpr int16_t kGraphicKeyDiscard = 9101;
constexpr int16_t kGraphicKeyPrevious = 9107;
constexpr int16_t kGraphicKeyNext = 9109;
constexpr int16_t kStrip = 24;
constexpr int16_t kRow = 18;
constexpr int16_t kToolbarHeight = 36;
constexpr int16_t kAudioIndent = 16;      // the audio lane starts this far right of the tempo lane
constexpr int16_t kAdjustStripHeight = 20;

bool graphic_open = false;
// Whether the link lines are on the screen right now. The flag has to match the pixels, since a
// second XOR drawing removes the lines instead of refreshing them.
bool links_drawn = false;
// Kept outside the window record, which is reset at each opening.
MastertrackPlace graphic_place;


// The lanes ask for their grid through this callback, so a changed snap setting takes effect
// without being copied into each lane.
int32_t lane_grid(MastertrackLane*, int32_t position) { return snap_length_at(&mastertrack_graphic.tools, position); }

// Brackets drawing done outside a paint event; the pops mirror the pushes in reverse. A null or
// still pending window is skipped, so the hooks need no test of their own. draw is a plain
// function pointer, so lambdas passed here can't capture, and callers hand values over in statics.
void draw_into(ChildWindow* w, void (*draw)(MastertrackGraphicWindow*))
{
    if (w == nullptr || w->window == ChildWindow::kPendingWindow) return;
    push_and_draw_to(w);
    push_clip();
    draw(&mastertrack_graphic);
    pop_clip();
    pop_draw_target();
}

// The song-position line inverts what it crosses, so that drawing it again removes it.
void toggle_line(MastertrackGraphicWindow* g, int16_t x)
{
    // Outside the tempo lane's width nothing is drawn. Hiding repeats the same test with the same
    // x, so each drawing is still matched by one erasing.
    if (x < g->tempo.rect.left || x > g->tempo.rect.right) return;
    set_draw_mode(kInvertMode);
    draw_vline(x, int16_t(g->bar_ruler.bottom + 1), int16_t(g->time_ruler.top - 1));
    set_draw_mode(0);
}

// A line_x below zero means no line is drawn, which lets repeated calls to hide or show pass
// without inverting twice. A song position far left of the view may also give a negative x; that
// fits, as toggle_line draws nothing there.
void hide_position_line(MastertrackGraphicWindow* g)
{
    if (g->line_x < 0) return;
    toggle_line(g, g->line_x);
    g->line_x = -1;
}

void show_position_line(MastertrackGraphicWindow* g)
{
    if (g->line_x >= 0) return;
    // The x is stored because the song position moves on: hiding has to invert the column that was
    // drawn, not the one the position has reached since.
    g->line_x = mastertrack_position_to_x(&g->axis, live_transport_block().songPosition);
    toggle_line(g, g->line_x);
}

// y is the base line.
void draw_text_at(const char* text, int16_t x, int16_t y, void (*select)() = mastertrack_select_list_font)
{
    select();
    set_bk_mode(1);
    set_current_color(0);
    draw_string(text, x, y);
}

void paint_toolbar(MastertrackGraphicWindow* g) { toolbar_paint(&g->tools); }

void paint_info_line(MastertrackGraphicWindow* g) { info_line_paint(&g->info); }

// Walks the signatures and steps through each one's bars up to the next signature, numbering from
// 1 across all of them. With bars of length 400 from 0 and the next signature at 1000, lines fall
// at 0, 400 and 800 as bars 1 to 3, and bar 4 starts at 1000.
void paint_bar_ruler(MastertrackGraphicWindow* g)
{
    const ClassicRect& r = g->bar_ruler;
    fill_rect_face_plain(r);
    set_current_color(0);
    draw_hline(r.left, r.bottom, r.right);
    EventNode* list = mastertrack_state.copy.list;
    const int32_t end = mastertrack_x_to_position(&g->axis, r.right);
    char number[12];
    int32_t bar = 1;
    for (EventNode* s = mastertrack_first(list, kMtSignature); s != nullptr;) {
        EventNode* next = mastertrack_next(s, kMtSignature);
        const int32_t length = mt_bar_length(mastertrack_event_value(s));
        // The last signature has no successor, so its limit is put past the right edge and the
        // test against end stops the loop.
        const int32_t until = next != nullptr ? next->position : end + length;
        for (int32_t p = s->position; p < until && p <= end; p += length, ++bar) {
            const int16_t x = mastertrack_position_to_x(&g->axis, p);
            // Bars left of the view are skipped here but still counted by the loop, so the numbers
            // stay right when the view is scrolled.
            if (x < r.left) continue;
            draw_vline(x, int16_t(r.top + 8), r.bottom);
            std::snprintf(number, sizeof number, "%d", int(bar));
            draw_text_at(number, int16_t(x + 2), int16_t(r.bottom - 4));
        }
        if (next == nullptr) break;
        s = next;
    }
}

void paint_time_ruler(MastertrackGraphicWindow* g)
{
    const ClassicRect& r = g->time_ruler;
    // A hidden ruler is laid out with zero height.
    if (r.bottom <= r.top) return;
    fill_rect_face_plain(r);
    set_current_color(0);
    draw_hline(r.left, r.top, r.right);
    // Brings song_time up to date before its frame rate is read; the length of a second in time
    // units depends on it.
    refresh_song_time();
    const int32_t second = song_time.frames_per_second * kSubframesPerFrame;
    const int32_t last = mastertrack_time_at(&mastertrack_state, mastertrack_x_to_position(&g->axis, r.right));
    // Far enough left that the first visible second gets a label; the subtraction below is done in
    // int and can't overflow. With seconds 20 pixels apart, labels then land on every third one,
    // the first at least 48 pixels on.
    int16_t labelled = -32768;
    // Starts at the whole second at or before the left edge: a view starting at 2.5 seconds begins
    // with second 2, which the test against r.left then drops.
    for (int32_t t = (mastertrack_time_at(&mastertrack_state, g->axis.start) / second) * second; t <= last; t += second) {
        // Goes from time to position to x, so the ticks line up with the lanes whichever way the
        // axis is scaled.
        const int16_t x = mastertrack_position_to_x(&g->axis, mastertrack_position_at(&mastertrack_state, t));
        if (x < r.left) continue;
        draw_vline(x, r.top, int16_t(r.top + 3));
        // a label where the last one leaves room
        if (x - labelled < 48) continue;
        labelled = x;
        draw_vline(x, r.top, int16_t(r.top + 6));
        char text[16];
        // Minutes and seconds: 75 seconds give 1:15.
        std::snprintf(text, sizeof text, "%d:%02d", int(t / second / 60), int(t / second % 60));
        draw_text_at(text, int16_t(x + 2), int16_t(r.bottom - 3), mastertrack_select_small_font);
    }
}

void paint_all(MastertrackGraphicWindow* g)
{
    const ClassicRect whole{0, 0, int16_t(g->content.right + 1), int16_t(g->content.bottom + 1)};
    set_clip_rect(whole);
    set_draw_mode(0);
    fill_rect_face_plain(whole);
    paint_toolbar(g);
    paint_info_line(g);
    paint_bar_ruler(g);
    paint_time_ruler(g);
    if (mastertrack_state.copy.list != nullptr)
        for (MastertrackLane* lane : {&g->signature, &g->position_markers, &g->tempo, &g->time_markers})
            mastertrack_lane_paint(lane, true);
    if (mastertrack_state.copy.list != nullptr && mastertrack_audio.built != 0) audio_lane_paint(&mastertrack_audio);
    mastertrack_tempo_scale_paint(&g->strip);
    for (MastertrackScroller* bar : {&g->hbar, &g->vbar}) scroller_repaint(bar, 2);
    // The background fill has wiped any older lines, so this draws them afresh, and the flag
    // records whether lines are now there.
    links_drawn = mastertrack_state.copy.list != nullptr && link_lines_paint(&g->links);
    // Reset without hide_position_line: the fill already removed the line, and inverting its old
    // column would draw it again. The line comes last so that it inverts the finished picture.
    g->line_x = -1;
    show_position_line(g);
}

void repaint(void*)
{
    ChildWindow* w = mastertrack_graphic.window;
    if (w != nullptr) draw_into(w, paint_all);
}

// The link lines are drawn XOR: an edit erases them first and draws them again afterwards,
// unless a full repaint drew them meanwhile.
void lock_enter(void*)
{
    draw_into(mastertrack_graphic.window, [](MastertrackGraphicWindow* g) {
        hide_position_line(g);
        if (links_drawn) link_lines_paint(&g->links);
        links_drawn = false;
    });
}
// If a full repaint came between enter and leave, line_x is already set as well, and
// show_position_line leaves the line alone.
void lock_leave(void*)
{
    draw_into(mastertrack_graphic.window, [](MastertrackGraphicWindow* g) {
        if (!links_drawn) links_drawn = link_lines_paint(&g->links);
        show_position_line(g);
    });
}

// The horizontal scroller's way to the time axis. Codes 55 (zoom) and 68 (start) change the view
// and so repaint; code that calls mastertrack_axis_message directly has to repaint itself.
int32_t time_axis_message(void* axis, int16_t code, int32_t value)
{
    const int32_t answer = mastertrack_axis_message(static_cast<MastertrackTimeAxis*>(axis), code, value);
    if (code == 55 || code == 68) repaint(nullptr);
    return answer;
}

// No repaint here, unlike the time axis: the value axis has its own notification, values_changed,
// registered in build_toolbar.
int32_t value_message(void* axis, int16_t code, int32_t value)
{
    return value_axis_message(static_cast<MastertrackValueAxis*>(axis), code, value);
}

void values_changed(void*)
{
    repaint(nullptr);
    scroller_update(&mastertrack_graphic.vbar);
}

void relayout(MastertrackGraphicWindow* g)
{
    ChildWindow* w = g->window;
    if (w == nullptr) return;
    // Rectangles are inclusive, so the content ends at width - 1 and height - 1.
    mastertrack_layout(g, ClassicRect{0, 0, int16_t(w->width - 1), int16_t(w->height - 1)});
    repaint(nullptr);
}

// Copies a toolbar toggle into the window's view flags, then lays the window out again, as a shown
// or hidden row moves the ones below it.
void toggled(MastertrackCell* cell)
{
    MastertrackGraphicWindow* g = static_cast<MastertrackGraphicWindow*>(cell->owner);
    const uint8_t on = cell_state(cell);
    // The toggle is identified by its index in the array, so the cell has to be an element of this
    // toolbar's toggles.
    switch (cell - g->tools.toggles) {
    case kToggleInfoLine: g->show_info = on; break;
    case kToggleTimeRuler: g->show_time_ruler = on; break;
    case kToggleMarkers: g->show_markers = on; break;
    case kToggleSignatures: g->show_signature = on; break;
    case kToggleTimeLinear: mastertrack_axis_message(&g->axis, 64, on); break;
    // Step entry changes nothing in the layout, so this skips the relayout and repaint.
    case kToggleStepEntry: g->step_entry = on; return;
    default: return;
    }
    relayout(g);
}

void go_to_chosen(MastertrackPopup* popup, int16_t how)
{
    if (how == 0) mastertrack_go_to(&mastertrack_graphic, popup->current);
}

void show_live_tempo(int32_t tempo)
{
    static int32_t shown;
    // Passed through a static because the drawing lambda can't capture. The position readout keeps
    // the value it shows.
    shown = tempo;
    draw_into(mastertrack_graphic.window, [](MastertrackGraphicWindow* w) { toolbar_show_readouts(&w->tools, w->tools.shown_position, shown); });
}

void build_toolbar(MastertrackGraphicWindow* g)
{
    MastertrackToolbar& t = g->tools;
    t.owner = &mastertrack_state;
    toolbar_build(&t);
    g->info.owner = &mastertrack_state;
    g->info.toolbar = &t;
    info_line_build(&g->info);
    t.go_to.callback = go_to_chosen;
    // Without both marker records the marker toggle gets no callback, so clicking it can't change
    // show_markers.
    const bool markers = mastertrack_state.copy.marker_a != nullptr && mastertrack_state.copy.marker_b != nullptr;
    for (int16_t i = 0; i < 6; ++i)
        if (i != kToggleMarkers || markers) cell_set_callbacks(&t.toggles[i], toggled, toggled, g);
    scroller_bind(&g->hbar, time_axis_message, &g->axis, 0, 20, true);
    scroller_bind(&g->vbar, value_message, &g->values, 0, kValueZooms - 1, false);
    value_axis_init_notify(&g->values, values_changed, nullptr);
}

// Resets the lanes and ties them to one time axis and one value axis, so a scroll or zoom moves
// them all together. The two marker lanes know each other as partners, and the link lines run
// between them.
void build_window(MastertrackGraphicWindow* g)
{
    g->axis.converters = &mastertrack_state;
    for (MastertrackLane* lane : {&g->signature, &g->position_markers, &g->tempo, &g->time_markers}) {
        *lane = MastertrackLane{};
        lane->owner = &mastertrack_state;
        lane->time_axis = &g->axis;
        lane->value_axis = &g->values;
        lane->grid_step = lane_grid;
    }
    signature_lane_init(&g->signature);
    marker_lane_init(&g->position_markers, kMtPositionMarker, false, &g->time_markers, false);
    marker_lane_init(&g->time_markers, kMtTimeMarker, true, &g->position_markers, true);
    link_lines_init(&g->links, &g->position_markers, &g->time_markers);
    g->links.toolbar = &g->tools;
    mastertrack_init_tempo_lane(&g->tempo);
    g->strip.lane = &g->tempo;
    // the audio lane shares the tempo lane's axes; it holds the shown event's anchor
    MastertrackLane audio{};
    audio.owner = &mastertrack_state;
    audio.time_axis = &g->axis;
    audio.value_axis = &g->values;
    audio.grid_step = lane_grid;
    setup_audio_lane(&mastertrack_audio, &audio);
    build_toolbar(g);
    g->tools.audio_attached = mastertrack_audio.built;
    const bool markers = mastertrack_state.copy.marker_a != nullptr;
    // Without marker records the lanes keep just bit 4, the visible bit that the mouse dispatch
    // tests; the layout later sets or clears that bit by the lane's height.
    for (MastertrackLane* lane : {&g->position_markers, &g->time_markers})
        lane->flags = uint16_t(markers ? 7 : 4);
}

void set_visible(MastertrackLane* lane, bool shown) { lane->flags = uint16_t(shown ? lane->flags | 4 : lane->flags & ~4); }

// Called at each activation. The state holds one change callback and one set of lock hooks, so the
// activated window claims them for itself.
void attach()
{
    mastertrack_state.change_callback = repaint;
    mastertrack_state.change_user = nullptr;
    mastertrack_set_lock_hooks(lock_enter, lock_leave, nullptr);
    mastertrack_pointer.show_tempo = show_live_tempo;
    MastertrackGraphicWindow* g = &mastertrack_graphic;
    int16_t id = 1;
    for (MastertrackScroller* bar : {&g->hbar, &g->vbar}) {
        // A scroll bar is created once, and not before the real window exists. The id advances
        // either way, so the horizontal bar is always 1 and the vertical one 2.
        if (!bar->control.scroll_bar && g->window != nullptr && g->window->window != ChildWindow::kPendingWindow) {
            bar->control.owner = g->window;
            scroller_ctl(1, &bar->control, id);
        }
        ++id;
        scroller_update(bar);
    }
}

void detach()
{
    mastertrack_set_lock_hooks(nullptr, nullptr, nullptr);
    // The callback stays, so that edits made while this window is inactive still redraw it. Once
    // the window is closed, repaint finds no window and does nothing.
    mastertrack_state.change_callback = repaint;
}

// ---- Mouse

bool in_box(const ClassicRect& r, int16_t x, int16_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Moves the song position to the pointer and follows it until the button is released. The rulers
// are tested at the press alone, so the drag may leave them; left of the song's start the position
// stays at 0.
bool ruler_press(MastertrackGraphicWindow* g, int16_t x, int16_t y)
{
    if (!in_box(g->bar_ruler, x, y) && !in_box(g->time_ruler, x, y)) return false;
    do {
        const int32_t p = std::max(0, mastertrack_x_to_position(&g->axis, x));
        goto_position(&p);
        if (mastertrack_pointer.held() == 0) break;
        mastertrack_pointer.position(&x, &y);
    } while (true);
    return true;
}

// Tool 6 over the link lines: every pair whose line passes under the pointer is cut.
bool cut_links(MastertrackGraphicWindow* g, const MastertrackMouse& m)
{
    ClassicRect area;
    link_area(&g->links, &area);
    // Bit 4 of the link flags follows show_markers, so hidden link lines can't be cut.
    if (m.tool != kToolLinkCutter || m.button != 1 || (g->links.flags & 4) == 0 || !in_box(area, m.x, m.y)) return false;
    // Begun once before the loop, so all cuts made in one drag belong to the same step.
    mastertrack_begin_step(&mastertrack_state);
    MastertrackMouse at = m;
    do {
        cut_link_at(&g->links, &mastertrack_state, at);
        if (mastertrack_pointer.held() == 0) break;
        mastertrack_pointer.position(&at.x, &at.y);
    } while (true);
    return true;
}

void choose_tool(MastertrackGraphicWindow* g, int16_t x, int16_t y)
{
    const int16_t choice = popup_choice_dialog(kTempoToolPopup, int16_t(x - 15), int16_t(y - 15));
    // Any other answer leaves the current tool as it is.
    if (choice >= 1 && choice <= 8) g->tool = choice;
}

// The idle work, reached from ticks, command 9999 and presses nothing else took: step entry from
// MIDI, the pointer readouts and the moving position line.
void hover(MastertrackGraphicWindow* g, int16_t x, int16_t y)
{
    if (g->step_entry != 0 && g->info.busy == 0) {
        for (uint32_t m = pop_midi_input(); m != 0; m = pop_midi_input()) {
            // The status is the lowest byte and the velocity the third: 0x00643C90 gives status
            // 0x90 and velocity 100. The mask accepts note-ons of all 16 channels, and by MIDI
            // convention a note-on with velocity 0 is a note-off, so it is passed over.
            const uint8_t status = uint8_t(m), velocity = uint8_t(m >> 16);
            if ((status & 0xF0) != 0x90 || velocity == 0) continue;
            const int32_t at = live_transport_block().songPosition;
            EventNode* e = mastertrack_find_at(&mastertrack_state, at, kMtTimeMarker);
            // One marker per position: the notes of a chord that meet the same song position add a
            // single marker.
            if (e != nullptr && e->position == at) continue;
            mastertrack_begin_step(&mastertrack_state);
            // Set around the add alone, so code running inside it can tell that the marker comes
            // from step entry.
            mastertrack_state.step_entry_running = 1;
            mastertrack_add_event(&mastertrack_state, at, kMtTimeMarker, 0, nullptr);
            mastertrack_state.step_entry_running = 0;
        }
    }
    // -1 means the pointer is not over a place with this value. The position needs the tempo lane,
    // while the tempo can also be read over the scale strip at its left.
    const int32_t position = in_box(g->tempo.rect, x, y) ? snap_position(&g->tools, std::max(0, mastertrack_x_to_position(&g->axis, x))) : -1;
    const int32_t tempo = in_box(g->tempo.rect, x, y) || in_box(g->strip.rect, x, y) ? mastertrack_tempo_at_y(&g->values, y) : -1;
    // This runs at every tick, so the readouts are redrawn only when a value differs from what
    // they show.
    if (position != g->tools.shown_position || tempo != g->tools.shown_value) {
        static int32_t shown[2];
        shown[0] = position;
        shown[1] = tempo;
        draw_into(g->window, [](MastertrackGraphicWindow* w) { toolbar_show_readouts(&w->tools, shown[0], shown[1]); });
    }
    const int16_t line = mastertrack_position_to_x(&g->axis, live_transport_block().songPosition);
    // Compares pixels rather than positions, so the line is not redrawn while playback stays
    // within one column.
    if (line != g->line_x)
        draw_into(g->window, [](MastertrackGraphicWindow* w) {
            hide_position_line(w);
            show_position_line(w);
        });
}

// Offers the press to each part in turn until one takes it. Neighbouring rows share their border
// row of pixels, so the order also settles who gets a press there; the audio lane, for one, comes
// before the tempo lane.
void graphic_mouse(MastertrackGraphicWindow* g, ChildWindow* w)
{
    g->down_position = live_transport_block().songPosition;
    // Button 2 needs the second bit alone: a value of 3, both bits set, counts as button 1.
    MastertrackMouse m{w->args[0], w->args[1], int16_t((w->args[2] & 3) == 2 ? 2 : 1),
                       int16_t(poll_modifier_keys() & (kModCtrl | kModAlt | kModShift)), check_double_click(), g->tool};
    // Command 9999 reads these to call hover without a pointer position of its own.
    shared_mouse_x = m.x;
    shared_mouse_y = m.y;
    if (m.button == 2 && in_box(g->signature.rect, m.x, m.y)) {
        choose_tool(g, m.x, m.y);
        return;
    }
    // The cutter comes before the lanes because the link lines cross them; a lane asked first
    // could take the press.
    bool handled = ruler_press(g, m.x, m.y) || cut_links(g, m);
    // The visible bit is tested because a hidden lane still has a rectangle, with equal top and
    // bottom.
    for (MastertrackLane* lane : {&g->signature, &g->position_markers, &g->time_markers})
        if (!handled && (lane->flags & 4) != 0) handled = mastertrack_lane_mouse(lane, m);
    if (!handled && mastertrack_audio.built != 0) handled = audio_lane_mouse(&mastertrack_audio, m);
    if (!handled && (g->tempo.flags & 4) != 0) handled = mastertrack_lane_mouse(&g->tempo, m);
    if (!handled) handled = info_line_click(&g->info, m);
    if (!handled) handled = toolbar_click(&g->tools, m);
    if (!handled) handled = scroller_click(&g->hbar, m.x, m.y) || scroller_click(&g->vbar, m.x, m.y);
    if (!handled) handled = mastertrack_tempo_drag(&g->strip, m);
    if (!handled) hover(g, m.x, m.y);
    // Any part may have changed the selection, on which the edit menu depends.
    mastertrack_update_edit_menu(&mastertrack_state);
}

void scroll_by(MastertrackGraphicWindow* g, int32_t delta)
{
    mastertrack_axis_message(&g->axis, 68, g->axis.start + delta);
    repaint(nullptr);
}

// Runs a command with the position line taken off around it. Command 9999 is left out since hover
// moves the line itself when needed, and a tempo-map change since its full repaint draws the line
// anew.
int16_t graphic_command(MastertrackGraphicWindow* g, ChildWindow* w)
{
    const int16_t code = w->args[0];
    const int16_t argument = w->args[1];
    if (code != 9999 && code != kCommandTempoMapChanged) draw_into(w, hide_position_line);
    int16_t answer = 1;
    // Message 87 answers with the length of song in view; the scroll commands move by an eighth of
    // it, so 4000 scrolls by 500.
    const int32_t span = mastertrack_axis_message(&g->axis, 87, 0);
    switch (code) {
    case kCommandTempoMapChanged:
        // A window in the background takes the reloaded song into its copy; the front window just
        // repaints.
        if (front_window() != w && argument == kArgumentSongReloaded) mastertrack_reopen_working_copy(&mastertrack_state, false);
        repaint(nullptr);
        break;
    case 55: scroll_by(g, -span / 8); break;
    case 56: scroll_by(g, span / 8); break;
    case 57:
    case 58:
        // Keeps the visible range between 0 and kValueTop. The inner max matters when the range in
        // view is larger than kValueTop: std::clamp needs an upper bound not below the lower one.
        value_axis_set_start(&g->values, std::clamp(g->values.start + (code == 57 ? -1 : 1) * g->vbar.control.line_step, 0,
                                                    std::max(0, kValueTop - value_axis_message(&g->values, 87))));
        break;
    case 39: set_snap_group(&g->tools, argument); break;
    case 40: toggle_snap_triplet(&g->tools); break;
    case 41: toggle_snap_dotted(&g->tools); break;
    case 59: {
        const int32_t p = std::max(0, g->axis.start);
        goto_position(&p);
        break;
    }
    case 92:
        mastertrack_compute_times(mastertrack_state.copy.list, nullptr, true);
        repaint(nullptr);
        break;
    case 128: mastertrack_reopen_working_copy(&mastertrack_state, true); break;
    case 9999: hover(g, shared_mouse_x, shared_mouse_y); break;
    // Everything not about this window's view goes to the command code that works on the shared
    // state, and its answer is passed on.
    default: answer = mastertrack_command(&mastertrack_state, code); break;
    }
    if (code != 9999 && code != kCommandTempoMapChanged) draw_into(w, show_position_line);
    return answer;
}

int16_t graphic_key(MastertrackGraphicWindow* g, ChildWindow* w, int16_t code)
{
    if (code == kGraphicKeyReturn || code == kGraphicKeyDiscard) {
        // close_window takes kCloseAsk to mean that the working copy should not be committed.
        close_wind(w, code == kGraphicKeyReturn ? kCloseClose : kCloseAsk);
        return 1;
    }
    if (code == kGraphicKeyPrevious || code == kGraphicKeyNext) {
        // Holds the visible range on the way in; the call may move its start to bring the newly
        // selected event into view, and the window then follows.
        MastertrackSpan span{g->axis.start, mastertrack_x_to_position(&g->axis, g->axis.right)};
        const bool extend = (poll_modifier_keys() & kModShift) != 0;
        if (mastertrack_select_neighbour(&span, &mastertrack_state, extend, code == kGraphicKeyNext, true) != 0 && span.start != g->axis.start) {
            g->axis.start = span.start;
            repaint(nullptr);
        }
        mastertrack_update_edit_menu(&mastertrack_state);
        // Answers 1 even when there was no neighbour to select, so the key counts as used.
        return 1;
    }
    return 0;
}

void open_window(MastertrackGraphicWindow* g, ChildWindow* w)
{
    // Has to precede the layout, which reads the window's width and height.
    mastertrack_restore_place(graphic_place, w);
    g->window = w;
    w->user = g;
    std::snprintf(w->title, sizeof w->title, "%s", mastertrack_text(kTextGraphicTitle));
    if (!mastertrack_settings_valid(mastertrack_settings)) mastertrack_settings = mastertrack_default_settings();
    build_window(g);
    mastertrack_apply_settings(g, mastertrack_settings);
    mastertrack_layout(g, ClassicRect{0, 0, int16_t(w->width - 1), int16_t(w->height - 1)});
}

// Saves the place and the settings while the record still describes the window, then lets go of
// the hooks and controls, and reports the close last, because that may end the working copy.
int16_t close_window(MastertrackGraphicWindow* g, ChildWindow* w)
{
    mastertrack_keep_place(&graphic_place, w);
    const bool commit = w->args[0] != kCloseAsk;
    detach();
    mastertrack_store_settings(g, &mastertrack_settings);
    for (MastertrackScroller* bar : {&g->hbar, &g->vbar}) scroller_ctl(14, &bar->control, 0);
    g->axis.converters = nullptr;
    mastertrack_free_marker_notes();
    // Cleared before mastertrack_window_closed, so a change callback fired from there finds no
    // window to paint.
    g->window = nullptr;
    w->user = nullptr;
    graphic_open = false;
    mastertrack_window_closed(commit);
    return 1;
}

}  // namespace

void mastertrack_restore_place(const MastertrackPlace& place, ChildWindow* w)
{
    // Until a window has been closed once, the position it was created with stands.
    if (!place.known) return;
    w->x = place.rect.left;
    w->y = place.rect.top;
    w->width = int16_t(place.rect.right - place.rect.left);
    w->height = int16_t(place.rect.bottom - place.rect.top);
}

void mastertrack_keep_place(MastertrackPlace* place, const ChildWindow* w)
{
    // Right and bottom are exclusive here, unlike in control rectangles: x 10 and width 300 store
    // right 310, and restoring subtracts to get 300 back.
    place->rect = ClassicRect{w->x, w->y, int16_t(w->x + w->width), int16_t(w->y + w->height)};
    place->known = true;
}


void mastertrack_layout(MastertrackGraphicWindow* g, const ClassicRect& content)
{
    // One pixel beyond the content on each side, so outer edges fall just outside it.
    const int16_t l = int16_t(content.left - 1), t = int16_t(content.top - 1), r = int16_t(content.right + 1), b = int16_t(content.bottom + 1);
    g->content = content;
    g->toolbar = {l, t, r, int16_t(t + kToolbarHeight - 1)};  // inclusive: the info line starts below it
    const int16_t info = g->show_info != 0 ? kRow : 0;
    g->info_line = {l, int16_t(t + kToolbarHeight), r, int16_t(t + kToolbarHeight + info)};
    const int16_t x0 = int16_t(l + kStrip), x1 = int16_t(r - 18);
    int16_t y = int16_t(g->info_line.bottom + 1);
    g->bar_ruler = {x0, y, x1, int16_t(y + kRow)};
    y = int16_t(y + kRow);
    const int16_t sig = g->show_signature != 0 ? kRow : 0;
    g->signature.rect = {x0, y, x1, int16_t(y + sig)};
    y = int16_t(y + sig);
    const int16_t mark = g->show_markers != 0 ? kRow : 0;
    g->position_markers.rect = {x0, y, x1, int16_t(y + mark)};
    y = int16_t(y + mark);
    const int16_t ruler = g->show_time_ruler != 0 ? kRow : 0;
    // Counted up from the bottom: the horizontal scroller, the time ruler and the time markers are
    // taken off first and the tempo area gets the rest.
    const int16_t tempo_bottom = int16_t(b - 18 - mark - ruler);
    g->tempo.rect = {x0, y, x1, tempo_bottom};
    if (mastertrack_audio.built != 0) {
        // the tempo lane keeps the upper half, the audio lane and its fine-adjust strip the lower
        const int16_t middle = int16_t(y + (tempo_bottom - y) / 2);
        g->tempo.rect.bottom = middle;
        // For an area from 108 to 346 the middle is 227 and the strip starts at 326. In a low
        // window the max keeps the strip from starting above the audio lane.
        const int16_t strip_top = int16_t(std::max<int>(middle, tempo_bottom - kAdjustStripHeight));
        mastertrack_audio.lane.rect = {int16_t(x0 + kAudioIndent), middle, x1, strip_top};
        layout_adjust_strip(&mastertrack_audio.strip, ClassicRect{int16_t(x0 + kAudioIndent), strip_top, x1, tempo_bottom});
    } else {
        mastertrack_audio.lane.rect = {};
        mastertrack_audio.strip.rect = {};
    }
    g->time_markers.rect = {x0, tempo_bottom, x1, int16_t(tempo_bottom + mark)};
    g->time_ruler = {x0, int16_t(tempo_bottom + mark), x1, int16_t(tempo_bottom + mark + ruler)};
    // Uses the tempo lane's final bottom, so it has to follow the split with the audio lane; the
    // same holds for the value range set below.
    g->strip.rect = {l, y, int16_t(x0 - 1), g->tempo.rect.bottom};
    g->margin = {l, g->info_line.bottom, int16_t(l + kStrip), g->time_ruler.bottom};
    g->hscroll = {x0, int16_t(b - 19), int16_t(r - 17), b};
    g->vscroll = {int16_t(r - 19), int16_t(g->info_line.bottom + 3), int16_t(r - 2), int16_t(b - 15)};
    // Every conversion between x and position depends on these edges, so painting has to wait
    // until they are set.
    g->axis.left = x0;
    g->axis.right = x1;
    value_axis_set_range(&g->values, g->tempo.rect.top, g->tempo.rect.bottom);
    toolbar_layout(&g->tools, g->toolbar);
    info_line_layout(&g->info, g->info_line);
    g->links.content = content;
    g->links.flags = uint16_t(g->show_markers != 0 ? g->links.flags | 4 : g->links.flags & ~4);
    g->info.flags = uint16_t(g->show_info != 0 ? g->info.flags | 4 : g->info.flags & ~4);
    scroller_move(&g->hbar, g->hscroll.left, g->hscroll.top, g->hscroll.right, g->hscroll.bottom);
    scroller_move(&g->vbar, g->vscroll.left, g->vscroll.top, g->vscroll.right, g->vscroll.bottom);
    // The tempo lane is left out, as it has no toggle and keeps its visible bit.
    for (MastertrackLane* lane : {&g->signature, &g->position_markers, &g->time_markers})
        set_visible(lane, lane->rect.bottom > lane->rect.top);
}

// The counterpart of mastertrack_apply_settings; a setting added to one needs its line in the
// other, or it is lost at the next opening.
void mastertrack_store_settings(const MastertrackGraphicWindow* g, MastertrackSettings* s)
{
    s->valid = kSettingsValid;
    s->link_mode = g->links.mode;
    s->step_entry = g->step_entry;
    s->snap = g->tools.snap[0].index;
    s->marker_snap = g->tools.snap[1].index;
    s->grid = g->tools.grid.current;
    s->spare = g->spare;
    s->time_linear = uint8_t(g->axis.time_linear);
    s->info_line = g->show_info;
    s->time_ruler = g->show_time_ruler;
    s->signature_lane = g->show_signature;
    s->marker_lanes = g->show_markers;
    s->start = g->axis.start;
    s->value_start = g->values.start;
    s->zoom = uint8_t(g->axis.zoom);
    s->value_zoom = uint8_t(g->values.zoom);
}

// Loads stored choices into a freshly built window. It sends the axis messages directly, which
// doesn't repaint, and relies on the caller to lay out afterwards.
void mastertrack_apply_settings(MastertrackGraphicWindow* g, const MastertrackSettings& s)
{
    link_lines_set_mode(&g->links, s.link_mode);
    g->step_entry = s.step_entry;
    // Stored numbers are brought into the range of the snap table; one that is too large becomes
    // the last entry.
    g->tools.snap[0].index = int16_t(std::clamp<int>(s.snap, 0, kSnapEntries - 1));
    g->tools.snap[1].index = int16_t(std::clamp<int>(s.marker_snap, 0, kSnapEntries - 1));
    toolbar_set_grid(&g->tools, s.grid);
    g->spare = s.spare;
    g->axis.time_linear = s.time_linear != 0;
    g->show_info = s.info_line;
    g->show_time_ruler = s.time_ruler;
    g->show_signature = s.signature_lane;
    // the marker lanes only show when the marker records could be read
    g->show_markers = s.marker_lanes != 0 && mastertrack_state.copy.marker_a != nullptr ? 1 : 0;
    mastertrack_axis_message(&g->axis, 68, s.start);
    mastertrack_axis_message(&g->axis, 55, s.zoom);
    value_axis_init(&g->values, std::max(0, s.value_start), int16_t(std::clamp<int>(s.value_zoom, 0, kValueZooms - 1)));
    // The order has to match the toolbar's toggles array. The states are written straight into the
    // cells, so the toggled callback doesn't run and lay the window out early.
    const uint8_t states[6] = {g->show_info, g->show_time_ruler, g->show_markers, g->show_signature, uint8_t(g->axis.time_linear),
                               g->step_entry};
    for (int i = 0; i < 6; ++i) g->tools.toggles[i].state = states[i] != 0 ? 1 : 0;
}

int16_t mastertrack_graphic_handler(ChildWindow* window, int16_t event)
{
    MastertrackGraphicWindow* g = &mastertrack_graphic;
    // The open event comes before the window is recorded, so it passes untested. Other events have
    // to belong to the recorded window, and one that is already closing gets nothing but its close
    // event.
    if (event != kEventOpen && (g->window != window || ((window->state & ChildWindow::kClosing) != 0 && event != kEventClose)))
        return 0;
    switch (event) {
    case kEventOpen: open_window(g, window); return 1;
    case kEventClose: return close_window(g, window);
    case kEventActivate:
        // another audio event shown, the shown one changed, went away or came: the window is
        // built again
        if (show_selected_audio_event() != 0 || audio_lane_changed(&mastertrack_audio) != 0 || (shown_audio_event() != nullptr) != (mastertrack_audio.built != 0)) {
            setup_audio_lane(&mastertrack_audio, nullptr);
            g->tools.audio_attached = mastertrack_audio.built;
            mastertrack_layout(g, ClassicRect{0, 0, int16_t(window->width - 1), int16_t(window->height - 1)});
            repaint(nullptr);
        }
        attach();
        mastertrack_update_edit_menu(&mastertrack_state);
        return 0;
    case kEventResize: mastertrack_layout(g, ClassicRect{0, 0, int16_t(window->width - 1), int16_t(window->height - 1)}); return 0;
    case kEventPaint:
        if (mastertrack_state.copy.list != nullptr) paint_all(g);
        return 0;
    case kEventMouseDown: graphic_mouse(g, window); return 0;
    case kEventKey: {
        const int16_t answer = graphic_key(g, window, window->args[0]);
        mastertrack_update_edit_menu(&mastertrack_state);
        return answer;
    }
    case kEventTick: {
        int16_t x = 0, y = 0;
        get_mouse_pos(&x, &y);
        hover(g, x, y);
        mastertrack_post_changes(&mastertrack_state);
        return 0;
    }
    case kEventCommand: return graphic_command(g, window);
    case kEventDeactivate: detach(); return 0;
    default: return 0;
    }
}

// ---- Opening and closing

void open_mastertrack_editor(int16_t graphic) { mastertrack_open_window(0, graphic); }

// Opens the graphic or list editor, or brings an open one to the front. Returns null without a
// current arrangement or when the window can't be created.
ChildWindow* mastertrack_open_window(int16_t argument, int16_t graphic)
{
    MastertrackState* s = &mastertrack_state;
    if (current_arrangement < 0) {
        mastertrack_link.warn(mastertrack_text(kTextNoArrangement));
        return nullptr;
    }
    // The first window opens the working copy and a second one joins it. The reset keeps the
    // change callback, which is set from outside this block.
    if (s->open_windows == 0) {
        const auto callback = s->change_callback;
        *s = MastertrackState{};
        s->change_callback = callback;
        mastertrack_open_working_copy(s);
        s->commit_on_close = 1;
    }
    ChildWindow* open = graphic != 0 ? mastertrack_graphic.window : mastertrack_list_window();
    if (open != nullptr) {
        // an open graphic window takes the event selected since on its activation
        const bool other = graphic != 0 && selected_arrangement_audio_event() != nullptr &&
                           selected_arrangement_audio_event() != shown_audio_event();
        show_window_front(open);
        if (other) send_window_event(open, kEventActivate);
        return open;
    }
    // the one audio event selected in the arrangement is the one a new graphic window shows
    if (graphic != 0) show_selected_audio_event();
    // Counted before creation, so a failure is undone by the ordinary closing path, which also
    // closes the copy if no other window uses it.
    ++s->open_windows;
    if (graphic != 0) {
        // Reset before creation, because the open event handled by mastertrack_graphic_handler
        // fills the record.
        mastertrack_graphic = MastertrackGraphicWindow{};
        graphic_open = true;
    }
    int16_t args[16] = {argument};
    ChildWindow* w = create_child_window(graphic != 0 ? mastertrack_graphic_handler : mastertrack_list_handler, kGraphicStyle,
                                         kMastertrackKind, args, ChildWindow::kDocument);
    if (w == nullptr) mastertrack_window_closed(true);
    return w;
}

void mastertrack_window_closed(bool commit)
{
    MastertrackState* s = &mastertrack_state;
    if (s->open_windows == 0) return;
    --s->open_windows;
    // Sticks until the copy is closed: if one window closes without commit and the other then
    // closes normally, the copy is still closed with 0.
    if (!commit) s->commit_on_close = 0;
    if (s->open_windows == 0) mastertrack_close_working_copy(s, s->commit_on_close != 0 ? 1 : 0);
}

// Closes both windows by the committing route and frees the editor's texts once they are gone.
void mastertrack_close_editor()
{
    for (ChildWindow* w : {mastertrack_graphic.window, mastertrack_list_window()})
        if (w != nullptr) close_document_window(w, kCloseClose);
    mastertrack_free_texts();
}

void install_mastertrack_editor_links()
{
    // Takes the current links, replaces one and sets them back, so the other commands keep theirs.
    MainCommandLinks links = main_command_links();
    links.open_mastertrack_editor = [] { open_mastertrack_editor(1); };
    set_main_command_links(links);
    arrangement_entries.close_mastertrack_editor = mastertrack_close_editor;
    install_mastertrack_block();
    install_mastertrack_audio_links();
}

// Finds the position for a go-to entry and centres the view on it. An entry without a matching
// event leaves the view where it is.
void mastertrack_go_to(MastertrackGraphicWindow* g, int16_t entry)
{
    EventNode* list = mastertrack_state.copy.list;
    if (list == nullptr) return;
    const int32_t span = mastertrack_axis_message(&g->axis, 87, 0);
    const int32_t view_end = mastertrack_axis_message(&g->axis, 69, 0);
    EventNode* e = nullptr;
    int32_t position = -1;
    switch (entry) {
    case 0: position = live_transport_block().songPosition; break;
    case 1: e = mastertrack_last(list, 0); break;
    case 2: e = mastertrack_first_selected(list, 0); break;
    case 3:
        // Skips selected events up to the end of the view, so the jump goes to the first one
        // beyond it; entry 5 does the same backwards from the view's start.
        for (e = mastertrack_first_selected(list, 0); e != nullptr && e->position <= view_end;) e = mastertrack_next_selected(e, 0);
        break;
    case 4: e = mastertrack_last_selected(list, 0); break;
    case 5:
        for (e = mastertrack_last_selected(list, 0); e != nullptr && e->position >= g->axis.start;) e = mastertrack_previous_selected(e, 0);
        break;
    default: return;
    }
    if (e != nullptr) position = e->position;
    if (position < 0) return;
    // With 2000 in view, position 5000 starts the view at 4000, while position 300 would give -700
    // and is held at 0. Going through time_axis_message also repaints.
    time_axis_message(&g->axis, 68, std::max(0, position - span / 2));
}
