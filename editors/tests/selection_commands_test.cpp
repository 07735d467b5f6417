// Selection commands over the parts of the current arrangement and the events of edit slots.

#include <gtest/gtest.h>
#include <vector>
#include "editors/arrangement/selection_commands.h"
#include "editors/tests/command_fixture.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"

namespace {

using T = CommandTrace;

// Fixture for the selection commands: three tracks numbered 0 to 2, with the left locator at 1536
// and the right one at 3072. The part tests build bare parts and read the selection back with
// selection(), while the event tests go through slot_with() and event_selection(). Both answer in
// a fixed order, so the expected vectors can be matched by index.
class SelectionCommands : public ArrangementView0 {
protected:
    void SetUp() override
    {
        ArrangementView0::SetUp();
        add_tracks(3);
        live_transport_block().left = 1536;
        live_transport_block().right = 3072;
    }
    void TearDown() override
    {
        // The filter is set through a free function and outlives the test that installs one, so it
        // is taken out here before another test selects events.
        set_event_selection_filter(nullptr, 0);
        // Slots go back while the base fixture's arrangement still stands, before its TearDown
        // runs.
        for (int16_t s : slots_)
            release_edit_slot(s);
        ArrangementView0::TearDown();
    }
    // The answers follow the order of the parts passed in, not their order on the tracks.
    static std::vector<bool> selection(const std::vector<TrackRecord*>& parts)
    {
        std::vector<bool> out;
        for (const TrackRecord* p : parts)
            out.push_back(is_selected(p));
        return out;
    }
    // A part on track 0 with the events loaded into an edit slot; the notes get their lengths.
    int16_t slot_with(const std::vector<TestEvent>& events, const std::vector<uint16_t>& lengths)
    {
        TrackRecord* part = add_part(0, 0, 0, 1536 * 4, events);
        const int16_t slot = load_part_for_edit(part);
        EXPECT_GE(slot, 0);
        slots_.push_back(slot);
        size_t i = 0;
        // The first node and the one whose next is null are the ends of the list, not events, so
        // both are passed over. The loop relies on that closing node being there even when the
        // part has no events.
        for (EventNode* e = get_edit_list(slot)->next; e->next != nullptr; e = e->next)
            if ((e->status & 0xF0) == 0x90 && i < lengths.size()) {
                // Lengths are dealt out to notes only, in list order. With {1536, 2972, 10} and a
                // controller between the second and third notes, the 10 still goes to the third
                // note. Notes beyond the end of the list keep what loading gave them.
                e->length = lengths[i++];
                e->flags |= kNodeHasLength;
            }
        return slot;
    }
    // Index i here is the same event as index i of event_selection(), which is built from this
    // list.
    static std::vector<EventNode*> events_of_slot(int16_t slot)
    {
        std::vector<EventNode*> out;
        for (EventNode* e = get_edit_list(slot)->next; e->next != nullptr; e = e->next)
            out.push_back(e);
        return out;
    }
    static std::vector<bool> event_selection(int16_t slot)
    {
        std::vector<bool> out;
        for (EventNode* e : events_of_slot(slot))
            out.push_back((e->flags & kNodeSelected) != 0);
        return out;
    }
    // Slots loaded by slot_with(), kept so that TearDown can release them even after a failed
    // assertion.
    std::vector<int16_t> slots_;
};

TEST_F(SelectionCommands, InvertTwiceGivesBackTheSelection)
{
    std::vector<TrackRecord*> parts{part_on(0, 0, 1536), part_on(1, 1536, 768), part_on(2, 0, 3072)};
    select(parts[1]);
    EXPECT_EQ(arrangement_select_command(230), 1);
    EXPECT_EQ(selection(parts), (std::vector<bool>{true, false, true}));
    arrangement_select_command(230);
    EXPECT_EQ(selection(parts), (std::vector<bool>{false, true, false}));
}

TEST_F(SelectionCommands, LocatorCommandsTakePartsStartingInsideOrEndingInsideTheLocators)
{
    // L = 1536, R = 3072.
    struct Case {
        // A part counts as inside when its start lies in L up to but not including R, or its end
        // lies after L up to and including R. So 0 + 1536 ends at L and is out, while 0 + 3072
        // ends at R and is in.
        int32_t start, length;
        bool inside;
    } cases[] = {
        {0, 1536, false},      // ends exactly at L
        {1536, 3000, true},    // starts at L
        {0, 3072, true},       // ends exactly at R
        {3072, 100, false},    // starts at R
        {0, 5000, false},      // spans both locators but neither starts nor ends inside
        {2000, 100, true},
    };
    std::vector<TrackRecord*> parts;
    for (const Case& c : cases)
        parts.push_back(part_on(0, c.start, c.length));
    arrangement_select_command(233);
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(is_selected(parts[i]), cases[i].inside) << "233 case " << i;
    // Run straight after 233 without shift, so it must also deselect what 233 took, not just add
    // the rest.
    arrangement_select_command(234);
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(is_selected(parts[i]), !cases[i].inside) << "234 case " << i;
}

TEST_F(SelectionCommands, ShiftExtendsTheSelectionAndNothingIsDeselected)
{
    TrackRecord* far = part_on(0, 9000, 100);
    TrackRecord* near = part_on(1, 2000, 100);
    select(far);
    // Bit 4 is the shift key. The variable is static, so it has to be set back to 0, both for the
    // second call and for later tests.
    T::modifier_bits = 4;
    arrangement_select_command(233);
    EXPECT_TRUE(is_selected(near));
    EXPECT_TRUE(is_selected(far));
    T::modifier_bits = 0;
    arrangement_select_command(233);
    EXPECT_FALSE(is_selected(far));
}

TEST_F(SelectionCommands, TrackAndClassCommandsNeedASelectedTrackAndSkipUndoRecords)
{
    get_track(2, 0)->track_class = kTrackClassDrum;
    TrackRecord* a = part_on(0, 0, 100);
    TrackRecord* b = part_on(1, 0, 100);
    TrackRecord* drum = part_on(2, 0, 100);
    // The part gets the same class as its track, so the two agree whichever of them the command
    // compares.
    drum->track_class = kTrackClassDrum;
    TrackRecord* hidden = part_on(1, 500, 100);
    // This part lies on track 1, which is selected below, so only its removed mark can keep it out
    // of the result.
    hidden->undo_flags = kUndoRemoved;

    arrangement_select_command(235);
    EXPECT_EQ(selection({a, b, drum}), (std::vector<bool>{false, false, false})) << "no selected track";

    select(get_track(1, 0));
    arrangement_select_command(235);
    EXPECT_EQ(selection({a, b, drum, hidden}), (std::vector<bool>{false, true, false, false}));
    // Part a is on an unselected track and is taken because its class matches; the drum part stays
    // out.
    arrangement_select_command(232);
    EXPECT_EQ(selection({a, b, drum}), (std::vector<bool>{true, true, false}));
}

TEST_F(SelectionCommands, OverlapSelectsAPartWhoseNextPartOnTheTrackStartsBeforeItsEnd)
{
    // The first part ends at 2000, past the second's start at 1536. The second ends at 1536 + 1536
    // = 3072, where the third starts, and touching is no overlap. Only the earlier part of an
    // overlapping pair is selected.
    TrackRecord* first = part_on(0, 0, 2000);
    TrackRecord* second = part_on(0, 1536, 1536);
    TrackRecord* third = part_on(0, 3072, 100);   // starts exactly at the second's end
    arrangement_select_command(231);
    EXPECT_EQ(selection({first, second, third}), (std::vector<bool>{true, false, false}));
}

TEST_F(SelectionCommands, StyleCommandsSelectTheMembersOfTheNumberedStyleTrack)
{
    TrackRecord* parts[3] = {part_on(0, 0, 100), part_on(1, 0, 100), part_on(2, 0, 100)};
    select(parts[0]);
    // Two records chained by hand, with the master in front of the style. Command 250 must pass
    // over the master to find the first style track, and 251 asks for a second one that does not
    // exist.
    TrackRecord other = track_template, style = track_template;
    other.track_class = kTrackClassMaster;
    style.track_class = kTrackClassStyle;
    style.undo_link.undo_start = 0;
    style.undo_link.undo_start = 1 << 2;   // word 0: track 2
    other.next = &style;
    style.next = nullptr;
    arrangement_table.extra_records[0] = &other;

    EXPECT_EQ(arrangement_select_command(251), 1);
    EXPECT_EQ(selection({parts[0], parts[1], parts[2]}), (std::vector<bool>{true, false, false}))
        << "a style number beyond the style tracks changes nothing";
    arrangement_select_command(250);
    EXPECT_EQ(selection({parts[0], parts[1], parts[2]}), (std::vector<bool>{false, false, true}));
    // The table points at records on this test's stack, so the link must be gone before the
    // function returns.
    arrangement_table.extra_records[0] = nullptr;

    style.velocity_shift = 0;
    style.velocity_comp = 0;
    // Each word covers 32 tracks, so word 3 begins at track 96. Bit 2 of its high half is bit 16 +
    // 2 = 18, which is track 114. Track 128 would need a fifth word and must be answered as no
    // member.
    style.port = 0x04;   // word 3's high half: track 96 + 18
    EXPECT_TRUE(is_style_member(&style, 96 + 18));
    EXPECT_FALSE(is_style_member(&style, 96 + 17));
    EXPECT_FALSE(is_style_member(&style, 128));
}

TEST_F(SelectionCommands, EventLocatorCommandTakesANoteEndingBeforeRButNotAtR)
{
    // L = 1536, R = 3072; positions are the part's (start 0).
    const int16_t slot = slot_with({{0, 0x90, 60, 90}, {100, 0x90, 62, 90}, {2000, 0xB0, 7, 100}, {3072, 0x90, 64, 90}},
                                   {1536, 2972, 10});
    // The end rule differs from that for parts: a note's end counts from L up to but not including
    // R. The second note ends at 100 + 2972 = 3072 and is out, where a part ending there would be
    // in.
    EXPECT_EQ(event_select_command(1 << slot, 233), 1);
    // The first note ends at 1536 (= L, inside); the second ends at R exactly (outside).
    EXPECT_EQ(event_selection(slot), (std::vector<bool>{true, false, true, false}));
    for (EventNode* e : events_of_slot(slot))
        EXPECT_EQ(e->flags & kNodeSplit, 0) << "the changed marks are cleared";
}

TEST_F(SelectionCommands, EventCommandsOverPitchesKindsAndOverlaps)
{
    const int16_t slot = slot_with({{0, 0x90, 60, 90}, {100, 0x90, 72, 90}, {200, 0x90, 61, 90},
                                    {300, 0xB0, 7, 100}, {400, 0xB0, 10, 100}, {500, 0x90, 60, 90}},
                                   {600, 50, 50, 50});
    std::vector<EventNode*> e = events_of_slot(slot);
    ASSERT_EQ(e.size(), 6u);

    // The first note runs from 0 to 600, past the start of the other 60 at 500. The notes of 50
    // ticks end before any later note begins.
    EXPECT_EQ(event_select_command(1 << slot, 231), 1);
    EXPECT_EQ(event_selection(slot), (std::vector<bool>{true, false, false, false, false, false}))
        << "the note of pitch 60 overlaps the later 60";

    // The commands from here on start from the selection the one before left. The selected 60
    // brings in 72, twelve semitones up, but not 61.
    event_select_command(1 << slot, 237);
    EXPECT_EQ(event_selection(slot), (std::vector<bool>{true, true, false, false, false, true})) << "any octave";
    // The 72 comes in selected and is dropped, so the command matches a single pitch, 60, and not
    // every pitch in the selection.
    event_select_command(1 << slot, 236);
    EXPECT_EQ(event_selection(slot), (std::vector<bool>{true, false, false, false, false, true}));

    // Leaves controller 7 as the only selected event. Controller 10 is then taken too, so the
    // controller number plays no part in what counts as the same kind.
    e[3]->flags |= kNodeSelected;
    e[0]->flags &= uint16_t(~kNodeSelected);
    e[5]->flags &= uint16_t(~kNodeSelected);
    event_select_command(1 << slot, 232);
    EXPECT_EQ(event_selection(slot), (std::vector<bool>{false, false, false, true, true, false}))
        << "same kind only adds: every controller, no note deselected";
}

TEST_F(SelectionCommands, EventCommandsAnswerTheChangedSlotsAndHonourTheFilter)
{
    const int16_t slot = slot_with({{0, 0x90, 60, 90}, {300, 0xB0, 7, 100}}, {10});
    // An event for which the filter answers 0 is left out. The second argument, 0xB0, is handed to
    // the filter on each call, so the controller is held back although the predicate below accepts
    // everything.
    set_event_selection_filter([](EventNode* e, intptr_t status) -> int16_t { return e->status != status; }, 0xB0);
    // The answer is a mask of slots where a selection changed, not where something matched: the
    // same call again matches the note but answers 0.
    EXPECT_EQ(select_events_by(1 << slot, [](EventNode*, intptr_t) -> int16_t { return 1; }, 0), 1 << slot);
    EXPECT_EQ(event_selection(slot), (std::vector<bool>{true, false}));
    EXPECT_EQ(select_events_by(1 << slot, [](EventNode*, intptr_t) -> int16_t { return 1; }, 0), 0)
        << "nothing changed: no slot, no notice";
    EXPECT_EQ(event_select_command(1 << slot, 235), 0) << "235 is a part command only";
}

}  // namespace
