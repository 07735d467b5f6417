// The sound file slot table: taking, finding and freeing slots, the table's life, and the kind
// of a file name.

#include <gtest/gtest.h>

#include "sequencer/sound_file_slots.h"

namespace {

// Exercises the sound file slot table: slots are taken, looked up and freed by index, and file
// names are sorted into kinds. All tests share one table that appears with the first slot taken
// and goes with the last one freed. TearDown therefore frees every index, so that each test begins
// without a table.
class SoundFileSlotsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int16_t i = 0; i < kSoundFileSlots; ++i) free_sound_file_slot(i);
        EXPECT_FALSE(sound_file_table_exists());
    }
};

TEST_F(SoundFileSlotsTest, SlotsAreTakenInOrderUntilAllTwentyAreInUse)
{
    EXPECT_FALSE(sound_file_table_exists());
    SoundFileSlot* slots[kSoundFileSlots] = {};
    for (int16_t i = 0; i < kSoundFileSlots; ++i) {
        ASSERT_EQ(alloc_sound_file_slot(&slots[i]), i);
        EXPECT_EQ(slots[i]->inUse, 1);
        slots[i]->kind = 2;
    }
    // A marker address that is never dereferenced: it tells an output left alone from one set to
    // null.
    SoundFileSlot* untouched = reinterpret_cast<SoundFileSlot*>(0x1);
    EXPECT_EQ(alloc_sound_file_slot(&untouched), -1);
    EXPECT_EQ(untouched, reinterpret_cast<SoundFileSlot*>(0x1));   // nothing passed out
    for (SoundFileSlot* s : slots) EXPECT_EQ(s->kind, 2);            // nothing changed

    free_sound_file_slot(7);
    SoundFileSlot* again = nullptr;
    EXPECT_EQ(alloc_sound_file_slot(&again), 7);
    // The same address comes back, so the table stays where it is while other slots are in use.
    EXPECT_EQ(again, slots[7]);
    EXPECT_EQ(again->kind, 0);   // zeroed when taken
}

TEST_F(SoundFileSlotsTest, OnlySlotsInUseAreFound)
{
    SoundFileSlot* found = nullptr;
    EXPECT_EQ(get_sound_file_slot(0, &found), 0);   // no table
    SoundFileSlot* a = nullptr;
    SoundFileSlot* b = nullptr;
    alloc_sound_file_slot(&a);
    alloc_sound_file_slot(&b);
    free_sound_file_slot(0);
    const struct {
        int32_t index;
        // 0x10001 cut to 16 bits would be 1, the slot in use, so the lookup must check the full
        // 32-bit index. Index 20 is one past the last slot.
        int16_t found;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {20, 0}, {0x10001, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        found = nullptr;
        EXPECT_EQ(get_sound_file_slot(c.index, &found), c.found);
        EXPECT_EQ(found, c.found != 0 ? b : nullptr);
    }
    free_sound_file_slot(-1);   // ignored: slot 1 stays in use
    free_sound_file_slot(20);
    EXPECT_EQ(get_sound_file_slot(1, &found), 1);
}

TEST_F(SoundFileSlotsTest, TheLastSlotFreedTakesTheTableAndTheNextIsFresh)
{
    SoundFileSlot* s = nullptr;
    ASSERT_EQ(alloc_sound_file_slot(&s), 0);
    s->kind = 1;
    s->object[50] = 0xAB;
    free_sound_file_slot(0);
    EXPECT_FALSE(sound_file_table_exists());
    free_sound_file_slot(0);   // no table: nothing
    ASSERT_EQ(alloc_sound_file_slot(&s), 0);
    EXPECT_TRUE(sound_file_table_exists());
    EXPECT_EQ(s->kind, 0);
    EXPECT_EQ(s->object[50], 0);
}

TEST_F(SoundFileSlotsTest, TheKindOfANameIsItsLastExtension)
{
    // Case is ignored and the last dot decides: "a.wav.aif" gives 2, not 1.
    const struct {
        const char* name;
        int16_t kind;
    } cases[] = {
        {"take.wav", 1}, {"TAKE.WaV", 1}, {"loop.aif", 2}, {"slices.SLX", 2}, {"a.wav.aif", 2},
        {"a.aiff", 2},   {"b.AIFC", 2},   {"c.aiffx", 0},  {"noext", 0},    {"dot.", 0},     {".wav", 1},        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sound_file_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(same_sound_file_kind("one", "two"), 1);   // both without extension
    EXPECT_EQ(same_sound_file_kind("a.aif", "b.slx"), 1);
    EXPECT_EQ(same_sound_file_kind("a.wav", "b.aif"), 0);
    // Kinds are compared, not extension text: .txt and no extension are both kind 0.
    EXPECT_EQ(same_sound_file_kind("a.txt", "b"), 1);
}

}  // namespace
