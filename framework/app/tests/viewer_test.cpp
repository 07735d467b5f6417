// Viewers: the Edit tests and the page keys, arrow keys and lone modifier keys, the manipulator
// source and the one-gesture-at-a-time press, the editor link, and the view viewer's items
// and its undoable "Move".

#include <string>
#include <vector>
#include "framework/app/clipboard.h"
#include "framework/app/editor.h"
#include "framework/app/tests/viewer_test_support.h"
#include "framework/core/class_registry.h"

namespace viewertest {
namespace {

// A scroll view stand-in: a view of that kind that scrolls a page when it has the bar.
class PagingView : public UView, public UScrollHost {
public:
    PagingView(const URect& frame, bool canScroll) : UView(frame, "Scroller"), canScroll_(canScroll) {}
    // Claims the kind name "UScrollView" on top of UView's own kinds, so code that looks for a
    // scroll view by that name accepts this view although it derives only from UView and
    // UScrollHost.
    bool isKindOf(const char* kind) const override
    {
        return std::string(kind) == "UScrollView" || UView::isKindOf(kind);
    }
    void showFocusFrame(bool) override {}
    UValue* scrollPosition(int32_t) override { return nullptr; }
    int32_t scrollUnit(int32_t) const override { return 0; }
    // The direction is noted before the answer is given, so a refused page is recorded too. That
    // is how a test tells a view that was asked and could not scroll from one that was not asked.
    bool scrollPage(int32_t direction) override
    {
        pages.push_back(direction);
        return canScroll_;
    }
    std::vector<int32_t> pages;

private:
    bool canScroll_;
};

// Answers the "Navigation" message and notes it.
class NavigatingViewer : public GViewer {
public:
    NavigatingViewer() : GViewer(URect(0, 0, 50, 50), static_cast<FShared*>(nullptr)) {}
    // With answer set to 0 the message is still noted but counts as unanswered, which lets a test
    // watch what the viewer then does with the key. Messages of other names keep GViewer's
    // handling.
    int32_t handleMessage(FMessage& message) override
    {
        if (message.isNamed("Navigation")) {
            heard.push_back({message.getInt("Direction"), message.getInt("Modifiers")});
            return answer;
        }
        return GViewer::handleMessage(message);
    }
    std::vector<std::pair<int32_t, int32_t>> heard;
    int32_t answer = 1;
};

// Notes the manipulating calls.
class NotingEditor : public GEditor {
public:
    NotingEditor() : GEditor(URect(0, 0, 300, 200), 0) {}
    // GEditor's own version is not called, so the editor just records the sequence; one complete
    // gesture leaves {true, false}.
    void setManipulating(bool on) override { calls.push_back(on); }
    std::vector<bool> calls;
};

// Wraps a fresh action in a message of the given id and hands it straight to the viewer. The
// action's first reference is dropped only once the answer is in, so the action lasts through the
// call; whoever wants it longer must hold a reference.
int32_t ask(GViewer& viewer, int32_t id, const char* category, const char* name)
{
    auto* action = new GAction(category, name);
    FMessage message(id);
    message.addObject("Action", action);
    const int32_t answer = viewer.handleMessage(message);
    action->release();
    return answer;
}

// A manipulator that notes its track and, during it, presses into another viewer.
class NestingManipulator : public GManipulator {
public:
    NestingManipulator(GViewer* viewer, const UPoint& point, GViewer* other)
        : GManipulator(viewer, point, nullptr), other_(other) {}
    // Runs inside the outer viewer's press, so the mouseDown on the other viewer arrives while a
    // gesture is already under way. Without another viewer the nested answer is false.
    bool track() override
    {
        ++tracked;
        nestedAnswer = other_ != nullptr && other_->mouseDown(UPoint(1, 1));
        return true;
    }
    bool apply() override { return true; }
    GViewer* other_;
    // Static because the test never holds the manipulator itself, which is made inside the
    // source's callback. The count carries over between gestures, so a test must reset it first.
    inline static int tracked = 0;
    inline static bool nestedAnswer = false;
};

TEST_F(ViewerTest, EditTestsFollowSelectionAndClipboardAndPagesNeedAScrollViewAboveTheParent)
{
    GViewer viewer(URect(0, 0, 100, 100), static_cast<FShared*>(nullptr));
    UView item(URect(0, 0, 5, 5), "Item");
    struct Case {
        const char* category;
        const char* name;
        int32_t empty;
        int32_t selected;
    };
    // Each row gives the answer with an empty selection, then with one item selected. "Copy" goes
    // from 0 to 1 under "Edit" but stays 0 under "View", so the category counts as well as the
    // name.
    const Case cases[] = {
        {"Edit", "SelectAll", 1, 1}, {"Edit", "Copy", 0, 1},      {"Edit", "Cut", 0, 1},
        {"Edit", "Delete", 0, 1},    {"Edit", "SelectNone", 0, 1}, {"Edit", "Undo", 0, 0},
        {"View", "Copy", 0, 0},      {"View", "PageUp", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(viewer, GAction::kTest, c.category, c.name), c.empty) << c.category << "/" << c.name;
    viewer.getSelection()->add(&item);
    for (const Case& c : cases)
        EXPECT_EQ(ask(viewer, GAction::kTest, c.category, c.name), c.selected) << c.category << "/" << c.name;
    // A test message without an action is answered 0.
    FMessage bare(GAction::kTest);
    EXPECT_EQ(viewer.handleMessage(bare), 0);
    // The item is still selected here, so Paste depends on the clipboard alone: 0 while it is
    // empty, 1 once an object is in it.
    EXPECT_EQ(ask(viewer, GAction::kTest, "Edit", "Paste"), 0);
    gClipboard.addObject(new UPoint(1, 2));
    EXPECT_EQ(ask(viewer, GAction::kTest, "Edit", "Paste"), 1);
    gClipboard.clear();
    EXPECT_EQ(gClipboard.count(), 0);
    // The item is declared after the viewer and so destroyed before it. Emptying the selection
    // keeps the viewer from being left with an entry that no longer exists.
    viewer.getSelection()->removeAll();

    // Pages: only ancestors from the parent's parent on are asked, the first scroll view only.
    auto* outer = new PagingView(URect(0, 0, 300, 300), true);
    auto* inner = new PagingView(URect(0, 0, 200, 200), false);
    auto* parent = new PagingView(URect(0, 0, 150, 150), true);
    auto* paged = new GViewer(URect(0, 0, 100, 100), static_cast<FShared*>(nullptr));
    EXPECT_EQ(ask(*paged, GAction::kPerform, "View", "PageDown"), 0) << "no ancestors";
    outer->addSubview(inner);
    inner->addSubview(parent);
    parent->addSubview(paged);
    // PageUp arrives as direction -2. The inner view notes it and refuses, so the answer is 0
    // although both parent and outer could scroll. The category "Any" shows that paging goes by
    // the action's name.
    EXPECT_EQ(ask(*paged, GAction::kPerform, "Any", "PageUp"), 0) << "the nearest cannot scroll";
    EXPECT_EQ(inner->pages, (std::vector<int32_t>{-2}));
    EXPECT_TRUE(parent->pages.empty());
    EXPECT_TRUE(outer->pages.empty());
    // removeSubview leaves the view's reference with the caller, so the parent can be added
    // elsewhere at once, with the paged viewer still inside it.
    inner->removeSubview(parent);
    outer->addSubview(parent);  // now the grandparent is the scrolling one
    // A page that was scrolled is answered -1, not 1, so a caller must not test for a positive
    // answer.
    EXPECT_EQ(ask(*paged, GAction::kPerform, "Any", "PageDown"), -1);
    EXPECT_EQ(ask(*paged, GAction::kPerform, "Any", "PageUp"), -1);
    EXPECT_EQ(outer->pages, (std::vector<int32_t>{2, -2}));
    EXPECT_EQ(ask(*paged, GAction::kPerform, "Edit", "Copy"), 0);
    outer->release();
}

TEST_F(ViewerTest, ArrowsBecomeNavigationAndLoneModifiersReachTheSource)
{
    NavigatingViewer viewer;
    auto* source = new TestSource;
    viewer.setManipulator(source);
    struct Case {
        char character, code, modifiers;
        bool sent;
        bool consumed;
    };
    // Code 14 with Shift (1) is sent as the pair (14, 1) and consumed. Code 12 with 4 held, code
    // 13 with 2 held, code 15 and a plain character send nothing, and the key goes on.
    const Case cases[] = {
        {0, 11, 0, true, true}, {0, 14, 1, true, true},  {0, 12, 4, false, false}, {0, 13, 2, false, false},
        {0, 15, 0, false, false}, {'a', 0, 0, false, false},
    };
    for (const Case& c : cases) {
        viewer.heard.clear();
        EXPECT_EQ(viewer.keyDown(UKeyStroke(c.character, c.code, c.modifiers)), c.consumed) << int(c.code);
        EXPECT_EQ(viewer.heard.size(), c.sent ? 1u : 0u) << int(c.code);
        if (c.sent && !viewer.heard.empty())
            EXPECT_EQ(viewer.heard[0], std::make_pair(int32_t(c.code), int32_t(c.modifiers)));
    }
    viewer.answer = 0;
    EXPECT_FALSE(viewer.keyDown(UKeyStroke(0, 11, 0))) << "an unanswered navigation goes on";
    EXPECT_TRUE(source->moved.empty());
    // A lone Shift or Ctrl, down or up: the source looks at the pointer; the key goes on.
    EXPECT_FALSE(viewer.keyDown(UKeyStroke(0, 0, 1)));
    EXPECT_FALSE(viewer.keyUp(UKeyStroke(0, 0, 4)));
    EXPECT_FALSE(viewer.keyUp(UKeyStroke(0, 11, 0)));
    // Three strokes but two entries: the release of code 11 is not a lone modifier and leaves the
    // source alone.
    EXPECT_EQ(source->moved.size(), 2u);
    // A key carries no position, so the source is given the pointer's present place in the
    // viewer's own coordinates.
    EXPECT_EQ(source->moved[0], viewer.getMouseLocal());
    // Moves over the viewer go to the source too.
    EXPECT_FALSE(viewer.mouseMoved(UPoint(3, 4)));
    EXPECT_EQ(source->moved.back(), UPoint(3, 4));

    // Entering, the source's cursor goes to the controller with the viewer as its owner.
    source->giveCursor = true;
    EXPECT_TRUE(viewer.mouseEntered(UPoint(3, 4)));
    ASSERT_NE(the_controller->getCursor(), nullptr);
    EXPECT_EQ(the_controller->getCursorOwner(), &viewer);
    EXPECT_EQ(the_controller->getCursor()->refCount(), 1) << "the controller's reference only";
    // The viewer lives on this test's stack, so the controller must give up the cursor and its
    // owner before the viewer goes.
    the_controller->setCursor(nullptr, nullptr);

    // Replacing the source tells both; the viewer holds one reference.
    auto* other = new TestSource;
    // Two references: the test's own from creating it and the viewer's. Replacing the source drops
    // the viewer's and leaves 1.
    EXPECT_EQ(source->refCount(), 2);
    viewer.setManipulator(other);
    EXPECT_EQ(source->viewers, (std::vector<GViewer*>{&viewer, nullptr}));
    EXPECT_EQ(source->refCount(), 1);
    EXPECT_EQ(viewer.getManipulator(), other);
    {
        // The destructor lets the source go without telling it.
        NavigatingViewer short_lived;
        short_lived.setManipulator(other);
        // Three holders now: the test, the outer viewer and the short-lived one. One source may
        // serve several viewers at once.
        EXPECT_EQ(other->refCount(), 3);
    }
    EXPECT_EQ(other->refCount(), 2);
    // The two entries are the two viewers that took the source; a notice from the destructor would
    // have added a third.
    EXPECT_EQ(other->viewers.size(), 2u) << "not told at the destructor";
    viewer.setManipulator(nullptr);
    EXPECT_EQ(other->viewers.back(), nullptr);
    EXPECT_EQ(other->refCount(), 1);
    source->release();
    other->release();
}

TEST_F(ViewerTest, APressRunsOneGestureAtATimeAndTheSourceGetsWhatTheViewerLeaves)
{
    NotingEditor editor;
    // Made before the first viewer because that one's manipulator source captures it as the target
    // of the nested press.
    NotingViewer* second = viewer(URect(250, 10, 350, 110), [](GViewer* v, const UPoint& p) {
        return new GManipulator(v, p, nullptr);
    });
    NotingViewer* first = viewer(URect(10, 10, 210, 160), [second](GViewer* v, const UPoint& p) {
        return new NestingManipulator(v, p, second);
    });
    editor.addViewer(first);
    EXPECT_EQ(first->getEditor(), &editor);
    first->applies = false;
    NestingManipulator::tracked = 0;
    click(screenOf(first, 20, 20));
    EXPECT_EQ(NestingManipulator::tracked, 1);
    EXPECT_TRUE(NestingManipulator::nestedAnswer) << "swallowed while the gesture runs";
    // The nested press was answered true without the second viewer's source being asked for a
    // manipulator, so a swallowed press starts nothing.
    EXPECT_EQ(sourceOf(second)->made, 0);
    EXPECT_EQ(editor.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(first->applied, 1);
    EXPECT_EQ(sourceOf(first)->done, 1) << "the viewer did not take it";
    EXPECT_FALSE(GViewer::isManipulating());
    // The next press runs again; taken by the viewer, the source is not told.
    first->applies = true;
    click(screenOf(first, 20, 20));
    EXPECT_EQ(NestingManipulator::tracked, 2);
    EXPECT_EQ(sourceOf(first)->done, 1);
    // The editor is a local that goes when this test body ends. Both sides of the link are cut
    // first, so the viewer keeps no pointer to it.
    editor.removeViewer(first);
    first->setEditor(nullptr);

    // A source without a manipulator: not taken. Without a source: the subviews only.
    sourceOf(second)->make = {};
    EXPECT_FALSE(second->mouseDown(UPoint(5, 5)));
    EXPECT_EQ(sourceOf(second)->made, 1);
    // The state is shared by all viewers: left on after a press that started nothing, it would
    // make later presses in other viewers be swallowed too.
    EXPECT_FALSE(GViewer::isManipulating());
    NotingViewer plain(URect(0, 0, 100, 100));
    EXPECT_FALSE(plain.mouseDown(UPoint(5, 5)));
    EXPECT_FALSE(plain.mouseUp(UPoint(5, 5)));
    EXPECT_TRUE(plain.mouseExited(UPoint(5, 5)));
    EXPECT_TRUE(plain.mouseEntered(UPoint(5, 5)));
}

// Takes its viewer out of the window during the gesture, as a window closing meanwhile would.
class RemovingManipulator : public GManipulator {
public:
    using GManipulator::GManipulator;
    // removeSubview leaves the view's reference with the caller, and the release gives it up in
    // the middle of the gesture. Unless the viewer's mouseDown holds a reference of its own, the
    // viewer would be destroyed while that method is still running. The pointer must not be used
    // after the release.
    bool track() override
    {
        UView* viewer = getViewer();
        viewer->getParent()->removeSubview(viewer);
        viewer->release();
        return true;
    }
};

// The results are static so that they can be read after the viewer has been destroyed.
class CountedViewer : public NotingViewer {
public:
    using NotingViewer::NotingViewer;
    ~CountedViewer() override { ++gone; }
    bool applyManipulation(GManipulator* manipulator) override
    {
        appliedAlive = gone == 0;
        return NotingViewer::applyManipulation(manipulator);
    }
    inline static int gone = 0;
    inline static bool appliedAlive = false;
};

TEST_F(ViewerTest, AViewerLetGoDuringItsGestureLastsUntilTheGestureEnds)
{
    auto* v = new CountedViewer(URect(10, 10, 110, 110));
    // The test keeps its own reference to the source, so its counts can still be read once the
    // viewer has let it go.
    auto* source = new TestSource;
    source->make = [](GViewer* viewer, const UPoint& p) { return new RemovingManipulator(viewer, p, nullptr); };
    v->setManipulator(source);
    add(v);
    CountedViewer::gone = 0;
    // Pressed directly: nothing but the viewer itself holds it through the gesture.
    EXPECT_TRUE(v->mouseDown(UPoint(20, 20)));
    EXPECT_TRUE(CountedViewer::appliedAlive) << "the result reached the viewer before it went";
    // Exactly one destruction, already over when mouseDown returns. The test must not release v
    // again, since the manipulator gave up that reference.
    EXPECT_EQ(CountedViewer::gone, 1);
    EXPECT_EQ(source->done, 1);
    EXPECT_FALSE(GViewer::isManipulating());
    source->release();
}

TEST_F(ViewerTest, TheEditorLinkFollowsTheWindow)
{
    auto* editor = new NotingEditor;
    auto* v = new GViewer(URect(0, 0, 50, 50), static_cast<FShared*>(nullptr));
    editor->addSubview(v);
    // The editor is not opened as a window here, so the attach and detach notices are given by
    // hand with the editor as the window.
    v->attachToWindow(editor);
    EXPECT_EQ(v->getEditor(), editor);
    v->detachFromWindow(editor);
    EXPECT_EQ(v->getEditor(), nullptr);
    // In a window that is no editor the link stays empty.
    NotingViewer* inDialog = viewer(URect(0, 0, 50, 50));
    EXPECT_EQ(inDialog->getEditor(), nullptr);
    editor->release();

    EXPECT_STREQ(gClassRegistry->find("GViewer")->baseName(), "GView");
    EXPECT_STREQ(gClassRegistry->find("GViewViewer")->baseName(), "GViewer");
    CmObject* made = gClassRegistry->newInstance("GViewViewer");
    ASSERT_NE(made, nullptr);
    auto* plain = static_cast<GViewer*>(made);
    URect r(1, 2, 3, 4);
    // The object is a GViewViewer, whose overrides would answer an ordinary call. The qualified
    // calls reach GViewer's own versions, which know no items; selectionBounds still overwrites
    // the rectangle with zeros although it answers false.
    GViewer& base = *plain;
    EXPECT_FALSE(base.GViewer::selectionBounds(nullptr, r));
    EXPECT_EQ(r, URect(0, 0, 0, 0));
    EXPECT_EQ(base.GViewer::itemAt(UPoint(1, 1)), nullptr);
    EXPECT_FALSE(base.GViewer::getItemRect(plain, r));
    made->release();
}

TEST_F(ViewerTest, ViewViewerItemsAreItsSubviews)
{
    NotingViewer* v = viewer(URect(10, 10, 210, 160));
    UView* a = v->addItem(URect(10, 10, 30, 30));
    UView* b = v->addItem(URect(50, 20, 80, 40));
    auto* inner = new UView(URect(2, 2, 8, 8), "Inner");
    b->addSubview(inner);
    EXPECT_EQ(v->itemAt(UPoint(100, 100)), nullptr) << "an empty spot";
    EXPECT_EQ(v->itemAt(UPoint(15, 15)), a);
    // The inner view's frame is relative to b: (2, 2, 8, 8) inside b at (50, 20) covers 52 to 58
    // across and 22 to 28 down, which holds (54, 24).
    EXPECT_EQ(v->itemAt(UPoint(54, 24)), inner) << "the deepest";
    CmLinkedList found;
    EXPECT_FALSE(v->itemsInRect(URect(100, 100, 120, 120), &found));
    // Overlap is enough: a and b both reach below 25 and are still found. The inner view is
    // touched too but not listed, because only direct subviews count here, unlike in itemAt.
    EXPECT_TRUE(v->itemsInRect(URect(0, 0, 200, 25), &found));
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(found.at(0), a);
    EXPECT_EQ(found.at(1), b);
    URect r;
    EXPECT_TRUE(v->getItemRect(b, r));
    EXPECT_EQ(r, URect(50, 20, 80, 40));
    UPoint notAView;
    r.set(1, 1, 1, 1);
    EXPECT_FALSE(v->getItemRect(&notAView, r));
    EXPECT_FALSE(v->getItemRect(nullptr, r));
    // Both refusals leave the caller's rectangle as it was.
    EXPECT_EQ(r, URect(1, 1, 1, 1));
    CmLinkedList none;
    EXPECT_TRUE(v->selectionBounds(&none, r));
    // An empty list still answers true, with an inverted rectangle whose left lies right of its
    // right edge. A true answer alone therefore does not mean usable bounds.
    EXPECT_EQ(r, URect(100000, 100000, -100000, -100000));
    EXPECT_TRUE(v->selectionBounds(&found, r));
    EXPECT_EQ(r, URect(10, 10, 80, 40));
    // Hiliting takes the viewer's own selection.
    v->getSelection()->add(b);
    EXPECT_TRUE(v->hiliteSelection(nullptr));
    EXPECT_FALSE(a->isHilited());
    EXPECT_TRUE(b->isHilited());
    EXPECT_TRUE(v->unhiliteSelection(nullptr));
    EXPECT_FALSE(b->isHilited());
}

TEST_F(ViewerTest, AMoveOfTheViewViewerIsDoneUndoneAndRedone)
{
    NotingViewer* v = viewer(URect(10, 10, 210, 160));
    UView* a = v->addItem(URect(10, 10, 30, 30));
    UView* b = v->addItem(URect(50, 20, 80, 40));
    v->getSelection()->add(a);
    v->getSelection()->add(b);
    auto* move = new GAction("Edit", "Move");
    move->addAttribute("Offset", new UPoint(5, -3), true);
    FMessage perform(GAction::kPerform);
    perform.addObject("Action", move);
    // The action carries only an offset; the views come from the selection. With (5, -3), a goes
    // from (10, 10, 30, 30) to (15, 7, 35, 27).
    EXPECT_EQ(v->handleMessage(perform), 1);
    move->release();
    EXPECT_EQ(a->getFrame(), URect(15, 7, 35, 27));
    EXPECT_EQ(b->getFrame(), URect(55, 17, 85, 37));
    // The test has already released the action, so the history holds a reference of its own.
    ASSERT_NE(gActionProcessor->lastUndoable(), nullptr);
    EXPECT_EQ(gActionProcessor->lastUndoable()->getTarget(), v);
    // Views leaving the selection later do not change what the action moves.
    v->getSelection()->removeAll();
    gActionProcessor->undo();
    EXPECT_EQ(a->getFrame(), URect(10, 10, 30, 30));
    EXPECT_EQ(b->getFrame(), URect(50, 20, 80, 40));
    gActionProcessor->redo();
    EXPECT_EQ(a->getFrame(), URect(15, 7, 35, 27));

    // Missing attributes: -1 and nothing moves; no action: 0.
    struct Case {
        bool views, offset;
        int32_t answer;
    };
    // Each case leaves out one of the two attributes. The offset of 100 by 100 would show plainly
    // in a's frame if a move ran after all.
    for (const Case& c : {Case{true, false, -1}, Case{false, true, -1}}) {
        auto* bad = new GAction("Edit", "Move");
        if (c.views) {
            auto* list = new CmLinkedList;
            list->add(a);
            bad->addAttribute("Views", list, true);
            list->release();
        }
        if (c.offset)
            bad->addAttribute("Offset", new UPoint(100, 100), true);
        FMessage doIt(GAction::kDo);
        doIt.addObject("Action", bad);
        EXPECT_EQ(v->handleMessage(doIt), c.answer);
        bad->release();
    }
    EXPECT_EQ(a->getFrame(), URect(15, 7, 35, 27));
    FMessage bare(GAction::kRedo);
    EXPECT_EQ(v->handleMessage(bare), 0);

    // The history forgets the viewer's moves when it goes.
    host_->removeSubview(v);
    v->release();
    // A move left in the history would name a destroyed viewer as its target, and the next undo
    // would reach for it.
    EXPECT_EQ(gActionProcessor->lastUndoable(), nullptr);
}

}  // namespace
}  // namespace viewertest
