// Pane chains of the audio windows: building and finding panes, codes sent to every pane,
// clicks dispatched to the pane under the mouse, element iteration and drawing, and the
// scroll pane's life over the classic scroller.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/windows/pane_kit.h"
#include "shell/dialogs/scrollers.h"

namespace {

// Builds short pane chains, hooks test callbacks into them and checks which panes are reached, in
// what order, and how their answers are combined. Handlers write "index:code" into this shared
// list, so a test clears it before the step it wants to look at. Rectangles come from each pane's
// data through a getter, except in the scroll pane test, where the data belongs to the scroller.
std::vector<std::string> calls;

// Owns a chain for the length of a test. The destructor frees it even when a failed ASSERT leaves
// the test early.
struct PaneChain {
    explicit PaneChain(int16_t count) : first(make_pane_list(count)) {}
    ~PaneChain() { free_pane_list(first); }
    Pane* operator[](int16_t index) const { return find_pane(first, index); }
    Pane* first;
};

// Pane i's rectangle is its data: a ClassicRect, or none when null.
int16_t rect_from_data(Pane* pane, int16_t element, ClassicRect* rect)
{
    if (pane->data == nullptr) return 0;
    // Entry 0 is the pane's own rectangle, asked for as element -1, and element n is at n + 1.
    // There is no bounds check, so the array must hold one entry more than the elements asked for.
    const auto* rects = static_cast<const ClassicRect*>(pane->data);
    *rect = rects[element + 1];
    return 1;
}

// Logs the call, then answers 1 except in two cases: pane 2 answers a click with 7, so its result
// can be told apart, and pane 1 refuses creation with 0.
int16_t record_handler(Pane* pane, int16_t code)
{
    calls.push_back(std::to_string(pane->index) + ":" + std::to_string(code));
    return pane->index == 2 && code == kPaneClick ? 7 : pane->index == 1 && code == kPaneCreate ? 0 : 1;
}

TEST(PaneKit, ChainsAreBuiltFoundAndFreed)
{
    PaneChain one(1);
    ASSERT_NE(one.first, nullptr);
    // -1 stands for the last pane of the chain, which is the only one here and pane 2 in the chain
    // of three below.
    EXPECT_EQ(find_pane(one.first, -1), one.first) << "-1 on one pane gives that pane";
    EXPECT_EQ(one.first->element_count, 1);
    EXPECT_EQ(one.first->drawer, draw_pane_outline);
    EXPECT_EQ(one.first->handler, nullptr);

    PaneChain three(3);
    EXPECT_EQ(three[0]->index, 0);
    EXPECT_EQ(three[2]->index, 2);
    EXPECT_EQ(find_pane(three.first, -1), three[2]);
    EXPECT_EQ(find_pane(three.first, 3), nullptr);
    EXPECT_EQ(make_pane_list(0), nullptr);
}

TEST(PaneKit, CodesReachEveryPane)
{
    PaneChain panes(3);
    panes[0]->handler = record_handler;
    panes[2]->handler = record_handler;
    calls.clear();
    // The answers are added up: 1 each from panes 0 and 2, and 1 for pane 1, which has no handler
    // and so leaves no entry in calls.
    EXPECT_EQ(send_pane_code(panes.first, kPaneLayout), 3) << "a pane without handler counts 1";
    EXPECT_EQ(calls, (std::vector<std::string>{"0:2", "2:2"}));
    calls.clear();
    EXPECT_EQ(idle_panes(panes.first), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"0:4", "2:4"}));
    // This succeeds because pane 1 still has no handler to refuse. Once it has one, its 0 ends the
    // walk and pane 2 is not asked to create anything.
    EXPECT_EQ(create_panes(panes.first), 1);
    panes[1]->handler = record_handler;
    calls.clear();
    EXPECT_EQ(create_panes(panes.first), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"0:1", "1:1"})) << "stops at the pane that refused";
}

TEST(PaneKit, ClicksGoToThePanesUnderTheMouse)
{
    PaneChain panes(4);
    // The arrays are static because the panes keep only pointers to them. The casts are needed
    // since data is a pointer to non-const.
    static const ClassicRect whole[] = {{0, 0, 99, 99}};
    static const ClassicRect elsewhere[] = {{200, 200, 299, 299}};
    panes[0]->data = const_cast<ClassicRect*>(elsewhere);
    panes[1]->data = const_cast<ClassicRect*>(whole);   // holds the point, no handler
    panes[2]->data = const_cast<ClassicRect*>(whole);
    panes[3]->data = const_cast<ClassicRect*>(whole);
    for (int16_t i = 0; i < 4; ++i) panes[i]->rect_getter = rect_from_data;
    panes[0]->handler = record_handler;
    panes[2]->handler = record_handler;
    panes[3]->handler = record_handler;
    calls.clear();
    // {99, 0} is a corner of the rectangle shared by panes 1 to 3. Pane 1 cannot answer, so pane 2
    // gets the click and its 7 becomes the result.
    EXPECT_EQ(click_panes(panes.first, ClassicPoint{99, 0}), 7) << "edges included";
    EXPECT_EQ(calls, std::vector<std::string>{"2:0"}) << "pane 1 skipped, pane 3 not reached";
    EXPECT_EQ(find_pane_at(panes.first, ClassicPoint{250, 250}), panes[0]);
    EXPECT_FALSE(pane_contains(panes[1], ClassicPoint{100, 5}));
    calls.clear();
    EXPECT_EQ(click_panes(panes.first, ClassicPoint{250, 250}), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"0:0"});
    // A point outside every pane gives 0, which differs from the 1 that pane 0 answered above.
    EXPECT_EQ(click_panes(panes.first, ClassicPoint{500, 500}), 0);
}

TEST(PaneKit, IndexedElementsAreIteratedAndDrawn)
{
    PaneChain panes(1);
    Pane* p = panes.first;
    // The pane's own rectangle, then three elements; 1 and 2 overlap.
    static const ClassicRect rects[] = {{0, 0, 99, 99}, {0, 0, 9, 9}, {0, 10, 9, 29}, {0, 20, 9, 39}};
    p->data = const_cast<ClassicRect*>(rects);
    p->rect_getter = rect_from_data;
    p->element_count = 3;
    p->iterator = indexed_element_iterator;
    const struct {
        int16_t code;
        int32_t argument;
        int16_t element;
    } cases[] = {
        {kElementAtPoint, pane_point({5, 25}), 2},   // the last element holding the point
        {kElementAtPoint, pane_point({5, 15}), 1},
        {kElementAtPoint, pane_point({50, 50}), -1},
        {kFirstElement, 0, 0},
        {kFirstElement, 3, -1},
        {kNextElement, 1, 2},
        {kNextElement, 2, -1},
        {9, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(pane_iterate(p, c.code, c.argument), c.element) << c.code << " " << c.argument;

    // Static, because a lambda used as a plain function pointer cannot capture locals.
    static std::vector<int16_t> drawn;
    drawn.clear();
    p->drawer = [](Pane*, int16_t element) -> int16_t {
        drawn.push_back(element);
        return 2;
    };
    // The drawer's results are added up: three elements at 2 each give 6.
    EXPECT_EQ(draw_pane_elements(p), 6);
    EXPECT_EQ(drawn, (std::vector<int16_t>{0, 1, 2}));
    // Each callback may be null: without a drawer the result is 0, without an iterator -1, and
    // without a rectangle getter pane_rect reports 0.
    p->drawer = nullptr;
    EXPECT_EQ(draw_pane_elements(p), 0);
    EXPECT_EQ(pane_draw_element(p, 0), 0);
    p->iterator = nullptr;
    EXPECT_EQ(pane_iterate(p, kFirstElement, 0), -1);
    p->rect_getter = nullptr;
    ClassicRect r{};
    EXPECT_EQ(pane_rect(p, &r), 0);
}

TEST(PaneKit, TheScrollPaneOwnsItsScroller)
{
    PaneChain panes(1);
    Pane* p = panes.first;
    p->handler = scroll_pane_handler;
    static const ClassicRect rects[] = {{300, 0, 315, 199}};
    p->data = nullptr;
    // Creation goes through the handler, which allocates the scroller and stores it in the pane's
    // data.
    ASSERT_EQ(create_panes(p), 1);
    auto* s = static_cast<PaneScroller*>(p->data);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pane, p);
    EXPECT_EQ(p->element_count, 1);
    EXPECT_EQ(pane_iterate(p, kFirstElement, 0), 0);
    EXPECT_EQ(pane_iterate(p, kNextElement, 1), -1);

    static PaneScroller* laid_out;
    s->relayout = [](Pane* pane) { laid_out = static_cast<PaneScroller*>(pane->data); };
    static const ClassicRect* own = rects;
    // rect_from_data would not do here: data now points to a PaneScroller, which it would read as
    // rectangles.
    p->rect_getter = [](Pane*, int16_t, ClassicRect* r) -> int16_t {
        *r = *own;
        return 1;
    };
    // Layout copies the pane's rectangle into the scroller, left edge at index 0 and bottom at 3,
    // and calls the relayout hook.
    EXPECT_EQ(scroll_pane_handler(p, kPaneLayout), 1);
    EXPECT_EQ(laid_out, s);
    EXPECT_EQ(s->scroller->rect[0], 300);
    EXPECT_EQ(s->scroller->rect[3], 199);
    EXPECT_EQ(pane_iterate(p, kElementAtPoint, pane_point({305, 100})), 0);
    EXPECT_EQ(pane_iterate(p, kElementAtPoint, pane_point({299, 100})), -1);
    EXPECT_EQ(scroll_pane_handler(p, kPaneClick), 0) << "a scroll pane never gives a command";
    for (int16_t code : {kPaneIdle, kPaneActivate, kPaneDeactivate}) EXPECT_EQ(scroll_pane_handler(p, code), 1);

    s->scroller->minimum = 0;
    s->scroller->maximum = 0;
    // The page is the visible part in thousandths of the range, kept between 1 and 1000. Over a
    // range counted as 1, 5 would give 5000 and is cut to 1000; 100 of 400 gives 250; 0 is raised
    // to 1.
    set_scroller_proportion(s->scroller, 5);
    EXPECT_EQ(s->scroller->page, 1000) << "a range of 0 counts as 1";
    s->scroller->maximum = 400;
    set_scroller_proportion(s->scroller, 100);
    EXPECT_EQ(s->scroller->page, 250);
    set_scroller_proportion(s->scroller, 0);
    EXPECT_EQ(s->scroller->page, 1);

    // Destroying the pane through its handler releases the scroller and clears data, before the
    // chain itself is freed at the end of the test.
    EXPECT_EQ(send_pane_code(p, kPaneDestroy), 1);
    EXPECT_EQ(p->data, nullptr);
}

} // namespace
