// The part editors' tables and resources: the key row table, the kinds' settings with their
// save and reset, the refusal of the tables without memory, the lane bitmap index, and the
// event-list searches, the middle pitch and the keyed note set over hand-made lists.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>
#include "audio/windows/audio_window_routines.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/tests/arrangement_fixture.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "services/memory.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "song/model/event_list.h"

namespace {

using namespace arrtest;

// The fixture builds the part editor tables on top of the arrangement window and gives a test an
// empty event list and an empty keyed note set. Tests append to the list through add and read the
// tables through editor_tables. Teardown undoes the setup in reverse order, so the test that drops
// the tables itself builds them again before it ends.
class EditorTablesTest : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        ASSERT_EQ(init_part_editors(), 1);
        init_temp_list(&list);
    }
    void TearDown() override
    {
        // The set is already empty after a keyed note test that ran through. This matters when a
        // failed ASSERT leaves that test early with notes still linked.
        clear_keyed_notes(&keys);
        done_part_editors();
        ArrangementWindowTest::TearDown();
    }
    // Appends an event; with a length it is a note.
    EventNode* add(uint8_t status, uint8_t pitch, uint16_t flags = kNodeHasLength)
    {
        nodes.push_back(EventNode{});
        // The pointer goes into the list links and back to the test, so it has to stay valid while
        // later calls append more nodes.
        EventNode* n = &nodes.back();
        n->status = status;
        n->data1 = pitch;
        n->flags = flags;
        // Inserting before the tail sentinel makes the list order the order of the add calls,
        // which the searches below rely on.
        insert_node_before(&list.tail, n);
        return n;
    }

    TempList list;
    std::deque<EventNode> nodes;   // addresses stay
    // The head of the keyed note set: its next is the first note, and its own status, data, length
    // and part serve as the template for new notes.
    EventNode keys{};
};

TEST_F(EditorTablesTest, TheKeyRowsGiveFourteenUnitsAnOctaveAndTwoBetweenNeighbouringWhiteKeys)
{
    // The values fall as the pitch rises. Ten octaves of 14 units take 140 of the 148, so pitch
    // 120 lies at 8.
    const int16_t* rows = editor_tables->keyRows;
    EXPECT_EQ(rows[0], 148);
    // From pitch, the units to the next pitch up.
    const struct { int pitch, step; } cases[] = {{0, 1}, {3, 1}, {4, 2}, {5, 1}, {10, 1}, {11, 2}, {59, 2}, {64, 2}, {126, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(rows[c.pitch] - rows[c.pitch + 1], c.step) << c.pitch;
    // The loop ends at p = 115, where p + 12 is 127, the last pitch. Ten semitones of 1 unit and
    // two of 2 (E to F, B to C) give the 14. An equal sum from every p also means that the step
    // pattern repeats in each octave.
    for (int p = 0; p + 12 < 128; ++p)
        EXPECT_EQ(rows[p] - rows[p + 12], 14) << p;
}

TEST_F(EditorTablesTest, SavedSettingsCarryTheEditorsChoicesAndAResetBringsTheDefaultsBack)
{
    // This has to be a copy. type_settings gives a reference to the live entry, and the save below
    // overwrites it, so a reference would end up compared with itself.
    const EditorDefaults list_defaults = type_settings(kListKind);
    EXPECT_EQ(list_defaults.flags, 0x1A);
    // Bit 9 stands for status 0x90: the filter has one bit for each high nibble of the status
    // byte.
    EXPECT_EQ(type_settings(kKeyKind).typeFilter, 0x0200) << "the key editor shows notes only";
    EXPECT_EQ(type_settings(kScoreKind).width, 560);

    ChildWindow window;
    window.x = 30, window.y = 40, window.width = 500, window.height = 300;
    PartEditor e{};
    e.window = &window;
    e.timeZoom = 7;
    e.typeFilter[9] = e.typeFilter[11] = 1;
    // The values 1 to 17 tell where a copy began: a saved first value of 2 comes from index 1, a 1
    // from index 0.
    for (uint8_t i = 0; i < 17; ++i)
        e.drumColumns[i] = uint8_t(i + 1);
    const uint8_t columns[] = {3, 1, 0};
    std::memcpy(e.listColumns, columns, sizeof columns);
    save_type_settings(&e, kListKind);
    save_type_settings(&e, 1);
    const EditorDefaults& saved = type_settings(kListKind);
    // The zoom is stored less 2, so the 7 set above becomes 5.
    EXPECT_EQ(saved.timeZoomMinus2, 5);
    EXPECT_EQ(saved.typeFilter, (1u << 9) | (1u << 11));
    EXPECT_EQ(saved.listColumns[0], 3);
    EXPECT_EQ(saved.listColumns[2], 0) << "the columns after the last are cleared";
    EXPECT_EQ(saved.width, 500);
    EXPECT_EQ(saved.drumColumns[0], 2) << "list and key kinds keep the drum columns from the second";
    EXPECT_EQ(type_settings(1).drumColumns[0], 1) << "drum kinds from the first";

    reset_type_settings(kListKind);
    // Comparing all bytes also covers the fields that have no check of their own here.
    EXPECT_EQ(std::memcmp(&type_settings(kListKind), &list_defaults, sizeof list_defaults), 0);
}

TEST_F(EditorTablesTest, WithoutMemoryForTheTablesTheEditorsStayUnusable)
{
    // The tables from SetUp have to go first, so that the next init must ask the refusing hooks
    // for memory.
    done_part_editors();
    static const MemoryHooks refusing{[](std::size_t) -> void* { return nullptr; }, [](void*) {},
                                      [] { return int64_t(0); }};
    const MemoryHooks* kept = set_memory_hooks(&refusing);
    EXPECT_EQ(init_part_editors(), 0);
    EXPECT_EQ(alloc_part_editor(), nullptr);
    // The earlier hooks return before anything is built again; the init at the end of this test
    // needs them.
    set_memory_hooks(kept);
    // A set flag makes add_keyed_note refuse, as the keyed note test shows, so it must not stay
    // set for what follows.
    out_of_memory = 0;
    EXPECT_EQ(editor_tables, nullptr);
    ASSERT_EQ(init_part_editors(), 1);
}

TEST_F(EditorTablesTest, EveryLaneCodeNamesItsOwnBitmapOrTheGenericOne)
{
    const uint8_t* index = editor_tables->laneBitmapIndex;
    // An entry of 0 means the generic bitmap. Collecting the codes with another value makes an
    // added or lost entry show up as a difference in the list.
    std::vector<int> own;
    for (int code = 0; code < kLanePresence; ++code)
        if (index[code] != 0)
            own.push_back(code);
    EXPECT_EQ(own, (std::vector<int>{1, 2, 4, 7, 8, 10, 11, 64, 128, 129, 130, 131, 132}));
    EXPECT_NE(index[128], index[129]);
}

TEST_F(EditorTablesTest, FlaggedSearchesFindTheFirstLastNextAndPreviousMatch)
{
    // In the cases, have is a flag the event must carry and lacking one it must not; 0 asks for
    // nothing. The last note is hidden and the controller has no length, so each mask has
    // something to pass over.
    EventNode* a = add(0x90, 60, kNodeHasLength | kNodeSelected);
    EventNode* b = add(0xB0, 7, 0);
    EventNode* c = add(0x90, 62, kNodeHasLength);
    EventNode* d = add(0x90, 64, kNodeHasLength | kNodeSelected);
    EventNode* hidden = add(0x90, 30, kNodeHasLength | kNodeHidden);
    // Kind, start, the masks, and the event found.
    const struct { int16_t kind; EventNode* start; uint16_t have, lacking; EventNode* found; } cases[] = {
        {kFirstFlagged, hidden, kNodeSelected, 0, a},          // from the end: the list's first, not the nearest
        {kFirstFlagged, b, kNodeHasLength, kNodeSelected, c},
        {kLastFlagged, a, kNodeHasLength, kNodeHidden, d},
        {kNextFlagged, a, kNodeSelected, 0, d},
        {kPreviousFlagged, d, kNodeHasLength, kNodeSelected, c},
        {kPreviousFlagged, a, 0, 0, nullptr},                  // the head is never found
        {kNextFlagged, &list.head, 0, 0, a},
        {kNextFlagged, nullptr, 0, 0, nullptr},
        {4, a, 0, 0, nullptr},
    };
    for (const auto& k : cases)
        EXPECT_EQ(find_flagged_event(k.kind, k.start, k.have, k.lacking), k.found) << k.kind;
    // The start is c, yet a, c and d are counted: the count covers the whole list from any event
    // in it. Without masks it gives the five events and leaves out the sentinels.
    EXPECT_EQ(count_flagged_events(c, kNodeHasLength, kNodeHidden), 3);
    EXPECT_EQ(count_flagged_events(c, 0, 0), 5);
    // The bounds start crossed, so the first match sets both. The controller's 7 would be the
    // lowest value, but it has no length; the hidden 30 counts because nothing is excluded.
    int16_t low = 127, high = 0;
    pitch_span_of_events(b, &low, &high, kNodeHasLength, 0);
    EXPECT_EQ(low, 30);
    EXPECT_EQ(high, 64);
}

TEST_F(EditorTablesTest, TheMiddlePitchOfAListIsSixtyThreeWithoutNotesAndNeverBelowSixtyFour)
{
    EXPECT_EQ(middle_pitch(&list.head), 63);
    add(0xB0, 100, 0);
    add(0x90, 120, kNodeHasLength | kNodeHidden);
    EXPECT_EQ(middle_pitch(&list.head), 63) << "a controller and a hidden note are no notes";
    add(0x90, 0);
    EXPECT_EQ(middle_pitch(&list.head), 64);
    add(0x90, 72);
    // With notes at 0 and 72 the middle is (0 + 72) / 2 = 36, and the 100 added next moves it to
    // 50. Either sentinel will do as the argument.
    EXPECT_EQ(middle_pitch(&list.tail), 36);
    add(0x90, 100);
    EXPECT_EQ(middle_pitch(&list.tail), 50);
}

TEST_F(EditorTablesTest, AKeyIsKeyedOnceAndTheNotesFollowTheTemplateAndThePart)
{
    // The pool is opened before the first key is added and released after the set is cleared, so
    // no keyed note outlives it.
    ASSERT_EQ(init_node_pool(), 1);
    TrackRecord part{}, other{};
    keys.status = 0x90;
    keys.data2 = keys.data3 = 64;
    keys.length = 96;
    keys.part = &part;
    EXPECT_EQ(add_keyed_note(&keys, 60), 1);
    EXPECT_EQ(add_keyed_note(&keys, 64), 1);
    EXPECT_EQ(add_keyed_note(&keys, 60), 0);
    int count = 0;
    // This chain ends in a null pointer and has no tail sentinel, unlike the event list of the
    // fixture.
    for (EventNode* n = keys.next; n != nullptr; n = n->next)
        count += n->data1 == 60 ? 1 : 0;
    EXPECT_EQ(count, 1);
    EventNode* n = find_keyed_note(&keys, 64);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(keys.next, n) << "a new key goes in front";
    EXPECT_EQ(n->length, 96);
    EXPECT_EQ(n->flags, kNodeHasLength);
    EXPECT_EQ(n->part, &part);
    set_part_of_notes(&keys, &other);
    EXPECT_EQ(find_keyed_note(&keys, 60)->part, &other);
    EXPECT_EQ(remove_keyed_note(&keys, 64), 1);
    EXPECT_EQ(remove_keyed_note(&keys, 64), 0);
    // Setting the flag by hand stands for a failed allocation. The refused key must leave nothing
    // behind in the set, which the search below confirms.
    out_of_memory = 1;
    EXPECT_EQ(add_keyed_note(&keys, 70), 0);
    out_of_memory = 0;
    EXPECT_EQ(find_keyed_note(&keys, 70), nullptr);
    clear_keyed_notes(&keys);
    EXPECT_EQ(keys.next, nullptr);
    release_node_pool();
}

// The audio controls' shared bitmaps are the editor bar's by slot, as the program installs them,
// and they draw.
TEST_F(EditorTablesTest, TheAudioControlsSharedBitmapsAreTheBarBitmaps)
{
    const auto kept = shell_bitmap;
    // The hook is global, so the earlier one is kept and put back at the end.
    shell_bitmap = bar_bitmap;
    const std::pair<int16_t, int16_t> cases[] = {{30, 1}, {31, 1}, {32, 8}, {33, 8}, {34, 3},
                                                 {35, 3}, {36, 7}, {37, 7}, {62, 24}};
    const plat::gfx::DcId screen = plat::win::get_dc({});
    // The fill and draw calls take no context argument; they work on these globals, which must be
    // set first.
    current_draw_dc = screen.v;
    current_draw_window = {};
    for (const auto& [code, slot] : cases) {
        const plat::gfx::GdiId bitmap = audio_control_bitmap(code);
        ASSERT_TRUE(bitmap) << code;
        EXPECT_EQ(bitmap, editor_tables->barBitmaps[slot]) << code;
        int16_t size[2] = {};
        bitmap_size(bitmap, size);
        ASSERT_GT(size[0], 0) << code;
        ASSERT_GT(size[1], 0) << code;
        // The ground is 8 pixels larger than the bitmap each way. Drawing at 4, 4 leaves a margin
        // of 4, so the pixel at 0, 0 keeps the plain colour that the count compares with.
        const ClassicRect ground{0, 0, int16_t(size[0] + 8), int16_t(size[1] + 8)};
        fill_rect_face_plain(ground);
        const plat::gfx::Surface& face = plat::gfx::screen_surface();
        const uint32_t plain = face.rgb(0, 0);
        draw_bitmap(bitmap, 4, 4);
        int changed = 0;
        for (int y = 4; y < 4 + size[1]; ++y)
            for (int x = 4; x < 4 + size[0]; ++x) changed += plat::gfx::screen_surface().rgb(x, y) != plain;
        EXPECT_GT(changed, 0) << code << " draws";
    }
    EXPECT_FALSE(bar_bitmap(25));
    EXPECT_FALSE(bar_bitmap(-1));
    EXPECT_FALSE(bar_bitmap(14)) << "an empty slot";
    // The drawing objects go before the context is released, and the globals are reset so that no
    // later drawing uses the released context.
    release_drawing_objects();
    plat::win::release_dc({}, screen);
    current_draw_dc = 0;
    shell_bitmap = kept;
}

}  // namespace
