// The surround panner over the default graph of fake engine buffers; its window on the
// headless desktop.
#include "mixer/surround_panner.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "audio/tests/allocation_count.h"
#include "framework/ui/controls/joy_pad.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/tests/input_test_support.h"
#include "framework/ui/values/int_value.h"
#include "mixer/operator_entry_list.h"
#include "mixer/surround_display.h"
#include "mixer/tests/graph_fixture.h"
#include "platform/win/host/headless.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace {

// Collects the gains in output order, so that one comparison covers all five.
std::array<float, 5> gains_of(const AOpSurround& p)
{
    std::array<float, 5> g{};
    for (int32_t i = 0; i < 5; ++i) g[size_t(i)] = p.gain(i);
    return g;
}

TEST(SurroundPanner, GainsFollowThePosition)
{
    AOpSurround fresh;
    EXPECT_STREQ(fresh.name(), "Unknown");
    // The position is already x 0.5, y 0, for which the first case below expects a centre of 1.
    // The centre gain appears only once setParameter has worked the gains out.
    EXPECT_EQ(gains_of(fresh), (std::array<float, 5>{0.5f, 0.5f, 0.0f, 0.0f, 0.0f})) << "centre 0 until a parameter is set";
    EXPECT_EQ(fresh.parameterCount(), 3);
    EXPECT_EQ(fresh.programCount(), 1);
    struct Case {
        float x, y;
        std::array<float, 5> gains;   // front left, front right, centre, rear left, rear right
    };
    // The table fits these products: front left (1 - x)(1 - y), front right x(1 - y), rear left (1
    // - x)y, rear right xy, and centre (1 - |2x - 1|)(1 - y). For x 0.25, y 0 that gives 0.75,
    // 0.25, 0, 0 and a centre of 0.5. The four corner gains add up to 1 at every position, and the
    // centre comes on top.
    const Case cases[] = {
        {0.5f, 0.0f, {0.5f, 0.5f, 1.0f, 0.0f, 0.0f}},   {0.0f, 0.0f, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f}},   {0.25f, 0.0f, {0.75f, 0.25f, 0.5f, 0.0f, 0.0f}},
        {0.75f, 0.0f, {0.25f, 0.75f, 0.5f, 0.0f, 0.0f}}, {0.5f, 1.0f, {0.0f, 0.0f, 0.0f, 0.5f, 0.5f}},
        {0.3f, 1.0f, {0.0f, 0.0f, 0.0f, 0.7f, 0.3f}},   {0.5f, 0.5f, {0.25f, 0.25f, 0.5f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        AOpSurround p;
        p.setParameter(0, c.x);
        p.setParameter(1, c.y);
        const auto g = gains_of(p);
        for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(g[k], c.gains[k], 1e-6) << c.x << ", " << c.y << " output " << k;
        EXPECT_EQ(p.getParameter(0), c.x);
        EXPECT_EQ(p.getParameter(1), c.y);
    }
    AOpSurround p;
    // One parameter is set before the snapshot, so the gains have been worked out and a change by
    // z would show.
    p.setParameter(0, 0.2f);
    const auto before = gains_of(p);
    p.setParameter(2, 0.9f);
    // Index 7 is outside the three parameters and is ignored; reading index 3 gives 0.
    p.setParameter(7, 0.9f);
    EXPECT_EQ(gains_of(p), before) << "z changes nothing audible";
    EXPECT_FLOAT_EQ(p.getParameter(2), 0.9f);
    EXPECT_EQ(p.getParameter(3), 0.0f);
}

TEST(SurroundPanner, InsertsOnceAndCopiesItsPosition)
{
    AOpSurround templ("Surround");
    EXPECT_FALSE(templ.isInserted());
    EXPECT_EQ(templ.inputNode(0), nullptr) << "a template has no nodes";
    // The template leaves the start position so the two ways of copying can be told apart:
    // makeInstance begins again at 0.5, while clone takes over the 0.1.
    templ.setParameter(0, 0.1f);
    AOperator* made = templ.makeInstance();
    ASSERT_NE(made, nullptr);
    auto* instance = static_cast<AOpSurround*>(made);
    EXPECT_TRUE(instance->isA("AOpSurround"));
    EXPECT_STREQ(instance->name(), "Surround");
    EXPECT_EQ(instance->getTemplate(), &templ);
    EXPECT_EQ(instance->getParameter(0), 0.5f) << "the start position, not the template's";
    EXPECT_EQ(instance->numInputs(), 2);
    EXPECT_EQ(instance->numOutputs(), 5);
    EXPECT_TRUE(instance->hasEditor());
    // makeInstance has inserted it already, so a second insert is refused and must not add another
    // set of nodes.
    EXPECT_FALSE(instance->insert());
    EXPECT_EQ(instance->numInputs(), 2) << "no further nodes";
    EXPECT_EQ(instance->numOutputs(), 5);
    // Outputs are numbered 0 to 4, and the index just past the end gives null.
    EXPECT_EQ(instance->outputNode(5), nullptr);

    std::unique_ptr<CmObject> copy(templ.clone());
    auto* c = static_cast<AOpSurround*>(copy.get());
    EXPECT_FLOAT_EQ(c->getParameter(0), 0.1f);
    EXPECT_EQ(gains_of(*c), gains_of(templ));
    // The instance belongs to the caller. It is deleted while templ, which it refers to, still
    // exists.
    delete instance;
}

class SurroundInGraph : public GraphTest {};

// Run directly: each output adds (input 0 + input 1) x its gain; equal inputs count twice.
TEST_F(SurroundInGraph, AddsTheSumOfItsInputsWithoutAllocatingAndIsNeverRunByTheContainer)
{
    AOperatorContainer& g = graph();
    auto* templ = new AOpSurround("Surround");
    // The template is handed to the global list, and this test does not delete it.
    operator_templates->add(templ);
    AOperator* added = g.addOperator(templ);
    ASSERT_NE(added, nullptr);
    auto* panner = static_cast<AOpSurround*>(added);
    EXPECT_TRUE(panner->isExcluded()) << "in the operator entry list";
    // Being excluded and being scheduled are separate: the panner gets its place in the order
    // although the container will not run it.
    g.rebuildOrder();
    EXPECT_TRUE(panner->isScheduled()) << "placed in the order";

    // Five inputs of other operators to feed, each starting at 1.
    std::vector<std::unique_ptr<AOperator>> sinks;
    for (int32_t k = 0; k < 5; ++k) {
        // Another panner serves as a sink merely for its input buffer; insert gives it the nodes
        // to connect to.
        sinks.push_back(std::make_unique<AOpSurround>("Sink"));
        ASSERT_TRUE(sinks.back()->insert());
        ASSERT_TRUE(panner->outputNode(k)->connect(sinks.back()->inputNode(0)));
    }
    panner->setParameter(0, 0.25f);
    panner->setParameter(1, 0.5f);
    // Called after the connections are made, because the panner is to write straight into the
    // sinks' input buffers, which are checked below.
    panner->rebindBuffers();
    // The sinks start at 1 and the inputs add up to 0.5 + 0.5 = 1, so each sink must end at 1 plus
    // the gain. For x 0.25, y 0.5 the front left gain is 0.375 and its sink ends at 1.375. An
    // output that overwrote its buffer would give 0.375.
    for (auto& s : sinks) fill(s->inputNode(0)->buffer(), 1.0f);
    fill(panner->inputNode(0)->buffer(), 0.5f);
    fill(panner->inputNode(1)->buffer(), 0.5f);
    // Read straight before the block, so that the setup's own allocations do not count.
    const uint64_t before = thread_allocations();
    EXPECT_TRUE(panner->processBlock(kTestBlock));
    EXPECT_EQ(thread_allocations(), before) << "the block allocates nothing";
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_TRUE(all_equal(sinks[size_t(k)]->inputNode(0)->buffer(), 1.0f + 1.0f * panner->gain(k))) << k;

    // The container's own block skips it.
    for (auto& s : sinks) fill(s->inputNode(0)->buffer(), 0.0f);
    // Switched on, so that being off cannot be the reason why the buffers stay at 0.
    panner->setOn(true);
    g.processBlock(kTestBlock);
    for (auto& s : sinks) EXPECT_TRUE(all_equal(s->inputNode(0)->buffer(), 0.0f));
    // The sinks are destroyed at the end of the test while the panner is still in the graph, so
    // the links are cut first.
    for (int32_t k = 0; k < 5; ++k) panner->outputNode(k)->disconnect(nullptr);
}

// The pictures as the start-up and shut-down hooks make and release them.
class SurroundDisplay : public toolkittest::ToolkitTest {
protected:
    void SetUp() override
    {
        toolkittest::ToolkitTest::SetUp();
        // Made once the toolkit is up, because views take their size from these pictures, and
        // released in TearDown before the toolkit goes.
        AOpSurroundView::makePictures();
    }
    void TearDown() override
    {
        AOpSurroundView::releasePictures();
        toolkittest::ToolkitTest::TearDown();
    }
};

TEST_F(SurroundDisplay, ThePadMovesThePannerAndTheWindowOpensOnce)
{
    AOpSurround templ("Surround");
    std::unique_ptr<AOperator> op(templ.makeInstance());
    ASSERT_NE(op, nullptr);
    // Set before the window opens, to show that the view starts from the panner's position and not
    // from the middle.
    op->setParameter(0, 0.25f);
    op->openEditor();
    // Lets the pending window messages run before the window is looked at.
    ASSERT_TRUE(plat::win::pump_until_idle());
    auto* display = dynamic_cast<AOpSurroundDisplay*>(op->editorWindow());
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(display->getName().getText(), "Surround Panner");
    AOpSurroundView* view = display->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getFrame(), URect(0, 0, 322, 282));
    UPoint client;
    display->getClientSize(client);
    EXPECT_EQ(client.x, 322);
    EXPECT_EQ(client.y, 282);
    EXPECT_STREQ(view->getName().getText(), "Surround");
    // The pad keeps a margin of 40 on each side: 322 - 40 = 282 and 282 - 40 = 242.
    EXPECT_EQ(view->pad()->getFrame(), URect(40, 40, 282, 242));
    ASSERT_NE(AOpSurroundView::picture(AOpSurroundView::kFullBackground), nullptr) ;
    EXPECT_EQ(AOpSurroundView::picture(AOpSurroundView::kFullBackground)->getWidth(), 322);
    EXPECT_EQ(AOpSurroundView::picture(AOpSurroundView::kFullHandle)->getWidth(), 12);
    EXPECT_NEAR(view->xValue()->getNormalized(), 0.25, 1e-4) << "the view starts at the panner's position";

    // 32767 is the top of the range, so y becomes 1 and the rear left gain (1 - 0.25) x 1 = 0.75.
    // The panner is checked only after flushChanges has passed the change on.
    view->yValue()->setValue(32767);
    the_controller->flushChanges();
    EXPECT_FLOAT_EQ(op->getParameter(1), 1.0f);
    EXPECT_NEAR(static_cast<AOpSurround*>(op.get())->gain(AOpSurround::kRearLeft), 0.75f, 1e-3);
    view->xValue()->setValue(0);
    the_controller->flushChanges();
    EXPECT_FLOAT_EQ(op->getParameter(0), 0.0f);

    op->openEditor();
    EXPECT_EQ(op->editorWindow(), display) << "one window";
    display->close();
    // The close has to run through the message loop before the panner's window pointer is checked.
    // The display and view pointers must not be used after this.
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(op->editorWindow(), nullptr) << "the panner forgets the window that went";
}

}  // namespace

namespace {

TEST_F(SurroundDisplay, ACompactViewSharesItsValuesAndOpensTheWindowOnADoubleClick)
{
    AOpSurround templ("Surround");
    std::unique_ptr<AOperator> op(templ.makeInstance());
    ASSERT_NE(op, nullptr);
    // The test holds one reference of its own, so a count above 1 shows that the view has taken
    // another.
    auto* x = new UIntValue(0, AOpSurroundView::kValueRange);
    // The empty rectangle leaves the size to the picture. Only x is passed in; y is null.
    auto* view = new AOpSurroundView(URect(0, 0, 0, 0), op.get(), true, x, nullptr);
    EXPECT_EQ(view->xValue(), x) << "the given value is shared";
    EXPECT_GT(x->refCount(), 1);
    EXPECT_EQ(view->getFrame().width(), 72) << "the compact picture's size";
    EXPECT_EQ(view->pad()->getFrame(), URect(4, 4, 68, 60));
    // The shared value was created at 0, so 0.5 shows that the view has set it from the panner's
    // position.
    EXPECT_NEAR(x->getNormalized(), 0.5, 1e-4);
    x->setValue(0);
    the_controller->flushChanges();
    EXPECT_EQ(op->getParameter(0), 0.0f);

    plat::win::script_move(soon(1), plat::win::Point{300, 300});
    ASSERT_TRUE(plat::win::pump_until_idle());
    // The first press is made directly; its release, the second press and the second release are
    // queued at 20, 60 and 80. mouseDown must take them all itself, which the pending count of 0
    // confirms.
    windowtest::press_button(1, true);
    the_controller->resetDoubleClick();
    plat::win::script_button(soon(20), 1, false);
    plat::win::script_button(soon(60), 1, true);
    plat::win::script_button(soon(80), 1, false);
    EXPECT_TRUE(view->mouseDown(UPoint(2, 2)));
    EXPECT_EQ(plat::win::script_pending(), 0u);
    plat::win::Message m;
    // Removes mouse messages still in the queue, so the next pump does not deliver them to a
    // window.
    while (plat::win::peek_message(m, {}, plat::win::Msg::MouseFirst, plat::win::Msg::MouseLast, plat::win::Pm::Remove)) {
    }
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_NE(dynamic_cast<AOpSurroundDisplay*>(op->editorWindow()), nullptr) << "the panner's window";
    // The view goes first and gives its reference back, which leaves only the test's own to
    // release.
    view->release();
    EXPECT_EQ(x->refCount(), 1) << "the view let its value go";
    x->release();
    op->editorWindow()->close();
    ASSERT_TRUE(plat::win::pump_until_idle());
}

}  // namespace
