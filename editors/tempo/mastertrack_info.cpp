/*
 * Edits one event in place and draws the information line and the signature labels.
 * mastertrack_edit_event fills the single static entry, points the value entry at a field of it
 * and waits in edit_value; each change comes back through entry_changed, which hands it to the
 * caller's function or writes it to the event through the locked operations. The information line
 * looks up the selected event afresh whenever it fetches its texts or a value cell is pressed, so
 * it keeps no event of its own.
 */
#include "editors/tempo/mastertrack_info.h"

#include <algorithm>
#include <cstring>
#include "editors/tempo/mastertrack_list.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/value_entry.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "song/time/tempo_map.h"

namespace {

constexpr int32_t kTextTimeLabel = 16446;
constexpr int32_t kTextPositionLabel = 16447;
constexpr int32_t kTextNoType = 16465;
constexpr int32_t kLongestTime = 36000000;

// The entry that runs: the event (a move may replace it), its value and the mode.
struct Entry {
    MastertrackState* state = nullptr;
    EventNode* event = nullptr;
    int32_t value = 0;
    // Signatures are edited through this 16-bit field, the other values through value; apply_value
    // picks between them by the event's status.
    int16_t signature = 0;
    int16_t mode = 0;
    void (*apply)(const ClassicRect&) = nullptr;
    ClassicRect rect{};
    // Set for the whole run of an entry; mastertrack_edit_event refuses a second one meanwhile,
    // which would overwrite the fields the first still uses.
    bool open = false;
};
Entry entry;

void apply_value()
{
    Entry& e = entry;
    switch (e.mode) {
    case kEntryPosition: {
        EventNode* moved = mastertrack_move_to_position(e.state, e.event, e.value, false);
        // A move may answer another node for the same event, and later changes must go to that
        // one. A null answer keeps the old node.
        if (moved != nullptr) e.event = moved;
        break;
    }
    case kEntryTime: {
        EventNode* moved = mastertrack_move_to_time(e.state, e.event, e.value & ~kRealTimeBit, false);
        if (moved != nullptr) e.event = moved;
        break;
    }
    default:
        mastertrack_change_value(e.state, e.event, e.event->status == kMtSignature ? int32_t(e.signature) : e.value);
        break;
    }
}

void entry_changed(intptr_t, const char*)
{
    push_clip();
    // With an apply function each change goes there, and the event itself is written when
    // mastertrack_edit_event applies the final value.
    if (entry.apply != nullptr) entry.apply(entry.rect);
    else apply_value();
    pop_clip();
}

void cell_text(MastertrackCell* cell, const char* text) { cell->caption = text; }

MastertrackInfoLine* line_of(MastertrackCell* cell) { return static_cast<MastertrackInfoLine*>(cell->owner); }

// The press of a value cell: the entry over it for the selected event.
void edit_cell(MastertrackCell* cell)
{
    MastertrackInfoLine* line = line_of(cell);
    MastertrackState* s = line->owner;
    EventNode* e = mastertrack_selected_event(s);
    if (e == nullptr) return;
    line->busy = 1;
    int16_t ran = 0;
    if (cell == &line->values[kInfoTime]) {
        // The time cell opens an entry just in toolbar time format 1, and not for tempos;
        // otherwise ran stays 0 and no undo text is set.
        if (e->status != kMtTempo && line->toolbar != nullptr && toolbar_time_format(line->toolbar) == 1)
            ran = mastertrack_edit_event(s, e, cell->rect, kEntryTime, nullptr, 0);
    } else if (cell == &line->values[kInfoPosition]) {
        ClassicRect r = cell->rect;
        r.left = int16_t(r.left + 7);
        r.right = int16_t(r.right + 7);
        ran = mastertrack_edit_event(s, e, r, kEntryPosition, nullptr, 0);
    } else {
        ran = mastertrack_edit_event(s, e, cell->rect, kEntryValue, nullptr, 0);
    }
    if (ran != 0) mastertrack_set_undo_text(mastertrack_text(kTextUndoValue), 1);
    line->busy = 0;
}

void signature_rect(MastertrackLane* lane, EventNode*, int16_t x, ClassicRect* rect)
{
    *rect = ClassicRect{x, lane->rect.top, int16_t(x + 30), lane->rect.bottom};
}

// The left side needs no test: mastertrack_hit has already picked an event that does not start
// after the pointer, so the 30-pixel width from signature_rect decides.
bool left_of_right_edge(MastertrackLane*, int16_t x, int16_t, const ClassicRect& rect) { return x < rect.right; }

// The height in this lane carries no value, so each new signature starts from the same constant.
int32_t new_signature(MastertrackLane*, int16_t) { return 0x0404; }

void draw_signature(MastertrackLane* lane, EventNode* event, const ClassicRect& r)
{
    const ClassicRect& l = lane->rect;
    mastertrack_select_small_font();
    char text[16];
    int16_t h = 0;
    signature_text(mastertrack_event_value(event), text, &h);
    const ClassicRect box = signature_box(l, r, int16_t(h + 2));
    set_current_color(0);
    const int16_t middle = int16_t(l.top + (l.bottom - l.top) / 2);
    draw_vline(r.left, l.top, middle);
    // The short stroke joins the line at the event to its label: with the event at x 100 the box
    // starts at 103 and the stroke runs from 100 to 102.
    draw_hline(int16_t(box.left - 3), middle, int16_t(box.left - 1));
    set_bk_mode(1);
    draw_text_aligned(box, text, 10);
    if ((event->flags & kMtSelected) != 0) invert_rect(box);
    set_draw_mode(0);
}

}  // namespace

int16_t mastertrack_edit_event(MastertrackState* state, EventNode* event, const ClassicRect& rect, int16_t mode,
                               void (*apply)(const ClassicRect&), int32_t minimum)
{
    if (event == nullptr || event->status >= kMtAudio || entry.open) return 0;
    const bool tempo = event->status == kMtTempo, signature = event->status == kMtSignature;
    if (mode == kEntryTime && signature) return 0;
    if (mode == kEntryValue && !tempo && !signature) return 0;
    push_clip();
    // Broadcasts wait and one undo step is begun before the entry opens, because each change made
    // during it calls a locked operation that begins no step of its own.
    mastertrack_suspend_broadcast(state);
    mastertrack_begin_step(state);
    // Filled before edit_value, whose change callback learns from it which event is being edited.
    entry = Entry{state, event, 0, 0, mode, apply, rect, true};
    ValueEntry v{};
    v.rect[0] = rect.left;
    v.rect[1] = rect.top;
    v.rect[3] = rect.bottom;
    v.changed = entry_changed;
    v.step = 1;
    switch (mode) {
    case kEntryPosition:
        entry.value = event->position;
        v.kind = kValueBar;
        v.minimum = minimum;
        v.maximum = INT32_MAX;
        v.rect[2] = int16_t(rect.left + 88);
        break;
    case kEntryTime:
        entry.value = mt_time(event) != kTimeUnset ? mt_time(event) : mastertrack_time_at(state, event->position);
        v.kind = kValueHours;
        v.minimum = minimum;
        v.maximum = kLongestTime;
        v.rect[0] = int16_t(rect.left - 15);
        v.rect[2] = int16_t(v.rect[0] + 120);
        break;
    default:
        if (tempo) {
            entry.value = mastertrack_event_value(event);
            v.kind = kValueTempo;
            // Tempos are thousandths of a bpm, so the least accepted is 1 bpm.
            v.minimum = 1000;
            v.maximum = kMtMaxTempo;
            v.rect[2] = int16_t(rect.left + 56);
        } else {
            entry.signature = int16_t(mastertrack_event_value(event));
            v.kind = kValueNumerator;
            v.rect[2] = int16_t(rect.left + 40);
        }
        break;
    }
    // The target points into the static entry, where apply_value picks up the new value; the
    // pointer must match the field, 16 bits for a signature and 32 otherwise.
    v.target = mode == kEntryValue && signature ? static_cast<void*>(&entry.signature) : static_cast<void*>(&entry.value);
    const int16_t ran = edit_value(v);
    if (apply != nullptr && ran != 0) apply_value();
    // Cleared after the last apply, so code run by that change still hears from
    // mastertrack_entry_open that the entry is open.
    entry.open = false;
    pop_clip();
    mastertrack_resume_broadcast(state);
    return ran;
}

bool mastertrack_entry_open() { return entry.open; }

EventNode* mastertrack_selected_event(MastertrackState* state)
{
    if (state->copy.list == nullptr || mastertrack_count_selected(state, 0) != 1) return nullptr;
    return mastertrack_first_selected(state->copy.list, 0);
}

// ---- The information line

void info_line_layout(MastertrackInfoLine* line, const ClassicRect& rect)
{
    line->rect = rect;
    const int16_t top = int16_t(rect.top + 3), bottom = int16_t(rect.bottom - 3);
    int16_t x = int16_t(rect.left + 3 + 8);
    // Places cells from left to right, x moving on by gap and width. With rect.left 0 the cells
    // run 11-81, 81-181, 211-281, 281-364, 394-464 and 480-640.
    const auto place = [&](MastertrackCell* cell, int16_t width, int16_t gap) {
        x = int16_t(x + gap);
        cell_place(cell, ClassicRect{x, top, int16_t(x + width), bottom});
        x = int16_t(x + width);
    };
    place(&line->labels[kInfoTime], 70, 0);
    place(&line->values[kInfoTime], 100, 0);
    place(&line->labels[kInfoPosition], 70, 30);
    place(&line->values[kInfoPosition], 83, 0);
    place(&line->labels[kInfoValue], 70, 30);
    place(&line->values[kInfoValue], 160, 16);
}

void info_line_build(MastertrackInfoLine* line)
{
    // The type label and the value texts are samples until info_line_texts fills them; the time
    // and position labels keep theirs. Just the value cells get a press callback below.
    cell_init(&line->labels[kInfoTime], false, kCellText, mastertrack_text(kTextTimeLabel), mastertrack_select_small_font, 0);
    cell_init(&line->labels[kInfoPosition], false, kCellText, mastertrack_text(kTextPositionLabel), mastertrack_select_small_font, 0);
    cell_init(&line->labels[kInfoValue], false, kCellText, mastertrack_text(kTextNoType), mastertrack_select_small_font, 0);
    cell_init(&line->values[kInfoTime], false, kCellText, "00/00/00/00/00", mastertrack_select_list_font, 0);
    cell_init(&line->values[kInfoPosition], false, kCellText, "  0000/00/000", mastertrack_select_list_font, 0);
    cell_init(&line->values[kInfoValue], false, kCellText, mastertrack_text(kTextNoType), mastertrack_select_list_font, 0);
    for (MastertrackCell& c : line->values) cell_set_callbacks(&c, edit_cell, nullptr, line);
}

void info_line_texts(MastertrackInfoLine* line)
{
    EventNode* e = line->owner != nullptr ? mastertrack_selected_event(line->owner) : nullptr;
    char text[kPositionTextBytes], shorter[kShortTextBytes];
    // Without a toolbar the format is 0, in which the time cell shows the position like its
    // neighbour. With no single selected event both numbers are -1.
    const int16_t format = line->toolbar != nullptr ? toolbar_time_format(line->toolbar) : 0;
    const int32_t position = e != nullptr ? e->position : -1;
    const int32_t time = e != nullptr ? mastertrack_time_at(line->owner, e->position) : -1;
    position_text(format, format == 0 ? position : time, text, shorter, false);
    cell_text(&line->values[kInfoTime], text);
    position_text(0, position, text, shorter, false);
    cell_text(&line->values[kInfoPosition], text);
    char type[40], value[40];
    mastertrack_format_value(e, type, value, sizeof value);
    cell_text(&line->labels[kInfoValue], type);
    cell_text(&line->values[kInfoValue], value);
}

void info_line_paint(MastertrackInfoLine* line)
{
    if ((line->flags & 4) == 0 || line->rect.bottom <= line->rect.top) return;
    const ClassicRect& r = line->rect;
    fill_rect_face_plain(ClassicRect{r.left, r.top, r.right, int16_t(r.bottom - 1)});
    draw_etched_hline(r.left, r.top, r.right);
    info_line_texts(line);
    for (const MastertrackCell& c : line->labels) cell_paint(&c);
    for (const MastertrackCell& c : line->values) cell_paint(&c);
}

bool info_line_click(MastertrackInfoLine* line, const MastertrackMouse& mouse)
{
    if ((line->flags & 4) == 0) return false;
    for (MastertrackCell& c : line->values)
        if (cell_click(&c, mouse)) return true;
    return false;
}

int16_t info_line_update(MastertrackInfoLine* line, int16_t how)
{
    const bool visible = (line->flags & 4) != 0 && line->rect.bottom > line->rect.top;
    if (how == 2) {
        info_line_paint(line);
        return 0;
    }
    if (how != 1) return 0;
    // Done for a hidden line as well, so its texts are current when it appears. The labels are
    // repainted with the values because the type label follows the event.
    info_line_texts(line);
    if (!visible) return 0;
    for (const MastertrackCell& c : line->labels) cell_paint(&c);
    for (const MastertrackCell& c : line->values) cell_paint(&c);
    return 1;
}

// ---- The signature lane

void signature_lane_init(MastertrackLane* lane)
{
    lane->type = kMtSignature;
    // Bits 1, 3 and 4; mastertrack_lane_mouse treats a tool outside the mask as selection.
    lane->tool_mask = 26;
    lane->line_mode = 0;
    lane->draw = draw_signature;
    lane->event_rect = signature_rect;
    lane->value_at = new_signature;
    lane->in_range = left_of_right_edge;
}

// Drops spaces and the zeros that lead either number: "04/04" becomes "4/4", "12/08" becomes
// "12/8", and the 0 of "10/4" stays. The two-argument signature_text called here is a separate
// function that does the formatting. The font must be selected first, since the text is measured
// in it.
int16_t signature_text(int32_t value, char* text, int16_t* height)
{
    char formatted[16];
    signature_text(int16_t(value), formatted);
    char* out = text;
    for (const char* p = formatted; *p != 0; ++p) {
        if (*p == ' ') continue;
        const bool leading = out == text;
        const bool after_slash = out > text && out[-1] == '/';
        if (*p == '0' && (leading || after_slash)) continue;
        *out++ = *p;
    }
    *out = 0;
    TextExtent extent{};
    text_extent(text, extent);
    if (height != nullptr) *height = extent.height;
    return extent.width;
}

ClassicRect signature_box(const ClassicRect& lane, const ClassicRect& event, int16_t height)
{
    const int16_t left = int16_t(event.left + 3);
    // Centred in the lane and moved down 2: a lane from 0 to 20 and a height of 10 give 7 to 17.
    const int16_t top = int16_t(lane.top + (lane.bottom - lane.top - height) / 2 + 2);
    return ClassicRect{left, top, int16_t(left + 19), int16_t(top + height)};
}
