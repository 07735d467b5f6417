// The key editor's controller lane: 15-bit values and how each kind stores them, the value of
// a point, a line drawn over controller events in both directions, the clean-up of repeated
// and erased values, the velocity lane that keeps notes sounding and keeps its bars through a
// note drawn or deleted, the kinds the parts hold, and the lane names.

#include <gtest/gtest.h>

#include <vector>
#include "editors/functions/event_edits.h"
#include "editors/part_drawing.h"
#include "editors/parteditor/controller_lane.h"
#include "editors/parteditor/editor_colours.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/mouse_tools.h"
#include "editors/tests/mouse_editing_fixture.h"
#include "platform/gfx/draw.h"
#include "shell/drawing/drawing_context.h"
#include "shell/dialogs/number_text.h"
#include "shell/start/texts.h"

namespace {

namespace pg = plat::gfx;

using namespace arrtest;

// Lane values have 15 bits whatever the event stores. A 7-bit value is the upper part: 0x3FFF >> 8
// is 63 and reads back as 0x3F00, so the low byte is lost. Bend drops just one bit: 0x7FFF >> 1 is
// 0x3FFF, split into 127 and 127, and reads back as 0x7FFE. Program change and channel pressure
// have a single data byte, so the value goes to data1 and data2 becomes 255.
TEST(LaneValue, EachKindStoresTheValueItsWay)
{
    // status, data1, value set, data1 and data2 afterwards, the lane value read back
    const struct { uint8_t status, data1; int16_t value; uint8_t d1, d2; int16_t back; } cases[] = {
        {0x90, 60, 0, 60, 1, 0x100},          // a note keeps velocity 1
        {0x90, 60, 0x6400, 60, 100, 0x6400},
        {0xB0, 64, 0x4000, 64, 127, 0x7F00},  // sustain: above the middle is on
        {0xB0, 64, 0x3FFF, 64, 0, 0},
        {0xB0, 1, 0x3FFF, 1, 63, 0x3F00},
        {0xE0, 0, 0x4000, 0, 64, 0x4000},     // bend keeps 14 bits
        {0xE0, 0, 0x7FFF, 127, 127, 0x7FFE},
        {0xC0, 0, 0x0A00, 10, 255, 0x0A00},
        {0xD0, 0, 0x7FFF, 127, 255, 0x7F00},
    };
    for (const auto& c : cases) {
        EventNode n{};
        n.status = c.status;
        n.data1 = c.data1;
        // Writing 0 to a note gives velocity 1, because in MIDI a note-on with velocity 0 means
        // note-off.
        EXPECT_EQ(set_lane_value(&n, c.value), 1);
        EXPECT_EQ(n.data1, c.d1) << std::hex << int(c.status) << " " << c.value;
        EXPECT_EQ(n.data2, c.d2) << std::hex << int(c.status) << " " << c.value;
        EXPECT_EQ(lane_value(&n), c.back) << std::hex << int(c.status) << " " << c.value;
    }
    // A system exclusive message has no single value for a lane, so the setter refuses it with 0.
    EventNode sysex{};
    sysex.status = 0xF0;
    EXPECT_EQ(set_lane_value(&sysex, 0x4000), 0);
}

// The value is d * 0x7FFF / h, cut down: 25 of 100 gives 8191.75, so 8191. The pixel at h / 2 is
// an exception and gives exactly 0x4000, where the division would give 16383 for a height of 100
// and 16221 for 101. Without it the mouse could miss the centre of a bend. Points outside the lane
// are clamped to its ends.
TEST(LaneValue, APointsValueRunsFromTheBottomToTheTop)
{
    // height, distance above the bottom, value
    const struct { int16_t h, d, v; } cases[] = {{100, 0, 0}, {100, -5, 0}, {100, 100, 0x7FFF}, {100, 140, 0x7FFF},
                                                 {100, 50, 0x4000}, {101, 50, 0x4000}, {100, 25, 8191}, {101, 49, 15896}};
    for (const auto& c : cases)
        EXPECT_EQ(lane_value_at_y(c.h, c.d), c.v) << c.h << " " << c.d;
}

TEST(LaneNames, NamedControllersAndKindsByTheirTextsTheOthersByNumber)
{
    // Codes up to 127 are controller numbers, higher ones are event kinds. The texts do not stand
    // in controller order: 7 is at offset 6, 32 at 54 and 127 at 53, so a name cannot be found by
    // adding the code to 2192. Codes 3 and 133 give an empty string, not null.
    EXPECT_STREQ(lane_code_name(128), midi_editor_text(2128));
    EXPECT_STREQ(lane_code_name(132), midi_editor_text(2131));
    EXPECT_STREQ(lane_code_name(0), midi_editor_text(2192));
    EXPECT_STREQ(lane_code_name(7), midi_editor_text(2192 + 6));
    EXPECT_STREQ(lane_code_name(32), midi_editor_text(2192 + 54));
    EXPECT_STREQ(lane_code_name(71), midi_editor_text(2286));
    EXPECT_STREQ(lane_code_name(120), midi_editor_text(2291));
    EXPECT_STREQ(lane_code_name(127), midi_editor_text(2192 + 53));
    EXPECT_STREQ(lane_code_name(3), "");
    EXPECT_STREQ(lane_code_name(133), "");
    char label[32];
    char expected[32];
    // A controller without a name is labelled with text 2050, cut or padded to exactly seven
    // characters, and then its number.
    std::snprintf(expected, sizeof expected, "%-7.7s3", midi_editor_text(2050));
    EXPECT_STREQ(lane_code_label(label, 3), expected);
}

// Controllers and velocity show value >> 8, three characters wide. Programs count from 1, so
// 0x7F00 shows 128. Bend shows (value >> 1) - 8192 in five characters: 0x4000 gives 0 and 0x7FFE
// gives 8191. A negative value means there is nothing to show and gives an empty text for either
// kind.
TEST(LaneReadout, ShowsTheValueAsTheLanesKindDoes)
{
    // lane code, 15-bit value, the text
    const struct { int16_t code; int16_t value; const char* text; } cases[] = {
        {7, 0x7F00, "127"}, {7, 0, "  0"}, {kLaneCodeVelocity, 0x4000, " 64"},
        {kLaneCodeProgram, 0, "  1"}, {kLaneCodeProgram, 0x7F00, "128"},
        {kLaneCodeBend, 0x4000, "    0"}, {kLaneCodeBend, 0, "-8192"}, {kLaneCodeBend, 0x7FFE, " 8191"},
        {7, -1, ""}, {kLaneCodeBend, int16_t(0x8000), ""},
    };
    for (const auto& c : cases) {
        char text[kLaneReadoutText];
        lane_readout_text(c.code, c.value, text);
        EXPECT_STREQ(text, c.text) << c.code << " " << c.value;
    }
}

// Each test calls open_lane first, which sets window, slot and e; the other helpers read these and
// have no meaning before it. A test that opens several lanes calls close() after each one.
class ControllerLaneTest : public MouseEditingTest {
protected:
    // A key editor with the lane shown on the kind, over events of (position, status, data1,
    // data2); the view from tick 0 at 4 ticks a pixel.
    std::vector<EventNode*> open_lane(int16_t code, std::initializer_list<std::array<int32_t, 4>> events)
    {
        std::tie(window, slot) = open_empty(kKeyEditorWindow);
        EXPECT_NE(window, nullptr);
        e = editor_of(window);
        std::vector<EventNode*> out;
        // The status is masked so that a note on any channel gets the 48 and every other kind gets
        // 0. The returned pointers are in the order of the list passed in.
        for (const auto& v : events)
            out.push_back(add_event(slot, v[0], uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), (v[1] & 0xF0) == 0x90 ? 48 : 0));
        e->ticksPerPixel = 4;
        e->displayStart = 0;
        e->firstRow = 84;
        e->toolbar.snapIndex = 10;   // 96 ticks
        // The flag must be set before the relayout, which gives the lane its rectangle. The check
        // at the end catches a lane without height, where the positions from y_of would all fall
        // together.
        e->flags = int16_t(e->flags | kEditorLaneShown);
        relayout_part_editor(e);
        set_lane_code(e, code);
        refresh_shown_ranges(e);
        EXPECT_GT(e->laneRect.bottom, e->laneRect.top);
        return out;
    }
    std::vector<int> data2() const
    {
        std::vector<int> out;
        // The first and the last node of the list only mark its ends and carry no event: the walk
        // starts after the head and stops at the node without a successor. An empty list gives an
        // empty vector.
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            out.push_back(n->data2);
        return out;
    }
    int16_t x_of(int32_t tick) const { return editor_tick_to_x(e, tick); }
    // y of a 15-bit value in the lane
    int16_t y_of(int32_t value) const
    {
        // Rounds the height up, since the value of a pixel is rounded down and would otherwise
        // read back too low. In a lane 100 high, 0x2000 lands 26 pixels above the bottom, which
        // reads as 8519, not less than the 8192 asked for.
        const int h = e->laneRect.bottom - e->laneRect.top;
        return int16_t(e->laneRect.bottom - (value * h + 0x7FFE) / 0x7FFF);
    }
};

TEST_F(ControllerLaneTest, TheReadoutFollowsTheMouseInTheLane)
{
    open_lane(7, {{0, 0xB0, 7, 64}});
    track_hover(x_of(48), y_of(0x7F00), e);
    EXPECT_EQ(e->laneReadout >> 8, 127);
    track_hover(x_of(48), y_of(0x2000), e);
    // A pixel is worth about 128 / h in units of the readout's upper byte, so the tolerance of 3
    // suits lanes from some 43 pixels upwards.
    EXPECT_NEAR(e->laneReadout >> 8, 0x20, 3) << "within a pixel of the lane";
    track_hover(x_of(48), int16_t(e->laneRect.top - 20), e);
    // Negative is the same mark that lane_readout_text turns into an empty text.
    EXPECT_LT(e->laneReadout, 0) << "above the lane nothing shows";
    close();
}

TEST_F(ControllerLaneTest, ALineOverFourEventsSetsThemAlongItInEitherDirection)
{
    for (bool backwards : {false, true}) {
        open_lane(1, {{0, 0xB0, 1, 64}, {96, 0xB0, 1, 64}, {192, 0xB0, 1, 64}, {288, 0xB0, 1, 64}});
        e->tool = 4;
        const std::pair<int16_t, int16_t> low{x_of(0), y_of(0)}, high{x_of(288), e->laneRect.top};
        // Backwards swaps only the points of press and release; the line is the same. The events
        // sit at 0, 1/3, 2/3 and the whole of it, so they get 0, 10922, 21845 and 32767, and the
        // upper bytes are 0, 42, 85 and 127.
        stroke({backwards ? high : low, backwards ? low : high}, 0, [&] { lane_mouse_down(e); });
        EXPECT_EQ(data2(), (std::vector<int>{0, 42, 85, 127})) << backwards;
        // The field holds the code of the edited lane, here controller 1, until dedupe_lane_events
        // sets it back to -1.
        EXPECT_EQ(e->laneEditCode, 1) << "the clean-up is scheduled";
        // One undo must bring back all four values, so the whole stroke has to be a single step.
        undo_event_edits();
        EXPECT_EQ(data2(), (std::vector<int>{64, 64, 64, 64}));
        close();
    }
}

TEST_F(ControllerLaneTest, TheCleanUpLeavesTheFirstOfRepeatedValuesAndTakesErasedOnes)
{
    std::vector<EventNode*> events =
        open_lane(7, {{0, 0xB0, 7, 100}, {96, 0xB0, 7, 100}, {192, 0xB0, 7, 100}, {288, 0xB0, 7, 50}, {384, 0xB0, 7, 60},
                      {480, 0xB0, 10, 60}, {500, 0x90, 60, 60}});
    // No mouse stroke runs here, so the edit step is opened by hand; the undo below relies on it
    // to restore the removed events.
    e->snapshotPending = 1;
    open_edit_step(e);
    events[4]->flags = uint16_t(events[4]->flags | kNodeHidden);   // as the eraser leaves it
    schedule_lane_cleanup(e, 0, 1000);
    dedupe_lane_events(e);
    EXPECT_EQ(e->laneEditCode, -1);
    // The events at 96 and 192 repeat the 100 before them and go. The one at 384 goes because it
    // is hidden, although its value is new. Controller 10 and the note also hold 60, but they are
    // not of the lane's kind.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 288, 480, 500})) << "other kinds stay";
    undo_event_edits();
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96, 192, 288, 384, 480, 500}));
    close();
}

TEST_F(ControllerLaneTest, TheVelocityLaneKeepsNotesSoundingAndCannotBeErased)
{
    open_lane(kLaneCodeVelocity, {{0, 0x90, 60, 100}, {96, 0x90, 62, 100}});
    // The notes have different pitches and both must be in the lane. The filter is rebuilt after
    // the flag changes so that it takes the new setting up.
    e->flags = int16_t(e->flags | 0x40);   // every pitch's velocity
    build_display_filter(e);
    e->tool = 4;
    stroke({{x_of(0), y_of(0)}, {x_of(96), y_of(0)}}, 0, [&] { lane_mouse_down(e); });
    EXPECT_EQ(data2(), (std::vector<int>{1, 1}));
    // The same stroke with the eraser must leave both notes: the velocity lane edits a property of
    // a note, and erasing there would delete the note itself.
    e->tool = 2;
    stroke({{x_of(0), y_of(0)}, {x_of(96), y_of(0)}}, 0, [&] { lane_mouse_down(e); });
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96}));
    close();
}

TEST_F(ControllerLaneTest, TheEraserTakesTheBarsItCrosses)
{
    open_lane(10, {{0, 0xB0, 10, 10}, {96, 0xB0, 10, 20}, {192, 0xB0, 10, 30}, {288, 0xB0, 10, 40}});
    e->tool = 2;
    // The stroke runs from tick 104 to tick 200, inside the bars that start at 96 and 192. Its
    // height stands for 32, above the tops of those bars at 20 and 30, so what counts is the
    // columns crossed and not whether the mouse touches the bar.
    stroke({{int16_t(x_of(96) + 2), y_of(0x2000)}, {int16_t(x_of(192) + 2), y_of(0x2000)}}, 0, [&] { lane_mouse_down(e); });
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 288}));
    undo_event_edits();
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96, 192, 288}));
    close();
}

TEST_F(ControllerLaneTest, AChangedValueRedrawsOnlyTheColumnsOfItsBar)
{
    std::vector<EventNode*> events =
        open_lane(7, {{0, 0xB0, 7, 32}, {96, 0xB0, 7, 32}, {192, 0xB0, 7, 32}, {288, 0xB0, 7, 32}});
    // Pending painting is finished first, so that a late repaint cannot wipe out the mark set
    // below.
    ASSERT_TRUE(pw::pump_until_idle());
    push_and_draw_to(window);
    draw_lane(e, 2);
    // This height lies between the old value 0x2000 and the new one 0x7000, so the pixel in the
    // changed bar turns from background to bar.
    const int16_t high = int16_t(y_of(0x6000));
    const int16_t inside = int16_t(x_of(96) + 4), beside = int16_t(x_of(192) + 4);
    const pg::ColorRef background = pg::get_pixel(draw_device(), {inside, high});
    const pg::ColorRef bar = pg::get_pixel(draw_device(), {inside, int16_t(e->laneRect.bottom - 2)});
    ASSERT_NE(background, bar);
    // a mark in the next bar's columns shows whether they were drawn again
    const pg::ColorRef mark = background ^ 0x00FFFFFF;
    pg::set_pixel(draw_device(), {beside, high}, mark);
    // Both ends of the line are the same event and the same value, so exactly one event changes.
    set_values_along_line(e, events[1], events[1], 0x7000, 0x7000, 96, 96);
    EXPECT_EQ(pg::get_pixel(draw_device(), {inside, high}), bar) << "the bar grew";
    EXPECT_EQ(pg::get_pixel(draw_device(), {beside, high}), mark) << "the next bar was left alone";
    pop_draw_target();
    close();
}

// The last event has no follower to end its bar, so the width must come from somewhere else. Both
// shapes are tried: a velocity bar starts one pixel left of its position, a controller's step bar
// exactly on it.
TEST_F(ControllerLaneTest, TheLastEventsBarIsDrawnAtItsPosition)
{
    for (int16_t code : {int16_t(kLaneCodeVelocity), int16_t(7)}) {
        const uint8_t status = code == kLaneCodeVelocity ? 0x90 : 0xB0, data1 = code == kLaneCodeVelocity ? 60 : 7;
        std::vector<EventNode*> events =
            open_lane(code, {{0, status, data1, 100}, {96, status, data1, 100}, {192, status, data1, 64}});
        if (code == kLaneCodeVelocity) {
            e->flags = int16_t(e->flags | 0x40);   // every pitch's velocity
            build_display_filter(e);
        }
        ClassicRect r{};
        ASSERT_EQ(lane_bar_rect(e, &r, events[2]), 1) << code;
        const int16_t h = int16_t(e->laneRect.bottom - e->laneRect.top);
        // The value 64 is 0x4000 in the lane; with a height of 100 that is 50 pixels after
        // rounding down. This is the rounding of the drawn bar, not the upward one of y_of.
        const int16_t at = x_of(192), top = int16_t(e->laneRect.bottom - 0x4000 * h / 0x7FFF);
        EXPECT_EQ(r.left, code == kLaneCodeVelocity ? at - 1 : at) << code;
        EXPECT_EQ(r.top, top) << code;
        EXPECT_GT(r.right, at) << code;

        ASSERT_TRUE(pw::pump_until_idle());
        push_and_draw_to(window);
        draw_lane(e, 2);
        const int16_t low = int16_t(e->laneRect.bottom - 2);
        const pg::ColorRef bar = pg::get_pixel(draw_device(), {x_of(0), low});
        // Sampled just under the lane's top, which a bar of half height does not reach.
        const pg::ColorRef background = pg::get_pixel(draw_device(), {at, int16_t(e->laneRect.top + 1)});
        ASSERT_NE(bar, background) << code;
        // a step bar's first column may be the previous bar's last
        const int16_t inside = code == kLaneCodeVelocity ? at : int16_t(at + 2);
        EXPECT_EQ(pg::get_pixel(draw_device(), {inside, low}), bar) << code << ": the last bar is drawn";
        EXPECT_EQ(pg::get_pixel(draw_device(), {inside, int16_t(top + 1)}), bar) << code;
        EXPECT_EQ(pg::get_pixel(draw_device(), {inside, int16_t(top - 2)}), background) << code << ": to its value only";
        pop_draw_target();
        // Velocity is left out because the eraser does not take notes.
        if (code != kLaneCodeVelocity) {
            // the eraser finds the last bar under the mouse
            e->tool = 2;
            stroke({{int16_t(at + 2), y_of(0x2000)}}, 0, [&] { lane_mouse_down(e); });
            EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96}));
        }
        close();
    }
}

TEST_F(ControllerLaneTest, ANoteDrawnOrDeletedLeavesEveryVelocityBarShown)
{
    std::vector<EventNode*> notes = open_lane(kLaneCodeVelocity, {{0, 0x90, 60, 100}, {96, 0x90, 62, 100}, {192, 0x90, 64, 100}});
    e->flags = int16_t(e->flags | 0x40);   // every pitch's velocity
    build_display_filter(e);
    e->toolbar.lengthIndex = 12;   // 48 ticks
    ASSERT_TRUE(pw::pump_until_idle());
    push_and_draw_to(window);
    draw_lane(e, 2);
    pop_draw_target();
    const int16_t low = int16_t(e->laneRect.bottom - 2);
    // The test itself calls draw_lane only once, before the edits. Each later sample reads the
    // window as the edit and its pending painting left it, so a bar lost by an edit is not brought
    // back by an extra draw here.
    const auto lane_at = [&](int32_t tick) {
        push_and_draw_to(window);
        const pg::ColorRef c = pg::get_pixel(draw_device(), {x_of(tick), low});
        pop_draw_target();
        return c;
    };
    // Tick 48 lies between two notes. Velocity bars are narrow, so it shows background; a step bar
    // would still cover it.
    const pg::ColorRef background = lane_at(48);
    ASSERT_NE(lane_at(0), background);

    // Tick 288 is a multiple of the 96-tick snap, so the note lands exactly there. The extra pixel
    // puts the click inside the row of key 66 and not on its edge.
    click(x_of(288), int16_t(key_pitch_y(e, 66) + 1), 0, [&] { draw_notes(e, kPencilNote); });
    ASSERT_EQ(positions(), (std::vector<int32_t>{0, 96, 192, 288}));
    for (int32_t at : {0, 96, 192, 288})
        EXPECT_NE(lane_at(at), background) << "after the pencil, the bar at " << at;

    // Only the note at 96 is selected, and set_several_selected brings the editor's own selection
    // state up to date before the delete reads it.
    select_event(e, notes[1], kSelectTouch);
    set_several_selected(e);
    ASSERT_EQ(delete_selection(e), 1);
    ASSERT_EQ(positions(), (std::vector<int32_t>{0, 192, 288}));
    EXPECT_EQ(lane_at(96), background) << "the deleted note's bar went";
    for (int32_t at : {0, 192, 288})
        EXPECT_NE(lane_at(at), background) << "after the delete, the bar at " << at;
    close();
}

// Channel mode takes the low four bits of the status, so 0xB5 gives entry 5. Pitch mode takes the
// note within the octave: 127 % 12 is 7. Velocity mode takes data2 >> 3, so 64 gives 8. Part
// colours count from 1, with 0 for none, hence colour 3 is partColours[2]. A selected event, a
// missing part or an unknown mode gives no colour.
TEST(EditorColours, EachModeColoursByItsPaletteAndASelectedEventNever)
{
    EditorPalettes palettes = editorPalettes;
    TrackRecord coloured{}, plain{};
    coloured.colour = 3;
    // mode, status, data1, data2, selected, part; the colour, 0 for none
    const struct Case { uint8_t mode, status, data1, data2; bool selected; TrackRecord* part; uint32_t colour; } cases[] = {
        {kColourModeChannel, 0xB5, 7, 64, false, nullptr, palettes.palette2[5]},
        {kColourModeChannel, 0x9F, 60, 100, false, nullptr, palettes.palette2[15]},
        {kColourModePitch, 0x90, 61, 100, false, nullptr, palettes.palette3[1]},
        {kColourModePitch, 0x90, 127, 100, false, nullptr, palettes.palette3[7]},
        {kColourModeVelocity, 0x90, 60, 127, false, nullptr, palettes.palette4[15]},
        {kColourModeVelocity, 0x90, 60, 7, false, nullptr, palettes.palette4[0]},
        {kColourModeVelocity, 0x90, 60, 64, false, nullptr, palettes.palette4[8]},
        {kColourModePart, 0x90, 60, 64, false, &coloured, partColours[2]},
        {kColourModePart, 0x90, 60, 64, false, &plain, 0},
        {kColourModePart, 0x90, 60, 64, false, nullptr, 0},
        {kColourModeChannel, 0x90, 60, 64, true, nullptr, 0},
        {kColourModeNone, 0x90, 60, 64, false, nullptr, 0},
        {1, 0x90, 60, 64, false, nullptr, 0},
    };
    // The mode is global, so it is put back after the loop. The loop uses EXPECT, which carries on
    // after a failure, so the restoring line is reached.
    const uint8_t kept = editorColourMode;
    for (const Case& c : cases) {
        editorColourMode = c.mode;
        EventNode n{};
        n.status = c.status, n.data1 = c.data1, n.data2 = c.data2, n.part = c.part;
        n.flags = c.selected ? kNodeSelected : 0;
        uint32_t colour = 0;
        // 0 stands for no colour in the table, so a palette entry used here must not be black,
        // which is 0 as well.
        EXPECT_EQ(event_colour(&n, &colour), c.colour != 0) << int(c.mode) << " " << int(c.status);
        if (c.colour != 0) {
            EXPECT_EQ(colour, c.colour) << int(c.mode) << " " << int(c.status);
        }
    }
    editorColourMode = kept;
    // the default palettes: velocity runs from blue to red through magenta
    uint32_t p4[kPalette4Colours];
    default_palette_4(p4);
    EXPECT_EQ(p4[0], pg::rgb(0, 0, 255));
    EXPECT_EQ(p4[7], pg::rgb(255, 0, 255));
    EXPECT_EQ(p4[15], pg::rgb(255, 0, 0));
    uint32_t p3[kPalette3Colours];
    default_palette_3(p3);
    // Entry 11 belongs to the last of the twelve pitch classes.
    EXPECT_EQ(p3[11], pg::rgb(255, 192, 128));
}

TEST_F(ControllerLaneTest, WithAColourModeTheBarsTakeTheirEventsColours)
{
    std::vector<EventNode*> events =
        open_lane(7, {{0, 0xB0, 7, 100}, {96, 0xB0, 7, 100}, {192, 0xB0, 7, 100}});
    events[1]->flags |= kNodeSelected;
    ASSERT_TRUE(pw::pump_until_idle());
    const auto bar_pixel = [&](int i) {
        // Four pixels into the bar and two above the bottom, which is inside any bar of value 100
        // and clear of the edge shared with the bar before.
        return pg::get_pixel(draw_device(), {int16_t(x_of(96 * i) + 4), int16_t(e->laneRect.bottom - 2)});
    };
    const uint8_t kept = editorColourMode;
    // mode, the colours of the plain, the selected bar
    push_and_draw_to(window);
    editorColourMode = kColourModeNone;
    draw_lane(e, 2);
    const pg::ColorRef plain = bar_pixel(0), selected = bar_pixel(1);
    // Without a colour mode the selection must still be visible, so the two bars have to differ.
    EXPECT_NE(plain, selected);
    for (uint8_t mode : {kColourModeChannel, kColourModeVelocity}) {
        editorColourMode = mode;
        draw_lane(e, 2);
        uint32_t wanted = 0;
        ASSERT_TRUE(event_colour(events[0], &wanted));
        EXPECT_EQ(bar_pixel(0), wanted) << int(mode);
        // event_colour gives a selected event no colour of its own, so the drawing has to choose
        // one; black keeps it apart from the palette colours.
        EXPECT_EQ(bar_pixel(1), pg::rgb(0, 0, 0)) << int(mode) << ": a selected bar is black";
    }
    // the part colour mode on a part without a colour: grey
    editorColourMode = kColourModePart;
    // An event without a part and one whose part has colour 0 both get no colour from
    // event_colour, so the grey is expected either way.
    if (events[0]->part != nullptr)
        events[0]->part->colour = 0;
    draw_lane(e, 2);
    EXPECT_EQ(bar_pixel(0), pg::rgb(0x80, 0x80, 0x80));
    editorColourMode = kept;
    pop_draw_target();
    close();
}

TEST_F(ControllerLaneTest, TheKindsThePartsHoldAreMarked)
{
    // The lane is opened on controller 1, which none of the events uses, so the scan must not
    // count the kind on show as present. The single note marks two codes, velocity and notes.
    open_lane(1, {{0, 0xE0, 0, 64}, {96, 0x90, 60, 100}, {192, 0xB0, 7, 3}});
    EXPECT_EQ(scan_lane_codes(e), kLaneCodeBend);
    for (int code : {7, int(kLaneCodeBend), int(kLaneCodeVelocity), int(kLaneCodeNotes)})
        EXPECT_EQ(e->lanePresence[code], 1) << code;
    EXPECT_EQ(e->lanePresence[1], 0);
    close();
}

}  // namespace
