/*
 * Builds, selects, edits and deletes arrangements, each a chain of pooled records between a head
 * and a tail sentinel. The main chain holds the tracks first and the parts after them, and each
 * track also leads its own parts through part_next. Functions reach a chain by its slot number
 * through head_of_arrangement. Adding or moving a track is followed by renumber_tracks, which
 * gives the parts the number of their track and thins out repeated settings. The player, editors
 * and audio code are reached through arrangement_link, and exhausted pools show in out_of_memory.
 */
#include "song/model/arrangements.h"

#include <cstring>
#include <vector>
#include "song/model/arrangement_link.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "services/memory.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"

void* audio_arrangement = nullptr;
// Stays -1 until select_arrangement succeeds; delete_arrangement resets current_arrangement but
// not this.
int16_t last_selected_arrangement = -1;

namespace {

constexpr uint8_t kKeptFlags94 = 0x4C;      // bits 2, 3 and 6 survive into a new track
constexpr uint8_t kMixerEventFirst = 0x20;  // old device-mixer events 0x20..0x2F
constexpr uint8_t kMixerEventLast = 0x2F;
constexpr uint8_t kMixerPanConvert = 8;     // pan of the parts whose events are converted

// No record can lie at the all-ones address, so a prev holding it tells a freed record from a
// chained one, whose prev is null or a real link.
void mark_record_free(TrackRecord* r) { r->prev = reinterpret_cast<TrackRecord*>(~uintptr_t{0}); }

uint32_t le32_at(const uint8_t* bytes)
{
    // The top byte is widened before its shift, because a byte of 0x80 or more moved up 24 places
    // in a signed int would reach the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The last track record of the chain (the head when there is none).
TrackRecord* last_track_record(TrackRecord* head)
{
    TrackRecord* r = head;
    while (r->next != nullptr && is_track_record(r->next)) r = r->next;
    return r;
}

// The object must go back to whoever made it. make_audio_object uses Malloc only when the link has
// no maker, so the link's make and destroy entries have to be set together or left null together.
void destroy_audio_object()
{
    if (audio_arrangement == nullptr) return;
    if (arrangement_link.destroy_audio_arrangement != nullptr)
        arrangement_link.destroy_audio_arrangement(audio_arrangement);
    else
        Mfree(audio_arrangement);
    audio_arrangement = nullptr;
}

void make_audio_object(int16_t index)
{
    if (arrangement_link.make_audio_arrangement != nullptr) {
        audio_arrangement = arrangement_link.make_audio_arrangement(index);
        return;
    }
    // The stand-in keeps only the arrangement number (its channel bytes and track table are zero).
    void* object = Malloc(kAudioArrangementBytes);
    // The number fills the first two bytes. A refused allocation leaves audio_arrangement null,
    // which destroy_audio_object accepts.
    if (object != nullptr) std::memcpy(object, &index, sizeof index);
    audio_arrangement = object;
}

// Links a record into the arrangement chain in front of `before`. The timer thread walks the
// chain, so the links change under the real-time lock.
void link_before(TrackRecord* before, TrackRecord* r)
{
    // before->prev is written through, so `before` may be the tail, which appends, but not the
    // head, whose prev is null.
    const int16_t entered = enter_rt_lock();
    r->next = before;
    r->prev = before->prev;
    before->prev->next = r;
    before->prev = r;
    leave_rt_lock(entered);
}

void check_template_port() { track_template.port = arrangement_link.check_port(track_template.port); }

bool any_arrangement_left()
{
    for (TrackRecord* head : arrangement_table.heads)
        if (head != nullptr) return true;
    return false;
}

void free_payload_block(uint8_t*& payload)
{
    // The pointer comes in by reference so that the table entry is cleared together with its
    // blocks; an entry that is already null stays null.
    if (payload != nullptr) free_block_list(block_of_payload(payload));
    payload = nullptr;
}

// The master-track records of a song arrangement and their data, when the tempo-track
// editing code has not taken them over.
void free_master_records(int16_t index)
{
    if (arrangement_link.free_master_records != nullptr) {
        arrangement_link.free_master_records(index);
    } else {
        for (TrackRecord* r = arrangement_table.extra_records[index]; r != nullptr;) {
            // The successor is read first, because free_track_record hands the record back to the
            // pool and overwrites its prev.
            TrackRecord* next = r->next;
            if (r->data != nullptr) free_packed_data(block_of_payload(r->data));
            free_track_record(r);
            r = next;
        }
    }
    arrangement_table.extra_records[index] = nullptr;
}

int16_t visible_track_count(TrackRecord* head)
{
    int16_t n = 0;
    // The walk ends at the first record that is not a track, so it depends on tracks standing
    // ahead of the parts in the chain.
    for (TrackRecord* r = head->next; r != nullptr && is_track_record(r); r = r->next)
        if (!is_hidden_record(r)) ++n;
    return n;
}

bool track_has_part_at(TrackRecord* track, int32_t position)
{
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if (!is_hidden_record(p) && part_covers(p, position)) return true;
    return false;
}

// The next record of the main chain that plays on the same output as `part`.
TrackRecord* next_similar_part(TrackRecord* part)
{
    // The test on q->next keeps the tail sentinel from being an answer. Muted and hidden records
    // are passed over, so drop_redundant_settings neither compares with them nor changes them.
    for (TrackRecord* q = part->next; q != nullptr && q->next != nullptr; q = q->next) {
        if ((q->flags & kRecordMuted) != 0 || is_hidden_record(q)) continue;
        if (q->track_class == part->track_class && q->channel == part->channel && q->port == part->port &&
            q->device == part->device)
            return q;
    }
    return nullptr;
}

// Converts the old mixer events of one part into value events; false when the blocks ran out.
bool convert_mixer_part(TrackRecord* part)
{
    // The work is done on an unpacked copy in an edit slot: unpack, change, pack into a new
    // stream, then swap. The part takes the new stream only when it is complete, so a failure on
    // the way leaves part->data as it was.
    int16_t slot = 1;
    EventNode* head = alloc_edit_slot(&slot);
    if (head == nullptr) return false;
    EventNode* tail = get_list_tail(slot);
    tail->long_first_block = nullptr;
    tail->long_data = nullptr;
    bool ok = start_slot_long_data(slot) != 0;
    for (PackedEvent* r = part->data; ok && r != nullptr && !is_end_record(*r);) {
        EventNode* last = nullptr;
        // unpack_event advances r itself. The old position is kept so that a call giving no node
        // and no advance can be noticed; without the step by hand the loop would not end.
        PackedEvent* at = r;
        EventNode* node = unpack_event(&r, part, nullptr, slot, &last);
        if (out_of_memory != 0) ok = false;
        if (node == nullptr) {
            if (r == at) r = packed_next(r); // a stray continuation gives no node
            continue;
        }
        // One packed event may unpack to several nodes, from node to last, so the whole run is
        // spliced in ahead of the tail.
        node->prev = tail->prev;
        tail->prev->next = node;
        last->next = tail;
        tail->prev = last;
    }
    if (ok) {
        for (EventNode* n = head->next; n != tail; n = n->next) {
            if (n->status < kMixerEventFirst || n->status > kMixerEventLast || is_continuation_node(n)) continue;
            // The device gets the old event before its status is overwritten, since the call needs
            // that status as the kind.
            arrangement_link.mixer_set_parameter(part->pan, n->status, n->data1, n->data2);
            n->status = kKindValueFirst;
            // The second data byte moves up eight bits and the result is held to 15 bits: 0x40
            // gives 0x4000, and 0x90 gives 0x1000 because its top bit is masked off.
            n->long_value = (static_cast<uint32_t>(n->data2) << 8) & 0x7FFF;
        }
    }
    // From here a null target stands for each kind of failure, whether in unpacking, in getting a
    // stream or in packing, so the cleanup below is shared and one test decides the result.
    PackedEvent* target = ok ? new_packed_stream(kPurposePartData) : nullptr;
    if (target != nullptr) {
        pack_event_list(head, target, part, -part->start, kTailSentinelStart);
        if (out_of_memory != 0) {
            free_packed_data(block_of_payload(target));
            target = nullptr;
        }
    }
    free_event_list_nodes(head);
    free_slot_long_data(slot);
    free_edit_slot(slot);
    if (target == nullptr) return false;
    // The old stream is remembered before replace_part_data puts the new one in its place, and
    // freed last, when the part no longer points at it.
    PackedEvent* old = part->data;
    replace_part_data(part, target);
    scan_part_end(part, false);
    copy_shared_fields(part);
    free_packed_data(block_of_payload(old));
    return true;
}

bool holds_mixer_values(TrackRecord* part)
{
    // Converted events carry kKindValueFirst, so a single value event is taken as proof that the
    // part has already been through the conversion.
    for (PackedEvent* r = part->data; r != nullptr && !is_end_record(*r); r = packed_next(r))
        if (!is_continuation(*r) && r->status >= kKindValueFirst && r->status <= kKindValueLast) return true;
    return false;
}

} // namespace

TrackRecord* head_of_arrangement(int16_t arrangement)
{
    // A number outside the table and an unused slot both give null, so callers need only one test.
    if (arrangement < 0 || arrangement >= kArrangements) return nullptr;
    return arrangement_table.heads[arrangement];
}

TrackRecord* alloc_track()
{
    if (out_of_memory != 0) return nullptr;
    auto* r = static_cast<TrackRecord*>(pool_alloc(track_pool));
    // The pool can answer with a shared dummy record. Turning it into null here keeps callers from
    // filling it in or linking it into a chain.
    if (is_dummy(r)) return nullptr;
    *r = track_template;
    // In these fields -1 means that the record has no setting of its own, which is how
    // drop_redundant_settings reads and writes them.
    r->program = r->volume = r->end_program = r->end_volume = -1;
    r->bank_lsb = r->bank_msb = -1;
    r->pan = -1;
    r->flags94 = r->flags = r->flags69 = 0;
    r->lead_offset = 0;
    r->port = arrangement_link.check_port(r->port);
    return r;
}

int16_t create_arrangement(int16_t index)
{
    // An existing arrangement is never overwritten: its records would be lost.
    if (index < 0 || index >= kArrangements || arrangement_table.heads[index] != nullptr) return 0;
    TrackRecord* head = alloc_track();
    TrackRecord* tail = alloc_track();
    // One of the two allocations may have worked when the other failed, so each record is given
    // back on its own.
    if (out_of_memory != 0 || head == nullptr || tail == nullptr) {
        if (tail != nullptr) push_free_record(track_pool, tail);
        if (head != nullptr) push_free_record(track_pool, head);
        return 0;
    }
    // An empty arrangement is the head linked straight to the tail. Later walks know the tail by
    // its null next, and the head by its null prev.
    head->next = tail;
    head->prev = head->part_back = head->part_next = nullptr;
    head->start = kHeadSentinelStart;
    tail->next = nullptr;
    tail->prev = head;
    tail->part_back = tail->part_next = nullptr;
    tail->start = kTailSentinelStart;
    tail->track_number = -1;
    head->arrangement = tail->arrangement = static_cast<uint8_t>(index);
    head->data = tail->data = nullptr;
    head->extensions = tail->extensions = nullptr;
    arrangement_table.heads[index] = head;
    // Slots from kSongArrangements up are finished with just their chain; a tempo map, a companion
    // block and an audio object are made only for the slots below.
    if (index >= kSongArrangements) return 1;

    if (!create_tempo_map(index)) return 0;
    EventBlock* companion = alloc_event_blocks(kPurposeCompanion);
    if (companion == &dummy_block) return 0;
    clear_block_payload(companion);
    std::memcpy(companion->payload, arrangement_companion_template.data(), kPayloadBytes);
    arrangement_table.companions[index] = companion->payload;
    // audio_arrangement is a single global, so the object it holds is released before the new
    // arrangement's takes its place.
    destroy_audio_object();
    make_audio_object(index);
    return 1;
}

int16_t delete_arrangement(int16_t index)
{
    // Each round has the other layers let go of the arrangement, looks the head up afresh and then
    // empties the chain. The loop ends in a round that finds only the sentinels, so the notices
    // are also sent for an empty arrangement, and once more after the last record has gone.
    for (;;) {
        arrangement_link.close_tempo_slot();
        TrackRecord* head = head_of_arrangement(index);
        if (head == nullptr) return 0;
        if (index < kSongArrangements && arrangement_table.names[index] != nullptr) arrangement_table.names[index][0] = 0;
        arrangement_link.notify_association(kAssociationArrangement, kAssociationArrangement, head);
        drop_idle_slots();
        arrangement_link.reset_template_reference();
        if (head->next == nullptr || head->next->next == nullptr) break;
        // Tracks go with their parts; parts without a track (a damaged chain) go one by one.
        // A record that refuses (held in an edit slot) keeps the arrangement.
        while (head->next->next != nullptr) {
            TrackRecord* first = head->next;
            TrackRecord* victim = is_track_record(first) ? first : first_part(index);
            // A victim with a null next is the tail, which must not go through delete_part.
            // Returning here keeps the slot, its tables and the records still in the chain, though
            // earlier tracks may already be gone.
            if (victim == nullptr || victim->next == nullptr || !delete_part(victim, index)) return 0;
        }
    }
    TrackRecord* head = arrangement_table.heads[index];
    TrackRecord* tail = head->next;
    if (index < kSongArrangements) {
        free_payload_block(arrangement_table.score_settings[index]);
        // The real-time side is told to drop the map before free_tempo_map releases it; in the
        // other order it could still be reading freed blocks.
        arrangement_link.set_tempo_mode(nullptr, kTempoModeDeleted);
        free_tempo_map(index);
        arrangement_link.forget_arrangement_recording(index);
        free_master_records(index);
        free_payload_block(arrangement_table.companions[index]);
        arrangement_table.window_blocks[index] = nullptr;
        arrangement_table.tempo_maps[index] = nullptr;
        arrangement_table.window_extra[index] = nullptr;
        check_template_port();
    }
    // The slot is emptied before the sentinels return to the pool, so head_of_arrangement no
    // longer hands out a freed head. The local head and tail carry the rest of the work.
    arrangement_table.heads[index] = nullptr;
    arrangement_link.release_section_data(index);
    // both sentinels in one push: the head on top, its next still leading to the tail
    if (tail != nullptr) {
        push_free_record(track_pool, tail);
        mark_record_free(tail);
    }
    push_free_record(track_pool, head);
    head->next = tail;
    mark_record_free(head);
    free_arrangement_groups(index);

    // With the last arrangement gone, both pools are reset as a whole. The clipboards are emptied
    // first, while any records they refer to are still intact.
    if (!any_arrangement_left()) {
        arrangement_link.empty_clipboards();
        reset_group_pool();
        reset_track_pool();
        arrangement_link.flush_record_list();
        current_arrangement = -1;
    }
    return 1;
}

char* arrangement_file_name(int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kArrangements || arrangement_table.companions[arrangement] == nullptr)
        return nullptr;
    // The name lies inside the companion block, so the pointer is good only until the arrangement
    // is deleted. The last byte is zeroed on each call, which bounds the text even if the block
    // was filled without a terminator.
    char* name = reinterpret_cast<char*>(arrangement_table.companions[arrangement] + kCompanionFileName);
    name[kCompanionFileNameBytes - 1] = 0;
    return name;
}

int16_t select_arrangement(int16_t index)
{
    // Selecting a missing arrangement would leave every walk on a null chain.
    if (head_of_arrangement(index) == nullptr) return 0;
    // A running clock is stopped for the whole switch and continued at the end, so it does not
    // advance while the tempo map, audio object and record slots belong to different arrangements.
    const bool running = arrangement_link.clock_running();
    if (running) arrangement_link.stop_clock();
    arrangement_link.close_tempo_slot();

    current_arrangement = index;
    destroy_audio_object();
    check_template_port();
    last_selected_arrangement = index;
    arrangement_link.set_tempo_mode(arrangement_table.tempo_maps[index], 0);
    // With the clock standing still, the current position is located again after the tempo map has
    // changed, because the same ticks may mean another time under the new map.
    if (!running) arrangement_link.locate(arrangement_link.song_position());

    arrangement_link.flush_record_list();
    make_audio_object(index);
    arrangement_link.audio_rebuild_tracks(index);
    arrangement_link.refresh_record_slots();
    if (arrangement_link.plays_arrangements()) resync_arrangement_player(index);
    if (running) arrangement_link.continue_clock();
    return 1;
}

TrackRecord* new_track(TrackRecord* source, int16_t arrangement, int16_t index)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr || source == nullptr) return nullptr;
    TrackRecord* made = nullptr;
    // Runs at least once, then repeats until the highest track index reaches `index`, filling the
    // gap with copies of the source. With two tracks (count_tracks gives 1) and index 4, three
    // records are made, taking the count through 2 and 3 to 4.
    do {
        TrackRecord* r = alloc_track();
        if (r == nullptr) return nullptr;
        // saved_track belongs to the fresh record and is carried across the copy. The fields
        // cleared after the copy would otherwise tie the new track to the source's parts, events
        // and extensions, giving two records the same lists.
        const uint16_t saved = r->saved_track;
        *r = *source;
        arrangement_link.clear_undo_state(r);
        r->saved_track = saved;
        r->extensions = nullptr;
        r->part_back = r->part_next = nullptr;
        r->data = nullptr;
        r->last_block = nullptr;
        r->start = 0;
        r->flags &= kRecordGroupPart;
        r->flags94 &= kKeptFlags94;
        r->flags69 &= static_cast<uint8_t>(~kRecordCopyClear);
        r->port = arrangement_link.check_port(r->port);
        r->lead_offset = 0;
        if (index == 0) r->flags |= kRecordSelected;
        // No track at `index` means the place lies past the last one. The record then goes ahead
        // of the first part, or of the tail when there are no parts, which makes it the last
        // track.
        TrackRecord* before = get_track(index, arrangement);
        if (before == nullptr) before = first_part(arrangement);
        link_before(before, r);
        made = r;
    } while (count_tracks(arrangement) < index);
    made->track_class = source->track_class;
    // The tracks behind the insertion still hold their old numbers, and the new record holds the
    // one copied from its source, until this call.
    renumber_tracks(arrangement);
    if (made->track_class == kTrackClassAudio)
        for (int i = 0; i < kAudioSettingWords; ++i) set_audio_setting(*made, i, -1);
    arrangement_link.redraw(arrangement, kRedrawTracksAndParts, nullptr);
    return made;
}

void free_track_record(TrackRecord* record)
{
    if (record == nullptr) return;
    // The associations are told first, while the record's type and fields can still be read.
    arrangement_link.notify_association(is_part_record(record) ? kAssociationPart : kAssociationTrack, 0, record);
    // A record marked kUndoCopy does not free its extensions; only its pointer to them is dropped
    // below.
    if ((record->undo_flags & kUndoCopy) == 0) {
        for (TrackExtension* e = record->extensions; e != nullptr;) {
            TrackExtension* next = e->next;
            push_free_record(track_extension_pool, e);
            e->prev = reinterpret_cast<TrackExtension*>(~uintptr_t{0});
            e = next;
        }
    }
    record->extensions = nullptr;
    push_free_record(track_pool, record);
    mark_record_free(record);
}

TrackRecord* get_track(int16_t index, int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr || index < 0) return nullptr;
    // Hidden tracks are counted here but not in count_tracks. The index is the plain place in the
    // chain, the same number renumber_tracks stores in track_number.
    int16_t n = 0;
    for (TrackRecord* r = head->next; r != nullptr && is_track_record(r); r = r->next, ++n)
        if (n == index) return r;
    return nullptr;
}

int16_t count_tracks(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return -1;
    // The answer is the highest index, not a quantity: three visible tracks give 2. No visible
    // track gives -1, the same as a missing arrangement.
    return static_cast<int16_t>(visible_track_count(head) - 1);
}

int16_t count_tracks_of_class(int16_t arrangement, uint8_t track_class)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return 0;
    // The result is the place of the last record of the class, not how many there are. The head
    // counts as place 1 and is compared too, so three tracks of which the first and third match
    // give 4; no match gives 0.
    int16_t n = 0, result = 0;
    for (TrackRecord* r = head; r != nullptr && (r == head || is_track_record(r)); r = r->next) {
        ++n;
        if (r->track_class == track_class) result = n;
    }
    return result;
}

int16_t count_empty_tracks(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return 0;
    int16_t n = 0;
    for (TrackRecord* r = head->next; r != nullptr && is_track_record(r); r = r->next)
        if (r->part_next == nullptr) ++n;
    return n;
}

TrackRecord* first_part(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return nullptr;
    // Without parts the walk ends on the tail sentinel, so the result can still serve as the
    // record to insert in front of. Callers that want a real part must check that its next is not
    // null.
    TrackRecord* r = head->next;
    while (r != nullptr && is_track_record(r)) r = r->next;
    return r;
}

int16_t renumber_tracks(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return 0;
    int16_t n = 0;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next, ++n) {
        t->track_number = n;
        t->arrangement = static_cast<uint8_t>(arrangement);
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) {
            p->track_number = n;
            p->arrangement = static_cast<uint8_t>(arrangement);
            // Only the low 24 bits of a length are kept: 0x01000010 becomes 0x10.
            p->length &= 0xFFFFFF;
        }
    }
    // Renumbering therefore has a side effect on the parts: program, bank, volume and pan settings
    // that repeat an earlier part's are set to -1.
    drop_redundant_settings(arrangement);
    return 1;
}

int16_t tidy_arrangement(TrackRecord* record, TrackRecord* other)
{
    // Starts at -1, which no record's unsigned arrangement number can equal, and then keeps two
    // records of the same arrangement from having it tidied twice.
    int16_t done = -1;
    for (const TrackRecord* r : {record, other}) {
        if (r == nullptr || r->arrangement == done || head_of_arrangement(r->arrangement) == nullptr) continue;
        done = r->arrangement;
        renumber_tracks(done);
        arrangement_link.redraw(done, kRedrawTracksAndParts, nullptr);
    }
    return 1;
}

int16_t move_track(TrackRecord* track, int16_t to)
{
    if (track == nullptr || !is_track_record(track) || to == track->track_number) return 0;
    const int16_t arrangement = track->arrangement;
    if (head_of_arrangement(arrangement) == nullptr) return 0;
    // The track will stand in front of this record, which is looked up while the track is still
    // linked. With tracks A, B, C and D, moving A to 3 puts it before D, where it ends up as
    // number 2.
    TrackRecord* place = to > count_tracks(arrangement) ? nullptr : get_track(to, arrangement);
    if (place == nullptr) place = first_part(arrangement);
    if (place == track) return 0;
    // The number, the mute and the record slot are read now, because renumber_tracks overwrites
    // the number by which the other layers still know this track.
    const int16_t old_number = track->track_number;
    const bool was_muted = (track->state & kTrackStateMuted) != 0;
    const bool record_track = record_track_index(old_number) >= 0;

    {
        // Only the track record changes its place in the main chain. Its parts stay where they are
        // there and remain attached through part_next.
        const int16_t entered = enter_rt_lock();
        track->prev->next = track->next;
        track->next->prev = track->prev;
        leave_rt_lock(entered);
    }
    link_before(place, track);
    renumber_tracks(arrangement);
    // The number the track holds now (to, or to - 1 when it moved down past its old place;
    // the last number when `to` lay past the last track).
    const int16_t new_number = track->track_number;
    arrangement_link.renumber_track_mutes(arrangement, old_number, new_number);

    if (record_track && !arrangement_link.editor_window_open()) {
        arrangement_link.stop_track_recording(old_number);
        arrangement_link.make_record_slot(new_number);
    }
    // Setting the mute again under the new number also brings the flag on the track's parts into
    // line with the track's state.
    set_track_mute(was_muted, arrangement, new_number);
    arrangement_link.move_port_record_map(record_track ? 1 : 0, old_number, new_number);
    if (track->track_class == kTrackClassStylePlayer) {
        for (TrackExtension* e = track->extensions; e != nullptr; e = e->next)
            std::memcpy(&e->body[38 - 8], &new_number, sizeof new_number);
    }
    return 1;
}

void clear_track_flags(int16_t arrangement, uint8_t mask)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return;
    // This walk does not stop at the first part, so the bits are cleared in the parts and the tail
    // as well as in the tracks.
    for (TrackRecord* r = head->next; r != nullptr; r = r->next) r->flags &= static_cast<uint8_t>(~mask);
}

TrackRecord* set_track_mute_bit(bool on, int16_t arrangement, int16_t track)
{
    if (arrangement >= kSongArrangements) return nullptr;
    TrackRecord* t = get_track(track, arrangement);
    if (t == nullptr) return nullptr;
    if (on)
        t->state |= kTrackStateMuted;
    else
        t->state &= ~kTrackStateMuted;
    return t;
}

int16_t is_track_muted(int16_t arrangement, int16_t track)
{
    if (arrangement >= kSongArrangements) return 0;
    TrackRecord* t = get_track(track, arrangement);
    return t != nullptr ? static_cast<int16_t>(t->state & kTrackStateMuted) : 0;
}

// A track that does not exist counts as not muted and gives 1.
int16_t track_mute_state(int16_t arrangement, int16_t track) { return is_track_muted(arrangement, track) ? -1 : 1; }

void set_part_mute(TrackRecord* track, bool on)
{
    if (track == nullptr) return;
    // For a style player the link entry does the whole job, and the flags of the track and its
    // parts are not touched here.
    if (track->track_class == kTrackClassStylePlayer) {
        arrangement_link.set_style_part_mute(track, on);
        return;
    }
    for (TrackRecord* r = track; r != nullptr; r = r->part_next) {
        if (on)
            r->flags |= kRecordTrackMuted;
        else
            r->flags &= static_cast<uint8_t>(~kRecordTrackMuted);
    }
}

int16_t set_track_mute(bool on, int16_t arrangement, int16_t track)
{
    TrackRecord* t = set_track_mute_bit(on, arrangement, track);
    // set_track_mute_bit refuses slots from kSongArrangements up. The second lookup still finds
    // their track, so its parts are muted even though no state bit is kept.
    if (t == nullptr) t = get_track(track, arrangement);
    if (t == nullptr) return 1;
    set_part_mute(t, on);
    if (t->track_class == kTrackClassAudio && arrangement_link.audio_system_active()) arrangement_link.audio_song_changed();
    // The event goes out only while MIDI is being recorded and mute changes are to be recorded.
    // The track number is cut to seven bits, the range of a MIDI data byte.
    if (arrangement_link.midi_recording() && arrangement_link.records_mute_changes()) {
        const uint8_t event[4] = {kRecordMuteEvent, static_cast<uint8_t>(t->track_number & 0x7F),
                                  static_cast<uint8_t>(on ? 1 : 0), 0};
        arrangement_link.send_record_event(event, arrangement_link.song_position());
    }
    return 1;
}

int16_t mute_all_tracks(int16_t arrangement, bool on)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return 0;
    int16_t count = 0;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next) {
        const uint8_t c = t->track_class;
        if (c != kTrackClassMidi && c != kTrackClassDrum && c != kTrackClassGroup && c != kTrackClassStylePlayer &&
            (t->flags & kRecordGroupPart) == 0)
            continue;
        // Muting all first saves each track's own mute, and the call with `on` false brings it
        // back: a track muted beforehand stays muted, the others sound again. The calls are meant
        // to alternate, because a second muting in a row would save the mute set by the first.
        if (on) {
            if ((t->state & kTrackStateMuted) != 0)
                t->state |= kTrackStateSavedMute;
            else
                t->state &= ~kTrackStateSavedMute;
            t->state |= kTrackStateMuted;
            set_part_mute(t, true);
        } else {
            const bool saved = (t->state & kTrackStateSavedMute) != 0;
            if (saved)
                t->state |= kTrackStateMuted;
            else
                t->state &= ~kTrackStateMuted;
            t->state &= ~kTrackStateSavedMute;
            set_part_mute(t, saved);
        }
        ++count;
    }
    if (count != 0) arrangement_link.redraw(arrangement, kRedrawMuteColumn, nullptr);
    return count;
}

int16_t apply_track_states(int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kSongArrangements || arrangement_table.heads[arrangement] == nullptr ||
        arrangement_table.companions[arrangement] == nullptr)
        return 0;
    const uint8_t* c = arrangement_table.companions[arrangement];
    const bool window_flag = arrangement_link.window_first_flag(arrangement);
    for (int16_t n = 0; n < kMaxTracks; ++n) {
        TrackRecord* t = get_track(n, arrangement);
        if (t == nullptr) break;
        // The masks come in words of 32 tracks. Track 37 has range 1 and bit 5, so it reads the
        // high mute mask and words 10 to 19 of the state masks.
        const int range = n / 32;
        const uint32_t bit = 1u << (n % 32);
        int32_t state = 0;
        if ((le32_at(c + (range == 0 ? kCompanionMuteMaskLow : kCompanionMuteMaskHigh)) & bit) != 0)
            state |= kTrackStateMuted;
        if (window_flag) state |= kTrackStateWindowFlag;
        // Mask k supplies state bit k + 1, so the ten masks fill bits 1 to 10.
        for (int k = 0; k < 10; ++k)
            if ((le32_at(c + kCompanionStateMasks + 4 * (10 * range + k)) & bit) != 0) state |= 1 << (k + 1);
        // The state is replaced as a whole, so a bit set in neither the masks nor the window flag
        // is cleared.
        t->state = state;
    }
    return 1;
}

int16_t choose_part_track(TrackRecord* part, int16_t arrangement, int16_t index)
{
    TrackRecord* t = get_track(index, arrangement);
    if (t == nullptr) return index;
    // A track without a class takes a part of any kind as long as it has no parts yet; otherwise
    // the classes must agree.
    if ((t->part_next == nullptr && t->track_class == kTrackClassNone) || t->track_class == part->track_class)
        return index;
    TrackRecord* found = part->track_class == kTrackClassMidi ? find_matching_track(part, arrangement)
                                                               : find_track_of_class(part, t);
    // One past the highest index names a track that does not exist yet; new_track given this index
    // appends exactly one.
    if (found == nullptr) return static_cast<int16_t>(count_tracks(arrangement) + 1);
    return found->track_number;
}

TrackRecord* find_matching_track(TrackRecord* part, int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return nullptr;
    TrackRecord* remembered = nullptr;
    TrackRecord* lowest_match = nullptr;
    // Goes from the last track back to the first with three grades of answer. A track with the
    // part's channel and port that is free at its start wins at once. Failing that, the matching
    // track nearest the head is taken although it is occupied there, and failing that the last
    // visible track of the class. Without any track of the class the answer is null.
    for (TrackRecord* t = last_track_record(head); t != head; t = t->prev) {
        if (is_hidden_record(t) || t->track_class != part->track_class) continue;
        if (remembered == nullptr) remembered = t;
        if (t->channel != part->channel || t->port != part->port) continue;
        if (!track_has_part_at(t, part->start)) return t;
        lowest_match = t;
    }
    return lowest_match != nullptr ? lowest_match : remembered;
}

TrackRecord* find_track_of_class(TrackRecord* part, TrackRecord* near)
{
    if (part == nullptr || near == nullptr || !is_track_record(near)) return nullptr;
    auto fits = [part](TrackRecord* t) { return !is_hidden_record(t) && t->track_class == part->track_class; };
    TrackRecord* down = near;
    TrackRecord* up = near;
    // Each round goes one track down and then one up, so the nearest fitting track wins, and the
    // lower one on a tie. From track 5, with fitting tracks at 3 and 7, the answer is 7. `near`
    // itself is not tested.
    while (down != nullptr || up != nullptr) {
        if (down != nullptr) {
            down = down->next != nullptr && is_track_record(down->next) ? down->next : nullptr;
            if (down != nullptr && fits(down)) return down;
        }
        if (up != nullptr) {
            // A record whose own prev is null is the head, so the upward search ends before
            // offering it.
            up = up->prev != nullptr && up->prev->prev != nullptr ? up->prev : nullptr;
            if (up != nullptr && fits(up)) return up;
        }
    }
    return nullptr;
}

void split_mixed_tracks(int16_t arrangement)
{
    if (head_of_arrangement(arrangement) == nullptr) return;
    // Indexed by track class: all stray parts of one class share one new track, which is made when
    // the first of them turns up.
    TrackRecord* made[4] = {};
    const int32_t names[4] = {0, kTextSplitMidiTrack, kTextSplitDrumTrack, kTextSplitMixerTrack};
    bool handled = false;
    // Deleting a part may free a group and its group parts, so deletions wait for the walk's end.
    std::vector<TrackRecord*> unplaceable;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        TrackRecord* track = track_of_part(p);
        if (track == p || p->track_class == track->track_class) return;
        handled = true;
        const uint8_t c = p->track_class;
        if (c < kTrackClassMidi || c > kTrackClassDeviceMixer) {
            unplaceable.push_back(p);
            return;
        }
        if (made[c] == nullptr) {
            // One above the highest index makes new_track add a single track at the end. If that
            // fails, the part stays on its old track.
            made[c] = new_track(p, arrangement, static_cast<int16_t>(count_tracks(arrangement) + 1));
            if (made[c] == nullptr) return;
            std::memset(made[c]->name, 0, kTrackNameBytes);
            // The name was zeroed first and the copy stops one byte short, so even a text that is
            // too long ends with a zero.
            std::strncpy(made[c]->name, get_message_text(names[c]), kTrackNameBytes - 1);
            if (c == kTrackClassDeviceMixer) made[c]->pan = 0;
        }
        TrackRecord* t = made[c];
        if (c == kTrackClassDeviceMixer) p->pan = 0;
        // out of the old track's chain, into the new one's by start
        TrackRecord* after = t;
        while (after->part_next != nullptr && after->part_next->start <= p->start) after = after->part_next;
        const int16_t entered = enter_rt_lock();
        // The part_back of a track's first part is the track record itself, so it can be written
        // through without a test. The part keeps its place in the main chain; only its track links
        // change.
        p->part_back->part_next = p->part_next;
        if (p->part_next != nullptr) p->part_next->part_back = p->part_back;
        p->part_back = after;
        p->part_next = after->part_next;
        if (p->part_next != nullptr) p->part_next->part_back = p;
        after->part_next = p;
        leave_rt_lock(entered);
        p->track_number = t->track_number;
    });
    // A part no track can hold leaves the arrangement; its data goes with it unless others use it.
    for (TrackRecord* p : unplaceable) delete_part(p, arrangement);
    if (handled) arrangement_link.show_warning(get_message_text(kTextPartsMovedToTracks));
    arrangement_link.finish_arrangement(arrangement);
}

void drop_redundant_settings(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next) {
        if (t->track_class != kTrackClassMidi || t->part_next == nullptr) continue;
        TrackRecord* first = t->part_next;
        // The reference parts and whether the setting they send still holds at their end:
        // a part whose own events change it ends with another value (its end_program).
        TrackRecord* program_ref = first;
        bool program_holds = first->end_program == -1 || first->end_program == first->program;
        TrackRecord* volume_ref = first;
        bool volume_holds = first->end_volume == -1 || first->end_volume == first->volume;
        TrackRecord* pan_ref = first;
        // This follows the main chain, not the track's own part list, so the parts compared may
        // lie on other tracks as long as class, channel, port and device agree.
        for (TrackRecord* q = next_similar_part(first); q != nullptr; q = next_similar_part(q)) {
            // With the same bank and no end_program, programs 5, 5, 7, 7 become 5, -1, 7, -1. If
            // the first part starts with 5 and ends with 9, program_holds is false, so the second
            // keeps its 5 and becomes the reference. A part with no program, bank or end value
            // leaves the reference alone.
            if (q->program == program_ref->program && q->bank_lsb == program_ref->bank_lsb &&
                q->bank_msb == program_ref->bank_msb && program_holds) {
                // a part that changes the program inside keeps the next one's program change,
                // and its end_program, so that the next pass (every renumbering, every load of
                // the saved song) still sees the change and drops nothing more
                program_holds = q->end_program == -1 || q->end_program == q->program;
                if (program_holds) q->end_program = -1;
                q->program = q->bank_lsb = q->bank_msb = -1;
            } else if (q->program != -1 || q->bank_lsb != -1 || q->bank_msb != -1 || q->end_program != -1) {
                program_ref = q;
                program_holds = q->end_program == -1 || q->end_program == q->program;
            }
            if (q->volume == volume_ref->volume && volume_holds) {
                // The end value is compared before the volume is set to -1, since afterwards there
                // would be nothing left to compare it with.
                volume_holds = q->end_volume == -1 || q->end_volume == q->volume;
                if (volume_holds) q->end_volume = -1;
                q->volume = -1;
            } else if (q->volume != -1 || q->end_volume != -1) {
                volume_ref = q;
                volume_holds = q->end_volume == -1 || q->end_volume == q->volume;
            }
            // Pan has no end value, so it is compared only with the last part that set one: 3, 3,
            // -1, 3 becomes 3, -1, -1, -1. A part without a pan does not become the reference.
            if (q->pan == pan_ref->pan)
                q->pan = -1;
            else if (q->pan != -1)
                pan_ref = q;
        }
    }
}

void convert_mixer_parts(int16_t arrangement)
{
    for_each_arrangement_part(arrangement, [](TrackRecord* p) {
        if (is_hidden_record(p) || p->track_class != kTrackClassDeviceMixer) return;
        // In device-mixer parts pan holds the device number, which convert_mixer_part passes to
        // the mixer. Parts above 8 only lose their program, those below 8 are left as they are,
        // and only those at exactly 8 go on to the conversion.
        if (p->pan > kMixerPanConvert) {
            p->program = -1;
            return;
        }
        // Parts marked as sharing data are left out, because the conversion swaps the stream and
        // frees the old one. Parts that already hold value events are left out so that a repeated
        // call does not convert them again.
        if (p->pan != kMixerPanConvert || p->data == nullptr || (p->flags & kRecordSharesData) != 0 ||
            is_group_record(p) || holds_mixer_values(p))
            return;
        // The result can be ignored: after a failure the part still has its old events, and a
        // later call finds it unconverted.
        convert_mixer_part(p);
    });
}

TrackExtension* add_track_extension(TrackRecord* track)
{
    if (track == nullptr) return nullptr;
    if (is_part_record(track)) {
        arrangement_link.show_warning(get_message_text(kTextExtensionOnPart));
        return nullptr;
    }
    if (out_of_memory != 0) return nullptr;
    auto* e = static_cast<TrackExtension*>(pool_alloc(track_extension_pool));
    if (is_dummy(e)) return nullptr;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    if (track->extensions == nullptr) {
        // The first extension's prev leads back to the track record under a cast, so a backward
        // walk must stop there and not read it as an extension.
        e->prev = reinterpret_cast<TrackExtension*>(track);
        track->extensions = e;
    } else {
        // New extensions go to the end, which keeps the list in the order of the calls.
        TrackExtension* last = track->extensions;
        while (last->next != nullptr) last = last->next;
        e->prev = last;
        last->next = e;
    }
    return e;
}

int16_t record_track_index(int16_t track_number)
{
    // Negative numbers are ruled out, as an entry of -1 would otherwise match the -1 that the tail
    // sentinel carries as its track number.
    for (int16_t i = 0; i < 4; ++i)
        if (slot_record_state.record_tracks[i] == track_number && track_number >= 0) return i;
    return -1;
}
