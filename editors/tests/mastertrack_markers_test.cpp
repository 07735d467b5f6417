/*
 * Tests the marker lanes of the graphic tempo window: linked pairs, the lines drawn between them,
 * drags from lane to lane and the rubber band. The fixture opens the real window, routes pointer
 * polling to a scripted path and keeps the window as draw target for the whole test, because the
 * tools may draw while they track. Coordinates are taken from the window's own lane rectangles and
 * axis. A link is nothing more than the same id on a position marker and a time marker, so tests
 * check it by asking for a marker's partner.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include "editors/tempo/mastertrack_markers.h"
#include "editors/tests/mastertrack_window_fixture.h"
#include "platform/win/tests/fixture.h"
#include "shell/drawing/drawing_context.h"

namespace arrtest {
namespace {

class MastertrackMarkersTest : public MastertrackWindowsTest {
protected:
    void SetUp() override
    {
        MastertrackWindowsTest::SetUp();
        open_graphic();
        // A fatal failure in open_graphic does not end this function, and the lines below need the
        // opened window.
        if (HasFatalFailure()) return;
        ASSERT_NE(mastertrack_state.copy.marker_a, nullptr);
        mastertrack_pointer.held = PointerPath::held;
        mastertrack_pointer.position = PointerPath::position;
        push_and_draw_to(window);
    }
    void TearDown() override
    {
        // The draw target is released first, while the window it belongs to still exists.
        pop_draw_target();
        reset_mastertrack_pointer();
        MastertrackWindowsTest::TearDown();
    }
    MastertrackState* st() { return &mastertrack_state; }
    MastertrackGraphicWindow& g() { return mastertrack_graphic; }
    int32_t at_x(int16_t x) { return mastertrack_x_to_position(&g().axis, x); }
    // A linked pair: a position marker at x1 and a time marker at x2.
    std::pair<EventNode*, EventNode*> pair_at(int16_t x1, int16_t x2)
    {
        // Steps are begun before and after, so that undoing a later cut brings back the link
        // without removing the pair.
        mastertrack_begin_step(st());
        EventNode* a = mastertrack_add_event(st(), at_x(x1), kMtPositionMarker, 0, "a");
        EventNode* b = mastertrack_add_event(st(), at_x(x2), kMtTimeMarker, 0, "b");
        // The free id is asked for once and given to both markers; two separate requests could
        // leave them with different ids.
        const int16_t id = mastertrack_free_link_id(st()->copy.list);
        set_mt_link_id(a, id);
        set_mt_link_id(b, id);
        mastertrack_begin_step(st());
        return {a, b};
    }
    bool press(MastertrackLane* lane, std::vector<std::pair<int16_t, int16_t>> path)
    {
        // The path needs at least one point, since the press is read from its first.
        PointerPath::points = std::move(path);
        PointerPath::at = 0;
        const MastertrackMouse m{PointerPath::points[0].first, PointerPath::points[0].second, 1, 0, 1, kToolSelect};
        return mastertrack_lane_mouse(lane, m);
    }
};

TEST(MastertrackLinkRules, PairsAgreeWithinFourUnitsAndMarkersLieOnTheGridWithinTheTolerance)
{
    EXPECT_TRUE(link_agrees(1000, 1004));
    EXPECT_FALSE(link_agrees(1000, 1005));
    EXPECT_TRUE(link_agrees(1004, 1000));
    // With a grid of 384 and a tolerance of 25, a marker 47 ticks off still counts and one 48 off
    // does not. The 768 - 47 case shows that the same reach applies before a grid point.
    EXPECT_TRUE(marker_on_grid(384 + 47, 384, 25));
    EXPECT_FALSE(marker_on_grid(384 + 48, 384, 25));
    EXPECT_TRUE(marker_on_grid(768 - 47, 384, 25));
    EXPECT_FALSE(marker_on_grid(768, 384, 0));  // no tolerance: nothing is on the grid
    EXPECT_TRUE(marker_on_grid(768, 384, 1));
    const ClassicRect area{0, 60, 500, 100};
    // The line runs from the first x at the top of the area to the second at the bottom, so y 80,
    // halfway between 60 and 100, gives 150.
    EXPECT_EQ(link_x_at(100, 200, area, 80), 150);
    EXPECT_EQ(link_x_at(100, 200, area, 60), 100);
    EXPECT_EQ(link_x_at(100, 200, area, 100), 200);
}

TEST_F(MastertrackMarkersTest, TheCutterCutsThePairWhoseLineRunsUnderThePointer)
{
    ClassicRect area;
    link_area(&g().links, &area);
    EXPECT_EQ(area.top, g().position_markers.rect.top + (g().position_markers.rect.bottom - g().position_markers.rect.top) / 2);
    const int16_t x1 = int16_t(area.left + 100), x2 = int16_t(area.left + 200);
    auto [a, b] = pair_at(x1, x2);
    const int16_t middle = int16_t((area.top + area.bottom) / 2);
    const int16_t on_line = link_x_at(x1, x2, area, middle);
    // At mid-height the line is about 50 pixels right of x1, so a press only 5 pixels right of it
    // misses and the pair stays linked.
    EXPECT_FALSE(cut_link_at(&g().links, st(), {int16_t(x1 + 5), middle, 1, 0, 1, kToolLinkCutter}));
    EXPECT_EQ(mastertrack_partner(st()->copy.list, a), b);
    EXPECT_TRUE(cut_link_at(&g().links, st(), {on_line, middle, 1, 0, 1, kToolLinkCutter}));
    EXPECT_EQ(mastertrack_partner(st()->copy.list, a), nullptr);
    EXPECT_EQ(undo_texts, (std::vector<std::string>{"Undo Cut Link"}));
    mastertrack_undo(st());
    // After the undo the marker is fetched from the list again instead of through the earlier
    // pointer.
    EXPECT_NE(mastertrack_partner(st()->copy.list, mastertrack_first(st()->copy.list, kMtPositionMarker)), nullptr);
}

TEST_F(MastertrackMarkersTest, ATimeMarkerDroppedInTheTempoLaneMovesThereUnsnapped)
{
    ClassicRect area;
    link_area(&g().links, &area);
    mastertrack_begin_step(st());
    EventNode* t = mastertrack_add_event(st(), 1536, kMtTimeMarker, 0, "cue");
    mastertrack_select_only(st(), t);
    // Begins a new step, so creating the marker is not part of the move.
    mastertrack_begin_step(st());
    const int16_t x = mastertrack_position_to_x(&g().axis, 1536);
    const int16_t y = int16_t((g().time_markers.rect.top + g().time_markers.rect.bottom) / 2);
    const int16_t drop_x = int16_t(x + 37), drop_y = int16_t(g().tempo.rect.top + 40);
    // The drag first leaves the lane straight upwards and only then goes sideways to the tempo
    // lane.
    EXPECT_TRUE(press(&g().time_markers, {{x, y}, {x, int16_t(y - 30)}, {drop_x, drop_y}, {drop_x, drop_y}}));
    EventNode* moved = mastertrack_first(st()->copy.list, kMtTimeMarker);
    EXPECT_EQ(moved->position, at_x(drop_x));
    // A multiple of 96 would mean the drop had been snapped to a sixteenth.
    EXPECT_NE(moved->position % 96, 0);
    EXPECT_EQ(undo_texts, (std::vector<std::string>{"Undo Move"}));
}

TEST_F(MastertrackMarkersTest, DroppingOnAPositionMarkerStartsALinkStepThatChangesNoEvent)
{
    mastertrack_begin_step(st());
    EventNode* p = mastertrack_add_event(st(), 3072, kMtPositionMarker, 0, "verse");
    EventNode* t = mastertrack_add_event(st(), 1536, kMtTimeMarker, 0, "cue");
    mastertrack_select_only(st(), t);
    mastertrack_begin_step(st());
    const int16_t x = mastertrack_position_to_x(&g().axis, 1536);
    const int16_t y = int16_t((g().time_markers.rect.top + g().time_markers.rect.bottom) / 2);
    const int16_t px = mastertrack_position_to_x(&g().axis, 3072);
    const int16_t py = int16_t((g().position_markers.rect.top + g().position_markers.rect.bottom) / 2);
    press(&g().time_markers, {{x, y}, {x, int16_t(y - 30)}, {px, py}, {px, py}});
    // Only the first undo text is checked. The time marker still lands at the position marker's x,
    // yet the two end up without a shared link.
    EXPECT_EQ(undo_texts.front(), "Undo Link");
    EXPECT_EQ(mastertrack_partner(st()->copy.list, p), nullptr);
    EXPECT_EQ(p->flags & kMtSelected, 0);  // the highlight is taken back
    EXPECT_EQ(mastertrack_first(st()->copy.list, kMtTimeMarker)->position, at_x(px));
}

TEST_F(MastertrackMarkersTest, TheRubberBandGrowsToTheRightWithinItsLimitAndReportsTheEdge)
{
    const ClassicRect limit{100, 100, 400, 200};
    int16_t w = 0, h = 0;
    PointerPath::points = {{150, 150}, {200, 150}, {500, 150}};
    PointerPath::at = 0;
    // The pointer runs on to 500 but the band stops at the limit of 400. In these calls 0x10 comes
    // back when the result changed, and 8 joins it where the pointer passed the right edge.
    EXPECT_EQ(track_rubber_band(2, &w, &h, limit, {150, 120, 150, 180}, nullptr, nullptr), 8 | 0x10);
    // Both end pixels count: 150 to 400 is 251 wide, and 120 to 180 is 61 high.
    EXPECT_EQ(w, 400 - 150 + 1);
    EXPECT_EQ(h, 61);
    // Left of the start nothing changes; mode 0 moves the rectangle by the grab offset.
    PointerPath::points = {{150, 150}, {120, 150}};
    PointerPath::at = 0;
    EXPECT_EQ(track_rubber_band(2, &w, &h, limit, {150, 120, 150, 180}, nullptr, nullptr), 0);
    PointerPath::points = {{110, 110}, {130, 150}};
    PointerPath::at = 0;
    int16_t left = 0, top = 0;
    // The press at 110, 110 is 10 pixels inside the rectangle's corner both ways, so a release at
    // 130, 150 puts the corner at 120, 140.
    EXPECT_EQ(track_rubber_band(0, &left, &top, limit, {100, 100, 120, 120}, nullptr, nullptr), 0x10);
    EXPECT_EQ(left, 120);
    EXPECT_EQ(top, 140);
    // The select tool's band toggles the lane's events from the press to the release.
    mastertrack_begin_step(st());
    EventNode* m = mastertrack_add_event(st(), 3072, kMtPositionMarker, 0, "m");
    // The band toggles, so the marker must start unselected for the press to leave it selected.
    mastertrack_deselect_all(st(), 0);
    const int16_t y = int16_t(g().position_markers.rect.top + 5);
    // The band spans roughly 1000 to 4000, with the marker at 3072 inside it.
    press(&g().position_markers, {{mastertrack_position_to_x(&g().axis, 1000), y}, {mastertrack_position_to_x(&g().axis, 4000), y}});
    EXPECT_NE(m->flags & kMtSelected, 0);
}

TEST_F(MastertrackMarkersTest, LinkLinesShowSolidAndDottedPairs)
{
    ClassicRect area;
    link_area(&g().links, &area);
    // A pair apart in time is dotted; one at the same place solid.
    pair_at(int16_t(area.left + 100), int16_t(area.left + 200));
    // Equal x values convert to the same position, so this pair agrees and its line is solid.
    pair_at(int16_t(area.left + 300), int16_t(area.left + 300));
    ASSERT_TRUE(pw::pump_until_idle());
    // The pump empties the queue before the paint event and again after it, so the picture is
    // complete when it is captured.
    send_window_event(window, kEventPaint);
    ASSERT_TRUE(pw::pump_until_idle());
    const plat::win::Point origin = plat::win::client_to_screen(window->window, {0, 0});
    // The capture is taken in screen coordinates, hence the converted origin. The added 1 brings
    // in the content's last column and row.
    wintest::expect_golden({origin.x, origin.y, origin.x + g().content.right + 1, origin.y + g().content.bottom + 1},
                           "mastertrack_link_lines.png");
}

}  // namespace
}  // namespace arrtest
