#include "sequencer/style/chord_track_edits.h"

#include <algorithm>

#include "framework/core/locks.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/records.h"

ChordTrackLinks chord_track_links;

namespace {

constexpr int16_t kPlayedSlots = 32;

bool is_tail(const EventNode* n) { return n == nullptr || n->next == nullptr; }

// The next event after the one at n (continuation nodes belong to their event).
EventNode* after_event(EventNode* n) { return last_node_of_event(n)->next; }

// A chord entry's interval mask, 0 when the event is none.
int32_t chord_entry_mask(const EventNode* e)
{
    if (e->status == kChordEvent) return e->length >> 3 | 1;
    if ((e->status & 0xF0) == 0x80 && (e->flags & kNodeContinues) != 0 && e->next != nullptr)
        return e->next->length >> 3 | 1;
    return 0;
}

int32_t note_length(const EventNode* e)
{
    if ((e->flags & kNodeHasLength) != 0) return e->length;
    if ((e->flags & kNodeContinues) != 0 && e->next != nullptr) return e->next->length;
    return 0;
}

void remove_event(EventNode* e, int16_t slot)
{
    if (slot >= 0 && slot < kPlayedSlots) delete_played_event(e, slot);
    else delete_event_node(e);
}

void insert_event(EventNode* before, EventNode* e, int16_t slot)
{
    if (slot >= 0 && slot < kPlayedSlots) insert_played_event(before, e, slot);
    else insert_node_before(before, e);
}

// A new scale event at the contributing event's place.
EventNode* open_scale_event(EventNode* at, int16_t slot, bool first)
{
    EventNode* n = new_event_node();
    if (out_of_memory.load() != 0 || n == nullptr) return nullptr;
    *n = *at;
    n->next = n->prev = nullptr;
    n->flags = 0;
    n->status = kScaleEvent;
    n->data1 = first ? 21 : 255;
    n->data2 = 0;
    n->data3 = 0;
    n->long_value = 0;
    insert_event(at, n, slot);
    return n;
}

}  // namespace

int16_t analyse_chord_track(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    if (head == nullptr) return 1;
    chord_track_links.begin_edit(slot);
    EventNode* open = nullptr;
    bool opened_any = false, found_any = false;
    ScaleFit last;
    int32_t set = 0;
    for (EventNode* e = head->next; !is_tail(e);) {
        EventNode* next = after_event(e);
        if (chord_track_links.passes_filter(e) == 0) {
            e = next;
            continue;
        }
        if (e->status == kScaleEvent || e->status == kScaleEventOld) {
            if (e != open) remove_event(e, slot);
            e = next;
            continue;
        }
        int32_t adds = 0;
        if ((e->status & 0xF0) == 0x90 && note_length(e) > 24 && e->data2 > 24) adds = 1 << (e->data1 % 12);
        else if (const int32_t mask = chord_entry_mask(e); mask != 0) adds = mask << (e->data1 % 12);
        if (adds == 0) {
            e = next;
            continue;
        }
        set |= adds;
        if (open == nullptr) {
            open = open_scale_event(e, slot, !opened_any);
            if (open == nullptr) break;
            opened_any = true;
        }
        ScaleFit fit;
        if (find_scale(fit, set, kNoPreferredRoot) != 0) {
            open->data1 = fit.scale;
            open->data2 = fit.root;
            open->flags &= static_cast<uint16_t>(~kNodeHidden);
            last = fit;
            found_any = true;
            e = next;
            continue;
        }
        set = 0;
        if (open->data1 == 255) {
            open->status = kMaskedStatus;
            open->flags |= kNodeHidden;
            open = nullptr;
            e = next;
        } else {
            open->flags &= static_cast<uint16_t>(~kNodeHidden);
            open = nullptr;   // the same event opens the next scale event
        }
    }
    if (found_any && slot < kPlayedSlots) {
        style_state.detectedScale = last.scale;
        style_state.detectedRoot = last.root;
    }
    chord_track_links.finish_edit(slot);
    return 1;
}

void harmonize_event(EventNode* event, int32_t origin, int16_t chord_slot, bool follow_chords)
{
    EventNode* head = get_edit_list(chord_slot);
    if (head == nullptr || (event->status & 0xE0) != 0x80) return;
    const int32_t start = slot_range_start(*head), end = slot_range_end(*head);
    int32_t first_chord = -1;
    for (EventNode* e = head->next; !is_tail(e); e = after_event(e))
        if ((e->status & 0xF0) == 0x80 && chord_entry_mask(e) != 0) {
            first_chord = e->position - start;
            break;
        }
    int32_t t = event->position - origin;
    if (end > start) t = ((t % (end - start)) + (end - start)) % (end - start);
    t = std::max(t, first_chord);
    int scale = 21, scale_root = 0, chord_root = 0;
    int32_t mask = 0;
    for (EventNode* e = head->next; !is_tail(e) && e->position - start <= t; e = after_event(e)) {
        if (e->status == kScaleEvent) {
            scale = std::min<int>(e->data1, kScaleCount - 1);
            scale_root = e->data2;
        } else if ((e->status & 0xF0) == 0x80) {
            if (const int32_t m = chord_entry_mask(e); m != 0) {
                mask = m;
                chord_root = e->data1;
            }
        }
    }
    int note = event->data1;
    if (follow_chords && mask != 0) {
        const int pc = note % 12;
        if ((mask >> pc & 1) != 0) {
            note = (note + chord_root % 12) & 0x7F;
        } else if (const int tone = chord_tone_for(static_cast<int16_t>(pc), mask); tone != 0) {
            note += chord_root % 12 + tone - pc;
        } else {
            event->flags |= kNodeHidden;
        }
    }
    note = snap_to_scale(scaleMasks[scale], static_cast<int16_t>(scale_root), static_cast<int16_t>(note));
    event->data1 = static_cast<uint8_t>(std::clamp(note, 0, 127));
}

int16_t harmonize_to_chord_track(int16_t slot, int16_t grid, int16_t chord_slot)
{
    EventNode* head = get_edit_list(slot);
    if (head == nullptr || get_edit_list(chord_slot) == nullptr) return 1;
    const bool follow = ask_question(get_message_text(kTextFollowChords), get_message_text(kTextNo),
                                     get_message_text(kTextYes), nullptr) == kFollowChordsAnswer;
    chord_track_links.begin_edit(slot);
    const int32_t origin = slot_range_start(*head) - grid / 2;
    for (EventNode* e = head->next; !is_tail(e); e = after_event(e))
        if ((e->flags & kNodeSelected) != 0) harmonize_event(e, origin, chord_slot, follow);
    chord_track_links.finish_edit(slot);
    chord_track_links.delete_masked(chord_slot);
    return 1;
}
