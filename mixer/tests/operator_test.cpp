/*
 * These tests work on single operators and their nodes without a container, calling processBlock
 * directly. An output feeds one input at most, while an input sums any number of outputs in its
 * buffer. As no container clears inputs after a block, the tests do so themselves where old
 * contents would add up. The rest covers what depends on insertion: switching, replacing and
 * making instances from a template.
 */
#include "mixer/operator.h"

#include <xmmintrin.h>

#include "mixer/tests/graph_fixture.h"

namespace {

using Nodes = GraphTest;

// An inserted operator over a fake plug-in.
struct Op {
    // The operator refers to plugin.record, so plugin is declared first: it is then built before
    // the operator and destroyed after it.
    Op(const char* name, int32_t inputs, int32_t outputs, int32_t flags = 0, float gain = 1.0f, float offset = 0.0f)
        : plugin(name, inputs, outputs, flags, gain, offset), op(name, &plugin.record)
    {
        EXPECT_TRUE(op.insert());
    }
    FakePlugin plugin;
    AOperator op;
};

TEST_F(Nodes, AnOutputMovedToASecondInputLeavesTheFirst)
{
    Op a("A", 0, 1), b("B", 1, 1), c("C", 1, 1);
    ASSERT_TRUE(a.op.outputNode(0)->connect(b.op.inputNode(0)));
    // Connecting again needs no disconnect: the output drops B by itself, and both ends must
    // agree, B's input with no source and the output with a single target.
    ASSERT_TRUE(a.op.outputNode(0)->connect(c.op.inputNode(0)));
    EXPECT_EQ(b.op.inputNode(0)->connectionCount(), 0);
    EXPECT_EQ(b.op.inputNode(0)->firstSource(), nullptr);
    EXPECT_EQ(c.op.inputNode(0)->connectedNode(0), a.op.outputNode(0));
    EXPECT_EQ(a.op.outputNode(0)->target(), c.op.inputNode(0));
    EXPECT_EQ(a.op.outputNode(0)->connectionCount(), 1);
}

TEST_F(Nodes, TwoOutputsIntoOneInputAddAndAnUnconnectedOutputWritesTheScratchBuffer)
{
    Op a("A", 0, 1, 0, 1.0f, 1.0f), b("B", 0, 2, 0, 1.0f, 2.0f), c("C", 1, 1);
    AOperator::connect(&a.op, 0, &c.op, 0);
    AOperator::connect(&b.op, 0, &c.op, 0);
    ASSERT_EQ(c.op.inputNode(0)->connectionCount(), 2);
    EXPECT_EQ(c.op.inputNode(0)->connectedNode(1), b.op.outputNode(0)) << "sources kept in connection order";
    ASSERT_TRUE(a.op.processBlock(kTestBlock));
    ASSERT_TRUE(b.op.processBlock(kTestBlock));
    // Without inputs each plug-in delivers just its offset, so the shared input holds 1.0 + 2.0 =
    // 3.0.
    EXPECT_TRUE(all_equal(c.op.inputNode(0)->buffer(), 3.0f));
    EXPECT_TRUE(all_equal(operator_graph.scratchOutputBuffer, 2.0f)) << "B's output 1 feeds nothing";
    EXPECT_TRUE(all_equal(operator_graph.silentInputBuffer, 0.0f));

    c.op.inputNode(0)->clearBuffer();
    EXPECT_TRUE(all_equal(c.op.inputNode(0)->buffer(), 0.0f));
    // Only B's connections go; A stays as the one source. When B runs again, its 2.0 must not
    // reach the input cleared above.
    b.op.disconnectAll();
    EXPECT_EQ(c.op.inputNode(0)->connectionCount(), 1);
    ASSERT_TRUE(b.op.processBlock(kTestBlock));
    EXPECT_TRUE(all_equal(c.op.inputNode(0)->buffer(), 0.0f)) << "a disconnected output writes the scratch buffer";
}

TEST_F(Nodes, TwoInputsOrTwoOutputsAreNotConnected)
{
    Op a("A", 1, 1), b("B", 1, 1);
    EXPECT_FALSE(a.op.inputNode(0)->connect(b.op.inputNode(0)));
    EXPECT_FALSE(a.op.outputNode(0)->connect(b.op.outputNode(0)));
    // A refused connection must leave no half-made link, so both ends of both attempts are
    // checked.
    for (ANode* n : {a.op.inputNode(0), b.op.inputNode(0), a.op.outputNode(0), b.op.outputNode(0)})
        EXPECT_FALSE(n->isConnected());
    AOperator::connect(&a.op, 5, &b.op, 0);   // no output 5: nothing
    EXPECT_FALSE(b.op.inputNode(0)->isConnected());
}

TEST_F(Nodes, AStereoSendEffectGetsTheSendOnBothInputs)
{
    Op fx("Fx", 2, 2), sink("Sink", 2, 0);
    AOperator::connect(&fx.op, 0, &sink.op, 0);
    AOperator::connect(&fx.op, 1, &sink.op, 1);
    fill(fx.op.inputNode(0)->buffer(), 0.25f);
    fill(fx.op.inputNode(1)->buffer(), 0.5f);
    fx.op.setSendIndex(0);
    fx.op.processBlock(kTestBlock);
    // Input 1 holds 0.5, yet output 1 gives 0.25: with a send index set, the plug-in's second
    // input is read from the first one's buffer.
    EXPECT_TRUE(all_equal(sink.op.inputNode(1)->buffer(), 0.25f)) << "input 1 reads the send";
    // Outputs add to what is there, so without clearing the second run would give 0.25 + 0.5 =
    // 0.75. The inputs of the effect keep their values between the two runs.
    sink.op.inputNode(0)->clearBuffer();
    sink.op.inputNode(1)->clearBuffer();
    fx.op.setSendIndex(-1);
    fx.op.processBlock(kTestBlock);
    EXPECT_TRUE(all_equal(sink.op.inputNode(1)->buffer(), 0.5f)) << "input 1 is its own again";
}

TEST_F(Nodes, ReplacingAndAddingFollowTheRecordAndTheInsertion)
{
    Op replacing("R", 1, 1, canReplace, 2.0f), adding("A", 1, 1, 0, 2.0f), sink("S", 2, 0);
    AOperator::connect(&replacing.op, 0, &sink.op, 0);
    AOperator::connect(&adding.op, 0, &sink.op, 1);
    for (Op* o : {&replacing, &adding}) fill(o->op.inputNode(0)->buffer(), 1.0f);
    fill(sink.op.inputNode(0)->buffer(), 5.0f);
    fill(sink.op.inputNode(1)->buffer(), 5.0f);
    EXPECT_TRUE(replacing.op.setUseReplace(true));
    EXPECT_FALSE(adding.op.setUseReplace(true)) << "no processReplace without its flag";
    replacing.op.processBlock(kTestBlock);
    adding.op.processBlock(kTestBlock);
    // Both plug-ins turn 1.0 into 2.0. Replacing overwrites the 5.0 in the sink, adding gives 5.0
    // + 2.0 = 7.0.
    EXPECT_TRUE(all_equal(sink.op.inputNode(0)->buffer(), 2.0f));
    EXPECT_TRUE(all_equal(sink.op.inputNode(1)->buffer(), 7.0f));

    FakePlugin p("T", 1, 1, canReplace);
    AOperator notInserted("T", &p.record);
    // This record does allow replacing, so the refusal comes from the missing insertion alone.
    EXPECT_FALSE(notInserted.setUseReplace(true));
}

TEST_F(Nodes, APlugInThatChangesTheFloatingPointStateLeavesTheHostsAsItWas)
{
    Op changer("Changer", 1, 1);
    changer.plugin.record.processAdd = [](OrbPluginRecord*, float**, float**, int32_t) {
        // The mask covers the two rounding bits of the SSE control register; the others are kept.
        // If the change outlived the block, all later float arithmetic on this thread would round
        // toward zero.
        _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u);   // round toward zero
    };
    const FpControlState before = fp_control_state();
    ASSERT_TRUE(changer.op.processBlock(kTestBlock));
    const FpControlState after = fp_control_state();
    EXPECT_EQ(after.mxcsr, before.mxcsr);
    EXPECT_EQ(after.x87, before.x87);
}

TEST_F(Nodes, SwitchingActsOnInsertedOperatorsOnly)
{
    FakePlugin p("P", 1, 1);
    AOperator op("P", &p.record);
    // Attaching a record already tells the plug-in the sample rate and block size, before any
    // insertion. Activation waits until the operator is inserted and switched on.
    EXPECT_EQ(p.count(plugOpSetSampleRate), 1);
    EXPECT_EQ(p.count(plugOpSetBlockSize), 1);
    op.setOn(true);
    EXPECT_FALSE(op.isOn());
    EXPECT_EQ(p.count(plugOpSetActive), 0);
    ASSERT_TRUE(op.insert());
    EXPECT_FALSE(op.insert()) << "inserted once";
    // The record is fixed from insertion on, so a plug-in has to be attached before insert().
    EXPECT_FALSE(op.attachPlugin(&p.record)) << "no new record once inserted";
    fill(op.inputNode(0)->buffer(), 1.0f);
    op.setOn(true);
    EXPECT_TRUE(op.isOn());
    EXPECT_TRUE(p.active);
    EXPECT_TRUE(all_equal(op.inputNode(0)->buffer(), 0.0f)) << "switching clears the inputs";

    AOperator unnamed("");
    EXPECT_STREQ(unnamed.name(), "Unknown");
    EXPECT_FALSE(unnamed.processBlock(kTestBlock)) << "no plug-in, nothing processed";
    EXPECT_FALSE(unnamed.insert()) << "no plug-in to insert";
}

TEST_F(Nodes, ForeignBuffersAreKeptAndTheTablesFollowThem)
{
    Op a("A", 0, 1, 0, 1.0f, 1.0f), b("B", 1, 0);
    float engine[kTestBlock] = {};
    // The node borrows this array: connected outputs write straight into it. Keeping contents
    // turns clearBuffer into a no-op, so the 1.0 survives.
    b.op.inputNode(0)->setForeignBuffer(engine);
    b.op.inputNode(0)->setKeepContents(true);
    AOperator::connect(&a.op, 0, &b.op, 0);
    a.op.processBlock(kTestBlock);
    EXPECT_TRUE(all_equal(engine, 1.0f));
    b.op.inputNode(0)->clearBuffer();
    EXPECT_TRUE(all_equal(engine, 1.0f)) << "kept contents";
    EXPECT_FALSE(b.op.inputNode(0)->resizeBuffer()) << "a foreign buffer is not resized";
    // The node gives up the borrowed array for a buffer of its own, and the output connected
    // earlier must follow the new address. Had it kept the old one, the next block would raise the
    // array to 2.0.
    b.op.inputNode(0)->reallocBuffer();
    EXPECT_NE(b.op.inputNode(0)->buffer(), engine);
    a.op.processBlock(kTestBlock);
    EXPECT_TRUE(all_equal(engine, 1.0f)) << "the output writes the node's own buffer now";
    EXPECT_TRUE(all_equal(b.op.inputNode(0)->buffer(), 1.0f));
}

TEST_F(Nodes, AnInstanceCarriesTheRecordAndGoesWithItsTemplate)
{
    FakePlugin p("P", 1, 2, hasEditor);
    auto* from = new AOperator("P", &p.record);
    from->setSerial(7);
    AOperator* copy = from->makeInstance();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isInserted());
    EXPECT_EQ(copy->getTemplate(), from);
    EXPECT_EQ(copy->plugin(), &p.record);
    EXPECT_EQ(copy->numOutputs(), 2);
    EXPECT_TRUE(copy->hasEditor());
    EXPECT_EQ(copy->serial(), 7) << "an instance answers its template's serial";
    EXPECT_EQ(copy->makeInstance(), nullptr) << "an inserted operator without the entry flag";
    AOperator other("Q");
    from->copyRemoved(&other);   // not its instance: nothing
    // The template deletes its instance here, so copy must not be used afterwards. The template
    // itself goes last.
    from->copyRemoved(copy);     // deletes it
    delete from;
}

}  // namespace
