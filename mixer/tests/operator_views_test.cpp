// The operator graph's diagram in a window on the headless desktop, over the default graph of
// fake engine buffers.
#include "mixer/operator_views.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/app/drag_pack.h"
#include "framework/ui/drawing/draw_port.h"
#include "audio/audio_links.h"
#include "audio/audio_system_links.h"
#include "mixer/mixer_entries.h"
#include "mixer/operator_graph_calls.h"
#include "mixer/tests/graph_fixture.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/window.h"
#include "framework/ui/tests/input_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace {

namespace pw = plat::win;

// Overrides the pure virtual TestBody so that this fixture can be built as a plain object, and
// makes its protected members public. OperatorViews can then hold it as a member and call its
// SetUp and TearDown by hand while deriving from the toolkit fixture.
struct Graph : GraphTest {
    void TestBody() override {}
    using GraphTest::graph;
    using GraphTest::SetUp;
    using GraphTest::TearDown;
};

class OperatorViews : public toolkittest::ToolkitTest {
protected:
    // Builds from the bottom up: toolkit, graph, then the window that shows the graph. The boxes
    // are laid out four to a row, so operator 0 sits at (10, 10) and operator 5 at (10 + 150 * 1,
    // 10 + 80 * 1) = (160, 90). Some tests below count on these positions.
    void SetUp() override
    {
        toolkittest::ToolkitTest::SetUp();
        g.SetUp();
        g.graph();
        // The tests find this template by name to add operators of their own. It is given the
        // address of the record in echo, a fixture member, which lives until after TearDown.
        operator_templates->add(new AOperator("Echo", &echo.record));
        // Boxes side by side, apart.
        for (int32_t i = 0; i < operator_container->operatorCount(); ++i)
            operator_container->operatorAt(i)->setPosition(10 + 150 * (i % 4), 10 + 80 * (i / 4));
        window = new AOperatorWindow(URect(0, 0, 640, 440));
        UPoint client;
        // The diagram gets the size of the client area, not the 640 by 440 asked for the whole
        // window.
        window->getClientSize(client);
        diagram = new AOperatorContainerView(URect(0, 0, client.x, client.y), operator_container);
        window->addSubview(diagram);
        window->show();
        ASSERT_TRUE(pw::pump_until_idle());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The window closes and its messages are pumped while the graph
        // its diagram shows still exists; only then do the graph and the toolkit go.
        window->close();
        pw::pump_until_idle();
        g.TearDown();
        toolkittest::ToolkitTest::TearDown();
    }
    pw::Point screen(const UPoint& diagramPoint)
    {
        // localToScreen changes its argument in place, so it works on a copy.
        UPoint p = diagramPoint;
        diagram->localToScreen(p);
        return pw::Point{p.x, p.y};
    }
    // Holds the left button from now on, moves to each point in turn and lets go; the handler
    // runs its own loop over the scripted input.
    void scriptDrag(const UPoint& from, std::vector<UPoint> path)
    {
        // Brings the pointer to the start and delivers that move before the button goes down, so
        // that it does not count as part of the drag.
        pw::script_move(soon(1), screen(from));
        ASSERT_TRUE(pw::pump_until_idle());
        windowtest::press_button(1, true);
        // Some tests press the same spot twice in a row; without the reset the second press could
        // pass for a double click.
        the_controller->resetDoubleClick();
        // After the double-click time, which a box waits out before it is dragged.
        uint32_t t = soon(pw::double_click_time() + 20);
        // The moves are 20 apart and the release follows 20 after the last one. With two points
        // and a start time T they come at T + 20 and T + 40, and the release at T + 60.
        for (const UPoint& p : path) pw::script_move(t += 20, screen(p));
        pw::script_button(t + 20, 1, false);
    }
    // After the handler's own loop: the press and release it tracked reach no window.
    void finishScript()
    {
        // Nothing may be left of the script: a handler that returned before the release would
        // leave entries pending, and these would disturb the next drag.
        EXPECT_EQ(pw::script_pending(), 0u);
        pw::Message m;
        // Takes the mouse messages off the queue without dispatching them. This has to come before
        // the pump below, which would deliver them.
        while (pw::peek_message(m, {}, pw::Msg::MouseFirst, pw::Msg::MouseLast, pw::Pm::Remove)) {
        }
        ASSERT_TRUE(pw::pump_until_idle());
    }
    AOperator* withFreeInput() const
    {
        for (int32_t i = 0; i < operator_container->operatorCount(); ++i) {
            AOperator* op = operator_container->operatorAt(i);
            if (op->numInputs() > 0 && !op->inputNode(0)->isConnected()) return op;
        }
        return nullptr;
    }
    // Looks at output 0 only and returns the first match in container order, or null if there is
    // none, which the callers assert against.
    AOperator* withConnectedOutput() const
    {
        for (int32_t i = 0; i < operator_container->operatorCount(); ++i) {
            AOperator* op = operator_container->operatorAt(i);
            if (op->numOutputs() > 0 && op->outputNode(0)->isConnected()) return op;
        }
        return nullptr;
    }
    // Reads the display itself, row by row with right and bottom excluded, so the result shows
    // what is really on the screen, including anything drawn straight onto it. Two readings of the
    // same rectangle can be compared element by element.
    std::vector<uint32_t> pixels(const URect& diagramRect)
    {
        std::vector<uint32_t> out;
        const plat::gfx::DcId dc = plat::gfx::dc_display();
        for (int32_t y = diagramRect.top; y < diagramRect.bottom; ++y)
            for (int32_t x = diagramRect.left; x < diagramRect.right; ++x) out.push_back(plat::gfx::get_pixel(dc, screen(UPoint(x, y))));
        return out;
    }

    Graph g;
    FakePlugin echo{"Echo", 1, 1};
    // TearDown closes whatever this points to, so a test that closes the window and opens another
    // must store the new one here.
    AOperatorWindow* window = nullptr;
    AOperatorContainerView* diagram = nullptr;
};

// The expected heights fit 8 plus 11 for each row of nodes, where the larger of the two counts
// decides: 2 inputs and 5 outputs give 8 + 11 * 5 = 63. The widths fit 17 plus 6 a letter but at
// least 32: "Echo" gives 17 + 24 = 41, while "ab" would give 29 and gets 32.
TEST(OperatorBox, SizeFollowsTheNameAndTheNodes)
{
    struct Case {
        const char* name;
        int32_t inputs, outputs, width, height;
    };
    for (const Case& c : {Case{"ab", 0, 0, 32, 8}, Case{"x", 1, 0, 32, 19}, Case{"Echo", 1, 2, 41, 30},
                          Case{"Surround", 2, 5, 65, 63}}) {
        AOperator op(c.name);
        op.createInputs(c.inputs);
        op.createOutputs(c.outputs);
        EXPECT_EQ(operator_box(&op, 5, 7), URect(5, 7, 5 + c.width, 7 + c.height)) << c.name;
    }
    AOperator op("Echo");
    op.createInputs(1);
    op.createOutputs(2);
    AOperatorView box(operator_box(&op, 0, 0), &op);
    // One subview per node, 1 input and 2 outputs; the name has no view of its own.
    ASSERT_EQ(box.subviewCount(), 3);
    // Inputs sit on the left edge and outputs on the right, 8 wide, so an output in a box 41 wide
    // starts at 41 - 8 = 33. The next node down is 11 lower, at 3 + 11 = 14.
    EXPECT_EQ(box.nodeViewOf(op.inputNode(0))->getFrame(), URect(0, 3, 8, 11));
    EXPECT_EQ(box.nodeViewOf(op.outputNode(0))->getFrame(), URect(33, 3, 41, 11));
    EXPECT_EQ(box.nodeViewOf(op.outputNode(1))->getFrame(), URect(33, 14, 41, 22));
}

TEST_F(OperatorViews, TheDiagramHasABoxPerOperatorAndRebuildsOnChange)
{
    EXPECT_EQ(diagram->subviewCount(), operator_container->operatorCount());
    EXPECT_EQ(diagram->builtCount(), operator_container->operatorCount());
    AOperator* first = operator_container->operatorAt(0);
    const UView* box = diagram->getFirstSubview();
    ASSERT_TRUE(box->isKindOf("AOperatorView"));
    EXPECT_EQ(static_cast<const AOperatorView*>(box)->op(), first);
    EXPECT_EQ(box->getFrame(), operator_box(first, 10, 10));

    operator_container->rebuildOrder();   // marks the graph changed
    first->setPosition(200, 300);
    // Moving an operator does not move its box by itself here; the draw notices the changed graph
    // and rebuilds. The first subview is then fetched again, because box dates from before the
    // rebuild.
    diagram->draw(diagram->getBounds());
    EXPECT_EQ(diagram->getFirstSubview()->getFrame(), operator_box(first, 200, 300)) << "rebuilt from the positions";
    EXPECT_FALSE(operator_container->takeChanged()) << "the diagram took the report";
}

TEST_F(OperatorViews, DropsOnlyOperatorsAndPlacesThemAtTheDropPoint)
{
    const int32_t before = operator_container->operatorCount();
    AOperator* echo = operator_templates->findByName("Echo");
    ASSERT_NE(echo, nullptr);
    auto* pack = new UDragPack(echo, nullptr, 0);
    EXPECT_TRUE(diagram->acceptsDrag(UPoint(50, 250), pack));
    EXPECT_TRUE(diagram->dragMoved(UPoint(50, 250), pack));
    // The result is a copy, not a move: the template stays in its list and a new operator joins
    // the container.
    EXPECT_EQ(diagram->drop(UPoint(50, 250), pack), UDragPack::kResultCopied);
    pack->release();
    ASSERT_EQ(operator_container->operatorCount(), before + 1);
    // New operators go to the end, so the old count is the index of the new one.
    AOperator* added = operator_container->operatorAt(before);
    int32_t x = 0, y = 0;
    added->getPosition(&x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 250);
    // No draw comes in between, so the drop itself has to bring the diagram up to date.
    EXPECT_EQ(diagram->getLastSubview()->getFrame(), operator_box(added, 50, 250));

    // A bare shared object is no operator. The drop is called although acceptsDrag said no, to
    // show that it makes the check itself.
    auto* other = new UDragPack(new FShared, nullptr, 0);
    EXPECT_FALSE(diagram->acceptsDrag(UPoint(50, 250), other));
    EXPECT_EQ(diagram->drop(UPoint(50, 250), other), UDragPack::kResultNothing);
    // The object is released through the pack, so this must come before the pack is released.
    other->getObjectDirect(0, "FShared")->release();
    other->release();
    EXPECT_EQ(operator_container->operatorCount(), before + 1);
}

TEST_F(OperatorViews, APressOnAConnectedNodeDisconnectsIt)
{
    AOperator* op = withConnectedOutput();
    ASSERT_NE(op, nullptr);
    ANodeView* node = diagram->findNodeView(op->outputNode(0));
    ASSERT_NE(node, nullptr);
    // No input is scripted here; the press alone has to break the connection.
    ASSERT_TRUE(diagram->mouseDown(diagram->nodeCentre(node)));
    EXPECT_FALSE(op->outputNode(0)->isConnected());
}

TEST_F(OperatorViews, ARubberBandConnectsTwoNodesOrLeavesNothing)
{
    AOperator* to = operator_container->addOperator(operator_templates->findByName("Echo"));
    ASSERT_NE(to, nullptr);
    to->setPosition(300, 200);
    // Marks the graph changed so that the draw below rebuilds the diagram; before that,
    // findNodeView could not find the nodes of the new operator.
    operator_container->rebuildOrder();
    diagram->draw(diagram->getBounds());
    AOperator* from = nullptr;
    for (int32_t i = 0; i < operator_container->operatorCount() && from == nullptr; ++i) {
        AOperator* op = operator_container->operatorAt(i);
        // Passes over the new operator, so that the connection made later joins two different
        // operators.
        if (op != to && op->numOutputs() > 0 && !op->outputNode(0)->isConnected()) from = op;
    }
    if (from == nullptr) {   // free one
        from = withConnectedOutput();
        ASSERT_NE(from, nullptr);
        from->outputNode(0)->disconnect(nullptr);
        operator_container->rebuildOrder();
        diagram->rebuild();
    }
    ASSERT_TRUE(pw::pump_until_idle());
    const UPoint press = diagram->nodeCentre(diagram->findNodeView(from->outputNode(0)));

    // Released on empty ground: nothing connected, and no line is left on the screen.
    const UPoint empty(press.x + 20, 400);
    // The two points can lie either way round, so each edge takes the smaller or larger
    // coordinate. The margin is one pixel on every side: from x 100 to 120 the band runs from 99
    // to 122 and, with the right edge excluded, covers columns 99 to 121.
    const URect band(std::min(press.x, empty.x) - 1, std::min(press.y, empty.y) - 1, std::max(press.x, empty.x) + 2,
                     std::max(press.y, empty.y) + 2);
    const std::vector<uint32_t> before = pixels(band);
    // The stop on the way makes the line move once before the release, so the picture is compared
    // after a line was replaced as well as after the last one. The script must be ready before
    // mouseDown, which returns only when the drag is over.
    scriptDrag(press, {UPoint(press.x + 10, 200), empty});
    ASSERT_TRUE(diagram->mouseDown(press));
    finishScript();
    EXPECT_FALSE(from->outputNode(0)->isConnected());
    EXPECT_EQ(pixels(band), before) << "the last line is erased";

    // Released on the free input: connected.
    const UPoint target = diagram->nodeCentre(diagram->findNodeView(to->inputNode(0)));
    scriptDrag(press, {UPoint((press.x + target.x) / 2, (press.y + target.y) / 2), target});
    ASSERT_TRUE(diagram->mouseDown(press));
    finishScript();
    EXPECT_EQ(from->outputNode(0)->connectedNode(0), to->inputNode(0));
}

TEST_F(OperatorViews, ADraggedBoxStopsAtTheLeftAndTopEdges)
{
    AOperator* op = operator_container->operatorAt(1);
    // The boxes follow the container's order, so the second subview belongs to operator 1.
    auto* box = static_cast<AOperatorView*>(diagram->subviewAfter(diagram->getFirstSubview()));
    ASSERT_EQ(box->op(), op);
    const URect start = box->getFrame();
    const UPoint inside(start.left + 15, start.top + 2);   // on the name, off the nodes
    // SetUp put the box at (160, 10), so the first move takes it to (130, 50), inside the diagram.
    // The second would take it to (-340, -490), and both coordinates must stop at 0.
    scriptDrag(inside, {UPoint(inside.x - 30, inside.y + 40), UPoint(inside.x - 500, inside.y - 500)});
    // The same spot as inside, now relative to the box, because the box's own mouseDown is called.
    UPoint local(15, 2);
    ASSERT_TRUE(box->mouseDown(local));
    finishScript();
    int32_t x = -1, y = -1;
    op->getPosition(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(box->getFrame(), operator_box(op, 0, 0));
}

}  // namespace

namespace {

TEST_F(OperatorViews, ADoubleClickOpensADisplayOnlyForAPlugInThatIsNoSend)
{
    AOperator* plugin = operator_container->addOperator(operator_templates->findByName("Echo"));
    ASSERT_NE(plugin, nullptr);
    AOperator* send = operator_container->addOperator(operator_templates->findByName("Echo"));
    ASSERT_NE(send, nullptr);
    // Both operators come from the same template; the send index is all that tells them apart.
    send->setSendIndex(0);
    plugin->setPosition(20, 300);
    send->setPosition(200, 300);
    operator_container->rebuildOrder();
    diagram->draw(diagram->getBounds());
    // The first press is made directly and handed to the box; its release and the whole second
    // click follow from the script at 20, 60 and 80. An ASSERT that fails in here leaves only the
    // lambda, not the test.
    const auto doubleClick = [&](AOperator* op) {
        UView* box = nullptr;
        for (UView* v = diagram->getFirstSubview(); v != nullptr; v = diagram->subviewAfter(v))
            if (static_cast<AOperatorView*>(v)->op() == op) box = v;
        ASSERT_NE(box, nullptr);
        UPoint at(box->getFrame().left + 15, box->getFrame().top + 2);
        pw::script_move(soon(1), screen(at));
        ASSERT_TRUE(pw::pump_until_idle());
        windowtest::press_button(1, true);
        the_controller->resetDoubleClick();
        pw::script_button(soon(20), 1, false);
        pw::script_button(soon(60), 1, true);
        pw::script_button(soon(80), 1, false);
        ASSERT_TRUE(box->mouseDown(UPoint(15, 2)));
        while (pw::script_pending() != 0) pw::pump_for(10);
        pw::Message m;
        while (pw::peek_message(m, {}, pw::Msg::MouseFirst, pw::Msg::MouseLast, pw::Pm::Remove)) {
        }
        ASSERT_TRUE(pw::pump_until_idle());
    };
    const size_t before = toolkittest::live_records();
    doubleClick(send);
    EXPECT_EQ(toolkittest::live_records(), before) << "a send opens the send effects window of the mixer, none here";
    int32_t x = 0, y = 0;
    send->getPosition(&x, &y);
    EXPECT_EQ(x, 200) << "not dragged";
    doubleClick(plugin);
    EXPECT_EQ(toolkittest::live_records(), before + 1) << "a display";
}

}  // namespace

namespace {

TEST_F(OperatorViews, TheOpeningCommandShowsTheGraphAndTheTemplates)
{
    window->close();
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(AOperatorWindow::open(), nullptr);
    // The audio menu's entry reaches the window through the links the mixer installs.
    struct Links {
        // The member initialisers below run before this body, so the copies hold the links as they
        // were before the mixer's were installed. The destructor puts them back even when a failed
        // ASSERT leaves the test early.
        Links() { install_mixer_links(); }
        ~Links()
        {
            audio_system_links = system;
            audio_links = audio;
            operator_graph_calls = graph;
        }
        AudioSystemLinks system = audio_system_links;
        AudioLinks audio = audio_links;
        OperatorGraphCalls graph = operator_graph_calls;
    } links;
    audio_system_links.operator_window();
    AOperatorWindow* opened = AOperatorWindow::open();
    ASSERT_NE(opened, nullptr);
    // The window from SetUp is closed already, so TearDown must be given this one to close.
    window = opened;
    EXPECT_EQ(AOperatorWindow::open(), opened);
    EXPECT_EQ(open_operator_window(), opened) << "activated, not made again";
    AOperatorContainerView* shown = nullptr;
    UMatrixView* list = nullptr;
    for (UView* v = opened->getFirstSubview(); v != nullptr; v = opened->subviewAfter(v)) {
        if (v->isKindOf("AOperatorContainerView")) shown = static_cast<AOperatorContainerView*>(v);
        if (v->isKindOf("UMatrixView")) list = static_cast<UMatrixView*>(v);
    }
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(shown->container(), operator_container);
    EXPECT_TRUE(shown->isShown()) << "a view made by name starts hidden";
    EXPECT_EQ(shown->subviewCount(), operator_container->operatorCount());
    // One row per template, among them the Echo that SetUp added, so row 0 exists for the
    // selection below.
    EXPECT_EQ(list->getRowCount(), operator_templates->count());
    auto* def = static_cast<AOperatorListView*>(list->getDefinition());
    ASSERT_TRUE(def->isKindOf("AOperatorListView"));
    EXPECT_EQ(def->list(), operator_templates);
    EXPECT_TRUE(def->selectRow(0));
}

}  // namespace
