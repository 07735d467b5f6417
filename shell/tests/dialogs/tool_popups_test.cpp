// The tool popups on the headless desktop: the bitmap sharing of the four sets, their loading
// and release with their warnings, the placement on the screen from a point of the current
// window, and the mouse tracking of a held right button over the real templates (scripted
// moves and release).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/tool_popups.h"
#include "shell/drawing/bitmaps.h"
#include "shell/start/texts.h"
#include "shell/tests/dialogs/dialog_desktop.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"

namespace {

namespace pw = plat::win;

constexpr int kFrameTimer = 1;
constexpr int kCell = 22;  // a button's side in pixels

class ToolPopupTest : public DialogDesktopTest {
protected:
    void SetUp() override
    {
        DialogDesktopTest::SetUp();
        // The frame's 40 ms tick drives the popup's tracking, as in the program.
        ASSERT_NE(pw::set_timer(frame_, kFrameTimer, 40), 0u);
        tool_popup_state() = ToolPopupState{};
        current_draw_window = {};
        load_tool_bitmaps();
        ASSERT_TRUE(g_boxes.empty()) << g_boxes.front();
    }
    void TearDown() override
    {
        free_tool_bitmaps();
        pw::kill_timer(frame_, kFrameTimer);
        DialogDesktopTest::TearDown();
    }

    static ToolSet& set(int index) { return tool_sets()[index]; }
};

TEST_F(ToolPopupTest, RowsShareTheirParentsBitmapsUnlessTheMaskOrTheParentSaysOtherwise)
{
    struct Case {
        int set;
        std::vector<bool> own;  // by row
        std::vector<int> from;  // the parent's row whose handle a shared row holds
    };
    const Case cases[] = {
        {0, {true, true, true, true, true, true}, {}},
        {1, {false, false, false, false, true, true}, {0, 1, 2, 3}},
        {2, {false, false, false, true, true, true, true}, {0, 1, 2}},
        {3, {false, false, false, false, false, true, true, true}, {0, 1, 2, 3, 4}},
    };
    std::vector<intptr_t> own_handles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const ToolSet& s = set(c.set);
        ASSERT_EQ(s.count, int16_t(c.own.size()));
        for (int16_t i = 0; i < s.count; ++i) {
            EXPECT_EQ(loads_own_bitmap(s, i), c.own[size_t(i)]) << "row " << i;
            EXPECT_NE(s.rows[i].data, 0) << "row " << i;
            if (c.own[size_t(i)])
                own_handles.push_back(s.rows[i].data);
            else
                EXPECT_EQ(s.rows[i].data, s.parent->rows[c.from[size_t(i)]].data) << "row " << i;
        }
    }
    std::sort(own_handles.begin(), own_handles.end());
    EXPECT_EQ(std::adjacent_find(own_handles.begin(), own_handles.end()), own_handles.end())
        << "every row that loads its own has a bitmap of its own";
    // Set D hides the magnifier; its last rows are the feet.
    EXPECT_TRUE(has_flag(set(3).rows[1].flags, kItemHidden));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(set(3).rows[6].text), 1006u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(set(3).rows[7].text), 1007u);
    int16_t size[2];
    bitmap_size(plat::gfx::GdiId{uint32_t(set(3).rows[6].data)}, size);
    EXPECT_EQ(size[0], 16);
    EXPECT_EQ(size[1], 16);
}

TEST_F(ToolPopupTest, AMissingBitmapIsToldOnceAndItsRowStaysBlankUntilTheNextStart)
{
    free_tool_bitmaps();
    for (const ToolSet* s = tool_sets(); s != tool_sets() + kToolSetCount; ++s)
        for (int16_t i = 0; i < s->count; ++i)
            EXPECT_EQ(s->rows[i].data, 0) << "released";
    DialogItem& glue = set(0).rows[5];
    const char* kept = glue.text;
    glue.text = item_number(999);
    load_tool_bitmaps();
    glue.text = kept;
    ASSERT_EQ(g_boxes, std::vector<std::string>{setup_text(4097)});
    EXPECT_EQ(glue.data, 0);
    EXPECT_NE(set(2).rows[6].data, 0) << "set C loads its own glue tube";
    free_tool_bitmaps();
    EXPECT_EQ(g_boxes.size(), 1u) << "the blank row deletes nothing";
    load_tool_bitmaps();
}

int g_dialogs = 0;

TEST_F(ToolPopupTest, KindsWithoutASetAnswerAtOnce)
{
    const ShellHooks kept = shell_hooks;
    shell_hooks.after_dialog = [] { ++g_dialogs; };
    g_dialogs = 0;
    for (const int16_t kind : {int16_t(-1), int16_t(0), int16_t(3), int16_t(6), int16_t(7)})
        EXPECT_EQ(popup_choice_dialog(kind, 100, 100), -1) << kind;
    EXPECT_EQ(g_dialogs, 0) << "no dialog ran";
    // A kind with a set runs its box; with the button up it closes at the first tick.
    EXPECT_EQ(popup_choice_dialog(kScoreToolPopup, 100, 100), -1);
    EXPECT_EQ(g_dialogs, 1);
    shell_hooks = kept;
}

TEST(ToolPopupPlacement, ThePopupStaysOnTheScreen)
{
    struct Case {
        int16_t x, y, want_x, want_y;
    };
    // A popup of 90 x 46 on a screen of 1024 x 768.
    const Case cases[] = {
        {100, 200, 100, 200},  {0, 0, 0, 0},          {-30, -12, 0, 5},     {934, 722, 934, 722},
        {935, 300, 929, 300},  {1000, 723, 929, 717}, {-1, 800, 0, 717},    {500, -1, 500, 5},
    };
    for (const Case& c : cases) {
        int16_t point[2] = {c.x, c.y};
        place_tool_popup(point, 90, 46, 1024, 768);
        EXPECT_EQ(point[0], c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(point[1], c.want_y) << c.x << "," << c.y;
    }
}

// The centre of a button by its grid cell, on the screen, for a popup whose window is at
// origin (its client one border further in).
pw::Point cell(pw::Point origin, int column, int row)
{
    return {origin.x + 1 + column * kCell + kCell / 2, origin.y + 1 + row * kCell + kCell / 2};
}

// What a look in the middle of the run saw: the popup's place and its rows' flags.
struct Look {
    pw::Rect popup;
    std::vector<int32_t> flags;
};
Look g_look;
const ToolSet* g_looked_at = nullptr;

void look(pw::WinId window, uint32_t, uintptr_t id, uint32_t)
{
    pw::kill_timer(window, id);
    if (modal_dialogs != nullptr && modal_dialogs->window != ChildWindow::kPendingWindow)
        g_look.popup = pw::window_rect(modal_dialogs->window);
    // As a last message that carried 1 would leave it: the box must not end with it.
    recorded_wparam = 1;
    g_look.flags.clear();
    for (int16_t i = 0; i < g_looked_at->count; ++i)
        g_look.flags.push_back(g_looked_at->rows[i].flags);
}

TEST_F(ToolPopupTest, TheButtonUnderTheHeldMouseShowsPressedAndTheReleaseChoosesIt)
{
    struct Step {
        int column, row;  // -1: outside the popup
    };
    struct Case {
        const char* name;
        int set;
        int16_t kind;
        std::vector<Step> path;  // the moves while held; the release comes at the last
        int16_t answer;
        int look_after;          // the look falls after this many moves
        std::vector<int32_t> looked;
    };
    constexpr int32_t up = kItemUp, on = kItemOn, hidden = kItemHidden | kItemUp;
    const Case cases[] = {
        {"the pencil where it opens", 0, 1, {{3, 0}}, 4, 1, {up, up, up, on, up, up}},
        {"pencil then scissors", 0, 1, {{3, 0}, {2, 1}}, 7, 2, {up, up, up, up, on, up}},
        {"released outside", 0, 1, {{1, 0}, {-1, -1}}, -1, 2, {up, up, up, up, up, up}},
        {"back in after leaving", 0, 1, {{1, 0}, {-1, -1}, {3, 1}}, 8, 3, {up, up, up, up, up, on}},
        {"the part editors' brush", 1, 2, {{0, 0}, {2, 1}}, 6, 2, {up, up, up, up, up, on}},
        {"the score's rest", 2, 5, {{2, 1}}, 7, 1, {up, up, up, up, up, on, up}},
        {"the tempo editor's right foot", 3, 4, {{3, 1}}, 8, 1, {up, hidden, up, up, up, up, up, on}},
        {"no magnifier in the tempo box", 3, 4, {{0, 0}, {1, 0}}, 1, 2, {on, hidden, up, up, up, up, up, up}},
    };
    // Closing the box is no confirmed dialog: the song is not marked changed.
    static std::vector<int16_t> marked;
    marked.clear();
    const SequencerEntries kept_entries = sequencer_entries;
    sequencer_entries.set_arrangement_changed = [](int16_t slot) -> uint32_t {
        marked.push_back(slot);
        return 1u << slot;
    };
    ChildWindow front{};
    document_windows = &front;
    const pw::Point origin{300, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_looked_at = &set(c.set);
        g_look = Look{};
        uint32_t t = plat::clock_ms();
        pw::script_move(t + 1, cell(origin, 0, 0));
        pw::script_button(t + 2, 2, true);
        for (size_t i = 0; i < c.path.size(); ++i) {
            const Step& s = c.path[i];
            t += 200;
            pw::script_move(t, s.column < 0 ? pw::Point{origin.x - 60, origin.y + 100} : cell(origin, s.column, s.row));
            if (int(i) + 1 == c.look_after)
                pw::set_timer({}, 0, t + 120 - plat::clock_ms(), look);
        }
        pw::script_button(t + 200, 2, false);
        // The callers ask for the mouse position less 15 or 20 pixels: the mouse starts inside.
        EXPECT_EQ(popup_choice_dialog(c.kind, int16_t(origin.x), int16_t(origin.y)), c.answer);
        EXPECT_EQ(g_look.popup.left, origin.x);
        EXPECT_EQ(g_look.popup.top, origin.y);
        EXPECT_EQ(g_look.flags, c.looked);
        for (int16_t i = 0; i < set(c.set).count; ++i)
            EXPECT_EQ(set(c.set).rows[i].flags & ~kItemHidden, up) << "row " << i << " shows released afterwards";
        EXPECT_EQ(modal_dialogs, nullptr);
        EXPECT_EQ(dialog_runner().modeless_suspended, 0);
        pw::pump_until_idle();
    }
    document_windows = nullptr;
    sequencer_entries = kept_entries;
    EXPECT_TRUE(marked.empty());
    EXPECT_EQ(front.state & ChildWindow::kChanged, 0);
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(ToolPopupTest, APopupAskedForAtTheRightEdgeOpensFiveInside)
{
    g_looked_at = &set(0);
    g_look = Look{};
    const uint32_t t = plat::clock_ms();
    pw::script_move(t + 1, {1020, 300});
    pw::script_button(t + 2, 2, true);
    pw::set_timer({}, 0, 150, look);
    pw::script_button(t + 300, 2, false);
    EXPECT_EQ(popup_choice_dialog(1, 1005, 285), -1) << "the mouse stays outside the moved popup";
    EXPECT_EQ(g_look.popup.right, 1024 - 5);
    EXPECT_EQ(g_look.popup.top, 285);
    EXPECT_EQ(g_look.popup.width(), tool_popup_state().size[0]);
}

TEST_F(ToolPopupTest, ThePointIsInTheCurrentWindowsClientAndTheWindowStaysCurrent)
{
    g_looked_at = &set(1);
    g_look = Look{};
    current_draw_window = mdi_client;
    const pw::Point at = pw::client_to_screen(mdi_client, {50, 40});
    ASSERT_NE(at.y, 40) << "the client lies below the frame's caption";
    const uint32_t t = plat::clock_ms();
    pw::script_move(t + 1, {at.x + 20, at.y + 20});
    pw::script_button(t + 2, 2, true);
    pw::set_timer({}, 0, 150, look);
    pw::script_button(t + 300, 2, false);
    EXPECT_EQ(popup_choice_dialog(kPartEditorToolPopup, 50, 40), 1) << "released over the arrow";
    EXPECT_EQ(g_look.popup.left, at.x);
    EXPECT_EQ(g_look.popup.top, at.y);
    EXPECT_EQ(current_draw_window, mdi_client);
    current_draw_window = {};
}

}  // namespace
