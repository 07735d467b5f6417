// The audition player, edit list -2, the held recorded notes and the slots' play ranges.

#include "sequencer/audition.h"

#include <algorithm>

#include "sequencer/chase.h"
#include "sequencer/engine_steps.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"

namespace {

constexpr uint16_t kNodeOpenLength = 0x0100;    // a recorded note whose length is not known yet
constexpr uint16_t kNodeAudioSegment = 0x1000;  // edit list -2: bit 8 of the first extra word
constexpr int32_t kAuditionFlushTime = 0x7FFFF00;
constexpr int32_t kAuditionDrainTime = 0x7FFFFF0;
constexpr int kHeldClassScan = 60;              // pending nodes looked at per slot player
constexpr uint8_t kStatusChordEvent = 24;

// The pool of the held notes (one of the song data's sequencer pools) and their list.
RecordPool& held_note_pool() { return sequencer_pools[3]; }
HeldRecordNote* held_first = nullptr;
HeldRecordNote* held_last = nullptr;

// Holds the real-time lock for a scope. The answer of enter_rt_lock has to go back to
// leave_rt_lock, and a copy would leave twice, so copying is deleted.
class AuditionRtLock {
public:
    AuditionRtLock() : entered_(enter_rt_lock()) {}
    ~AuditionRtLock() { leave_rt_lock(entered_); }
    AuditionRtLock(const AuditionRtLock&) = delete;
    AuditionRtLock& operator=(const AuditionRtLock&) = delete;

private:
    int16_t entered_;
};

// Status 0x93 with record slot 2 gives 0x23, so the same key held on two channels or in two slots
// stays apart.
uint8_t audition_held_id(const uint8_t m[4]) { return static_cast<uint8_t>((m[0] & 0x0F) | (m[3] << 4)); }

void return_held_note(HeldRecordNote* entry)
{
    AuditionRtLock lock;
    push_free_record(held_note_pool(), entry);
}

// Position, end and the absolute flag of an event played now: by the running tick counter.
void audition_place_now(PlayEvent& ev)
{
    const int32_t now = running_tick_counter.load();
    ev.position = now;
    // A nonzero end marks a note; for other events it has to stay 0.
    if (ev.end != 0) ev.end = now + ev.length;
    ev.eventFlags |= kEventAbsolute;
}

bool audition_note_on(uint8_t s) { return s >= 0x90 && s <= 0x9F; }

}  // namespace

// ---- The audition player

int16_t play_single_event(EventNode* node)
{
    if (node == nullptr) return 0;
    if (node->next == nullptr || node->prev == nullptr) node->next = node->prev = node;
    // The audition player is shared by all auditions, so part and kind are set anew before the
    // reader and the transform use them.
    audition_player.part = node->part;
    audition_player.kind = kKindEditSlot;
    PlayEvent ev{};
    if (read_event_node(&audition_player, node, &ev) == nullptr) return 0;
    ev.callback = nullptr;
    transform_event(&ev, &audition_player);
    // Placed after the transform, so that the end is worked out from the transformed length.
    // Running tick 5000 and length 96 give position 5000 and end 5096.
    audition_place_now(ev);
    if ((ev.eventFlags & kEventSkip) != 0) return 0;
    return queue_absolute_event(&audition_player, &ev);
}

void play_single_packed_event(PackedEvent* record, TrackRecord* part)
{
    if (record == nullptr || part == nullptr) return;
    PlayEvent ev{};
    audition_player.part = part;
    if (read_packed_event(&audition_player, record, &ev) == nullptr) return;   // an end marker
    // Drum and device mixer parts get their own kind, and any other class counts as a MIDI part.
    // It is set before the transform, which is given the player.
    audition_player.kind = part->track_class == kTrackClassDrum           ? kKindDrumPart
                           : part->track_class == kTrackClassDeviceMixer ? kKindMixerPart
                                                                         : kKindMidiPart;
    ev.object = nullptr;
    ev.callback = nullptr;
    transform_event(&ev, &audition_player);
    audition_place_now(ev);
    queue_absolute_event(&audition_player, &ev);
}

void run_audition_output()
{
    const int32_t now = running_tick_counter.load();
    if (now >= audition_player.nextDue) output_absolute_events(&audition_player, now);
    light_due_meters();
}

void stop_audition()
{
    audition_player.part = &track_template;
    flush_player(&audition_player, kAuditionFlushTime);
    // flush_player moves the pending nodes to the flush time at the latest, and the drain time
    // lies after it, so this call finds them due.
    output_absolute_events(&audition_player, kAuditionDrainTime);
    audition_player.nextDue = kNever;
    light_all_meters();
}

// ---- Edit list -2

RecordListNodes record_list_nodes{
    [] {
        EventNode* n = new_event_node();
        return n == dummy_node() ? nullptr : n;
    },
    free_event_node};

EventNode* get_record_list() { return get_edit_list(kRecordList); }
EventNode* get_record_undo_list() { return get_list_tail(kRecordList); }

int16_t reset_record_lists()
{
    init_slot_list(kRecordList);
    get_record_list()->part = &track_template;
    return 1;
}

int16_t flush_record_list()
{
    EventNode* head = get_record_list();
    EventNode* tail = get_record_undo_list();
    EventNode* n = head->next;
    {
        // The nodes are cut out under the lock and given back outside it, so the lock is held for
        // just two pointer writes.
        AuditionRtLock lock;
        head->next = tail;
        tail->prev = head;
    }
    while (n != nullptr && n != tail) {
        // The node may be reused once given back, so its successor is read first.
        EventNode* next = n->next;
        n->next = n->prev = nullptr;
        record_list_nodes.give_back(n);
        n = next;
    }
    return reset_record_lists();
}

// Sets or clears kEventSkip by the mute state of the player's part. Events other than note-ons and
// chord events are skipped, an edit slot's notes pass whatever its flags, and a group member also
// needs its group's track unmuted.
int16_t record_list_filter(PlayEvent* ev, TrackPlayer* r)
{
    ev->eventFlags = static_cast<uint8_t>(ev->eventFlags & ~kEventSkip);
    bool keep = false;
    if (audition_note_on(ev->status) || ev->status == kStatusChordEvent) {
        const uint8_t f = r->part != nullptr ? r->part->flags : 0;
        if (r->kind == kKindEditSlot) {
            keep = true;
        } else if (r->kind == kKindGroupMember) {
            const TrackRecord* group = r->parent != nullptr ? r->parent->part : nullptr;
            keep = (f & kRecordMuted) == 0 && (group == nullptr || (group->flags & kRecordTrackMuted) == 0);
        } else {
            keep = (f & 0x3C) == 0;
        }
    }
    if (!keep) ev->eventFlags |= kEventSkip;
    return keep ? 1 : 0;
}

int16_t record_list_emit(TrackPlayer* r, PlayEvent* ev)
{
    EventNode* node = record_list_nodes.take();
    if (node == nullptr) return 0;
    *node = EventNode{};
    node->position = ev->position;
    node->length = static_cast<uint16_t>(ev->length);
    node->status = ev->status;
    node->data1 = ev->data1;
    node->data2 = ev->data2;
    node->data3 = ev->aux;
    // The event's two extra words: its segment bits and its audio id.
    node->value = ev->extra;
    node->aux = static_cast<int16_t>(reinterpret_cast<uintptr_t>(ev->object) & 0xFFFF);
    node->flags = kNodeHasLength;
    if ((ev->extra & 0x100) != 0) node->flags |= kNodeAudioSegment;
    node->part = r->part;
    // Searches back from the tail past later nodes and stops at an equal position, so events of
    // one position keep their order of arrival: 20 put into 10, 20, 30 lands after the old 20.
    EventNode* after = get_record_undo_list()->prev;
    while (after->prev != nullptr && after->position > node->position) after = after->prev;
    AuditionRtLock lock;
    insert_node_before(after->next, node);
    return 1;
}

// ---- Held recorded notes

void clear_held_record_notes()
{
    AuditionRtLock lock;
    held_first = held_last = nullptr;
    clear_record_pool(held_note_pool());
}

// Appends an entry for a note-on and answers it with node still null, for the caller to fill in.
// Null means that the pool had no record left.
HeldRecordNote* add_pending_note(const uint8_t message[4])
{
    void* memory;
    {
        AuditionRtLock lock;
        memory = pool_alloc(held_note_pool());
    }
    if (is_dummy(memory)) return nullptr;
    auto* entry = static_cast<HeldRecordNote*>(memory);
    *entry = HeldRecordNote{nullptr, nullptr, message[1], audition_held_id(message)};
    if (held_last != nullptr)
        held_last->next = entry;
    else
        held_first = entry;
    held_last = entry;
    return entry;
}

// Finds the oldest held entry with this key and id, takes it out of the list and answers its node,
// so repeated notes of one key are paired in the order of their note-ons. Null when no entry
// matches.
EventNode* find_pending_note(const uint8_t message[4])
{
    const uint8_t id = audition_held_id(message);
    HeldRecordNote* before = nullptr;
    for (HeldRecordNote* e = held_first; e != nullptr; before = e, e = e->next) {
        if (e->key != message[1] || e->id != id) continue;
        (before != nullptr ? before->next : held_first) = e->next;
        // When the newest entry goes, held_last must step back, or the next add would link onto a
        // record already returned to the pool.
        if (held_last == e) held_last = before;
        EventNode* node = e->node;
        return_held_note(e);
        return node;
    }
    return nullptr;
}

// Ends the notes still held at position, giving each its closing length and clearing the
// open-length flag, then empties the list. An entry without a node is just dropped.
void close_held_record_notes(int32_t position)
{
    for (HeldRecordNote* e = held_first; e != nullptr;) {
        HeldRecordNote* next = e->next;
        if (EventNode* n = e->node) {
            n->length = held_note_closing_length(n, position, e->id);
            n->flags = static_cast<uint16_t>(n->flags & ~kNodeOpenLength);
        }
        return_held_note(e);
        e = next;
    }
    held_first = held_last = nullptr;
}

HeldRecordNote* first_held_record_note() { return held_first; }

int16_t held_record_note_count()
{
    int16_t count = 0;
    for (const HeldRecordNote* e = held_first; e != nullptr; e = e->next) ++count;
    return count;
}

// Looks for each held note's node in the chain from first to last, both ends included. A null last
// lets the search run to the end of the chain.
void forget_held_notes_between(EventNode* first, EventNode* last)
{
    HeldRecordNote* before = nullptr;
    for (HeldRecordNote* e = held_first; e != nullptr;) {
        bool inside = false;
        for (EventNode* n = first; n != nullptr; n = n->next) {
            if (n == e->node) inside = true;
            if (inside || n == last) break;
        }
        HeldRecordNote* next = e->next;
        if (inside) {
            (before != nullptr ? before->next : held_first) = next;
            if (held_last == e) held_last = before;
            return_held_note(e);
        } else {
            before = e;
        }
        e = next;
    }
}

// Reads the notes from the note-offs waiting in the slot players' queues. Pending offs for notes
// 60 and 64 set bits 0 and 4 with 60 as the lowest note, which makes 0x3C0011.
int32_t held_note_classes()
{
    if (style_player_on()) return 0;
    int32_t classes = 0;
    int32_t lowest = 127;
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next) {
        if (p->kind != kKindEditSlot) continue;
        MidiOutWord words[kHeldClassScan];
        int count = 0;
        {
            AuditionRtLock lock;
            for (OutputNode* n = p->pending; n != nullptr && count < kHeldClassScan; n = n->next) {
                const uint8_t s = static_cast<uint8_t>(n->word);
                if (s >= 0x80 && s <= 0x9F) words[count++] = n->word;
            }
        }
        for (int i = 0; i < count; ++i) {
            const uint8_t s = static_cast<uint8_t>(words[i]);
            const uint8_t note = static_cast<uint8_t>(words[i] >> 8) & 0x7F;
            const uint8_t velocity = static_cast<uint8_t>(words[i] >> 16);
            if (s > 0x8F && velocity != 0) continue;   // a note-on not sent yet
            classes |= 1 << (note % 12);
            lowest = std::min<int32_t>(lowest, note);
        }
    }
    return lowest << 16 | classes;
}

// ---- Play ranges of the edit slots

void advance_cycle_record_slots()
{
    const uint32_t mask = slot_play_range_mask.load();
    const int32_t step = tick_step.load();
    for (int slot = 0; slot < 32; ++slot) {
        if ((mask & (1u << slot)) == 0) continue;
        SlotPlayRange& r = slot_play_ranges[slot];
        r.current += step;
        // Reaching end goes back to start, so a step never leaves current at end: with start 0,
        // end 1920 and step 10, 1910 becomes 0.
        if (r.current >= r.end) r.current = r.start;
    }
}

// A current position before start is folded to the end of the range: start 960, end 1920 and
// current 950 give 1910. Slots outside 0 to 31 answer 0.
int32_t slot_play_position(int16_t slot)
{
    if (slot < 0 || slot >= 32) return 0;
    const SlotPlayRange& r = slot_play_ranges[slot];
    return r.current >= r.start ? r.current : r.end + (r.current - r.start);
}
