/*
 * These tests move events between the two forms a part can take: the list of nodes in an edit slot
 * and the stream of six-byte records in linked blocks. They add nodes, pack them with
 * pack_event_list, unpack the stream and compare, or they write records by hand and run the stream
 * functions on them. Node positions are absolute and packed ones count from the part start, so
 * packing gets -part.start as its shift. Long data lies in blocks anchored at the tail sentinel of
 * the slot and is freed on its own. Record counts include the end record.
 */
#include "song/model/part_packing.h"

#include <cstring>
#include <vector>
#include "song/tests/song_fixture.h"

namespace {

class PartPackingTest : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        reset_packing_link();
        // Lets all sixteen kinds through; the mask is global and one test narrows it.
        event_kind_mask = 0xFFFF;
        part = TrackRecord{};
        // A start other than 0 makes a forgotten shift between absolute and packed positions
        // visible.
        part.start = 1000;
        part.track_class = kTrackClassMidi;
        head = alloc_edit_slot(&slot);
        ASSERT_NE(head, nullptr);
    }
    void TearDown() override
    {
        // The long data is freed while the slot still exists, before the base class takes its
        // state down.
        free_slot_long_data(slot);
        SongTest::TearDown();
    }
    // Appends before the tail sentinel and does not sort, so a test has to add its nodes in the
    // order it wants them packed. The node belongs to the fixture's part unless the caller changes
    // that.
    EventNode* add_node(int32_t position, uint8_t status, uint8_t d1, uint8_t d2)
    {
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = position;
        n->status = status;
        n->data1 = d1;
        n->data2 = d2;
        n->part = &part;
        insert_node_before(get_list_tail(slot), n);
        return n;
    }
    // Appends a long event whose slot entry holds the bytes (ended by 0xFF).
    EventNode* add_long(int32_t position, uint8_t status, std::vector<uint8_t> bytes)
    {
        EventNode* n = add_node(position, status, 0, 0);
        // long_data is a byte pointer but leads to a packed entry, which is why the tests cast it
        // back to PackedEvent before they read it.
        n->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(bytes.data(), slot, status));
        return n;
    }
    // Returns the nodes between the two sentinels; the tail is known by its null next.
    std::vector<EventNode*> nodes() const
    {
        std::vector<EventNode*> out;
        for (EventNode* n = head->next; n->next != nullptr; n = n->next) out.push_back(n);
        return out;
    }
    // Unpacks every record of the stream into the slot list, like the slot loader does.
    void unpack_all(PackedEvent* stream)
    {
        EventNode* previous = nullptr;
        // The loop has no step of its own: unpack_event gets the address of r and moves it behind
        // all records it has used.
        for (PackedEvent* r = stream; r != nullptr && !is_end_record(*r);) {
            EventNode* last = nullptr;
            EventNode* n = unpack_event(&r, &part, previous, slot, &last);
            // Null without a memory failure means that the record gave no node. The walk goes on
            // behind it; after a memory failure it has to stop.
            if (n == nullptr) {
                if (out_of_memory != 0) break;
                continue;
            }
            EventNode* tail = get_list_tail(slot);
            // One event can unpack into several nodes, n up to last, already linked among
            // themselves. Only the two outer ends are joined here, so the whole run stands before
            // the tail.
            n->prev = tail->prev;
            tail->prev->next = n;
            last->next = tail;
            tail->prev = last;
            // The next event needs the last node of this run as its predecessor, not the first.
            previous = last;
        }
    }
    // A value record keeps its 32 bits in bytes 2 to 5, across the position, status and data2
    // fields. memcpy reads them without an aligned address.
    static uint32_t value_bytes(const PackedEvent& e)
    {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&e) + 2, 4);
        return v;
    }
    // The end record is part of the result. A null from packed_next stops the walk as well, so a
    // stream that lost its end can still be listed.
    static std::vector<PackedEvent> records(PackedEvent* stream)
    {
        std::vector<PackedEvent> out;
        for (PackedEvent* r = stream; r != nullptr; r = packed_next(r)) {
            out.push_back(*r);
            if (is_end_record(*r)) break;
        }
        return out;
    }
    TrackRecord part{};
    int16_t slot = 0;
    EventNode* head = nullptr;
};

TEST_F(PartPackingTest, EmptyListPacksToOneEndRecord)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* end = pack_event_list(head, data, &part, -part.start, kEndOfPart);
    // With no node to pack, the end record goes into the first place of the stream, so the answer
    // is the start address itself.
    EXPECT_EQ(end, data);
    EXPECT_EQ(records(data).size(), 1u);
    EXPECT_TRUE(is_end_record(*data));
}

// Every kind of event survives packing and unpacking, also when the data spans blocks.
TEST_F(PartPackingTest, RoundTripOfEveryEventKind)
{
    struct Case {
        uint8_t status, d1, d2;
        std::vector<uint8_t> long_bytes; // system exclusive and texts
    };
    std::vector<uint8_t> long_sysex;
    // The mask keeps the data bytes below 0x80. With five bytes to a continuation record, the 200
    // bytes and the 0xF7 take 41 records, so this event alone makes a long run.
    for (int i = 0; i < 200; ++i) long_sysex.push_back(static_cast<uint8_t>(i & 0x7F));
    long_sysex.push_back(0xF7);
    long_sysex.push_back(0xFF);
    const std::vector<Case> cases = {
        {0x90, 60, 100, {}},  {0xB3, 7, 90, {}},   {0xC1, 12, 0, {}},  {0xD2, 50, 0, {}},
        {0xA0, 61, 40, {}},   {0xE5, 0, 64, {}},   {0xF0, 0, 0, {0x41, 0x10, 0xF7, 0xFF}},
        {0xF0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7, 0xFF}},
        {0xF0, 0, 0, long_sysex}, {0x05, 0, 0, {'l', 'y', 'r', 'i', 'c', 0, 0xFF}},
        {0x65, 0, 0, {}},     {0xB0, 127, 127, {}},
    };
    for (int round = 0; round < 3; ++round) { // 36 events: more than one block of records
        int32_t at = part.start + round * 1000;
        for (const Case& c : cases) {
            // Kinds without bytes in the table become plain nodes; among them 0x65 gets a 32-bit
            // value below.
            EventNode* n = c.long_bytes.empty() ? add_node(at, c.status, c.d1, c.d2)
                                                : add_long(at, c.status, c.long_bytes);
            if (c.status == 0x90) {
                n->length = 480;
                n->data3 = 33;
                // 0x3A5 needs more than eight bits and -3 needs its sign, so a field that is
                // packed too narrow would show.
                n->note_attribute = 0x3A5;
                n->value = -3;
                n->flags |= kNodeHasLength | kNodeData2High;
            }
            if (c.status == 0x65) n->long_value = 0xDEADBEEF;
            at += 10;
        }
    }
    const std::vector<EventNode*> before = nodes();
    // Packing takes the nodes out of the list, so what the comparison needs is copied by value
    // first.
    std::vector<EventNode> copies;
    std::vector<std::vector<uint8_t>> long_before;
    for (EventNode* n : before) {
        copies.push_back(*n);
        std::vector<uint8_t> bytes(300);
        // The buffer of 300 bytes holds the longest entry with its 202 bytes; resize then cuts it
        // to the length that was copied, or to 0 for short kinds.
        bytes.resize(is_long_data_kind(n->status)
                         ? get_sysex_data(reinterpret_cast<PackedEvent*>(n->long_data), bytes.data(), 300)
                         : 0);
        long_before.push_back(bytes);
    }
    PackedEvent* data = new_packed_stream(kPurposePartData);
    // -part.start turns 1000 into packed position 0, and kEndOfPart as the limit lets the whole
    // list through.
    PackedEvent* end = pack_event_list(head, data, &part, -part.start, kEndOfPart);
    ASSERT_EQ(out_of_memory, 0);
    EXPECT_TRUE(is_end_record(*end));
    EXPECT_EQ(head->next, get_list_tail(slot)); // the packed nodes left the list
    EXPECT_GT(records(data).size(), 64u);

    // The old long data goes before unpacking, so the bytes compared below can only come from the
    // packed stream.
    free_slot_long_data(slot);
    unpack_all(data);
    const std::vector<EventNode*> after = nodes();
    ASSERT_EQ(after.size(), copies.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        const EventNode& a = *after[i];
        const EventNode& b = copies[i];
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.data1, b.data1);
        EXPECT_EQ(a.data2, b.data2);
        EXPECT_EQ(a.part, &part);
        if (b.status == 0x90) {
            EXPECT_EQ(a.length, 480);
            EXPECT_EQ(a.data3, 33);
            EXPECT_EQ(a.note_attribute, 0x3A5);
            EXPECT_EQ(a.value, -3);
            EXPECT_TRUE(a.flags & kNodeData2High);
        }
        if (b.status == 0x65) {
            EXPECT_EQ(a.long_value, 0xDEADBEEFu);
        }
        if (is_long_data_kind(b.status)) {
            std::vector<uint8_t> bytes(300);
            // Long data is compared by content, because unpacking stores it in a new entry at
            // another address.
            bytes.resize(get_sysex_data(reinterpret_cast<PackedEvent*>(a.long_data), bytes.data(), 300));
            EXPECT_EQ(bytes, long_before[i]);
        }
    }
}

TEST_F(PartPackingTest, ElevenByteSysexTakesTwoContinuationRecords)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent e{};
    e.status = 0xF0;
    set_packed_position(e, 5);
    // The leading 0x80 marks a continuation, and the other five bytes of the record are data. The
    // first one holds 1 to 5, the second 6 to 9 and the closing 0xF7.
    PackedEvent c1{0x80, {1, 2, 3}, 4, 5};
    PackedEvent c2{0x80, {6, 7, 8}, 9, 0xF7};
    PackedEvent end;
    set_end_record(end);
    PackedEvent* at = data;
    for (const PackedEvent& r : {e, c1, c2, end}) at = put_packed(at, r);
    unpack_all(data);
    ASSERT_EQ(nodes().size(), 1u);
    // Counts the nine data bytes and the 0xF7, but neither the 0xF0 status nor the 0xFF behind the
    // entry.
    EXPECT_EQ(sysex_length(reinterpret_cast<PackedEvent*>(nodes()[0]->long_data)), 10);
    PackedEvent* again = new_packed_stream(kPurposePartData);
    pack_event_list(head, again, &part, -part.start, kEndOfPart);
    const auto out = records(again);
    // The event record, two continuations and the end record.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].status, 0xF0);
    EXPECT_EQ(out[2].data2, 0xF7);
}

// The first node continues into the second, whose data1 has the highest seven-bit value, 127. As a
// continuation it is written with kSafeContinuation in that byte.
TEST_F(PartPackingTest, ContinuationNodeWithTopDataIsStoredSafely)
{
    EventNode* a = add_node(part.start, 0xB0, 1, 2);
    a->flags |= kNodeContinues;
    add_node(part.start, 0xB0, 127, 3);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    pack_event_list(head, data, &part, -part.start, kEndOfPart);
    const auto out = records(data);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].data1, kSafeContinuation);
}

// A text (status 1) that an attribute in front of it continues keeps its characters behind
// its record, also when it has none; the event after it stays an event of its own.
TEST_F(PartPackingTest, AChainedTextKeepsItsCharacters)
{
    for (const bool withText : {true, false}) {
        SCOPED_TRACE(withText);
        // Kind 51 stands in front of the text and runs on into it, so the text is packed as part
        // of a chain and not as an event that starts by itself.
        EventNode* attribute = add_node(part.start + 10, 51, 70, 60);
        attribute->flags |= kNodeContinues;
        EventNode* text = withText ? add_long(part.start + 10, 1, {'\\', 'b', 'd', 'o', 'l', 'c', 'e', 0xFF})
                                   : add_node(part.start + 10, 1, 0, 0);
        text->data1 = 4;
        text->data2 = 10;
        add_node(part.start + 20, 0xB0, 7, 100);
        PackedEvent* data = new_packed_stream(kPurposePartData);
        pack_event_list(head, data, &part, -part.start, kEndOfPart);
        // Packing must have emptied the list; otherwise the nodes counted after unpacking would
        // include the old ones.
        ASSERT_TRUE(nodes().empty());
        unpack_all(data);
        const std::vector<EventNode*> back = nodes();
        ASSERT_EQ(back.size(), 3u);
        EXPECT_EQ(back[0]->status, 51);
        EXPECT_NE(back[0]->flags & kNodeContinues, 0);
        EXPECT_EQ(back[1]->status, 1);
        EXPECT_EQ(back[1]->data1, 4);
        EXPECT_EQ(back[1]->data2, 10);
        uint8_t bytes[16]{};
        // A null pointer gives length 0, so lost characters fail the comparison below instead of
        // ending the test run.
        const int32_t n = back[1]->long_data != nullptr
                              ? get_sysex_data(reinterpret_cast<PackedEvent*>(back[1]->long_data), bytes, 16)
                              : 0;
        if (withText)
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), (std::vector<uint8_t>{'\\', 'b', 'd', 'o', 'l', 'c', 'e', 0xFF}));
        else
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), (std::vector<uint8_t>{0xFF}));
        EXPECT_EQ(back[2]->status, 0xB0);
        EXPECT_EQ(back[2]->data2, 100);
        // The controller must not have been drawn into the chain in front of it.
        EXPECT_EQ(back[2]->flags & kNodeContinues, 0);
        delete_event_node(back[0]);   // with the text it continues into
        delete_event_node(back[2]);
    }
}

// Only the first of the five nodes is packed. The others belong to another part, are hidden, stand
// at the limit, or lie before the part start, and they stay in the list.
TEST_F(PartPackingTest, SkippedNodesStayInTheList)
{
    TrackRecord other{};
    add_node(part.start + 5, 0xB0, 1, 1);
    add_node(part.start + 6, 0xB0, 2, 2)->part = &other;
    add_node(part.start + 7, 0xB0, 3, 3)->flags |= kNodeHidden;
    // The limit is part.start + 50 and does not belong to the range, so a node exactly there is
    // left out.
    add_node(part.start + 50, 0xB0, 4, 4); // at the end
    add_node(part.start - 1, 0xB0, 5, 5);  // before the part
    PackedEvent* data = new_packed_stream(kPurposePartData);
    pack_event_list(head, data, &part, -part.start, part.start + 50);
    EXPECT_EQ(records(data).size(), 2u);
    EXPECT_EQ(nodes().size(), 4u);
}

// With kSlotTakeMerged in the head, packing copies: the stream gets the event and the list keeps
// its node.
TEST_F(PartPackingTest, MergedTakeIsPackedAsACopy)
{
    add_node(part.start, 0xC0, 1, 0);
    head->aux = kSlotTakeMerged;
    PackedEvent* data = new_packed_stream(kPurposePartData);
    pack_event_list(head, data, &part, -part.start, kEndOfPart);
    EXPECT_EQ(records(data).size(), 2u);
    EXPECT_EQ(nodes().size(), 1u);
}

// A refused block ends the data readable and keeps the list for the caller.
TEST_F(PartPackingTest, ExhaustedPoolEndsTheDataReadable)
{
    // Forty events do not fit in one block, so packing has to ask for a second one, which is
    // refused.
    for (int i = 0; i < 40; ++i) add_node(part.start + i, 0xB0, 1, 1);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    // Use up the block manager: no spare chunks, no allocations.
    FailingAllocator::budget = 0;
    // Takes blocks until there is no spare chunk, no free block and no room for one more in the
    // current chunk. dummy_block is the answer to a refused request and ends the loop early.
    while (spare_chunks != nullptr || block_manager.free_head != block_manager.bump ||
           block_manager.bump + kBlockBytes <= block_manager.current_chunk->end)
        if (alloc_event_blocks(kPurposeFixed) == &dummy_block) break;
    // Emptying the pool may have set the flag already; cleared here, it can only report the
    // failure inside pack_event_list.
    out_of_memory = 0;
    PackedEvent* end = pack_event_list(head, data, &part, -part.start, kEndOfPart);
    EXPECT_NE(out_of_memory, 0);
    EXPECT_TRUE(is_end_record(*end));
    // At most one block of records, and the last of them is the end record, so readers still find
    // an end.
    EXPECT_LE(records(data).size(), 32u);
    EXPECT_TRUE(is_end_record(records(data).back()));
    // All forty nodes are still there, also those already written, so the caller loses no event.
    EXPECT_EQ(nodes().size(), 40u);
}

// Packed data from a file: long data that runs past the data or a lost end record.
TEST_F(PartPackingTest, DamagedStreamsUnpackWithinTheData)
{
    struct Case {
        const char* name;
        std::vector<PackedEvent> records;
    };
    // A system exclusive record with no data of its own; what belongs to it must follow in
    // continuation records.
    const PackedEvent sysex{0, {1, 0, 0}, 0xF0, 0};
    const PackedEvent text{0, {2, 0, 0}, 0x03, 0};
    const PackedEvent cont{0x80, {1, 2, 3}, 4, 5};
    const PackedEvent note{60, {3, 0, 0}, 0x80, 100};
    const std::vector<Case> cases = {
        {"sysex without F7 to the end", {sysex, cont, cont, cont}},
        {"text without its end byte", {text, cont, cont}},
        {"note-off without note record", {note}},
        {"continuation first", {cont, cont, sysex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nodes and long data of the case before are removed, so each case is judged by its own
        // stream.
        free_slot_long_data(slot);
        free_event_list_nodes(head);
        PackedEvent* data = new_packed_stream(kPurposePartData);
        PackedEvent* at = data;
        for (const PackedEvent& r : c.records) at = put_packed(at, r);
        // The block's forward link ends the stream after the written records; the rest of
        // the payload reads as zero records, which the walk passes through to the link.
        block_of_payload(data)->forward = nullptr;
        unpack_all(data);
        EXPECT_EQ(out_of_memory, 0);
        // Damage costs the lost data, not the event: each case still has to yield a node.
        EXPECT_FALSE(nodes().empty());
        for (EventNode* n : nodes())
            if (n->status == 0xF0) {
                // Three continuation records hold 15 bytes; 16 leaves room for one closing byte. A
                // larger length would mean reading beyond the written data.
                EXPECT_LE(sysex_length(reinterpret_cast<PackedEvent*>(n->long_data)), 16);
            }
    }
}

// The range from 15 to 35 covers the events at 20 and 30, and a null insert puts nothing in their
// place. The target gets 10 and 40 with their positions as they were, and the end record.
TEST_F(PartPackingTest, ReplaceRangeWithEmptyInsertClosesTheGapByPosition)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* at = data;
    for (int p : {10, 20, 30, 40}) {
        PackedEvent e{1, {0, 0, 0}, 0xB0, 1};
        set_packed_position(e, p);
        at = put_packed(at, e);
    }
    PackedEvent end;
    set_end_record(end);
    put_packed(at, end);
    PackedEvent* target = new_packed_stream(kPurposePartData);
    PackedEvent* result = replace_event_range(target, data, nullptr, 15, 35, 0, 0);
    EXPECT_TRUE(is_end_record(*result));
    const auto out = records(target);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(packed_position(out[0]), 10);
    EXPECT_EQ(packed_position(out[1]), 40);
}

TEST_F(PartPackingTest, StreamOperations)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* at = data;
    const PackedEvent note_record{0x80, {0, 100, 0}, 0, 0};
    // Events lie 10 apart from 0 to 390. Those at 0, 20, 40 and so on are controllers of one
    // record; those at 10, 30, 50 are notes with a second record. That makes 40 + 20 records and
    // the end.
    for (int p = 0; p < 40; ++p) { // notes with note records, over two blocks
        PackedEvent e{60, {0, 0, 0}, static_cast<uint8_t>(p % 2 ? 0x90 : 0xB0), 7};
        if (p % 2 == 0) e.data1 = 7;
        set_packed_position(e, p * 10);
        at = put_packed(at, e);
        if (p % 2) at = put_packed(at, note_record);
    }
    PackedEvent end;
    set_end_record(end);
    put_packed(at, end);

    // The search answers the first event at or after the position: 55 gives 60, and a position
    // behind the last event gives the end record.
    EXPECT_EQ(packed_position(*find_packed_event(data, 55)), 60);
    EXPECT_TRUE(is_end_record(*find_packed_event(data, 1000)));
    PackedEvent *first, *last;
    find_packed_range(data, 100, 200, &first, &last);
    EXPECT_EQ(packed_position(*first), 100);
    EXPECT_EQ(packed_position(*last), 200);
    // The event at 10 is a note, so its note record has to be skipped to reach 20.
    EXPECT_EQ(packed_position(*next_packed_event(find_packed_event(data, 10))), 20);
    // Here the start is the note record itself, which has no position of its own; the answer is
    // that of the next event.
    EXPECT_EQ(next_event_position(packed_next(find_packed_event(data, 10))), 20);
    part.data = data;
    // The same target is reached forwards from 0 and backwards from 300: the first event at or
    // after 155 is at 160.
    EXPECT_EQ(packed_position(*seek_packed_event(&part, find_packed_event(data, 0), 0, 155)), 160);
    EXPECT_EQ(packed_position(*seek_packed_event(&part, find_packed_event(data, 300), 300, 155)), 160);
    EXPECT_EQ(packed_position(*find_controller_event(data, 0xB0, 7, 390)), 0);
    // The stream has no program changes, and a search without a match answers null.
    EXPECT_EQ(find_controller_event(data, 0xC0, -1, 390), nullptr);

    PackedEvent* copy = new_packed_stream(kPurposePartData);
    copy_packed_stream(data, copy);
    EXPECT_EQ(records(copy).size(), records(data).size());

    // Only controllers pass the kind mask; b is shifted by 5.
    event_kind_mask = 1u << 0xB;
    PackedEvent* merged = new_packed_stream(kPurposePartData);
    // Controllers before 100 are at 0, 20, 40, 60 and 80; from the second stream they come out at
    // 5, 25, 45, 65 and 85.
    merge_event_streams(data, copy, merged, 100, 5);
    const auto m = records(merged);
    ASSERT_EQ(m.size(), 11u); // 5 + 5 controllers and the end record
    // The end record is left out of the order check.
    for (std::size_t i = 1; i + 1 < m.size(); ++i) EXPECT_LE(packed_position(m[i - 1]), packed_position(m[i]));

    packing_link.event_filter_test = [](const PackedEvent* r, const void*) { return (r->status & 0xF0) == 0x90; };
    PackedEvent* filtered = new_packed_stream(kPurposePartData);
    copy_filtered_events(data, filtered, nullptr);
    // The kind mask still lets only controllers through, yet all 20 notes arrive: this copy goes
    // by the filter function, not by the mask.
    EXPECT_EQ(records(filtered).size(), 41u); // 20 notes with their note records and the end

    // Only events before 100 move. The answer is the first event left in place, and the one at 0
    // now stands at 3.
    PackedEvent* rest = shift_event_positions(data, 100, 3);
    EXPECT_EQ(packed_position(*rest), 100);
    EXPECT_EQ(packed_position(*data), 3);
}

TEST_F(PartPackingTest, LongDataOfTheSlot)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 0xF7, 0xFF};
    PackedEvent* entry = store_sysex_data(bytes, slot, 0x10);
    ASSERT_NE(entry, nullptr);
    // The given kind 0x10 is stored with the top bit set, 0x10 + 0x80 = 0x90, so the entry's
    // records read as continuations.
    EXPECT_EQ(entry->data1, 0x90);
    // Seven data bytes and the 0xF7; the closing 0xFF is not counted.
    EXPECT_EQ(sysex_length(entry), 8);
    uint8_t out[16];
    // The last argument caps the copy: 0 copies nothing, 4 stops after four bytes, and 16 is
    // enough for all nine, the 0xFF included.
    EXPECT_EQ(get_sysex_data(entry, out, 0), 0);
    EXPECT_EQ(get_sysex_data(entry, out, 4), 4);
    EXPECT_EQ(get_sysex_data(entry, out, 16), 9);
    EXPECT_EQ(out[8], 0xFF);
    PackedEvent* copy = copy_long_data_to_slot(entry, slot);
    EXPECT_EQ(get_sysex_data(copy, out, 16), 9);
    // Many entries take further blocks; freeing returns all of them.
    for (int i = 0; i < 40; ++i) store_sysex_data(bytes, slot, 0);
    // An entry of nine bytes needs two records, so forty more entries go well beyond two blocks.
    EXPECT_GT(stream_length(get_list_tail(slot)->long_first_block), 2);
    // Taken after all entries are stored, so the rise in free blocks below must equal the length
    // of this slot's chain.
    const int32_t free_before = block_manager.free_count;
    const int blocks = stream_length(get_list_tail(slot)->long_first_block);
    free_slot_long_data(slot);
    EXPECT_EQ(block_manager.free_count, free_before + blocks);
    // The pointer has to be cleared with the blocks, because TearDown frees the slot's long data
    // again.
    EXPECT_EQ(get_list_tail(slot)->long_first_block, nullptr);
}

TEST_F(PartPackingTest, MoveSlotLongDataJoinsTheStreams)
{
    int16_t other = 0;
    ASSERT_NE(alloc_edit_slot(&other), nullptr);
    const uint8_t a[] = {1, 0xFF};
    const uint8_t b[] = {2, 0xFF};
    PackedEvent* ea = store_sysex_data(a, other, 0);
    PackedEvent* eb = store_sysex_data(b, slot, 0);
    // The first slot receives and the second gives. The moved blocks go in front, and the giver's
    // pointer becomes null, so that only one slot owns them and frees them.
    move_slot_long_data(slot, other);
    EXPECT_EQ(get_list_tail(other)->long_first_block, nullptr);
    EXPECT_EQ(get_list_tail(slot)->long_first_block, block_of_record(ea));
    // The last block of the moved chain is linked to the receiver's former first block, which
    // gives a chain of two.
    EXPECT_EQ(block_of_record(ea)->forward, block_of_record(eb));
    EXPECT_EQ(stream_length(get_list_tail(slot)->long_first_block), 2);
}

TEST_F(PartPackingTest, ScanPartEndLengthensAndTakesSettings)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* at = data;
    // Position bytes are stored low byte first: 0x40 + 0x1F * 256 = 8000.
    for (const PackedEvent& e : {PackedEvent{5, {10, 0, 0}, 0xC0, 0}, PackedEvent{7, {20, 0, 0}, 0xB0, 99},
                                 PackedEvent{9, {0x40, 0x1F, 0}, 0xC0, 0}}) // 8000
        at = put_packed(at, e);
    PackedEvent end;
    set_end_record(end);
    put_packed(at, end);
    part.data = data;
    part.length = 1000;
    part.program = 1;
    EXPECT_EQ(scan_part_end(&part, true), 1);
    // The last event lies at 8000, beyond the length of 1000, so the part grows to that position.
    EXPECT_EQ(part.length, 8000);
    // The program change at 8000 comes after the one at 10, so 9 is the program at the end; 99 is
    // the value of controller 7.
    EXPECT_EQ(part.end_program, 9);
    EXPECT_EQ(part.end_volume, 99);
    EXPECT_EQ(part.last_block, block_of_payload(data));
    part.length = 9000;
    scan_part_end(&part, false);
    EXPECT_EQ(part.length, 9000); // never shrinks
    part.flags |= kRecordGroupPart;
    // A group part is turned down with 0, whatever its data holds.
    EXPECT_EQ(scan_part_end(&part, false), 0);
}

TEST_F(PartPackingTest, ScanPartEndFreesTheBlocksBehindAnEndThatMovedForward)
{
    // Three blocks of events; then the end record is written over the second event, as an
    // in-place removal leaves it.
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* at = data;
    // One event less than three blocks hold, so the end record fills the last place of the third
    // block.
    for (int i = 0; i < 3 * kEventsPerBlock - 1; ++i) at = put_packed(at, PackedEvent{60, {uint8_t(i), 0, 0}, 0x90, 64});
    PackedEvent end;
    set_end_record(end);
    put_packed(at, end);
    part.data = data;
    // Sets last_block to the third block, the state from which the shorter end is found later.
    scan_part_end(&part, false);
    ASSERT_NE(part.last_block, block_of_payload(data));
    const int32_t before = available_blocks();
    // Overwrites the second record of the first block; two whole blocks now lie behind the end.
    set_end_record(*packed_next(data));
    scan_part_end(&part, false);
    EXPECT_EQ(part.last_block, block_of_payload(data));
    // The link has to be cut as well, or the stream would still lead into blocks that are free.
    EXPECT_EQ(block_of_payload(data)->forward, nullptr);
    EXPECT_EQ(available_blocks(), before + 2) << "the two blocks behind the end are free again";
    // A repeated scan must find nothing more to free; otherwise the same blocks would be returned
    // twice.
    scan_part_end(&part, false);
    EXPECT_EQ(available_blocks(), before + 2);
}

} // namespace

namespace {

// Time-locked parts carry a time record behind each event; kinds 30 and 31 are stored as 28
// and 29 with their value in that record. A note-off note and kind 24 read back as a note
// with a value node.
TEST_F(PartPackingTest, TimeLockedAndValueNotesRoundTrip)
{
    // This flag makes the packer write time records. Nothing else in the set-up changes, so the
    // additional records come from it alone.
    part.flags88 |= kRecordTimeLocked;
    EventNode* note = add_node(part.start + 10, 0x91, 64, 90);
    note->length = 240;
    note->flags |= kNodeHasLength;
    add_node(part.start + 20, 30, 1, 2)->long_value = 0x01020304;
    add_node(part.start + 30, 0xB0, 10, 64);
    add_node(part.start + 40, kKindValueNote, 5, 6)->long_value = 0xCAFE;
    PackedEvent* data = new_packed_stream(kPurposePartData);
    pack_event_list(head, data, &part, -part.start, kEndOfPart);
    const auto out = records(data);
    // note: event, time, note record; kind 30: event, value; controller: event, time;
    // kind 24: event, time, note record, value; the end record
    ASSERT_EQ(out.size(), 12u);
    // Index 3 is the first record behind the note's three. Kind 30 is stored there as 28, and its
    // value follows at index 4.
    EXPECT_EQ(out[3].status, 28);
    unpack_all(data);
    const auto n = nodes();
    // Four events give five nodes, since the kind 24 note comes back as a note-off and a separate
    // value node.
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n[0]->status, 0x91);
    EXPECT_EQ(n[0]->length, 240);
    EXPECT_EQ(n[1]->status, 30);
    EXPECT_EQ(n[1]->long_value, 0x01020304u);
    EXPECT_EQ(n[2]->position, part.start + 30);
    EXPECT_EQ(n[3]->status, 0x80);
    // This note was added without a length and reads back as 0xFFFF; the continue flag ties it to
    // its value node.
    EXPECT_EQ(n[3]->length, 0xFFFF);
    EXPECT_TRUE(n[3]->flags & kNodeContinues);
    EXPECT_EQ(n[4]->long_value, 0xCAFEu);
    // Packed again, the note-off and its value node give the same records.
    PackedEvent* again = new_packed_stream(kPurposePartData);
    pack_event_list(head, again, &part, -part.start, kEndOfPart);
    const auto out2 = records(again);
    ASSERT_EQ(out2.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Index 10 is the value record: the note, kind 30 and the controller take indexes 0 to 6,
        // the last note 7 to 10. Its value is compared separately below.
        if (i == 10) continue; // the value node keeps its own first byte
        EXPECT_EQ(std::memcmp(&out[i], &out2[i], 6), 0) << i;
    }
    EXPECT_EQ(value_bytes(out2[10]), 0xCAFEu);
}

} // namespace
