// A section of an older song, stored at half the resolution, read with the sequencer's
// doubling installed: parts, notes, stored locators and group offsets come in at twice their ticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include "../../song/tests/arrangement_section_fixture.h"
#include "sequencer/part_data_ops.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

namespace {

// Builds a section in memory, lets the base fixture write it to bytes, and reads those bytes back
// under two format numbers, so the expected values differ only by a factor.
class HalfResolutionReadTest : public ArrangementSectionTest {
protected:
    void TearDown() override
    {
        // The test installs the sequencer's part data operations; the link is reset here so that
        // they do not stay in force for a later test.
        reset_arrangement_link();
        ArrangementSectionTest::TearDown();
    }
    // A note at 10 of length 300 whose continuation carries the 11-bit field 0x123, and a
    // controller at 40.
    static void give_note_data(TrackRecord* part)
    {
        // The records must follow each other as note, continuation, controller, end: put_packed
        // returns the place for the next record, and the checks later step through the stream in
        // that order.
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent note{};
        note.data1 = 60;
        set_packed_position(note, 10);
        note.status = 0x90;
        note.data2 = 100;
        PackedEvent* at = put_packed(first, note);
        PackedEvent c{};
        c.data1 = kContinuationMark;
        // The length is split into bytes, low one first: 300 is 0x12C, so position[1] holds 0x2C
        // and position[2] holds 1.
        c.position[1] = static_cast<uint8_t>(300);
        c.position[2] = static_cast<uint8_t>(300 >> 8);
        // The 11-bit field 0x123 is split too: its top three bits (1) sit in the low bits of the
        // status, giving 0xF9, and 0x23 goes to data 2. Doubled it is 0x246, which reads back as
        // 0xFA and 0x46.
        c.status = 0xF9;
        c.data2 = 0x23;
        at = put_packed(at, c);
        PackedEvent controller{};
        controller.data1 = 7;
        set_packed_position(controller, 40);
        controller.status = 0xB0;
        at = put_packed(at, controller);
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        part->data = first;
        part->last_block = block_of_payload(first);
    }
    static int32_t stored_word(int index)
    {
        int32_t v = 0;
        std::memcpy(&v, arrangement_table.companions[0] + 80 + 4 * index, sizeof v);
        return v;
    }
};

TEST_F(HalfResolutionReadTest, AnOlderSectionIsReadAtTwiceItsTicksThroughTheSequencersDoubling)
{
    ASSERT_EQ(new_arrangement(0), 1);
    add_record(0, false, 0, 0, "Keys");
    TrackRecord* part = add_record(0, true, 0, 768, "Old");
    part->delay = 6;
    give_note_data(part);
    // Two part records point at one stream. A reader that doubled per part instead of per stream
    // would move the note from 10 to 40 rather than 20.
    TrackRecord* ghost = add_record(0, true, 0, 3072, "Ghost");
    ghost->flags |= kRecordSharesData;
    ghost->data = part->data;
    ghost->last_block = part->last_block;
    ArrangementGroup& g = arrangement_groups[3];
    g.owner = 0;
    g.members = {{11, part}, {22, ghost}, {33, part}};
    for (int i = 0; i < 20; ++i) {
        const int32_t v = 100 + i;
        std::memcpy(arrangement_table.companions[0] + 80 + 4 * i, &v, sizeof v);
    }
    link_parts_to_tracks(0, kSectionFormat);
    const std::vector<uint8_t> bytes = write(0);

    install_part_data_ops();
    for (const uint8_t format : {uint8_t(12), kSectionFormat}) {
        SCOPED_TRACE(int(format));
        const int factor = format < kDoubledTicksFormat ? 2 : 1;
        std::vector<uint8_t> stored = bytes;
        // Only the format byte changes between the two passes, so any difference in the result
        // comes from the reader's treatment of that format.
        stored[16] = format;
        ASSERT_EQ(read(stored, 0), 1);
        const std::vector<TrackRecord*> r = records(0);
        ASSERT_EQ(r.size(), 3u);
        TrackRecord* old = r[1];
        EXPECT_EQ(old->start, factor * 768);
        EXPECT_EQ(old->length, factor * 1536);
        EXPECT_EQ(old->delay, factor * 6);
        EXPECT_EQ(r[2]->start, factor * 3072);
        ASSERT_EQ(r[2]->data, old->data) << "the ghost reads the same data, doubled once";
        PackedEvent* note = old->data;
        PackedEvent* c = packed_next(note);
        EXPECT_EQ(packed_position(*note), factor * 10);
        EXPECT_EQ(c->position[1] | c->position[2] << 8, factor * 300);
        // the note field doubles only in the sequencer's doubling: it was the one that ran
        EXPECT_EQ(c->status, factor == 2 ? 0xFA : 0xF9);
        EXPECT_EQ(c->data2, factor == 2 ? 0x46 : 0x23);
        EXPECT_EQ(packed_position(*packed_next(c)), factor * 40);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(stored_word(i), factor * (100 + i)) << i;
        const ArrangementGroup* group = nullptr;
        // The group is looked up by its owner, so the check does not depend on which slot the
        // reader puts it in.
        for (const ArrangementGroup& a : arrangement_groups)
            if (a.owner == 0) group = &a;
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->members.size(), 3u);
        EXPECT_EQ(group->members[0].word, 11u) << "the first member stays";
        EXPECT_EQ(group->members[1].word, factor * 22u);
        EXPECT_EQ(group->members[2].word, factor * 33u);
    }
}

}  // namespace
