// The arrangement window driven through the desktop: scripted presses and drags in the ruler
// and the track list, keys and menu commands reaching the window, the transport's solo
// command, and the close box's choices.

#include <cstring>
#include <string>
#include <vector>
#include "editors/arrangement_commands.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_selection.h"
#include "editors/editor_links.h"
#include "editors/tests/arrangement_fixture.h"
#include "editors/track_list.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/window.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "sequencer/transport.h"
#include "shell/commands/main_commands.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"

namespace {

using namespace arrtest;

// Opens the sixteen-track arrangement in a window and feeds it scripted mouse and keyboard input.
// The column order, the transport and the link tables are global, so each test starts from known
// locators and TearDown puts the rest back.
class ArrangementInput : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        // A client starts the real-time extension, which the locators and bar texts need.
        std::strcpy(client_.name, "ARRI");
        // The returned key must be positive. It is kept because signing off needs it.
        client_key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(client_key_, 0);
        build_sixteen(0);
        window_ = open_arrangement(0, 0);
        ASSERT_NE(window_, nullptr);
        view_ = get_arrangement_view(0);
        ASSERT_TRUE(pw::pump_until_idle());
        std::copy(std::begin(trackListOrder), std::end(trackListOrder), std::begin(kept_order_));
        kept_transport_ = live_transport_block();
        live_transport_block().left = 0;
        live_transport_block().right = 6144;
    }
    void TearDown() override
    {
        std::copy(std::begin(kept_order_), std::end(kept_order_), std::begin(trackListOrder));
        live_transport_block() = kept_transport_;   // the locators the tests drag
        // The links may still point at a test's own stubs, which must not be called while the base
        // class closes the windows.
        editor_links = EditorLinks{};
        reset_arrangement_command_links();
        pw::script_clear();
        ArrangementWindowTest::TearDown();
        // Signed off last, because the windows use the extension for their locators and bar texts
        // until the base class has closed them.
        MEM(1, int(client_key_));
    }

    pw::Point on_screen(int x, int y) const { return pw::client_to_screen(window_->window, pw::Point{x, y}); }
    // A press at one client point, moves through the others and the release at the last.
    void drag(std::vector<pw::Point> path, int button = 1)
    {
        // Steps far enough apart that the window's work on one (activation, painting) is done
        // before the next arrives.
        constexpr uint32_t kStep = 250;
        // Script times are absolute, so they are counted from the present clock and lie just ahead
        // of it.
        uint32_t t = plat::clock_ms() + 5;
        pw::script_move(t, on_screen(path[0].x, path[0].y));
        pw::script_button(t + 5, button, true);
        t += kStep;
        // The first point is visited again after the press, so a path with a single point is a
        // plain click: press and release at the same place.
        for (const pw::Point& p : path) {
            pw::script_move(t, on_screen(p.x, p.y));
            t += kStep;
        }
        pw::script_button(t, button, false);
        ASSERT_TRUE(pw::pump_until_idle(20000));
    }
    bool selected(int16_t row) const { return (get_track(row, 0)->flags & kRecordSelected) != 0; }
    // A negative row gives a null track, which the tests use to ask for a column's header cell.
    ClassicRect cell(int16_t row, int16_t key) const
    {
        TrackRef ref{view_, row < 0 ? nullptr : get_track(row, 0)};
        ClassicRect r{};
        column_rect(&ref, key, &r);
        return r;
    }

    ChildWindow* window_ = nullptr;
    ArrangementView* view_ = nullptr;
    // One byte longer than the number of columns, since all of trackListOrder is saved and not
    // just the part the tests compare.
    uint8_t kept_order_[kTrackListColumns + 1] = {};
    TransportBlock kept_transport_{};
    MemClient client_{};
    int16_t client_key_ = 0;
};

TEST_F(ArrangementInput, DraggingInTheRulerMovesTheLocatorsSnappedToBars)
{
    const int y = view_->rulerRect.top + 8;
    // The drop lies 200 ticks behind bar 5, so the locator snaps back to 4 * 1536 = 6144. The
    // right locator already stands there and must not be pushed along.
    const int from = tick_to_x(view_, 2 * 1536), to = tick_to_x(view_, 4 * 1536 + 200);
    drag({{from, y}, {(from + to) / 2, y}, {to, y}});
    EXPECT_EQ(live_transport_block().left, 4 * 1536) << "the left locator, snapped to its bar";
    EXPECT_EQ(view_->shownLeftLocator, 4 * 1536);
    EXPECT_EQ(live_transport_block().right, 6144);
    // The right button drags the right locator.
    const int right_from = tick_to_x(view_, 5 * 1536 + 100), right_to = tick_to_x(view_, 7 * 1536 + 100);
    // Both ends lie 100 ticks behind a bar line, and the release snaps to 7 * 1536 = 10752. The
    // button alone decides which locator moves.
    drag({{right_from, y}, {(right_from + right_to) / 2, y}, {right_to, y}}, 2);
    EXPECT_EQ(live_transport_block().right, 7 * 1536);
    EXPECT_EQ(live_transport_block().left, 4 * 1536);
}

TEST_F(ArrangementInput, DraggingAHeaderReordersTheColumns)
{
    const int y = view_->listRect.top + 6;
    const ClassicRect name = cell(-1, kColumnName), channel = cell(-1, kColumnChannel);
    drag({{name.left + 10, y}, {name.right + 5, y}, {channel.left + 5, y}});
    const std::vector<int> order(trackListOrder, trackListOrder + kTrackListColumns);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3, 4, 7, 5, 6, 8}));
    // And back: channel dropped on the name column.
    const ClassicRect moved_channel = cell(-1, kColumnChannel), moved_name = cell(-1, kColumnName);
    // Both cells were measured again after the first drag, because the old rectangles no longer
    // match the columns. Compared with the order before this drag, only 7 and 5 have changed
    // places.
    drag({{moved_channel.left + 5, y}, {moved_name.left + 5, y}});
    EXPECT_EQ(std::vector<int>(trackListOrder, trackListOrder + kTrackListColumns),
              (std::vector<int>{0, 2, 1, 3, 4, 5, 7, 6, 8}));
}

TEST_F(ArrangementInput, AClickOnANameSelectsThatTrackAloneAndShowsTheSnappedPosition)
{
    ASSERT_TRUE(selected(0));
    const ClassicRect name = cell(3, kColumnName);
    drag({{name.left + 20, name.top + 5}});
    EXPECT_TRUE(selected(3));
    EXPECT_FALSE(selected(0));
    EXPECT_EQ(first_selected_track(0), get_track(3, 0));
    // A name dragged onto another row moves its track there through an arrangement edit.
    static std::vector<std::string> edits;
    // The list is static because the link is set from a lambda without captures. It outlives the
    // test body, so it is emptied first.
    edits.clear();
    // The stub only records the request and moves nothing, so the test sees what the window asks
    // for and not what an edit would make of it.
    editor_links.arrangement_edit = [](int16_t kind, ArrangementEditRequest* r) -> int16_t {
        edits.push_back(std::to_string(kind) + " row " + std::to_string(r->row) + " new " + std::to_string(r->newUndo));
        return 1;
    };
    const ClassicRect target = cell(6, kColumnName);
    drag({{name.left + 20, name.top + 5}, {name.left + 20, name.top + 30}, {name.left + 20, target.top + 5}});
    // The track comes from row 3 and is dropped in the upper part of row 6. A move downwards names
    // the row behind the target, so the request carries 7.
    EXPECT_EQ(edits, (std::vector<std::string>{"7 row 7 new 1"})) << "below its row: the row after the target";
}

TEST_F(ArrangementInput, KeysOnTheWindowReachItsKeyHandler)
{
    install_keyboard_hook();
    // The focus is on the frame and not on the arrangement window, so the keys have to find their
    // way from there to the window's handler.
    pw::set_focus(frame_window);
    ASSERT_TRUE(selected(0));
    const uint32_t t = plat::clock_ms() + 5;
    // Each press moves the selection by one row and takes it off the row before, from 0 over 1 to
    // 2.
    pw::script_key(t, pw::Vk::Down, true);
    pw::script_key(t + 5, pw::Vk::Down, false);
    pw::script_key(t + 20, pw::Vk::Down, true);
    pw::script_key(t + 25, pw::Vk::Down, false);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_TRUE(selected(2)) << "two rows down";
    EXPECT_FALSE(selected(0));
    EXPECT_FALSE(selected(1));
    remove_keyboard_hook();
}

TEST_F(ArrangementInput, MenuCommandsReachTheWindowsCommandCodes)
{
    static std::vector<std::string> seen;
    seen.clear();
    ArrangementCommandLinks& l = arrangement_command_links;
    l.arrangement_undo = [](ArrangementView*) { seen.push_back("undo"); };
    l.copy_parts = [](ArrangementView*) { seen.push_back("copy"); };
    l.selection_menu_command = [](int16_t id) { seen.push_back("selection " + std::to_string(id)); };
    l.new_part_between_locators = [](TrackRecord* t) { seen.push_back("new part " + std::to_string(t->track_number)); };
    // Sent through the frame as a menu would do it. Each id must reach exactly one link: 250 is
    // passed on with its number, and 311 arrives with the track at row 0.
    for (const int16_t id : {201, 203, 250, 311})
        EXPECT_EQ(main_command(int16_t(pw::Msg::Command), id, frame_window), 1) << id;
    EXPECT_EQ(seen, (std::vector<std::string>{"undo", "copy", "selection 250", "new part 0"}));
}

TEST_F(ArrangementInput, SoloFromTheTransportReachesTheArrangement)
{
    ASSERT_EQ(view_->flags & kViewSolo, 0);
    // The transport's soloMode and the view's kViewSolo flag must change together, in both
    // directions.
    toggle_solo_mode();
    EXPECT_EQ(transport_state.soloMode, 1);
    EXPECT_NE(view_->flags & kViewSolo, 0) << "command 127 with the window's slot";
    toggle_solo_mode();
    EXPECT_EQ(view_->flags & kViewSolo, 0);
    EXPECT_EQ(transport_state.soloMode, 0);
}

// Each choice of the close box, taken by its key; save answers as given.
TEST_F(ArrangementInput, TheCloseBoxChoicesKeepDiscardSaveAndCancel)
{
    // One row of the table: the key pressed, what the stubbed save returns, and what must be left
    // of the arrangement and its window afterwards.
    struct Case {
        const char* keys;       // typed into the box (or Escape, Return)
        int16_t save_answer;
        int16_t answer;         // of close_arrangement_window
        bool arrangement_left;
        bool window_left;
    };
    static int16_t save_answer = 0;
    static int saves = 0;
    editor_links.save_song = []() -> int16_t {
        ++saves;
        return save_answer;
    };
    const Case cases[] = {
        {"\x1B", 0, 0, true, true},     // Escape: cancel
        {"k", 0, 1, true, false},       // keep the arrangement, close the window
        {"d", 0, 1, false, false},      // discard
        {"\r", 1, 1, false, false},     // save, saved: as discard
        {"s", 0, 1, true, false},       // save failed: the arrangement stays
    };
    for (const Case& c : cases) {
        // The cases run on what the one before left behind. After a cancel the window is still
        // open and is used again, after a keep only the window is missing, and after a discard
        // both have to be made anew.
        if (arrangement_table.heads[0] == nullptr)
            build_sixteen(0);
        if (get_arrangement_view(0) == nullptr || get_arrangement_view(0)->window == nullptr)
            window_ = open_arrangement(0, 0);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(pw::pump_until_idle());
        save_answer = c.save_answer;
        saves = 0;
        // The keys are scripted before the close call, because that call returns only when the box
        // has been answered.
        const uint32_t t = plat::clock_ms() + 20;
        // Escape and Return go in as key presses with their virtual codes, the letters as typed
        // text.
        if (c.keys[0] == '\x1B' || c.keys[0] == '\r') {
            const uint16_t vk = c.keys[0] == '\x1B' ? pw::Vk::Escape : pw::Vk::Return;
            pw::script_key(t, vk, true);
            pw::script_key(t + 5, vk, false);
        } else {
            pw::script_text(t, c.keys);
        }
        EXPECT_EQ(close_document_window(window_, 0), c.answer) << c.keys;
        ASSERT_TRUE(pw::pump_until_idle());
        EXPECT_EQ(arrangement_table.heads[0] != nullptr, c.arrangement_left) << c.keys;
        // Only "s" and Return may call the save, and just once. When it returns 0 the window still
        // closes with answer 1, but the arrangement stays so that nothing is lost.
        EXPECT_EQ(saves, c.keys[0] == 's' || c.keys[0] == '\r' ? 1 : 0) << c.keys;
        EXPECT_EQ(document_windows != nullptr, c.window_left) << c.keys;
        if (c.arrangement_left && !c.window_left) {
            ASSERT_NE(get_arrangement_view(0), nullptr) << "the view stays with its arrangement";
            EXPECT_EQ(get_arrangement_view(0)->window, nullptr);
        }
        // Drops input the box didn't use, which could otherwise answer the box of the next case.
        pw::script_clear();
    }
}

}  // namespace
