// The part editors' display filter: the key editor's lane takes the current part's events of
// the lane's kind, and follows the current part; the list editor's passes every event, so
// only its kind switches hide rows.

#include <gtest/gtest.h>

#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/list_rows.h"
#include "editors/tests/part_editor_fixture.h"
#include "platform/win/host/headless.h"
#include "song/model/event_list.h"

namespace {

using namespace arrtest;

// Builds the display filter of a part editor in a headless window and asks, event by event, what
// it lets through. Each test opens the window, adds events straight to the edit slots, sets lane,
// flag or toolbar fields, calls build_display_filter and then reads passes_display_filter or
// list_row_shown. A changed field is followed by a new build before the filter is asked, with two
// exceptions the tests rely on: a change of the current part and a switched-off row kind show
// without one. The window pointer is shared with TearDown, which closes it.
class DisplayFilterTest : public PartEditorTest {
protected:
    void TearDown() override
    {
        // The pointer is still null when a test stopped before it had a window. The close comes
        // before the base teardown, while the fixture the window was opened on still stands.
        if (window != nullptr)
            close_document_window(window, kCloseDrop);
        PartEditorTest::TearDown();
    }
    ChildWindow* window = nullptr;
};

TEST_F(DisplayFilterTest, TheKeyEditorsLaneTakesTheCurrentPartsEventsOfItsKind)
{
    add_track(0, "One");
    add_track(0, "Two");
    const int16_t sa = load_part_for_edit(part_with_notes(0, 0, 3072, "Alpha", {}));
    const int16_t sb = load_part_for_edit(part_with_notes(1, 0, 3072, "Beta", {}));
    window = open_on({sa, sb}, kKeyEditorWindow);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    PartEditor* e = editor_of(window);
    EditorSlotEntry* first = &e->entries[0];
    EditorSlotEntry* second = &e->entries[1];
    make_entry_current(e, first);
    EventNode* volume = add_event(first->slot, 0, 0xB0, 7, 90);
    EventNode* modulation = add_event(first->slot, 10, 0xB0, 1, 20);
    // The two notes differ in pitch and in channel (0x90 and 0x91), so the velocity lane has to
    // take them by kind and pitch and not by the whole status byte.
    EventNode* low = add_event(first->slot, 20, 0x90, 60, 100, 96);
    EventNode* high = add_event(first->slot, 30, 0x91, 62, 80, 96);
    EventNode* bend = add_event(first->slot, 40, 0xE0, 0, 64);
    EventNode* poly = add_event(first->slot, 50, 0xA0, 62, 30);
    EventNode* other_volume = add_event(second->slot, 0, 0xB0, 7, 90);

    struct Case {
        int16_t lane;
        bool allVelocities;
        uint8_t currentPitch;
        std::vector<EventNode*> shown;
    };
    // At pitch 60 the velocity lane takes only the note 60, and with the flag both notes. The flag
    // widens that lane alone: the pressure event on pitch 62 stays out at current pitch 60
    // although the flag is set.
    const Case cases[] = {
        {7, false, 60, {volume}},
        {1, false, 60, {modulation}},
        {kLaneBend, false, 60, {bend}},
        {kLaneVelocity, false, 60, {low}},
        {kLaneVelocity, true, 60, {low, high}},
        {kLanePolyPressure, false, 62, {poly}},
        {kLanePolyPressure, true, 60, {}},
    };
    // The second part's volume event is asked about in each case and expected in none, though it
    // equals the first part's one.
    const std::vector<EventNode*> all = {volume, modulation, low, high, bend, poly, other_volume};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lane " << c.lane << " all " << c.allVelocities);
        e->laneContent = c.lane;
        e->flags = int16_t(c.allVelocities ? e->flags | kEditorAllVelocities : e->flags & ~kEditorAllVelocities);
        e->toolbar.insertPitch = c.currentPitch;
        build_display_filter(e);
        for (EventNode* n : all) {
            const bool want = std::find(c.shown.begin(), c.shown.end(), n) != c.shown.end();
            EXPECT_EQ(passes_display_filter(e, n), want) << "status " << int(n->status) << " data1 " << int(n->data1);
        }
    }
    // Lane 7 matches both volume events, so only the current part can tell them apart.
    e->laneContent = 7;
    make_entry_current(e, second);
    EXPECT_FALSE(passes_display_filter(e, volume)) << "the filter follows the current part";
    EXPECT_TRUE(passes_display_filter(e, other_volume));
}

TEST_F(DisplayFilterTest, TheListEditorsFilterPassesAllAndTheKindSwitchesHideRows)
{
    auto [w, slot] = open_empty(kListEditorWindow);
    window = w;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    PartEditor* e = editor_of(window);
    EventNode* control = add_event(slot, 0, 0xB0, 7, 90);
    EventNode* note = add_event(slot, 10, 0x90, 60, 100, 96);
    EventNode* mixer = add_event(slot, 20, 0x20, 1, 2);
    // With each kind switched on, a missing row could only come from the filter.
    for (int16_t& f : e->typeFilter)
        f = 1;
    build_display_filter(e);
    for (EventNode* n : {control, note, mixer}) {
        EXPECT_TRUE(passes_display_filter(e, n));
        EXPECT_TRUE(list_row_shown(e, n));
    }
    // The switches are indexed by the upper half of the status byte, so 0xB0 is entry 0xB.
    e->typeFilter[0xB] = 0;
    EXPECT_FALSE(list_row_shown(e, control)) << "a switched-off kind has no row";

    // With a mixer kind to insert, the first selected event becomes the toolbar's current one.
    mixer->flags = uint16_t(mixer->flags | kNodeSelected);
    // The list head is no event, which makes it easy to see whether the build replaced the current
    // one.
    e->toolbar.currentList = get_edit_list(slot);
    e->toolbar.insertKind = 0x20;
    build_display_filter(e);
    EXPECT_EQ(e->toolbar.currentList, mixer);
    e->toolbar.currentList = get_edit_list(slot);
    e->toolbar.insertKind = 0x90;
    build_display_filter(e);
    EXPECT_EQ(e->toolbar.currentList, get_edit_list(slot)) << "other kinds leave it";
}

}  // namespace
