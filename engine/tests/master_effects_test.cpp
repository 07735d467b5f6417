// The master insert and send-effect slots with the test plug-ins, on an engine opened on a fake
// driver: which records a slot takes, switching, the insert ping-pong between the main pair and
// the effects' own pair, and the send effects' runs into their return pairs.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace master_effects_test {

using engine_test::TestPlugin;
constexpr int32_t kBlock = 256;

class MasterEffects : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 2), 1);
        master = smEngine.master;
        ASSERT_NE(master->effects, nullptr);
    }
    void TearDown() override {
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    // Samples written by hand need the cleared flag taken back, or the pair would still be marked
    // as zeroed.
    static void fill(SmBufferSet* pair, float left, float right) {
        std::fill_n(pair->buffers[0]->samples, kBlock, left);
        std::fill_n(pair->buffers[1]->samples, kBlock, right);
        pair->cleared = false;
    }
    static std::vector<float> side(SmBufferSet* pair, int32_t s) {
        return {pair->buffers[s]->samples, pair->buffers[s]->samples + kBlock};
    }
    SmMasterProcessor* master = nullptr;

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(MasterEffects, ASlotTakesARecordByItsCountsAndTheSignAt52) {
    struct Case {
        const char* what;
        bool isInsert;
        int32_t slot, inputs, outputs, at52;
        bool offline;
        int32_t answer;
        bool taken;
    };
    // The answer tells whether the slot number exists, 0 to 3 for inserts and 0 to 7 for sends;
    // taken tells whether the record stayed. A mono-in insert on slot 1 answers 1 and still leaves
    // the slot empty, while a send gets by with one input.
    const Case cases[] = {
        {"a stereo insert", true, 0, 2, 2, 0, false, 1, true},
        {"a mono-in insert is emptied", true, 1, 1, 2, 0, false, 1, false},
        {"a mono-in send", false, 7, 1, 2, 0, false, 1, true},
        {"a send without inputs is emptied", false, 0, 0, 2, 0, false, 1, false},
        {"one output empties an insert", true, 3, 2, 1, 0, false, 1, false},
        {"one output empties a send", false, 2, 1, 1, 0, false, 1, false},
        {"negative at 52 outside a mixdown", true, 2, 2, 2, -1, false, 1, false},
        {"negative at 52 in a mixdown", false, 4, 2, 2, -1, true, 1, true},
        {"insert slot 4", true, 4, 2, 2, 0, false, 0, false},
        {"send slot 8", false, 8, 2, 2, 0, false, 0, false},
        {"slot -1", false, -1, 2, 2, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        TestPlugin plugin(TestPlugin::Gain);
        plugin.record()->inputCount = c.inputs;
        plugin.record()->outputCount = c.outputs;
        plugin.record()->spareSetting1 = c.at52;
        smEngine.offline = c.offline;
        EXPECT_EQ(setSlotPlugin(plugin.record(), c.isInsert, c.slot), c.answer) << c.what;
        // The mixdown ends before the slot is switched on, so a record is judged when it is set:
        // the one taken with a negative value at 52 can still be switched on afterwards.
        smEngine.offline = false;
        setSlotOn(c.isInsert, c.slot, true);
        EXPECT_EQ(slotIsOn(c.isInsert, c.slot), c.taken) << c.what;
        // Adding the two counts serves both kinds of slot, but it needs the earlier cases to have
        // left nothing on, hence the emptying and switching off below.
        EXPECT_EQ(master->effects->activeInserts.load() + master->effects->activeSends.load(), c.taken ? 1 : 0)
            << c.what;
        setSlotPlugin(nullptr, c.isInsert, c.slot);
        EXPECT_FALSE(slotIsOn(c.isInsert, c.slot)) << c.what;
        setSlotOn(c.isInsert, c.slot, false);
    }
}

TEST_F(MasterEffects, ASlotSwitchedOnBeforeItsPluginStaysOffAndSlotsOutliveAClose) {
    TestPlugin plugin(TestPlugin::Gain);
    setSlotOn(true, 1, true);
    ASSERT_EQ(setSlotPlugin(plugin.record(), true, 1), 1);
    EXPECT_FALSE(slotIsOn(true, 1)) << "setting the plug-in does not switch it on";
    setSlotOn(true, 1, true);
    EXPECT_TRUE(slotIsOn(true, 1));
    // The counts belong to the master and go with it, while record and switch stay in the slot
    // tables. The new master therefore has to count the tables when it is made.
    SM_close();
    SmOpenRecord r{};
    r.channels = 2;
    ASSERT_EQ(SM_open(&r), 1);
    ASSERT_NE(smEngine.master->effects, nullptr);
    EXPECT_TRUE(slotIsOn(true, 1)) << "the tables are the process's";
    EXPECT_EQ(smEngine.master->effects->activeInserts.load(), 1) << "a new master counts them";
}

TEST_F(MasterEffects, InsertsPingPongBetweenTheMainPairAndTheirOwnPair) {
    // The gains of the two slots in use multiply to 1: 0.25 becomes 0.5 in the own pair and 0.25
    // again in the main pair. The gain of 100 would show at once if the slot left off took part.
    TestPlugin first(TestPlugin::Gain, 2.0f), unused(TestPlugin::Gain, 100.0f), third(TestPlugin::Gain, 0.5f, 0, true);
    ASSERT_EQ(setSlotPlugin(first.record(), true, 0), 1);
    ASSERT_EQ(setSlotPlugin(unused.record(), true, 1), 1);
    ASSERT_EQ(setSlotPlugin(third.record(), true, 2), 1);
    setSlotOn(true, 0, true);
    setSlotOn(true, 2, true);
    SmBufferSet* mainPair = master->mainBus;
    SmBufferSet* own = master->effects->ownPair;
    fill(mainPair, 0.25f, -0.5f);
    fill(own, 9.0f, 9.0f);   // stale: an accumulating plug-in gets it zeroed first
    EXPECT_EQ(runMasterInserts(mainPair, kBlock), mainPair);
    EXPECT_EQ(first.inputs[0], mainPair->buffers[0]->samples);
    EXPECT_EQ(first.outputs[1], own->buffers[1]->samples);
    // The slot that is off uses up no swap: slot 2 reads the pair slot 0 wrote and writes back to
    // the main pair.
    EXPECT_EQ(third.inputs[0], own->buffers[0]->samples);
    EXPECT_EQ(third.outputs[0], mainPair->buffers[0]->samples);
    EXPECT_EQ(unused.calls, 0);
    // If the third plug-in's output were added to the main pair's old samples, this would read 0.5
    // instead of 0.25.
    EXPECT_EQ(side(mainPair, 0), std::vector<float>(kBlock, 0.25f));
    EXPECT_EQ(side(mainPair, 1), std::vector<float>(kBlock, -0.5f));

    setSlotOn(true, 2, false);
    fill(mainPair, 0.25f, 0.25f);
    // After an odd number of runs the result lies in the own pair, so a caller has to go on with
    // the returned pointer and not with the pair it passed in.
    EXPECT_EQ(runMasterInserts(mainPair, kBlock), own) << "one slot ran: its pair is the output";
    EXPECT_EQ(side(own, 0), std::vector<float>(kBlock, 0.5f));
    setSlotOn(true, 0, false);
    EXPECT_EQ(runMasterInserts(mainPair, kBlock), mainPair) << "none on";
    // A null pair stands for the master's main pair.
    EXPECT_EQ(runMasterInserts(nullptr, kBlock), master->mainBus);
}

TEST_F(MasterEffects, SendEffectsReturnIntoTheirPairsAndTheBusesAreZeroedEveryBlock) {
    TestPlugin reverb(TestPlugin::MonoIn, 0.5f), off(TestPlugin::Gain);
    ASSERT_EQ(setSlotPlugin(reverb.record(), false, 3), 1);
    ASSERT_EQ(setSlotPlugin(off.record(), false, 5), 1);
    setSlotOn(false, 3, true);
    // There is one return pair for each send effect. Here they all point at the main pair, where
    // slot 3 adds 0.5 x 0.5 = 0.25 to the 1.0 and 2.0 already there.
    SmBufferSet* returns[kSmSendEffects];
    for (SmBufferSet*& r : returns) r = master->mainBus;
    fill(master->mainBus, 1.0f, 2.0f);
    // Buses without an effect, and bus 5 whose effect is off, are filled as well, because the
    // zeroing has to reach them too: otherwise the next block's sends would pile up on old
    // samples.
    for (int32_t b = 0; b < kSmSendEffects; ++b) std::fill_n(master->sendBuses->buffers[b]->samples, kBlock, 0.5f);
    runSendEffects(returns, master->sendBuses, kBlock);
    EXPECT_EQ(reverb.inputs[0], master->sendBuses->buffers[3]->samples);
    EXPECT_EQ(reverb.inputs[1], master->sendBuses->buffers[3]->samples) << "the mono bus feeds both inputs";
    EXPECT_EQ(side(master->mainBus, 0), std::vector<float>(kBlock, 1.25f)) << "added into the return";
    EXPECT_EQ(side(master->mainBus, 1), std::vector<float>(kBlock, 2.25f));
    EXPECT_EQ(off.calls, 0);
    for (int32_t b = 0; b < kSmSendEffects; ++b)
        EXPECT_EQ(side(master->sendBuses, b), std::vector<float>(kBlock, 0.0f)) << b;
    EXPECT_TRUE(master->sendBuses->cleared);
    // Nothing refills the buses after they were zeroed. The effect must run all the same, because
    // a reverb or delay goes on sounding after its input has stopped.
    runSendEffects(returns, master->sendBuses, kBlock);
    EXPECT_EQ(reverb.calls, 2) << "a silent bus still runs its effect";
}

}  // namespace master_effects_test
