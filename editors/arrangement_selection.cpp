// Selection, walks and queries over an arrangement's chain of records, the snap rule and the
// inspector's record setters.
//
// The chain holds the tracks in row order, then the parts, then the tail sentinel (next
// null), which is never taken for a track or a part. Undo records (backups and the new
// copies standing in for them) are skipped by every query and walk.

#include "editors/arrangement_selection.h"
#include <algorithm>
#include "editors/arrangement_commands.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/track_classes.h"
#include "editors/part_drawing.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/part_packing.h"

namespace {

// Finds, counts, selects and changes the records of one arrangement. Walks follow next through the
// whole chain, or part_next through the parts of one track. Selection goes through a TrackRef, a
// record with the view it is shown in: the flag is changed first, then the screen is redrawn and
// the inspector's redraw requested, and for tracks the track class is called and solo mode
// followed. The snap functions round ticks to the view's grid, and the setters at the end write
// one value into one record.
constexpr int32_t kTextGroupOrHidden = 1076;
constexpr int32_t kTextApplyToAll = 1077;
constexpr int32_t kTextAudioBusy = 24580;     // of the audio system block
constexpr int kAudioWarningEvery = 6;

int16_t audio_refusals = 0;                  // 0..5: the warning shows at 0

bool is_track(const TrackRecord* r) { return r != nullptr && is_track_record(r); }

// The view that shows the slot's arrangement in its window, else the front arrangement.
ArrangementView* drawing_view(int16_t slot)
{
    ArrangementView* view = get_arrangement_view(slot);
    if (view != nullptr && view->window != nullptr)
        return view;
    // This view may show another slot or be null; set_part_selected tests for null before it
    // draws.
    return activeView;
}

int16_t slot_of(const TrackRef* ref)
{
    // Without a view, the record itself tells which arrangement it belongs to.
    return ref->view != nullptr ? ref->view->slot : int16_t(ref->track->arrangement);
}

bool solo_mode() { return arrangement_command_links.solo_mode(); }

}  // namespace

int16_t get_current_slot() { return current_arrangement; }

// The head only anchors the chain, so the first real record is the one after it. In an arrangement
// without tracks this is not a track, which is why the track walks test is_track from the start.
TrackRecord* first_arrangement_record(int16_t slot)
{
    TrackRecord* head = head_of_arrangement(slot);
    return head != nullptr ? head->next : nullptr;
}

ArrangementView* current_arrangement_view()
{
    const int16_t slot = get_current_slot();
    if (slot < 0)
        return nullptr;
    if (ArrangementView* view = get_arrangement_view(slot))
        return view;
    // The active view counts only if it shows the current slot; otherwise the answer is null and
    // callers have to test for it.
    return activeView != nullptr && activeView->slot == slot ? activeView : nullptr;
}

void deselect_all_parts(ArrangementView* view) { for_each_part(view, deselect_part); }
void deselect_all_tracks(ArrangementView* view) { for_each_track(view, deselect_track); }

TrackRecord* get_visible_track(int16_t row, int16_t slot)
{
    TrackRecord* track = get_track(row, slot);
    return track != nullptr && !is_hidden_record(track) ? track : nullptr;
}

TrackRecord* visible_track_clamped(const ArrangementView* view, int16_t row)
{
    // Only the upper end is clamped: with 8 visible tracks, row 20 becomes 7. With none the row
    // becomes -1, so the result needs a test before use.
    return get_visible_track(std::min<int16_t>(row, int16_t(count_visible_tracks(view->slot) - 1)), view->slot);
}

TrackRecord* first_selected_part(int16_t slot)
{
    // Parts come after all tracks, so the walk runs through the whole chain; the test of r->next
    // keeps the tail out.
    for (TrackRecord* r = first_arrangement_record(slot); r != nullptr && r->next != nullptr; r = r->next)
        if (is_part_record(r) && record_selected(r) && !is_hidden_record(r))
            return r;
    return nullptr;
}

TrackRecord* first_selected_track(int16_t slot)
{
    // Can stop at the first record that is not a track, because the tracks stand together at the
    // front.
    for (TrackRecord* r = first_arrangement_record(slot); is_track(r); r = r->next)
        if (record_selected(r) && !is_hidden_record(r))
            return r;
    return nullptr;
}

TrackRecord* current_record(int16_t slot)
{
    // A selected part goes before a selected track, so the track is the answer only when no part
    // is selected.
    TrackRecord* part = first_selected_part(slot);
    return part != nullptr ? part : first_selected_track(slot);
}

int16_t count_visible_tracks(int16_t slot) { return count_tracks_with(slot, 0); }

int16_t count_tracks_with(int16_t slot, int16_t mask)
{
    int16_t count = 0;
    // Mask 0 counts all visible tracks. Otherwise one common bit is enough, and only the mask's
    // low byte counts.
    for (TrackRecord* r = first_arrangement_record(slot); is_track(r); r = r->next)
        if (!is_hidden_record(r) && (mask == 0 || (r->flags & mask & 0xFF) != 0))
            ++count;
    return count;
}

int32_t arrangement_end(int16_t slot)
{
    int32_t end = 0;
    for (TrackRecord* r = first_arrangement_record(slot); r != nullptr && r->next != nullptr; r = r->next)
        if (is_part_record(r) && !is_hidden_record(r))
            end = std::max(end, record_end(r));
    return end;
}

int32_t track_end(const TrackRecord* track)
{
    int32_t end = 0;
    for (const TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if (!is_hidden_record(p))
            end = std::max(end, record_end(p));
    return end;
}

// With nothing selected, count is 0 and the bounds stay inverted: start at kSongEnd, end at 0, low
// row 64, high row 0. Test count before using them.
void get_selection_bounds(int16_t slot, int16_t* count, int32_t* start, int32_t* end, int16_t* low_row,
                          int16_t* high_row)
{
    *start = kSongEnd;
    *end = 0;
    *low_row = 64;
    *high_row = 0;
    *count = 0;
    for (TrackRecord* t = first_arrangement_record(slot); is_track(t); t = t->next)
        for (const TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) {
            if (!record_selected(p) || is_hidden_record(p))
                continue;
            ++*count;
            *low_row = std::min(*low_row, p->track_number);
            *high_row = std::max(*high_row, p->track_number);
            *end = std::max(*end, record_end(p));
            *start = std::min(*start, p->start);
        }
}

int32_t signature_bar_length(uint16_t signature)
{
    const int32_t denominator = signature & 0xFF;
    // A damaged signature word with a zero denominator has no bar length.
    if (denominator == 0)
        return 0;
    // The high byte is the numerator. 0x0608 is 6/8 and gives 6 * 1536 / 8 = 1152 ticks. A result
    // of 0 means no length, so it must not be used as a divisor.
    return int32_t(signature >> 8) * 1536 / denominator;
}

int16_t track_is_locked(const TrackRecord* record)
{
    if (is_part_record(record))
        return (record->flags & kRecordInEditSlot) != 0 ? 1 : 0;
    // A track is locked as soon as one of its parts is in an edit slot.
    for (const TrackRecord* p = record->part_next; p != nullptr; p = p->part_next)
        if ((p->flags & kRecordInEditSlot) != 0)
            return 1;
    return 0;
}

int16_t part_visible(const ArrangementView* view, const TrackRecord* part)
{
    if (is_hidden_record(part))
        return 0;
    // A part that only touches an edge is not visible: with leftTick 1536, a part from 0 to 1536
    // is out. The rows, in contrast, include both ends.
    if (part->start >= view->rightTick || record_end(part) <= view->leftTick)
        return 0;
    return part->track_number >= view->firstRow && part->track_number <= view->lastRow ? 1 : 0;
}

namespace {

void set_part_selected(TrackRef* ref, bool on)
{
    TrackRecord* part = ref->track;
    // A part already in the wanted state is left alone, which saves a redraw when a whole
    // arrangement is deselected.
    if (is_hidden_record(part) || record_selected(part) == on)
        return;
    part->flags = uint8_t(on ? part->flags | kRecordSelected : part->flags & ~kRecordSelected);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    // The flag is already changed here, so the drawing can show the new state. Parts out of view
    // only change their flag.
    if (ref->view != nullptr && part_visible(ref->view, part))
        arrangement_command_links.draw_single_part(ref->view, part);
}

// The track's mute follows its selection while solo mode is on.
void follow_solo(TrackRef* ref, bool mute)
{
    if (!solo_mode())
        return;
    // Selecting passes false and deselecting true, so in solo mode a track is unmuted when
    // selected and muted when deselected.
    set_track_mute(mute, slot_of(ref), ref->track->track_number);
    arrangement_command_links.redraw_mute_cell(ref);
}

}  // namespace

void select_part(TrackRef* ref) { set_part_selected(ref, true); }

void deselect_part(TrackRef* ref) { set_part_selected(ref, false); }

void select_track(TrackRef* ref)
{
    TrackRecord* track = ref->track;
    // Leaving early keeps the class call and the mute change from running again for a track that
    // is already selected.
    if (record_selected(track))
        return;
    track->flags |= kRecordSelected;
    arrangement_command_links.redraw_track_row(ref);
    track_class_call(ref, kClassSelected, nullptr);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    follow_solo(ref, false);
}

void deselect_track(TrackRef* ref)
{
    TrackRecord* track = ref->track;
    if (!record_selected(track))
        return;
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    track->flags &= uint8_t(~kRecordSelected);
    arrangement_command_links.redraw_track_row(ref);
    track_class_call(ref, kClassDeselected, nullptr);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    // The counterpart of the call in select_track: in solo mode a track that loses its selection
    // goes mute.
    follow_solo(ref, true);
}

void select_track_row(ArrangementView* view, int16_t row)
{
    // A row below the last track selects the last visible one, whereas select_track_parts does
    // nothing for such a row.
    TrackRecord* track = visible_track_clamped(view, row);
    if (!is_track(track))
        return;
    TrackRef ref{view, track};
    select_track(&ref);
}

void select_track_parts(ArrangementView* view, int16_t row)
{
    TrackRecord* track = get_visible_track(row, view->slot);
    if (track == nullptr)
        return;
    for (TrackRecord* p = track->part_next; p != nullptr;) {
        TrackRecord* next = p->part_next;
        TrackRef ref{view, p};
        select_part(&ref);
        p = next;
    }
}

TrackRecord* for_each_part(ArrangementView* view, TrackRefFunction function)
{
    reset_part_name_font();
    TrackRecord* last = nullptr;
    for (TrackRecord* t = first_arrangement_record(view->slot); is_track(t); t = t->next) {
        // A hidden track is passed over together with its parts, and it is not returned as the
        // last track either.
        if (is_hidden_record(t))
            continue;
        last = t;
        // The next link is read first, so that the function may take its part out.
        for (TrackRecord* p = t->part_next; p != nullptr;) {
            TrackRecord* next = p->part_next;
            if (!is_hidden_record(p)) {
                TrackRef ref{view, p};
                function(&ref);
            }
            p = next;
        }
    }
    reset_part_name_font();
    return last;
}

TrackRecord* for_each_track(ArrangementView* view, TrackRefFunction function)
{
    TrackRecord* r = first_arrangement_record(view->slot);
    // The next link is read after the call, so the function must leave its track in the chain,
    // unlike in for_each_part. The result is the record after the tracks, not the last track.
    for (; is_track(r); r = r->next) {
        if (is_hidden_record(r))
            continue;
        TrackRef ref{view, r};
        function(&ref);
    }
    return r;
}

void apply_to_track_parts(TrackRecord* track, RecordFunction function, int32_t value)
{
    // part_next is read after the call, so the function must not take the part out of the list.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if (!is_hidden_record(p))
            function(p, value);
}

void apply_to_all_records(TrackRecord* record, RecordFunction function, int32_t value)
{
    // Starts after the given record and runs to the very end, hidden records and the tail
    // included, so the function must be able to take any kind of record.
    for (TrackRecord* r = record->next; r != nullptr; r = r->next)
        function(r, value);
}

void apply_to_selected_parts(TrackRecord* start, RecordFunction function, int32_t value)
{
    int16_t count = 0;
    int16_t chosen = -1;
    for (TrackRecord* r = start; r != nullptr && r->next != nullptr; r = r->next) {
        if (!is_part_record(r) || !record_selected(r) || is_hidden_record(r))
            continue;
        // The first selected part sets the class; selected parts of other classes are passed over,
        // as the value is meant for one kind only.
        if (chosen < 0)
            chosen = record_class(r);
        else if (record_class(r) != chosen)
            continue;
        // The question comes once, at the second matching part, when the first is already changed.
        // Answer 1 stops there and leaves only that one changed; otherwise all the matching parts
        // get the value.
        if (++count == 2 && !arrangement_link.no_questions() &&
            arrangement_command_links.ask(kTextApplyToAll) == 1)
            return;
        function(r, value);
    }
}

int16_t deselect_other_classes(int16_t slot, int16_t class_mask)
{
    int16_t count = 0;
    for (TrackRecord* r = first_arrangement_record(slot); r != nullptr && r->next != nullptr; r = r->next) {
        if (!record_selected(r))
            continue;
        const int16_t id = record_class(r);
        // Bit n of the mask keeps class n: 0x0A keeps classes 1 and 3. Class 0 is not kept
        // whatever the mask says. A selected track outside the mask is not counted but stays
        // selected, since only parts are deselected.
        if (id != 0 && ((class_mask >> id) & 1) != 0) {
            ++count;
        } else if (is_part_record(r)) {
            TrackRef ref{drawing_view(slot), r};
            deselect_part(&ref);
        }
    }
    return count;
}

int16_t audio_track_switch_refused(const TrackRecord* record)
{
    if (editor_links.multi_record_mode())
        return 0;
    if (!arrangement_command_links.any_audio_channel_busy())
        return 0;
    // Without a record, the current arrangement is asked.
    const int16_t slot = record != nullptr ? int16_t(record->arrangement) : get_current_slot();
    const TrackRecord* track = first_selected_track(slot);
    // Either one is enough: the record itself or the first selected track of its arrangement being
    // audio.
    const bool audio = (record != nullptr && record_class(record) == kTrackClassAudio) ||
                       (track != nullptr && record_class(track) == kTrackClassAudio);
    if (!audio)
        return 0;
    // The switch is refused every time, but the warning shows only at the 1st, 7th, 13th refusal
    // and so on, so that repeated tries do not bring a warning each.
    if (audio_refusals == 0)
        editor_links.show_warning(kTextAudioBusy);
    audio_refusals = int16_t((audio_refusals + 1) % kAudioWarningEvery);
    return 1;
}

// Makes the next refusal show its warning again.
void reset_audio_switch_refusals() { audio_refusals = 0; }

int16_t refuse_group_or_hidden(const TrackRecord* part)
{
    // A return of 1 means the user has been told already, so the caller only has to stop.
    if (!is_group_or_hidden(part))
        return 0;
    editor_links.show_warning(kTextGroupOrHidden);
    return 1;
}

int32_t snap_to_grid(const ArrangementView* view, int32_t position)
{
    static constexpr int32_t kGrid[] = {768, 384, 192, 96};  // modes 2..5
    const uint8_t mode = view->snapMode;
    if (mode == 1) {
        int16_t numerator = 4, denominator = 4, bar = 0;
        const int32_t start = position_to_bar(view->slot, position, &numerator, &denominator, &bar);
        if (denominator <= 0)
            return start;
        // The bar length comes from the signature at this position: 3/4 gives 1536 / 4 * 3 = 1152.
        const int32_t length = 1536 / denominator * numerator;
        // Exactly half a bar goes back to the start: in a bar of 1152 from tick 0, 576 gives 0 and
        // 577 gives 1152.
        return position - start > length / 2 ? start + length : start;
    }
    if (mode >= 2 && mode <= 5) {
        const int32_t grid = kGrid[mode - 2];
        // Here exactly half a step goes up, unlike in bar mode: on a grid of 384, 191 gives 0 and
        // 192 gives 384.
        return (position + grid / 2) / grid * grid;
    }
    // The remaining modes do not snap at all.
    return position;
}

int32_t snap_range(int32_t start, int32_t end)
{
    const ArrangementView* view = current_arrangement_view();
    const int32_t snapped = view != nullptr ? snap_to_grid(view, end) : end;
    // Snapping must not leave the range empty or reversed. From 1000 to 1100 on a grid of 768, the
    // end would snap to 768, so 1100 is kept.
    return snapped > start ? snapped : end;
}

// ---- Setters of the track inspector

namespace {

// A part's start settings changed: its end program and volume follow.
TrackRecord* rescanned(TrackRecord* record)
{
    // The scan reads the record, so a setter stores its value before it calls this. Tracks come
    // back unchanged.
    if (is_part_record(record))
        scan_part_end(record, true);
    return record;
}

}  // namespace

TrackRecord* set_record_channel(TrackRecord* record, int32_t value)
{
    // Values are narrowed to the field's width without a check here and in the other setters, so
    // callers must pass them in range.
    record->channel = int8_t(value);
    return record;
}

TrackRecord* set_record_output(TrackRecord* record, int32_t value)
{
    record->port = uint8_t(value);
    return record;
}

TrackRecord* set_record_volume(TrackRecord* record, int32_t value)
{
    record->volume = int8_t(value);
    // Volume, program and bank are start settings that the part's end values depend on; the other
    // setters need no scan.
    return rescanned(record);
}

TrackRecord* set_record_device(TrackRecord* record, int32_t value)
{
    record->device = int16_t(value);
    return record;
}

TrackRecord* set_record_program(TrackRecord* record, int32_t value)
{
    record->program = int8_t(value);
    return rescanned(record);
}

TrackRecord* set_record_bank(TrackRecord* record, int32_t value)
{
    // The bank comes as one number with the LSB in its low byte: 0x0102 stores 2 as LSB and 1 as
    // MSB.
    record->bank_lsb = int8_t(value & 0xFF);
    record->bank_msb = int8_t((value >> 8) & 0xFF);
    return rescanned(record);
}

TrackRecord* set_record_transpose(TrackRecord* record, int32_t value)
{
    record->transpose = int8_t(value);
    return record;
}

TrackRecord* set_record_delay(TrackRecord* record, int32_t value)
{
    record->delay = int16_t(value);
    return record;
}

TrackRecord* set_record_velocity(TrackRecord* record, int32_t value)
{
    record->velocity_shift = int8_t(value);
    return record;
}
