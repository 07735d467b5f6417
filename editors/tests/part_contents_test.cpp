// The picture of a MIDI part's events: which events mark a column, which records the scan
// steps over, and where it stops.

#include <vector>
#include "editors/part_drawing.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/tests/arrangement_fixture.h"

namespace {

class PartContents : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        ASSERT_EQ(create_part_content_bitmap(kWidth), 1);
        partContentMask = 0xFF;
    }
    void TearDown() override
    {
        free_part_content_bitmap();
        partContentMask = 0xFF;
        ArrangementTest::TearDown();
    }
    // The marked columns, left to right, read from every row of the bitmap (all rows must
    // agree).
    static std::vector<int> marked_columns()
    {
        std::vector<int> out;
        const PartContentBitmap& b = partContentBitmap;
        for (int x = 0; x < b.width; ++x) {
            const bool first = (b.bits[x >> 3] & (0x80 >> (x & 7))) != 0;
            for (int row = 1; row < kPartContentRows; ++row)
                EXPECT_EQ((b.bits[row * b.stride + (x >> 3)] & (0x80 >> (x & 7))) != 0, first) << x << " " << row;
            if (first)
                out.push_back(x);
        }
        return out;
    }
    static constexpr int16_t kWidth = 100;
};

TEST_F(PartContents, EachMaskBitShowsTheEventsOfItsStatusNibble)
{
    struct Case {
        uint8_t status;
        uint8_t mask;
        bool shown;
    };
    const Case cases[] = {
        {0x80, 0x01, true},  {0x05, 0x01, true},  {0x90, 0x01, false}, {0x91, 0x02, true}, {0xA0, 0x04, true},
        {0xB3, 0x08, true},  {0xB3, 0xF7, false}, {0xC0, 0x10, true},  {0xD0, 0x20, true}, {0xE0, 0x40, true},
        {0xF0, 0x80, true},  {0xFF, 0x7F, false}, {0x40, 0xFE, false},
    };
    for (const Case& c : cases) {
        PackedEvent* data = make_data({{96, c.status, 60, 100}});
        partContentMask = c.mask;
        // Ticks 0..960 at 12 per pixel: the event at 96 falls into column 7 (84 < 96 <= 96).
        EXPECT_EQ(scan_part_content_columns(data, 12, 0, 960), c.shown ? 1 : 0) << std::hex << int(c.status);
        EXPECT_EQ(marked_columns(), c.shown ? std::vector<int>{7} : std::vector<int>{}) << std::hex << int(c.status);
    }
}

TEST_F(PartContents, ColumnsFollowThePositionsAndTheFirstOffset)
{
    PackedEvent* data = make_data({{0, 0x90, 60, 100}, {10, 0x90, 62, 100}, {100, 0xB0, 7, 90}, {250, 0xC0, 3, 0}});
    // Each column holds the events up to its right edge; two events in one column mark it once.
    EXPECT_EQ(scan_part_content_columns(data, 10, 0, 1000), 3);
    EXPECT_EQ(marked_columns(), (std::vector<int>{0, 9, 24}));
    // From offset 95 on (a part that starts left of the view): the earlier events are not in
    // view, the column of 100 is the first.
    EXPECT_EQ(scan_part_content_columns(data, 10, 95, 1000), 2);
    EXPECT_EQ(marked_columns(), (std::vector<int>{0, 15}));
}

TEST_F(PartContents, ContinuationsAndBlockLinksAreSteppedOverAndTheEndStopsTheScan)
{
    // Enough events to cross several block boundaries, each note followed by a continuation
    // record whose position bytes would read as an early position.
    std::vector<TestEvent> events;
    for (int i = 0; i < 3 * kEventsPerBlock; ++i)
        events.push_back({(i + 1) * 20, 0x90, 60, 100});
    PackedEvent* data = make_data(events);
    // A continuation after the first event: its bytes hold a small position and a note-on
    // status that would mark a column of their own if it were read as an event.
    PackedEvent* stream = new_packed_stream(kPurposePartData);
    PackedEvent* at = stream;
    for (PackedEvent* r = data; r != nullptr; r = packed_next(r)) {
        at = put_packed(at, *r);
        if (is_end_record(*r))
            break;
        PackedEvent continuation{};
        continuation.data1 = continuation_byte(5);
        set_packed_position(continuation, 3);
        continuation.status = 0x90;
        at = put_packed(at, continuation);
    }
    const int16_t marked = scan_part_content_columns(stream, 20, 0, 20 * kWidth);
    static_assert(3 * kEventsPerBlock < kWidth);
    EXPECT_EQ(marked, 3 * kEventsPerBlock);
    const std::vector<int> columns = marked_columns();
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front(), 0);
    for (size_t i = 1; i < columns.size(); ++i)
        EXPECT_EQ(columns[i], columns[i - 1] + 1);

    // The end record stops the scan: nothing after it is read, however far the end offset.
    PackedEvent* short_part = make_data({{40, 0x90, 60, 100}});
    EXPECT_EQ(scan_part_content_columns(short_part, 10, 0, 100000), 1);
    EXPECT_EQ(marked_columns(), std::vector<int>{3});
    // An end offset before an event leaves it out.
    EXPECT_EQ(scan_part_content_columns(short_part, 10, 0, 30), 0);
}

}  // namespace
