// The list editor's rows: which events are rows, counting and stepping over hidden ones,
// equal positions in list order, scrolling within the scroller, the value tables and bars,
// cell edits of the end position, and the record list's twins of audio events.

#include <sstream>
#include <string>
#include <vector>
#include "editors/functions/event_columns.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/list_rows.h"
#include "editors/tests/part_editor_fixture.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/commands/clipboards.h"
#include "sequencer/audition.h"
#include "shell/dialogs/number_text.h"
#include "tools/songdump/song_dump.h"
#include "shell/dialogs/text_popup.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"

namespace {

using namespace arrtest;
// Given to add_event in place of a slot number, this value puts the node into the list that
// get_record_list returns; the twin test below relies on that.
constexpr int16_t kRecordListSlotForTest = -2;

// Each test gets its own empty list editor: SetUp opens the window and keeps it with its edit slot
// and editor record. Tests add nodes to the slot directly, so they refresh the editor themselves
// before they ask about rows.
class ListRowsTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        std::tie(window, slot) = open_empty(kListEditorWindow);
        ASSERT_NE(window, nullptr);
        e = editor_of(window);
    }
    void TearDown() override
    {
        // Button code, click state and scripted input are global, so a wheel step or typed key
        // left over from one test would otherwise reach the next one.
        mouse_button_code = 0;
        set_click_state(ClickState::Undecided);
        pw::script_clear();
        commit_event_undo();   // the undo set goes before the window drops the nodes it names
        clip_clear(0);
        close_document_window(window, kCloseDrop);
        PartEditorTest::TearDown();
    }
    // Events at 96-tick steps; the ones named hidden are masked.
    std::vector<EventNode*> fill(int count, std::initializer_list<int> hidden = {})
    {
        std::vector<EventNode*> events;
        // The result holds the hidden events too, so an index is the event's number and not its
        // row. Pitches run from 40 to 99 and then repeat, which keeps them valid MIDI notes: event
        // 119 gets 40 + 59 = 99.
        for (int i = 0; i < count; ++i)
            events.push_back(add_event(slot, 96 * i, 0x90, uint8_t(40 + i % 60), 100, 48));
        for (int i : hidden)
            events[size_t(i)]->flags |= kNodeHidden;
        // The flags were set straight on nodes already in the list, so the editor's ranges and
        // scrollers are brought up to date before a test reads rows or the scroller's maximum.
        refresh_shown_ranges(e);
        update_editor_scrollers(e, false, true);
        return events;
    }

    // An x inside the column's cell.
    int16_t column_x(int16_t code) const
    {
        // Cells start 8 pixels right of headerX, and each column before the wanted one takes 8
        // pixels per width unit plus a gap of 8, so a width of 4 moves x on by 40. The code must
        // be present in listColumns, because only finding it ends the search.
        int16_t x = int16_t(e->headerX + 8);
        for (int i = 0; e->listColumns[i] != code; ++i)
            x = int16_t(x + kEventColumnWidths[e->listColumns[i]] * 8 + 8);
        return int16_t(x + 4);
    }

    ChildWindow* window = nullptr;
    int16_t slot = -1;
    PartEditor* e = nullptr;
};

TEST_F(ListRowsTest, MaskedEventsNeverGetARowAndTheFilterHidesKinds)
{
    std::vector<EventNode*> ev = fill(6, {2});
    EventNode* controller = add_event(slot, 96 * 4, 0xB0, 7, 90);
    // The filter is indexed by the upper half of the status byte: 0x90 looks at entry 9 and 0xB0
    // at entry 0xB. A nonzero entry shows the kind.
    e->typeFilter[0x9] = 1;
    e->typeFilter[0xB] = 0;
    EXPECT_FALSE(list_row_shown(e, ev[2]));
    EXPECT_FALSE(list_row_shown(e, controller));
    // Of seven events the masked ev[2] and the filtered controller drop out, leaving five rows:
    // ev[0], ev[1], ev[3], ev[4], ev[5]. That is why ev[3] has row 2.
    EXPECT_EQ(count_list_rows(e), 5);
    EXPECT_EQ(list_row_index(e, ev[3]), 2);
    EXPECT_EQ(list_event_at_row(e, 2), ev[3]);
    EXPECT_EQ(list_event_at_row(e, 5)->next, nullptr);   // the tail when fewer exist
    // Steps count shown rows, not nodes: one step on from ev[1] passes over the masked ev[2], and
    // two steps back from ev[3] go by way of ev[1] to ev[0].
    EXPECT_EQ(move_list_rows(e, ev[1], 1), ev[3]);
    EXPECT_EQ(move_list_rows(e, ev[3], -2), ev[0]);
    EXPECT_EQ(move_list_rows(e, ev[4], 10), ev[5]);      // stays on the last row reached
    // An event without a row answers -1 rather than the place of a neighbour. A shown one lies one
    // pixel below the top of the event area plus its row number times the row height.
    EXPECT_EQ(list_event_y(e, ev[2]), -1);
    EXPECT_EQ(list_event_y(e, ev[3]), e->eventRect.top + 1 + 2 * e->rowHeight);
    e->typeFilter[0xB] = 1;
    controller->flags |= kNodeHidden;   // masked: no row whatever the filter says
    EXPECT_FALSE(list_row_shown(e, controller));
}

TEST_F(ListRowsTest, EqualPositionsCountInListOrder)
{
    EventNode* a = add_event(slot, 192, 0x90, 60, 100, 48);
    EventNode* hidden = add_event(slot, 192, 0x90, 61, 100, 48);
    EventNode* b = add_event(slot, 192, 0x90, 62, 100, 48);
    EventNode* later = add_event(slot, 384, 0xB0, 7, 64);
    hidden->flags |= kNodeHidden;
    refresh_shown_ranges(e);
    // The distance is signed and counts shown events after the start up to and including the
    // target. From a to later that is b and later, so 2, with the masked event between them left
    // out. The start itself may be masked: from hidden to b is still 1.
    const struct { EventNode *from, *to; int32_t rows; } cases[] = {
        {a, b, 1}, {b, a, -1}, {a, a, 0}, {a, later, 2}, {later, a, -2}, {hidden, b, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(list_rows_between(e, c.from, c.to), c.rows) << c.from->data1 << " " << c.to->data1;
}

TEST_F(ListRowsTest, ScrollingStaysWithinTheScrollerAndTheFirstVisibleFollows)
{
    // With event 5 masked there are 119 rows. Events 0 to 4 keep their numbers as rows and every
    // later one moves up by one, so ev[11] is row 10 and ev[60] is row 59.
    std::vector<EventNode*> ev = fill(120, {5});
    const int32_t maximum = e->rowScroller.maximum;
    ASSERT_EQ(maximum, 119 - e->visibleRows);
    // The result is the number of rows really moved, with direction 2 toward the end of the list
    // and 1 toward its start. A request for 1000 rows from row 10 therefore gives maximum - 10,
    // and a further one at the end gives 0.
    EXPECT_EQ(scroll_list_rows(e, 10, 2), 10);
    EXPECT_EQ(e->firstRow, 10);
    EXPECT_EQ(first_visible_row(e), ev[11]);   // row 10 is the eleventh shown event
    EXPECT_EQ(scroll_list_rows(e, 1000, 2), maximum - 10);
    EXPECT_EQ(e->firstRow, maximum);
    EXPECT_EQ(scroll_list_rows(e, 5, 2), 0);
    EXPECT_EQ(scroll_list_rows(e, 1000, 1), maximum);
    EXPECT_EQ(e->firstRow, 0);
    EXPECT_EQ(first_visible_row(e), ev[0]);
    // The page for an event: half a page before it, moved back so that a full page follows.
    EXPECT_EQ(list_row_index(e, list_page_for(e, ev[60], 0)), 59 - (e->visibleRows / 2 + 1));
    // ev[119] is row 118, the last one, so the page start is moved back until that row closes the
    // page. With 20 visible rows the page would start at 118 - 20 + 1 = 99 and show rows 99 to
    // 118.
    EXPECT_EQ(list_row_index(e, list_page_for(e, ev[119], 3)), 118 - e->visibleRows + 1);
}

TEST_F(ListRowsTest, AHitFindsTheRowAndItsBar)
{
    std::vector<EventNode*> ev = fill(5);
    // At four ticks a pixel ev[2], at tick 192 and 48 ticks long, has its bar 48 pixels into the
    // event area and 12 pixels wide. The expected left and width below come from this.
    e->ticksPerPixel = 4;
    e->displayStart = 0;
    int16_t left = 0, top = 0, width = 0;
    const int16_t y = int16_t(e->eventRect.top + 1 + 2 * e->rowHeight + 2);
    EXPECT_EQ(list_hit_row(e, e->mainEntry, int16_t(e->eventRect.left + 48 + 3), y, &left, &top, &width), ev[2]);
    EXPECT_EQ(left, e->eventRect.left + 48);
    EXPECT_EQ(width, 12);
    // Right of the bar the row is still found, and a width of 0 tells the caller that the bar
    // itself was missed.
    EXPECT_EQ(list_hit_row(e, e->mainEntry, int16_t(e->eventRect.left + 200), y, &left, &top, &width), ev[2]);
    EXPECT_EQ(width, 0);
    // Only five rows exist, so a y in row 7 finds no event. This differs from list_event_at_row,
    // which hands back the list's tail there.
    EXPECT_EQ(list_hit_row(e, e->mainEntry, 300, int16_t(e->eventRect.top + 1 + 7 * e->rowHeight), &left, &top, &width),
              nullptr);
}

TEST(ListValues, TablesKeyChannelMessagesWithoutTheirChannelAndBarsShowTheValue)
{
    // A maximum of -1 stands for no entry. Channel messages are found on any channel, as 0x93 and
    // 0x9F show, while below 0x80 the whole byte counts: 0x16 has a first-value entry and 0x17 has
    // none. 0xD0 has no second-value entry, since channel pressure carries one data byte.
    const struct { uint8_t status; bool first; int16_t maximum, kind; } lookups[] = {
        {0x93, true, 127, 7}, {0xC5, true, 127, 26}, {0x16, true, 21, 1}, {0x16, false, 11, 7}, {0x10, false, 1, 1},
        {0x9F, false, 127, 8}, {0x36, false, 9, 1}, {0x17, true, -1, 0}, {0xD0, false, -1, 0}};
    for (const auto& c : lookups) {
        const ListValueEntry* v = c.first ? find_value_entry(c.status, kFirstDataValues, 16)
                                          : find_value_entry(c.status, kSecondDataValues, 20);
        if (c.maximum < 0) {
            EXPECT_EQ(v, nullptr) << int(c.status);
            continue;
        }
        ASSERT_NE(v, nullptr) << int(c.status);
        EXPECT_EQ(v->maximum, c.maximum) << int(c.status);
        EXPECT_EQ(v->kind, c.kind) << int(c.status);
    }
    // Notes and controllers show their second data byte, program changes and channel pressure
    // their first, whatever the second holds: 0xC0 with 12 and 99 gives 12. 0xF0 gets a full bar
    // of 127 although its data is zero. For status 96, the bytes 0x20 and 0x00 give 32.
    const struct { uint8_t status, data1, data2; uint16_t flags; int16_t value; } bars[] = {
        {0x90, 60, 100, kNodeHasLength, 100}, {0xF0, 0, 0, 0, 127}, {0xC0, 12, 99, 0, 12},
        {0xD3, 70, 1, 0, 70}, {0xB0, 7, 33, 0, 33}, {96, 0x7F, 0x7F, 0, 127}, {96, 0x20, 0x00, 0, 32}};
    for (const auto& b : bars) {
        EventNode n{};
        n.status = b.status, n.data1 = b.data1, n.data2 = b.data2, n.flags = b.flags;
        EXPECT_EQ(list_bar_value(&n), b.value) << int(b.status);
    }
}

TEST_F(ListRowsTest, EditingTheEndSetsTheLengthAndKeepsThePosition)
{
    // The cells edited below, columns 3, 4 and 12, must be among the shown columns, because
    // column_x can only find a code that is listed here.
    const uint8_t columns[] = {1, 3, 4, 5, 12, 0};
    std::memcpy(e->listColumns, columns, sizeof columns);
    EventNode* note = add_event(slot, 1536, 0x90, 60, 100, 96);
    EventNode* program = add_event(slot, 1600, 0xC0, 5, 0);
    refresh_shown_ranges(e);
    ASSERT_TRUE(pw::pump_until_idle());
    // Column 4 enters the end as time, which the extension converts while a client has it open.
    fetch_time_conversion_table();
    MemClient client{};
    std::strcpy(client.name, "LIST");
    const auto key = int16_t(MEM(0, &client));
    ASSERT_GT(key, 0);
    TM(51, 1);
    TM(24, 1);   // 25 frames a second
    // 1632 is the note's end, 1536 + 96. It has to survive the way to SMPTE time and back,
    // otherwise the edits in column 4 would start from a shifted end.
    ASSERT_EQ(smpte_to_ppq(ppq_to_smpte(1632)), 1632);
    // Column, wheel direction (2 up), and whether the length grows.
    const struct { int16_t column, button; bool grows; } edits[] = {{3, 2, true}, {3, 1, false}, {4, 2, true}, {4, 1, false}};
    for (const auto& [column, button, grows] : edits) {
        // The length is read anew on each turn because the edit before has already changed it;
        // each case is compared only with the state it started from.
        const int32_t length = note->length;
        const int16_t y = list_event_y(e, note);
        ASSERT_GE(y, 0);
        const ClassicRect row{e->columnRect.left, y, e->columnRect.right, int16_t(y + e->rowHeight - 2)};
        const int16_t x = column_x(column);
        // The pointer is brought into the cell, and the move is processed, before the edit starts.
        // The wheel step is then set directly: kWheelButton marks it as a wheel turn and the low
        // bits give the direction.
        pw::script_move(plat::clock_ms() + 2, pw::client_to_screen(window->window, pw::Point{x, int16_t(y + 2)}));
        ASSERT_TRUE(pw::pump_until_idle());
        mouse_button_code = int16_t(button | kWheelButton);
        set_click_state(ClickState::Single);
        push_and_draw_to(window);
        EXPECT_EQ(edit_list_cell(e, note, &row, &row, x), 1) << column;
        pop_draw_target();
        mouse_button_code = 0;
        // The start must not move when the end is edited, so the length alone takes up the change.
        EXPECT_EQ(note->position, 1536) << column;
        EXPECT_EQ(note->length > length, grows) << column << " " << note->length;
        // The comparison above also holds for an unchanged length when the end should move back,
        // so this line makes sure that the step did something.
        EXPECT_NE(note->length, length) << column;
    }
    MEM(1, int(key));
    // A program change on a device without program names is not edited in column 12.
    const int16_t y = list_event_y(e, program);
    const ClassicRect row{e->columnRect.left, y, e->columnRect.right, int16_t(y + e->rowHeight - 2)};
    EXPECT_EQ(edit_list_cell(e, program, &row, &row, column_x(12)), 0);
    EXPECT_EQ(program->data1, 5);
}

TEST_F(ListRowsTest, ATypedCellEntryMovesOnToTheNextColumn)
{
    EXPECT_EQ(next_cell_column(add_event(slot, 0, 0xB0, 7, 64), kEventColumnKind), kEventColumnData1);
    EventNode* controller = add_event(slot, 96, 0xB0, 7, 64);
    EventNode* note = add_event(slot, 192, 0x90, 60, 100, 48);
    // For a controller the two columns lead to each other, so typed entry goes round between them
    // until it is ended. From the second data column 0 is returned: there is no next cell.
    EXPECT_EQ(next_cell_column(controller, kEventColumnData1), kEventColumnKind);
    EXPECT_EQ(next_cell_column(controller, kEventColumnData2), 0);
    EXPECT_EQ(next_cell_column(note, kEventColumnData1), kEventColumnComment);
    EXPECT_EQ(next_cell_column(note, kEventColumnData2), 0);
    refresh_shown_ranges(e);
    update_editor_scrollers(e, false, true);
    // Typed 10 in column 6, then 20 in column 7, then Escape in column 6 again ends it.
    const int16_t y = list_event_y(e, controller);
    ASSERT_GE(y, 0);
    const ClassicRect row{e->columnRect.left, y, e->columnRect.right, int16_t(y + e->rowHeight - 2)};
    // All the typing is queued before the edit is called, because the one call to edit_list_cell
    // runs the whole chain of entries and returns only when Escape ends it.
    const uint32_t t = plat::clock_ms();
    pw::script_text(t + 5, "10");
    pw::script_key(t + 40, pw::Vk::Return, true);
    pw::script_key(t + 42, pw::Vk::Return, false);
    pw::script_text(t + 105, "20");
    pw::script_key(t + 140, pw::Vk::Return, true);
    pw::script_key(t + 142, pw::Vk::Return, false);
    pw::script_key(t + 200, pw::Vk::Escape, true);
    pw::script_key(t + 202, pw::Vk::Escape, false);
    // A double click opens the cell for typing; the single click with a wheel code further down
    // steps the value instead.
    set_click_state(ClickState::Double);
    push_and_draw_to(window);
    EXPECT_EQ(edit_list_cell(e, controller, &row, &row, column_x(kEventColumnKind)), 1);
    pop_draw_target();
    // Both cells edit the controller number: 7 becomes 10 in the first, then 20 in the second.
    // Escape in the third entry changes nothing, and the controller's value in data2 stays 64
    // throughout.
    EXPECT_EQ(controller->data1, 20);
    EXPECT_EQ(controller->data2, 64);
    EXPECT_FALSE(text_popup_open());
    // A stepped entry stays in its column.
    pw::script_clear();
    mouse_button_code = int16_t(2 | kWheelButton);
    set_click_state(ClickState::Single);
    push_and_draw_to(window);
    EXPECT_EQ(edit_list_cell(e, controller, &row, &row, column_x(kEventColumnKind)), 1);
    pop_draw_target();
    EXPECT_EQ(controller->data1, 21);
    EXPECT_EQ(e->selectedColumn, kEventColumnKind);
}

TEST(ListCellLook, ShortColumnsTakeTheSmallFontAtTheRowTopWiderOnesTheMediumFontLower)
{
    // column, font height, top, right
    const struct { int16_t column, height, top, right; } cases[] = {
        {kEventColumnStartBar, 9, 40, 100 + 88},
        {kEventColumnLength, 9, 40, 100 + 40 + 12},
        {kEventColumnData1, 9, 40, 100 + 32},
        {kEventColumnComment, 11, 43, 100 + 320},
    };
    for (const auto& c : cases) {
        // With the row top at 40 and a height of 14, both fonts end at the same bottom, 51.
        // Small-font cells start at the row top, while medium-font ones start three pixels lower,
        // at 43.
        const ListCellLook look = list_cell_look(c.column, 100, 40, 14);
        EXPECT_EQ(look.font.height, c.height) << c.column;
        EXPECT_EQ(look.rect.left, 100) << c.column;
        EXPECT_EQ(look.rect.top, c.top) << c.column;
        EXPECT_EQ(look.rect.right, c.right) << c.column;
        EXPECT_EQ(look.rect.bottom, 51) << c.column;
    }
}

TEST_F(ListRowsTest, AudioEventsKeepTheirTwinInTheRecordList)
{
    // The record list has to be empty at the start, because the checks below expect the moved twin
    // to be its very first node.
    ASSERT_EQ(reset_record_lists(), 1);
    EventNode* event = add_event(slot, 500, 0x90, 60, 100, 96);
    ASSERT_TRUE(copy_to_record_list(event));
    EventNode* twin = find_record_twin(event);
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(twin, event);
    EXPECT_EQ(twin->position, 500);
    EventNode* other = add_event(slot, 500, 0x90, 61, 100, 96);
    // An equal position does not make a twin: this event also lies at 500 but has pitch 61 instead
    // of 60, so the copy is not taken for its own.
    EXPECT_EQ(find_record_twin(other), nullptr);
    EventNode* kept = add_event(kRecordListSlotForTest, 300, 0xB0, 7, 1);
    // The list runs kept at 300, then twin at 500. Moving the twin to 100 must relink it as well
    // as change its position, or the list would no longer be in time order.
    ASSERT_TRUE(move_event_to_position(twin, 100));
    EXPECT_EQ(twin->position, 100);
    EXPECT_EQ(get_record_list()->next, twin);   // moved in front of the event at 300
    EXPECT_EQ(twin->next, kept);
    EXPECT_EQ(find_record_twin(event), nullptr);   // no twin at its old position any more
    EXPECT_FALSE(move_event_to_position(nullptr, 0));
    // A recorded event of the slot's part goes into the slot once.
    twin->flags |= kNodeScoreAttribute;
    // The argument is a mask with one bit for each slot. Taking the event clears its flag, and the
    // slot then begins with an event at 100, ahead of the original at 500.
    take_recorded_into_slots(1u << slot);
    EXPECT_EQ(twin->flags & kNodeScoreAttribute, 0);
    EXPECT_EQ(get_edit_list(slot)->next->position, 100);
    drop_from_record_list(twin);
    EXPECT_EQ(get_record_list()->next, kept);
    reset_record_lists();   // kept is the slot pool's node: the list lets go of it before the pool does
}

// The list editor over a mido-made file: each row, in order, shows the event songdump reads
// from the same file at that place.
class ListRowsFile : public PartEditorTest {};

TEST_F(ListRowsFile, EachRowShowsTheEventSongdumpReadsAtItsPlace)
{
    install_dump_shell();
    std::string error;
    ASSERT_TRUE(load_dump_file(LUMISEL_TEST_DATA "/scale_and_chords.mid", error)) << error;
    std::vector<std::vector<std::string>> lines;
    // The dump holds one line for each event, with its fields separated by tabs; the fields are
    // kept as text and compared row by row further down.
    std::stringstream dump(dump_song_events());
    for (std::string line; std::getline(dump, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');)
            f.push_back(x);
        lines.push_back(f);
    }
    ASSERT_EQ(lines.size(), 17u);
    TrackRecord* part = nullptr;
    // Takes the first part of the first track that has one. A track number may give no record, so
    // the pointer is checked before its parts are looked at.
    for (int16_t t = 0; t <= count_tracks(0) && part == nullptr; ++t)
        if (TrackRecord* track = get_track(t, 0); track != nullptr && track->part_next != nullptr)
            part = track->part_next;
    ASSERT_NE(part, nullptr);
    ChildWindow* w = open_on({load_part_for_edit(part)}, kListEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    ASSERT_EQ(count_list_rows(e), 17);
    const auto text = [](const EventNode* n, int16_t column) {
        char out[kEventColumnText] = {};
        format_event_column(out, n, column);
        return std::string(out);
    };
    for (int32_t row = 0; row < 17; ++row) {
        // The fields used are 3 for the position, 6 for the pitch, 7 for the velocity and 9 for
        // the length.
        const std::vector<std::string>& f = lines[size_t(row)];
        const EventNode* n = list_event_at_row(e, row);
        // list_event_at_row answers with the tail when a row does not exist, and only the tail has
        // no next node. This stops the test before the tail is compared as if it were an event.
        ASSERT_NE(n->next, nullptr);
        char bar[kEventColumnText], name[8] = {}, length[8], velocity[8];
        format_bar_position(std::stoi(f[3]), bar);
        note_name_field(uint8_t(std::stoi(f[6])), name, 0);
        // The cells hold right-aligned numbers, so the expected text needs the same padding: a
        // length of 96 is three spaces and then 96, while a velocity takes three places.
        std::snprintf(length, sizeof length, "%5d", std::stoi(f[9]));
        std::snprintf(velocity, sizeof velocity, "%3d", std::stoi(f[7]));
        EXPECT_EQ(text(n, kEventColumnStartBar), bar) << row;
        EXPECT_EQ(text(n, kEventColumnData1), name) << row;
        EXPECT_EQ(text(n, kEventColumnData2), velocity) << row;
        EXPECT_EQ(text(n, kEventColumnLength), length) << row;
        // Looking the event up again must give the row it came from, which ties the two directions
        // of the row count together.
        EXPECT_EQ(list_row_index(e, n), row);
    }
    close_document_window(w, kCloseDrop);
}

}  // namespace
