/*
 * These tests drive the whole operator graph and check which operators run, in which order and
 * into which buffers. graph() builds the container with its built-in operators; bus or strip
 * settings that shape the graph are made before it. Tests then add operators and connect nodes,
 * rebuildOrder turns the connections into a running order, and processBlock runs that order once.
 * Fake plug-ins count their blocks and apply a known gain and offset, so buffer contents can be
 * predicted exactly. Work that cannot be done while the graph is busy or a prepare is pending is
 * posted, and FMessenger::deliverPosted carries it out.
 */
#include "mixer/operator_container.h"

#include <atomic>
#include <thread>

#include "mixer/bus_operators.h"
#include "mixer/tests/graph_fixture.h"

namespace {

using Container = GraphTest;
using Routing = GraphTest;

// An inserted operator over a fake plug-in, owned by the test, added to the graph.
struct Added {
    // The operator keeps the address of plugin.record, so plugin has to stay declared before op:
    // members are built in declaration order, whatever the initializer list says.
    Added(const char* name, int32_t inputs, int32_t outputs, float offset = 0.0f)
        : plugin(name, inputs, outputs, 0, 1.0f, offset), op(new AOperator(name, &plugin.record))
    {
        // Insertion comes first because setOn leaves an operator that is not inserted switched
        // off.
        op->insert();
        operator_container->addOperator(op);
        op->setOn(true);
    }
    ~Added()
    {
        // The operator leaves the graph before it is deleted, so no later block can reach it. The
        // container must still exist here, so an Added may not outlive the graph. The plug-in is
        // destroyed after this body and thus after its operator.
        operator_container->removeOperator(op);
        delete op;
    }
    FakePlugin plugin;
    AOperator* op;
};

// Index of the first match, or -1 when the name is absent. Several operators may share a name, and
// then only the earliest one is found.
std::ptrdiff_t position(const std::vector<std::string>& names, const std::string& name)
{
    auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : at - names.begin();
}

TEST_F(Container, TheDefaultGraphRunsFromTheBusesToTheMaster)
{
    graph();
    EXPECT_EQ(operator_container->operatorCount(), 4);
    for (const char* name : {"Master Inserts", "Master", "Engine Out", "Sends"}) {
        ASSERT_NE(named(name), nullptr) << name;
        EXPECT_TRUE(named(name)->isOn()) << name;
    }
    EXPECT_EQ(order(), (std::vector<std::string>{"Engine Out", "Sends", "Master Inserts", "Master"}));
    EXPECT_EQ(fed_by(named("Engine Out"), 0), named("Master Inserts")->inputNode(0));
    EXPECT_EQ(fed_by(named("Master Inserts"), 1), named("Master")->inputNode(1));
    // The Master's input node works directly on the engine's buffer, so filling or reading
    // fake_engine.master in the other tests is the same as touching the node.
    EXPECT_EQ(named("Master")->inputNode(0)->buffer(), fake_engine.master[0]);
    EXPECT_TRUE(called("param 0 14 32767 1") && called("param 0 13 1 1")) << "send 1's return and master send";
    EXPECT_TRUE(called("external"));
    EXPECT_EQ(operator_graph.sampleRate, 48000.0);
    int32_t x = 0, y = 0;
    named("Sends")->getPosition(&x, &y);
    // Both coordinates are packed into one number: x = 4 and y = 102 give 4102.
    EXPECT_EQ(x * 1000 + y, 4 * 1000 + 102);
    // Destroying the graph also withdraws the external hook from the engine and nulls the global,
    // so nothing may use operator_container after this.
    destroy_operator_graph();
    EXPECT_TRUE(called("no external"));
    EXPECT_EQ(operator_container, nullptr);
}

TEST_F(Container, AnOperatorIsPlacedOnceItsFirstSourceIsAndASourcelessOneNever)
{
    graph();
    Added lone("Lone", 1, 1), mixer("Mix", 2, 1), source("Source", 0, 1, 1.0f);
    // Only Mix's second input gets a source; the first stays open. One placed source is enough for
    // Mix to be placed, while Lone, whose single input has none, is left out. Source has no inputs
    // and needs nothing before it.
    AOperator::connect(source.op, 0, mixer.op, 1);
    operator_container->rebuildOrder();
    const auto names = order();
    EXPECT_EQ(position(names, "Lone"), -1) << "inputs without a placed source";
    ASSERT_NE(position(names, "Mix"), -1);
    EXPECT_GT(position(names, "Mix"), position(names, "Source"));
    // takeChanged reads the flag and resets it, so the second call answers false until the order
    // changes again.
    EXPECT_TRUE(operator_container->takeChanged());
    EXPECT_FALSE(operator_container->takeChanged());

    operator_container->processBlock(kTestBlock);
    EXPECT_EQ(lone.plugin.blocks, 0);
    EXPECT_EQ(mixer.plugin.blocks, 1);
    // Source put 1.0 into this buffer during the block. Outputs add to their input buffers, so
    // without the clearing the next block would start from 1.0 and reach 2.0.
    EXPECT_TRUE(all_equal(mixer.op->inputNode(1)->buffer(), 0.0f)) << "inputs are cleared after processing";
}

TEST_F(Container, ARemovalDuringABlockSwitchesOffAtOnceAndRemovesAtTheNextIdlePass)
{
    graph();
    auto* from = new AOperator("Echo");
    FakePlugin plugin("Echo", 1, 1);
    from->attachPlugin(&plugin.record);
    operator_templates->add(from);
    AOperator* op = operator_container->addOperator(from);
    ASSERT_NE(op, nullptr);
    op->setOn(true);

    // The test enters the graph itself to stand for a running block, so the calls below find it
    // busy on the same thread.
    ASSERT_TRUE(operator_graph_try_enter()) << "a block in progress";
    // True means the removal was accepted, not that it is done: the operator is switched off now
    // but stays in the container until the posted work runs.
    EXPECT_TRUE(operator_container->removeOperator(op));
    EXPECT_FALSE(op->isOn());
    EXPECT_TRUE(operator_container->contains(op));
    operator_container->rebuildOrder();   // posted as well
    // The graph has to be left before the posted work is delivered, or that work would still find
    // it busy.
    operator_graph_leave();
    FMessenger::deliverPosted();
    // From here op is used only as a pointer to compare and is not read through, since its removal
    // has been carried out.
    EXPECT_FALSE(operator_container->contains(op));
    EXPECT_EQ(order(), (std::vector<std::string>{"Engine Out", "Sends", "Master Inserts", "Master"}));
    EXPECT_FALSE(operator_container->removeOperator(nullptr));
}

TEST_F(Container, NoBlockRunsBetweenRequestPrepareAndPrepare)
{
    graph();
    Added source("Source", 0, 1, 1.0f);
    // Source has to be in the order before the request, so that the refused blocks below are due
    // to the pending prepare and not to a missing placement.
    operator_container->rebuildOrder();
    operator_container->requestPrepare();
    EXPECT_FALSE(operator_container->processBlock(kTestBlock));
    operator_container->rebuildOrder();   // posted, not made
    Added later("Later", 0, 1);
    EXPECT_FALSE(operator_container->processBlock(kTestBlock));
    EXPECT_EQ(source.plugin.blocks, 0);
    // prepare ends the waiting state, and blocks run again with the order made before the request:
    // Source reaches one block, Later none.
    operator_container->prepare();
    EXPECT_FALSE(operator_container->preparePending());
    EXPECT_TRUE(operator_container->processBlock(kTestBlock));
    EXPECT_EQ(source.plugin.blocks, 1);
    EXPECT_EQ(later.plugin.blocks, 0) << "the rebuild waits for the idle pass";
    // The posted rebuild works on the graph as it is on delivery, so it takes in Later, which was
    // added after rebuildOrder was called.
    FMessenger::deliverPosted();
    operator_container->processBlock(kTestBlock);
    EXPECT_EQ(later.plugin.blocks, 1);
}

TEST_F(Container, SubMixerStripsRunInstrumentsFirstThenGroups)
{
    host_busses->addSubMixerChannel(-1, "Group", false, false, false);
    host_busses->addSubMixerChannel(-1, "Tap", false, true, false);
    host_busses->addSubMixerChannel(-1, "Synth", false, false, true);
    graph();
    // Calls made while the graph was built are dropped, so the list below holds only what one
    // block causes.
    fake_engine.calls.clear();
    operator_container->processBlock(kTestBlock);
    // Three strips are run as two ranges, 1..2 and then 0..0. Comparing the full list fixes the
    // order and also shows that no strip is run twice.
    EXPECT_EQ(fake_engine.calls, (std::vector<std::string>{"strips 1..2", "strips 0..0"}));
}

// A send effect of output offset 0.5 over its input, and a master insert doubling.
TEST_F(Routing, ASendReturnJoinsTheMasterBeforeTheInserts)
{
    // The names given here become templates. setSendEffect and setMasterInsert need a template
    // with the plug-in's name to create an operator.
    graph({"Fx", "Twice"});
    FakePlugin fx("Fx", 2, 2, 0, 1.0f, 0.5f), twice("Twice", 2, 2, canReplace, 2.0f);
    operator_container->setSendEffect(0, &fx.effect);
    operator_container->setSendEffectOn(0, true);
    AOperator* send = operator_container->sendEffectOperator(0);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->sendIndex(), 0);
    EXPECT_EQ(fed_by(send, 0), named("Master Inserts")->inputNode(0));
    EXPECT_EQ(fed_by(send, 1), named("Master Inserts")->inputNode(1));

    fill(fake_engine.master[0], 1.0f);
    fill(fake_engine.sends[0], 0.25f);
    // Send 1 gets a value that would stand out: if the effect's second input read it, master 1
    // would come to 3.5 instead of 0.25 + 0.5 = 0.75.
    fill(fake_engine.sends[1], 3.0f);
    operator_container->processBlock(kTestBlock);
    EXPECT_TRUE(all_equal(fake_engine.master[0], 1.75f)) << "master + send + 0.5, no insert on: unchanged path";
    EXPECT_TRUE(all_equal(fake_engine.master[1], 0.75f)) << "the mono send feeds both inputs";
    EXPECT_TRUE(all_equal(fake_engine.sends[0], 0.0f)) << "the send bus is cleared";
    EXPECT_TRUE(all_equal(fake_engine.sends[1], 3.0f)) << "send 1 feeds nothing: neither read nor cleared";

    operator_container->setMasterInsert(0, &twice.effect);
    operator_container->setMasterInsertOn(0, true);
    // All three buffers are filled again because the first block left its results in the master
    // pair and cleared the send.
    fill(fake_engine.master[0], 1.0f);
    fill(fake_engine.master[1], 0.0f);
    fill(fake_engine.sends[0], 0.25f);
    operator_container->processBlock(kTestBlock);
    // The return is 0.25 + 0.5 = 0.75, so the insert doubles 1.75 to 3.5 on the left and 0.75 to
    // 1.5 on the right.
    EXPECT_TRUE(all_equal(fake_engine.master[0], 3.5f)) << "(master + return) x 2";
    EXPECT_TRUE(all_equal(fake_engine.master[1], 1.5f));

    operator_container->setSendEffect(0, nullptr);
    EXPECT_EQ(operator_container->sendEffectOperator(0), nullptr);
    // Five are left: the four built-in operators and the insert in slot 0, which does not depend
    // on the send.
    EXPECT_EQ(operator_container->operatorCount(), 5);
}

TEST_F(Routing, ASendOnBus4FeedsMasterInputs4And5)
{
    // The outputs are switched on before graph() so that the Master is built with three stereo
    // pairs, starting at inputs 0, 2 and 4. A send on bus 4 goes straight to the Master; only bus
    // 0 leads through the master inserts.
    host_busses->switchOutputOn(2);
    host_busses->switchOutputOn(4);
    graph({"Fx"});
    auto* master = named("Master");
    ASSERT_EQ(master->numInputs(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(master->inputNode(i)->buffer(), fake_engine.master[i]) << i;
    ASSERT_TRUE(host_busses->setSendEffectBus(0, 4));
    FakePlugin fx("Fx", 1, 2);
    operator_container->setSendEffect(0, &fx.effect);
    AOperator* send = operator_container->sendEffectOperator(0);
    EXPECT_EQ(fed_by(send, 0), master->inputNode(4));
    EXPECT_EQ(fed_by(send, 1), master->inputNode(5));
    ASSERT_TRUE(host_busses->setSendEffectBus(0, 0));
    // setSendEffectBus only changes the setting; sendBusChanged moves the existing operator's
    // connections. An output feeds one input at a time, so joining bus 0 takes it off Master input
    // 4.
    operator_container->sendBusChanged();
    EXPECT_EQ(fed_by(send, 0), named("Master Inserts")->inputNode(0));
    EXPECT_EQ(master->inputNode(4)->connectionCount(), 0);
}

TEST_F(Routing, MasterInsertsChainInSlotOrderAndSwitch)
{
    graph({"Ins"});
    // Both effects share one name and so one template, yet each slot gets an operator of its own.
    FakePlugin a("Ins", 2, 2, canReplace), b("Ins", 2, 2, canReplace);
    operator_container->setMasterInsert(0, &a.effect);
    operator_container->setMasterInsert(2, &b.effect);
    AOperator *slot0 = operator_container->masterInsertOperator(0), *slot2 = operator_container->masterInsertOperator(2);
    ASSERT_TRUE(slot0 != nullptr && slot2 != nullptr);
    AOperator *inserts = named("Master Inserts"), *master = named("Master");
    EXPECT_EQ(fed_by(inserts, 0), master->inputNode(0)) << "nothing on yet";
    operator_container->setMasterInsertOn(0, true);
    operator_container->setMasterInsertOn(2, true);
    // Setting an insert does not route audio through it; switching it on does. With slots 0 and 2
    // on, the path is Master Inserts, slot 0, slot 2, Master, and the empty slot 1 is passed over.
    EXPECT_EQ(fed_by(inserts, 0), slot0->inputNode(0));
    EXPECT_EQ(fed_by(slot0, 1), slot2->inputNode(1));
    EXPECT_EQ(fed_by(slot2, 0), master->inputNode(0));
    // Switching slot 0 off closes the chain around it: Master Inserts now feeds slot 2 directly.
    // The operator of slot 0 still exists but has no connections.
    operator_container->setMasterInsertOn(0, false);
    EXPECT_EQ(fed_by(inserts, 1), slot2->inputNode(1));
    EXPECT_EQ(fed_by(slot2, 1), master->inputNode(1));
    EXPECT_FALSE(slot0->inputNode(0)->isConnected());
    const auto names = order();
    EXPECT_EQ(position(names, "Ins"), position(names, "Master Inserts") + 1) << "slot 0, disconnected, is not placed";
    operator_container->setMasterInsert(7, &a.effect);   // no such slot: nothing
    EXPECT_EQ(operator_container->masterInsertOperator(7), nullptr);
}

TEST_F(Routing, WithNoInsertOnTheMasterPairPassesUncleared)
{
    graph();
    // The two sides differ (0.5 and 1.5), so swapped, mixed or cleared channels would all show.
    // Unlike ordinary inputs, this pair must keep its contents after the block because it holds
    // the engine's output.
    for (int32_t i = 0; i < 2; ++i) fill(fake_engine.master[i], 0.5f + float(i));
    operator_container->processBlock(kTestBlock);
    EXPECT_TRUE(all_equal(fake_engine.master[0], 0.5f));
    EXPECT_TRUE(all_equal(fake_engine.master[1], 1.5f));
}

TEST_F(Routing, ASendEffectWithoutATemplateOrMasterIsNotPlaced)
{
    graph();
    FakePlugin fx("Unlisted", 1, 2);
    // No template is called "Unlisted", so no operator is made and the count stays at the four
    // built-in ones.
    operator_container->setSendEffect(0, &fx.effect);
    EXPECT_EQ(operator_container->sendEffectOperator(0), nullptr);
    EXPECT_EQ(operator_container->operatorCount(), 4);

    // This template has no plug-in record, only the mark that it has a plug-in. It is enough for
    // the lookup by name, so the missing Master is the only reason for the refusal below.
    auto* from = new AOperator("Fx");
    from->setHasPlugin(true);
    operator_templates->add(from);
    operator_container->removeOperator(named("Master"));
    FakePlugin listed("Fx", 1, 2);
    operator_container->setSendEffect(1, &listed.effect);
    EXPECT_EQ(operator_container->sendEffectOperator(1), nullptr) << "removed again without \"Master\"";
    // The search by record shows that the operator was also taken out of the container, not just
    // out of its send slot.
    EXPECT_EQ(operator_container->findByPlugin(&listed.record), nullptr);
}

// Each probe adds one to the block's count; a block must see the whole chain or none of it.
struct Probe : AOperator {
    // All probes share one plug-in record, which is harmless here because processBlock is
    // overridden and does not call the plug-in.
    explicit Probe(std::atomic<int32_t>& seen, FakePlugin& plugin) : AOperator("Probe", &plugin.record), seen(seen)
    {
        insert();
    }
    bool processBlock(int32_t) noexcept override
    {
        // Relaxed order is enough: the engine thread resets the counter, runs the probes and reads
        // the result itself.
        seen.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    std::atomic<int32_t>& seen;
};

TEST_F(Container, StructuralChangesNeverMeetAHalfRunBlock)
{
    graph();
    constexpr int32_t kChain = 6;
    constexpr int32_t kRounds = 300;
    FakePlugin plugin("Probe", 1, 1);
    std::atomic<int32_t> seen{0};
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0}, whole{0};
    std::vector<int32_t> counts;
    // The memory is reserved up front and the engine loop ends at that capacity, so push_back
    // never reallocates while blocks are running.
    counts.reserve(1 << 20);
    std::thread engine([&] {
        while (!stop.load() && counts.size() < counts.capacity()) {
            seen.store(0);
            // A refused block is not a result: it ran no probes, and recording it would pass for a
            // block without a chain.
            if (!operator_container->processBlock(kTestBlock)) continue;
            counts.push_back(seen.load());
            if (counts.back() == kChain) whole.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    FakePlugin headPlugin("Head", 0, 1);
    auto* head = new AOperator("Head", &headPlugin.record);   // sourceless: the chain behind it is placed
    head->insert();
    head->setOn(true);
    // Until enough blocks ran, some of them through the whole chain (bounded in rounds).
    for (int32_t round = 0; round < kRounds || ((blocks.load() < 2000 || whole.load() == 0) && round < 200000);
         ++round) {
        std::vector<Probe*> chain;
        {
            // The whole chain is added, connected, switched on and ordered under one hold. The
            // engine therefore sees either the graph before it (0 probes) or all of it (6 probes).
            OperatorGraphHold hold;
            operator_container->addOperator(head);
            AOperator* from = head;
            for (int32_t i = 0; i < kChain; ++i) {
                chain.push_back(new Probe(seen, plugin));
                operator_container->addOperator(chain.back());
                AOperator::connect(from, 0, chain.back(), 0);
                chain.back()->setOn(true);
                from = chain.back();
            }
            operator_container->rebuildOrder();
        }
        // Until one block ran through the whole chain, give the engine two blocks with it in
        // place: a loaded machine may not schedule its thread between rounds otherwise.
        if (whole.load() == 0)
            for (const int32_t ran = blocks.load(); blocks.load() < ran + 2 && whole.load() == 0;)
                std::this_thread::yield();
        {
            OperatorGraphHold hold;
            // Odd rounds switch all six probes off, even rounds leave them on. One hold around the
            // loop keeps a block from meeting, say, three probes on and three off.
            for (Probe* p : chain) p->setOn(round % 2 == 0);
        }
        // This hold lasts to the end of the round, so each probe is removed and deleted, and the
        // head taken out, with no block in progress.
        OperatorGraphHold hold;
        for (Probe* p : chain) {
            operator_container->removeOperator(p);
            delete p;
        }
        operator_container->removeOperator(head);
    }
    stop.store(true);
    // counts is a plain vector written by the engine thread; it may be read only after the join.
    // The head is deleted after it too.
    engine.join();
    delete head;
    EXPECT_GT(whole.load(), 0);
    for (int32_t n : counts) ASSERT_TRUE(n == 0 || n == kChain) << n << " probes ran in one block";
}

}  // namespace
