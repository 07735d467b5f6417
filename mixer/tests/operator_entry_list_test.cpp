/*
 * The entry list holds operators that are placed in the graph but not run by it, and secondaries
 * that copy a partner's output connections. Adding an operator with both entry flags to the
 * container lists it, and removing it takes it off the list. The tests compare block counts, list
 * counts and node connections around these steps.
 */
#include "mixer/operator_entry_list.h"

#include "mixer/tests/graph_fixture.h"

namespace {

using EntryList = GraphTest;

struct Listed {
    // The entry flags are set before the operator reaches the container, since adding it is what
    // lists it. There is no destructor: each test removes and deletes its operators itself.
    Listed(const char* name, int32_t inputs, int32_t outputs, bool entry)
        : plugin(name, inputs, outputs, 0, 1.0f, 1.0f), op(new AOperator(name, &plugin.record))
    {
        op->setEntryFlags(entry, entry);
        op->insert();
        op->setOn(true);
    }
    FakePlugin plugin;
    AOperator* op;
};

TEST_F(EntryList, AnOperatorWithoutBothFlagsIsProcessedNormally)
{
    graph();
    // The list is compared with its starting count, so the tests do not depend on what the default
    // graph puts there.
    const int32_t before = operator_entries->count();
    Listed plain("Plain", 0, 1, false);
    plain.op->setEntryFlags(true, false);
    operator_container->addOperator(plain.op);
    operator_container->rebuildOrder();
    EXPECT_EQ(operator_entries->count(), before);
    EXPECT_FALSE(plain.op->isExcluded());
    operator_container->processBlock(kTestBlock);
    EXPECT_EQ(plain.plugin.blocks, 1);
    operator_container->removeOperator(plain.op);
    delete plain.op;
}

TEST_F(EntryList, AListedOperatorIsPlacedButNeverRunAndLeavesWithItsRemoval)
{
    graph();
    const int32_t before = operator_entries->count();
    Listed panner("Panner", 1, 1, true), after("After", 1, 1, false);
    operator_container->addOperator(panner.op);
    operator_container->addOperator(after.op);
    // Panner's own input has no source, which would keep an ordinary operator and all behind it
    // out of the order. Being listed, it still counts as a placed source for After.
    AOperator::connect(panner.op, 0, after.op, 0);
    operator_container->rebuildOrder();
    EXPECT_EQ(operator_entries->count(), before + 1);
    EXPECT_TRUE(panner.op->isExcluded());
    const auto names = order();
    ASSERT_NE(std::find(names.begin(), names.end(), "After"), names.end()) << "fed by the listed operator";
    operator_container->processBlock(kTestBlock);
    EXPECT_EQ(panner.plugin.blocks, 0);
    EXPECT_EQ(after.plugin.blocks, 1);

    EXPECT_TRUE(operator_container->removeOperator(panner.op));
    EXPECT_EQ(operator_entries->count(), before);
    // False, because removeOperator has already taken the entry off the list.
    EXPECT_FALSE(operator_entries->remove(panner.op));
    operator_container->removeOperator(after.op);
    delete panner.op;
    delete after.op;
}

TEST_F(EntryList, ASecondaryMirrorsItsPartnersOutputsAndIsCountedApart)
{
    graph();
    Listed primary("Primary", 0, 2, true), mirror("Mirror", 0, 2, false), a("A", 1, 0, false),
        b("B", 1, 0, false);
    operator_container->addOperator(primary.op);
    // The pairing is made before the mirror is added, so the container can tell that it is a
    // secondary and leaves it out of its count and its search by name.
    ASSERT_TRUE(operator_entries->addSecondary(mirror.op, primary.op));
    const int32_t counted = operator_container->operatorCount();
    operator_container->addOperator(mirror.op);
    EXPECT_EQ(operator_container->operatorCount(), counted) << "a secondary is not counted";
    EXPECT_EQ(operator_container->findByName("Mirror"), nullptr);

    AOperator::connect(primary.op, 0, a.op, 0);   // the partner rebinds: the mirror follows
    AOperator::connect(primary.op, 1, b.op, 0);
    EXPECT_EQ(fed_by(mirror.op, 0), a.op->inputNode(0));
    EXPECT_EQ(fed_by(mirror.op, 1), b.op->inputNode(0));

    operator_container->removeOperator(primary.op);
    // Reconnecting the former partner no longer moves the mirror. Its output 0 feeds nothing,
    // although it followed to A before.
    AOperator::connect(primary.op, 0, b.op, 0);
    EXPECT_EQ(fed_by(mirror.op, 0), nullptr) << "the entry went with its partner";
    operator_container->removeOperator(mirror.op);
    // A and B served only as targets and were never added to the container, so they are simply
    // deleted.
    for (Listed* l : {&primary, &mirror, &a, &b}) delete l->op;
}

}  // namespace
