// The edit functions run from a part editor: the toolbar's range (none changes nothing, the
// loop range limits them), the selection that limits them while several notes are selected,
// every part of the editor at once, and a fill finer than 13 ticks that does nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "editors/arrangement_commands.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_functions.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/tests/part_editor_fixture.h"
#include "shell/commands/clipboards.h"

namespace {

using namespace arrtest;

// Runs edit functions on one editor window that holds two parts, then reads the event lists back
// to see which notes were touched. SetUp gives part A notes at 10 and 200 and part B one at 110,
// with a 96-tick grid and range 0x2. The tests vary the range bits, loop bounds, selection or grid
// and compare the answer with the lists: 1 goes with a change, 0 with none. Edits stay in the
// lists, so later steps in a test start from them unless they are undone or reset.
class EditorFunctionsTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        add_track(0, "One");
        add_track(0, "Two");
        sa = load_part_for_edit(part_with_notes(0, 0, 1536 * 2, "A", {{10, 60}, {200, 62}}));
        sb = load_part_for_edit(part_with_notes(1, 0, 1536 * 2, "B", {{110, 64}}));
        window = open_on({sa, sb}, kKeyEditorWindow);
        ASSERT_NE(window, nullptr);
        e = editor_of(window);
        e->toolbar.lengthIndex = 15;   // a grid of get_snap_ticks(10): 96 ticks
        ASSERT_EQ(length_for_index(15), 96);
        set_range(0x2);
    }
    void TearDown() override
    {
        // A test may end with its undo step still open, so the step is closed and clip 0 emptied
        // while the window and its slots still exist.
        commit_event_undo();
        clip_clear(0);
        close_document_window(window, kCloseDrop);
        PartEditorTest::TearDown();
    }
    void set_range(int16_t bits)
    {
        // Only the edit mode bits are replaced and the other toolbar flags survive. The bits
        // passed must lie within the mask, or a later call could not clear them again.
        e->toolbar.flags = int16_t((e->toolbar.flags & ~kToolbarEditModeMask) | bits);
    }
    static std::vector<int32_t> positions(int16_t slot)
    {
        std::vector<int32_t> out;
        // The list has a head and an end node that are not events: the walk starts after the head
        // and stops at the node without a successor, so an empty list gives an empty vector.
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            out.push_back(n->position);
        return out;
    }
    int16_t quantise() { return run_editor_function(e, kFunctionQuantise1); }

    int16_t sa = -1, sb = -1;
    ChildWindow* window = nullptr;
    PartEditor* e = nullptr;
};

// On the 96-tick grid 10 goes to 0, 200 to 192 and 110 to 96. A single undo call restores both
// lists.
TEST_F(EditorFunctionsTest, QuantiseTakesEveryPartOfTheEditorAndUndoTakesItBack)
{
    EXPECT_EQ(quantise(), 1);
    EXPECT_EQ(positions(sa), (std::vector<int32_t>{0, 192}));
    EXPECT_EQ(positions(sb), (std::vector<int32_t>{96}));
    undo_event_edits();
    EXPECT_EQ(positions(sa), (std::vector<int32_t>{10, 200}));
    EXPECT_EQ(positions(sb), (std::vector<int32_t>{110}));
}

TEST_F(EditorFunctionsTest, WithoutARangeNothingChangesAndTheLoopRangeLimitsThem)
{
    set_range(0);
    EXPECT_EQ(quantise(), 0);
    EXPECT_EQ(run_editor_function(e, kFunctionDeleteFiltered), 0);
    EXPECT_EQ(positions(sa), (std::vector<int32_t>{10, 200}));
    set_range(0x4);
    e->toolbar.playStart = 100;
    e->toolbar.playEnd = 300;
    // The loop range 100 to 300 leaves out the note at 10, while 200 and 110 lie inside and move
    // to 192 and 96.
    EXPECT_EQ(quantise(), 1);
    EXPECT_EQ(positions(sa), (std::vector<int32_t>{10, 192}));
    EXPECT_EQ(positions(sb), (std::vector<int32_t>{96}));
}

TEST_F(EditorFunctionsTest, SeveralSelectedNotesLimitThemToTheSelection)
{
    select_event(e, get_edit_list(sa)->next, kSelectToggle);
    select_event(e, get_edit_list(sb)->next, kSelectToggle);
    // Selecting the notes one by one is followed by this call, which brings the toolbar flag up to
    // date. The range is still 0x2, yet the unselected note at 200 stays put.
    set_several_selected(e);
    ASSERT_NE(e->toolbar.flags & kToolbarSeveralSelected, 0);
    EXPECT_EQ(quantise(), 1);
    EXPECT_EQ(positions(sa), (std::vector<int32_t>{0, 200}));
    EXPECT_EQ(positions(sb), (std::vector<int32_t>{96}));
}

TEST_F(EditorFunctionsTest, AFillFinerThan13TicksDoesNothing)
{
    e->toolbar.snapIndex = 3;   // 16 ticks: fills
    e->toolbar.lengthIndex = 12;
    EXPECT_EQ(run_editor_function(e, kFunctionFill), 1);
    const size_t filled = positions(sa).size();
    EXPECT_GT(filled, 2u);
    // The filled notes must be gone before the second run, since the last check expects just 10
    // and 200.
    undo_event_edits();
    commit_event_undo();
    e->toolbar.snapIndex = 0;   // 1 tick
    EXPECT_EQ(run_editor_function(e, kFunctionFill), 0);
    EXPECT_EQ(positions(sa), (std::vector<int32_t>{10, 200}));
}

// The callbacks below capture nothing, so they log their calls and get their answers through these
// variables.
std::vector<std::string> g_slot_calls;
int16_t g_kept_slot = -1, g_made_slot = -1;

TEST_F(EditorFunctionsTest, MatchQuantisingTakesTheKeptSlotOrOneOfTheCurrentPartForItsRun)
{
    // The links are shared beyond this test, so they are reset at its end. The checks in between
    // are EXPECT, which lets a failing run still reach that reset.
    ArrangementCommandLinks& l = arrangement_command_links;
    g_made_slot = sa;
    l.make_temporary_edit_slot = [](TrackRecord* part, int32_t) -> int16_t {
        g_slot_calls.push_back(std::string("make ") + part->name);
        return g_made_slot;
    };
    l.release_temporary_edit_slot = [](int16_t slot) { g_slot_calls.push_back("release " + std::to_string(slot)); };
    l.midi_target_slot = []() -> int16_t { return g_kept_slot; };
    for (int16_t kept : {int16_t(-1), sa}) {
        g_kept_slot = kept;
        g_slot_calls.clear();
        EXPECT_EQ(run_editor_function(e, kFunctionQuantise1 + 3), 1);
        const std::vector<std::string> temporary{std::string("make ") + e->part->name, "release " + std::to_string(sa)};
        // With no kept slot (-1) a temporary one is made from the current part and released after
        // the run, in that order. With sa kept, neither call happens.
        EXPECT_EQ(g_slot_calls, kept < 0 ? temporary : std::vector<std::string>{}) << kept;
    }
    g_kept_slot = g_made_slot = -1;
    EXPECT_EQ(run_editor_function(e, kFunctionQuantise1 + 3), 0) << "no slot to match against";
    reset_arrangement_command_links();
}

}  // namespace

namespace {

using namespace arrtest;

TEST_F(EditorFunctionsTest, AColumnValueGoesToEveryEventOfTheScopeWithTheCurrentStatusWithoutAnUndoStep)
{
    EventNode* control = add_event(sa, 150, 0xB0, 7, 30);
    EventNode* a_first = get_edit_list(sa)->next;
    ASSERT_EQ(a_first->data1, 60);
    // Values come in list order, A before B, and include the controller's value at index 1,
    // because only continuation nodes are skipped.
    const auto velocities = [&] {
        std::vector<int> out;
        for (int16_t slot : {sa, sb})
            for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
                if (!is_continuation_node(n))
                    out.push_back(n->data2);
        return out;
    };
    const std::vector<int> before = velocities();   // A: 60 at 10, controller at 150, 62 at 200; B: 64 at 110
    ASSERT_EQ(before, (std::vector<int>{100, 30, 100, 100}));
    // range bits, loop range, current event, velocities afterwards
    struct Case {
        int16_t range;
        int32_t from, to;
        EventNode* current;
        int16_t answer;
        std::vector<int> after;
    };
    const Case cases[] = {
        {0x2, 0, 0, a_first, 1, {90, 30, 90, 90}},          // every note of both parts, not the controller
        {0x4, 0, 120, a_first, 1, {90, 30, 100, 90}},        // the loop range limits it
        {0x0, 0, 0, a_first, 0, {100, 30, 100, 100}},        // no range: nothing
        {0x2, 0, 0, get_edit_list(sa), 0, {100, 30, 100, 100}},   // no current event: nothing
        {0x2, 0, 0, control, 1, {100, 90, 100, 100}},        // the controller's status
    };
    for (const Case& c : cases) {
        // No undo step exists to take a case back, so the starting values are written again before
        // each one.
        for (int16_t slot : {sa, sb})
            for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
                n->data2 = uint8_t(n == control ? 30 : 100);
        set_range(c.range);
        // A set selection flag would narrow the scope to selected notes and hide the effect of the
        // range under test.
        e->toolbar.flags = int16_t(e->toolbar.flags & ~kToolbarSeveralSelected);
        e->toolbar.playStart = c.from;
        e->toolbar.playEnd = c.to;
        e->toolbar.currentList = c.current;
        EXPECT_EQ(apply_value_to_scope(e, kTargetData2, 90, 100), c.answer) << c.range;
        EXPECT_EQ(velocities(), c.after) << c.range;
        EXPECT_EQ(clip_kind(0), 0) << "no undo step opened";
    }
}

}  // namespace
