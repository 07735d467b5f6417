/*
 * Plays the current arrangement between the left and right locators through a private player list
 * and keeps what the players would have sent as the data of a new part. mixdown_to_part checks the
 * track, gets the data from render_arrangement_range or, for an audio track, from the linked audio
 * functions, and then builds and inserts the part. The render fills the players in blocks and
 * takes their pending nodes off tick by tick, and output_node_to_packed turns them into packed
 * records. Chase on locate is switched off meanwhile, and each exit after that point must put the
 * saved value back.
 */
#include "sequencer/part_mixdown.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sequencer/chase.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/windows/message_boxes.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

namespace {

constexpr int32_t kStep = 48;
constexpr int32_t kFillAhead = 96;
constexpr uint8_t kAnyChannel = 0xFF;

// While these defaults stand, mixdown_audio_range answers 0, so mixdown_to_part gives up on an
// audio track without making a part.
constexpr MixdownLinks default_mixdown_links()
{
    MixdownLinks l{};
    l.begin_undo = [](const char*) {};
    l.show_warning = [](const char* text) { show_warning(text); };
    l.mixdown_audio_range = [](int32_t, int32_t, const TrackRecord*, const void**) -> int16_t { return 0; };
    l.make_part_audio_events = [](TrackRecord*, const void*) -> int16_t { return 0; };
    l.set_redraw = [](uint8_t) {};
    return l;
}

// The position is held between 0 and kEndOfPart - 1, so an event can't take the end position.
// data2 is stored unmasked because callers pass 0xFF for a message without a second data byte.
PackedEvent event_record(uint8_t data1, int32_t position, uint8_t status, uint8_t data2)
{
    PackedEvent e{};
    e.data1 = data1 & 0x7F;
    set_packed_position(e, std::clamp<int32_t>(position, 0, kEndOfPart - 1));
    e.status = status;
    e.data2 = data2;
    return e;
}

// Continuation records of 0xF0 and five bytes from `bytes` up to a byte with bit 7 set
// (written as 0xF7), or all `count` bytes of copied long data.
PackedEvent* put_message_bytes(PackedEvent* w, const uint8_t* bytes, int32_t limit)
{
    // Bytes 1 to 6 followed by 0xF7 give two records: 0xF0 with 1 to 5, then 0xF0 with 6, the end
    // byte and three zeros. Once ended is set, no further input byte is read.
    bool ended = false;
    for (int32_t i = 0; i < limit && !ended && w != nullptr; i += 5) {
        PackedEvent c{};
        auto* b = reinterpret_cast<uint8_t*>(&c);
        b[0] = 0xF0;
        for (int k = 0; k < 5; ++k) {
            if (ended || i + k >= limit) {
                b[1 + k] = 0;
                continue;
            }
            const uint8_t v = bytes[i + k];
            if ((v & 0x80) != 0) {
                b[1 + k] = kSysexEnd;
                ended = true;
            } else {
                b[1 + k] = v;
            }
        }
        w = put_packed(w, c);
    }
    return w;
}

bool is_controller_status(uint8_t s) { return (s & 0xF0) == 0xB0; }

// The sentinels point at each other inside the list object, so a linked list must not be copied or
// moved. Walks start at head.next and stop at the node whose next is null, which is the tail.
void link_list(PlayerList& list)
{
    list.head = TrackPlayer{};
    list.tail = TrackPlayer{};
    list.head.next = &list.tail;
    list.tail.prev = &list.head;
    list.head.order = kHeadOrder;
    list.tail.order = kTailOrder;
    list.head.nextDue = list.tail.nextDue = kNever;
    list.head.listHead = list.tail.listHead = &list.head;
}

// With kPlayerAbsolute set, queued nodes carry song positions instead of output clock times. The
// flag also keeps fill_player from removing finished players, which is why the render loop unlinks
// them itself. A fill can add players, so the marking is repeated after each one.
void mark_all(PlayerList& list)
{
    for (TrackPlayer* p = list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        p->flags = static_cast<int16_t>(p->flags | kPlayerAbsolute);
}

}  // namespace

constinit MixdownLinks mixdown_links = default_mixdown_links();
void reset_mixdown_links() { mixdown_links = default_mixdown_links(); }

// The word holds status, data 1 and data 2 from the lowest byte up; the port in the top byte is
// not stored.
PackedEvent* output_node_to_packed(const OutputNode* node, PackedEvent* w, int32_t pos)
{
    const uint8_t s = static_cast<uint8_t>(node->word);
    const uint8_t d1 = static_cast<uint8_t>(node->word >> 8);
    const uint8_t d2 = static_cast<uint8_t>(node->word >> 16);
    if (s >= 0x80 && s <= 0x8F) return w;   // notes carry their lengths
    if (s < 0x80) return put_packed(w, event_record(d1, pos, s, 0xFF));
    if (s >= 0x90 && s <= 0x9F) {
        w = put_packed(w, event_record(d1, pos, s, d2));
        if (w == nullptr) return nullptr;
        // For a note the data field is no pointer: queue_absolute_event packs the length into its
        // low 16 bits. A length of 384 (0x0180) is stored as 0x80, then 0x01.
        const auto length = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node->data) & 0xFFFF);
        PackedEvent c{};
        c.data1 = kContinuationMark;
        c.position[1] = static_cast<uint8_t>(length);
        c.position[2] = static_cast<uint8_t>(length >> 8);
        return put_packed(w, c);
    }
    if ((s >= 0xC0 && s <= 0xDF)) return put_packed(w, event_record(d1, pos, s, 0xFF));
    if (s < 0xF0) return put_packed(w, event_record(d1, pos, s, d2));
    const auto* bytes = static_cast<const uint8_t*>(node->data);
    if (s == 0xF2 && bytes != nullptr) {   // a multi-message event
        if (is_controller_status(bytes[0])) {
            // Up to three controllers under the one status; the later ones while data follows.
            w = put_packed(w, event_record(bytes[1], pos, bytes[0], bytes[2] & 0x7F));
            // The first pair is written without a check; a later one needs bit 7 clear in its
            // controller number. The bytes B0 01 40 02 20 FF therefore give two events, controller
            // 1 with 0x40 and controller 2 with 0x20.
            for (int i = 1; i < 3 && w != nullptr && (bytes[1 + 2 * i] & 0x80) == 0; ++i)
                w = put_packed(w, event_record(bytes[1 + 2 * i], pos, bytes[0], bytes[2 + 2 * i] & 0x7F));
            return w;
        }
        w = put_packed(w, event_record(0, pos, 0xF0, 0xFF));
        return w != nullptr ? put_message_bytes(w, bytes, 0x7FFF) : nullptr;
    }
    w = put_packed(w, event_record(0, pos, 0xF0, 0xFF));
    if (w == nullptr || bytes == nullptr) return w;
    // The node's long data: its continuation records after the event record.
    const auto* chain = static_cast<const PackedEvent*>(node->data);
    // The first record that is not a continuation belongs to something else, so it ends the copy.
    for (const PackedEvent* r = chain; r != nullptr && w != nullptr && is_continuation(*r);
         r = packed_next(const_cast<PackedEvent*>(r)))
        w = put_packed(w, *r);
    return w;
}

int16_t render_arrangement_range(PackedEvent* out)
{
    if (current_arrangement < 0 || arrangement_table.heads[current_arrangement] == nullptr) return -1;
    const TransportBlock& b = live_transport_block();
    // Copies, because b refers to the live transport block: the range must stay the same for the
    // whole render.
    const int32_t left = b.left, right = b.right;
    const int16_t savedChase = chase_on_locate.exchange(0);
    PlayerList list;
    link_list(list);
    PlayEvent root{};
    root.kind = kKindRoot;
    root.refPos = left;
    root.object = arrangement_table.heads[current_arrangement];
    TrackPlayer* r = create_player(&list.head, &root);
    if (r != nullptr) r->order = kTailOrder;
    mark_all(list);
    bool failed = r == nullptr;
    PackedEvent* w = out;
    // Each round reads 96 ticks ahead but gives out 48, so with left 0 the first round fills to 96
    // and takes ticks 0 to 47, and the second fills to 144.
    for (int32_t p = left; p < right && !failed; p += kStep) {
        fill_player_list(list.head.next, p + kFillAhead);
        mark_all(list);
        for (int32_t i = 0; i < kStep && !failed; ++i) {
            const int32_t at = p + i;
            for (TrackPlayer* q = list.head.next; q != nullptr && q->next != nullptr;) {
                // Read before q is handled, since q may be freed further down.
                TrackPlayer* next = q->next;
                while (q->pending != nullptr && q->pending->time <= at) {
                    OutputNode* n = q->pending;
                    // The event is written at the tick being handled, not at n->time, so an
                    // overdue node lands on the current tick. The last round can run past right;
                    // its nodes are freed without being written.
                    if (at < right) w = output_node_to_packed(n, w, at - left);
                    const int16_t entered = enter_rt_lock();
                    // pendingTail and insertAfter must not keep pointing at the freed node,
                    // because insert_pending starts its search from them.
                    q->pending = n->next;
                    if (q->pending == nullptr) q->pendingTail = nullptr;
                    if (q->insertAfter == n) q->insertAfter = nullptr;
                    free_output_node(n);
                    leave_rt_lock(entered);
                    if (w == nullptr || out_of_memory != 0) {
                        failed = true;
                        break;
                    }
                }
                if (failed) break;
                q->nextDue = q->pending != nullptr ? q->pending->time : kNever;
                // kPlayerRemoved makes the flush happen once. Nodes still pending after it are
                // taken on later ticks, and the player leaves the list when none remain. The root
                // stays until the list is freed.
                if (q->endPos < at && (q->flags & kPlayerRemoved) == 0) {
                    q->flags |= kPlayerRemoved;
                    flush_player(q, at);
                }
                if (q->pending == nullptr) {
                    q->flags |= kPlayerIdle;
                    if ((q->flags & kPlayerRemoved) != 0 && q->kind != kKindRoot) {
                        const int16_t entered = enter_rt_lock();
                        q->prev->next = q->next;
                        q->next->prev = q->prev;
                        leave_rt_lock(entered);
                        free_player(q);
                    }
                }
                q = next;
            }
        }
    }
    if (!failed) {
        // Written on success alone; after a failure the stream has no end record and the caller
        // must discard it.
        PackedEvent end{};
        set_end_record(end);
        failed = put_packed(w, end) == nullptr;
    }
    free_player_list(list.head.next);
    chase_on_locate.store(savedChase);
    return failed ? int16_t{-1} : int16_t{1};
}

int16_t mixdown_to_part(TrackRecord* track)
{
    const TransportBlock& b = live_transport_block();
    if (track == nullptr || b.left >= b.right || current_arrangement < 0 || is_time_locked(track)) return 0;
    const bool audio = track->track_class == kTrackClassAudio;
    if (track->track_class != kTrackClassMidi && !audio) {
        mixdown_links.show_warning(get_message_text(kTextMixdownTracks));
        return 0;
    }
    const int16_t savedChase = chase_on_locate.exchange(0);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    const void* segment = nullptr;
    int16_t rendered = -1;
    if (data != nullptr)
        rendered = audio ? (mixdown_links.mixdown_audio_range(b.left, b.right, track, &segment) == 1 ? int16_t{1} : int16_t{-1})
                         : render_arrangement_range(data);
    mixdown_links.begin_undo(get_message_text(kTextMixdown));
    TrackRecord* part = rendered == 1 ? alloc_track() : nullptr;
    if (part == nullptr) {
        if (data != nullptr) free_packed_data(block_of_payload(data));
        chase_on_locate.store(savedChase);
        return 0;
    }
    *part = *track;
    // The copy above also brought the track's own links, extensions and edit slot, which would tie
    // the part to the track's neighbours and data.
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    part->state = 0;
    part->edit_slot = kNoEditSlot;
    // A MIDI part plays on any channel; an audio part keeps the track's device and channel.
    part->track_class = audio ? kTrackClassAudio : kTrackClassMidi;
    // Stored as int8_t this is -1. transform_event replaces an event's channel only when the
    // part's channel is 0 or more, so the caught channels survive.
    if (!audio) part->channel = static_cast<int8_t>(kAnyChannel);
    std::memset(part->name, 0, sizeof part->name);
    std::strncpy(part->name, get_message_text(kTextMixdown), kTrackNameBytes - 1);
    part->start = b.left;
    part->length = b.right - b.left;
    part->data = data;
    // last_block must name the final block of the stream; the chain ends at a null link or at
    // dummy_block.
    EventBlock* last = block_of_payload(data);
    while (last->forward != nullptr && last->forward != &dummy_block) last = last->forward;
    part->last_block = last;
    part->undo_flags = kUndoAdded;
    part->flags &= static_cast<uint8_t>(~(kRecordSharesData | kRecordInEditSlot | kRecordGroupPart));
    if (audio && mixdown_links.make_part_audio_events(part, segment) != 1) {
        // The stream is detached before the record is freed, so the explicit free below is the
        // only one. The same holds for the failure after set_part_track.
        part->data = nullptr;
        free_track_record(part);
        free_packed_data(block_of_payload(data));
        chase_on_locate.store(savedChase);
        return 0;
    }
    if (set_part_track(part, current_arrangement, track->track_number, b.left) == 0) {
        part->data = nullptr;
        free_track_record(part);
        free_packed_data(block_of_payload(data));
        chase_on_locate.store(savedChase);
        return 0;
    }
    sync_part_player(part);
    scan_part_end(part, false);
    restart_part_playback(part);
    if (audio) mixdown_links.set_redraw(0x20);
    chase_on_locate.store(savedChase);
    return 1;
}
