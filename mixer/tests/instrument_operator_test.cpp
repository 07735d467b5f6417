/*
 * Checks how instruments placed in the operator graph receive mixer channels, how these are named
 * and ordered, and how a processed block reaches them. Tests build the graph, put FakePlugin
 * effects into slots with setInstrument, and read the outcome from host_busses, the synth table
 * and the fake engine. The channels of the slots form one run in slot order, so changing one
 * instrument moves those of the slots behind it. The last test goes the other way, from a channel
 * number to the instrument whose editor is opened.
 */
#include "mixer/instrument_operator.h"

#include "mixer/tests/graph_fixture.h"

namespace {

using Instruments = GraphTest;

// Lists the names in channel order, so one comparison checks count, order and naming together.
std::vector<std::string> channel_names()
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < host_busses->subMixerCount(); ++i) names.emplace_back(host_busses->subMixerName(i));
    return names;
}

TEST_F(Instruments, StereoPinsMakeAPannedPairNamedByTheirLabels)
{
    graph();
    FakePlugin synth("Synth", 0, 2, instrument);
    // One answer for each output. The second label is 80 characters, so 63 of them and a
    // terminator fill the 64 bytes.
    synth.pins = {pin_answer("Left", 0x3), pin_answer(std::string(80, 'R'), 0x3)};
    operator_container->setInstrument(0, &synth.effect);
    OrbSynth* op = synth_table_operator(0);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->channelCount(), 2);
    EXPECT_TRUE(host_busses->isStereoSubMixerChannel(0));
    EXPECT_TRUE(host_busses->isStereoSubMixerChannel(1));
    EXPECT_TRUE(host_busses->isInstrumentChannel(1));
    EXPECT_TRUE(called("pan 32 1"));
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"Left", std::string(63, 'R')}))
        << "a label without its end is cut to the record's 64 bytes";
}

TEST_F(Instruments, PinsAnsweredOtherThanOneKeepMonoChannelsNamedByThePlugIn)
{
    graph();
    FakePlugin synth("Synth", 0, 2, instrument);
    synth.pins = {pin_answer("Left", 0x3), pin_answer("Right", 0x3)};
    // The pin records are still filled in, so the answer, not their contents, must decide whether
    // the labels and stereo pairs are used.
    synth.pinAnswer = 0;
    operator_container->setInstrument(0, &synth.effect);
    EXPECT_FALSE(host_busses->isStereoSubMixerChannel(0));
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"Synth", "Synth"}));
}

TEST_F(Instruments, ALaterSlotsChannelsFollowTheSlotsBeforeIt)
{
    graph();
    FakePlugin four("Four", 0, 4, instrument), two("Two", 0, 2, instrument), one("One", 0, 1, instrument);
    operator_container->setInstrument(0, &four.effect);
    operator_container->setInstrument(1, &two.effect);
    // Slot 0 holds channels 0 to 3, so slot 1 starts at 4.
    EXPECT_EQ(synth_table_operator(1)->channelOffset(), 4);
    EXPECT_EQ(synth_table_operator(1)->groupChannel(0), 4);
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"Four", "Four", "Four", "Four", "Two", "Two"}));

    // Slot 0 again with one output: slot 1's channels move down and its buffers follow.
    operator_container->setInstrument(0, &one.effect);
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"One", "Two", "Two"}));
    EXPECT_EQ(synth_table_operator(1)->groupChannel(0), 1);
    // The value marks slot 1's output. Its two channels now start at 1, so 0.5 must show up in
    // buffers 1 and 2 and leave 3 at zero.
    two.offset = 0.5f;
    synth_table_set_active(1, true);
    operator_container->processBlock(kTestBlock);
    EXPECT_TRUE(all_equal(fake_engine.subs[1], 0.5f));
    EXPECT_TRUE(all_equal(fake_engine.subs[2], 0.5f));
    EXPECT_TRUE(all_equal(fake_engine.subs[3], 0.0f));
    EXPECT_EQ(fake_engine.accessed, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(called("strips 0..2")) << "the instrument strips run";
    EXPECT_EQ(one.blocks, 0) << "slot 0 is off";

    operator_container->setInstrument(1, nullptr);
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"One"}));
}

TEST_F(Instruments, TooManyOutputsForTheFreeChannelsAllocateNothing)
{
    // Ten channels are taken beforehand so that twenty more no longer fit. The request is refused
    // as a whole: no operator is made and the names stay as they were.
    for (int32_t i = 0; i < 10; ++i) host_busses->addSubMixerChannel(-1, nullptr, false, false, false);
    graph();
    const auto before = channel_names();
    FakePlugin big("Big", 0, 20, instrument);
    operator_container->setInstrument(2, &big.effect);
    EXPECT_EQ(synth_table_operator(2), nullptr);
    EXPECT_TRUE(called("message No more Mixer Channels!"));
    EXPECT_EQ(channel_names(), before);
}

TEST_F(Instruments, TheEditorOfAChannelOpensTheInstrumentsOwnOrTheInstrumentsWindow)
{
    graph();
    FakePlugin plain("Plain", 0, 1, instrument), own("Own", 0, 1, instrument | hasEditor);
    operator_container->setInstrument(0, &plain.effect);
    operator_container->setInstrument(1, &own.effect);
    // Both are static because the lambdas below capture nothing. The list would keep entries from
    // an earlier run in the same process, so it is cleared.
    static FMessage window;
    static std::vector<std::string> opened;
    opened.clear();
    operator_graph_calls.open_effect_editor = [](ANEffect* e, int32_t l, int32_t t, int32_t r, int32_t b,
                                                 const char* title) -> CmObject* {
        opened.push_back(std::string(e->name) + " " + std::to_string(l) + "," + std::to_string(t) + "," +
                         std::to_string(r) + "," + std::to_string(b) + " " + title);
        return &window;
    };
    operator_graph_calls.activate_window = [](CmObject* w) { opened.push_back(w == &window ? "activated" : "?"); };
    // This instrument has no editor of its own, so a command is sent instead and nothing is added
    // to the opened list.
    EXPECT_TRUE(synth_table_open_editor(0));
    EXPECT_TRUE(called("command 1008"));
    EXPECT_TRUE(synth_table_open_editor(1));
    // The first call opened the window; the second finds it on the effect and activates it, hence
    // one opening and one activation in the list.
    EXPECT_TRUE(synth_table_open_editor(1));
    EXPECT_EQ(opened, (std::vector<std::string>{"Own 100,100,250,350 Editor", "activated"}));
    EXPECT_FALSE(synth_table_open_editor(5)) << "no instrument owns that channel";
    // The effect still points at the static window, so the pointer is cleared before the effect
    // and the graph go away.
    own.effect.editorWindow = nullptr;
}

}  // namespace
