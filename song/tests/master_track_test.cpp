/*
 * Checks editing of the master track, whose events live in two records per arrangement that are
 * loaded together into one edit slot. An edit is opened, then either stored, which can pack the
 * slot's events back into their records, or applied, which installs a pending tempo map and moves
 * time-locked parts. The remaining tests cover the saved copies for undo, the song file chunk and
 * the window refresh. The tempo_track_edit object must exist before a slot is opened, and calls to
 * the outside go through hooks in tempo_track_link that the tests replace.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "song/model/edit_slots.h"
#include "song/model/master_track.h"
#include "song/files/song_file.h"
#include "time_lock_fixture.h"

class MasterTrackTest : public TimeLockTest {
protected:
    void SetUp() override
    {
        TimeLockTest::SetUp();
        reset_tempo_track_link();
        commands.clear();
        // The hook captures nothing and so can only write to static storage. That list outlives a
        // test, which is why it is emptied first.
        tempo_track_link.send_window_command = [](uint16_t mask, int16_t code, int32_t argument) {
            commands.push_back({mask, code, argument});
        };
        ASSERT_NE(create_tempo_track_edit(), nullptr);
    }
    void TearDown() override
    {
        // The edit is brought back to idle while its object still exists; after that the hooks
        // that point into this test's statics are dropped.
        reset_tempo_track_edit(tempo_track_edit, kTempoEditIdle);
        destroy_tempo_track_edit();
        reset_tempo_track_link();
        TimeLockTest::TearDown();
    }
    static int count_master_records()
    {
        int n = 0;
        for (TrackRecord* r = arrangement_table.extra_records[0]; r != nullptr; r = r->next) ++n;
        return n;
    }
    struct Command {
        uint16_t mask;
        int16_t code;
        int32_t argument;
        bool operator==(const Command&) const = default;
    };
    static inline std::vector<Command> commands;
};

TEST_F(MasterTrackTest, OpeningMakesBothRecordsAndLoadsThemIntoOneSlot)
{
    ASSERT_EQ(arrangement_table.extra_records[0], nullptr);
    TrackRecord* r0 = nullptr;
    TrackRecord* r1 = nullptr;
    const int16_t slot = open_tempo_track_edit(&r0, &r1);
    ASSERT_GE(slot, 0);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(count_master_records(), 2);
    // Record 0 follows the tempo and record 1 is time-locked, so the two react differently to a
    // new tempo map.
    EXPECT_EQ(r0->flags88 & kRecordTimeLocked, 0);
    EXPECT_NE(r1->flags88 & kRecordTimeLocked, 0);
    EXPECT_EQ(r0->track_class, kTrackClassMaster);
    EXPECT_EQ(r1->length, kMasterRecordLength);
    EXPECT_EQ(arrangement_table.extra_records[0], r1) << "new records go to the front";
    EXPECT_EQ(tempo_track_edit->slot, slot);
    EXPECT_EQ(find_master_record(0), r0);
    EXPECT_EQ(find_master_record(1), r1);
    EXPECT_EQ(count_master_records(), 2) << "found, not made again";
    // opening again stores and closes the first slot
    const int16_t again = open_tempo_track_edit(nullptr, nullptr);
    EXPECT_GE(again, 0);
    EXPECT_EQ(count_master_records(), 2);
}

TEST_F(MasterTrackTest, StoringPacksTheSlotsEventsIntoTheirRecordsAndWithoutStoreLeavesThem)
{
    TrackRecord* r0 = nullptr;
    TrackRecord* r1 = nullptr;
    int16_t slot = open_tempo_track_edit(&r0, &r1);
    ASSERT_GE(slot, 0);
    // an event for each record
    for (TrackRecord* r : {r0, r1}) {
        EventNode* n = new_event_node();
        // Zeroes the node so that fields not set below hold no leftovers. The part pointer decides
        // which record an event is packed into.
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->position = r == r0 ? 384 : 768;
        n->status = 0xB0;
        n->data1 = 7;
        n->data2 = 100;
        n->part = r;
        insert_event_before(get_list_tail(slot), n);
    }
    PackedEvent* before0 = r0->data;
    ASSERT_EQ(store_tempo_track_edit(slot, 0), 1);
    // With 0 as second argument the slot's two events are dropped and the record keeps the very
    // same data block.
    EXPECT_EQ(r0->data, before0);
    EXPECT_TRUE(events_of(r0->data).empty());
    EXPECT_EQ(r0->flags & kRecordInEditSlot, 0);
    EXPECT_EQ(edit_slot_table.in_use[slot], 0) << "the slot is freed";
    EXPECT_EQ(tempo_track_edit->slot, kNoTempoSlot);

    slot = open_tempo_track_edit(&r0, &r1);
    EventNode* n = new_event_node();
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    n->position = 384;
    n->status = 0xB0;
    n->data1 = 7;
    n->data2 = 100;
    n->part = r0;
    insert_event_before(get_list_tail(slot), n);
    EventNode* t = new_event_node();
    *t = *n;
    // Inserting before the tail appends, so the events go in by rising position, 384 and then 768.
    t->position = 768;
    t->part = r1;
    insert_event_before(get_list_tail(slot), t);
    static int rebuilt = 0;
    rebuilt = 0;
    tempo_track_link.rebuild_record_slots = [] { ++rebuilt; };
    ASSERT_EQ(store_tempo_track_edit(slot, 1), 1);
    ASSERT_EQ(events_of(r0->data).size(), 1u);
    EXPECT_EQ(events_of(r0->data)[0].position, 384);
    ASSERT_EQ(events_of(r1->data).size(), 1u);
    EXPECT_EQ(events_of(r1->data)[0].position, 768);
    // The first event of the time-locked record is followed by a continuation record; the mark is
    // tested as a bit because other bits may be set with it.
    EXPECT_NE(packed_next(r1->data)->data1 & kContinuationMark, 0) << "record 1 keeps time records";
    EXPECT_EQ(rebuilt, 1);
}

TEST_F(MasterTrackTest, ApplyingInstallsThePendingMapAndRetimesLockedParts)
{
    TrackRecord* p = note_part(0, 1536, {{0, 384}});
    ASSERT_EQ(lock_part_time(p, kLockPart), 1);
    const int16_t slot = open_tempo_track_edit(nullptr, nullptr);
    ASSERT_GE(slot, 0);
    // the editor built a map at 60 bpm
    uint8_t* old = arrangement_table.tempo_maps[0];
    // set_tempo works on the map in the table. Emptying the entry first makes it build a separate
    // map, which becomes the pending one before the old map is put back.
    arrangement_table.tempo_maps[0] = nullptr;
    set_tempo(60000);
    tempo_edit_pending_map = arrangement_table.tempo_maps[0];
    arrangement_table.tempo_maps[0] = old;
    static const uint8_t* handed = nullptr;
    arrangement_link.set_tempo_mode = [](const uint8_t* map, int16_t) { handed = map; };
    // Applying clears the global pointer, so the address is kept here for the comparisons.
    uint8_t* pending = tempo_edit_pending_map;
    ASSERT_EQ(apply_tempo_track_edit(slot), 1);
    EXPECT_EQ(handed, pending);
    EXPECT_EQ(arrangement_table.tempo_maps[0], pending);
    EXPECT_EQ(tempo_edit_pending_map, nullptr);
    // The locked part keeps its place in real time: at half the tempo only half as many ticks
    // pass, so 1536 becomes 768.
    EXPECT_EQ(p->start, 768);
    EXPECT_EQ(edit_slot_table.in_use[slot], 0);
    EXPECT_EQ(tempo_track_edit->slot, kNoTempoSlot);
    EXPECT_EQ(find_master_record(0)->flags & kRecordInEditSlot, 0);
    EXPECT_EQ(commands, (std::vector<Command>{{kAllWindows, kWindowCommandRefresh, 0}}));
}

TEST_F(MasterTrackTest, SavedCopiesSwapForUndoAndGoWithTheArrangement)
{
    TrackRecord* r0 = find_master_record(0);
    ASSERT_NE(r0, nullptr);
    PackedEvent* current = r0->data;
    PackedEvent* saved = make_data({{10, 0xB0, 7, 1}});
    // In a master record the extensions field holds the block of the saved data and no
    // TrackExtension, hence the casts. The swap exchanges it with the current data, so a second
    // swap would undo the first.
    r0->extensions = reinterpret_cast<TrackExtension*>(block_of_payload(saved));
    ASSERT_EQ(swap_master_saved_data(), 1);
    EXPECT_EQ(r0->data, saved);
    EXPECT_EQ(reinterpret_cast<EventBlock*>(r0->extensions), block_of_payload(current));
    EXPECT_EQ(events_of(r0->data).size(), 1u);
    free_master_saved_data(0);
    EXPECT_EQ(r0->extensions, nullptr);
    // After the swap the former current data is the saved copy, so this is the block that gets
    // freed.
    EXPECT_EQ(block_of_payload(current)->purpose & kBlockInUse, 0);
    const int32_t free_before = block_manager.free_count;
    free_extra_records(0);
    EXPECT_EQ(arrangement_table.extra_records[0], nullptr);
    EXPECT_GT(block_manager.free_count, free_before);
}

TEST_F(MasterTrackTest, TheChunkCarriesClickMessagesAndTheStateBlock)
{
    // Static because the link keeps pointing at it until TearDown, which runs after the test
    // body's locals are gone. Each byte gets a value other than 0, so a cleared byte shows.
    static uint8_t state[kTempoEditorStateBytes];
    for (int i = 0; i < kTempoEditorStateBytes; ++i) state[i] = static_cast<uint8_t>(i + 1);
    tempo_track_link.state_block = state;
    int16_t mode = 0, count = 0;
    int32_t size = 0;
    tempo_chunk_size(&mode, &count, &size);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(count, 1);
    // Two click messages of 4 bytes and 50 state bytes make 58; the state therefore starts at
    // record[8].
    EXPECT_EQ(size, 58);
    EXPECT_EQ(click_message(0)->note, 46);
    EXPECT_EQ(click_message(1)->note, 45);
    uint8_t record[58];
    ASSERT_EQ(tempo_chunk_write(0, record, sizeof record), 1);
    EXPECT_EQ(record[0], 0x99);
    EXPECT_EQ(record[1], 46);
    EXPECT_EQ(record[5], 45);
    EXPECT_EQ(record[8], 1);
    record[1] = 50;
    std::memset(state, 0, sizeof state);
    ASSERT_EQ(tempo_chunk_read(1, 0, record, sizeof record), 1);
    EXPECT_EQ(click_message(0)->note, 50);
    EXPECT_EQ(state[43], 44);
    EXPECT_EQ(state[44] | state[45] | state[46] | state[47] | state[48] | state[49], 0)
        << "the run-time words at 44 and 46 are cleared";
    // a record longer than the block fills the block and no more; a short one only the messages
    uint8_t longer[200];
    std::memset(longer, 0x77, sizeof longer);
    // Of the 200 bytes, 8 go to the messages and the next 50 to the state. Byte 49 is still 0
    // afterwards because the run-time words are cleared after the copy.
    ASSERT_EQ(tempo_chunk_read(1, 0, longer, sizeof longer), 1);
    EXPECT_EQ(state[0], 0x77);
    EXPECT_EQ(state[49], 0);
    // Four bytes cannot hold both messages, which take eight, so the read returns 0.
    EXPECT_EQ(tempo_chunk_read(1, 0, longer, 4), 0);
    click_message(0)->note = 46;
    *click_message(1) = {0x99, 45, 127, 0};
    *click_message(0) = {0x99, 46, 127, 0};
    // the handler is in the table while the object exists
    EXPECT_EQ(register_chunk_handler(&tempo_track_chunk_handler), 1);
}

TEST_F(MasterTrackTest, WindowsAreRefreshedByMode)
{
    refresh_tempo_track_windows(2);
    tempo_track_link.front_window_type = [] { return int32_t{1}; };
    refresh_tempo_track_windows(0);
    tempo_track_link.front_window_type = [] { return int32_t{kTempoTrackWindowMask}; };
    refresh_tempo_track_windows(0);
    // Three calls send two commands: mode 2 reports a tempo change, and mode 0 refreshes only when
    // the tempo track window is in front, so the call with type 1 sends nothing.
    EXPECT_EQ(commands, (std::vector<Command>{{kTempoTrackWindowMask, kWindowCommandTempoChanged, 0},
                                              {kTempoTrackWindowMask, kWindowCommandRefresh, kRefreshArgument}}));
    // Starts at -1 so that a hook that was not called cannot pass for a size. The hook's own
    // result comes back from write_tempo_track_file.
    static int32_t announced = -1;
    tempo_track_link.settings_file = [](int16_t mode, int16_t kind, int32_t bytes) {
        announced = bytes;
        return static_cast<int16_t>(mode == 1 && kind == kTempoTrackFileKind);
    };
    EXPECT_EQ(write_tempo_track_file(), 1);
    EXPECT_EQ(announced, 192);
}
