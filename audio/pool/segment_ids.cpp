/*
 * Gives each segment id a slot in a chain of tables and hangs the segment's timed points on that
 * slot. Ids are first counted (reserve_segment_id or take_free_segment_id), then bound by
 * register_segment; release_segment_id undoes both and frees the list. A list is built with
 * new_attached_list, append_attached_point and a closing end record. Edits take a longer way:
 * attached_list_to_events copies the points into nodes of an edit slot, the nodes are changed
 * there, and events_to_attached_list writes them back and frees the slot. first_table and
 * table_index describe the same tables and must stay in step.
 */
#include "audio/pool/segment_ids.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "services/memory.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/files/file_stream.h"
#include "song/model/record_pool.h"
#include "audio/tracks/envelope_players.h"

namespace {

// Null until tables() makes the first table; segment_slot makes none and just answers null for an
// id beyond them.
SegmentIdTable* first_table = nullptr;
// The tables by index beside their chain, so that finding an id's slot takes no walk.
std::vector<SegmentIdTable*> table_index;

constexpr uint16_t kLinkWord = 0xFFFF;
constexpr uint16_t kEndWord = 0x7FFF;
constexpr uint16_t kPurposeAttached = kPurposeAudioRelocated2;   // 23
// 24 points of 8 bytes, 192 in all. The forward link behind them is left out, so copying this many
// bytes leaves the target block's own link alone.
constexpr int kStoredBlockBytes = kPointsPerBlock * 8;
constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();

// prev must be the last table of the chain (null for the first), so that the position in
// table_index equals the position in the chain. When memory runs out, both stay as they were.
SegmentIdTable* new_table(SegmentIdTable* prev)
{
    auto* t = static_cast<SegmentIdTable*>(Malloc(sizeof(SegmentIdTable)));
    if (t == nullptr) {
        out_of_memory = 1;
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    t->prev = prev;
    if (prev != nullptr) prev->next = t;
    table_index.push_back(t);
    return t;
}

// The first table, made when there is none; null when memory ran out.
SegmentIdTable* tables()
{
    if (first_table == nullptr) first_table = new_table(nullptr);
    return first_table;
}

// Read by memcpy because the same bytes serve both as a point and as a link; the word comes in the
// machine's own byte order.
uint16_t word_at(const void* record, int index)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(record) + 2 * index, 2);
    return w;
}

// On a little-endian machine the end mark 0x7FFFFFFF also starts with the word 0xFFFF, and only
// its second word 0x7FFF tells it from a link. A position such as 0x0001FFFF would pass as a link,
// which is why storable changes it.
bool is_link(const void* record) { return word_at(record, 0) == kLinkWord && word_at(record, 1) != kEndWord; }

// The first point of the block behind the link slot, or null at the chain's end.
AttachedPoint* next_block_point(AttachedPoint* link)
{
    // Steps back from the link field to the start of its block, so the argument must really be the
    // slot after a block's last point.
    auto* block = reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(link) - offsetof(EventBlock, forward_link));
    EventBlock* next = block->forward;
    // A chain may end in null or in dummy_block; both count as no further block.
    if (next == nullptr || next == &dummy_block) return nullptr;
    return reinterpret_cast<AttachedPoint*>(next->payload);
}

void set_end(AttachedPoint* p) { *p = AttachedPoint{kAttachedEnd, 0, 0, 0, 0}; }

// A position whose low 16 bits are all ones would read as a link: store it one lower and
// without its sign.
int32_t storable(int32_t position)
{
    // Example: 0x0001FFFF (131071) becomes 0x0001FFFE (131070), one sample earlier. The end mark
    // has the same low bits but must pass unchanged.
    if (position != kAttachedEnd && (position & 0xFFFF) == 0xFFFF)
        return static_cast<int32_t>(static_cast<uint32_t>(position) & 0x7FFFFFFEu);
    return position;
}

// Called when a block has moved. A slot holds just the first block of its list, so one matching
// pointer is all there is to mend here.
void relocate_attached(void* old_address, void* new_address)
{
    for (SegmentIdTable* t = first_table; t != nullptr; t = t->next)
        for (SegmentIdSlot& s : t->slots)
            if (s.attached == old_address) s.attached = static_cast<EventBlock*>(new_address);
}

// Null starts a new chain; otherwise the block after `last` is asked for. Null and dummy_block
// both mean failure and come back as null.
EventBlock* take_attached_block(EventBlock* last)
{
    EventBlock* b = last == nullptr ? alloc_event_blocks(kPurposeAttached) : next_event_block(last);
    if (b == nullptr || b == &dummy_block) return nullptr;
    clear_block_payload(b);
    return b;
}

// Takes in the carried third byte, which node_value leaves out: bytes 0x34, 0x12, 0x05 give
// 0x051234 here and 0x1234 there.
int32_t value_word(const EventNode* n) { return n->data1 | n->data2 << 8 | n->data3 << 16; }
uint16_t node_value(const EventNode* n) { return static_cast<uint16_t>(n->data1 | n->data2 << 8); }
// Both channels share an index, so a caller that must keep them apart tests the sign of the kind
// itself. Slice markers and length records give -1.
int curve_of(int8_t kind) { return kind == 1 || kind == -1 ? 0 : kind == 2 || kind == -2 ? 1 : -1; }

// The node is not yet linked into a list; the caller inserts it. It starts without length or flags
// and takes the low three bytes of value.
EventNode* make_point_node(int32_t position, int8_t kind, int32_t value)
{
    EventNode* n = new_event_node();
    if (n == nullptr || n == dummy_node()) return nullptr;
    *n = EventNode{};
    n->position = position;
    n->status = static_cast<uint8_t>(kind);
    n->data1 = static_cast<uint8_t>(value);
    n->data2 = static_cast<uint8_t>(value >> 8);
    n->data3 = static_cast<uint8_t>(value >> 16);
    return n;
}

// Missing start points of the level and pan curves (Part of the list rebuild): a curve with a
// point inside the segment but none at its start gets a copy of its first inside point there.
void add_start_points(EventNode* head, AudioSegment* segment, bool second_channel)
{
    EventNode* at_start[2] = {nullptr, nullptr};
    EventNode* first_inside[2] = {nullptr, nullptr};
    int count = 0;
    // The tail is the node without a next, so the loop ends before it.
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next) {
        // Counts before the filters below, so hidden events, other kinds and the other channel are
        // included.
        ++count;
        if ((n->flags & kNodeHidden) != 0) continue;
        const auto kind = static_cast<int8_t>(n->status);
        if (second_channel ? kind >= 0 : kind <= 0) continue;
        const int c = curve_of(kind);
        if (c < 0) continue;
        if (n->position == segment->start && at_start[c] == nullptr) at_start[c] = n;
        // The start belongs to the segment and the end does not: with 1000 to 2000, a point at
        // 2000 is not inside.
        if (n->position >= segment->start && n->position < segment->end && first_inside[c] == nullptr)
            first_inside[c] = n;
    }
    for (int c = 0; c < 2; ++c) {
        if (first_inside[c] == nullptr || at_start[c] != nullptr) continue;
        EventNode* copy = make_point_node(segment->start, static_cast<int8_t>(first_inside[c]->status),
                                          value_word(first_inside[c]));
        if (copy == nullptr) return;
        copy->length = first_inside[c]->length;
        copy->flags = static_cast<uint16_t>(first_inside[c]->flags & kNodeHasLength);
        // When the list held a single event and it is this level point, the start takes the
        // segment's own level instead of the point's value. The level is kept 8 bits higher than a
        // point value: 0x7F0000 gives 0x7F00, stored as 0x00 and 0x7F.
        if (c == 0 && count == 1) {
            const int32_t v = segment->level >> 8;
            copy->data1 = static_cast<uint8_t>(v);
            copy->data2 = static_cast<uint8_t>(v >> 8);
        }
        insert_node_before(find_event_at(head, segment->start), copy);
    }
}

} // namespace

SegmentIdTable* first_segment_table() { return first_table; }

// ---- Id tables

int16_t reserve_segment_id(int16_t id)
{
    // Only counts the id; its slot stays empty until register_segment. The tables must already
    // reach the id, as ensure_segment_tables sees to.
    segment_slot(id, 1);
    return 1;
}

// Example: highest 43 needs two tables (ids 0 to 43), while 44 needs a third, because covered is a
// count and the loop goes on while it is not above the id. Tables made before a failure stay in
// the chain.
int16_t ensure_segment_tables(int16_t highest)
{
    SegmentIdTable* t = tables();
    if (t == nullptr) return 0;
    int32_t covered = kIdsPerTable;
    while (t->next != nullptr) {
        t = t->next;
        covered += kIdsPerTable;
    }
    while (covered <= highest) {
        t = new_table(t);
        if (t == nullptr) return 0;
        covered += kIdsPerTable;
    }
    return 1;
}

// Answers the lowest empty slot in the first table that is not counted full. The slot stays empty
// here, so the caller must register a segment before asking again, or the same id comes back.
int16_t take_free_segment_id()
{
    SegmentIdTable* t = tables();
    if (t == nullptr) return -1;
    int32_t base = 0;
    for (;;) {
        // The count spares the scan of a full table.
        if (t->used < kIdsPerTable) {
            for (int i = 0; i < kIdsPerTable; ++i) {
                if (t->slots[i].segment != nullptr) continue;
                if (base + i > kHighestSegmentId) return -1;   // no audio event could name it
                ++t->used;
                return static_cast<int16_t>(base + i);
            }
        }
        // A table full of segments though counted below 22 comes only from a damaged pool
        // file: it is passed like a full one.
        if (base + kIdsPerTable > kHighestSegmentId) return -1;
        if (t->next == nullptr && new_table(t) == nullptr) return -1;
        t = t->next;
        base += kIdsPerTable;
    }
}

// delta changes the table's count: 1 reserves, -1 releases, 0 just looks. Example: id 45 is in the
// third table (45 / 22 = 2), second slot (45 % 22 = 1). The count is held within 0 to 22, and an
// id without a table gives null and counts nothing.
SegmentIdSlot* segment_slot(int16_t id, int16_t delta)
{
    if (id < 0 || static_cast<size_t>(id / kIdsPerTable) >= table_index.size()) return nullptr;
    SegmentIdTable* t = table_index[id / kIdsPerTable];
    const int32_t used = t->used + delta;
    t->used = static_cast<int16_t>(used < 0 ? 0 : used > kIdsPerTable ? kIdsPerTable : used);
    return &t->slots[id % kIdsPerTable];
}

// Leaves the count alone; it was raised when the id was taken or reserved.
int16_t register_segment(AudioSegment* segment)
{
    SegmentIdSlot* slot = segment_slot(segment->id, 0);
    if (slot == nullptr) return 0;
    slot->segment = segment;
    return 1;
}

// Call it once for each counted id and while the segment still exists: every call lowers the
// count, and the segment's flags are written here. The segment itself is not freed.
int16_t release_segment_id(int16_t id)
{
    SegmentIdSlot* slot = segment_slot(id, -1);
    if (slot == nullptr) return 1;
    if (slot->attached != nullptr) free_block_chain(slot->attached);
    slot->attached = nullptr;
    if (slot->segment != nullptr) slot->segment->flags = static_cast<uint8_t>(slot->segment->flags & ~kSegmentAttached);
    slot->segment = nullptr;
    return 1;
}

AudioSegment* segment_by_id(int16_t id)
{
    SegmentIdSlot* slot = segment_slot(id, 0);
    return slot != nullptr ? slot->segment : nullptr;
}

void free_segment_tables()
{
    while (first_table != nullptr) {
        // Read before the table is freed, since the link lies inside it.
        SegmentIdTable* next = first_table->next;
        for (SegmentIdSlot& s : first_table->slots)
            if (s.attached != nullptr) free_block_chain(s.attached);
        Mfree(first_table);
        first_table = next;
    }
    // The index still holds the freed addresses; with it empty and first_table null, the next
    // tables() starts afresh.
    table_index.clear();
}

// Only the first-block pointers change places; no point is copied. Without a slot for both
// segments nothing happens.
void swap_attached_lists(AudioSegment* a, AudioSegment* b)
{
    SegmentIdSlot* sa = a != nullptr ? segment_slot(a->id, 0) : nullptr;
    SegmentIdSlot* sb = b != nullptr ? segment_slot(b->id, 0) : nullptr;
    if (sa == nullptr || sb == nullptr) return;
    std::swap(sa->attached, sb->attached);
}

// ---- Attached lists

EventBlock* attached_list(const AudioSegment* segment)
{
    SegmentIdSlot* slot = segment != nullptr ? segment_slot(segment->id, 0) : nullptr;
    return slot != nullptr ? slot->attached : nullptr;
}

// The pointer leads into a block, and blocks can move, so it holds only while the block stays
// where it is.
AttachedPoint* first_attached_point(const AudioSegment* segment)
{
    EventBlock* b = attached_list(segment);
    return b != nullptr ? reinterpret_cast<AttachedPoint*>(b->payload) : nullptr;
}

// May answer the end record itself as well as null, so loops test for both. After a block's 24th
// point the next record is the link, which is followed here.
AttachedPoint* next_attached_point(AttachedPoint* record)
{
    if (record == nullptr || is_attached_end(*record)) return nullptr;
    AttachedPoint* q = record + 1;
    return is_link(q) ? next_block_point(q) : q;
}

// The sign of the stored kind is ignored, so asking for 1 also finds a point of kind -1.
AttachedPoint* find_attached_point(const AudioSegment* segment, int8_t kind)
{
    for (AttachedPoint* p = first_attached_point(segment); p != nullptr && !is_attached_end(*p);
         p = next_attached_point(p))
        if (std::abs(p->kind) == kind) return p;
    return nullptr;
}

AttachedPoint* new_attached_list(AudioSegment* segment)
{
    SegmentIdSlot* slot = segment_slot(segment->id, 0);
    if (slot == nullptr) return nullptr;
    register_relocation_handler(relocate_attached, kPurposeAttached);
    // Taken before the old list is freed, so that a shortage of memory leaves the old list in
    // place.
    EventBlock* b = take_attached_block(nullptr);
    if (b == nullptr) return nullptr;
    if (slot->attached != nullptr) free_block_chain(slot->attached);
    slot->attached = b;
    segment->flags |= kSegmentAttached;
    auto* first = reinterpret_cast<AttachedPoint*>(b->payload);
    set_end(first);
    return first;
}

void free_attached_list(AudioSegment* segment)
{
    SegmentIdSlot* slot = segment_slot(segment->id, 0);
    if (slot != nullptr && slot->attached != nullptr) free_block_chain(slot->attached);
    if (slot != nullptr) slot->attached = nullptr;
    segment->flags = static_cast<uint8_t>(segment->flags & ~kSegmentAttached);
}

// The caller has already written the point; this makes its position storable and answers the place
// for the next one, in a new block when this one is full. It writes no end record: the caller must
// put one in the last place it got.
AttachedPoint* append_attached_point(AttachedPoint* record)
{
    record->position = storable(record->position);
    AttachedPoint* q = record + 1;
    if (!is_link(q)) return q;
    auto* block = reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(q) - offsetof(EventBlock, forward_link));
    EventBlock* next = take_attached_block(block);
    return next != nullptr ? reinterpret_cast<AttachedPoint*>(next->payload) : nullptr;
}

// The slot answered belongs to the caller, who frees it or hands it to events_to_attached_list. A
// segment without a list gives an empty slot, and failure gives -1.
int16_t attached_list_to_events(const AudioSegment* segment)
{
    int16_t slot = 1;
    if (alloc_edit_slot(&slot) == nullptr || slot < 0) return -1;
    EventNode* tail = get_list_tail(slot);
    for (AttachedPoint* p = first_attached_point(segment); p != nullptr && !is_attached_end(*p);
         p = next_attached_point(p)) {
        // A length record becomes part of the node before it: value_high 0x01 and extra 0x20 give
        // a length of 0x0120, or 288.
        if (static_cast<uint8_t>(p->kind) == kPointLength) {
            EventNode* before = tail->prev;
            if (before->prev == nullptr) continue;   // a length record without its point
            before->length = static_cast<uint16_t>(p->value_high << 8 | p->extra);
            before->flags |= kNodeHasLength;
            continue;
        }
        EventNode* n = make_point_node(p->position, p->kind, p->value_low | p->value_high << 8 | p->extra << 16);
        if (n == nullptr) {
            free_edit_slot(slot);
            return -1;
        }
        insert_node_before(tail, n);
    }
    return slot;
}

// Frees the edit slot on every way out, so the caller must not use it afterwards. Hidden nodes are
// dropped, which is how an edit deletes points.
int16_t events_to_attached_list(int16_t slot, AudioSegment* segment)
{
    remove_audio_event_players();
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);
    // Done while the points are still nodes, where inserting is easy. The second channel gets its
    // own start points only for a stereo file.
    add_start_points(head, segment, false);
    if (segment->file != nullptr && (segment->file->flags2 & kFileStereo) != 0) add_start_points(head, segment, true);
    free_attached_list(segment);
    int written = 0;
    if (head->next != tail) {
        AttachedPoint* w = new_attached_list(segment);
        for (EventNode* n = head->next; w != nullptr && n != tail; n = n->next) {
            if ((n->flags & kNodeHidden) != 0) continue;
            // A node with a length becomes two records at the same position, the point and then
            // its length; the reading side relies on that order.
            for (int part = 0; part < ((n->flags & kNodeHasLength) != 0 ? 2 : 1); ++part) {
                const int32_t position = n->position < 0 ? 0 : n->position;
                if (part == 0)
                    *w = AttachedPoint{position, n->data1, n->data2, n->data3, static_cast<int8_t>(n->status)};
                else
                    *w = AttachedPoint{position, 0, static_cast<uint8_t>(n->length >> 8),
                                       static_cast<uint8_t>(n->length), static_cast<int8_t>(kPointLength)};
                AttachedPoint* next = append_attached_point(w);
                if (next == nullptr) {
                    // The point just written gives way to the end record, so the shortened list is
                    // still properly closed.
                    set_end(w);
                    free_edit_slot(slot);
                    return 0;
                }
                w = next;
                ++written;
            }
        }
        if (w == nullptr) {
            free_edit_slot(slot);
            return 0;
        }
        set_end(w);
    }
    free_edit_slot(slot);
    // If all nodes were hidden, the list holds just its end record; freeing it also clears the
    // segment's flag.
    if (written == 0) free_attached_list(segment);
    return 1;
}

// Cuts the list to the segment's range without changing how its curves sound inside. Example: for
// 1000 to 2000, level points of 0 at 500 and 100 at 1500 leave a new point of 50 at 1000; the one
// at 500 is hidden and then dropped.
void clip_attached_list(AudioSegment* segment)
{
    if (attached_list(segment) == nullptr) return;
    const int16_t slot = attached_list_to_events(segment);
    if (slot < 0) return;
    EventNode* tail = get_list_tail(slot);
    // The latest point before the segment's end for level and for pan, from which the edge values
    // are worked out.
    EventNode* remembered[2] = {nullptr, nullptr};
    EventNode* last_level = nullptr;
    const int32_t a = segment->start;
    const int32_t b = segment->end;
    bool memory_short = false;
    auto insert_value = [&](EventNode* from, int32_t at, EventNode* before) -> EventNode* {
        EventNode* n = make_point_node(at, static_cast<int8_t>(from->status), event_value_at(from, at, kNoLimit));
        if (n == nullptr) {
            memory_short = true;
            return nullptr;
        }
        insert_node_before(before, n);
        return n;
    };
    for (EventNode* n = get_edit_list(slot)->next; n != tail && !memory_short; n = n->next) {
        if (n->position < a || n->position > b) n->flags |= kNodeHidden;
        if (n->position > a) {
            for (EventNode*& r : remembered) {
                if (r == nullptr || r->position >= a) continue;
                EventNode* inserted = insert_value(r, a, n);
                if (inserted == nullptr) break;
                // Keeps last_level on the value at the segment's start instead of the older one
                // outside.
                if (r == last_level) last_level = inserted;
                r = inserted;
            }
        }
        const int c = curve_of(static_cast<int8_t>(n->status));
        if (n->position < b && c >= 0) {
            remembered[c] = n;
            if (c == 0) last_level = n;
        }
        if (n->position > b) {
            for (EventNode*& r : remembered) {
                if (r == nullptr) continue;
                if (insert_value(r, b, n) == nullptr) break;
                // Cleared so that further events beyond the end do not add a second point there.
                r = nullptr;
            }
            n->flags |= kNodeHidden;
        }
    }
    if (memory_short) {
        // The stored list has not been touched yet, so giving up here leaves the segment as it
        // was.
        free_edit_slot(slot);
        return;
    }
    bool any_left = false;
    for (EventNode* n = get_edit_list(slot)->next; n != tail; n = n->next)
        if ((n->flags & kNodeHidden) == 0) any_left = true;
    // With nothing left, as when the sole level point lies before the start, its value becomes the
    // segment's constant level, 8 bits higher: 0x7F00 gives 0x7F0000.
    if (!any_left && last_level != nullptr) segment->level = node_value(last_level) << 8;
    events_to_attached_list(slot, segment);
}

void shift_attached_list(AudioSegment* segment, int32_t samples)
{
    for (AttachedPoint* p = first_attached_point(segment); p != nullptr && !is_attached_end(*p);
         p = next_attached_point(p))
        p->position = storable(p->position - samples);
    clip_attached_list(segment);
}

// The two segments need different ids, because the target's list is freed before the source is
// read. The level is copied even when there is no list and the answer is 0.
int16_t copy_attached_list(const AudioSegment* from, AudioSegment* to)
{
    to->level = from->level;
    free_attached_list(to);
    EventBlock* source = attached_list(from);
    if (source == nullptr) return 0;
    if (new_attached_list(to) == nullptr) return 0;
    EventBlock* target = attached_list(to);
    for (;;) {
        // The end record lies among the points and is copied with them.
        std::memcpy(target->payload, source->payload, kStoredBlockBytes);
        EventBlock* next = source->forward;
        if (next == nullptr || next == &dummy_block) break;
        source = next;
        target = take_attached_block(target);
        if (target == nullptr) {
            free_attached_list(to);
            return 0;
        }
    }
    // Keeps each point at the same distance from its segment's start: from 1000 to 200 the shift
    // is 800, and a point at 1500 moves to 700.
    shift_attached_list(to, from->start - to->start);
    return 1;
}

int16_t read_attached_list(AudioSegment* segment)
{
    if ((segment->flags & kSegmentAttached) == 0) return 0;
    uint8_t count_bytes[2] = {};
    read_file_stream(count_bytes, 2);
    if (!file_stream_ok()) return 0;
    const int count = count_bytes[0] << 8 | count_bytes[1];
    // Cleared until blocks exist; new_attached_list sets it again, and a count of 0 leaves it off.
    segment->flags = static_cast<uint8_t>(segment->flags & ~kSegmentAttached);
    if (count == 0) return 1;
    AttachedPoint* first = new_attached_list(segment);
    if (first == nullptr) return 0;
    EventBlock* block = attached_list(segment);
    uint8_t image[kStoredBlockBytes];
    for (int i = 0; i < count; ++i) {
        // The first block came with new_attached_list, so just the later ones are taken here.
        if (i > 0 && (block = take_attached_block(block)) == nullptr) return 0;
        read_file_stream(image, kStoredBlockBytes);
        if (!file_stream_ok()) return 0;
        auto* points = reinterpret_cast<AttachedPoint*>(block->payload);
        for (int k = 0; k < kPointsPerBlock; ++k) {
            const uint8_t* w = image + 8 * k;
            // Both halves are stored highest byte first, so the last four bytes come in reverse of
            // their order in memory: kind, extra, high, low.
            points[k].position = static_cast<int32_t>(uint32_t{w[0]} << 24 | uint32_t{w[1]} << 16 | w[2] << 8 | w[3]);
            points[k].kind = static_cast<int8_t>(w[4]);
            points[k].extra = w[5];
            points[k].value_high = w[6];
            points[k].value_low = w[7];
        }
    }
    return 1;
}

std::vector<uint8_t> attached_list_image(const AudioSegment* segment)
{
    std::vector<uint8_t> out;
    const EventBlock* block = attached_list(segment);
    if (block == nullptr) return out;
    // Room for the block count, known only after the loop. Two blocks give 2 + 2 * 192 = 386
    // bytes.
    out.resize(2);
    uint16_t count = 0;
    for (; block != nullptr && block != &dummy_block; block = block->forward, ++count) {
        const auto* points = reinterpret_cast<const AttachedPoint*>(block->payload);
        for (int k = 0; k < kPointsPerBlock; ++k) {
            const auto p = static_cast<uint32_t>(points[k].position);
            const uint8_t w[8] = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(points[k].kind),
                                  points[k].extra, points[k].value_high, points[k].value_low};
            out.insert(out.end(), w, w + 8);
        }
    }
    out[0] = uint8_t(count >> 8);
    out[1] = uint8_t(count);
    return out;
}

// Draws a straight line to the next point of the same kind; the mask 0x3F keeps 1 (0x01) and -1
// (0x3F) apart. Example: 0 at 1000 and 100 at 2000 give 100 - 750 * 100 / 1000 = 25 at 1250. With
// no such point up to limit, the record's own value comes back, carried byte included.
int32_t attached_value_at(AttachedPoint* record, int32_t position, int32_t limit)
{
    AttachedPoint* b = next_attached_point(record);
    while (b != nullptr && !is_attached_end(*b) && (b->kind & 0x3F) != (record->kind & 0x3F))
        b = next_attached_point(b);
    if (b == nullptr || is_attached_end(*b) || b->position > limit)
        return record->value_low | record->value_high << 8 | record->extra << 16;
    const int32_t va = point_value(*record);
    const int32_t vb = point_value(*b);
    // Two points at one position make a jump: the later value counts, and a division by zero is
    // avoided.
    if (b->position == record->position) return vb;
    return static_cast<int32_t>(vb - static_cast<double>(b->position - position) * (vb - va) /
                                         (static_cast<double>(b->position) - record->position));
}

// The same reckoning as attached_value_at for nodes; the node without a next is the tail and ends
// the search.
int32_t event_value_at(const EventNode* node, int32_t position, int32_t limit)
{
    const EventNode* b = node->next;
    while (b != nullptr && b->next != nullptr && (b->status & 0x3F) != (node->status & 0x3F)) b = b->next;
    if (b == nullptr || b->next == nullptr || b->position > limit) return value_word(node);
    const int32_t va = node_value(node);
    const int32_t vb = node_value(b);
    if (b->position == node->position) return vb;
    return static_cast<int32_t>(vb - static_cast<double>(b->position - position) * (vb - va) /
                                         (static_cast<double>(b->position) - node->position));
}
