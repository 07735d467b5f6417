// The part editors' editing tools by scripted mouse on the headless frame: pencil and paint
// strokes, insert mode, length drags, group moves and copies, nudges and the knife, each
// taken back by undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/mouse_tools.h"
#include "editors/tests/mouse_editing_fixture.h"
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"

namespace {

using namespace arrtest;

// Holds what the tests compare of an event. The defaulted == covers all three fields; velocity and
// flags are left out, so tests that care about them read the node through nth.
struct Note {
    int32_t position;
    uint8_t pitch;
    uint16_t length;
    bool operator==(const Note&) const = default;
};

// Lets a failed comparison print the notes. The pitch goes through int because a uint8_t would be
// printed as a character.
std::ostream& operator<<(std::ostream& o, const Note& n)
{
    return o << "{" << n.position << ", " << int(n.pitch) << ", " << n.length << "}";
}

// open_with puts a part into an edit slot and opens a window on it, a scripted click or stroke
// then runs the tool passed as a lambda, and notes() reads the slot's list back. A test that opens
// several editors closes each one before the next open_with.
class MouseToolsTest : public MouseEditingTest {
protected:
    // An editor of the kind on a part from part_start with notes at (position, pitch, length),
    // the grid 96 ticks and the note length 48, the view from tick 0 at 4 ticks a pixel.
    void open_with(int16_t kind, std::initializer_list<Note> notes, int32_t part_start = 0)
    {
        add_track(0, "Keys");
        TrackRecord* part = part_with_notes(0, part_start, 1536 * 8, "Part", {});
        slot = load_part_for_edit(part);
        ASSERT_GE(slot, 0);
        window = open_on({slot}, kind);
        ASSERT_NE(window, nullptr);
        e = editor_of(window);
        // The part's packed data is empty and the notes go straight into the slot's edit list, at
        // positions counted from the song's start: a part starting at 1536 has its first note at
        // 1536, not 0. The window is already open by then, so the shown ranges and scrollers are
        // brought up to date afterwards.
        for (const Note& n : notes)
            add_event(slot, n.position, 0x90, n.pitch, 100, n.length);
        e->toolbar.snapIndex = 10;     // 96 ticks
        e->toolbar.lengthIndex = 12;   // get_snap_ticks(7): 48 ticks
        ASSERT_EQ(length_for_index(12), 48);
        e->ticksPerPixel = 4;
        e->displayStart = 0;
        e->firstRow = kind == kKeyEditorWindow ? 84 : 0;
        e->snapshotPending = 1;
        refresh_shown_ranges(e);
        update_editor_scrollers(e, false, true);
    }
    // The notes by position and pitch (the order of notes at one position is not kept by undo).
    std::vector<Note> notes() const
    {
        // The walk starts after the list's head and stops at the node without a successor, so
        // neither end node is reported as a note. An empty list gives an empty vector.
        std::vector<Note> out;
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            out.push_back({n->position, n->data1, n->length});
        std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) {
            return a.position != b.position ? a.position < b.position : a.pitch < b.pitch;
        });
        return out;
    }
    // Counts in list order, which for notes at one position can differ from the sorted order of
    // notes(). There is no bounds check, so the index must belong to an existing event.
    EventNode* nth(int i) const
    {
        EventNode* n = get_edit_list(slot)->next;
        while (i-- > 0)
            n = n->next;
        return n;
    }
    // At 4 ticks a pixel, ticks inside one pixel share an x, so a test that needs an exact tick
    // uses a multiple of 4, such as 100 or 400 for the knife.
    int16_t x_of(int32_t tick) const { return editor_tick_to_x(e, tick); }
    int16_t y_of(int16_t pitch) const { return int16_t(key_pitch_y(e, pitch) + 1); }
    void undo() { undo_event_edits(); }
};

TEST_F(MouseToolsTest, ThePencilInsertsANoteOfTheToolbarLengthAtTheSnappedPointAndUndoTakesItBack)
{
    open_with(kKeyEditorWindow, {{384, 60, 48}});
    // Tick 200 lies just past grid point 2 * 96 = 192, where the note is expected to start. Its 48
    // ticks come from the toolbar's length index, not from the gesture.
    click(x_of(200), y_of(64), 0, [&] { draw_notes(e, kPencilNote); });
    const std::vector<Note> drawn{{192, 64, 48}, {384, 60, 48}};
    EXPECT_EQ(notes(), drawn);
    EXPECT_EQ(nth(0)->data2, 127) << "no modifier: full velocity";
    EXPECT_NE(nth(0)->flags & kNodeSelected, 0) << "the new note is selected alone";
    EXPECT_EQ(nth(1)->flags & kNodeSelected, 0);
    undo();
    EXPECT_EQ(notes(), (std::vector<Note>{{384, 60, 48}}));
    // Alt on empty space draws nothing
    click(x_of(600), y_of(64), kModifierAlt, [&] { draw_notes(e, kPencilNote); });
    EXPECT_EQ(notes().size(), 1u);
    close();
}

TEST_F(MouseToolsTest, APaintStrokeWithoutAltStaysOnItsRowAtSnapPointsAndNeverDoublesANote)
{
    open_with(kKeyEditorWindow, {{192, 62, 48}});
    // from tick 10 on pitch 62 to tick 400, wandering over other rows
    stroke({{x_of(10), y_of(62)}, {x_of(60), y_of(64)}, {x_of(150), y_of(70)}, {x_of(210), y_of(62)},
            {x_of(300), y_of(60)}, {x_of(400), y_of(66)}},
           0, [&] { draw_notes(e, kPaintNotes); });
    // Between ticks 10 and 400 lie the grid points 0, 96, 192, 288 and 384. The note at 192 was
    // there before, so the stroke adds four notes, all on pitch 62 where the button went down.
    const std::vector<Note> painted{{0, 62, 48}, {96, 62, 48}, {192, 62, 48}, {288, 62, 48}, {384, 62, 48}};
    EXPECT_EQ(notes(), painted);
    // A single undo takes back the whole stroke, all four notes, and leaves the note that was
    // there before it.
    undo();
    EXPECT_EQ(notes(), (std::vector<Note>{{192, 62, 48}}));
    close();
}

TEST_F(MouseToolsTest, InInsertModeANewNoteMovesEveryLaterEventByTheNoteLength)
{
    open_with(kKeyEditorWindow, {{0, 60, 48}, {192, 61, 48}, {768, 62, 48}});
    e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarInsertMode);
    // The new note at 96 is 48 ticks long, so 192 becomes 240 and 768 becomes 816, while the note
    // at 0 lies before it and stays.
    click(x_of(96), y_of(64), 0, [&] { draw_notes(e, kPencilNote); });
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 60, 48}, {96, 64, 48}, {240, 61, 48}, {816, 62, 48}}));
    undo();
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 60, 48}, {192, 61, 48}, {768, 62, 48}}));
    close();
}

TEST_F(MouseToolsTest, DraggingALengthSnapsItAndAShortDragKeepsTheLeastLength)
{
    // grid 96: a drag to 300 ticks ends the note at 288; grid 1 (snap index 0): a drag back
    // to its start leaves an unselected note 4 ticks, a selected one 1 tick
    const struct { int16_t snapIndex; int32_t to; bool selected; uint16_t length; } cases[] = {
        {10, 300, false, 288}, {10, 300, true, 288}, {0, 0, false, 4}, {0, 0, true, 1}};
    for (const auto& c : cases) {
        open_with(kKeyEditorWindow, {{0, 60, 48}});
        // Set after open_with, which puts the index back to 10 each time.
        e->toolbar.snapIndex = c.snapIndex;
        if (c.selected)
            select_event(e, nth(0), kSelectTouch);
        // The press is at tick 24, inside the note's 0 to 48, and the repeated first point holds
        // the pointer still before the drag. Tick 300 then snaps back to 3 * 96 = 288.
        stroke({{x_of(24), y_of(60)}, {x_of(24), y_of(60)}, {x_of(c.to), y_of(60)}}, 0, [&] { draw_notes(e, kPencilNote); });
        ASSERT_EQ(notes().size(), 1u) << c.to;
        EXPECT_EQ(notes()[0].length, c.length) << c.snapIndex << " " << c.selected;
        undo();
        EXPECT_EQ(notes()[0].length, 48);
        close();
    }
}

TEST_F(MouseToolsTest, APencilPressHeldOnANoteWithoutMovingKeepsItsLength)
{
    // a length off the grid of 96, which a drag would snap
    for (bool selected : {false, true}) {
        open_with(kKeyEditorWindow, {{0, 60, 50}});
        e->toolbar.snapIndex = 10;
        if (selected)
            select_event(e, nth(0), kSelectTouch);
        // The same tool and press as in a length drag, but with three equal points, so the pointer
        // never leaves the press position.
        stroke({{x_of(24), y_of(60)}, {x_of(24), y_of(60)}, {x_of(24), y_of(60)}}, 0, [&] { draw_notes(e, kPencilNote); });
        EXPECT_EQ(notes(), (std::vector<Note>{{0, 60, 50}})) << selected;
        close();
    }
}

TEST_F(MouseToolsTest, NudgeMovesOnlyTheClickedEventByOneSnap)
{
    for (bool selected : {false, true}) {
        open_with(kKeyEditorWindow, {{192, 60, 48}, {384, 62, 48}});
        if (selected) {
            select_event(e, nth(0), kSelectTouch);
            // The toggle adds the second note to the selection, so the nudge below has a selected
            // neighbour that it must leave alone.
            select_event(e, nth(1), kSelectToggle);
        }
        // Tick 200 is inside the note from 192 to 240, which moves one snap of 96 to 288.
        click(x_of(200), y_of(60), 0, [&] { move_events(e, kNudgeRight); });
        EXPECT_EQ(notes(), (std::vector<Note>{{288, 60, 48}, {384, 62, 48}})) << selected;
        undo();
        EXPECT_EQ(notes(), (std::vector<Note>{{192, 60, 48}, {384, 62, 48}}));
        click(x_of(390), y_of(62), 0, [&] { move_events(e, kNudgeLeft); });
        // The first nudge took the note from 384 to 288, so the second click has to aim at 294 to
        // hit it again and bring it to 192.
        click(x_of(294), y_of(62), 0, [&] { move_events(e, kNudgeLeft); });
        EXPECT_EQ(notes(), (std::vector<Note>{{192, 60, 48}, {192, 62, 48}})) << "re-sorted, both nudges one step";
        undo();
        EXPECT_EQ(notes(), (std::vector<Note>{{192, 60, 48}, {288, 62, 48}})) << "undo takes back the last nudge";
        close();
    }
}

TEST_F(MouseToolsTest, AGroupDragMovesOrCopiesAndBeforeThePartStartOnlyChangesPitch)
{
    // on a part from bar 2: the drag's distance in ticks and rows, Alt, and the notes afterwards
    constexpr int32_t b = 1536;
    // A drag of 192 ticks is two grid steps, and two rows up add 2 to the pitch. With Alt the
    // originals stay and two copies join them, giving five notes. At -100 ticks the first note
    // would land before the part, so the positions hold and the pitch alone changes, with Alt on
    // the originals too and without copies. The note at 768 is not selected and stays in each
    // case.
    const struct { int32_t ticks; int16_t rows; bool alt; std::vector<Note> after; } cases[] = {
        {192, 2, false, {{b + 192, 62, 48}, {b + 480, 64, 48}, {b + 768, 70, 48}}},
        {192, 0, true, {{b, 60, 48}, {b + 192, 60, 48}, {b + 288, 62, 48}, {b + 480, 62, 48}, {b + 768, 70, 48}}},
        {-100, 1, false, {{b, 61, 48}, {b + 288, 63, 48}, {b + 768, 70, 48}}},
        {-100, 1, true, {{b, 61, 48}, {b + 288, 63, 48}, {b + 768, 70, 48}}},
    };
    for (const auto& c : cases) {
        open_with(kKeyEditorWindow, {{b, 60, 48}, {b + 288, 62, 48}, {b + 768, 70, 48}}, b);
        // The view begins 384 ticks before the part so that a drag to the left of its start still
        // has room in the window. x_of depends on displayStart, so the points are worked out after
        // this.
        e->displayStart = b - 384;
        refresh_shown_ranges(e);
        select_event(e, nth(0), kSelectTouch);
        select_event(e, nth(1), kSelectToggle);
        const int16_t x = x_of(b + 10), y = y_of(60);
        const int16_t row = int16_t(y_of(int16_t(60 + c.rows)) - y);
        // Ticks become pixels at 4 to 1, so ticks / 8 is the halfway point: 192 ticks are 48
        // pixels with a stop at 24.
        stroke({{x, y}, {int16_t(x + c.ticks / 8), int16_t(y + row / 2)}, {int16_t(x + c.ticks / 4), int16_t(y + row)}},
               c.alt ? kModifierAlt : 0, [&] { move_events(e, kMoveDrag); });
        EXPECT_EQ(notes(), c.after) << c.ticks << " " << c.alt;
        undo();
        EXPECT_EQ(notes(), (std::vector<Note>{{b, 60, 48}, {b + 288, 62, 48}, {b + 768, 70, 48}}));
        close();
    }
}

TEST_F(MouseToolsTest, TheKnifeCutsTheNotesItsLineCrossesAndAHorizontalLineCutsNothing)
{
    open_with(kKeyEditorWindow, {{0, 60, 192}, {0, 64, 192}, {384, 60, 96}});
    // The upright line at tick 100 passes rows 60 and 64, so both notes shrink from 192 to 100
    // ticks. The cut ignores the grid, as 100 is no multiple of 96.
    stroke({{x_of(100), y_of(58)}, {x_of(100), y_of(62)}, {x_of(100), y_of(66)}}, 0, [&] { trim_with_knife(e); });
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 60, 100}, {0, 64, 100}, {384, 60, 96}}));
    undo();
    stroke({{x_of(10), y_of(60)}, {x_of(500), y_of(60)}}, 0, [&] { trim_with_knife(e); });
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 60, 192}, {0, 64, 192}, {384, 60, 96}}));
    // Alt keeps what lies after the cut
    stroke({{x_of(400), y_of(60)}, {x_of(400), y_of(59)}}, kModifierAlt, [&] { trim_with_knife(e); });
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 60, 192}, {0, 64, 192}, {400, 60, 80}}));
    close();
}

TEST(KnifeCross, CrossesAtTheRectanglesMiddleInsideItOnly)
{
    const ClassicRect r{10, 20, 30, 30};   // middle y 25
    // The line from (0, 15) to (40, 35) reaches y 25 halfway, at x 20, and gives the same when
    // drawn backwards. The misses are a line at x 5, left of the rectangle, a level line along the
    // middle, and one that ends at y 24, just short of it.
    const struct { int16_t x1, y1, x2, y2; int16_t hit, x; } cases[] = {
        {20, 0, 20, 40, 1, 20}, {0, 15, 40, 35, 1, 20}, {5, 20, 5, 40, 0, 0},
        {0, 25, 40, 25, 0, 0}, {20, 0, 20, 24, 0, 0}, {40, 35, 0, 15, 1, 20}};
    for (const auto& c : cases) {
        int16_t x = 0;
        EXPECT_EQ(knife_cross(r, c.x1, c.y1, c.x2, c.y2, &x), c.hit) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        // On a miss x is not compared, so callers can rely on it only after a hit.
        if (c.hit != 0) {
            EXPECT_EQ(x, c.x);
        }
    }
}

}  // namespace
