// The instruments' MIDI device: slots and port names, the timing of what senders write to the
// ports, delivery block by block, the resets at transport changes, and the sequencer's
// instrument queue read in the engine's hook.

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "mixer/instruments/tests/instrument_fixture.h"
#include "sequencer/midi_output.h"

namespace {

using synth_test::Delivered;
using synth_test::InstrumentTest;
using synth_test::TestInstrument;

class SynthDeviceTest : public InstrumentTest {};

TEST_F(SynthDeviceTest, TheFirstInstrumentOpensTheDriverAndTheLastClosesIt)
{
    EXPECT_EQ(synthPortBase, kNoSynthPort);
    EXPECT_FALSE(synthDevice->isOpen());
    TestInstrument a("Zeph");
    take(a);
    ASSERT_TRUE(synthDevice->isOpen());
    EXPECT_EQ(engine.hook, &synthBlockHook);
    EXPECT_EQ(synthPortBase, synthDevice->portHighNibble());
    EXPECT_STREQ(synthDevice->ports()[0].name, "Zeph ( 1)");
    EXPECT_STREQ(synthDevice->ports()[1].name, "(No ORB Instr");
    EXPECT_EQ(a.effect->midiPort, 1);
    EXPECT_TRUE(synthDevice->assignSynth(a.effect));   // already in a slot
    EXPECT_EQ(synthDevice->driverRecord()->outputs, 1);

    synthDevice->removeSynth(a.effect);
    EXPECT_EQ(a.effect->midiPort, 0);
    EXPECT_FALSE(synthDevice->isOpen());
    EXPECT_EQ(engine.hook, nullptr);
    EXPECT_FALSE(synthDevice->assignSynth(nullptr));
}

TEST_F(SynthDeviceTest, SlotsArePreferredOrLowestFreeAndThePortCountFollowsTheHighest)
{
    TestInstrument one("One"), two("Two"), three("Three"), wants2("Wants", 2), wants9("Nine", 9);
    take(one);
    take(two);
    take(three);
    EXPECT_EQ(synthDevice->driverRecord()->outputs, 3);
    synthDevice->removeSynth(three.effect);
    EXPECT_EQ(synthDevice->driverRecord()->outputs, 2);
    EXPECT_STREQ(synthDevice->ports()[2].name, "(No ORB Instr");

    take(wants2);   // slot 2 is taken: the lowest free one
    EXPECT_EQ(wants2.effect->midiPort, 3);
    take(wants9);
    EXPECT_EQ(wants9.effect->midiPort, 9);
    EXPECT_EQ(synthDevice->driverRecord()->outputs, 9);

    std::vector<std::unique_ptr<TestInstrument>> more;
    for (int i = 0; i < 12; ++i) {
        more.push_back(std::make_unique<TestInstrument>("More"));
        take(*more.back());
    }
    TestInstrument none("None");
    EXPECT_FALSE(synthDevice->assignSynth(none.effect));   // all sixteen are taken
    EXPECT_STREQ(synthDevice->ports()[15].name, "More (16)");
}

TEST_F(SynthDeviceTest, PortNamesHoldTwentyThreeCharacters)
{
    TestInstrument longName("ABCDEFGHIJKLMNOPQRSTUVWXY");   // 25 characters
    take(longName);
    EXPECT_STREQ(synthDevice->slot(0).displayName, "ABCDEFGHIJKLMNOPQRSTUVWXY ( 1)");
    EXPECT_STREQ(synthDevice->ports()[0].name, "ABCDEFGHIJKLMNOPQRSTUVW");
}

TEST_F(SynthDeviceTest, MessagesArriveAtTheirOffsetsInTheirBlock)
{
    TestInstrument a("Zeph");
    take(a);
    engine.block = 256;
    // Stopped engine: at the start of the next block, whatever the song position.
    sent(0, 0x90, 60, 100);
    block(5000);
    ASSERT_EQ(a.lists.size(), 1u);
    EXPECT_EQ(a.lists[0][0].delta, 0);
    EXPECT_EQ(a.lists[0][0].port, 0);

    // Playing: at the sample of the song position (384 ticks = 22050 samples at 120 bpm).
    engine.isPlaying = true;
    time_record_now().position = 384;
    sent(0, 0x90, 61, 100);
    sent(0, 0x90, 62, 100);   // the same time: delivered after the first
    block(22050 - 300);       // not yet in this block
    EXPECT_EQ(a.lists.size(), 1u);
    block(22050 - 100);
    ASSERT_EQ(a.lists.size(), 2u);
    ASSERT_EQ(a.lists[1].size(), 2u);
    EXPECT_EQ(a.lists[1][0].delta, 100);
    EXPECT_EQ(a.lists[1][0].data1, 61);
    EXPECT_EQ(a.lists[1][1].delta, 100);
    EXPECT_EQ(a.lists[1][1].data1, 62);

    // Late: before the block start, at offset 0. A send at once is never scheduled.
    sent(0, 0xB0, 7, 10);
    sent(0, 0xB0, 8, 10, true);
    block(30000);
    ASSERT_EQ(a.lists.size(), 3u);
    EXPECT_EQ(a.lists[2][0].delta, 0);
    EXPECT_EQ(a.lists[2][1].delta, 0);
    // The two lists are used in turn: the one handed over stays untouched for a block.
    ASSERT_EQ(a.listAddresses.size(), 3u);
    EXPECT_NE(a.listAddresses[0], a.listAddresses[1]);
    EXPECT_EQ(a.listAddresses[0], a.listAddresses[2]);
}

TEST_F(SynthDeviceTest, WhatTheSequencerSendsToAnInstrumentPortReachesItsInstrument)
{
    TestInstrument a("Zeph"), b("Second");
    take(a);
    take(b);
    ASSERT_EQ(currentMidiDevice, synthDevice);
    const uint8_t port = static_cast<uint8_t>(synthDevice->portHighNibble() | 1);
    midi_out_now(midi_word(0x95, 64, 70, port));
    midi_out_now(midi_word(0x85, 64, 0, port));
    block(0);
    EXPECT_TRUE(a.lists.empty());
    ASSERT_EQ(b.lists.size(), 1u);
    ASSERT_EQ(b.lists[0].size(), 2u);
    EXPECT_EQ(b.lists[0][0].status, 0x95);
    EXPECT_EQ(b.lists[0][0].data2, 70);
    EXPECT_EQ(b.lists[0][0].port, 1);
    EXPECT_EQ(b.lists[0][1].status, 0x85);
}

TEST_F(SynthDeviceTest, WhatIsNotPlayedOnInstrumentsIsDropped)
{
    TestInstrument a("Zeph"), off("Off");
    take(a);
    ASSERT_TRUE(synthDevice->assignSynth(off.effect));   // assigned, but never asked for MIDI
    sent(0, 0x3C, 10, 0);   // running-status data
    sent(0, 0xF0, 0, 0);    // system exclusive
    sent(1, 0x90, 60, 1);   // a slot that does not accept MIDI
    block(0);
    EXPECT_TRUE(a.lists.empty());
    EXPECT_TRUE(off.lists.empty());

    a.effect->on = false;   // switched off: neither queued nor delivered
    sent(0, 0x90, 60, 1);
    a.effect->on = true;
    block(0);
    EXPECT_TRUE(a.lists.empty());
}

TEST_F(SynthDeviceTest, ATransportChangeSendsAllNotesOffAndEmptiesTheQueue)
{
    const int32_t codes[] = {0, 1, 2, 3, 5, 7};
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        TestInstrument a("Zeph");
        take(a);
        engine.isPlaying = true;
        time_record_now().position = 3840;   // far ahead: still queued after the next block
        sent(0, 0x90, 60, 100);
        synthDevice->lastTimeFlags = 0x4602;
        synthConverterCallback(code, 0, 0);
        EXPECT_EQ(synthDevice->lastTimeFlags, 0);
        block(0);
        ASSERT_EQ(a.lists.size(), 1u);
        ASSERT_EQ(a.lists[0].size(), 1u);
        const Delivered& d = a.lists[0][0];
        EXPECT_EQ(d.status, 0xB0);
        EXPECT_EQ(d.data1, 123);
        EXPECT_EQ(d.data2, 0);
        EXPECT_EQ(d.delta, 0);
        block(220500);   // the note that waited is gone
        EXPECT_EQ(a.lists.size(), 1u);
        EXPECT_EQ(synthDevice->transportChanged.load(), 0);
        synthDevice->removeSynth(a.effect);
    }
    synthConverterCallback(27, 0, 0);   // a tempo map change resets nothing
    EXPECT_EQ(synthDevice->transportChanged.load(), 0);
}

// The host frees an instrument once removeSynth returns: the block being delivered on the
// engine's thread must have left the plug-in by then, and no later block may call it.
TEST_F(SynthDeviceTest, ARemovalWaitsForTheBlockInDelivery)
{
    static std::atomic<bool> inside;
    static std::atomic<int32_t> calls;
    inside = false;
    calls = 0;
    OrbPluginRecord record{};
    record.magic = kOrbMagic;
    record.dispatch = [](OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) -> intptr_t {
        if (opcode != plugOpProcessEvents) return 0;
        ++calls;
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        inside = false;
        return 1;
    };
    auto* effect = new ANEffect;
    effect->record = &record;
    effect->on = true;
    std::snprintf(effect->name, sizeof effect->name, "Slow");
    ASSERT_TRUE(synthDevice->assignSynth(effect));
    synthDevice->enableSynth(effect);

    std::atomic<bool> stop{false};
    std::thread engineThread([&] {
        while (!stop) {
            synthDevice->slot(0).push(0x90 | (60 << 8) | (100 << 16), 0, 0);
            synthDevice->processBlock();
        }
    });
    while (!inside) std::this_thread::yield();
    synthDevice->removeSynth(effect);
    const bool stillInside = inside;
    const int32_t callsAtRemoval = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    stop = true;
    engineThread.join();
    EXPECT_FALSE(stillInside) << "removeSynth returned while the plug-in was being called";
    EXPECT_EQ(calls.load(), callsAtRemoval) << "a block after the removal called the plug-in";
    effect->release();
}

TEST_F(SynthDeviceTest, AStopRereadsTheEngineRate)
{
    engine.rate = 48000;
    synthDevice->transportNotify(1);
    EXPECT_EQ(synthDevice->sampleRate, 48000.0);
    EXPECT_EQ(synthDevice->converter().sampleRate(), 48000.0);
    engine.rate = 0;   // the engine gives none
    synthDevice->transportNotify(1);
    EXPECT_EQ(synthDevice->sampleRate, 44100.0);
}

TEST_F(SynthDeviceTest, TheSequencersInstrumentEventsArePlayedInTheirBlock)
{
    TestInstrument a("Zeph"), b("Second");
    take(a);
    take(b);
    TrackRecord part{};
    TrackPlayer player{};
    player.part = &part;
    PlayEvent ev{};
    ev.position = 384;
    ev.length = 96;
    ev.end = 480;
    ev.status = 0x91;
    ev.data1 = 64;
    ev.data2 = 90;
    ev.port = static_cast<uint8_t>(synthPortBase | 1);
    ASSERT_EQ(queue_synth_event(&player, &ev, 0), 1);
    PlayEvent other = ev;
    other.port = static_cast<uint8_t>(synthPortBase | 5);   // no instrument there: skipped
    other.end = 0;
    other.status = 0xB0;
    ASSERT_EQ(queue_synth_event(&player, &other, 0), 1);

    engine.isPlaying = true;
    engine.latency = 50;
    block(22050 - 50 - 10);   // the block starts at position + latency: 22040
    ASSERT_EQ(b.lists.size(), 1u);
    EXPECT_EQ(b.lists[0][0].delta, 10);
    EXPECT_EQ(b.lists[0][0].status, 0x91);
    EXPECT_EQ(b.lists[0][0].port, 1);
    EXPECT_TRUE(a.lists.empty());
    block(27563 - 50 - 200);
    ASSERT_EQ(b.lists.size(), 2u);
    EXPECT_EQ(b.lists[1][0].status, 0x81);
    EXPECT_EQ(b.lists[1][0].delta, 200);
    EXPECT_EQ(synth_queue_length(), 0);
}

TEST_F(SynthDeviceTest, ACloneHasSlotsOfItsOwn)
{
    TestInstrument a("Zeph");
    take(a);
    CmObject* copy = synthDevice->clone();
    auto* d = static_cast<OrbMidiDevice*>(copy);
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(d->slot(0).plugin, nullptr);
    EXPECT_NE(d->slot(0).eventLists[0], synthDevice->slot(0).eventLists[0]);
    copy->release();
    EXPECT_EQ(currentMidiDevice, synthDevice);
}

}  // namespace

namespace {

TEST_F(SynthDeviceTest, TheRegistrysEmptyDeviceAnswersWithoutSlots)
{
    OrbMidiDevice empty;
    TestInstrument a("Zeph");
    EXPECT_FALSE(empty.assignSynth(a.effect));
    empty.processBlock();
    empty.transportNotify(1);
    EXPECT_EQ(empty.tempoAt(0), 120.0);
    EXPECT_NE(empty.timeInfo(0), nullptr);
    empty.removeSynth(a.effect);
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(currentMidiDevice, synthDevice);
}

// The same notes played block by block at block sizes from 64 to 16384 frames: each note-on
// and note-off reaches the instrument in the block that holds its sample, at the offset of
// that sample, whatever the block size.
TEST_F(SynthDeviceTest, EveryBlockSizeGetsTheNotesAtTheirSamples)
{
    struct Note {
        int32_t tick, length;
        uint8_t key;
    };
    // 128 ticks are 7350 samples at 120 beats per minute and 44100 Hz.
    const Note notes[] = {{128, 128, 60}, {640, 256, 64}, {1152, 128, 67}};
    struct Want {
        int32_t sample;
        uint8_t status, key;
    };
    const Want want[] = {{7350, 0x90, 60},  {14700, 0x80, 60}, {36750, 0x90, 64},
                         {51450, 0x80, 64}, {66150, 0x90, 67}, {73500, 0x80, 67}};
    constexpr int32_t kLatency = 300;
    for (const int32_t n : {64, 100, 256, 1378, 5512, 16384}) {
        SCOPED_TRACE(n);
        TestInstrument zeph("Zeph");
        take(zeph);
        reset_synth_queue();
        TrackRecord part{};
        TrackPlayer player{};
        player.part = &part;
        for (const Note& note : notes) {
            PlayEvent ev{};
            ev.position = note.tick;
            ev.length = note.length;
            ev.end = note.tick + note.length;
            ev.status = 0x90;
            ev.data1 = note.key;
            ev.data2 = 100;
            ev.port = synthPortBase;
            ASSERT_EQ(queue_synth_event(&player, &ev, 0), 1);
        }
        engine.isPlaying = true;
        engine.latency = kLatency;
        engine.block = n;
        std::vector<Want> got;
        for (int32_t start = 0; start < 80000; start += n) {
            const size_t before = zeph.lists.size();
            block(start - kLatency);
            for (size_t l = before; l < zeph.lists.size(); ++l)
                for (const Delivered& d : zeph.lists[l]) {
                    EXPECT_GE(d.delta, 0);
                    EXPECT_LT(d.delta, n);
                    got.push_back({start + d.delta, d.status, d.data1});
                }
        }
        ASSERT_EQ(got.size(), std::size(want));
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].sample, want[k].sample) << k;
            EXPECT_EQ(got[k].status, want[k].status) << k;
            EXPECT_EQ(got[k].key, want[k].key) << k;
        }
        synthDevice->removeSynth(zeph.effect);
        engine.isPlaying = false;
    }
}

}  // namespace
