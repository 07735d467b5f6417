/*
 * Follows automation both ways: from a parameter index and value through a 16-byte message to the
 * receivers, and from a changed parameter to the mix recorder. One index space covers channels,
 * sub-mixer channels, inserts, sends and globals, and the tests pin its layout by the borders of
 * its ranges. Playback depends on the receivers and their read switch; recording needs an
 * installed recorder that is opened and then set to write. Receivers, recorder and map slots are
 * global, so the fixtures unhook their doubles after a test.
 */
#include "audio/tracks/automation_map.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "audio/system/audio_timer.h"
#include "audio/tests/audio_system_fixture.h"
#include "sequencer/mix_recorder.h"
#include "sequencer/sequencer_state.h"

namespace automation_map_test {

using Call = std::array<int32_t, 4>;   // kind, value, channel, sub-index

// Stands in for a mixer: it stores each call in order, and its read switch can be turned off to
// check that playback then stays away.
struct ReceiverDouble : AutomationReceiver {
    bool reading = true;
    std::vector<Call> calls;
    bool automationReading() const override { return reading; }
    void receiveAutomation(int32_t kind, int32_t value, int32_t channel, int32_t sub) override
    {
        calls.push_back({kind, value, channel, sub});
    }
};

struct Recorded {
    int32_t time, index, value, flags;
    bool operator==(const Recorded&) const = default;
};

struct RecorderDouble : MixRecorder {
    // What open() returns: 0 refuses, 1 opens and goes on with the earlier pass, 2 opens a fresh
    // pass. The tests choose it before they open.
    int16_t answer = 1;
    int16_t busy = 5;
    int32_t opened = 0, closed = 0;
    std::vector<Recorded> records;
    std::vector<std::pair<int32_t, bool>> touches;
    int16_t open(const MixMapEntry* map, int32_t count) override
    {
        ++opened;
        // Checked at each opening: the recorder gets the real table itself, with its full count.
        EXPECT_EQ(map, automationMapEntries());
        EXPECT_EQ(count, kAutomationParameters);
        return answer;
    }
    void close() override { ++closed; }
    int16_t state() override { return busy; }
    void record(int32_t time, int32_t index, int32_t value, int32_t flags) override
    {
        records.push_back({time, index, value, flags});
    }
    void touch(int32_t index, bool on) override { touches.emplace_back(index, on); }
};

// Writes the identifying bytes of the parameter and the value into one message, as playback takes
// it.
std::array<uint8_t, 16> message(int32_t index, int32_t value)
{
    std::array<uint8_t, 16> m{};
    fillAutomationMessage(index, value, m.data());
    return m;
}

class AutomationMapTest : public ::testing::Test {
protected:
    ReceiverDouble first, second;
    RecorderDouble recorder;
    void SetUp() override
    {
        set_automation_receivers(&first, &second);
        install_mix_recorder(&recorder);
    }
    void TearDown() override
    {
        // Closing comes first, while the recorder is still installed; it also turns writing off
        // for the next test. The doubles are members of the fixture and die with it, so the global
        // pointers to them must go too.
        closeAutomationRecorder();
        install_mix_recorder(nullptr);
        set_automation_receivers(nullptr, nullptr);
        clear_mix_maps();
    }
    void play(int32_t index, int32_t value)
    {
        const auto m = message(index, value);
        playAutomationEvent(m.data(), 16);
    }
    // Opens a fresh pass that writes.
    void startWriting()
    {
        // The answer 2 clears the marks that say which parameters already have a first value, so a
        // test doesn't depend on what was recorded before it.
        recorder.answer = 2;
        ASSERT_EQ(openAutomationRecorder(), 2);
        setAutomationWriting(true);
    }
};

TEST_F(AutomationMapTest, MessagesCarryTheIndexTargetTypeAndKindOfEveryRow)
{
    // index, flags, target, type, sub-index, kind
    const std::vector<std::array<int32_t, 6>> rows{
        {0, 0, 0, 0, 0, 0},           {29, 0, 1, 1, 0, 0},          {895, 0, 31, 27, 3, 0},
        {896, 0, 127, 0, 127, 0},     {905, 0, 127, 9, 1, 1},       {910, 0, 127, 14, 2, 2},
        {913, 0, 127, 17, 0, 2},      {950, 0, 127, 54, 5, 1},      {1023, 0, 127, 127, 3, 1},
        {1024, 0, 0, 32, 0, 3},       {1024 + 64 + 16 + 5, 0, 1, 37, 1, 3},
        {3072, 0, 32, 0, 0, 0},       {5759, 0, 127, 27, 3, 0},     {5760 + 28 * 3 + 2, 1, 3, 2, 0, 0},
        {9344 + 17, 4, 127, 17, 1, 1}, {9408 + 64 * 2 + 48 + 15, 1, 2, 47, 3, 3},
        {11456 + 4 * 5 + 1, 0, 5, 29, 5, 0}, {12479, 1, 127, 31, 7, 0},
    };
    for (const auto& r : rows) {
        const uint8_t* m = automationParameter(r[0]).message;
        SCOPED_TRACE(r[0]);
        // The recorded mark (0x2) is the recorder's run-time state, not part of the map.
        EXPECT_EQ((std::array<int32_t, 6>{m[4] + 128 * m[5] + 16384 * m[6], m[3] & ~2, m[8], m[9], m[10], m[11]}), r);
        // 0xF0 and 0xF7 frame a MIDI system exclusive message.
        EXPECT_EQ(std::make_tuple(m[0], m[1], m[2], m[15]), std::make_tuple(0xF0, 0x27, 0x00, 0xF7));
    }
    const MixMapEntry& e = automationMapEntries()[12479];
    EXPECT_EQ(e.message, automationParameter(12479).message);
    // The first 12 bytes, up to the kind in byte 11, identify a parameter; the value comes after
    // them and is no part of the match.
    EXPECT_EQ(e.length, 12);
    EXPECT_EQ(e.reserved[0] | e.reserved[1], 0);
}

TEST_F(AutomationMapTest, NamesEveryKindOfParameter)
{
    const std::vector<std::tuple<int32_t, int32_t, std::string>> names{
        {12479, 0, "Send8 G64"},      {12480, 0, "???"},              {0x8000 | 5, 0, "???"},
        {-1, 0, "???"},               {29, 0, "Pan 2"},               {58, 0x41, "Solo On 3"},
        {58, 0x01, "Solo Off3"},      {58, 0x18, ""},                 {3, 0, ""},
        {0, 0, "Volume 1"},           {28 + 5, 0, "Send2 2"},         {8, 0, "Eq1Gain 1"},
        {15, 0, "Eq4Freq 1"},         {19, 0, "Eq4Q 1"},              {20, 0, "Eq1Lo 1"},
        {27, 0, "Eq4Hi 1"},           {2, 0x57, "Pre8 On 1"},         {2, 0x50, "Send5Enab On 1"},
        {3072, 0, "Volume 33"},       {5759, 0, "Eq4Hi 128"},         {5760 + 28 * 3, 0, "Volume G2"},
        {896, 0, "Master Left"},      {897, 0, "Master Right"},       {898, 0, ""},
        {903, 0, "Fx4Master"},        {904, 0, "Fx1Program"},         {911, 0, "MasterFx4Prg"},
        {943, 0, "MasterFx4Param 8"}, {944, 0, ""},                   {945, 0, "Fx5Master"},
        {952, 0, "Fx8Program"},       {953, 0, ""},                   {960, 0, "Fx1Param 1"},
        {1023, 0, "Fx4Param 16"},     {9344, 0, "Fx5Param 1"},        {9407, 0, "Fx8Param 16"},
        {1024, 0, "InsPrg   1  1"},   {1024 + 64 * 9 + 16 * 2 + 7, 0, "Ins 10  3 p 7"},
        {9408 + 64 * 3, 0, "IPrgGrp  2  1"}, {9408 + 64 * 3 + 48 + 12, 0, "InsGrp  2  4 p12"},
        {11456, 0, "Send5 1"},        {11967, 0, "Send8 128"},        {11968 + 4 * 2 + 1, 0, "Send6 G2"},
    };
    for (const auto& [index, value, text] : names) EXPECT_EQ(automationParameterName(index, value), text) << index;
}

TEST_F(AutomationMapTest, PlaybackReachesTheReceiverWithItsKind)
{
    // index, value -> kind, value, channel, sub-index
    const std::vector<std::pair<std::array<int32_t, 2>, Call>> cases{
        {{0, 1234}, {0, 1234, 0, 0}},                      // volume
        {{29, 77}, {1, 77, 1, 0}},                         // pan
        {{58, 0x41}, {3, 0x7fff, 2, 0}},                   // solo on
        {{2, 0x00}, {2, 0, 0, 0}},                         // mute off
        {{2, 0x42}, {10, 0x7fff, 0, 0}},                   // EQ on
        {{2, 0x43}, {7, 0x7fff, 0, 0}},                    // dry
        {{2, 0x45}, {6, 0x7fff, 0, 1}},                    // send 2 on
        {{2, 0x4b}, {8, 0x7fff, 0, 3}},                    // send 4 pre
        {{2, 0x4d}, {9, 0x7fff, 0, 1}},                    // EQ band 2 on
        {{2, 0x53}, {6, 0x7fff, 0, 7}},                    // send 8 on
        {{2, 0x54}, {8, 0x7fff, 0, 4}},                    // send 5 pre
        {{6, 9}, {5, 9, 0, 2}},                            // send 3 level
        {{9, 9}, {11, 9, 0, 1}},    {{14, 9}, {12, 9, 0, 2}},  {{19, 9}, {13, 9, 0, 3}},
        {{20, 9}, {14, 9, 0, 0}},   {{25, 9}, {15, 9, 0, 1}},
        {{11456 + 4 * 3 + 2, 9}, {5, 9, 3, 6}},            // send 7 of channel 3
        {{5760 + 28 * 4, 500}, {0, 500, 36, 0}},           // sub-mixer channel 4 is mixer channel 36
        {{3072 + 28, 500}, {0, 500, 33, 0}},               // the second channel row
        {{1024 + 64 * 2 + 16 * 3 + 4, 8}, {25, 8, 2, 4}},  // insert slot 3, parameter 4
        {{9408 + 64 + 16 + 1, 8}, {23, 8, 33, 1}},         // sub-mixer insert slot 1
        {{896, 300}, {16, 300, -1, 0}},  {{897, 300}, {16, 300, -1, 1}},
        {{901, 300}, {17, 300, -1, 1}},  {{947, 300}, {17, 300, -1, 6}},
    };
    for (const auto& [in, call] : cases) {
        first.calls.clear();
        play(in[0], in[1]);
        EXPECT_EQ(first.calls, (std::vector<Call>{call})) << in[0] << " " << in[1];
    }
    // Nothing for: type 3, a switch above 23, globals without a receiver kind, send effects 5..8
    // (plain playback), an index past the end.
    first.calls.clear();
    for (const auto& [index, value] : std::vector<std::pair<int32_t, int32_t>>{
             {3, 1}, {2, 0x58}, {898, 1}, {905, 1}, {9350, 1}, {12480, 1}, {-1, 1}}) {
        // The message starts as the volume of channel 0 and only its index bytes are replaced:
        // 9350 = 73 * 128 + 6 becomes 6, 73, 0, 0. Target and type still say volume, so silence
        // also shows that playback goes by the index.
        std::array<uint8_t, 16> m = message(0, value);
        for (int i = 0; i < 4; ++i) m[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(index >> (7 * i) & 0x7f);
        // The 0x7f mask would hide the sign of -1; the full top byte puts the index outside the
        // map.
        if (index < 0) m[7] = 0xff;
        playAutomationEvent(m.data(), 16);
    }
    EXPECT_TRUE(first.calls.empty());
    EXPECT_TRUE(second.calls.empty()) << "the plain form reaches the first receiver only";
}

TEST_F(AutomationMapTest, PlaybackNeedsTheReadSwitchAReceiverAndTheWholeValue)
{
    first.reading = false;
    play(0, 5);
    EXPECT_TRUE(first.calls.empty());
    first.reading = true;
    const auto m = message(0, 0x1234);
    // With 14 bytes the last value byte, number 14, is missing. With 15 the value is whole, and
    // the closing 0xF7 isn't needed.
    playAutomationEvent(m.data(), 14);
    EXPECT_TRUE(first.calls.empty()) << "a message that ends before its value";
    playAutomationEvent(m.data(), 15);
    EXPECT_EQ(first.calls, (std::vector<Call>{{0, 0x1234, 0, 0}}));
    // The second receiver does not step in when there is no first one.
    set_automation_receivers(nullptr, &second);
    play(0, 5);
    EXPECT_TRUE(second.calls.empty());
}

TEST_F(AutomationMapTest, ALaneValueReachesASinkByItsChannelSlotAndTypeOnlyWhileItReads)
{
    // channel, slot, type, value -> kind, value, channel, sub-index
    const std::vector<std::pair<std::array<int32_t, 4>, Call>> cases{
        {{5, 0, kTypeVolume, 32767}, {kAutoVolume, 32767, 5, 0}},
        {{5, 0, kTypeSwitch, kSwitchOn | 3}, {kAutoDry, 0x7fff, 5, 0}},
        {{5, 0, kTypeEqLow + 2, 10}, {kAutoEqLow, 10, 5, 2}},
        {{33, 3, kTypeInsert + 4, 8}, {kAutoInsertParameter + 3, 8, 33, 4}},
        {{-1, 0, 1, 300}, {kAutoMasterVolume, 300, -1, 1}},
    };
    for (const auto& [in, call] : cases) {
        first.calls.clear();
        // Each case runs with the read switch off and then on, so the same input shows both that
        // it is held back and that it gets through.
        first.reading = false;
        dispatchAutomationEvent(&first, in[0], in[1], in[2], in[3]);
        EXPECT_TRUE(first.calls.empty()) << in[2];
        first.reading = true;
        dispatchAutomationEvent(&first, in[0], in[1], in[2], in[3]);
        EXPECT_EQ(first.calls, (std::vector<Call>{call})) << in[2];
    }
    dispatchAutomationEvent(nullptr, 0, 0, kTypeVolume, 1);   // no sink: nothing to reach
}

TEST_F(AutomationMapTest, DecodesPluginTargets)
{
    // index -> answer, target, slot, parameter
    const std::vector<std::pair<int32_t, std::array<int32_t, 4>>> cases{
        {9344 + 37, {0, -1, 6, 5}},                  // send effect 7, parameter 5
        {1024 + 64 * 5 + 16 * 2 + 3, {2, 5, 2, 3}},  // channel insert
        {9408 + 64 * 4 + 16, {2, 36, 1, 0}},         // sub-mixer insert program
        {905, {0, -1, 1, -1}},                       // send effect 2 program
        {950, {0, -1, 5, -1}},                       // send effect 6 program
        {960 + 16 * 2 + 9, {0, -1, 2, 9}},           // send effect 3 parameter 9
        {910, {1, -1, 2, -1}},                       // master effect 3 program
        {912 + 8 * 3 + 7, {1, -1, 3, 7}},            // master effect 4 parameter 8
        {896, {-1, -1, 127, -1}},                    // master volume: no plug-in
        {0, {-1, 0, 0, -1}},                         // channel volume
    };
    for (const auto& [index, want] : cases) {
        std::array<int32_t, 4> got{};
        // The three outputs are written even when the answer is -1, as with slot 127 for the
        // master volume, so the answer has to be looked at before they are used.
        got[0] = decodePluginTarget(automationParameter(index).message, &got[1], &got[2], &got[3]);
        EXPECT_EQ(got, want) << index;
    }
}

TEST_F(AutomationMapTest, RecordsTheFirstValueAtTheSongStartAndLaterOnesAtTheirTime)
{
    recordChannelParameter(0, kTypeVolume, 100, 17280);
    EXPECT_TRUE(recorder.records.empty()) << "not open";
    startWriting();
    // Nine bars of four quarters at 480 ticks each: 17280, the start of bar 10.
    const int32_t bar10 = 9 * 4 * 480;
    // The first value of a parameter is filed at time 0, so that it holds from the song's start
    // and not just from bar 10; the next one keeps its own time.
    recordChannelParameter(0, kTypeVolume, 100, bar10);
    recordChannelParameter(0, kTypeVolume, 200, bar10 + 480);
    recordChannelParameter(0, kTypeSwitch, 0x41, bar10);   // solo on
    recordChannelParameter(0, kTypeSwitch, 0x01, bar10 + 10);
    // Solo and mute share index 2, but the marks for a first value are kept per switch. Mute
    // therefore goes to 0 although solo was recorded already.
    recordChannelParameter(0, kTypeSwitch, 0x40, bar10 + 20);   // mute: a switch of its own
    recordParameterByIndex(905, 3, bar10);                 // a program: at 0 and at its time
    recordParameterByIndex(907, 3, bar10);                 // ... not this one
    // Time -1 stands for the current position. The 1923 does not show up in the record because
    // this is the first value of that pan, which goes to 0.
    time_record_now().position = 1923;
    recordChannelParameter(33, kTypePan, 9, -1);           // sub-mixer channel 1, now
    EXPECT_EQ(recorder.records, (std::vector<Recorded>{
                                    {0, 0, 100, 0},
                                    {bar10 + 480, 0, 200, 0},
                                    {0, 2, 0x41, kMixRecordSwitch},
                                    {bar10 + 10, 2, 0x01, kMixRecordSwitch},
                                    {0, 2, 0x40, kMixRecordSwitch},
                                    {0, 905, 3, 0},
                                    {bar10, 905, 3, 0},
                                    {0, 907, 3, 0},
                                    {0, 5760 + 28 + 1, 9, 0},
                                }));
    time_record_now().position = 0;

    // A fresh pass clears the marks; a pass that is not fresh keeps them.
    closeAutomationRecorder();
    EXPECT_EQ(recorder.closed, 1);
    EXPECT_FALSE(automationWriting());
    recorder.records.clear();
    recorder.answer = 1;
    ASSERT_EQ(openAutomationRecorder(), 1);
    // Closing turned writing off, so it has to be turned on again for each pass.
    setAutomationWriting(true);
    recordChannelParameter(0, kTypeVolume, 1, 960);
    closeAutomationRecorder();
    startWriting();
    recordChannelParameter(0, kTypeVolume, 2, 960);
    // Volume still has its mark from the first pass, so 1 is filed at 960. The fresh pass drops
    // the mark, and 2 goes to 0.
    EXPECT_EQ(recorder.records, (std::vector<Recorded>{{960, 0, 1, 0}, {0, 0, 2, 0}}));
}

TEST_F(AutomationMapTest, ChannelTypesFileUnderTheirIndices)
{
    // channel, type -> index
    const std::vector<std::array<int32_t, 3>> cases{
        {0, 0, 0},       {31, 27, 895},       {32, 0, 5760},    {158, 27, 9343 - 28},
        {159, 0, -1},    {3, 30, 11456 + 14}, {159, 31, 12479}, {160, 28, -1},
        {2, 32, 1024 + 128}, {2, 95, 1024 + 128 + 63}, {63, 32, 9408 + 64 * 31}, {64, 32, -1},
        {0, 96, -1},     {-1, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(channelParameterIndex(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST_F(AutomationMapTest, TouchesFrameTouchedRecordsAndReachTheRecorder)
{
    startWriting();
    // The touched forms send touch on, the record and touch off in one call, so the recorder sees
    // a complete gesture: 1024 + 64 * 1 + (33 - 32) = 1089.
    recordInsertParameter(1, 33, 5, 100);
    recordParameterTouched(900, 6, 100);
    // A type beyond the channel types is taken as a whole index, so 9350 arrives unchanged and the
    // channel 0 plays no part. Pan on channel 4 is worked out as 4 * 28 + 1 = 113.
    touchParameter(0, 9350, true);
    touchParameter(4, kTypePan, false);
    recordInsertParameter(1, 20, 5, 100);   // no insert type
    const int32_t insert = 1024 + 64 + 1;
    EXPECT_EQ(recorder.touches, (std::vector<std::pair<int32_t, bool>>{
                                    {insert, true}, {insert, false}, {900, true}, {900, false},
                                    {9350, true}, {4 * 28 + 1, false}}));
    EXPECT_EQ(recorder.records.size(), 2u);
    // The recorder is still open here; the writing switch alone holds back both touches and
    // records.
    setAutomationWriting(false);
    touchParameter(0, 9350, true);
    recordParameterByIndex(0, 1, 0);
    EXPECT_EQ(recorder.touches.size(), 6u) << "not while the automation does not write";
    EXPECT_EQ(recorder.records.size(), 2u);
}

TEST_F(AutomationMapTest, TheRecorderOpensOnceAndAnswersItsStateWhileOpen)
{
    EXPECT_EQ(automationRecorderBusy(), 0);
    recorder.answer = 0;
    EXPECT_EQ(openAutomationRecorder(), 0);
    EXPECT_FALSE(automationRecorderOpened());
    // A refused opening leaves nothing open, so closing must not reach the recorder.
    closeAutomationRecorder();
    EXPECT_EQ(recorder.closed, 0);
    recorder.answer = 1;
    EXPECT_EQ(openAutomationRecorder(), 1);
    EXPECT_EQ(openAutomationRecorder(), 1);
    // Two calls reached the recorder, the refused one and the successful one. The third attempt is
    // answered without it, as it is open already.
    EXPECT_EQ(recorder.opened, 2);
    EXPECT_EQ(automationRecorderBusy(), 5);
    install_mix_recorder(nullptr);
    closeAutomationRecorder();
    EXPECT_EQ(openAutomationRecorder(), 0) << "no recorder";
}

TEST_F(AutomationMapTest, SwitchesAreChannelParametersOfType2)
{
    for (const auto& [index, is] : std::vector<std::pair<int32_t, bool>>{
             {2, true}, {5760 + 2, true}, {3072 + 30, true}, {0, false}, {898, false}, {9346, false}, {12480, false}})
        EXPECT_EQ(isSwitchParameter(index), is) << index;
}

TEST_F(AutomationMapTest, AppliedValuesReachTheSecondReceiverFirst)
{
    std::vector<char> order;
    // Both receivers write their letter into one shared list, because separate call lists could
    // not show which of them came first.
    struct Noting : ReceiverDouble {
        std::vector<char>* order;
        char name;
        void receiveAutomation(int32_t k, int32_t v, int32_t c, int32_t s) override
        {
            order->push_back(name);
            ReceiverDouble::receiveAutomation(k, v, c, s);
        }
    } a, b;
    a.order = b.order = &order;
    a.name = 'a';
    b.name = 'b';
    set_automation_receivers(&a, &b);
    applyParameterValue(29, 40);
    EXPECT_EQ(order, (std::vector<char>{'b', 'a'}));
    EXPECT_EQ(a.calls, b.calls);
}

TEST_F(AutomationMapTest, TheMapRegistersOnceAndTheSequencerPlaysThroughIt)
{
    registerAutomationMap();
    const MixMap* map = mix_map(kAudioMixMapSlot);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->name, "Audio Mix");
    EXPECT_EQ(map->count, kAutomationParameters);
    EXPECT_EQ(map->entries, automationMapEntries());
    // A taken slot is refused and keeps its map; the count checked next would have become 1
    // otherwise.
    EXPECT_FALSE(create_mix_map(automationMapEntries(), kAudioMixMapSlot, 1, "Other"));
    EXPECT_EQ(mix_map(kAudioMixMapSlot)->count, kAutomationParameters);
    const auto m = message(0, 7);
    // The two calls differ only in the flag, and the second receiver gets just one of them while
    // the first gets both.
    play_mix_event(kAudioMixMapSlot, m.data(), 16, true, -1);
    play_mix_event(kAudioMixMapSlot, m.data(), 16, false, -1);
    EXPECT_EQ(second.calls, (std::vector<Call>{{0, 7, 0, 0}}));
    EXPECT_EQ(first.calls, (std::vector<Call>{{0, 7, 0, 0}, {0, 7, 0, 0}}));
}

// Runs on the audio system's fixture because timed playback needs an open system with a timer. The
// receivers are unhooked before the base class takes that system down.
class TimedAutomationTest : public AudioSystemTest {
protected:
    ReceiverDouble first, second;
    void TearDown() override
    {
        set_automation_receivers(nullptr, nullptr);
        AudioSystemTest::TearDown();
    }
};

TEST_F(TimedAutomationTest, PluginParametersGoToTheAudioTimerOnly)
{
    // Static so that the lambda can reach it without a capture; it is emptied because it outlives
    // a single run of the test.
    static std::vector<std::array<int32_t, 5>> applied;
    applied.clear();
    audio_system_links.apply_timed_plugin_event = [](int32_t kind, int32_t slot, int32_t index, int32_t parameter,
                                                     int32_t value) {
        applied.push_back({kind, slot, index, parameter, value});
    };
    AAudioSystem& a = openAudio();
    // The timer has to run before timed events are played, since plug-in values go by way of it.
    a.timer->start(0);
    set_automation_receivers(&first, &second);
    const auto send = message(9344 + 20, 300);               // send effect 6, parameter 4
    playAutomationEventTimed(send.data(), 16, -1);
    const auto insert = message(1024 + 64 * 3 + 16 + 2, 9);  // channel 3, slot 1, parameter 2
    playAutomationEventTimed(insert.data(), 16, -1);
    // The fields are those that decodePluginTarget finds, with the value added: 9344 + 16 + 4 is
    // send effect index 5, parameter 4. Send effects 5 to 8 do arrive here, whereas plain playback
    // passes them over.
    EXPECT_EQ(applied, (std::vector<std::array<int32_t, 5>>{{0, -1, 5, 4, 300}, {2, 3, 1, 2, 9}}));
    EXPECT_TRUE(first.calls.empty());
    EXPECT_TRUE(second.calls.empty());
    // A channel volume is no plug-in target, so it goes to the receivers and adds nothing to the
    // timer's two events.
    const auto volume = message(28, 8);
    playAutomationEventTimed(volume.data(), 16, -1);
    EXPECT_EQ(second.calls, (std::vector<Call>{{0, 8, 1, 0}}));
    EXPECT_EQ(applied.size(), 2u);
}

} // namespace automation_map_test
