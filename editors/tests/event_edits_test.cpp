// Event edits with undo and the event clipboard, on a player slot of a small arrangement:
// undo brings back deleted, inserted and changed events and redoes on the second run, a
// change is kept once, copies own their SysEx data, and pastes keep to the track's kinds.

#include <string>
#include <vector>
#include "editors/editor_links.h"
#include "editors/functions/event_edits.h"
#include "shell/commands/clipboards.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/tests/arrangement_fixture.h"

namespace {

// Kept at file scope because show_warning is a plain function pointer: the lambda stored there
// can't capture, so it can't reach a member of the fixture.
std::vector<int32_t> warnings;

struct Ev {
    int32_t position;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    // Lists are compared by these four fields alone. Lengths, flags, parts and SysEx data don't
    // take part, so a test that depends on them has to check them separately.
    bool operator==(const Ev&) const = default;
};

// The list under test lies between two sentinels, head and the slot's tail. Events run from
// head->next up to the node whose next is null, and that last node is the tail, not an event.
class EventEditsTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        warnings.clear();
        // The link is global, so its old target is kept here and put back in TearDown.
        kept_warning = editor_links.show_warning;
        editor_links.show_warning = [](int32_t text) { warnings.push_back(text); };
        ASSERT_EQ(create_arrangement(0), 1);
        add_track(0, kTrackClassMidi, "Keys");
        mixer_track = add_track(0, kTrackClassDeviceMixer, "Mixer");
        part = add_part(0, 0, 0, 3072);
        mixer_part = add_part(0, 1, 0, 3072);
        head = alloc_edit_slot(&slot);
        ASSERT_NE(head, nullptr);
        ASSERT_LT(slot, kPlayerSlots);
        head->part = part;
        // Both parts name the same slot, so a paste for the mixer part lands in the same list as
        // the events of the MIDI part.
        part->edit_slot = static_cast<uint8_t>(slot);
        mixer_part->edit_slot = static_cast<uint8_t>(slot);
    }
    void TearDown() override
    {
        // Registering nothing under 0 and 1 empties the undo set and the event clipboard before
        // the slots they may refer to are freed.
        clip_register(0, 0, nullptr, nullptr, nullptr);
        clip_register(1, 0, nullptr, nullptr, nullptr);
        free_slot_long_data(slot);
        // Runs over every slot rather than just the fixture's, because a snapshot for undo
        // occupies a slot of its own.
        for (int16_t s = 0; s < kEditSlots; ++s) free_edit_slot(s);
        out_of_memory = 0;
        editor_links.show_warning = kept_warning;
        ArrangementTest::TearDown();
    }
    // Makes a node that is in no list yet; the caller has to link it. Without an owner it belongs
    // to the MIDI part.
    EventNode* detached(int32_t position, uint8_t status, uint8_t d1, uint8_t d2, TrackRecord* owner = nullptr)
    {
        EventNode* n = new_cleared_node();
        n->position = position;
        n->status = status;
        n->data1 = d1;
        n->data2 = d2;
        n->part = owner != nullptr ? owner : part;
        return n;
    }
    EventNode* add(int32_t position, uint8_t status, uint8_t d1, uint8_t d2, uint16_t length = 0)
    {
        EventNode* n = detached(position, status, d1, d2);
        // Length and kNodeHasLength are set together, so a node added with length 0 carries
        // neither.
        if (length != 0) {
            n->length = length;
            n->flags |= kNodeHasLength;
        }
        insert_event_before(find_event_at(head, position), n);
        return n;
    }
    EventNode* add_sysex(int32_t position, const std::vector<uint8_t>& bytes)
    {
        EventNode* n = add(position, 0xF0, 0, 0);
        // The byte count isn't passed, so the data must mark its own end. The test vectors finish
        // with 0xF7, 0xFF, and both bytes come back when the data is read again.
        n->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(bytes.data(), slot, 0xF0));
        return n;
    }
    std::vector<Ev> events() const
    {
        std::vector<Ev> out;
        // Stops at the tail sentinel, whose next is null, so neither sentinel appears in the
        // result. An empty list gives an empty vector.
        for (EventNode* n = head->next; n->next != nullptr; n = n->next)
            out.push_back({n->position, n->status, n->data1, n->data2});
        return out;
    }
    static std::vector<uint8_t> sysex_of(const EventNode* n)
    {
        uint8_t buffer[32];
        // The limit passed equals the buffer's size, and the returned count sets the length of the
        // vector. The test data is 9 bytes long, well below 32.
        const int32_t count = get_sysex_data(reinterpret_cast<const PackedEvent*>(n->long_data), buffer, 32);
        return {buffer, buffer + count};
    }

    void (*kept_warning)(int32_t) = nullptr;
    TrackRecord* mixer_track = nullptr;
    TrackRecord* part = nullptr;
    TrackRecord* mixer_part = nullptr;
    int16_t slot = 0;
    EventNode* head = nullptr;
};

// One undo set collects every way of editing: a is changed in place, c is moved, b is deleted and
// a new event is inserted. Each undo swaps the list with the kept state, so the calls alternate
// between before and after.
TEST_F(EventEditsTest, UndoBringsBackEveryEditAndUndoAgainRedoesIt)
{
    EventNode* a = add(10, 0x90, 60, 100, 20);
    EventNode* b = add(20, 0xB0, 7, 90);
    EventNode* c = add(30, 0xC0, 5, 0);
    const std::vector<Ev> before = events();

    begin_event_undo();
    // The result tells whether a state was stored: 1 for the first backup in the set, 0 when the
    // event already has one. Undo therefore returns data2 to 100, not to 50.
    EXPECT_EQ(backup_event(a), 1);
    a->data2 = 50;
    EXPECT_EQ(backup_event(a), 0);   // a second change keeps the first state
    a->data2 = 40;
    // The backup has to come before the position changes, or undo would bring back 100 instead of
    // 30.
    ASSERT_EQ(backup_event(c), 1);
    c->position = 100;
    // Writing the position doesn't reorder the list. The node is relinked in front of the tail,
    // since 100 lies behind every other event at this point.
    move_event_in_slot(c, get_list_tail(slot), slot);
    delete_event_undoable(b);
    insert_events_undoable(get_list_tail(slot), detached(200, 0xE0, 0, 64));
    const std::vector<Ev> after = events();
    ASSERT_EQ(after, (std::vector<Ev>{{10, 0x90, 60, 40}, {100, 0xC0, 5, 0}, {200, 0xE0, 0, 64}}));

    // The result is a mask with one bit for each slot that changed.
    EXPECT_EQ(undo_event_edits(), 1u << slot);
    EXPECT_EQ(events(), before);
    int32_t low = 0;
    int32_t high = 0;
    // A change in place does not widen the range.
    EXPECT_EQ(get_undo_range(&low, &high), (1u << 0xE) | (1u << 0xC) | (1u << 0xB));
    // The range covers old and new places of what was moved, deleted or inserted: b at 20, c at 30
    // and 100, the new event at 200. The note at 10 changed in place, so it adds neither its
    // position nor bit 9 to the kinds.
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 200);
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        EXPECT_NE(n->flags & kNodeSelected, 0) << n->position;   // what came back is the selection

    EXPECT_EQ(undo_event_edits(), 1u << slot);
    EXPECT_EQ(events(), after);
    EXPECT_EQ(undo_event_edits(), 1u << slot);
    EXPECT_EQ(events(), before);

    // Committing ends the set and must take the backup mark off the events that stay in the list.
    commit_event_undo();
    for (EventNode* n = head->next; n->next != nullptr; n = n->next) EXPECT_EQ(n->flags & kNodeBackedUp, 0);
}

// Before the undo only the controller at 20 is left. The undo must return the note with pitch 60,
// not 72, and must not bring back the event at 15, which didn't exist when the set began.
TEST_F(EventEditsTest, EventsInsertedOrChangedAndThenDeletedUndoToTheStartingList)
{
    EventNode* a = add(10, 0x90, 60, 100, 20);
    add(20, 0xB0, 7, 90);
    const std::vector<Ev> before = events();
    begin_event_undo();
    EventNode* d = detached(15, 0xB0, 10, 64);
    insert_events_undoable(find_event_at(head, 15), d);
    delete_event_undoable(d);   // nothing to undo for it
    backup_event(a);
    a->data1 = 72;
    delete_event_undoable(a);   // its state before the change comes back
    ASSERT_EQ(events().size(), 1u);
    undo_event_edits();
    EXPECT_EQ(events(), before);
}

TEST_F(EventEditsTest, SplitsAndFlaggedDeletesKeepTheirRemainders)
{
    EventNode* note = add(100, 0x90, 60, 100, 100);
    begin_event_undo();
    // The note covers 100 to 200. With true the answer is the rear piece, 150 with length 50,
    // while the original stays in the list, hidden and marked as split.
    EventNode* tail_copy = split_event(note, 150, true);
    ASSERT_NE(tail_copy, nullptr);
    EXPECT_EQ(tail_copy->position, 150);
    EXPECT_EQ(tail_copy->length, 50);
    EXPECT_EQ(tail_copy->flags & kNodeSplit, kNodeSplit);
    EXPECT_EQ(note->flags & (kNodeHidden | kNodeSplit), kNodeHidden | kNodeSplit);
    EventNode* note2 = add(200, 0x90, 62, 100, 10);
    // With false the answer is the front piece. Its length would be 200 - 200 = 0, so it is raised
    // to 1, and it is linked directly before the original.
    EventNode* head_copy = split_event(note2, 200, false);
    ASSERT_NE(head_copy, nullptr);
    EXPECT_EQ(head_copy->length, 1);   // clamped to one tick
    EXPECT_EQ(head_copy->next, note2);

    // The third argument names flags that must be set, the fourth flags that must be clear. True
    // searches forward and false backward; a null start means from the end of the list. A given
    // start node isn't tested itself, so the search from head_copy finds nothing.
    EXPECT_EQ(find_flagged_node(nullptr, true, kNodeHidden, 0, slot), note);
    EXPECT_EQ(find_flagged_node(nullptr, false, kNodeSplit, kNodeHidden, slot), head_copy);
    EXPECT_EQ(find_flagged_node(head_copy, true, kNodeSplit, kNodeHidden, slot), nullptr);
    undo_event_edits();
    EXPECT_EQ(events(), (std::vector<Ev>{{100, 0x90, 60, 100}, {200, 0x90, 62, 100}}));
    // This second run redoes the splits. The list again holds both hidden originals and both
    // pieces, four nodes in all.
    undo_event_edits();

    // A match on a continuation node leaves the nodes in front of it as an event.
    EventNode* sysex = add(300, 0xF0, 1, 0);
    // kNodeContinues says that the next node belongs to the same event. Here the first two nodes
    // carry it and the third ends the chain.
    sysex->flags |= kNodeContinues;
    EventNode* second = detached(300, 0xF0, 2, 0);
    EventNode* third = detached(300, 0xF0, 3, 0);
    second->flags |= kNodeContinues | kNodeTouched;
    insert_node_before(sysex->next, second);
    insert_node_before(second->next, third);
    // Only the second node matches, yet the third goes with it because it continues the same
    // event.
    EXPECT_EQ(delete_flagged_in_slots(1u << slot, kNodeTouched, 0), 1);
    const std::vector<Ev> left = events();
    // Four nodes from the splits and the first SysEx node.
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left.back(), (Ev{300, 0xF0, 1, 0}));
    // The first node now ends its event, so its continuation flag has to be cleared; otherwise it
    // would claim whatever follows it.
    EXPECT_EQ(get_list_tail(slot)->prev->flags & kNodeContinues, 0);
    EXPECT_EQ(delete_flagged_in_slots(1u << slot, kNodeTouched, 0), 0);
}

TEST_F(EventEditsTest, PastedSysexOwnsItsDataAndPastesKeepToTheTracksKinds)
{
    const std::vector<uint8_t> bytes = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xF7, 0xFF};
    EventNode* sysex = add_sysex(40, bytes);
    EventNode* controller = add(100, 0xB0, 7, 90);
    EventNode* part_event = add(120, 17, 0, 0);
    // The three events are copied as a group; the note at 130 stays unselected and must not be
    // copied.
    for (EventNode* n : {sysex, controller, part_event}) n->flags |= kNodeSelected;
    add(130, 0x90, 60, 100, 10);   // not selected

    ASSERT_EQ(copy_flagged_to_clipboard(1u << slot, kNodeSelected, 0), 1);
    // The earliest copied event lands on the paste position and the others keep their distance:
    // 40, 100 and 120 become 1000, 1060 and 1080. With a null part the paste finds the part under
    // the position itself.
    ASSERT_EQ(paste_clipboard(slot, 1000, nullptr), 1);
    std::vector<Ev> list = events();
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[4], (Ev{1000, 0xF0, 0, 0}));
    EXPECT_EQ(list[5], (Ev{1060, 0xB0, 7, 90}));
    EXPECT_EQ(list[6], (Ev{1080, 17, 0, 0}));
    // Three steps back from the tail is the first of the three pasted events, the SysEx at 1000.
    EventNode* pasted = get_list_tail(slot)->prev->prev->prev;
    EXPECT_NE(pasted->long_data, sysex->long_data);
    EXPECT_EQ(pasted->part, part);
    // The clipboard's copy goes and other data takes its place; the source goes too.
    clip_clear(1);
    const std::vector<uint8_t> other = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0xFF};
    EventNode* second = add_sysex(60, other);
    second->flags |= kNodeSelected;
    // The first SysEx is deselected so that the second copy holds only the new data.
    sysex->flags &= static_cast<uint16_t>(~kNodeSelected);
    ASSERT_EQ(copy_flagged_to_clipboard(1u << slot, kNodeSelected, 0), 1);
    delete_event_undoable(sysex);
    // If the pasted node shared storage with the clipboard or the source, these bytes would be
    // gone or replaced by now.
    EXPECT_EQ(sysex_of(pasted), bytes);

    // A device-mixer part takes no controllers.
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        n->flags &= static_cast<uint16_t>(~kNodeSelected);
    for (EventNode* n : {controller, part_event}) n->flags |= kNodeSelected;
    ASSERT_EQ(copy_flagged_to_clipboard(1u << slot, kNodeSelected, 0), 1);
    // The controller is dropped, but distances still count from it: the part event goes to 2000 +
    // 120 - 100 = 2020.
    ASSERT_EQ(paste_clipboard(slot, 2000, mixer_part), 1);
    list = events();
    EXPECT_EQ(list.back(), (Ev{2020, 17, 0, 0}));
    EXPECT_EQ(list[list.size() - 2], (Ev{1080, 17, 0, 0}));
    // Undoes just the last paste, which added one event.
    undo_event_edits();
    EXPECT_EQ(events().size(), list.size() - 1);

    // No part of the track under the position: a warning and no change.
    const size_t count = events().size();
    // Both parts end at 3072, so nothing lies under 5000 and the paste answers 0.
    EXPECT_EQ(paste_clipboard(slot, 5000, nullptr), 0);
    EXPECT_EQ(warnings, std::vector<int32_t>{2122});
    EXPECT_EQ(events().size(), count);
}

TEST_F(EventEditsTest, ASnapshotUndoesAWholeListChange)
{
    add(10, 0x90, 60, 100, 20);
    add(20, 0xB0, 7, 90);
    const std::vector<Ev> before = events();
    // Taken before the list is changed by calls that keep no backup of single events; undo then
    // exchanges the whole list.
    snapshot_slot_for_undo(slot);
    free_nodes_between(head->next, get_list_tail(slot)->prev);
    add(50, 0xC0, 1, 0);
    const std::vector<Ev> after = events();
    EXPECT_EQ(undo_event_edits(), 1u << slot);
    EXPECT_EQ(events(), before);
    // Starting values that differ from the expected ones show that the call writes both.
    int32_t low = 1;
    int32_t high = 0;
    EXPECT_NE(get_undo_range(&low, &high), 0u);
    // A snapshot doesn't know which events differ, so the range reported is the widest one, from 0
    // to the largest int32_t.
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 2147483647);
    EXPECT_EQ(undo_event_edits(), 1u << slot);
    EXPECT_EQ(events(), after);
    const int16_t in_use = slots_in_use();
    clip_clear(0);
    EXPECT_EQ(slots_in_use(), in_use - 1);   // the snapshot slot goes with the set
}

TEST_F(EventEditsTest, RunningOutOfMemoryDropsTheUndoSetAndTheEditGoesOn)
{
    EventNode* a = add(10, 0x90, 60, 100, 20);
    add(20, 0xB0, 7, 90);
    EXPECT_EQ(handle_out_of_memory(), 1);   // nothing to drop
    begin_event_undo();
    // While this flag is set, new nodes can't be had, as the next check shows.
    out_of_memory = 1;
    EXPECT_EQ(new_cleared_node(), nullptr);
    // Answers 1 although nothing was stored. The undo set is dropped, the flag is cleared and the
    // event stays unmarked, so the caller can go on with its edit.
    EXPECT_EQ(backup_event(a), 1);
    EXPECT_EQ(warnings, std::vector<int32_t>{2119});
    EXPECT_EQ(clip_kind(0), 0);
    EXPECT_EQ(out_of_memory, 0);
    EXPECT_EQ(a->flags & kNodeBackedUp, 0);
    delete_event_undoable(a);
    EXPECT_EQ(events(), (std::vector<Ev>{{20, 0xB0, 7, 90}}));
    // With the set gone there is nothing to undo, and the mask of changed slots is empty.
    EXPECT_EQ(undo_event_edits(), 0u);
}

} // namespace
