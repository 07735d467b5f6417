// Manipulators run by scripted presses on the headless desktop: the direct, select and drag
// gestures, and the move, size and line gestures, with what they report to their viewers,
// the actions they send, the feedback that leaves the screen as it was, and undo.

#include <string>
#include <vector>
#include "framework/app/edit_manipulators.h"
#include "framework/app/rubber_band.h"
#include "framework/app/tests/viewer_test_support.h"
#include "framework/core/class_registry.h"

namespace viewertest {
namespace {

using Reports = std::vector<Report>;

// Base for the gesture tests. A test first gets its viewer and items, then selects, then calls
// watchScreen if it checks drawing, and only then runs a gesture.
class ManipulatorTest : public ViewerTest {
protected:
    // A viewer with three items whose presses make the manipulator by make.
    NotingViewer* itemViewer(std::function<GManipulator*(GViewer*, const UPoint&)> make)
    {
        // The frame is 200 by 150, so in the viewer's own coordinates the visible area runs from
        // 0, 0 to 200, 150. The clamped points expected in the tests follow from that.
        NotingViewer* v = viewer(URect(10, 10, 210, 160), std::move(make));
        a_ = v->addItem(URect(10, 10, 30, 30));
        b_ = v->addItem(URect(50, 20, 80, 40));
        c_ = v->addItem(URect(120, 100, 140, 120));
        // Pending work is finished here, so that a later pixel baseline shows the items already
        // drawn.
        EXPECT_TRUE(plat::win::pump_until_idle());
        return v;
    }
    // Needs a_ and b_ to be set, by itemViewer or by the test itself.
    void selectAB(GViewer* v)
    {
        v->getSelection()->add(a_);
        v->getSelection()->add(b_);
    }
    // Notes, at every feedback, whether the viewer's area differs from before the gesture.
    void watchScreen(NotingViewer* v)
    {
        // The baseline is whatever is on the screen at this call, so it has to come after the
        // items are drawn and before the gesture starts.
        before_ = pixels(v, v->getLocalBounds());
        // Some gestures erase their band before feedback, none before snapping.
        auto look = [this, v](GManipulator* m) {
            // Only reports in the moving state count. A test expects changedScreens_ above 0 to
            // prove that something was drawn, and then compares the pixels once more to prove that
            // it was erased.
            if (m->getState() == GManipulator::kMove && pixels(v, v->getLocalBounds()) != before_)
                ++changedScreens_;
        };
        // Both hooks are replaced, so a feedback hook that a test set earlier no longer runs, and
        // one set later ends the counting at feedback.
        v->onFeedback = [look](GManipulator* m, const UPoint&) { look(m); };
        v->onConstrain = look;
    }

    // Null until filled. A test that builds its own viewer may set only a_ and b_, as the move
    // test does.
    UView* a_ = nullptr;
    UView* b_ = nullptr;
    UView* c_ = nullptr;
    std::vector<uint32_t> before_;
    int changedScreens_ = 0;
};

TEST_F(ManipulatorTest, EveryManipulatorIsMadeByNameAsIdle)
{
    for (const char* name : {"GManipulator", "GDirectManipulator", "GSelectManipulator", "GDragManipulator",
                             "GMoveManipulator", "GSizeManipulator", "GLineManipulator"}) {
        // The new object comes with a reference that belongs to the caller, hence the release at
        // the end of each pass.
        CmObject* made = gClassRegistry->newInstance(name);
        ASSERT_NE(made, nullptr) << name;
        auto* m = static_cast<GManipulator*>(made);
        EXPECT_EQ(m->getViewer(), nullptr) << name;
        EXPECT_EQ(m->getState(), GManipulator::kStart) << name;
        // Without a viewer nothing runs, except the base's empty gesture.
        EXPECT_EQ(m->track(), std::string(name) == "GManipulator") << name;
        made->release();
    }
    // baseName gives the direct base only: GLineManipulator answers GManipulator, not FShared.
    EXPECT_STREQ(gClassRegistry->find("GManipulator")->baseName(), "FShared");
    EXPECT_STREQ(gClassRegistry->find("GLineManipulator")->baseName(), "GManipulator");
}

TEST_F(ManipulatorTest, ADirectGestureReportsChangedPointsInsideTheVisibleArea)
{
    NotingViewer* v = viewer(URect(10, 10, 210, 160), [](GViewer* viewer, const UPoint& p) {
        return new GDirectManipulator(viewer, p, 0, nullptr);
    });
    gesture(v, UPoint(20, 20), {UPoint(60, 30), UPoint(60, 30), UPoint(300, -40), UPoint(250, -10)});
    // States are 1 for start, 2 for move and 3 for end. The second 60, 30 is no change and gives
    // no report. 300, -40 is held to 200, 0, and 250, -10 comes to the same point, so it is
    // dropped too. The end repeats the last point.
    EXPECT_EQ(v->direct, (Reports{{1, UPoint(20, 20)}, {2, UPoint(60, 30)}, {2, UPoint(200, 0)}, {3, UPoint(200, 0)}}));
    // A direct gesture reports through its own channel, so the feedback list stays empty.
    EXPECT_TRUE(v->feedback.empty());

    // Shift after a mostly sideways move keeps y at the press; let go, y is free again. A
    // pure diagonal locks x.
    v->direct.clear();
    sourceOf(v)->make = [](GViewer* viewer, const UPoint& p) {
        return new GDirectManipulator(viewer, p, GDirectManipulator::kShiftLocksAxis, nullptr);
    };
    // An x of -1 is no position: -1, 1 presses Shift and -1, 0 lets it go.
    gestureWithShift(v, UPoint(20, 20), {UPoint(60, 25), UPoint(-1, 1), UPoint(70, 60), UPoint(-1, 0), UPoint(80, 70)});
    // Pressing or releasing Shift reports by itself, without a pointer move. After 60, 25 the
    // press gives 60, 20; the pointer at 70, 60 then gives 70, 20, and the release gives 70, 60.
    EXPECT_EQ(v->direct, (Reports{{1, UPoint(20, 20)}, {2, UPoint(60, 25)}, {2, UPoint(60, 20)}, {2, UPoint(70, 20)},
                                  {2, UPoint(70, 60)}, {2, UPoint(80, 70)}, {3, UPoint(80, 70)}}));
    v->direct.clear();
    // Shift goes down before there is any movement, so the axis is chosen at the first move. 40,
    // 40 is 20 away from the press both ways, and a tie locks x at 20.
    gestureWithShift(v, UPoint(20, 20), {UPoint(-1, 1), UPoint(40, 40)});
    EXPECT_EQ(v->direct, (Reports{{1, UPoint(20, 20)}, {2, UPoint(20, 40)}, {3, UPoint(20, 40)}}));

    // Free axes and the viewer's snapping.
    v->direct.clear();
    v->snap = 10;
    sourceOf(v)->make = [](GViewer* viewer, const UPoint& p) {
        return new GDirectManipulator(viewer, p, GDirectManipulator::kFreeX | GDirectManipulator::kConstrain, nullptr);
    };
    gesture(v, UPoint(23, 27), {UPoint(300, 300)});
    // Snapping goes down to the step below: 23, 27 becomes 20, 20. With x free, 300 stays as it
    // is, while y is still held to the lower edge at 150.
    EXPECT_EQ(v->direct, (Reports{{1, UPoint(20, 20)}, {2, UPoint(300, 150)}, {3, UPoint(300, 150)}}));
}

TEST_F(ManipulatorTest, ASelectionBandAddsTheItemsItTouchesAndLeavesTheScreenAsItWas)
{
    NotingViewer* v = itemViewer([](GViewer* viewer, const UPoint& p) {
        return new GSelectManipulator(viewer, p, nullptr);
    });
    watchScreen(v);
    // The band ends at 60, 30, inside b_, which reaches to 80, 40. That b_ is selected shows that
    // touching is enough and that an item need not be enclosed.
    gesture(v, UPoint(5, 5), {UPoint(40, 25), UPoint(60, 30)});
    EXPECT_EQ(v->feedback.front(), (Report{1, UPoint(5, 5)}));
    EXPECT_EQ(v->feedback.back(), (Report{3, UPoint(60, 30)}));
    EXPECT_GT(changedScreens_, 0) << "the band was on the screen";
    EXPECT_EQ(pixels(v, v->getLocalBounds()), before_) << "and is gone";
    GSelection* selection = v->getSelection();
    ASSERT_EQ(selection->count(), 2);
    EXPECT_TRUE(selection->contains(a_));
    EXPECT_TRUE(selection->contains(b_));
    EXPECT_TRUE(a_->isHilited());
    EXPECT_FALSE(c_->isHilited());
    // A second band only adds.
    gesture(v, UPoint(115, 95), {UPoint(150, 130)});
    // This band holds only c_, so a count of 3 means that a_ and b_ stayed selected.
    EXPECT_EQ(selection->count(), 3);

    // With Ctrl the moving vertical edge stays at the press.
    URect band;
    // Takes the place of watchScreen's feedback hook and keeps the band of the latest report, so
    // after the gesture it holds the final one.
    v->onFeedback = [&band](GManipulator* m, const UPoint&) {
        static_cast<GSelectManipulator*>(m)->getBandRect(band);
    };
    gestureWithKeys({Vk::Control}, v, UPoint(100, 50), {UPoint(150, 90)});
    // The pointer went to x 150, but the right edge stayed at 100, which leaves a band of no
    // width. The y edge moved freely to 90.
    EXPECT_EQ(band, URect(100, 50, 100, 90));

    // No pass: start and end at the press, the band as made.
    v->feedback.clear();
    // Built directly and not by a press, so no button is down when track() runs and its loop makes
    // no pass.
    GSelectManipulator still(v, UPoint(30, 40), nullptr);
    EXPECT_TRUE(still.track());
    EXPECT_EQ(v->feedback, (Reports{{1, UPoint(30, 40)}, {3, UPoint(30, 40)}}));
    still.getBandRect(band);
    // Before the first move the band is 5 by 5, with its corner at the press: 30, 40 to 35, 45.
    EXPECT_EQ(band, URect(30, 40, 35, 45));
}

TEST_F(ManipulatorTest, ADragOverItsOwnViewerSendsOneMoveOrWithAltADuplicate)
{
    NotingViewer* v = itemViewer([](GViewer* viewer, const UPoint& p) {
        return new GDragManipulator(viewer, p, viewer->getSelection());
    });
    // The manipulator takes the selection when the press makes it, so the items must be selected
    // before the gesture.
    selectAB(v);
    watchScreen(v);
    gesture(v, UPoint(15, 15), {UPoint(30, 40), UPoint(40, 45)});
    GAction* move = only(*v);
    ASSERT_NE(move, nullptr);
    EXPECT_STREQ(move->getCategory().text(), "Edit");
    EXPECT_STREQ(move->getName().text(), "Move");
    EXPECT_EQ(pointOf(move, "Origin"), UPoint(15, 15));
    // A drag reports the pointer's own points. The move gesture differs: it shifts x to the left
    // edge of what it moves.
    EXPECT_EQ(pointOf(move, "Destination"), UPoint(40, 45));
    EXPECT_EQ(v->feedback.front(), (Report{1, UPoint(15, 15)}));
    EXPECT_EQ(v->feedback.back(), (Report{3, UPoint(40, 45)}));
    EXPECT_GT(changedScreens_, 0);
    EXPECT_EQ(pixels(v, v->getLocalBounds()), before_);
    // Let go over its own viewer, a drag becomes an action and not a drop.
    EXPECT_TRUE(v->drops.empty());

    move->release();
    // The list holds plain pointers, so clearing it releases nothing. The action has to be
    // released first, while the pointer is still at hand.
    v->actions.clear();
    gestureWithKeys({Vk::Menu}, v, UPoint(15, 15), {UPoint(25, 25)});
    ASSERT_NE(only(*v), nullptr);
    EXPECT_STREQ(only(*v)->getName().text(), "Duplicate");
}

TEST_F(ManipulatorTest, ADragOntoAnotherViewDropsThePackAndTellsEachViewerInTurn)
{
    NotingViewer* other = viewer(URect(230, 10, 380, 160));
    NotingViewer* v = itemViewer([](GViewer* viewer, const UPoint& p) {
        return new GDragManipulator(viewer, p, viewer->getSelection());
    });
    // Empty selection: nothing is dropped.
    gesture(v, UPoint(15, 15), {UPoint(100, 50), UPoint(240, 50)});
    EXPECT_TRUE(other->drops.empty());
    EXPECT_TRUE(v->actions.empty());

    selectAB(v);
    // Both lists are emptied so that front() and back() below belong to the second gesture alone.
    v->feedback.clear();
    other->feedback.clear();
    // gesture() takes points in the source viewer's coordinates, so a place in the other view is
    // converted by way of the screen. The two frames lie 220 apart in x and level in y, so 20, 30
    // in the other view is 240, 30 in v.
    const plat::win::Point target = screenOf(other, 20, 30);
    const plat::win::Point source = screenOf(v, 15, 15);
    gesture(v, UPoint(15, 15), {UPoint(100, 50), UPoint(target.x - source.x + 15, target.y - source.y + 15)});
    ASSERT_EQ(other->drops.size(), 1u);
    // The second value is the number of objects in the pack: a_ and b_.
    EXPECT_EQ(other->drops[0], std::make_pair(UPoint(20, 30), int32_t(2)));
    EXPECT_TRUE(v->actions.empty());
    ASSERT_FALSE(other->feedback.empty());
    EXPECT_EQ(v->feedback.back().state, 3);
    // The reports sit in two separate lists, so only their order numbers can show which viewer was
    // told first.
    EXPECT_LT(v->feedback.back().order, other->feedback.front().order) << "the source hears of the leaving first";
    EXPECT_EQ(other->feedback.front(), (Report{1, UPoint(20, 30)}));
    EXPECT_EQ(other->feedback.back(), (Report{3, UPoint(20, 30)}));

    // Let go outside every window: the last view found gets the drop.
    gesture(v, UPoint(15, 15), {UPoint(target.x - source.x + 15, target.y - source.y + 15), UPoint(900, 700)});
    // The drop of the gesture before is still in the list, so the new one is at index 1.
    ASSERT_EQ(other->drops.size(), 2u);
    EXPECT_EQ(other->drops[1].second, 2);
}

// A scroll view stand-in whose positions move when a gesture scrolls; the client stays put.
class ScrollingView : public UView, public UScrollHost {
public:
    // The two values are only pointed to here and must outlive the view.
    ScrollingView(const URect& frame, UValue* across, UValue* down)
        : UView(frame, "Scroller"), across_(across), down_(down) {}
    bool isKindOf(const char* kind) const override
    {
        return std::string(kind) == "UScrollView" || UView::isKindOf(kind);
    }
    void showFocusFrame(bool) override {}
    // Orientation 0 is across; every other number gives the down position.
    UValue* scrollPosition(int32_t orientation) override { return orientation == 0 ? across_ : down_; }
    int32_t scrollUnit(int32_t) const override { return 0; }

private:
    UValue* across_;
    UValue* down_;
};

TEST_F(ManipulatorTest, PointsBeyondTheVisibleAreaScrollTheEnclosingScrollView)
{
    using Make = std::function<GManipulator*(GViewer*, const UPoint&)>;
    // One kind of manipulator and whether it should scroll. All cases share one viewer and one
    // source.
    struct Case {
        const char* what;
        Make make;
        bool scrolls;
    };
    const std::vector<Case> cases = {
        {"direct without auto-scroll", [](GViewer* v, const UPoint& p) { return new GDirectManipulator(v, p, 0, nullptr); },
         false},
        {"direct", [](GViewer* v, const UPoint& p) {
             return new GDirectManipulator(v, p, GDirectManipulator::kAutoScroll, nullptr);
         }, true},
        {"select", [](GViewer* v, const UPoint& p) { return new GSelectManipulator(v, p, nullptr); }, true},
        {"move", [](GViewer* v, const UPoint& p) { return new GMoveManipulator(v, p, 1, URect(10, 10, 30, 30)); },
         true},
        {"size", [](GViewer* v, const UPoint& p) {
             return new GSizeManipulator(v, p, GSizeManipulator::kRightEdge, URect(10, 10, 30, 30), URect(), nullptr);
         }, true},
        {"line", [](GViewer* v, const UPoint& p) { return new GLineManipulator(v, p); }, true},
    };
    UValue* across = keptValue(0, 1000, 0, nullptr, 0);
    UValue* down = keptValue(0, 1000, 0, nullptr, 0);
    auto* scroller = add(new ScrollingView(URect(10, 10, 210, 160), across, down));
    // The viewer is 400 by 300 inside a scroller of 200 by 150. A point such as 250, 20 therefore
    // lies within the viewer but 50 beyond the visible part, which is what should set off
    // scrolling.
    auto* v = new NotingViewer(URect(0, 0, 400, 300));
    auto* source = new TestSource;
    v->setManipulator(source);
    // The loop below still uses source, so this relies on the viewer holding a reference of its
    // own.
    source->release();
    scroller->addSubview(v);
    ASSERT_TRUE(plat::win::pump_until_idle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source->make = c.make;
        // The position is shared by all cases. Without the reset, a scroll from the case before
        // would make this one look as if it had scrolled.
        across->setValue(0);
        gesture(v, UPoint(30, 20), {UPoint(100, 20), UPoint(250, 20)});
        EXPECT_EQ(across->getValue() > 0, c.scrolls) << across->getValue();
        // The gesture stays at y 20, inside the visible height, so only the across position may
        // move.
        EXPECT_EQ(down->getValue(), 0);
        // Some of these gestures send an action and others send none, so whatever was collected is
        // released before the next case.
        for (GAction* action : v->actions)
            action->release();
        v->actions.clear();
    }
}

// A range: its objects are made by the viewer on request.
class RangeSelection : public GSelectionList {
public:
    using GSelectionList::GSelectionList;
    // A range names no objects of its own, so the drag has to ask the viewer for them with a
    // CreateRangeObjects message.
    int32_t getKind() const override { return kRange; }
};

// A viewer with a range selection that makes two objects per request when it answers 1.
class RangeViewer : public NotingViewer {
public:
    using NotingViewer::NotingViewer;
    // Gives the viewer the range selection in place of the usual list; the test checks the kind
    // before it drags.
    GSelection* createSelection() override { return new RangeSelection(this); }
    int32_t handleMessage(FMessage& message) override
    {
        if (message.isNamed("CreateRangeObjects")) {
            auto* container = static_cast<CmContainer*>(message.getObject("Container"));
            // The container gets the addresses of this viewer's own members, so the viewer has to
            // outlive the drag. The objects are added whatever the answer is, which lets the test
            // vary the answer alone.
            container->add(&made[0]);
            container->add(&made[1]);
            return answer;
        }
        return NotingViewer::handleMessage(message);
    }
    UPoint made[2];
    int32_t answer = 1;
};

TEST_F(ManipulatorTest, ADraggedRangeDropsTheObjectsItsViewerMakes)
{
    NotingViewer* other = viewer(URect(230, 10, 380, 160));
    auto* v = new RangeViewer(URect(10, 10, 210, 160));
    auto* source = new TestSource;
    source->make = [](GViewer* viewer, const UPoint& p) {
        return new GDragManipulator(viewer, p, URect(10, 10, 40, 40));
    };
    v->setManipulator(source);
    source->release();
    add(v);
    // If createSelection were not used, the drag would never ask for range objects and the test
    // would prove nothing.
    ASSERT_EQ(v->getSelection()->getKind(), GSelection::kRange);
    const plat::win::Point target = screenOf(other, 20, 30);
    const plat::win::Point from = screenOf(v, 15, 15);
    const UPoint over(target.x - from.x + 15, target.y - from.y + 15);
    // Only an answer of exactly 1 means the container holds the objects.
    v->answer = 2;
    gesture(v, UPoint(15, 15), {over});
    EXPECT_TRUE(other->drops.empty());
    v->answer = 1;
    gesture(v, UPoint(15, 15), {over});
    ASSERT_EQ(other->drops.size(), 1u);
    // 2 is the number of points the viewer put into the container.
    EXPECT_EQ(other->drops[0], std::make_pair(UPoint(20, 30), int32_t(2)));
}

// A view viewer that turns a gesture's "Move" into its own move by "Offset".
class MovingViewer : public NotingViewer {
public:
    using NotingViewer::NotingViewer;
    int32_t handleMessage(FMessage& message) override
    {
        auto* action = dynamic_cast<GAction*>(message.getObject("Action"));
        // Three conditions pick the action: it is being performed, it has a Destination, and it
        // has no Offset yet. The last keeps a redo from adding the attribute again, and a size
        // action, which has no Destination, passes through untouched.
        if (message.hasId(GAction::kPerform) && action != nullptr && action->getAttribute("Offset") == nullptr &&
            action->getAttribute("Destination") != nullptr) {
            // A copy, because the subtraction below would otherwise change the Destination kept in
            // the action, which the test reads afterwards.
            UPoint to = *static_cast<UPoint*>(action->getAttribute("Destination"));
            to -= *static_cast<UPoint*>(action->getAttribute("Origin"));
            // The offset is the way from Origin to Destination: 40, 35 less 10, 20 gives 30, 15.
            action->addAttribute("Offset", new UPoint(to), true);
        }
        return NotingViewer::handleMessage(message);
    }
};

TEST_F(ManipulatorTest, AMoveDragsTheSelectionsOutlineAndIsUndoneThroughTheHistory)
{
    auto* v = new MovingViewer(URect(10, 10, 210, 160));
    auto* source = new TestSource;
    source->make = [](GViewer* viewer, const UPoint& p) {
        return new GMoveManipulator(viewer, p, viewer->getSelection());
    };
    v->setManipulator(source);
    source->release();
    add(v);
    a_ = v->addItem(URect(10, 10, 30, 30));
    b_ = v->addItem(URect(50, 20, 80, 40));
    selectAB(v);
    ASSERT_TRUE(plat::win::pump_until_idle());
    watchScreen(v);
    // The selection's rectangle starts at 10, 10; the press at 20, 20 is 10 right of it.
    gesture(v, UPoint(20, 20), {UPoint(35, 28), UPoint(50, 35)});
    GAction* move = only(*v);
    ASSERT_NE(move, nullptr);
    EXPECT_STREQ(move->getName().text(), "Move");
    // The anchor pairs the selection's left edge with the pointer's y: x 10 from the rectangle, y
    // 20 from the press.
    EXPECT_EQ(pointOf(move, "Origin"), UPoint(10, 20));
    // The pointer's x keeps its distance of 10 from the left edge: 50 becomes 40, while y 35 is
    // taken as it is.
    EXPECT_EQ(pointOf(move, "Destination"), UPoint(40, 35));
    EXPECT_EQ(move->getIntAttribute("LightCopy"), 0);
    EXPECT_EQ(v->feedback.front(), (Report{1, UPoint(10, 20)}));
    EXPECT_EQ(v->feedback.back(), (Report{3, UPoint(40, 35)}));
    EXPECT_GT(changedScreens_, 0);
    EXPECT_EQ(pixels(v, v->getLocalBounds()), before_) << "the outline is gone";
    // Both items move by the same 30, 15: a_ from 10, 10 to 40, 25 and b_ from 50, 20 to 80, 35.
    EXPECT_EQ(a_->getFrame(), URect(40, 25, 60, 45));
    EXPECT_EQ(b_->getFrame(), URect(80, 35, 110, 55));
    gActionProcessor->undo();
    EXPECT_EQ(a_->getFrame(), URect(10, 10, 30, 30));
    EXPECT_EQ(b_->getFrame(), URect(50, 20, 80, 40));
    gActionProcessor->redo();
    EXPECT_EQ(a_->getFrame(), URect(40, 25, 60, 45));
    // Puts the items back, since every case below expects the origin 10, 20.
    gActionProcessor->undo();

    // One run of the gesture from the press at 20, 20: the keys held during it, the points passed
    // through, and the action expected.
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::vector<UPoint> through;
        const char* name;
        int32_t lightCopy;
        UPoint destination;
    };
    // Destinations follow the same shift of 10 in x: a pointer at 30, 30 gives 20, 30. In the last
    // case x 2 would give -8 and is held at 0. A gesture without any movement still sends a Move,
    // to its own origin.
    const std::vector<Case> cases = {
        {"ends where it started", {}, {}, "Move", 0, UPoint(10, 20)},
        {"Alt copies", {Vk::Menu}, {UPoint(30, 30)}, "Duplicate", 0, UPoint(20, 30)},
        {"Ctrl copies lightly", {Vk::Control}, {UPoint(30, 30)}, "Duplicate", 1, UPoint(20, 30)},
        {"both", {Vk::Control, Vk::Menu}, {UPoint(30, 30)}, "Duplicate", 1, UPoint(20, 30)},
        {"the left edge stays at 0", {}, {UPoint(2, 20)}, "Move", 0, UPoint(0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (GAction* action : v->actions)
            action->release();
        v->actions.clear();
        // The events are scripted ahead with rising times: the keys at t, the press one later,
        // then each move 10 after the one before.
        uint32_t t = soon(5);
        for (uint16_t vk : c.keys)
            holdKeys(t, {vk});
        plat::win::script_move(t + 1, screenOf(v, 20, 20));
        plat::win::script_button(t + 1, 1, true);
        t += 1;
        for (const UPoint& p : c.through)
            plat::win::script_move(t += 10, screenOf(v, p.x, p.y));
        plat::win::script_button(t + 10, 1, false);
        // The keys go up long after the button, which is released at t + 10, so they are still
        // down when the gesture ends and the name of the action is decided.
        for (uint16_t vk : c.keys)
            plat::win::script_key(t + 1000, vk, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
        GAction* action = only(*v);
        ASSERT_NE(action, nullptr);
        EXPECT_STREQ(action->getName().text(), c.name);
        EXPECT_EQ(action->getIntAttribute("LightCopy"), c.lightCopy);
        EXPECT_EQ(pointOf(action, "Origin"), UPoint(10, 20));
        EXPECT_EQ(pointOf(action, "Destination"), c.destination);
        // A Move has shifted the items, and the next case needs them at their starting place.
        if (std::string(c.name) == "Move")
            gActionProcessor->undo();
    }
    for (GAction* action : v->actions)
        action->release();
    v->actions.clear();

    // Shift after a sideways move keeps y at the anchor; let go, the direction is free again.
    gestureWithShift(v, UPoint(20, 20), {UPoint(60, 25), UPoint(-1, 1), UPoint(70, 60)});
    ASSERT_NE(only(*v), nullptr);
    // From 20, 20 to 60, 25 is 40 across and 5 down, so Shift locks y at 20. The last x of 70 less
    // the 10 gives 60.
    EXPECT_EQ(pointOf(only(*v), "Destination"), UPoint(60, 20));
    // Undone so that the second Shift gesture starts from the same anchor.
    gActionProcessor->undo();
    only(*v)->release();
    v->actions.clear();
    gestureWithShift(v, UPoint(20, 20), {UPoint(60, 25), UPoint(-1, 1), UPoint(70, 60), UPoint(-1, 0), UPoint(80, 70)});
    ASSERT_NE(only(*v), nullptr);
    // With Shift up again y follows the pointer to 70, and x is 80 less 10.
    EXPECT_EQ(pointOf(only(*v), "Destination"), UPoint(70, 70));

    // A given rectangle moves instead of the selection; flags set beforehand hold.
    GMoveManipulator fixed(v, UPoint(40, 40), 1, URect(30, 30, 50, 50));
    fixed.setVerticalOnly(true);
    EXPECT_TRUE(fixed.isVerticalOnly());
    EXPECT_FALSE(fixed.isHorizontalOnly());
    // No button is down, so this ends at once, and the start and current points below are equal.
    // They follow the same rule: x 30 from the rectangle's left edge, y 40 from the press.
    EXPECT_TRUE(fixed.track());
    UPoint p;
    fixed.getStartPoint(p);
    EXPECT_EQ(p, UPoint(30, 40));
    fixed.getCurrentPoint(p);
    EXPECT_EQ(p, UPoint(30, 40));
}

TEST_F(ManipulatorTest, ASizeGestureDragsAnEdgeWithinTheLimit)
{
    // The factory holds limit and flags by reference and reads them at each press, so a case
    // changes them without a new viewer. A default rectangle sets no limit: the first gesture
    // takes the edge to 50 unhindered.
    URect limit;
    int32_t flags = GSizeManipulator::kRightEdge;
    // -1 is a value no case expects, so a gesture that never reports its end is noticed.
    int32_t delta = -1;
    NotingViewer* v = itemViewer([&](GViewer* viewer, const UPoint& p) {
        return new GSizeManipulator(viewer, p, flags, URect(10, 10, 30, 30), limit, a_);
    });
    v->onFeedback = [&delta](GManipulator* m, const UPoint&) {
        // Read at the end report, while the manipulator still exists; it is not reachable after
        // the gesture.
        if (m->getState() == GManipulator::kEnd)
            delta = static_cast<GSizeManipulator*>(m)->deltaX();
    };
    gesture(v, UPoint(30, 20), {UPoint(40, 25), UPoint(50, 28)});
    GAction* size = only(*v);
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->getName().text(), "Size");
    // Only the right edge follows the pointer, from 30 to 50. The pointer's y of 28 changes
    // nothing in the rectangle, though the feedback still reports it.
    EXPECT_EQ(rectOf(size, "NewSize"), URect(10, 10, 50, 30));
    EXPECT_EQ(rectOf(size, "OldSize"), URect(10, 10, 30, 30));
    EXPECT_EQ(size->getAttribute("Object"), a_);
    EXPECT_EQ(size->getIntAttribute("Alternative"), 0);
    EXPECT_EQ(size->getIntAttribute("SizeSelection"), 0);
    EXPECT_EQ(delta, 20);
    EXPECT_EQ(v->feedback.back(), (Report{3, UPoint(50, 28)}));

    // Besides the input, a case says whether an action is sent at all. newSize counts only when it
    // is, but delta is checked every time.
    struct Case {
        const char* what;
        int32_t flags;
        URect limit;
        std::vector<uint16_t> keys;
        std::vector<UPoint> through;
        bool sent;
        URect newSize;
        int32_t delta;
    };
    // The limit's right side of 40 stops a pointer at 90, so the delta is 10, not 60. The left
    // edge goes from 10 towards -20 and stops at 5, a delta of -5. With the edge back where it
    // began, or with only the top edge flagged, the delta is 0 and nothing is sent.
    const std::vector<Case> cases = {
        {"back on the starting edge", GSizeManipulator::kRightEdge, URect(), {}, {UPoint(60, 20), UPoint(30, 20)},
         false, URect(), 0},
        {"the limit stops the edge", GSizeManipulator::kRightEdge, URect(0, 0, 40, 100), {}, {UPoint(90, 20)}, true,
         URect(10, 10, 40, 30), 10},
        {"the left edge", GSizeManipulator::kLeftEdge, URect(5, 0, 100, 100), {Vk::Control}, {UPoint(-20, 20)}, true,
         URect(5, 10, 30, 30), -5},
        {"no edge of x", GSizeManipulator::kTopEdge, URect(), {}, {UPoint(90, 90)}, false, URect(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (GAction* action : v->actions)
            action->release();
        v->actions.clear();
        // Must be set before the press, which is when the manipulator is made from them.
        flags = c.flags;
        limit = c.limit;
        delta = -1;
        std::vector<uint16_t> keys = c.keys;
        uint32_t t = soon(5);
        for (uint16_t vk : keys)
            holdKeys(t, {vk});
        // The press has to lie on the edge being dragged: x 10 for the left edge, 30 in the other
        // cases.
        plat::win::script_move(t + 1, screenOf(v, c.flags == GSizeManipulator::kLeftEdge ? 10 : 30, 20));
        plat::win::script_button(t + 1, 1, true);
        t += 1;
        for (const UPoint& p : c.through)
            plat::win::script_move(t += 10, screenOf(v, p.x, p.y));
        plat::win::script_button(t + 10, 1, false);
        for (uint16_t vk : keys)
            plat::win::script_key(t + 1000, vk, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_EQ(delta, c.delta);
        // An ASSERT, because the lines below index the list.
        ASSERT_EQ(v->actions.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(rectOf(v->actions[0], "NewSize"), c.newSize);
            // Only the left edge case holds a key, Ctrl, and that is what sets Alternative to 1.
            EXPECT_EQ(v->actions[0]->getIntAttribute("Alternative"), c.keys.empty() ? 0 : 1);
        }
    }
    for (GAction* action : v->actions)
        action->release();
    v->actions.clear();

    // Sizing the selection: one band per selected item, reported by the primary's.
    selectAB(v);
    flags = GSizeManipulator::kRightEdge | GSizeManipulator::kSizeSelection;
    limit = URect();
    // This also replaces the hook that fills delta, which is not needed any more.
    watchScreen(v);
    gesture(v, UPoint(30, 20), {UPoint(45, 20)});
    ASSERT_NE(only(*v), nullptr);
    // Two items are sized, yet one action goes out, with the rectangle given to the manipulator:
    // its right edge went from 30 to 45.
    EXPECT_EQ(rectOf(only(*v), "NewSize"), URect(10, 10, 45, 30));
    EXPECT_EQ(only(*v)->getIntAttribute("SizeSelection"), 1);
    EXPECT_GT(changedScreens_, 0);
    EXPECT_EQ(pixels(v, v->getLocalBounds()), before_);
}

TEST_F(ManipulatorTest, ALineIsReportedLeftToRightAndItsEndStaysVisible)
{
    NotingViewer* v = viewer(URect(10, 10, 210, 160), [](GViewer* viewer, const UPoint& p) {
        return new GLineManipulator(viewer, p);
    });
    watchScreen(v);
    gesture(v, UPoint(100, 50), {UPoint(70, 60), UPoint(40, 70)});
    GAction* line = only(*v);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->getName().text(), "LineManipulation");
    // The gesture ran from right to left, so its last point, 40, 70, becomes Start and the press
    // becomes End.
    EXPECT_EQ(pointOf(line, "Start"), UPoint(40, 70));
    EXPECT_EQ(pointOf(line, "End"), UPoint(100, 50));
    // Feedback keeps the order of the gesture: the press comes first, whichever side it is on.
    EXPECT_EQ(v->feedback.front(), (Report{1, UPoint(100, 50)}));
    EXPECT_EQ(v->feedback.back(), (Report{3, UPoint(40, 70)}));
    EXPECT_GT(changedScreens_, 0);
    EXPECT_EQ(pixels(v, v->getLocalBounds()), before_);
    line->release();
    v->actions.clear();

    // Beyond the visible area the end stops at its edge.
    gesture(v, UPoint(100, 50), {UPoint(500, 400)});
    ASSERT_NE(only(*v), nullptr);
    EXPECT_EQ(pointOf(only(*v), "Start"), UPoint(100, 50));
    // 500, 400 is held to the corner of the visible area, 200, 150. This time the press is the
    // left point and so stays Start.
    EXPECT_EQ(pointOf(only(*v), "End"), UPoint(200, 150));
    only(*v)->release();
    v->actions.clear();

    // Without movement nothing is sent.
    gesture(v, UPoint(100, 50), {});
    EXPECT_TRUE(v->actions.empty());
    // Never tracked: both ends are at the press from the beginning, so left and right can be asked
    // for before any movement.
    GLineManipulator m(v, UPoint(10, 10));
    EXPECT_EQ(m.leftPoint(), UPoint(10, 10));
    EXPECT_EQ(m.rightPoint(), UPoint(10, 10));
}

}  // namespace
}  // namespace viewertest
