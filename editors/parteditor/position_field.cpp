/*
 * Draws position fields, lets the user type over them, and offers the same kind of entry for the
 * values of an event's info line. Both routes build a ValueEntry with entry_over and pass it to
 * edit_value; the change steps then find their working value, event and callback in the single
 * shared record. An info-line start position goes through enter_position as well, so that a typed
 * position is clamped and stored before the event is sorted into its list again.
 */
#include "editors/parteditor/position_field.h"

#include <algorithm>
#include <cstring>
#include "editors/functions/event_columns.h"
#include "editors/functions/event_edits.h"
#include "platform/gfx/constants.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/dialogs/value_entry.h"
#include "song/model/event_list.h"

namespace {

// info_value_offset and info_field_at both walk this order to work out pixels, so a reordering
// moves the values and the hit areas together.
constexpr int16_t kInfoCodes[6] = {kEventColumnStartBar, kEventColumnLength, kEventColumnData1,
                                   kEventColumnData2,   kEventColumnData3,  kEventColumnChannel};
constexpr int16_t kInfoLineIndent = 9;
constexpr int16_t kEntryExtra = 50;      // pixels of an info-line entry beyond its column width
constexpr uint32_t kRealTimeBit = 0x80000000u;
constexpr uint32_t kTextBlack = 0x000000;
constexpr uint32_t kBackWhite = 0xFFFFFF;

FontRecord small_editor_font{kFontSmall2, 9, 0};

// The one entry that runs at a time: its working value and what the change step needs.
struct RunningEntry {
    PositionField* field = nullptr;
    ValueEntry* entry = nullptr;    // the value entry over the field while it runs
    // Ticks in mode 1 but the converted time in mode 2, which is why the entry edits this copy and
    // not the field's own value.
    int32_t value = 0;
    uint8_t channel = 0;
    EventNode* event = nullptr;
    // Not copied: the caller's rectangle has to stay valid until the entry has ended.
    const ClassicRect* line = nullptr;
    void (*callback)(void*) = nullptr;
    void* argument = nullptr;
};
RunningEntry running;

int16_t name_length(int16_t code) { return static_cast<int16_t>(std::strlen(column_title(code))); }
// Title at 6 pixels a character, value at 9 per width unit, and a gap of 9: a title of 5
// characters with width 3 takes 30 + 27 + 9 = 66.
int16_t field_width(int16_t code) { return static_cast<int16_t>(name_length(code) * 6 + kEventColumnWidths[code] * 9 + 9); }

void position_changed(intptr_t user, const char*)
{
    auto* field = reinterpret_cast<PositionField*>(user);
    int32_t ticks = running.value;
    // Bit 31 is cleared before the conversion; the clamp that follows works in ticks again,
    // whatever form was typed.
    if (field->mode == 2) ticks = smpte_to_ppq(static_cast<int32_t>(static_cast<uint32_t>(ticks) & ~kRealTimeBit));
    *field->value = std::clamp(ticks, field->minimum, field->maximum);
    // Copied before the call because the change step may rewrite the rectangle; the difference
    // tells how far the entry must follow. A top going from 40 to 56 shifts it down by 16.
    const ClassicRect before = field->rect;
    if (field->change != nullptr) field->change(field->argument);
    // A change that moved the field (its row moved) moves the running entry along.
    if (running.entry != nullptr && running.field == field) {
        const int16_t dx = static_cast<int16_t>(field->rect.left - before.left);
        const int16_t dy = static_cast<int16_t>(field->rect.top - before.top);
        int16_t* r = running.entry->rect;
        r[0] = static_cast<int16_t>(r[0] + dx), r[2] = static_cast<int16_t>(r[2] + dx);
        r[1] = static_cast<int16_t>(r[1] + dy), r[3] = static_cast<int16_t>(r[3] + dy);
    }
}

void redraw_info_line()
{
    push_clip();
    set_clip_rect(*running.line);
    draw_info_line(running.event, running.line);
    // The clip is restored before the callback runs, so the callback's drawing is not confined to
    // the info line.
    pop_clip();
    if (running.callback != nullptr) running.callback(running.argument);
}

void info_value_changed(intptr_t, const char*) { redraw_info_line(); }

void channel_changed(intptr_t, const char*)
{
    EventNode* e = running.event;
    // Channels are typed as 1 to 16 but stored as 0 to 15 in the low nibble: status 0x93 with
    // channel 10 entered becomes 0x99.
    e->status = static_cast<uint8_t>((e->status & 0xF0) | ((running.channel - 1) & 0x0F));
    redraw_info_line();
}

// The node in front of which the event belongs by its position, behind the events of the
// same position; the event itself is passed over.
EventNode* sorted_place(EventNode* event)
{
    EventNode* n = event;
    while (n->prev != nullptr) n = n->prev;
    EventNode* last = last_node_of_event(event);
    for (n = n->next; n->next != nullptr; n = n->next) {
        // Jumping to the event's last node skips its continuation nodes too, so the result is
        // never a node of the event being placed.
        if (n == event) {
            n = last;
            continue;
        }
        // The strict comparison puts the event behind its equals: moved to 30 among 10, 30 and 40,
        // it goes before 40. Continuation nodes are no candidates, as stopping at one would split
        // another event. With nothing later, the end node is returned.
        if (!is_continuation_node(n) && n->position > event->position) break;
    }
    return n;
}

// After a new position the event takes its sorted place again.
void event_position_changed(void* argument)
{
    auto* e = static_cast<EventNode*>(argument);
    resort_edited_event(e, e->part != nullptr ? static_cast<int16_t>(e->part->edit_slot) : 0);
    redraw_info_line();
}

} // namespace

// Returns true only if the event moved. When the place found is the node right after the event's
// last one, the order already holds and the list is left alone.
bool resort_edited_event(EventNode* event, int16_t slot)
{
    EventNode* before = sorted_place(event);
    if (before == last_node_of_event(event)->next)
        return false;
    move_event_in_slot(event, before, slot);
    return true;
}

ValueEntry entry_over(const ClassicRect& rect, void* target, int16_t kind, int32_t minimum, int32_t maximum,
                      ValueChanged changed, intptr_t user)
{
    ValueEntry entry{};
    entry.target = target;
    entry.kind = kind;
    entry.rect[0] = rect.left;
    entry.rect[1] = rect.top;
    entry.rect[2] = rect.right;
    entry.rect[3] = rect.bottom;
    entry.minimum = minimum;
    entry.maximum = maximum;
    entry.step = 1;
    entry.changed = changed;
    entry.user = user;
    return entry;
}

void draw_position_field(const PositionField* field)
{
    char text[kEventColumnText] = {};
    if (field->mode == 1)
        format_bar_position(*field->value, text);
    else if (field->mode == 2)
        time_text(*field->value, text);
    else
        std::strcpy(text, field->mode == 3 ? "====:==:===" : "==:==:==:== ");
    select_font(&small_editor_font);
    set_bk_mode(static_cast<int32_t>(plat::gfx::BkMode::Opaque));
    set_list_text_colors(false);
    ClassicRect r = field->rect;
    // Keeps the outermost pixel on each side out of the fill, so a frame there survives redrawing.
    inset_rect(r, 1);
    fill_rect_window(r);
    draw_string(text, static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.bottom - 3));
    set_textcolor(kTextBlack, kBackWhite);
}

void redraw_position_field(const PositionField* field)
{
    push_clip();
    set_clip_rect(field->rect);
    draw_position_field(field);
    pop_clip();
}

// Sets only the field, value and entry of the shared record; the event and line that
// enter_info_field stored beforehand stay for event_position_changed. Modes other than 1 and 2
// show placeholders and cannot be entered.
int16_t enter_position(PositionField* field, int16_t)
{
    if (field->mode != 1 && field->mode != 2) return 0;
    const bool time = field->mode == 2;
    const auto shown = [time](int32_t ticks) { return time ? ppq_to_smpte(ticks) : ticks; };
    running.field = field;
    running.value = shown(*field->value);
    ValueEntry entry = entry_over(field->rect, &running.value, time ? kValueHours : kValueBar, shown(field->minimum),
                                  shown(field->maximum), position_changed, reinterpret_cast<intptr_t>(field));
    running.entry = &entry;
    edit_value(entry);
    // The entry is a local variable, so the pointer must be cleared before returning.
    running.entry = nullptr;
    return 1;
}

int16_t info_value_offset(int16_t code)
{
    int16_t x = kInfoLineIndent;
    for (int16_t c : kInfoCodes) {
        if (c == code) return static_cast<int16_t>(x + name_length(c) * 6);
        x = static_cast<int16_t>(x + field_width(c));
    }
    return x;
}

// Tests right edges only: an x left of the line still gives the first column, an x exactly on an
// edge belongs to the next one, and 0 means beyond the last.
int16_t info_field_at(const ClassicRect* line, int16_t x)
{
    int16_t right = static_cast<int16_t>(line->left + kInfoLineIndent);
    for (int16_t c : kInfoCodes) {
        right = static_cast<int16_t>(right + field_width(c));
        if (x < right) return c;
    }
    return 0;
}

int16_t enter_info_field(EventNode* event, const ClassicRect* line, int16_t x, void (*callback)(void*),
                         void* argument)
{
    // Refuses the list's two end nodes, which lack a neighbour on one side.
    if (event == nullptr || event->next == nullptr || event->prev == nullptr) return 0;
    const int16_t code = info_field_at(line, x);
    if (code == 0) return 0;
    // Must come before the entry, since the change steps write straight into the event.
    backup_event(event);
    running = RunningEntry{};
    running.event = event;
    running.line = line;
    running.callback = callback;
    running.argument = argument;
    const int16_t left = static_cast<int16_t>(line->left + info_value_offset(code));
    const ClassicRect rect{left, static_cast<int16_t>(line->top + 1),
                           static_cast<int16_t>(left + kEventColumnWidths[code] + kEntryExtra), line->bottom};
    // The mask accepts status 0x80 to 0x9F, and the length flag must also be set; only then is
    // data1 entered as a note.
    const bool note = (event->status & 0xE0) == 0x80 && (event->flags & kNodeHasLength) != 0;
    ValueEntry entry{};
    switch (code) {
    case kEventColumnStartBar: {
        if (is_continuation_node(event)) return code;
        static PositionField field;
        const TrackRecord* part = event->part;
        field = PositionField{};
        field.value = &event->position;
        field.rect = rect;
        field.mode = 1;
        // An event without a part gets equal limits, so the clamp holds it where it is. With a
        // start of 3840 and a length of 1920, 3840 to 5760 is allowed, both ends included.
        field.minimum = part != nullptr ? part->start : event->position;
        field.maximum = part != nullptr ? part->start + part->length : event->position;
        field.change = event_position_changed;
        field.argument = event;
        field.lastDragPitch = 255;
        enter_position(&field, x);
        return code;
    }
    case kEventColumnLength:
        entry = entry_over(rect, &event->length, 4, 1, 65535, info_value_changed, 0);
        break;
    case kEventColumnData1:
        entry = entry_over(rect, &event->data1, note ? kValueNote : 1, 0, 127, info_value_changed, 0);
        break;
    case kEventColumnData2:
        entry = entry_over(rect, &event->data2, 1, 1, 127, info_value_changed, 0);
        break;
    case kEventColumnData3:
        entry = entry_over(rect, &event->data3, 1, 0, 127, info_value_changed, 0);
        break;
    default:
        running.channel = static_cast<uint8_t>((event->status & 0x0F) + 1);
        entry = entry_over(rect, &running.channel, 1, 1, 16, channel_changed, 0);
        break;
    }
    edit_value(entry);
    return code;
}
