// The key editor's pitch rows: the unit table's inverse, note bars at any zoom and far
// from the display start, row scrolling onto white keys, note colours, and keys pressed and
// released at the MIDI input.

#include <vector>
#include "editors/parteditor/key_rows.h"
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/draw.h"
#include "sequencer/midi_input.h"
#include "shell/drawing/drawing_context.h"

namespace {

using namespace arrtest;
namespace pg = plat::gfx;

// The row units come from the editor tables.
class KeyRows : public PartEditorTest {};

// A record without a window: the event area from (100, 50), three pixels a unit.
PartEditor geometry(int32_t top)
{
    PartEditor e{};
    e.toolbar.kind = kKeyKind;
    e.ops = key_kind_operations();
    e.firstRow = top;
    e.rowHeight = 3;
    e.ticksPerPixel = 4;
    e.eventRect = {100, 50, 700, 500};
    return e;
}

TEST_F(KeyRows, ARowsPitchIsTheInverseOfItsPositionAndGapRowsBelongToEAndB)
{
    for (int32_t top : {127, 71, 60}) {
        PartEditor e = geometry(top);
        for (int16_t p = int16_t(top); p >= 0; --p) {
            const int16_t y = key_pitch_y(&e, p);
            EXPECT_EQ(key_row_pitch(&e, int16_t((y - 1 - e.eventRect.top) / e.rowHeight)), p) << top << " " << p;
        }
        EXPECT_EQ(key_row_pitch(&e, int16_t(editor_tables->keyRows[0] - editor_tables->keyRows[top] + 1)), -1);
    }
    PartEditor e = geometry(72);   // C: the gap rows below C and below F are B's and E's
    const int16_t rows[] = {72, 71, 71, 70, 69, 68, 67, 66, 65, 64, 64, 63};
    for (int16_t row = 0; row < 12; ++row)
        EXPECT_EQ(key_row_pitch(&e, row), rows[row]) << row;
}

TEST_F(KeyRows, NoteBarsAreAtLeastFivePixelsAndFarEdgesAreInvalid)
{
    PartEditor e = geometry(127);
    const struct { int32_t start, position; uint16_t length; int16_t left, right; } cases[] = {
        {0, 0, 400, 100, 200},
        {0, 40, 8, 110, 115},                     // two pixels long: five
        {0, 0, 65535, 100, 100 + 16383},          // the length is unsigned
        {0, 4 * 65536, 10, -1, -1},               // beyond 65535 pixels
        {0, 4 * 30000, 400, 100 + 30000, 100 + 30100},
        {0, 4 * 32700, 400, -1, -1},              // past a window coordinate
        {4 * 100000, 0, 40, -1, -1},              // far left of the display start
    };
    for (const auto& c : cases) {
        e.displayStart = c.start;
        EventNode n{};
        n.status = 0x90;
        n.data1 = 60;
        n.flags = kNodeHasLength;
        n.position = c.position;
        n.length = c.length;
        ClassicRect r;
        ASSERT_TRUE(key_note_rect(&e, &n, &r));
        EXPECT_EQ(r.left, c.left) << c.position;
        EXPECT_EQ(r.right, c.right) << c.position;
        EXPECT_EQ(r.top, key_pitch_y(&e, 60));
        EXPECT_EQ(r.bottom, r.top + e.rowHeight - 2);
    }
    EventNode controller{};
    controller.status = 0xB0;
    ClassicRect r;
    EXPECT_FALSE(key_note_rect(&e, &controller, &r));
}

TEST_F(KeyRows, ScrollingStopsAtTheEndsAndNeverLeavesABlackKeyOnTop)
{
    // Top pitch, rows, direction, the scroller's maximum; the new top and the units moved.
    const struct { int32_t top; int16_t n, direction; int32_t maximum; int32_t to; int16_t moved; } cases[] = {
        {120, 7, 1, 100, 127, 8},   // up to the top
        {125, 3, 1, 100, 125, 0},    // past 127: nothing
        {60, 1, 1, 100, 62, 2},      // C#3 on top moves to D3
        {67, 1, 2, 100, 65, 2},      // F#3 moves down to F3
        {40, 20, 2, 100, 28, 14},    // limited to 127 - 100 = 27, black: one lower is below it
        {64, 2, 3, 100, 64, 0},
    };
    for (const auto& c : cases) {
        PartEditor e = geometry(c.top);
        e.rowScroller.maximum = c.maximum;
        EXPECT_EQ(scroll_key_rows(&e, c.n, c.direction), c.moved) << c.top << " " << c.n;
        EXPECT_EQ(e.firstRow, c.to) << c.top << " " << c.n;
        EXPECT_TRUE(is_white_key(e.firstRow));
    }
}

TEST_F(KeyRows, OnlyUnmaskedNotesAreShown)
{
    PartEditor e = geometry(127);
    const struct { uint8_t status; uint16_t flags; bool shown; } cases[] = {
        {0x90, kNodeHasLength, true}, {0x93, kNodeHasLength | kNodeSelected, true},
        {0x90, kNodeHasLength | kNodeHidden, false}, {0x90, 0, false}, {0xB0, kNodeHasLength, false}};
    for (const auto& c : cases) {
        EventNode n{};
        n.status = c.status;
        n.flags = c.flags;
        EXPECT_EQ(key_note_shown(&e, &n), c.shown) << int(c.status) << " " << c.flags;
    }
}

class KeyEditorDrawingTest : public PartEditorTest {
protected:
    static std::vector<pg::ColorRef> pixels(const ClassicRect& r)
    {
        std::vector<pg::ColorRef> out;
        for (int16_t y = r.top; y <= r.bottom; ++y)
            for (int16_t x = r.left; x <= r.right; ++x)
                out.push_back(pg::get_pixel(draw_device(), {x, y}));
        return out;
    }
};

TEST_F(KeyEditorDrawingTest, PressingAndReleasingAKeyLeavesItAsItWas)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    PartEditor* e = editor_of(w);
    e->firstRow = 72;
    uint8_t held[128] = {};
    uint8_t* kept = input_key_table;
    input_key_table = held;
    push_and_draw_to(w);
    draw_keyboard_rows(e, &e->columnRect, 5);
    const ClassicRect keyboard = e->columnRect;
    for (int16_t key : {60, 61, 64}) {
        const std::vector<pg::ColorRef> before = pixels(keyboard);
        held[key] = 100;
        update_pressed_keys(e, false);
        ASSERT_NE(e->keyList.next, nullptr);
        EXPECT_EQ(e->keyList.next->data1, key);
        EXPECT_NE(pixels(keyboard), before) << key;
        held[key] = 0;
        update_pressed_keys(e, false);
        EXPECT_EQ(e->keyList.next, nullptr);
        EXPECT_EQ(pixels(keyboard), before) << key;
    }
    held[62] = held[65] = 1;
    update_pressed_keys(e, false);
    update_pressed_keys(e, true);
    EXPECT_EQ(e->keyList.next, nullptr);
    pop_draw_target();
    input_key_table = kept;
    close_document_window(w, kCloseDrop);
}

TEST_F(KeyEditorDrawingTest, ANoteBarHoldsItsColourAndASelectedOneTheHighlight)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    PartEditor* e = editor_of(w);
    e->firstRow = 72;
    e->displayStart = 0;
    EventNode* plain = add_event(slot, 0, 0x92, 60, 100, 384);
    EventNode* chosen = add_event(slot, 0, 0x90, 64, 100, 384);
    chosen->flags |= kNodeSelected;
    push_and_draw_to(w);
    for (EventNode* n : {plain, chosen}) {
        draw_note_clipped(e, n);
        ClassicRect r;
        ASSERT_TRUE(key_note_rect(e, n, &r));
        const pg::ColorRef expected = n == chosen ? sys_color(int16_t(pg::SysColor::Highlight)) : pg::ColorRef(0x00FFFF);
        const int16_t middle = int16_t(r.top + (r.bottom - r.top) / 2);   // inside the outline at any row zoom
        EXPECT_EQ(pg::get_pixel(draw_device(), {int16_t(r.left + 2), middle}), expected) << int(n->data1);
        EXPECT_EQ(pg::get_pixel(draw_device(), {r.left, r.top}), pg::ColorRef(0)) << "black outline";
    }
    pop_draw_target();
    close_document_window(w, kCloseDrop);
}

}  // namespace
