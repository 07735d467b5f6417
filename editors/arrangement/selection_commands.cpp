/*
 * Changes the selection of parts and events by criterion. A command number picks a criterion
 * function, a walk calls it for each candidate, and an apply function acts on the answer only
 * where the selection state differs. Shift is read once at the start of a selection pass and keeps
 * what is already selected. Parts change through select_part and deselect_part under a clip area;
 * events change by their flags, and the edit slots touched are gathered in a mask and announced in
 * one broadcast.
 */
#include "editors/arrangement/selection_commands.h"
#include "shell/windows/keys.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/parteditor/editor_notices.h"
#include "sequencer/transport.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/member_set.h"

namespace {

constexpr int32_t kEditorKinds = 46;         // window kinds 2, 4, 8 and 32
constexpr int kMaxStyleTracks = 32;
constexpr uint16_t kChangedMark = kNodeSplit; // marks an event changed by this command only

int16_t extend = 0;
EventSelectionFilter event_filter = nullptr;
intptr_t event_filter_value = 0;

bool event_selected(const EventNode* e) { return (e->flags & kNodeSelected) != 0; }
bool is_note_on(const EventNode* e) { return (e->status & 0xF0) == 0x90; }

void take_extend_flag() { extend = (arrangement_command_links.modifiers() & kModShift) != 0 ? 1 : 0; }

int32_t left_locator() { return live_transport_block().left; }
int32_t right_locator() { return live_transport_block().right; }

// The next part of the track that the undo does not hide.
const TrackRecord* next_visible_on_track(const TrackRecord* part)
{
    const TrackRecord* n = part->part_next;
    while (n != nullptr && is_hidden_record(n))
        n = n->part_next;
    return n;
}

int16_t answer(bool select) { return select ? kCriterionSelect : kCriterionDeselect; }

int16_t invert_part(TrackRecord* part, intptr_t) { return answer(!record_selected(part)); }
// Looks only at the next visible part of the track, so the earlier part of an overlapping pair is
// the one selected. A part ending at 1536 is selected if the next starts at 1152, but not if it
// starts at 1536.
int16_t overlapped_part(TrackRecord* part, intptr_t)
{
    const TrackRecord* next = next_visible_on_track(part);
    return answer(next != nullptr && next->start < record_end(part));
}
int16_t same_class_part(TrackRecord* part, intptr_t track_class) { return answer(record_class(part) == track_class); }
bool part_at_locators(const TrackRecord* part)
{
    const int32_t l = left_locator(), r = right_locator(), end = record_end(part);
    // A start counts from the left locator up to but not including the right, an end from just
    // after the left up to and including the right. With locators 1536 and 3072, a part from 0 to
    // 1536 is outside, one from 0 to 2000 is inside, and one from 0 to 4608 is outside, since
    // neither of its ends lies between them.
    return (part->start >= l && part->start < r) || (end > l && end <= r);
}
int16_t inside_part(TrackRecord* part, intptr_t) { return answer(part_at_locators(part)); }
int16_t outside_part(TrackRecord* part, intptr_t) { return answer(!part_at_locators(part)); }
int16_t same_track_part(TrackRecord* part, intptr_t track) { return answer(part->track_number == track); }
int16_t style_member_part(TrackRecord* part, intptr_t style)
{
    return answer(is_style_member(reinterpret_cast<const TrackRecord*>(style), part->track_number));
}

// The n-th style track (class 7) among the arrangement's special records, counting 32 at most.
const TrackRecord* style_track(int16_t arrangement, int16_t n)
{
    if (arrangement < 0 || arrangement >= kSongArrangements)
        return nullptr;
    int16_t count = 0;
    for (TrackRecord* r = arrangement_table.extra_records[arrangement]; r != nullptr && count < kMaxStyleTracks;
         r = r->next) {
        if (r->track_class != kTrackClassStyle)
            continue;
        // n counts from 0 and only style tracks advance the count; records of other classes are
        // passed over.
        if (count++ == n)
            return r;
    }
    return nullptr;
}

// Carries the criterion and its value through the single intptr_t of the part walk. It lives on
// the stack of select_parts_by and is valid for that walk only.
struct PartWalk {
    ArrangementView* view;
    PartCriterion criterion;
    intptr_t data;
};

int16_t apply_part_criterion(TrackRecord* part, intptr_t data)
{
    auto* walk = reinterpret_cast<PartWalk*>(data);
    TrackRef ref{walk->view, part};
    const int16_t a = walk->criterion(part, walk->data);
    if (a == kCriterionSelect && !record_selected(part))
        select_part(&ref);
    else if (a == kCriterionDeselect && extend == 0 && record_selected(part))
        deselect_part(&ref);
    return 1;
}

// Event criteria.
int16_t invert_event(EventNode* e, intptr_t) { return answer(!event_selected(e)); }
// Selects a note when another of the same pitch starts before it ends. A note at 0 with length 384
// is selected if its pitch returns at 300, but not at 384. The scan stops at the first node at or
// past the end, so it relies on the list being in position order.
int16_t overlapped_note(EventNode* e, intptr_t)
{
    if (!is_note_on(e))
        return kCriterionDeselect;
    const int32_t end = e->position + e->length;
    bool continuation = (e->flags & kNodeContinues) != 0;
    for (EventNode* n = e->next; n != nullptr && n->next != nullptr && n->position < end; n = n->next) {
        const bool head = !continuation;
        // Each node tells whether the following one continues it, so the flag is carried to the
        // next round and continuation nodes are not taken for notes.
        continuation = (n->flags & kNodeContinues) != 0;
        if (head && is_note_on(n) && n->data1 == e->data1)
            return kCriterionSelect;
    }
    return kCriterionDeselect;
}
bool event_at_locators(const EventNode* e)
{
    const int32_t l = left_locator(), r = right_locator();
    if (e->position >= l && e->position < r)
        return true;
    const int32_t end = e->position + e->length;
    // The end test differs from that of parts: with locators 1536 and 3072, a note that ends
    // exactly at 1536 counts as inside, and one from 0 to 3072 does not.
    return is_note_on(e) && end >= l && end < r;
}
int16_t inside_event(EventNode* e, intptr_t) { return answer(event_at_locators(e)); }
int16_t outside_event(EventNode* e, intptr_t) { return answer(!event_at_locators(e)); }

struct PitchReference {
    int16_t pitch;
    int16_t any_octave;
};
int16_t same_pitch_event(EventNode* e, intptr_t data)
{
    const auto* ref = reinterpret_cast<const PitchReference*>(data);
    if (!is_note_on(e))
        return kCriterionDeselect;
    // Any octave compares the remainders by 12, so 60 and 72 match, both giving 0.
    return ref->any_octave != 0 ? answer(e->data1 % 12 == ref->pitch % 12) : answer(e->data1 == ref->pitch);
}

struct KindReference {
    uint8_t status;
    uint8_t data1;
    bool with_data;
};
int16_t same_kind_event(EventNode* e, intptr_t data)
{
    const auto* ref = reinterpret_cast<const KindReference*>(data);
    const bool same = e->status == ref->status && (!ref->with_data || e->data1 == ref->data1);
    // Events of other kinds are left as they are, so this command only adds to the selection, even
    // without Shift.
    return same ? kCriterionSelect : kCriterionLeave;
}

struct EventWalk {
    EventCriterion criterion;
    intptr_t data;
    int32_t changed;
};

int16_t apply_event_criterion(EventNode* e, int16_t slot, intptr_t data)
{
    auto* walk = reinterpret_cast<EventWalk*>(data);
    // An event the filter rejects is neither selected nor deselected.
    if (event_filter != nullptr && event_filter(e, event_filter_value) == 0)
        return 1;
    const int16_t a = walk->criterion(e, walk->data);
    if (a == kCriterionSelect && !event_selected(e)) {
        e->flags |= kNodeSelected | kChangedMark;
        // One bit per edit slot with a real change; slot 3 sets the value 8.
        walk->changed |= int32_t(1u << slot);
    } else if (a == kCriterionDeselect && extend == 0 && event_selected(e)) {
        e->flags = uint16_t((e->flags & ~kNodeSelected) | kChangedMark);
        walk->changed |= int32_t(1u << slot);
    }
    return 1;
}

int16_t clear_changed_mark(EventNode* e, int16_t, intptr_t)
{
    e->flags &= uint16_t(~kChangedMark);
    return 1;
}

// The first event, in slot order, that the test accepts.
struct FirstMatch {
    bool (*test)(const EventNode*);
    EventNode* found;
};
int16_t find_first(EventNode* e, int16_t, intptr_t data)
{
    auto* match = reinterpret_cast<FirstMatch*>(data);
    if (!match->test(e))
        return 1;
    match->found = e;
    // Returning 0 ends the walk over all slots.
    return 0;
}
EventNode* first_event(int32_t slot_mask, bool (*test)(const EventNode*))
{
    FirstMatch match{test, nullptr};
    for_each_slot_event(get_current_slot(), slot_mask, find_first, reinterpret_cast<intptr_t>(&match));
    return match.found;
}

// Kinds that the score editor keeps beside the notes and never takes as the reference.
bool is_reference_kind(const EventNode* e)
{
    return event_selected(e) && e->status != 0x33 && e->status != 0x34 && e->status != 0x72 && e->status != 0x75;
}

}  // namespace

bool is_style_member(const TrackRecord* style, int16_t track_number) { return member_set_holds(style, track_number); }

void for_each_visible_part(int16_t arrangement, PartWalkFunction function, intptr_t data)
{
    // The underlying walk offers no way to stop, so after a 0 from the function it runs on without
    // calling it again.
    for_each_arrangement_part(arrangement, [&, go = true](TrackRecord* p) mutable {
        if (go && !is_hidden_record(p))
            go = function(p, data) != 0;
    });
}

// Calls the function for the first node of each event in the masked slots that are in use, slot by
// slot. The last list node is taken as the end and not passed on. The walk reads e->next after the
// call, so the function must not free its event.
int16_t for_each_slot_event(int16_t, int32_t slot_mask, EventWalkFunction function, intptr_t data)
{
    for (int16_t slot = 0; slot < kPlayerSlots; ++slot) {
        if ((uint32_t(slot_mask) >> slot & 1u) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        EventNode* head = get_edit_list(slot);
        if (head == nullptr)
            continue;
        bool continuation = false;   // a continuation node belongs to the event before it
        for (EventNode* e = head->next; e != nullptr && e->next != nullptr; e = e->next) {
            const bool skip = continuation;
            continuation = (e->flags & kNodeContinues) != 0;
            if (!skip && function(e, slot, data) == 0)
                return 0;
        }
    }
    return 1;
}

int16_t select_parts_by(PartCriterion criterion, intptr_t data)
{
    take_extend_flag();
    ArrangementView* view = current_arrangement_view();
    if (view == nullptr)
        return 0;
    const ClassicRect& r = view->partRect;
    const ClassicRect area{r.left, r.top, r.right, int16_t(r.bottom - 2)};
    // The part walk selects and deselects under this clip area; it has to be lifted again
    // afterwards.
    arrangement_command_links.clip(view, &area);
    PartWalk walk{view, criterion, data};
    for_each_visible_part(view->slot, apply_part_criterion, reinterpret_cast<intptr_t>(&walk));
    arrangement_command_links.clip(view, nullptr);
    return 1;
}

int16_t arrangement_select_command(int16_t command)
{
    const int16_t slot = get_current_slot();
    if (command >= kSelectStyleFirst && command <= kSelectStyleLast) {
        // A number without a matching style track changes nothing but still counts as handled, as
        // do the commands below that need a selected track.
        if (const TrackRecord* style = style_track(slot, int16_t(command - kSelectStyleFirst)))
            select_parts_by(style_member_part, reinterpret_cast<intptr_t>(style));
        return 1;
    }
    switch (command) {
    case 230: select_parts_by(invert_part, 0); return 1;
    case 231: select_parts_by(overlapped_part, 0); return 1;
    case 232:
        if (const TrackRecord* track = first_selected_track(slot))
            select_parts_by(same_class_part, record_class(track));
        return 1;
    case 233: select_parts_by(inside_part, 0); return 1;
    case 234: select_parts_by(outside_part, 0); return 1;
    case 235:
        if (const TrackRecord* track = first_selected_track(slot))
            select_parts_by(same_track_part, track->track_number);
        return 1;
    default: return 0;
    }
}

int32_t select_events_by(int32_t slot_mask, EventCriterion criterion, intptr_t data)
{
    take_extend_flag();
    EventWalk walk{criterion, data, 0};
    const int16_t arrangement = get_current_slot();
    for_each_slot_event(arrangement, slot_mask, apply_event_criterion, reinterpret_cast<intptr_t>(&walk));
    if (walk.changed != 0) {
        // The 32-bit slot mask is split over two 16-bit arguments, low half first: 0x00010008 is
        // sent as 8 and 1.
        int16_t args[16] = {kNoticeCommand, kNoticeSelectionFlags, int16_t(walk.changed & 0xFFFF),
                            int16_t(uint32_t(walk.changed) >> 16), 1};
        broadcast_event(kEventCommand, kEditorKinds, walk.changed, nullptr, args);
    }
    // The marks stay set during the broadcast and come off only here. As the bit is shared with
    // kNodeSplit, none may be left behind.
    for_each_slot_event(arrangement, slot_mask, clear_changed_mark, 0);
    return walk.changed;
}

int16_t select_same_pitch(int32_t slot_mask, int16_t any_octave)
{
    // The first selected note in slot order sets the pitch; without one nothing changes and the
    // result is 0.
    const EventNode* ref = first_event(slot_mask, [](const EventNode* e) { return event_selected(e) && is_note_on(e); });
    if (ref == nullptr)
        return 0;
    // Copied out first, since the pass that follows changes events. The reference matches its own
    // pitch and so stays selected.
    PitchReference pitch{ref->data1, any_octave};
    select_events_by(slot_mask, same_pitch_event, reinterpret_cast<intptr_t>(&pitch));
    return 1;
}

int16_t select_same_kind(int32_t slot_mask)
{
    const EventNode* ref = first_event(slot_mask, is_reference_kind);
    if (ref == nullptr)
        return 0;
    // For status 0x30 and 0x0E the first data byte has to match as well; for the others the status
    // alone decides.
    KindReference kind{ref->status, ref->data1, ref->status == 0x30 || ref->status == 0x0E};
    select_events_by(slot_mask, same_kind_event, reinterpret_cast<intptr_t>(&kind));
    return 1;
}

int16_t event_select_command(int32_t slot_mask, int16_t command)
{
    switch (command) {
    case 230: select_events_by(slot_mask, invert_event, 0); return 1;
    case 231: select_events_by(slot_mask, overlapped_note, 0); return 1;
    case 232: select_same_kind(slot_mask); return 1;
    case 233: select_events_by(slot_mask, inside_event, 0); return 1;
    case 234: select_events_by(slot_mask, outside_event, 0); return 1;
    case 236: select_same_pitch(slot_mask, 0); return 1;
    case 237: select_same_pitch(slot_mask, 1); return 1;
    default: return 0;
    }
}

// The filter applies to every later event selection until it is replaced; null removes it. It does
// not affect the search for a reference event.
void set_event_selection_filter(EventSelectionFilter filter, intptr_t value)
{
    event_filter = filter;
    event_filter_value = filter != nullptr ? value : 0;
}

void install_selection_command_links()
{
    arrangement_command_links.selection_menu_command = [](int16_t id) { arrangement_select_command(id); };
}
