/*
 * Checks the editor's working copy of the tempo map: opening it, looking up events and times,
 * undo, writing it back to the map that plays, and closing it. An edit runs in a fixed order:
 * begin a step, save the old version of an event before changing it, note the change, then
 * refresh, which installs the map and works out the times again. The tests make these low-level
 * calls themselves, so they can look at the state in between. The tempo lookup and the nesting of
 * the lock are checked on their own.
 */
#include <gtest/gtest.h>

#include "editors/tests/mastertrack_fixture.h"
#include "sequencer/locate_cycle.h"

namespace {

class MastertrackStateTest : public MastertrackTest {
protected:
    // A tempo node inserted by hand at the position (new in the current step).
    EventNode* add_tempo(int32_t position, int32_t tempo)
    {
        EventNode* n = new_event_node();
        // Clears the fields that are not set below.
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->position = position;
        n->status = kMtTempo;
        n->part = &st()->copy.pseudo;
        // The time is left open, as it depends on the tempos before the position and is worked out
        // later from the whole list.
        set_mt_time(n, kTimeUnset);
        set_node_tempo(*n, tempo);
        // The node goes in front of the event found for the position, so a second tempo at the
        // same position comes before the first one.
        mastertrack_insert_new(find_event_at(list()->next, position), n);
        mastertrack_note_change(st(), n);
        return n;
    }
};

struct TempoAtCase {
    int32_t position;
    bool master;
    int32_t expected;
};

TEST_F(MastertrackStateTest, TempoAtTakesTheLastRecordStrictlyBeforeThePosition)
{
    map({{0, kMtTempo, 100000}, {0, kMtSignature, 1028}, {1536, kMtTempo, 60000}, {3072, kMtTempo, 90000}});
    TmTimeRecord& clock = time_record_now();
    // The clock is a reference to the shared time record, so its old contents are put back at the
    // end. The checks in between are EXPECTs, which do not leave the test early.
    const TmTimeRecord kept = clock;
    // The fixed tempo differs from the values in the map, so a result shows which source it came
    // from.
    clock.tempo = 120000;
    const TempoAtCase cases[] = {
        {0, true, 120000},      // a record at 0 is not before 0: the fixed tempo
        {1, true, 100000},      // just after the first record
        {1536, true, 100000},   // a record at the position itself does not count yet
        {1537, true, 60000},
        {50000, true, 90000},   // past the last record
        {1537, false, 120000},  // master track off: always the fixed tempo
    };
    for (const TempoAtCase& c : cases) {
        clock.tempoMapActive = c.master ? 1 : 0;
        EXPECT_EQ(get_tempo_at(c.position), c.expected) << c.position << (c.master ? " on" : " off");
    }
    clock = kept;
}

TEST_F(MastertrackStateTest, OpeningCopiesTheMapMakesTheMarkerRecordsAndTimesEveryEvent)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}, {1536, kMtTempo, 60000}, {3072, kMtSignature, 0x0304}});
    // Removes the marker records first, so that finding 0 and 1 afterwards shows that opening made
    // them.
    free_master_track_records(0);
    EXPECT_TRUE(mastertrack_open_working_copy(st()));
    EXPECT_NE(find_master_record(0), nullptr);
    EXPECT_NE(find_master_record(1), nullptr);
    EXPECT_EQ(events(), (std::vector<MtEntry>{{0, kMtTempo, 120000}, {0, kMtSignature, 1028},
                                              {1536, kMtTempo, 60000}, {3072, kMtSignature, 0x0304}}));
    // 1536 ticks at 120 bpm are 3840 subframes (one second is 1920); then 60 bpm.
    EventNode* at = mastertrack_first(list(), kMtTempo);
    EXPECT_EQ(mt_time(at), 0);
    EXPECT_EQ(mt_time(mastertrack_next(at, kMtTempo)), 3840);
    // The 1536 ticks after the change are four quarters at 60 bpm, so 4 seconds or 7680 subframes.
    EXPECT_EQ(mt_time(mastertrack_last(list(), kMtSignature)), 3840 + 7680);
    // 2304 is two quarters past the change: 2 seconds at 60 bpm, 3840 subframes more. The next
    // line takes the same point back to ticks.
    EXPECT_EQ(mastertrack_time_at(st(), 2304), 3840 + 3840);
    EXPECT_EQ(mastertrack_position_at(st(), 3840 + 3840), 2304);
    EXPECT_EQ(mastertrack_position_at(st(), 1920), 768);
    for (EventNode* n = mastertrack_first(list(), 0); n != nullptr; n = mastertrack_next(n, 0))
        EXPECT_EQ(n->part, &st()->copy.pseudo);
}

TEST_F(MastertrackStateTest, LastAtGivesTheFirstOfEqualPositionsAndTheFirstWhenAllLieAfter)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}, {768, kMtTempo, 90000}});
    open();
    EventNode* a = add_tempo(1536, 100000);
    EventNode* b = add_tempo(1536, 110000);  // inserted before a: the first of the two
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(mastertrack_last_at(list(), nullptr, 2000, kMtTempo), b);
    // Starting from a, the second of the pair, must still step back to b.
    EXPECT_EQ(mastertrack_last_at(list(), a, 2000, kMtTempo), b);
    EXPECT_EQ(mastertrack_last_at(list(), nullptr, 1535, kMtTempo)->position, 768);
    EXPECT_EQ(mastertrack_last_at(list(), nullptr, 100, kMtSignature)->position, 0);
    EXPECT_EQ(mastertrack_find_at(st(), 1000, kMtTempo)->position, 768);
    EXPECT_EQ(mastertrack_find_at(st(), 3000, kMtTempo), b);  // the cache is a hint, not the answer
    EXPECT_EQ(mastertrack_find_at(st(), 10, kMtTempo)->position, 0);
    // The kinds are passed as a mask with one bit each. The tempos in order are 0, 768, b and a,
    // so counting from zero b is 2 and a is 3.
    EXPECT_EQ(mastertrack_nth_event(st(), 3, 1u << kMtTempo), a);
    EXPECT_EQ(mastertrack_index_of(st(), b, 1u << kMtTempo), 2);
    EXPECT_EQ(mastertrack_count_of(st(), 1u << kMtTempo | 1u << kMtSignature), 5);
}

TEST_F(MastertrackStateTest, AnEventMadeAndDeletedInOneStepLeavesNothingToUndo)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}});
    open();
    mastertrack_begin_step(st());
    EventNode* n = add_tempo(1536, 60000);
    // The node is new in this step, so no earlier version exists that an undo could bring back.
    mastertrack_hide(st(), n);
    EXPECT_FALSE(mastertrack_has_undo(st()));
    mastertrack_undo(st());
    EXPECT_EQ(events(kMtTempo), (std::vector<MtEntry>{{0, kMtTempo, 120000}}));
}

TEST_F(MastertrackStateTest, UndoSwapsOldAndNewVersionsAndSelectsWhatItRestores)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}, {1536, kMtTempo, 60000}, {3072, kMtTempo, 80000}});
    open();
    mastertrack_begin_step(st());
    EventNode* changed = mastertrack_next(mastertrack_first(list(), kMtTempo), kMtTempo);
    mastertrack_save_old(st(), changed);
    mastertrack_store_value(changed, 70000);
    // An undo has to return to the state at the start of the step, so the copy holding 60000 must
    // survive; a fresh copy here would hold 70000.
    mastertrack_save_old(st(), changed);  // a second change in the step keeps the first old copy
    mastertrack_store_value(changed, 75000);
    EventNode* deleted = mastertrack_last(list(), kMtTempo);
    mastertrack_hide(st(), deleted);
    add_tempo(4608, 90000);
    const std::vector<MtEntry> edited{{0, kMtTempo, 120000}, {1536, kMtTempo, 75000}, {4608, kMtTempo, 90000}};
    EXPECT_EQ(events(kMtTempo), edited);

    mastertrack_undo(st());
    const std::vector<MtEntry> original{{0, kMtTempo, 120000}, {1536, kMtTempo, 60000}, {3072, kMtTempo, 80000}};
    EXPECT_EQ(events(kMtTempo), original);
    // The tempo that the step had added at 4608 leaves the list, so it does not count.
    EXPECT_EQ(mastertrack_count_selected(st(), kMtTempo), 2);  // the two restored ones
    EXPECT_EQ(mastertrack_first_selected(list(), kMtTempo)->position, 1536);

    // A second undo in the same step works as a redo, because the first one kept the edited
    // versions as the other half of the swap.
    mastertrack_undo(st());
    EXPECT_EQ(events(kMtTempo), edited);
    mastertrack_begin_step(st());  // committing drops the old copies for good
    EXPECT_FALSE(mastertrack_has_undo(st()));
    mastertrack_undo(st());
    EXPECT_EQ(events(kMtTempo), edited);
}

TEST_F(MastertrackStateTest, RefreshInstallsTheMapWithoutOldCopiesAndRetimesLaterEvents)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}, {1536, kMtTempo, 60000}, {3072, kMtSignature, 1028}});
    open();
    mastertrack_begin_step(st());
    EventNode* t = mastertrack_next(mastertrack_first(list(), kMtTempo), kMtTempo);
    mastertrack_save_old(st(), t);
    mastertrack_store_value(t, 120000);
    mastertrack_note_change(st(), t);
    // Set by hand so that the last check shows refresh clearing it.
    st()->modified = 1;
    callbacks = 0;
    mastertrack_refresh(st());
    // The list still holds the saved version with 60000 at 1536; four records here mean that it
    // was not written to the map.
    EXPECT_EQ(map_entries(), (std::vector<MtEntry>{{0, kMapTempo, 120000}, {0, kMapSignature, 1028},
                                                   {1536, kMapTempo, 120000}, {3072, kMapSignature, 1028}}));
    // Eight quarters at 120 bpm take 4 seconds, 7680 subframes. With the old tempo it was 3840 +
    // 7680.
    EXPECT_EQ(mt_time(mastertrack_last(list(), kMtSignature)), 7680);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(broadcasts, (std::vector<std::pair<int32_t, int16_t>>{{0xFFFF, kCommandTempoMapChanged}}));
    // Refresh uses up the noted range of changes; -1 means that none is waiting.
    EXPECT_EQ(st()->changed.first, -1);
    EXPECT_EQ(st()->modified, 0);
}

TEST_F(MastertrackStateTest, ClosingCommitsOrDiscardsTheEdits)
{
    for (const int16_t mode : {int16_t(1), int16_t(0)}) {
        map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}});
        open();
        mastertrack_begin_step(st());
        add_tempo(1536, 60000);
        st()->modified = 1;
        mastertrack_refresh(st());
        // The edited map is already installed before closing, so discarding has to put the old one
        // back and not just drop the working copy.
        EXPECT_EQ(map_entries().size(), 3u);
        mastertrack_close_working_copy(st(), mode);
        EXPECT_EQ(list(), nullptr);
        // Mode 1 keeps the added tempo, which gives three records; mode 0 returns to the tempo and
        // signature of the start.
        EXPECT_EQ(map_entries().size(), mode == 1 ? 3u : 2u) << mode;
        EXPECT_EQ(tempo_track_edit->slot, kNoTempoSlot);
        // In both modes the slots that the working copy used must be given back.
        EXPECT_EQ(slots_in_use(), 0) << mode;
    }
}

TEST_F(MastertrackStateTest, LockHooksRunOnlyAtTheOuterLevel)
{
    // Static, so that the lambdas can reach it without a capture and it outlives the test body. It
    // is cleared because a repeated run in the same process would find the old text.
    static std::string trace;
    trace.clear();
    mastertrack_set_lock_hooks([](void*) { trace += "E"; }, [](void*) { trace += "L"; }, nullptr);
    mastertrack_lock();
    mastertrack_lock();
    mastertrack_unlock();
    // The second lock only raised the depth and the first unlock only lowered it, so neither hook
    // ran again.
    EXPECT_EQ(trace, "E");
    mastertrack_unlock();
    mastertrack_unlock();  // an unbalanced leave changes nothing
    EXPECT_EQ(trace, "EL");
}

}  // namespace
