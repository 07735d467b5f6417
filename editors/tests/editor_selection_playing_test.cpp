// Selection while the timer thread plays the slot in a cycle, on the real clock: Shift-clicks,
// bands and the clean-up of the marks change the flag words of the list the slot player walks;
// they do so under the real-time lock, so that the address and thread sanitizers find no race,
// and the list stays whole and sorted.

#include <gtest/gtest.h>

#include <vector>
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_neighbours.h"
#include "sequencer/live_edits.h"
#include "sequencer/players.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace {

using namespace seq_test;

// Runs selection code on the test's thread while the sequencer plays the same slot's list. SetUp
// starts the sequencer, fills an edit slot with 32 notes and builds the editor by hand, without
// opening a window. The test cycles over the first 768 ticks, clicks, bands and cleans up for at
// least two seconds, then walks the list to see that order, links and count are unchanged.
// TearDown has to stop the sequencer before it frees the slot the player reads.
class SelectionWhilePlaying : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        kept_transport = live_transport_block();
        ASSERT_EQ(start_sequencer(), 1);
        TM(26, 120000);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        ASSERT_EQ(init_part_editors(), 1);
        ASSERT_NE(alloc_edit_slot(&slot), nullptr);
        get_edit_list(slot)->part = &part;
        EventNode* tail = get_list_tail(slot);
        // Notes stand at 0, 48, up to 1488 and last 40 ticks, so none overlap and the last ends at
        // 1528, before 1536. Sixteen of them fall inside the cycle.
        for (int i = 0; i < 32; ++i) {
            EventNode* n = new_event_node();
            *n = EventNode{};
            n->position = 48 * i;
            n->status = 0x90;
            n->data1 = uint8_t(60 + i % 12);
            n->data2 = 90;
            n->length = 40;
            n->flags = kNodeHasLength;
            n->part = &part;
            // Positions rise with i, so inserting before the tail each time keeps the list sorted.
            insert_node_before(tail, n);
        }
        window.width = 800;
        window.height = 500;
        editor.window = &window;
        editor.toolbar.kind = kKeyKind;
        editor.ops = kind_operations(kKeyKind);
        editor.rowHeight = 3;
        // The 1536 ticks take 384 pixels, which fits the 800 pixel window, so every note has a
        // rectangle to click.
        editor.ticksPerPixel = 4;
        editor.laneSplit = 1000;
        editor.firstRow = 90;
        editor.firstPosition = 0;
        editor.lastPosition = 1536;
        editor.entryCount = 1;
        editor.entries[0].slot = slot;
        editor.entries[0].end = 1536;
        editor.mainEntry = &editor.entries[0];
        editor.part = &part;
        layout_part_editor_sizes(&editor);
        editor_meter_start(&editor.firstMeter, 0, 0);
        editor_meter_start(&editor.displayMeter, 0, 0);
        // Comes last, once the layout, the rows and both meters are set.
        refresh_shown_ranges(&editor);
    }
    void TearDown() override
    {
        TM(1);
        TM(7, 0);
        TM(5, kept_transport.left, kept_transport.right);
        // Gives the timer thread a moment to act on the calls above before the sequencer is
        // stopped.
        plat::sleep_ms(20);
        stop_sequencer();
        keldm::shutdown();
        clip_clear(0);   // the undo set of the removals
        free_edit_slot(slot);
        done_part_editors();
        delete_arrangement(0);
        current_arrangement = -1;
        // Put back after the sequencer has stopped, as the TM calls and the playing change this
        // block.
        live_transport_block() = kept_transport;   // the locators and the cycle
        SongMemoryTest::TearDown();
    }

    TransportBlock kept_transport{};
    TrackRecord part{};
    int16_t slot = 0;
    ChildWindow window;
    PartEditor editor{};
};

TEST_F(SelectionWhilePlaying, ShiftClicksAndBandsDoNotRaceTheSlotPlayer)
{
    live_transport_block().left = 0;
    live_transport_block().right = 768;
    TM(5, 0, 768);
    live_transport_block().modeFlags = kModeCycle;
    TM(7, 1);
    TM(3, 0);
    plat::sleep_ms(20);
    // Without a player on the slot nothing would compete for the list and the loop would pass for
    // nothing.
    ASSERT_NE(slot_track_player(slot), nullptr);
    // The node pointers are gathered once and used for the whole run, which holds because the
    // selection changes flags and removes none of these notes.
    std::vector<EventNode*> notes;
    for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
        notes.push_back(n);
    const ClassicRect whole = editor.eventRect;
    // Two passes of the cycle at 768 ticks a second.
    const uint32_t until = plat::clock_ms() + 2000;
    // Goes on until both limits are met: 200 rounds on a slow machine, two seconds on a fast one.
    for (int round = 0; round < 200 || plat::clock_ms() < until; ++round) {
        EventNode* n = notes[size_t(round) % notes.size()];
        ClassicRect r{};
        ASSERT_TRUE(editor.ops.eventRect(&editor, n, &r));
        arrow_press(&editor, int16_t(r.left + 1), int16_t(r.top + 1), kModifierShift);
        // Every tenth round adds a band over the whole event area and two clean-ups, the second
        // after a touch without an event.
        if (round % 10 == 9) {
            select_in_band(&editor, &whole, kBandEvents);
            remove_marked_events(&editor);
            select_event(&editor, nullptr, kSelectTouch);
            remove_marked_events(&editor);
        }
    }
    // Two seconds at 768 ticks each would reach 1536 without a cycle, so a position under 868
    // shows that it wrapped; the 100 allows for a late wrap.
    EXPECT_LT(time_record_now().position, 768 + 100) << "the cycle went round";
    EXPECT_NE(slot_track_player(slot), nullptr);
    int32_t last = -1;
    size_t count = 0;
    for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next, ++count) {
        EXPECT_GE(n->position, last);
        // Checks the backward link of each step too, the last one being the tail's.
        EXPECT_EQ(n->next->prev, n);
        EXPECT_EQ(n->flags & 0x1, 0) << "no touched mark is left";
        last = n->position;
    }
    EXPECT_EQ(count, notes.size());
}

}  // namespace
