/*
 * Turns pointer actions in a lane into edits of the working list and paints the lanes from that
 * list. A press goes through mastertrack_lane_mouse, which checks the tool against the lane's mask
 * and finds the event under the pointer; the tool then polls mastertrack_pointer until release,
 * converts x through the time axis and y through the lane's own functions, and calls the locked
 * operations after beginning an undo step. The functions set in a lane decide how its type is
 * drawn, hit and valued, so the tools serve several types. The tempo scale strip adds a drag that
 * can record tempos while the song runs.
 */
#include "editors/tempo/mastertrack_lanes.h"

#include <algorithm>
#include <cstdio>
#include "realtime/keld32/keld32.h"
#include "sequencer/engine_startup.h"
#include "sequencer/transport.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "platform/gfx/objects.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "sequencer/sequencer_state.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"

namespace {

// Indexed by zoom; a higher index shows more time per pixel. At zoom 8, 100 pixels cover 2400
// ticks.
constexpr int32_t kAxisTicksPerPixel[kAxisZooms] = {1,   2,   3,   4,   6,    8,    12,   16,   24,   32,   48,   64,
                                                96,  128, 192, 256, 384,  512,  768,  1024, 1536, 2048, 3072, 4096};
constexpr int32_t kTextUndoLine = 16451;
constexpr int32_t kTextUndoCopy = 16452;
constexpr int32_t kTextUndoPencil = 16454;
constexpr int32_t kTextUndoErase = 16455;
constexpr int32_t kTempoColourStep = 1746;  // (250 - 30) bpm over 127 colours
constexpr int16_t kOutside = 100;           // events drawn from at most this far outside the lane

int16_t held_by_poll() { return poll_step(0); }
bool clock_running() { return is_running() != 0; }
int32_t live_song_position() { return live_transport_block().songPosition; }
bool real_time_follows_map() { return time_record_now().tempoMapActive != 0; }
void real_time_tempo(int32_t tempo)
{
    TM(27, 0);
    TM(26, tempo);
}
void no_readout(int32_t) {}

bool in_lane(const MastertrackLane* lane, int16_t x, int16_t y)
{
    return x >= lane->rect.left && x <= lane->rect.right && y >= lane->rect.top && y <= lane->rect.bottom;
}

// The colour of a tempo: 127 steps from blue at 30 bpm to red at 250 bpm.
uint32_t tempo_colour(int32_t tempo)
{
    const int32_t i = std::clamp((tempo - kMtMinTempo) / kTempoColourStep, 0, 126);
    // Red rises from 60 to 255 while blue falls from 255 to 60 and green stays at 0x70. Index 63
    // gives 60 + 97 = 157 red and 255 - 97 = 158 blue.
    const uint32_t red = uint32_t(60 + i * 195 / 126);
    const uint32_t blue = uint32_t(255 - i * 195 / 126);
    return red | 0x70u << 8 | blue << 16;
}

int32_t tempo_lane_value(MastertrackLane* lane, int16_t y)
{
    // The value axis counts down from kValueTop, so y is turned round here; tempo_event_rect does
    // the reverse. The clamp keeps a pointer outside the lane at 1 bpm or more.
    return std::clamp(kValueTop - mastertrack_axis_value(lane->value_axis, y), 1000, kValueTop);
}

void tempo_event_rect(MastertrackLane* lane, EventNode* event, int16_t x, ClassicRect* rect)
{
    int16_t y = mastertrack_value_y(lane->value_axis, kValueTop - mastertrack_event_value(event));
    // A tempo above or below the visible values keeps its bar edge inside the lane. The bar is
    // given no width here; mastertrack_lane_paint stretches it to the next tempo.
    y = std::clamp<int16_t>(y, int16_t(lane->rect.top + 1), lane->rect.bottom);
    *rect = ClassicRect{x, y, x, lane->rect.bottom};
}

// x needs no test, because mastertrack_hit has already picked the tempo in force there; the bar
// reaches from its top edge to the bottom.
bool below_top(MastertrackLane*, int16_t, int16_t y, const ClassicRect& rect) { return y >= rect.top; }

void draw_tempo(MastertrackLane*, EventNode* event, const ClassicRect& rect)
{
    plat::gfx::LogBrush brush;
    brush.color = tempo_colour(mastertrack_event_value(event));
    select_made_brush(plat::gfx::brush_create(brush), true);
    fill_rect(rect);
    release_brush();
    set_current_color(0);
    draw_hline(rect.left, rect.top, rect.right);
    draw_vline(rect.left, rect.top, rect.bottom);
    if ((event->flags & kMtSelected) != 0) {
        const ClassicRect mark{rect.left, rect.top, int16_t(std::min<int>(rect.right, rect.left + 5)), int16_t(rect.top + 5)};
        fill_rect_black(mark);
    }
}


// One grid step: a sixteenth of a whole note at the default snap.
int32_t default_grid(MastertrackLane*, int32_t) { return kTicksPerWhole / 16; }

int32_t step_of(MastertrackLane* lane, int32_t position)
{
    // At least 1, because mastertrack_snap divides by the step.
    return std::max<int32_t>(1, lane->grid_step != nullptr ? lane->grid_step(lane, position) : default_grid(lane, position));
}

MastertrackLane* pressed_lane = nullptr;

void pointer_xy(int16_t* x, int16_t* y) { mastertrack_pointer.position(x, y); }

int32_t snapped_at(MastertrackLane* lane, int16_t x)
{
    return mastertrack_snap(lane, std::max(0, mastertrack_x_to_position(lane->time_axis, x)));
}

void select_lane_all(MastertrackLane* lane)
{
    MastertrackState* s = lane->owner;
    mastertrack_select_all(s, lane->type);
    // Noting the first and the last event widens the changed range over everything between them.
    if (EventNode* first = mastertrack_first(s->copy.list, lane->type)) mastertrack_note_change(s, first);
    if (EventNode* last = mastertrack_last(s->copy.list, lane->type)) mastertrack_note_change(s, last);
    if (s->change_callback != nullptr) s->change_callback(s->change_user);
}

// A press on a selected event deselects it with shift or drags the whole selection; on an
// unselected one it selects, adding with shift; on empty ground it opens a rubber band. Each path
// keeps polling until the button is up, apart from a drag handed to drag_out.
void select_tool(MastertrackLane* lane, const MastertrackMouse& m, EventNode* e)
{
    MastertrackState* s = lane->owner;
    const bool shift = (m.modifiers & kModShift) != 0;
    if (e != nullptr && (e->flags & kMtSelected) != 0) {
        if (shift) {
            mastertrack_deselect(s, e);
            if (s->change_callback != nullptr) s->change_callback(s->change_user);
            while (mastertrack_pointer.held() != 0) {}
            return;
        }
        // Drag of the selection: the outline follows the pointer on the grid; the shift is made
        // at the release when the pointer is still in the lane's height.
        EventNode* first = mastertrack_first_selected(s->copy.list, 0);
        // The distance from the first selected event to the pointer, so the selection does not
        // jump to the pointer. With a step of 960, the first event at 3840 and the press at 4000,
        // grab is 160; a release at 8000 snaps 7840 to 7680, a delta of 3840.
        const int32_t grab = mastertrack_x_to_position(lane->time_axis, m.x) - first->position;
        int16_t x = m.x, y = m.y;
        while (mastertrack_pointer.held() != 0) {
            pointer_xy(&x, &y);
            // leaving the lane vertically hands the event to the lane (markers: linking)
            if ((y < lane->rect.top || y > lane->rect.bottom) && lane->drag_out != nullptr) {
                lane->drag_out(lane, e, x, y);
                return;
            }
        }
        if (y < lane->rect.top || y > lane->rect.bottom) return;
        const int32_t delta = mastertrack_snap(lane, std::max(0, mastertrack_x_to_position(lane->time_axis, x) - grab)) - first->position;
        // Nothing moved, so return before an undo step is begun.
        if (delta == 0) return;
        const bool copy = (m.modifiers & kModAlt) != 0;
        mastertrack_begin_step(s);
        set_wait_cursor();
        mastertrack_shift_selection(s, delta, copy);
        set_arrow_cursor();
        mastertrack_undo_text(copy ? kTextUndoCopy : kTextUndoMove);
        return;
    }
    if (e != nullptr) {
        if (shift) {
            mastertrack_select(s, e);
            if (s->change_callback != nullptr) s->change_callback(s->change_user);
        } else {
            mastertrack_select_only(s, e);
        }
        while (mastertrack_pointer.held() != 0) {}
        return;
    }
    // Without shift, or with nothing selected yet, the band starts from an empty selection;
    // otherwise what it covers is toggled against the present one.
    if (!(shift && mastertrack_first_selected(s->copy.list, 0) != nullptr)) mastertrack_deselect_all(s, 0);
    int16_t width = 1, height = 1;
    const ClassicRect start{m.x, lane->rect.top, m.x, lane->rect.bottom};
    track_rubber_band(2, &width, &height, lane->rect, start, nullptr, nullptr);
    const int32_t from = mastertrack_x_to_position(lane->time_axis, m.x);
    // width counts the start pixel, so the last one covered is m.x + width - 1; a click without
    // movement gives width 1, and both ends are the same position.
    const int32_t to = mastertrack_x_to_position(lane->time_axis, int16_t(m.x + width - 1));
    if (EventNode* f = mastertrack_first_from(s->copy.list, from, lane->type); f != nullptr && f->position <= to)
        mastertrack_toggle_range(s, f, lane->type, to);
}

void erase_tool(MastertrackLane* lane, const MastertrackMouse& m)
{
    MastertrackState* s = lane->owner;
    mastertrack_begin_step(s);
    int16_t x = m.x, y = m.y;
    bool erased = false;
    do {
        if (in_lane(lane, x, y))
            if (EventNode* e = mastertrack_hit(lane, x, y, lane->type); e != nullptr && mastertrack_can_delete(e))
                erased |= mastertrack_remove_event(s, e);
        // Tested after the work, so a click released at once still acts one time; pencil_tool has
        // the same order.
        if (mastertrack_pointer.held() == 0) break;
        pointer_xy(&x, &y);
    } while (true);
    if (erased) mastertrack_undo_text(kTextUndoErase);
}

// A ramp of the lane's type from the press to (x, y); the end value within the lane's height.
void ramp(MastertrackLane* lane, int16_t press_x, int32_t press_value, int16_t x, int16_t y, bool insert)
{
    // Positions left of the song start count as 0. The step is that of the press position, and the
    // ends keep press order, so the second may lie before the first.
    const int32_t from = std::max(0, mastertrack_x_to_position(lane->time_axis, press_x));
    const MastertrackRamp r{from, std::max(0, mastertrack_x_to_position(lane->time_axis, x)), press_value,
                            lane->value_at(lane, std::clamp(y, lane->rect.top, lane->rect.bottom)), uint8_t(insert ? 1 : 0),
                            lane->type, int16_t(step_of(lane, from))};
    mastertrack_fill_range(lane->owner, r);
}

void pencil_tool(MastertrackLane* lane, const MastertrackMouse& m)
{
    MastertrackState* s = lane->owner;
    mastertrack_begin_step(s);
    // Broadcasts are held back over the stroke, which may change the list at every pointer move.
    mastertrack_suspend_broadcast(s);
    const bool alt = (m.modifiers & kModAlt) != 0;
    const int16_t press_x = m.x;
    const int32_t press_value = lane->value_at(lane, m.y);
    int16_t x = m.x, y = m.y;
    int16_t last_x = -32768, last_y = -32768;
    do {
        if (x != last_x || y != last_y) {
            last_x = x;
            last_y = y;
            // In line mode every move fills the range from the press to the pointer again, with
            // the press value at its start; alt sets the ramp's insert flag.
            if (lane->line_mode != 0) {
                ramp(lane, press_x, press_value, x, y, alt);
            } else {
                const int32_t p = lane->type == kMtTimeMarker ? std::max(0, mastertrack_x_to_position(lane->time_axis, x))
                                                              : snapped_at(lane, x);
                const int32_t value = lane->value_at(lane, y);
                EventNode* e = mastertrack_hit(lane, x, y, lane->type);
                if (alt || lane->modify_existing == 0) {
                    // An event hit at exactly p is left alone, so moving the pointer over it does
                    // not add another at the same place.
                    if (e == nullptr || e->position != p) mastertrack_add_event(s, p, lane->type, value, nullptr);
                } else if (e != nullptr) {
                    mastertrack_change_value(s, e, value);
                }
            }
        }
        if (mastertrack_pointer.held() == 0) break;
        pointer_xy(&x, &y);
    } while (true);
    mastertrack_undo_text(kTextUndoPencil);
    mastertrack_resume_broadcast(s);
}

void line_tool(MastertrackLane* lane, const MastertrackMouse& m)
{
    MastertrackState* s = lane->owner;
    mastertrack_begin_step(s);
    int16_t x = m.x, y = m.y;
    int16_t drawn_x = m.x, drawn_y = m.y;
    set_draw_mode(kInvertMode);  // drawing the line twice removes it
    while (mastertrack_pointer.held() != 0) {
        pointer_xy(&x, &y);
        if (x == drawn_x && y == drawn_y) continue;
        draw_line(m.x, m.y, drawn_x, drawn_y);
        draw_line(m.x, m.y, x, y);
        drawn_x = x;
        drawn_y = y;
        MastertrackTimeAxis* axis = lane->time_axis;
        // Past the lane's sides the view scrolls by a sixth of the visible span per pointer move,
        // 1000 ticks for a span of 6000; message 68 keeps the start in range.
        const int32_t span = mastertrack_axis_message(axis, 87, 0);
        if (x < lane->rect.left && axis->start > 0) mastertrack_axis_message(axis, 68, axis->start - span / 6);
        if (x > lane->rect.right) mastertrack_axis_message(axis, 68, axis->start + span / 6);
    }
    draw_line(m.x, m.y, drawn_x, drawn_y);
    set_draw_mode(0);
    ramp(lane, m.x, lane->value_at(lane, m.y), x, y, (m.modifiers & kModAlt) != 0);
    mastertrack_undo_text(kTextUndoLine);
}

void nudge_tool(MastertrackLane* lane, EventNode* e, bool forward)
{
    // Acts on release. The move is one grid step from where the event stands, without snapping,
    // and stops at 0.
    while (mastertrack_pointer.held() != 0) {}
    if (e == nullptr) return;
    MastertrackState* s = lane->owner;
    mastertrack_begin_step(s);
    const int32_t step = step_of(lane, e->position);
    mastertrack_move_to_position(s, e, std::max(0, e->position + (forward ? step : -step)), false);
    mastertrack_undo_text(kTextUndoMove);
}

}  // namespace

// ---- The rubber band

namespace {

struct Band {
    // 0 moves the whole rectangle, 1 stretches right and bottom, 2 the right edge, 3 the bottom
    // edge, 4 the free end of a line.
    int16_t mode;
    ClassicRect rect;
    ClassicRect limit;
    int16_t grab_x, grab_y;
};

// Each call flips the band on or off, so calls with the same rectangle must come in pairs.
void draw_band(const Band& b)
{
    push_clip();
    set_clip_rect(b.limit);
    set_draw_mode(3);  // not-XOR: drawing twice removes it
    select_pen(-1);
    if (b.mode == 4) draw_line(b.rect.left, b.rect.top, b.rect.right, b.rect.bottom);
    else draw_rect_outline(ClassicRect{b.rect.left, int16_t(b.rect.top + 4), b.rect.right, int16_t(b.rect.bottom - 1)});
    set_draw_mode(0);
    pop_clip();
}

// Answers true when the band changed and has to be redrawn. In modes 1 to 3 a pointer that has not
// passed the start leaves the band in its last shape; in mode 0 the rectangle may leave the limit,
// where draw_band clips it.
bool move_band(Band& b, const ClassicRect& start, int16_t x, int16_t y)
{
    ClassicRect r = b.rect;
    if (b.mode == 0) {
        const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
        r.left = int16_t(x - b.grab_x);
        r.top = int16_t(y - b.grab_y);
        r.right = int16_t(r.left + w);
        r.bottom = int16_t(r.top + h);
    } else {
        if ((b.mode == 1 || b.mode == 2) && x <= start.left) return false;
        if ((b.mode == 1 || b.mode == 3) && y <= start.top) return false;
        if (b.mode != 3) r.right = std::clamp(x, b.limit.left, b.limit.right);
        if (b.mode != 2) r.bottom = std::clamp(y, b.limit.top, b.limit.bottom);
    }
    if (r.left == b.rect.left && r.top == b.rect.top && r.right == b.rect.right && r.bottom == b.rect.bottom) return false;
    b.rect = r;
    return true;
}

// 8 right, 4 left, 2 below, 1 above. Past a corner the vertical code replaces the horizontal one.
int16_t edge_code(const ClassicRect& limit, int16_t x, int16_t y)
{
    int16_t code = 0;
    if (x > limit.right) code = 8;
    else if (x < limit.left) code = 4;
    if (y > limit.bottom) code = 2;
    else if (y < limit.top) code = 1;
    return code;
}

}  // namespace

// Blocks until the button is up. The outputs are the top left corner in mode 0, otherwise width
// and height counting both edges: left 50 and right 80 give 31. The answer holds the edge code of
// the last pointer position, plus 0x10 if the band changed at any time.
int16_t track_rubber_band(int16_t mode, int16_t* out_a, int16_t* out_b, const ClassicRect& limit, const ClassicRect& start,
                          void (*report)(int16_t a, int16_t b, void* argument), void* argument)
{
    int16_t x = 0, y = 0;
    mastertrack_pointer.position(&x, &y);
    Band b{mode, start, limit, 0, 0};
    if (mode == 0) {
        b.grab_x = int16_t(x - start.left);
        b.grab_y = int16_t(y - start.top);
    }
    bool changed = false;
    int16_t edge = 0;
    draw_band(b);
    do {
        mastertrack_pointer.position(&x, &y);
        const Band before = b;
        if (move_band(b, start, x, y)) {
            draw_band(before);
            draw_band(b);
            changed = true;
            if (report != nullptr) report(mode == 0 ? b.rect.left : b.rect.right, mode == 0 ? b.rect.top : b.rect.bottom, argument);
        }
        edge = edge_code(limit, x, y);
    } while (mastertrack_pointer.held() != 0);
    draw_band(b);
    *out_a = mode == 0 ? b.rect.left : int16_t(b.rect.right - b.rect.left + 1);
    *out_b = mode == 0 ? b.rect.top : int16_t(b.rect.bottom - b.rect.top + 1);
    return int16_t(edge | (changed ? 0x10 : 0));
}

// Filled by position, so the order must follow the struct; reset_mastertrack_pointer repeats the
// list and has to change with it.
MastertrackPointer mastertrack_pointer{held_by_poll, get_mouse_pos, clock_running, live_song_position,
                                       real_time_follows_map, real_time_tempo, no_readout};
void reset_mastertrack_pointer()
{
    mastertrack_pointer = MastertrackPointer{held_by_poll, get_mouse_pos, clock_running, live_song_position,
                                             real_time_follows_map, real_time_tempo, no_readout};
}

// ---- Axes

int32_t mastertrack_ticks_per_pixel(int16_t zoom) { return kAxisTicksPerPixel[std::clamp<int16_t>(zoom, 0, kAxisZooms - 1)]; }

namespace {
// Subframes per pixel in time-linear mode: the ticks per pixel at 120 bpm.
int32_t time_per_pixel(const MastertrackTimeAxis* axis)
{
    // Brings song_time up to date before its factor is used. The product is made in 64 bits, and
    // the result is at least 1 because callers divide by it.
    refresh_song_time();
    return std::max<int32_t>(1, int32_t(int64_t(mastertrack_ticks_per_pixel(axis->zoom)) * song_time.K / kDefaultTempo));
}
int32_t axis_time(const MastertrackTimeAxis* axis, int32_t position)
{
    // The editor's own map when converters is set, otherwise the song's.
    return axis->converters != nullptr ? mastertrack_time_at(axis->converters, position) : song_time.ticks_to_time(position);
}
int32_t axis_position(const MastertrackTimeAxis* axis, int32_t time)
{
    return axis->converters != nullptr ? mastertrack_position_at(axis->converters, time) : song_time.time_to_ticks(time);
}
// Without the limit a far event would wrap: 40000 as int16_t is -25536 and would appear on the
// left. 30000 leaves room for the offsets callers add.
int16_t clamp_x(int64_t x) { return int16_t(std::clamp<int64_t>(x, -30000, 30000)); }
}  // namespace

int32_t mastertrack_x_to_position(const MastertrackTimeAxis* axis, int16_t x)
{
    // Pixels are even steps of time in this mode, so the way leads over the time at the start of
    // the view.
    if (axis->time_linear != 0)
        return axis_position(axis, axis_time(axis, axis->start) + (x - axis->left) * time_per_pixel(axis));
    // May be negative left of a view starting at 0, which the editing tools clamp. Start 3840,
    // left 10 and zoom 8 turn x 110 into 3840 + 100 * 24 = 6240.
    return axis->start + (x - axis->left) * mastertrack_ticks_per_pixel(axis->zoom);
}

int16_t mastertrack_position_to_x(const MastertrackTimeAxis* axis, int32_t position)
{
    if (axis->time_linear != 0)
        return clamp_x(axis->left + (int64_t(axis_time(axis, position)) - axis_time(axis, axis->start)) / time_per_pixel(axis));
    // Cut to whole pixels: in a view with start 3840, left 10 and zoom 8, position 6250 gives x
    // 110, which converts back to 6240.
    return clamp_x(axis->left + (int64_t(position) - axis->start) / mastertrack_ticks_per_pixel(axis->zoom));
}

int32_t mastertrack_axis_message(MastertrackTimeAxis* axis, int16_t code, int32_t value)
{
    switch (code) {
    // Sets the start without an upper limit; code 68 also holds it to kAxisMaxPosition.
    case 0: axis->start = std::max(0, value); return 0;
    case 54: return axis->zoom;
    case 55: axis->zoom = int16_t(std::clamp<int32_t>(value, 0, kAxisZooms - 1)); return 0;
    case 62: return axis->time_linear;
    case 64: axis->time_linear = int16_t(value != 0); return 0;
    case 67: return axis->start;
    case 68: axis->start = std::clamp(value, 0, kAxisMaxPosition); return 0;
    case 69: return mastertrack_x_to_position(axis, axis->right);
    case 70: return 0;
    case 71: return kAxisMaxPosition;
    case 76: return mastertrack_x_to_position(axis, int16_t(value));
    case 77: return (value - axis->left) * (axis->time_linear != 0 ? time_per_pixel(axis) : mastertrack_ticks_per_pixel(axis->zoom));
    case 78: return mastertrack_position_to_x(axis, value);
    case 79: return clamp_x(axis->left + (int64_t(value) - axis_time(axis, axis->start)) / time_per_pixel(axis));
    case 87: return mastertrack_x_to_position(axis, axis->right) - axis->start;
    case 92: axis->converters = nullptr; return 0;
    default: return -1;
    }
}

// ---- Lanes

void mastertrack_init_tempo_lane(MastertrackLane* lane)
{
    lane->type = kMtTempo;
    // Bits 1, 3, 4, 5 and 6. line_mode sends the pencil through ramp, so modify_existing counts
    // for it once line_mode is 0.
    lane->tool_mask = 122;
    lane->line_mode = 1;
    lane->modify_existing = 1;
    lane->draw = draw_tempo;
    lane->event_rect = tempo_event_rect;
    lane->value_at = tempo_lane_value;
    lane->in_range = below_top;
}

int32_t mastertrack_snap(MastertrackLane* lane, int32_t position)
{
    const int32_t step = step_of(lane, position);
    // Rounds to the nearest step, half way up: with 960, 1439 gives 960 and 1440 gives 1920.
    // Callers pass positions of 0 or more.
    return (position + step / 2) / step * step;
}

EventNode* mastertrack_hit(MastertrackLane* lane, int16_t x, int16_t y, uint8_t type)
{
    const int32_t position = mastertrack_x_to_position(lane->time_axis, int16_t(x + lane->glyph_offset));
    EventNode* e = mastertrack_find_at(lane->owner, position, type);
    // An event that starts after the position is not under the pointer, even if the lookup answers
    // it.
    if (e == nullptr || e->position > position) return nullptr;
    ClassicRect r;
    lane->event_rect(lane, e, mastertrack_position_to_x(lane->time_axis, e->position), &r);
    return lane->in_range(lane, x, y, r) ? e : nullptr;
}

void mastertrack_lane_paint(MastertrackLane* lane, bool force)
{
    MastertrackState* s = lane->owner;
    if ((lane->flags & 4) == 0 || lane->rect.right <= lane->rect.left) return;
    set_current_color(0);
    draw_hline(lane->rect.left, lane->rect.bottom, lane->rect.right);
    bool tempo = false, signature = false;
    ChangedRange range;
    mastertrack_changed_range(s, &range, &tempo, &signature);
    // When the lane's lock and the axis disagree, a tempo or signature change can shift events far
    // beyond the changed range, so the lane is then painted whole.
    const bool mode_differs = (lane->time_locked != 0) != (lane->time_axis->time_linear != 0);
    if (!force && !tempo && !signature && !range.types.test(lane->type)) return;
    ClassicRect r{lane->rect.left, lane->rect.top, lane->rect.right, int16_t(lane->rect.bottom - 1)};
    if (!force && !((tempo || signature) && mode_differs)) {
        const bool by_time = lane->time_axis->time_linear != 0;
        // Narrows the area to the changed range, widened by the glyph's reach on each side. A
        // negative end sets no limit, nor does a last at kMarkerEnd or beyond.
        if (range.first >= 0)
            r.left = std::max<int16_t>(r.left, int16_t((by_time ? mastertrack_axis_message(lane->time_axis, 79, mastertrack_time_at(s, range.first))
                                                                : mastertrack_position_to_x(lane->time_axis, range.first)) - lane->glyph_offset));
        if (range.last >= 0 && range.last < kMarkerEnd)
            r.right = std::min<int16_t>(r.right, int16_t((by_time ? mastertrack_axis_message(lane->time_axis, 79, range.last_time)
                                                                  : mastertrack_position_to_x(lane->time_axis, range.last)) + lane->glyph_width));
    }
    if (r.right < r.left) return;
    push_clip();
    set_clip_rect(r);
    fill_rect_window(r);
    // Starts with the event in force at the left edge, whose bar reaches into the area though it
    // may begin before it.
    EventNode* e = s->copy.list != nullptr ? mastertrack_find_at(s, mastertrack_x_to_position(lane->time_axis, r.left), lane->type) : nullptr;
    for (; e != nullptr; e = mastertrack_next(e, lane->type)) {
        const int16_t x = std::max<int16_t>(mastertrack_position_to_x(lane->time_axis, e->position), int16_t(lane->rect.left - kOutside));
        if (x > r.right) break;
        EventNode* next = mastertrack_next(e, lane->type);
        // One pixel short of the next event: a next at x 200 gives 199. The last event runs to the
        // edge of the area.
        const int16_t end = next != nullptr ? int16_t(std::min<int>(mastertrack_position_to_x(lane->time_axis, next->position), r.right + 1) - 1) : r.right;
        ClassicRect er;
        lane->event_rect(lane, e, x, &er);
        // Keeps a rectangle wider than the gap, such as the 30 pixels of a signature, and
        // stretches the tempo's zero width.
        er.right = std::max(er.right, end);
        lane->draw(lane, e, er);
    }
    pop_clip();
}

bool mastertrack_lane_mouse(MastertrackLane* lane, const MastertrackMouse& m)
{
    if (!in_lane(lane, m.x, m.y) || (lane->flags & 1) == 0 || lane->owner->copy.list == nullptr) return false;
    int16_t tool = m.tool;
    // The range is tested before the shift; a tool this lane lacks becomes selection.
    if (tool < 0 || tool > 15 || (lane->tool_mask & (1 << tool)) == 0) tool = kToolSelect;
    pressed_lane = lane;
    if (m.clicks == 2) {
        select_lane_all(lane);
        while (mastertrack_pointer.held() != 0) {}
        return true;
    }
    if (m.button != 1) return true;
    EventNode* e = mastertrack_hit(lane, m.x, m.y, lane->type);
    switch (tool) {
    case kToolErase: erase_tool(lane, m); break;
    case kToolPencil: pencil_tool(lane, m); break;
    case kToolLine: line_tool(lane, m); break;
    case kToolNudgeBack: nudge_tool(lane, e, false); break;
    case kToolNudgeForward: nudge_tool(lane, e, true); break;
    case kToolSelect: select_tool(lane, m, e); break;
    default: while (mastertrack_pointer.held() != 0) {} break;
    }
    return true;
}

// ---- Tempo scale strip and the live tempo drag

void mastertrack_select_small_font()
{
    static FontRecord small{kFontSmall2, 9, 0};
    select_font(&small);
}

void mastertrack_select_list_font()
{
    static FontRecord list{kFontSmall, 11, 0};
    select_font(&list);
}

void mastertrack_tempo_scale_paint(MastertrackStrip* strip)
{
    const ClassicRect& r = strip->rect;
    fill_rect_face_plain(r);
    set_current_color(0);
    draw_vline(r.right, r.top, r.bottom);
    char text[8];
    for (int32_t bpm = 30; bpm <= 240; bpm += 30) {
        // The same conversion as in tempo_event_rect, so the scale lines meet the bar tops.
        const int16_t y = mastertrack_value_y(strip->lane->value_axis, kValueTop - bpm * 1000);
        if (y < r.top || y > r.bottom) continue;
        draw_hline(int16_t(r.left + 6), y, r.right);
        std::snprintf(text, sizeof text, "%3d", int(bpm));
        set_bk_mode(1);
        mastertrack_select_small_font();
        draw_string(text, int16_t(r.right - 18), int16_t(y - 2));
    }
}

// While the song runs, the drag sets the pointer's tempo at once and records tempo events along
// the way; when stopped, it changes the tempo in force at the song position. Leaving the strip
// ends it.
bool mastertrack_tempo_drag(MastertrackStrip* strip, const MastertrackMouse& m)
{
    const ClassicRect& r = strip->rect;
    if (m.x < r.left || m.x > r.right || m.y < r.top || m.y > r.bottom || m.button != 1) return false;
    MastertrackLane* lane = strip->lane;
    MastertrackState* s = lane->owner;
    if (s->copy.list == nullptr) return true;
    const bool running = mastertrack_pointer.running();
    const bool followed = mastertrack_pointer.follows_map();
    mastertrack_begin_step(s);
    const int32_t step = step_of(lane, mastertrack_pointer.song_position());
    EventNode* e = mastertrack_find_at(s, mastertrack_pointer.song_position(), kMtTempo);
    mastertrack_suspend_broadcast(s);
    const int32_t start = mastertrack_pointer.song_position();
    int32_t last_written = start;
    int32_t last_tempo = e != nullptr ? mastertrack_event_value(e) : kDefaultTempo;
    bool wrote = false, tempo_set = false;
    int16_t x = m.x, y = m.y, last_y = -32768;
    do {
        if (x < r.left || x > r.right || y < r.top || y > r.bottom) break;
        const int32_t tempo = std::clamp(kValueTop - mastertrack_axis_value(lane->value_axis, y), 1000, kValueTop);
        if (running) {
            const int32_t now = mastertrack_pointer.song_position();
            if (now < last_written) {
                last_written = now;  // a cycle jump: go on from the tempo in force there
                e = mastertrack_find_at(s, now, kMtTempo);
            }
            for (EventNode* t = e; t != nullptr;) {
                // Taken before the deletion, after which t can no longer be used to step on.
                EventNode* next = mastertrack_next(t, kMtTempo);
                // what lay in the way is replaced; what this drag wrote stays
                if (t->position > std::max(start - step, last_written) && t->position <= now + step && t->position != 0)
                    mastertrack_delete_event(s, t, true);
                t = next;
            }
            // At most one event per step and none for an unchanged tempo: a step of 960 and a last
            // event at 3840 allow the next from 4801.
            if (now > last_written + step && tempo != last_tempo) {
                mastertrack_insert_event(s, now, kMtTempo, tempo, nullptr);
                last_written = now;
                last_tempo = tempo;
                wrote = true;
            }
        }
        if (y != last_y) {
            last_y = y;
            if (running) {
                mastertrack_pointer.set_fixed_tempo(tempo);
                mastertrack_pointer.show_tempo(tempo);
                tempo_set = true;
            } else if (e != nullptr) {
                mastertrack_change_value(s, e, tempo);
            }
            s->modified = 1;
        }
        if (mastertrack_pointer.held() == 0) break;
        pointer_xy(&x, &y);
    } while (true);
    while (mastertrack_pointer.held() != 0) {}
    mastertrack_resume_broadcast(s);
    // The refresh installs the map, which also puts the real-time side back on it.
    if (tempo_set || wrote || (followed != mastertrack_pointer.follows_map())) mastertrack_mark_all_changed(s);
    // The core insert and delete used above do not refresh, so the windows catch up here.
    mastertrack_refresh(s);
    return true;
}
