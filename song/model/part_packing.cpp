/*
 * Converts track events between the linked nodes of an edit slot and the packed records that a
 * part keeps in chained blocks. In packed form an event record is followed by its continuation
 * records, and one end record closes the stream, so code that walks or copies a stream must keep
 * an event and its continuations together. pack_event_list writes nodes out through Writer,
 * unpack_event reads them back one by one, and the routines between them seek, copy, merge and
 * shift packed streams directly. Long data lives in a separate stream for each slot, whose first
 * block and write cursor sit in the slot's tail node. A refused block sets out_of_memory.
 */
#include "song/model/part_packing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/time/tempo_map.h"

// One bit per high nibble of the status: merge_event_streams drops the events whose bit is clear.
// Status 0x90 tests bit 9, and clearing bit 11 would leave out the 0xB0 controllers.
uint16_t event_kind_mask = 0xFFFF;
EventBlock* block_chain_table[kBlockChainEntries] = {};

namespace {

int32_t audio_end_at_position(const PackedEvent* record, const TrackRecord*) { return packed_position(*record); }
bool never_removed(const PackedEvent*, const TrackRecord*) { return false; }
void no_derived(TrackRecord*) {}
bool accept_all(const PackedEvent*, const void*) { return true; }

// Both directions answer event records: going back, continuation records are passed over, and null
// means that no event lies in front.
PackedEvent* default_step(PackedEvent* record, const TrackRecord*, int16_t direction)
{
    if (direction >= 0) return next_packed_event(record);
    for (PackedEvent* r = packed_prev(record); r != nullptr; r = packed_prev(r))
        if (!is_continuation(*r)) return r;
    return nullptr;
}

constexpr PackingLink kDefaultPackingLink{audio_end_at_position, never_removed, no_derived, accept_all, default_step};

uint8_t* bytes_of(PackedEvent& e) { return reinterpret_cast<uint8_t*>(&e); }
const uint8_t* bytes_of(const PackedEvent& e) { return reinterpret_cast<const uint8_t*>(&e); }

bool is_note_status(uint8_t status) { return status >= 0x80 && status <= 0x9F; }
bool is_note_off_status(uint8_t status) { return status >= 0x80 && status <= 0x8F; }
bool is_value_kind(uint8_t status) { return status >= kKindValueFirst && status <= kKindValueLast; }
bool time_locked(const TrackRecord* part) { return (part->flags88 & kRecordTimeLocked) != 0; }
bool is_group_part(const TrackRecord* part)
{
    return (part->flags & kRecordGroupPart) != 0 || part->track_class == kTrackClassGroup;
}

// The value covers bytes 2 to 5 of the record, which need not be aligned for a uint32_t, hence the
// memcpy. value_of must read the same bytes.
void set_value(PackedEvent& e, uint32_t value) { std::memcpy(bytes_of(e) + 2, &value, 4); }
uint32_t value_of(const PackedEvent& e)
{
    uint32_t v;
    std::memcpy(&v, bytes_of(e) + 2, 4);
    return v;
}

PackedEvent continuation_record(uint8_t byte0)
{
    PackedEvent e{};
    e.data1 = byte0;
    return e;
}

// Positions stay 24 bits wide and never become the end marker.
int32_t shifted_position(int32_t position, int32_t shift)
{
    // The mask wraps negative sums: position 4 with shift -10 becomes 0xFFFFFA. Callers must
    // therefore keep such events out beforehand, as left_in_list does. A result equal to
    // kEndOfPart would read as the end record and hide everything behind it, so it moves one tick
    // down.
    const int32_t p = (position + shift) & 0xFFFFFF;
    return p == kEndOfPart ? kEndOfPart - 1 : p;
}

// Sequential writer over put_packed that remembers its last record, so that a refused
// block can end the data readable.
struct Writer {
    PackedEvent* at;
    PackedEvent* last = nullptr;
    bool failed = false;

    bool put(const PackedEvent& record)
    {
        // A null cursor refuses the record without setting failed. Functions that return the
        // cursor still answer null then, because it never moves.
        if (failed || at == nullptr) return false;
        PackedEvent* after = put_packed(at, record);
        if (after == nullptr) {
            failed = true;
            // The last record written is given up to become the end record, so the stream stays
            // readable but loses that record.
            if (last != nullptr) set_end_record(*last);
            return false;
        }
        // put_packed may have moved on to a new block, so the place of the record follows from the
        // position it returned, not from the old cursor.
        last = after - 1;
        at = after;
        return true;
    }
    // Writes the end record and answers it (the last readable record after a failure).
    PackedEvent* end()
    {
        PackedEvent e;
        set_end_record(e);
        put(e);
        return last;
    }
};

// Copies the event record at r with its continuation records; the record behind them.
PackedEvent* copy_event(Writer& w, PackedEvent* r, int32_t shift)
{
    PackedEvent e = *r;
    set_packed_position(e, shifted_position(packed_position(e), shift));
    w.put(e);
    PackedEvent* s = packed_next(r);
    // A refusal ends the copying, and the next loop only carries s past the remaining
    // continuations. The caller thus gets an event record or null in either case.
    while (s != nullptr && is_continuation(*s) && !w.failed) {
        w.put(*s);
        s = packed_next(s);
    }
    while (s != nullptr && is_continuation(*s)) s = packed_next(s);
    return s;
}

// The first event record at or after r (r itself when it is one).
PackedEvent* event_from(PackedEvent* r)
{
    while (r != nullptr && is_continuation(*r)) r = packed_next(r);
    return r;
}

// The tail node of a slot's list doubles as the anchor of its long-data stream: long_first_block
// is the first block, and long_data is the next write position, not the start of any data.
EventNode* slot_tail(int16_t slot) { return get_list_tail(slot); }
PackedEvent* slot_cursor(int16_t slot) { return reinterpret_cast<PackedEvent*>(slot_tail(slot)->long_data); }
void set_slot_cursor(int16_t slot, PackedEvent* at) { slot_tail(slot)->long_data = reinterpret_cast<uint8_t*>(at); }

// Starts the slot's long-data stream when absent; its write cursor, null when refused.
PackedEvent* ensure_slot_stream(int16_t slot)
{
    EventNode* tail = slot_tail(slot);
    if (tail->long_first_block == nullptr || tail->long_data == nullptr) {
        PackedEvent* first = new_packed_stream(kPurposeLongData);
        if (first == nullptr) return nullptr;
        tail->long_first_block = block_of_payload(first);
        tail->long_data = reinterpret_cast<uint8_t*>(first);
    }
    return slot_cursor(slot);
}

// The write position itself, or the first record of a new block when it is a link slot.
PackedEvent* writable(PackedEvent* at)
{
    if (at == nullptr || at->data1 != kForwardLinkMark) return at;
    // The link slot lies at forward_link inside its block, so subtracting that offset gives the
    // block itself.
    auto* block = reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(at) - offsetof(EventBlock, forward_link));
    EventBlock* next = next_event_block(block);
    if (next == &dummy_block) {
        out_of_memory = 1;
        return nullptr;
    }
    clear_block_payload(next);
    return reinterpret_cast<PackedEvent*>(next->payload);
}

// This is an event record, not a continuation, so it stops every loop that follows a chain while
// is_continuation holds.
PackedEvent stop_record(int32_t position)
{
    PackedEvent e{};
    set_packed_position(e, position);
    return e;
}

bool holds_end_byte(const PackedEvent& e)
{
    const uint8_t* b = bytes_of(e);
    for (int i = 1; i < 6; ++i)
        if (b[i] == kLongDataEnd) return true;
    return false;
}

// Appends long-data records (bytes ended by 0xFF) and a stop record to a slot's stream.
PackedEvent* store_bytes(const uint8_t* bytes, int16_t slot, uint8_t marker)
{
    // The cursor is resolved before writing because this address is returned as the start of the
    // string, and a link slot would not be readable as data.
    PackedEvent* at = writable(ensure_slot_stream(slot));
    if (at == nullptr) return nullptr;
    Writer w{at};
    bool ended = false;
    // Each record takes five bytes, and the input must contain a 0xFF because nothing else ends
    // the loop. A string of seven bytes including its 0xFF fills two records, the second padded
    // with three more 0xFF.
    for (std::size_t i = 0; !ended;) {
        PackedEvent e = continuation_record(continuation_byte(marker));
        uint8_t* b = bytes_of(e);
        for (int k = 1; k < 6; ++k) {
            if (ended) {
                b[k] = kLongDataEnd;
                continue;
            }
            b[k] = bytes[i++];
            ended = b[k] == kLongDataEnd;
        }
        if (!w.put(e)) return nullptr;
    }
    if (!w.put(stop_record(kStoredStringStop))) return nullptr;
    // The cursor moves only when the string and its stop record are both in, so after a refusal
    // the next string starts at the old cursor again.
    set_slot_cursor(slot, w.at);
    return at;
}

// A text that an offset attribute in front of it continues (the score's texts) keeps its
// characters behind its record, ended by the end byte (alone when it has none).
constexpr uint8_t kChainedTextStatus = 1;
bool put_chained_text(Writer& w, const EventNode* text)
{
    if (text->long_data != nullptr) {
        PackedEvent* s = reinterpret_cast<PackedEvent*>(text->long_data);
        for (; s != nullptr && is_continuation(*s); s = packed_next(s)) {
            if (!w.put(*s)) return false;
            if (holds_end_byte(*s)) return true;
        }
    }
    // Reached when there is no text or its chain ran out before an end byte. Reading back needs
    // that byte, since copy_long_chain uses it to tell the text from the records of the event's
    // further nodes.
    PackedEvent e = continuation_record(continuation_byte(0));
    uint8_t* b = bytes_of(e);
    for (int k = 1; k < 6; ++k) b[k] = kLongDataEnd;
    return w.put(e);
}

// Packs the nodes first..last of one event; false when the pool ran out.
bool pack_event(Writer& w, EventNode* first, EventNode* last, TrackRecord* part, int32_t shift)
{
    // The order written is the event record, the time record in a time-locked part, the note,
    // value or long-data records, and then one record for each further node with its text, if any.
    // unpack_event takes them in this same order, so the two must change together.
    const uint8_t status = first->status;
    const bool locked = time_locked(part);
    const int32_t position = shifted_position(first->position, shift);
    PackedEvent e{};
    e.data1 = static_cast<uint8_t>(first->data1 & 0x7F);
    set_packed_position(e, position);
    e.status = status;
    // A value note is stored as a note-off note of length 0xFFFF with its value in the record
    // behind. unpack_event gives it back as a note-off pair of nodes, not as kKindValueNote.
    if (status == kKindValueNote) e.status = 0x80;
    // In a time-locked part these two kinds are stored two lower, with their value where other
    // events have the time record. unpack_event adds the 2 back.
    if (locked && (status == kKindLockedHigh || status == kKindLockedHigh + 1))
        e.status = static_cast<uint8_t>(status - 2);
    // data2 has seven bits, and bit 7 carries kNodeData2High: 0x40 with the flag set is stored as
    // 0xC0.
    e.data2 = static_cast<uint8_t>((first->data2 & 0x7F) | ((first->flags & kNodeData2High) ? 0x80 : 0));
    if (!w.put(e)) return false;

    const bool note = is_note_status(status) || status == kKindValueNote;
    if (locked) {
        PackedEvent t = continuation_record(kContinuationMark);
        if (status == kKindLockedHigh || status == kKindLockedHigh + 1) {
            set_value(t, first->long_value);
        } else {
            // The time is taken at the song position, so the stored records depend on part->start
            // and on the tempo map as they are now. If either changes, the times in the packed
            // data no longer match its ticks.
            const int32_t at = position + part->start;
            const int32_t time = song_time.ticks_to_time(at);
            if (note && status != kKindValueNote && first->length != 0xFFFF) { // 0xFFFF: a value note
                const int32_t span = song_time.ticks_to_time(at + first->length) - time;
                // The length in time has 16 bits in the record, so a span of 70000 is stored as
                // 65535 instead of wrapping to 4464.
                const uint16_t s = static_cast<uint16_t>(std::clamp(span, 0, 0xFFFF));
                t.position[0] = static_cast<uint8_t>(s);
                t.position[1] = static_cast<uint8_t>(s >> 8);
            }
            t.position[2] = static_cast<uint8_t>(time);
            t.status = static_cast<uint8_t>(time >> 8);
            t.data2 = static_cast<uint8_t>(time >> 16);
        }
        if (!w.put(t)) return false;
    }
    if (status == kKindValueNote) {
        PackedEvent n = continuation_record(kContinuationMark);
        n.position[1] = n.position[2] = 0xFF;
        PackedEvent v = continuation_record(kContinuationMark);
        set_value(v, first->long_value);
        if (!w.put(n) || !w.put(v)) return false;
    } else if (note) {
        const uint16_t attribute = first->note_attribute;
        const uint16_t value = static_cast<uint16_t>(first->value);
        // The attribute is split: its low 6 bits go into data1 and the next 4 into the high nibble
        // of status, so 0x155 is stored as 0x15 and 5. The value keeps 12 bits: -3 becomes 0xFFD,
        // with 0xF in the low nibble of status and 0xFD in data2. Values outside -2048 to 2047 do
        // not survive.
        PackedEvent n = continuation_record(static_cast<uint8_t>(kContinuationMark | (attribute & 0x3F)));
        n.position[0] = first->data3;
        n.position[1] = static_cast<uint8_t>(first->length);
        n.position[2] = static_cast<uint8_t>(first->length >> 8);
        n.status = static_cast<uint8_t>((((attribute >> 6) & 0xF) << 4) | ((value >> 8) & 0xF));
        n.data2 = static_cast<uint8_t>(value);
        if (!w.put(n)) return false;
        // A note-off note is read back with a value record behind its note record.
        if (is_note_off_status(status) && first == last) {
            if (!w.put(continuation_record(kContinuationMark))) return false;
        }
    } else if (is_value_kind(status)) {
        PackedEvent v = continuation_record(kContinuationMark);
        set_value(v, first->long_value);
        if (!w.put(v)) return false;
    } else if (is_long_data_kind(status) && first->long_data != nullptr) {
        // The slot's stream closes a chain with a stop record, which ends this copy without being
        // written itself.
        for (PackedEvent* s = reinterpret_cast<PackedEvent*>(first->long_data); s != nullptr && is_continuation(*s);
             s = packed_next(s))
            if (!w.put(*s)) return false;
    }
    for (EventNode* c = first; c != last;) {
        c = c->next;
        PackedEvent r = continuation_record(continuation_byte(c->data1));
        r.status = c->status;
        r.data2 = static_cast<uint8_t>(c->data2 & 0x7F);
        // For the second node of a note-off note this makes the value record. It has to come last
        // because set_value writes over bytes filled just above.
        if (is_note_off_status(c->status)) set_value(r, c->long_value);
        if (!w.put(r)) return false;
        if (c->status == kChainedTextStatus && !put_chained_text(w, c)) return false;
    }
    return true;
}

// Whether pack_event_list leaves the event in the list.
bool left_in_list(const EventNode* node, const TrackRecord* part, int32_t shift, int32_t end)
{
    // `end` is compared with the position before the shift, the other limits with the position
    // after it, in 64 bits so that the sum cannot overflow. A node at 100 with shift -200 would
    // land below 0 and stays in the list.
    return node->part != part || node->position >= end || int64_t{node->position} + shift < 0 ||
           int64_t{node->position} + shift >= kEndOfPart || (node->flags & kNodeHidden) != 0;
}

EventNode* new_node()
{
    EventNode* node = new_event_node();
    if (is_dummy(node) || out_of_memory != 0) return nullptr;
    // unpack_event fills only what the record carries and adds flags with |=, so the rest of the
    // node must start as zero.
    std::memset(node, 0, sizeof *node);
    return node;
}

// Nodes carry song positions, packed records positions within the part: 96 in a part that starts
// at 384 becomes 480, and packing with a shift of -384 gives 96 again. The clamp keeps the node
// below the position of the tail sentinel.
int32_t node_position(int32_t stored, const TrackRecord* part)
{
    const int64_t p = int64_t{stored} + part->start;
    return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN + 2, kTailSentinelStart - 1));
}

// Copies a long-data chain of part data into the slot's stream behind an empty string;
// the record of part data behind the chain.
PackedEvent* unpack_long_data(EventNode* node, PackedEvent* chain, int16_t slot, bool text)
{
    static const uint8_t kEmpty[] = {kLongDataEnd};
    PackedEvent* after = chain;
    if (store_bytes(kEmpty, slot, 0) == nullptr) return nullptr;
    // The empty string may have filled its block and left the cursor on a link slot, so the cursor
    // is resolved again before its address goes into the node.
    PackedEvent* at = writable(slot_cursor(slot));
    if (at == nullptr) return nullptr;
    node->long_data = reinterpret_cast<uint8_t*>(at);
    // A text stops at its end byte because records of further nodes may follow it within the same
    // event. Other long data runs through all the continuation records.
    PackedEvent* end = text ? copy_long_chain(chain, at, &after) : copy_continuations(chain, at, &after);
    if (end == nullptr) return after;
    Writer w{end};
    if (w.put(stop_record(kLongEntryStop))) set_slot_cursor(slot, w.at);
    // Damaged text chains without their end byte are passed over to the next event.
    while (after != nullptr && is_continuation(*after)) after = packed_next(after);
    return after;
}

} // namespace

PackingLink packing_link = kDefaultPackingLink;
void reset_packing_link() { packing_link = kDefaultPackingLink; }

void set_end_record(PackedEvent& e)
{
    e = PackedEvent{};
    set_packed_position(e, kEndOfPart);
}

PackedEvent* new_packed_stream(uint16_t purpose)
{
    EventBlock* block = alloc_event_blocks(purpose);
    if (block == &dummy_block) {
        out_of_memory = 1;
        return nullptr;
    }
    clear_block_payload(block);
    auto* first = reinterpret_cast<PackedEvent*>(block->payload);
    // The stream holds an end record from the start, so it can be read as empty before anything is
    // written.
    set_end_record(*first);
    return first;
}

// Walks forward to the link slot, whose offset in the block is known. The answer is right only
// when the link mark is met, so these marks must never be overwritten.
EventBlock* block_of_record(PackedEvent* record)
{
    PackedEvent* r = record;
    for (int i = 0; i <= kEventsPerBlock && r->data1 != kForwardLinkMark; ++i) ++r;
    return reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(r) - offsetof(EventBlock, forward_link));
}

PackedEvent* put_packed(PackedEvent* at, const PackedEvent& record)
{
    at = writable(at);
    if (at == nullptr) return nullptr;
    *at = record;
    // The result may be the link slot of a full block. The next put moves on from there, so a new
    // block is taken only when a record needs it.
    return at + 1;
}

PackedEvent* find_packed_event(PackedEvent* stream, int32_t position)
{
    // When no event lies at or after the position, the end record is the answer, as it stands at
    // kEndOfPart. Null comes only from a stream that runs out before that.
    for (PackedEvent* r = stream; r != nullptr; r = packed_next(r))
        if (!is_continuation(*r) && packed_position(*r) >= position) return r;
    return nullptr;
}

// `last` is the first event at or after to - 1, not the last one before `to`. With events at 0, 96
// and 192, the range 96 to 192 gives the records at 96 and 192. Either may be the end record.
void find_packed_range(PackedEvent* stream, int32_t from, int32_t to, PackedEvent** first, PackedEvent** last)
{
    *first = find_packed_event(stream, from);
    *last = *first != nullptr ? find_packed_event(*first, to - 1) : nullptr;
}

int32_t next_event_position(PackedEvent* record)
{
    PackedEvent* r = event_from(record);
    return r != nullptr ? packed_position(*r) : kEndOfPart;
}

PackedEvent* first_event_from(PackedEvent* r) { return event_from(r); }

PackedEvent* seek_packed_event(TrackRecord* part, PackedEvent* record, int32_t from, int32_t to)
{
    // For group parts and time-locked parts the record comes back unmoved, so the caller cannot
    // take the answer as lying at `to`.
    if (is_group_part(part) || time_locked(part) || record == nullptr) return record;
    PackedEvent* r = record;
    if (from < to) {
        while (!is_end_record(*r) && packed_position(*r) < to) {
            r = packing_link.step_packed_event(r, part, 1);
            if (r == nullptr) return find_packed_event(part->data, to);
        }
        return r;
    }
    // Going back, the event in front decides: r is the answer once that event lies before `to`.
    // With events at 0, 96 and 192, seeking from 192 to 96 steps to 96 and stops there because 0
    // is below 96.
    for (;;) {
        PackedEvent* prev = packing_link.step_packed_event(r, part, -1);
        if (prev == nullptr) return packed_position(*r) >= to ? r : find_packed_event(part->data, to);
        if (packed_position(*prev) < to) return r;
        r = prev;
    }
}

PackedEvent* copy_packed_stream(PackedEvent* source, PackedEvent* target)
{
    Writer w{target};
    for (PackedEvent* r = source; r != nullptr && !w.failed; r = packed_next(r)) {
        w.put(*r);
        if (is_end_record(*r)) return w.failed ? nullptr : w.at;
    }
    w.end(); // the source had lost its end record
    return w.failed ? nullptr : w.at;
}

// `position` is compared with the source positions before the shift. No end record is written, so
// the caller must go on writing at the returned place or end the stream there. source_after is set
// even when a block was refused.
PackedEvent* copy_shifted_until(PackedEvent* source, PackedEvent* target, int32_t position, int32_t shift,
                                PackedEvent** source_after)
{
    Writer w{target};
    PackedEvent* r = source;
    for (; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
        PackedEvent e = *r;
        if (!is_continuation(e)) {
            // Only event records are tested, so the continuations of the last copied event still
            // go along with it.
            if (packed_position(e) >= position) break;
            set_packed_position(e, shifted_position(packed_position(e), shift));
        }
        if (!w.put(e)) break;
    }
    if (source_after != nullptr) *source_after = r;
    return w.failed ? nullptr : w.at;
}

PackedEvent* copy_packed_until(PackedEvent* source, PackedEvent* target, int32_t position, PackedEvent** source_after)
{
    return copy_shifted_until(source, target, position, 0, source_after);
}

PackedEvent* copy_continuations(PackedEvent* source, PackedEvent* target, PackedEvent** source_after)
{
    Writer w{target};
    PackedEvent* r = source;
    for (; r != nullptr && is_continuation(*r); r = packed_next(r))
        if (!w.put(*r)) break;
    if (source_after != nullptr) *source_after = r;
    return w.failed ? nullptr : w.at;
}

PackedEvent* copy_long_chain(PackedEvent* source, PackedEvent* target, PackedEvent** after)
{
    Writer w{target};
    PackedEvent* r = source;
    while (r != nullptr && is_continuation(*r)) {
        if (!w.put(*r)) break;
        // Read before r moves on, because the record that holds the end byte still belongs to the
        // chain.
        const bool last = holds_end_byte(*r);
        r = packed_next(r);
        if (last) break;
    }
    if (after != nullptr) *after = r;
    return w.failed ? nullptr : w.at;
}

// Builds the result in `target` from the events before `from`, the inserted ones and the events
// from `to` on, which keep their positions. The limit for `insert` counts in its own unshifted
// positions: with from 384, to 768, length 0 and shift 384, its events at 0 to 383 are taken and
// land on 384 to 767. A null `insert` just removes the range.
PackedEvent* replace_event_range(PackedEvent* target, PackedEvent* data, PackedEvent* insert, int32_t from, int32_t to,
                                 int32_t length, int32_t shift)
{
    PackedEvent* at = copy_packed_until(data, target, from);
    if (at == nullptr) return nullptr;
    if (insert != nullptr) {
        at = copy_shifted_until(insert, at, to + length - from, shift);
        if (at == nullptr) return nullptr;
    }
    PackedEvent* rest = find_packed_event(data, to);
    Writer w{at};
    for (PackedEvent* r = rest; r != nullptr && !is_end_record(*r) && !w.failed; r = packed_next(r)) w.put(*r);
    // Returns the end record itself, unlike the copy functions, which return the place behind the
    // last record. After a refusal it is the record that now ends the data, or null when this
    // writer wrote nothing.
    return w.end();
}

// Works in place and returns the first record it left alone. `up_to` is compared with positions
// before the shift, and the records are not sorted again, so the shift must not carry events past
// those behind.
PackedEvent* shift_event_positions(PackedEvent* record, int32_t up_to, int32_t shift)
{
    PackedEvent* r = record;
    for (; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        const int32_t p = packed_position(*r);
        if (p >= up_to) break;
        set_packed_position(*r, shifted_position(p, shift));
    }
    return r;
}

PackedEvent* merge_event_streams(PackedEvent* a, PackedEvent* b, PackedEvent* target, int32_t up_to, int32_t shift_b)
{
    Writer w{target};
    PackedEvent* pa = event_from(a);
    PackedEvent* pb = event_from(b);
    auto live_a = [&] { return pa != nullptr && !is_end_record(*pa) && packed_position(*pa) < up_to; };
    auto live_b = [&] {
        return pb != nullptr && !is_end_record(*pb) && int64_t{packed_position(*pb)} + shift_b < up_to;
    };
    auto taken = [](const PackedEvent* r) { return (event_kind_mask >> (r->status >> 4) & 1) != 0; };
    while (!w.failed && (live_a() || live_b())) {
        // At equal positions the event of stream a goes first. `up_to` and the comparison both use
        // b's positions after the shift, which are the positions in the target.
        const bool from_a =
            live_a() && (!live_b() || packed_position(*pa) <= int64_t{packed_position(*pb)} + shift_b);
        // A reference, so that moving p on advances the stream the event came from. Without it the
        // loop would take the same event again.
        PackedEvent*& p = from_a ? pa : pb;
        if (taken(p)) p = copy_event(w, p, from_a ? 0 : shift_b);
        else p = next_packed_event(p);
    }
    // After a refusal put has already ended the data, so this writes nothing more, and the null
    // result tells the caller that the merge is incomplete.
    w.end();
    return w.failed ? nullptr : w.at;
}

PackedEvent* copy_filtered_events(PackedEvent* source, PackedEvent* target, const void* filter)
{
    Writer w{target};
    PackedEvent* r = event_from(source);
    while (r != nullptr && !is_end_record(*r) && !w.failed) {
        if (packing_link.event_filter_test(r, filter)) r = copy_event(w, r, 0);
        else r = next_packed_event(r);
    }
    w.end();
    return w.failed ? nullptr : w.at;
}

// Only the high nibble of the kind counts, so the channel is ignored, and a negative data1 matches
// any. The first match wins, not the one nearest to up_to, and an event at up_to itself still
// counts.
PackedEvent* find_controller_event(PackedEvent* stream, uint8_t kind, int16_t data1, int32_t up_to)
{
    for (PackedEvent* r = event_from(stream); r != nullptr && !is_end_record(*r); r = next_packed_event(r)) {
        if (packed_position(*r) > up_to) return nullptr;
        if ((r->status & 0xF0) == (kind & 0xF0) && (data1 < 0 || r->data1 == data1)) return r;
    }
    return nullptr;
}

void free_packed_data(EventBlock* first)
{
    EventBlock* block = first;
    while (block != nullptr && block != &dummy_block) {
        bool ends = false;
        auto* records = reinterpret_cast<PackedEvent*>(block->payload);
        // The block with the end record is the last one freed, even when more blocks are chained
        // behind it.
        for (int i = 0; i < kEventsPerBlock && !ends; ++i) ends = is_end_record(records[i]);
        // Read before the block is freed, as its links are not to be used afterwards.
        EventBlock* next = block->forward;
        clear_and_free_block(block);
        if (ends) break;
        block = next;
    }
}

PackedEvent* store_sysex_data(const uint8_t* bytes, int16_t slot, uint8_t marker)
{
    return store_bytes(bytes, slot, marker);
}

PackedEvent* copy_long_data_to_slot(PackedEvent* chain, int16_t slot)
{
    PackedEvent* at = writable(ensure_slot_stream(slot));
    if (at == nullptr) return nullptr;
    PackedEvent* end = copy_long_chain(chain, at, nullptr);
    if (end == nullptr) return nullptr;
    Writer w{end};
    if (!w.put(stop_record(kStoredStringStop))) return nullptr;
    set_slot_cursor(slot, w.at);
    return at;
}

// The end byte is copied and counted too. When `count` runs out first, the buffer holds no end
// byte, so the caller must go by the returned number and not search for one.
int32_t get_sysex_data(const PackedEvent* chain, uint8_t* buffer, int32_t count)
{
    int32_t n = 0;
    for (auto* r = const_cast<PackedEvent*>(chain); r != nullptr && is_continuation(*r) && n < count;
         r = packed_next(r)) {
        const uint8_t* b = bytes_of(*r);
        for (int k = 1; k < 6 && n < count; ++k) {
            buffer[n++] = b[k];
            if (b[k] == kLongDataEnd) return n;
        }
    }
    return n;
}

// kSysexEnd itself is not counted: three data bytes in front of it give 4. A chain without it
// counts all five bytes of each record, padding included.
int32_t sysex_length(const PackedEvent* chain)
{
    int32_t n = 1; // the leading 0xF0
    for (auto* r = const_cast<PackedEvent*>(chain); r != nullptr && is_continuation(*r); r = packed_next(r)) {
        const uint8_t* b = bytes_of(*r);
        for (int k = 1; k < 6; ++k) {
            if (b[k] == kSysexEnd) return n;
            ++n;
        }
    }
    return n;
}

int16_t start_slot_long_data(int16_t slot) { return ensure_slot_stream(slot) != nullptr ? 1 : 0; }

// The cursor tells which block is the last in use. Nodes that still point into the stream are left
// with dangling long_data, so they must not be read afterwards.
void free_slot_long_data(int16_t slot)
{
    EventNode* tail = slot_tail(slot);
    if (tail->long_first_block != nullptr && tail->long_data != nullptr)
        free_blocks_until(tail->long_first_block, block_of_record(slot_cursor(slot)));
    tail->long_first_block = nullptr;
    tail->long_data = nullptr;
}

// The blocks change owner without being copied, so long_data pointers of nodes into them stay
// valid. They go in front of the target's own blocks, which keeps the target's write cursor in the
// last block, and only an empty target takes over the source's cursor. The source is left without
// a stream.
void move_slot_long_data(int16_t to, int16_t from)
{
    EventNode* t = slot_tail(to);
    EventNode* f = slot_tail(from);
    if (t == f || f->long_first_block == nullptr || f->long_data == nullptr) return;
    if (t->long_first_block == nullptr || t->long_data == nullptr) {
        t->long_data = f->long_data;
    } else {
        EventBlock* current = block_of_record(slot_cursor(from));
        current->forward = t->long_first_block;
        t->long_first_block->back = current;
    }
    t->long_first_block = f->long_first_block;
    f->long_first_block = nullptr;
    f->long_data = nullptr;
}

void free_table_chain(int16_t n)
{
    if (n < 0 || n >= kBlockChainEntries) return;
    free_block_list(block_chain_table[n]);
    block_chain_table[n] = nullptr;
}

// After a refusal an end record is still returned, so the caller has to learn of it from
// out_of_memory. The nodes are then all still in the list.
PackedEvent* pack_event_list(EventNode* head, PackedEvent* target, TrackRecord* part, int32_t shift, int32_t end)
{
    const bool copy_mode = head->aux == kSlotTakeMerged;
    head->flags &= static_cast<uint16_t>(~kNodeContinues);
    Writer w{target};
    for (EventNode* node = head->next; node != nullptr && node->next != nullptr;) {
        EventNode* last = last_node_of_event(node);
        EventNode* after = last->next;
        if (!left_in_list(node, part, shift, end) && !pack_event(w, node, last, part, shift)) break;
        node = after;
    }
    PackedEvent* end_record = w.end();
    if (w.failed) {
        if (end_record == nullptr) {
            // Nothing was written: end the data at the target, or on the record before a
            // link slot, which must keep its marks.
            end_record = target->data1 == kForwardLinkMark ? target - 1 : target;
            set_end_record(*end_record);
        }
        return end_record;
    }
    // The nodes go only once the whole list is packed, so a refused block loses nothing.
    if (!copy_mode) {
        for (EventNode* node = head->next; node != nullptr && node->next != nullptr;) {
            EventNode* after = last_node_of_event(node)->next;
            // The test has the same arguments as in the packing pass, so exactly the packed events
            // are deleted, and those passed over stay in the list.
            if (!left_in_list(node, part, shift, end)) delete_event_node(node);
            node = after;
        }
    }
    return end_record;
}

// Reads one event, or one further node when *record is a continuation and `previous` is given. The
// caller has to link the nodes from the result to *last into its list. Null can mean the end, a
// continuation without a previous node, which is skipped, or no memory, in which case *record
// stays where it was.
EventNode* unpack_event(PackedEvent** record, TrackRecord* part, EventNode* previous, int16_t slot, EventNode** last)
{
    PackedEvent* r = *record;
    if (last != nullptr) *last = nullptr;
    if (r == nullptr || is_end_record(*r)) return nullptr;
    PackedEvent* next = packed_next(r);
    const bool locked = time_locked(part);
    // Takes a record only when a continuation follows, so damaged data leaves fields at zero
    // instead of swallowing the next event.
    auto take_next = [&]() -> PackedEvent* {
        if (next == nullptr || !is_continuation(*next)) return nullptr;
        PackedEvent* taken = next;
        next = packed_next(next);
        return taken;
    };
    if (is_continuation(*r) && previous == nullptr) {
        *record = next; // nothing to continue
        return nullptr;
    }
    EventNode* node = new_node();
    if (node == nullptr) return nullptr;
    node->status = r->status;
    node->data2 = static_cast<uint8_t>(r->data2 & 0x7F);
    node->part = part;
    if ((r->data2 & 0x80) != 0) node->flags |= kNodeData2High;
    EventNode* tail = node;
    // A further node has no position of its own in the packed data, so it takes that of the node
    // it continues.
    if (is_continuation(*r)) {
        previous->flags |= kNodeContinues;
        node->position = previous->position;
        node->data1 = static_cast<uint8_t>(r->data1 & 0x7F);
    } else {
        node->position = node_position(packed_position(*r), part);
        node->data1 = static_cast<uint8_t>(r->data1 & 0x7F);
    }
    const uint8_t status = node->status;
    if (!is_continuation(*r) && is_note_status(status)) {
        if (locked) take_next(); // the time record
        if (PackedEvent* n = take_next()) {
            node->note_attribute = static_cast<uint16_t>((n->data1 & 0x3F) | ((n->status >> 4) << 6));
            node->data3 = n->position[0];
            node->length = static_cast<uint16_t>(n->position[1] | (n->position[2] << 8));
            const int16_t value = static_cast<int16_t>(((n->status & 0xF) << 8) | n->data2);
            // Restores the sign of the 12-bit value: 0xFFD is 4093, which is at least 0x800, and
            // gives -3.
            node->value = static_cast<int16_t>(value >= 0x800 ? value - 0x1000 : value);
        }
        node->flags |= kNodeHasLength;
        if (is_note_off_status(status)) {
            // A note-off note takes two nodes, the second holding the value. pack_event writes
            // that value from the second node, so the pair must stay together.
            EventNode* c = new_node();
            if (c == nullptr) {
                release_event_node(node);
                return nullptr;
            }
            *c = *node;
            // The copy brought all the flags along. The second node keeps only kNodeData2High, as
            // the length belongs to the first.
            c->flags = static_cast<uint16_t>(node->flags & kNodeData2High);
            c->long_value = 0;
            if (PackedEvent* v = take_next()) c->long_value = value_of(*v);
            node->flags |= kNodeContinues;
            node->next = c;
            c->prev = node;
            tail = c;
        }
    } else {
        if (locked && (status == kKindLockedLow || status == kKindLockedLow + 1)) {
            if (PackedEvent* v = take_next()) node->long_value = value_of(*v);
            node->status = static_cast<uint8_t>(status + 2);
        } else {
            if (locked && !is_continuation(*r)) take_next(); // the time record
            if (is_value_kind(status)) {
                if (PackedEvent* v = take_next()) node->long_value = value_of(*v);
            } else if (is_long_data_kind(status) && (!is_continuation(*r) || status == kChainedTextStatus)) {
                // The score's note attribute events are known by their kind and first byte.
                if (status == kScoreAttributeKind && node->data1 == kScoreNoteAttributeData1)
                    node->flags |= kNodeScoreAttribute;
                next = unpack_long_data(node, next, slot, status != 0xF0);
                // A null `next` may just mean that the data ran out, so a refusal can be told only
                // from out_of_memory. The flag must be clear before the call.
                if (out_of_memory != 0) {
                    release_event_node(node);
                    return nullptr;
                }
            }
        }
    }
    tail->next = nullptr;
    node->prev = nullptr;
    *record = next;
    if (last != nullptr) *last = tail;
    return node;
}

void free_event_list_nodes(EventNode* head)
{
    EventNode* tail = head;
    while (tail->next != nullptr) tail = tail->next;
    if (tail != head) free_nodes_between(head, tail);
}

int16_t scan_part_end(TrackRecord* part, bool with_settings)
{
    if (is_group_part(part)) return 0;
    const bool audio = part->track_class == kTrackClassAudio;
    if (with_settings && !audio) {
        // These start from the part's own settings, so a part without such events keeps them, and
        // otherwise the last program change or controller 7 wins.
        part->end_program = part->program;
        part->end_volume = part->volume;
    }
    int32_t largest = 0;
    int32_t audio_end = 384;
    PackedEvent* end = nullptr;
    PackedEvent* last = nullptr;
    for (PackedEvent* r = part->data; r != nullptr; r = packed_next(r)) {
        last = r;
        if (is_continuation(*r)) continue;
        if (is_end_record(*r)) {
            end = r;
            break;
        }
        largest = std::max(largest, packed_position(*r));
        if (with_settings && !audio) {
            if ((r->status & 0xF0) == 0xC0) part->end_program = static_cast<int8_t>(r->data1 & 0x7F);
            if ((r->status & 0xF0) == 0xB0 && r->data1 == 7) part->end_volume = static_cast<int8_t>(r->data2 & 0x7F);
        }
        if (audio && !packing_link.removed_by_current_edit(r, part))
            audio_end = std::max(audio_end, packing_link.audio_event_end(r, part));
    }
    if (end == nullptr && last != nullptr) {
        // Damaged data without an end record gets one behind its last record.
        PackedEvent e;
        set_end_record(e);
        // last + 1 may be a link slot. put_packed then moves to the next block, so the record is
        // found again from the returned position.
        PackedEvent* after = put_packed(last + 1, e);
        if (after != nullptr) end = after - 1;
    }
    if (end != nullptr) {
        EventBlock* last_block = block_of_record(end);
        EventBlock* behind = last_block->forward;
        part->last_block = last_block;
        if (behind != nullptr && behind != &dummy_block) {
            // The blocks behind the end record hold nothing of the part any more: they go.
            const int16_t lock = enter_rt_lock();
            // Only the unlinking needs the lock: once `forward` is null, this part's chain no
            // longer leads to the blocks, and they are freed outside it.
            last_block->forward = nullptr;
            leave_rt_lock(lock);
            free_block_list(behind);
        } else {
            last_block->forward = nullptr;
        }
    }
    // The length only ever grows here: with the last event at 2000 a length of 1536 becomes 2000,
    // but with the last event at 500 it stays 1536. An audio part comes out at 384 or more.
    if (audio) part->length = std::max(part->length, audio_end);
    part->length = std::max(part->length, largest);
    packing_link.update_part_derived(part);
    return 1;
}
