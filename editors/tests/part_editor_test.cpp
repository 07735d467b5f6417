// The part editor window over the headless frame: which entry is main, what the kinds'
// defaults give and keep, where the display starts, the pane sizes a window size gives, and
// that Return commits while Escape and an abort drop the edits.

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/part_editor.h"
#include "shell/dialogs/snap_grid.h"
#include "editors/tests/arrangement_fixture.h"
#include "editors/tests/part_editor_fixture.h"
#include "platform/win/controls/scroll_bar.h"
#include "editors/parteditor/editor_commands.h"
#include "sequencer/audition.h"
#include "sequencer/editor_playback.h"
#include "sequencer/midi_input.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/scrollers.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/time/tempo_map.h"
#include "editors/arrangement_view.h"
#include "shell/commands/main_menu.h"
#include "shell/start/system_services.h"
#include "song/model/midi_input_queue.h"

namespace {

using namespace arrtest;

// A list editor on an audio track shows recorded events only after they move from the record list
// into the slot's edit list. The test leaves one such event in the record list, asks the editor to
// show recorded events, and checks that the event has become the slot's first one.
TEST_F(PartEditorTest, AListEditorOnAnAudioTrackTakesItsRecordedEventsBeforeItRelists)
{
    // The track is made from a copy of the template, so the changed class and name do not reach
    // tracks made from the template later.
    TrackRecord source = track_template;
    source.track_class = kTrackClassAudio;
    std::strcpy(source.name, "Voice");
    ASSERT_NE(new_track(&source, 0, 0), nullptr);
    TrackRecord* part = part_with_notes(0, 0, 1536, "Take", {});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_on({slot}, kListEditorWindow);
    ASSERT_NE(w, nullptr);
    // The record lists are reset before the event goes in, so that event is the one the editor
    // finds there.
    ASSERT_EQ(reset_record_lists(), 1);
    constexpr int16_t kRecordList = -2;
    EventNode* recorded = add_event(kRecordList, 700, 0x90, 60, 100, 96);
    recorded->part = part;
    recorded->flags |= kNodeScoreAttribute;   // recorded, not yet in the slot
    EXPECT_EQ(show_recorded_events(editor_of(w)), 1);
    EXPECT_EQ(recorded->flags & kNodeScoreAttribute, 0);
    // The edit list starts with a head node and ends with a closing node whose next is null. The
    // first event is therefore head->next, and a non-null next on it shows that it is an event and
    // not the closing node.
    EventNode* first = get_edit_list(slot)->next;
    ASSERT_NE(first->next, nullptr) << "the recorded event is in the slot's list";
    EXPECT_EQ(first->position, 700);
    reset_record_lists();   // the record list's node is the slot pool's: let go of it first
    close_document_window(w, kCloseDrop);
}

// Both parts start at 1536, so the start cannot decide which one is main and the later slot wins.
// The window takes its title from that part, and its subtype repeats the slot mask.
TEST_F(PartEditorTest, EqualStartsMakeTheLastPartMainAndTitleTheWindow)
{
    add_track(0, "One");
    add_track(0, "Two");
    TrackRecord* a = part_with_notes(0, 1536, 3072, "Alpha", {{0, 60}});
    TrackRecord* b = part_with_notes(1, 1536, 3072, "Beta", {{96, 62}});
    const int16_t sa = load_part_for_edit(a);
    const int16_t sb = load_part_for_edit(b);
    ASSERT_GE(sa, 0);
    // The order of the slots is the premise of the test: Beta can be main as the last entry only
    // if it sits in the higher slot.
    ASSERT_GT(sb, sa);
    ChildWindow* w = open_on({sa, sb}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    EXPECT_EQ(e->mainEntry->slot, sb);
    EXPECT_EQ(e->part, b);
    EXPECT_STREQ(w->title, "Beta");
    EXPECT_EQ(e->toolbar.kind, kKeyKind);
    // The mask holds one bit for each shown slot, so slots 0 and 1 would give 1 | 2 = 3.
    EXPECT_EQ(e->toolbar.slotMask, int32_t((1u << sa) | (1u << sb)));
    EXPECT_EQ(w->subtype, e->toolbar.slotMask);
    EXPECT_EQ(slot_editor_count[sa], 1);
    close_document_window(w, kCloseDrop);
    // Closing takes the editor off the slot's count and frees both slots, the main one and the
    // other.
    EXPECT_EQ(slot_editor_count[sa], 0);
    EXPECT_EQ(edit_slot_table.in_use[sa], 0);
    EXPECT_EQ(edit_slot_table.in_use[sb], 0);
}

TEST_F(PartEditorTest, AnAudioPartShowsItsFourColumnsAndDoesNotStoreThem)
{
    TrackRecord source = track_template;
    source.track_class = kTrackClassAudio;
    std::strcpy(source.name, "Voice");
    ASSERT_NE(new_track(&source, 0, 0), nullptr);
    TrackRecord* part = part_with_notes(0, 0, 1536, "Take", {});
    const int16_t slot = load_part_for_edit(part);
    ASSERT_GE(slot, 0);
    // This is a copy by value, taken before the editor opens. A pointer into the settings would
    // compare them with themselves after the close and could not show a change.
    const std::array<uint8_t, kListColumnCodes> kept = std::to_array(type_settings(kListKind).listColumns);
    ChildWindow* w = open_on({slot}, kListEditorWindow);
    ASSERT_NE(w, nullptr);
    const uint8_t* columns = editor_of(w)->listColumns;
    // The list holds the four column codes and then a 0 that ends it, which is why five bytes are
    // compared.
    EXPECT_EQ((std::array<uint8_t, 5>{columns[0], columns[1], columns[2], columns[3], columns[4]}),
              (std::array<uint8_t, 5>{1, 3, 10, 12, 0}));
    close_document_window(w, kCloseDrop);
    EXPECT_EQ(std::to_array(type_settings(kListKind).listColumns), kept);
}

// The first editor is opened with the song inside bar 30, zoomed and closed with its edits kept.
// The second must open with the zoom the first one ended on.
TEST_F(PartEditorTest, TheNextEditorOfAKindOpensAsTheLastWasLeftAndStartsOnABar)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 64, "Long", {{0, 60}, {1536 * 40, 72}});
    // The position is 46080 + 500 = 46580, deliberately off a bar line. A display start on a bar
    // that does not pass it can be 46080 at most.
    live_transport_block().songPosition = 1536 * 30 + 500;
    int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_on({slot}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    EXPECT_EQ(e->displayStart % 1536, 0);
    EXPECT_GE(e->displayStart, e->firstPosition);
    EXPECT_LE(e->displayStart, live_transport_block().songPosition);
    EXPECT_EQ(e->ticksPerPixel, kTicksPerPixel[e->timeZoom]);
    set_time_zoom(e, 1);
    // The zoom is read back from the editor, so the later checks compare with what was really set.
    const int16_t zoom = e->timeZoom;
    set_time_zoom(e, int16_t(kTimeZooms));   // out of range: nothing
    EXPECT_EQ(e->timeZoom, zoom);
    close_document_window(w, kCloseKeep);

    // The close has freed the slot, so the part must be loaded again before another editor can
    // show it.
    slot = load_part_for_edit(part);
    w = open_on({slot}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(editor_of(w)->timeZoom, zoom);
    close_document_window(w, kCloseDrop);
}

TEST_F(PartEditorTest, AKeyEditorStartsAtTheMiddlePitchOfTheCurrentPartOnly)
{
    // The other part, later and in a higher slot, holds a high note that must not count.
    struct Case {
        // These notes go into the low part; the middle is the pitch the display should centre on.
        // Pitches 40 and 81 give 121 / 2 = 60, and 1 and 2 give 1, both rounded down. An empty
        // part gives 63, and a lone note of pitch 0 gives 64.
        std::vector<std::pair<int32_t, uint8_t>> notes;
        int32_t middle;
    };
    const Case cases[] = {{{}, 63}, {{{0, 0}}, 64}, {{{0, 40}, {96, 81}}, 60}, {{{0, 1}, {96, 2}}, 1}};
    // Each case adds two tracks of its own, so the index moves on by two: tracks 0 and 1 for the
    // first case, 2 and 3 for the second.
    int16_t track = 0;
    for (const Case& c : cases) {
        add_track(0, "Low");
        add_track(0, "High");
        TrackRecord* low = part_with_notes(track, 0, 1536, "Low", {});
        TrackRecord* high = part_with_notes(int16_t(track + 1), 1536, 1536, "High", {{0, 120}});
        track = int16_t(track + 2);
        const int16_t sl = load_part_for_edit(low);
        const int16_t sh = load_part_for_edit(high);
        // The notes are added straight to the loaded slot, and before the window opens, because
        // the first row is checked as the opening left it.
        for (auto [position, pitch] : c.notes)
            add_event(sl, position, 0x90, pitch, 100, 96);
        ChildWindow* w = open_on({sl, sh}, kKeyEditorWindow);
        ASSERT_NE(w, nullptr);
        PartEditor* e = editor_of(w);
        // Without the low part as the current one, the expected middle would belong to the wrong
        // notes, so this premise is asserted first.
        ASSERT_EQ(e->part, low);
        // The first row lies half the visible rows above the middle, and one further if that lands
        // on a white key. With 42 rows, middle 60 gives 81, an A since 81 % 12 = 9, so 82 is
        // expected; with 40 rows it gives 80, a black key, which stays.
        int32_t expected = c.middle + e->visibleRows / 2;
        const int pc = expected % 12;
        if (pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 || pc == 11)
            ++expected;
        // The clamp keeps the result between visibleRows and 127. Middle 1 with 42 rows gives 22,
        // which is raised to 42.
        EXPECT_EQ(e->firstRow, std::clamp<int32_t>(expected, e->visibleRows, 127)) << c.middle;
        close_document_window(w, kCloseDrop);
    }
}

// Events stand every 384 ticks, four to a bar of 1536, so the row number follows from the
// position. A display start of 46080 would mean row 120.
TEST_F(PartEditorTest, AListEditorStartsOnTheRowOfTheFirstEventAtTheDisplayStart)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 64, "Long", {});
    const int16_t slot = load_part_for_edit(part);
    for (int32_t position = 0; position < 1536 * 64; position += 384)
        add_event(slot, position, 0x90, 60, 100, 96);
    live_transport_block().songPosition = 1536 * 30 + 500;
    ChildWindow* w = open_on({slot}, kListEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    // A display start of 0 would make the row check below pass with row 0 and prove nothing.
    ASSERT_GT(e->displayStart, 0);
    EXPECT_EQ(e->firstRow, e->displayStart / 384) << "four notes a bar before the display start";
    EXPECT_EQ(first_visible_row(e)->position, e->displayStart);
    EXPECT_EQ(e->selectedColumn, e->listColumns[0]) << "the first list column is selected";
    close_document_window(w, kCloseDrop);

    const int16_t again = load_part_for_edit(part);
    w = open_on({again}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(editor_of(w)->selectedColumn, 255) << "a key editor has no selected column";
    close_document_window(w, kCloseDrop);
}

// Velocities changed in one editor go into the settings of its kind on closing and come back in
// the next editor of that kind. The drum columns in the same settings must come through both
// editors unchanged, and each kind is tried separately.
TEST_F(PartEditorTest, TheKeptBarBytesAndDrumColumnsSurviveFromOneEditorToTheNext)
{
    for (int16_t kind : {kListEditorWindow, kKeyEditorWindow}) {
        const uint8_t type = kind == kKeyEditorWindow ? kKeyKind : kListKind;
        uint8_t stored[16];
        // The sixteen bytes run from 20 to 35, all different, so a shifted or swapped column would
        // show in the final comparison.
        for (uint8_t i = 0; i < 16; ++i)
            stored[i] = uint8_t(20 + i);
        std::memcpy(type_settings(type).drumColumns, stored, sizeof stored);
        type_settings(type).lengthIndex = 12;
        auto [w, slot] = open_empty(kind);
        ASSERT_NE(w, nullptr);
        PartEditor* e = editor_of(w);
        EXPECT_EQ(e->toolbar.insertVelocity, 64);
        EXPECT_EQ(e->toolbar.releaseVelocity, 64);
        EXPECT_EQ(e->keyList.length, length_for_index(12)) << "the keyed note is as long as the length index says";
        // The two values differ from the opening 64 and from each other, so a missing store or an
        // exchange of the two bytes would be noticed.
        e->toolbar.insertVelocity = 90;
        e->toolbar.releaseVelocity = 30;
        // The part pointer is taken before the close, since the editor must not be read once its
        // window is gone.
        TrackRecord* editor_part = e->part;
        // Even a dropping close stores the two velocities: dropping concerns the edits to the
        // part, not the settings of the kind.
        close_document_window(w, kCloseDrop);
        EXPECT_EQ(type_settings(type).keptBytes[0], 90) << kind;
        EXPECT_EQ(type_settings(type).keptBytes[1], 30) << kind;
        const int16_t again = load_part_for_edit(editor_part);
        ChildWindow* next = open_on({again}, kind);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(editor_of(next)->toolbar.insertVelocity, 90) << "the next editor takes them back, " << kind;
        EXPECT_EQ(editor_of(next)->toolbar.releaseVelocity, 30) << kind;
        close_document_window(next, kCloseDrop);
        EXPECT_EQ(std::memcmp(type_settings(type).drumColumns, stored, sizeof stored), 0) << kind;
    }
}

// Stored column i keeps its index for kinds 0 and 1, where the start column replaces entry 0. For
// kinds 2 and 3 it moves up by one, so stored entry 0 (40) lands at 1 and stored entry 15 (55) at
// 16.
TEST_F(PartEditorTest, DrumKindsStartTheirDrumColumnsWithCode16)
{
    for (int16_t kind : {0, 1, 2, 3}) {
        for (uint8_t i = 0; i < 16; ++i)
            type_settings(kind).drumColumns[i] = uint8_t(40 + i);
        PartEditor e{};
        take_drum_columns(&e, kind);
        if (kind <= 1) {
            EXPECT_EQ(e.drumColumns[0], kDrumStartColumn) << kind;
            EXPECT_EQ(e.drumColumns[15], 55) << kind;
        } else {
            EXPECT_EQ(e.drumColumns[1], 40) << kind;
            EXPECT_EQ(e.drumColumns[16], 55) << kind;
        }
    }
}

// A change made outside the editor sets a bit for the slot, and the editor's tick rebuilds part,
// title and lanes from the list. While a take waits for that slot, the tick must leave both the
// bit and the editor as they are.
TEST_F(PartEditorTest, AnOutsideChangeRebuildsTheEditorOnceNoTakeWaits)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    TrackRecord* take = add_part(0, 0, 0, 1536, "Take");
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_on({slot}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    ASSERT_EQ(e->lanePresence[7], 0);
    // from outside: a controller comes into the list and a merged take owns it now
    EventNode* head = get_edit_list(slot);
    add_event(slot, 384, 0xB0, 7, 90);
    head->part = take;
    // The loop stops before the closing node, whose next is null, so only the events get the new
    // part; the head was set just above.
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        n->part = take;
    // The waiting pass comes first, while the editor still shows the old state. Once the rebuild
    // has run, there would be no old part or title left to find unchanged.
    for (bool waiting : {true, false}) {
        slot_record_state.slot_take_mask.set(size_t(slot), waiting);
        slot_record_state.slot_changed_mask.set(size_t(slot));
        part_editor_tick(e);
        EXPECT_EQ(slot_record_state.slot_changed_mask.test(size_t(slot)), waiting) << "a waiting take: again next tick";
        EXPECT_EQ(e->part, waiting ? part : take);
        EXPECT_EQ(e->mainEntry->part, waiting ? part : take);
        EXPECT_EQ(e->lanePresence[7], waiting ? 0 : 1);
        EXPECT_STREQ(w->title, waiting ? "Riff" : "Take");
    }
    slot_record_state.slot_take_mask.reset();
    // The head and the events go back to the part they were loaded from before the editor closes.
    head->part = part;
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        n->part = part;
    close_document_window(w, kCloseDrop);
}

// The first event's pitch is changed in the slot, the window is closed in one of two ways, and the
// part is loaded again to see which pitch it holds.
TEST_F(PartEditorTest, ReturnCommitsTheEditsAndEscapeDropsThem)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}, {384, 64}});
    // Dropping must come first: the part then still holds 60. In the other order the kept 67 would
    // already be in the part, and the check for 60 would fail.
    for (int16_t how : {kCloseDrop, kCloseKeep}) {
        const int16_t slot = load_part_for_edit(part);
        ChildWindow* w = open_on({slot}, kListEditorWindow);
        ASSERT_NE(w, nullptr);
        // The two edits use different pitches, so a dropped 70 that reached the part could not
        // pass for the kept 67.
        get_edit_list(slot)->next->data1 = uint8_t(how == kCloseKeep ? 67 : 70);
        close_document_window(w, how);
        EXPECT_EQ(edit_slot_table.in_use[slot], 0);
        EXPECT_EQ(first_pitch_after_reload(part), how == kCloseKeep ? 67 : 60) << how;
    }
}

// The abort is raised from inside a paint, by a row drawing routine put in for the test. It must
// show one box, close the window, free the slot and leave the part's pitch at 60.
TEST_F(PartEditorTest, AnAbortWarnsAndClosesWithoutCommitting)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    close_without_question = 0;   // the warning is the only box, as in the program
    // The code is static because the drawing lambda captures nothing and can still read a static
    // variable.
    static int16_t code;
    for (code = 1; code <= 3; ++code) {
        const int16_t slot = load_part_for_edit(part);
        ChildWindow* w = open_on({slot}, kListEditorWindow);
        ASSERT_NE(w, nullptr);
        get_edit_list(slot)->next->data1 = 71;
        editor_of(w)->ops.drawRows = [](PartEditor* e, const ClassicRect*, int16_t) { abort_part_editor(e, code); };
        shown_boxes().clear();
        // The four arguments describe the area to paint, here the whole window from its top left
        // corner.
        w->args[0] = 0, w->args[1] = 0, w->args[2] = w->width, w->args[3] = w->height;
        EXPECT_EQ(send_window_event(w, kEventPaint), 0);
        // The box and the closed window are checked only after the message queue has run empty.
        ASSERT_TRUE(pw::pump_until_idle());
        ASSERT_EQ(shown_boxes().size(), 1u) << code;
        // Code 1 has a text of its own. Codes 2 and 3 share another text with the number added at
        // its end.
        const std::string expected = code == 1 ? midi_editor_text(2069) : midi_editor_text(2070) + std::to_string(code);
        EXPECT_EQ(shown_boxes()[0].text, expected);
        EXPECT_EQ(document_windows, nullptr);
        EXPECT_EQ(edit_slot_table.in_use[slot], 0);
        EXPECT_EQ(first_pitch_after_reload(part), 60) << code;
    }
}

TEST_F(PartEditorTest, APressOnTheTimeScrollerScrollsByABeatAndTheZoomPartZooms)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 15360, "Riff", {{0, 60}});
    ChildWindow* w = open_on({load_part_for_edit(part)}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    ASSERT_TRUE(pw::pump_until_idle());
    Scroller& s = e->timeScroller;
    ASSERT_TRUE(s.scroll_bar);
    // The start and the zoom are noted before any press, so the checks measure the change and do
    // not depend on where the editor opened.
    const int32_t start = e->displayStart;
    const int16_t zoom = e->timeZoom;
    // The bar's message becomes a press on the window over the bar.
    const auto press = [&](uint16_t code, int16_t buttons) {
        scroll_message(w->window, pw::Msg::HScroll, code, s.scroll_bar);
        pw::Message posted;
        // The left button messages posted for the bar are taken out of the queue unhandled. The
        // press is sent by hand below, with the buttons the case wants, and a message left behind
        // would count as a second press.
        while (pw::peek_message(posted, w->window, pw::Msg::LButtonDown, pw::Msg::LButtonDown, pw::Pm::Remove)) {
        }
        // The point lies 20 and 2 pixels inside the scroller's rectangle; the third argument names
        // the button, 1 for left and 2 for right.
        w->args[0] = int16_t(s.rect[0] + 20), w->args[1] = int16_t(s.rect[1] + 2), w->args[2] = buttons;
        send_window_event(w, kEventMouseDown);
        scroll_message(w->window, pw::Msg::HScroll, pw::Sb::EndScroll, s.scroll_bar);
    };
    press(pw::Sb::LineDown, 2);   // the right button does nothing
    EXPECT_EQ(e->displayStart, start);
    press(pw::Sb::LineDown, 1);
    // One step is a beat of 384 ticks, a quarter of the 1536 tick bar, and the scroller's own
    // position must move along with the display.
    EXPECT_EQ(e->displayStart, start + 384);
    EXPECT_EQ(s.position, e->displayStart);
    scroller_scroll(&s, kZoomUp, s.zoom_callback, e);
    EXPECT_EQ(e->timeZoom, zoom + 1);
    close_document_window(w, kCloseDrop);
}

TEST_F(PartEditorTest, DraggingADividerMovesItWithinItsLimit)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    // Presses on the divider, releases dx, dy further on and checks the editor before and after.
    const auto drag = [&](int16_t kind, auto on_divider, auto divider, int16_t dx, int16_t dy, auto check) {
        ChildWindow* w = open_on({load_part_for_edit(part)}, kind);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(pw::pump_until_idle());
        PartEditor* e = editor_of(w);
        // This is a copy of the whole editor, since the drag changes the original and the checks
        // need both states.
        const PartEditor before = *e;
        const auto [x, y] = on_divider(e);
        ASSERT_TRUE(on_lane_divider(e, x, y) || on_list_divider(e, x, y));
        // The divider routine is called directly and not through a window event, so the event
        // window and the shared mouse position are set by hand first.
        current_event_window = w->window;
        shared_mouse_x = x, shared_mouse_y = y;
        const auto screen = [w](int16_t cx, int16_t cy) { return pw::client_to_screen(w->window, pw::Point{cx, cy}); };
        pw::set_cursor_pos(screen(x, y));
        const uint32_t t = plat::clock_ms();
        // The press, the move and the release are queued with rising times before the divider
        // routine is called, because the test cannot add input while that call runs.
        pw::script_button(t + 1, 1, true);
        pw::script_move(t + 50, screen(int16_t(x + dx), int16_t(y + dy)));
        pw::script_button(t + 100, 1, false);
        push_and_draw_to(w);
        divider(e);
        pop_draw_target();
        // Input still in the script is used up here, so that it cannot reach the window of the
        // next drag.
        while (pw::script_pending() != 0)
            ASSERT_TRUE(pw::pump_until_idle());
        check(before, *e);
        // The event window is cleared before the close, so it does not go on naming a window that
        // no longer exists.
        current_event_window = {};
        close_document_window(w, kCloseDrop);
    };
    drag(kKeyEditorWindow,
         [](PartEditor* e) { return std::pair{int16_t(e->eventRect.left + 50), int16_t(e->eventRect.bottom + 2)}; },
         drag_lane_split, 0, -40, [](const PartEditor& before, const PartEditor& after) {
             EXPECT_LT(after.laneSplit, before.laneSplit);
             // The split is stored as a proportion of the height, so the edge need not land
             // exactly 40 pixels higher; 3 pixels either way are allowed.
             EXPECT_NEAR(after.eventRect.bottom, before.eventRect.bottom - 40, 3);
             EXPECT_GT(after.laneHeight, before.laneHeight);
         });
    // Far to the left the list column keeps its least width.
    drag(kListEditorWindow,
         [](PartEditor* e) { return std::pair{int16_t(e->columnRect.right + 1), int16_t(e->eventRect.top + 20)}; },
         drag_time_split, -400, 0, [](const PartEditor& before, const PartEditor& after) {
             EXPECT_LT(after.timeSplit, before.timeSplit);
             EXPECT_LT(after.listWidth, before.listWidth);
             EXPECT_GE(after.listWidth, 16);
         });
}

TEST_F(PartEditorTest, ActivatingDiscardsMidiInputAndEnablesTheEditMenuBySelection)
{
    // The main menu must exist before the first activation, whose effect is read from the Edit
    // menu's bits.
    ASSERT_EQ(build_main_menu(), 1);
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}, {384, 64}});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_on({slot}, kListEditorWindow);
    ASSERT_NE(w, nullptr);
    for (bool selected : {true, false}) {
        // The flags are assigned whole, so the second pass also takes away the selection made by
        // the first.
        get_edit_list(slot)->next->flags = uint16_t(selected ? kNodeSelected : 0);
        ASSERT_TRUE(push_midi_input(0x403C90, 0, 0));
        part_editor_proc(w, kEventActivate);
        // A message was queued just before the activation; popping 0 afterwards means that the
        // queue is empty.
        EXPECT_EQ(pop_midi_input(), 0u) << selected;
        // The mask 0x16 covers three bits, which must be set together with a selection and cleared
        // together without one.
        EXPECT_EQ(edit_menu_bits() & 0x16, selected ? 0x16 : 0) << selected;
        // Deactivating ends the pass, so the next one starts with a fresh activation.
        part_editor_proc(w, kEventDeactivate);
    }
    close_document_window(w, kCloseDrop);
    forget_main_menu();
}

TEST_F(PartEditorTest, TheKeyEditorPressesTheKeysHeldAtTheInput)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    ChildWindow* w = open_on({load_part_for_edit(part)}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    uint8_t held[128] = {};
    uint8_t* kept = input_key_table;
    // The input table pointer is turned to a local array for the test. The old pointer must be
    // back before the function returns, or it would point at a dead array.
    input_key_table = held;
    const auto pressed = [e] {
        std::vector<int> keys;
        // The key list is walked until next is null: unlike an edit list, it has no closing node
        // to leave out.
        for (EventNode* n = e->keyList.next; n != nullptr; n = n->next)
            keys.push_back(n->data1);
        // The keys are sorted so that the comparison does not depend on their order in the list.
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    // Keys held before each tick, and the keys drawn pressed after it.
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> steps = {
        {{64, 60}, {60, 64}}, {{64, 67}, {64, 67}}, {{0, 127}, {0, 127}}, {{}, {}}};
    // All steps run on one editor, so each tick must also release keys. From 60 and 64 to 64 and
    // 67, key 60 goes, 64 stays and 67 comes; later steps try the end keys 0 and 127 and then
    // none.
    for (const auto& [keys, expected] : steps) {
        std::fill(std::begin(held), std::end(held), uint8_t(0));
        for (int k : keys)
            held[k] = 1;
        part_editor_proc(w, kEventTick);
        EXPECT_EQ(pressed(), expected);
    }
    close_document_window(w, kCloseDrop);
    input_key_table = kept;
}

TEST_F(PartEditorTest, TheTickTracksTheHoveredKeyAndThePointer)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_on({slot}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    PartEditor* e = editor_of(w);
    const int16_t note_y = e->ops.eventRow(e, get_edit_list(slot)->next);
    // The note's row must not lie above the event area, or the points chosen from it would miss
    // the row.
    ASSERT_GE(note_y, e->eventRect.top);
    // Where the pointer is, and the key hovered there.
    const struct { int16_t x, y, key; } cases[] = {
        {int16_t(e->eventRect.left + 40), int16_t(note_y + 1), 60},
        {int16_t(e->toolbar.rect.left + 5), int16_t(e->toolbar.rect.top + 5), -1},
        {int16_t(e->columnRect.left + 2), int16_t(note_y + 1), 60},
    };
    for (const auto& c : cases) {
        // The cases hold window coordinates, while the cursor is set on the screen. The editor
        // must turn them back, as mouseX and mouseY are compared with the window values, over the
        // toolbar too.
        pw::set_cursor_pos(pw::client_to_screen(w->window, pw::Point{c.x, c.y}));
        part_editor_proc(w, kEventTick);
        EXPECT_EQ(e->hoveredKey, c.key) << c.x << "," << c.y;
        EXPECT_EQ(e->mouseX, c.x);
        EXPECT_EQ(e->mouseY, c.y);
    }
    close_document_window(w, kCloseDrop);
}

TEST_F(PartEditorTest, TheListEditorFollowsTheHeardEventAndPagesToItsRow)
{
    add_track(0, "Keys");
    TrackRecord* part = add_part(0, 0, 0, 96 * 200, "Run");
    std::vector<PackedNote> notes;
    // The notes stand 96 ticks apart, so note i is at row i. The pitch wraps at 128 to stay a
    // valid MIDI value: note 150 has pitch 22.
    for (int i = 0; i < 200; ++i)
        notes.push_back(PackedNote{96 * i, uint8_t(i % 128)});
    pack_notes(part, notes);
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_on({slot}, kListEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    ASSERT_GT(e->visibleRows, 0);
    // Finds the first event at or after a position. Position 298, ten ticks past note 3, gives
    // note 4 at 384. The loop has no test for the end of the list, so positions must not lie
    // beyond the last note at 19104.
    const auto node_at = [slot](int32_t position) {
        EventNode* n = get_edit_list(slot)->next;
        while (n->position < position)
            n = n->next;
        return n;
    };
    const int32_t kept = time_record_now().position;
    follow_song_switch = 1;
    time_record_now().position = 96 * 150;
    part_editor_proc(w, kEventTick);   // the list change at open skips one step: no paging
    EXPECT_EQ(e->followEvent, node_at(96 * 150));
    EXPECT_EQ(e->firstRow, 0);
    // The tick has used up the skip flag, so the ticks in the loop below are free to page.
    EXPECT_EQ(e->flags & kEditorSkipFollow, 0);
    // Heard position, the event followed, the row that must then be visible.
    const struct { int32_t heard, followed, row; } cases[] = {
        {96 * 3, 96 * 3, 3}, {96 * 3 + 10, 96 * 4, 4}, {96 * 150, 96 * 150, 150}, {96 * 20, 96 * 20, 20}};
    // The cases run on without a reset: row 150 makes the list page forward and row 20 makes it
    // page back.
    for (const auto& c : cases) {
        time_record_now().position = c.heard;
        part_editor_proc(w, kEventTick);
        EXPECT_EQ(e->followEvent, node_at(c.followed)) << c.heard;
        // The row is visible when firstRow <= row < firstRow + visibleRows; the two checks are the
        // two halves of that.
        EXPECT_LE(e->firstRow, c.row) << c.heard;
        EXPECT_GT(e->firstRow + e->visibleRows, c.row) << c.heard;
    }
    follow_song_switch = 0;
    EventNode* followed = e->followEvent;
    // With following switched off, a new heard position must leave the followed event at the one
    // from the last case.
    time_record_now().position = 96 * 190;
    part_editor_proc(w, kEventTick);
    EXPECT_EQ(e->followEvent, followed);
    time_record_now().position = kept;
    close_document_window(w, kCloseDrop);
}

TEST_F(PartEditorTest, ANoticeRepaintsOnlyItsPanes)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}, {384, 64}});
    static int rows, events;
    // Kind, notice, whether the rows' background and the events are drawn, with a touched event.
    const struct { int16_t kind, notice; bool rows, events, touched; } cases[] = {
        {kListEditorWindow, 12, true, false, false}, {kListEditorWindow, 20, false, false, false},
        {kListEditorWindow, 2, true, true, false},   {kListEditorWindow, 4, false, false, false},
        {kListEditorWindow, 4, false, true, true},   {kKeyEditorWindow, 3, false, false, false},
        {kKeyEditorWindow, 2, false, true, false},   {kKeyEditorWindow, 10, true, true, false},
        {kKeyEditorWindow, 30, false, true, true},   {kKeyEditorWindow, 21, false, false, false},
    };
    // Each case gets a new editor, because the case before has replaced the drawing routines and
    // may have marked an event.
    for (const auto& c : cases) {
        const int16_t slot = load_part_for_edit(part);
        ChildWindow* w = open_on({slot}, c.kind);
        ASSERT_NE(w, nullptr);
        // The paints due from opening are worked off first, with the real routines, so they are
        // not counted.
        ASSERT_TRUE(pw::pump_until_idle());
        PartEditor* e = editor_of(w);
        e->ops.drawRows = [](PartEditor*, const ClassicRect*, int16_t) { ++rows; };
        e->ops.drawEvent = [](PartEditor*, EventNode*) { ++events; };
        // The mark makes an event count as touched. Notice 4 in the list editor shows the
        // difference: no event is drawn without the mark, and at least one with it.
        if (c.touched)
            get_edit_list(slot)->next->flags |= kNodeSplit;
        // The counters are static and carry over between cases, so they are cleared just before
        // the notice. They are read straight after it, without running the message queue.
        rows = events = 0;
        send_editor_notice(e, c.notice);
        EXPECT_EQ(rows > 0, c.rows) << c.kind << " " << c.notice;
        EXPECT_EQ(events > 0, c.events) << c.kind << " " << c.notice;
        close_document_window(w, kCloseDrop);
    }
}

TEST_F(PartEditorTest, ActivatingSolosTheShownSlotsOnlyWhileTheSoloSwitchIsOn)
{
    add_track(0, "One");
    add_track(0, "Two");
    TrackRecord* a = part_with_notes(0, 0, 1536, "Alpha", {{0, 60}});
    TrackRecord* b = part_with_notes(1, 1536, 1536, "Beta", {{0, 62}});
    ASSERT_EQ(reset_player_lists(), 1);   // the players the solo stops, without the timer
    const int16_t sa = load_part_for_edit(a);
    const int16_t sb = load_part_for_edit(b);
    ChildWindow* w = open_on({sa, sb}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    static std::vector<uint32_t> soloed;
    soloed.clear();
    // The solo call is replaced by one that only notes the mask and reports success with 1, so the
    // test sees each request.
    editor_playback_link.solo_audio_edit_slots = [](uint32_t mask) -> int16_t {
        soloed.push_back(mask);
        return 1;
    };
    for (int16_t on : {0, 1}) {
        editor_solo_switch = on;
        part_editor_proc(w, kEventActivate);
        EXPECT_EQ(editor_solo.load(), on);
        part_editor_proc(w, kEventDeactivate);
    }
    // Exactly one mask is expected: the pass with the switch off added nothing, and the pass with
    // it on asked once for both slots together.
    EXPECT_EQ(soloed, std::vector<uint32_t>{(1u << sa) | (1u << sb)});
    // The switch, the solo and the playback link outlive this window, so each is put back for the
    // tests that follow.
    editor_solo_switch = 0;
    end_edit_solo();
    reset_editor_playback_link();
    close_document_window(w, kCloseDrop);
}

TEST_F(PartEditorTest, AChangedTempoMapReseeksTheMeterCursorsBeforeEveryEventButACommand)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 8, "Riff", {{0, 60}});
    ChildWindow* w = open_on({load_part_for_edit(part)}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    ASSERT_EQ(e->displayMeter.at.ticks_per_bar, 1536);
    // The replacement map holds a tempo, a signature and an end record. Its bar is 3 x 384 = 1152
    // ticks against the 1536 of the map the editor opened on. It is static, so the table's pointer
    // to it stays valid throughout.
    static TempoMapRecord three_four[] = {
        {0, {0x20, 0xD4, 0x01}, kMapTempo},
        {0, {4, 3, 0}, kMapSignature},
        {kMapEndPosition, {0, 0, 0}, 0},
    };
    uint8_t* kept = arrangement_table.tempo_maps[0];
    arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(three_four);
    // Event, the refresh bit, and the bar length the cursors then hold.
    const struct { int16_t event; uint8_t flags; int16_t bar; } cases[] = {
        {kEventTick, 0, 1536}, {kEventCommand, 0x40, 1536}, {kEventTick, 0x40, 1152}};
    // The order matters: the two cases that must leave the cursors at 1536 come before the tick
    // that moves them to 1152.
    for (const auto& c : cases) {
        arrangementRedrawFlags = c.flags;
        w->args[0] = c.event == kEventCommand ? 3 : 0;   // the command: Copy, with nothing selected
        part_editor_proc(w, c.event);
        EXPECT_EQ(e->displayMeter.at.ticks_per_bar, c.bar) << c.event << " " << int(c.flags);
        EXPECT_EQ(e->firstMeter.at.ticks_per_bar, c.bar) << c.event << " " << int(c.flags);
    }
    // The refresh bit and the song's own map are shared state, so both are put back before the
    // editor closes.
    arrangementRedrawFlags = 0;
    arrangement_table.tempo_maps[0] = kept;
    close_document_window(w, kCloseDrop);
}

// Pane sizes of a window size, through a record without a window behind it.
TEST(EditorPanes, FollowTheWindowSizeTheSplitsAndTheKind)
{
    struct Case {
        uint8_t kind;
        // The splits count in thousandths. With the lane shown, a laneSplit of 750 takes 318 of
        // the 425 pixels of height, rounded down; without the lane the upper pane gets all 425.
        int16_t width, height, timeSplit, laneSplit, flags;
        // In the list rows the two widths add up to the window width less 56, as 704 + 40 = 744 =
        // 800 - 56. With the lane shown, 318 + 105 = 423 leaves 2 of the 425 pixels over.
        int16_t listWidth, eventAreaWidth, upperHeight, eventAreaHeight, laneHeight, visibleRows;
    };
    // List columns 1, 5, 6, 7, 8, 9, 10, 12 need 8 x 88 = 704 pixels.
    const Case cases[] = {
        {kListKind, 800, 500, 1000, 0, 0, 704, 40, 425, 423, 0, 42},     // the split gives all the columns
        {kListKind, 500, 400, 1000, 0, 0, 424, 20, 325, 323, 0, 32},     // too narrow: B - 57, rounded
        {kListKind, 200, 300, 0, 0, 0, 16, 128, 225, 223, 0, 22},        // never below 16
        {kListKind, 800, 500, 500, 0, 0, 392, 352, 425, 423, 0, 42},
        {kKeyKind, 800, 500, 0, 750, kEditorLaneShown, 17, 761, 318, 313, 105, 89},   // 16 + 1
        {kKeyKind, 800, 500, 0, 750, 0, 17, 761, 425, 423, 0, 120},
    };
    for (const Case& c : cases) {
        ChildWindow window;
        window.width = c.width;
        window.height = c.height;
        PartEditor e{};
        // The layout takes the window size through this pointer, so a plain record with width and
        // height filled in is enough.
        e.window = &window;
        e.toolbar.kind = c.kind;
        e.timeSplit = c.timeSplit;
        e.laneSplit = c.laneSplit;
        e.flags = c.flags;
        // List rows are 10 pixels high and only whole rows count: an event area of 423 pixels
        // shows 42.
        e.rowHeight = c.kind == kListKind ? 10 : 3;
        // The closing 0 ends the column list, which leaves the eight columns that the widths are
        // worked out from.
        const uint8_t columns[] = {1, 5, 6, 7, 8, 9, 10, 12, 0};
        std::memcpy(e.listColumns, columns, sizeof columns);
        layout_editor_panes(&e);
        EXPECT_EQ(e.toolbarHeight, 36);
        EXPECT_EQ(e.listWidth, c.listWidth) << c.width;
        EXPECT_EQ(e.eventAreaWidth, c.eventAreaWidth) << c.width;
        EXPECT_EQ(e.upperHeight, c.upperHeight) << c.width;
        EXPECT_EQ(e.eventAreaHeight, c.eventAreaHeight) << c.width;
        EXPECT_EQ(e.laneHeight, c.laneHeight) << c.width;
        EXPECT_EQ(e.visibleRows, c.visibleRows) << c.width;
    }
}

}  // namespace
