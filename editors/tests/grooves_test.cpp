// Groove templates: records become one-bar parts of arrangement 16 (3/4 bars, offsets, early
// ends), reference lists merge notes at one position and keep velocity deviations, the
// templates' chunk reads back to the same bytes, and match quantise pulls notes to a groove.

#include <array>
#include "editors/functions/grooves.h"
#include "editors/functions/quantize.h"
#include "editors/tests/function_fixture.h"
#include "song/files/file_stream.h"

namespace {

using Block = std::array<uint8_t, kGrooveBlockBytes>;

// A record: signature, name, onset bytes (interval / 2 ticks each), offset flag.
void put_record(Block& block, int index, int8_t numerator, int8_t denominator, const char* name,
                std::vector<uint8_t> onsets, uint8_t offset_flag = 0)
{
    uint8_t* r = block.data() + index * kGrooveRecordBytes;
    r[0] = uint8_t(numerator);
    r[1] = uint8_t(denominator);
    // strncpy pads a short name with zeros but leaves a name that fills the field unterminated.
    std::strncpy(reinterpret_cast<char*>(r + 2), name, kGrooveNameBytes);
    // Bytes past the given onsets stay as the block had them, zero in these tests, and a zero ends
    // the onset list. The onsets must stop before the offset flag.
    std::copy(onsets.begin(), onsets.end(), r + 10);
    r[kGrooveOffsetFlag] = offset_flag;
}

class GroovesTest : public FunctionTest {
protected:
    void TearDown() override
    {
        // A test may load no grooves at all, as the reference list test does, so there may be
        // nothing to delete.
        if (arrangement_table.heads[kGrooveArrangement] != nullptr) delete_grooves();
        current_groove_slot = -1;
        FunctionTest::TearDown();
    }
    static std::vector<int32_t> onsets_of(int16_t n)
    {
        std::vector<int32_t> out;
        for (const TestEvent& e : events_of(groove_part(n)->data)) out.push_back(e.position);
        return out;
    }
    Block block{};
};

TEST_F(GroovesTest, RecordsBecomeOneBarTemplatesOfTheirSignature)
{
    put_record(block, 0, 3, 4, "Waltz", {192, 192, 192, 192});  // 384 apart: 0, 384, 768; 1152 is dropped
    put_record(block, 1, 4, 4, "Single", {0});
    // Without the flag the first onset is 0 and each byte adds an interval. With it the first byte
    // places the first onset: 24 * 2 = 48, then 48 + 96 * 2 = 240.
    put_record(block, 2, 4, 4, "Offset", {24, 96}, 1);            // first onset at 48, one 192 later
    put_record(block, 3, 0, 99, "Odd", {0});                      // signatures outside 1..32 read as 4
    ASSERT_EQ(load_groove_records(block.data()), 1);
    EXPECT_EQ(onsets_of(0), (std::vector<int32_t>{0, 384, 768}));
    // Three quarters of 384 ticks. An onset exactly at this length belongs to the next bar, which
    // is why the fourth interval of the record adds nothing.
    EXPECT_EQ(groove_part(0)->length, 1152);
    EXPECT_EQ(onsets_of(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(onsets_of(2), (std::vector<int32_t>{48, 240}));
    int16_t bars = 0, numerator = 0, denominator = 0;
    char name[kTrackNameBytes + 1];
    ASSERT_EQ(groove_info(0, &bars, &numerator, &denominator, name), 1);
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(denominator, 4);
    EXPECT_STREQ(name, "Waltz");
    // Null for the name asks for the numbers only.
    ASSERT_EQ(groove_info(3, &bars, &numerator, &denominator, nullptr), 1);
    EXPECT_EQ(numerator, 4);
    EXPECT_EQ(denominator, 4);
    EXPECT_NE(groove_part(15), nullptr) << "every record makes a template";
    // Templates are numbered 0 to 15; one past the last gives null, 0 or -1, depending on the
    // call.
    EXPECT_EQ(groove_part(16), nullptr);
    EXPECT_EQ(groove_info(16, &bars, &numerator, &denominator, nullptr), 0);
    EXPECT_EQ(open_groove(16, 1), -1);
}

TEST_F(GroovesTest, AReferenceListMergesNotesAtOnePositionAndKeepsVelocityDeviations)
{
    note(0, 60, 100);
    note(0, 64, 60);
    note(384, 60, 40);
    // A controller event between the notes, which must not survive into the reference list.
    add(100, 0xB0, 7, 1);
    make_reference_list(head);
    // The notes at 0 become one with the first note's pitch and the mean velocity, (100 + 60) / 2
    // = 80.
    EXPECT_EQ(events(), (std::vector<ListEvent>{{0, 0x90, 60, 80}, {384, 0x90, 60, 40}}));
    // average 60: +33 % and -33 %
    EXPECT_EQ(head->next->aux, 33);
    // The average is taken after merging, (80 + 40) / 2 = 60, not over the three original notes.
    // The deviation is a percentage of it: (40 - 60) * 100 / 60 is -33 with the fraction dropped.
    EXPECT_EQ(head->next->next->aux, -33);

    // Empties the list but keeps its head and tail for the second case.
    free_nodes_between(head, get_list_tail(slot));
    // Velocity 0 makes the average 0, and no percentage of that exists; the 7 is a marker that
    // shows whether aux was written.
    note(0, 60, 0)->aux = 7;
    make_reference_list(head);
    EXPECT_EQ(head->next->aux, 7) << "an average of 0 leaves the work values";
}

TEST_F(GroovesTest, TheTemplatesChunkReadsBackToTheSameBytes)
{
    put_record(block, 0, 3, 4, "Waltz", {192, 192});
    put_record(block, 5, 5, 8, "Five", {60, 60, 60});
    ASSERT_EQ(load_groove_records(block.data()), 1);
    const std::vector<uint8_t> first = groove_chunk_bytes();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(open_file_stream_on_bytes(first.data(), int32_t(first.size())), 1);
    // The templates made from the block are still present here, so the load has to replace them;
    // added parts would make the second chunk longer.
    load_grooves_from_chunk(int32_t(first.size()));
    EXPECT_EQ(file_stream_ok(), 1);
    close_file_stream();
    EXPECT_EQ(onsets_of(0), (std::vector<int32_t>{0, 384, 768}));
    // Five eighths of 192 ticks.
    EXPECT_EQ(groove_part(5)->length, 960);
    const std::vector<uint8_t> second = groove_chunk_bytes();
    // Must stop the test on a difference, since the loop indexes both vectors by the first one's
    // size.
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(int(second[i]), int(first[i])) << "byte " << i;
}

TEST_F(GroovesTest, MatchQuantisePullsNotesToTheGrooveAndGrooveVelocitiesCopyItsAccents)
{
    put_record(block, 0, 4, 4, "Swing", {128, 64});  // 0, 256, 384, 640, ...
    ASSERT_EQ(load_groove_records(block.data()), 1);
    const int16_t reference = open_groove(0, 1);
    ASSERT_GE(reference, 0);
    EventNode* r = get_edit_list(reference)->next;
    // Accents only the first onset of the opened list, so that its velocity can be told from the
    // 64 of the others.
    r->data2 = 120;
    note(10, 60, 50);
    note(250, 60, 50);
    note(400, 60, 50);
    // Tick 1806 is 270 into the second bar of 1536, so it is matched with the onset at 256 and
    // lands on 1792.
    note(1536 + 270, 60, 50);  // the groove repeats every bar
    params.grid = 96;
    // For these functions delta carries the edit slot of the reference list, not an amount.
    params.delta = reference;
    apply_midi_function(11, &params, slot);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 256, 384, 1536 + 256}));
    // The mode is a global, so it is set for this call only and put back to 0 before the check.
    groove_mode_word = 1;
    apply_midi_function(14, &params, slot);
    groove_mode_word = 0;
    // The notes already sit on the groove's onsets from the call before. The first takes the
    // accent of 120, the others the template's 64, and nothing of the original 50 remains.
    EXPECT_EQ(velocities(), (std::vector<int32_t>{120, 64, 64, 64}));
}

}  // namespace
