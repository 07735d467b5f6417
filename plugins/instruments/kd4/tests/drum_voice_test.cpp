#include "plugins/instruments/kd4/drum_voice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "plugins/instruments/kd4/tests/fixtures.h"

namespace {

using namespace kd4test;

constexpr float kScale = 1.0f / 32766.0f;

struct DrumEngine : testing::Test {
    // Zones: key 36 mono (1001 frames), 38 stereo, 40 and 41 in group 1 of limit 1, 42 on
    // slot 10, and keys 50 (velocities 1 to 127) under 51's zone for velocities 90 to 100.
    DrumEngine() {
        dir.write("samples/s.wav", wave({.data = ramp(1001)}));
        dir.write("samples/t.wav", wave({.channels = 2, .data = ramp(600, 2)}));
        dir.write("samples/long.wav", wave({.data = ramp(20000)}));
        auto rec = [](const char* root, const char* file) {
            Record r;
            r.root = root;
            r.file = file;
            r.left = r.right = "2.0";
            return r;
        };
        Record grouped1 = rec("40", "long.wav"), grouped2 = rec("41", "long.wav");
        grouped1.group = grouped2.group = "1";
        grouped1.limit = grouped2.limit = "1";
        Record slot10 = rec("42", "s.wav");
        slot10.slot = "10";
        Record pad = rec("50", "s.wav"), over = rec("51", "t.wav");
        pad.slot = over.slot = "3";
        over.keyLow = "50";
        over.keyHigh = "51";
        over.velocityLow = "90";
        over.velocityHigh = "100";
        dir.writeText("Acoustic.txt", kitText({rec("36", "s.wav"), rec("38", "t.wav"), grouped1, grouped2, slot10,
                                               rec("60", "long.wav"), pad, over}));
        // Unity: Vol 1 and Pan 0.5 with levels 2.0, Velocit 1, channel volume 127.
        d.machine.setParameter(DrumMachine::velocit, 1.0f);
        for (int32_t s = 0; s < 9; ++s) d.machine.setParameter(DrumMachine::firstVolume + s, 1.0f);
        d.machine.resume();
        d.send({{{0xB9, 7, 127, 0}}});
    }
    TempFolder dir;
    Drums d{dir};
};

TEST_F(DrumEngine, PlaysAtUnityGainUnchangedFromItsFrame) {
    ASSERT_EQ(d.machine.getZoneCount(), 8);
    d.send({{{0x99, 36, 127, 77}}});
    const Stereo out = d.render(1200);
    for (int32_t i = 0; i < 1200; ++i) {
        // Frames 77 to 1076: the zone's even 1000 frames, bit-exact.
        const float want = i >= 77 && i < 1077 ? float(i - 77 + 1) * kScale : 0.0f;
        ASSERT_EQ(out.left[size_t(i)], want) << i;
        ASSERT_EQ(out.right[size_t(i)], want) << i;
    }
    d.render(1);  // the manager takes a finished voice back at the next block
    EXPECT_EQ(d.voices(), 0);
}

TEST_F(DrumEngine, PlaysStereoZonesPerChannel) {
    d.send({{{0x99, 38, 127, 0}}});
    const Stereo out = d.render(256);
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(out.left[size_t(i)], float(2 * i + 1) * kScale) << i;
        ASSERT_EQ(out.right[size_t(i)], float(2 * i + 2) * kScale) << i;
    }
}

TEST_F(DrumEngine, ShapesTheLevelBySlotVelocityAndPan) {
    auto peak = [&](int32_t velocity) {
        d.machine.getVoiceManager().killAllVoices();
        d.send({{{0x99, 60, velocity, 0}}});
        const Stereo out = d.render(64);
        return std::pair{out.left[10] / (11 * kScale), out.right[10] / (11 * kScale)};
    };
    d.machine.setParameter(DrumMachine::velocit, 0.0f);
    const auto loud = peak(127), soft = peak(1);
    EXPECT_FLOAT_EQ(loud.first, 0.5f);  // half the channel volume, whatever the velocity
    EXPECT_FLOAT_EQ(soft.first, 0.5f);
    d.machine.setParameter(DrumMachine::velocit, 1.0f);
    d.machine.setParameter(DrumMachine::firstPan, 0.0f);  // slot 1 hard left
    const auto left = peak(127);
    EXPECT_FLOAT_EQ(left.first, 2.0f);
    EXPECT_EQ(left.second, 0.0f);
    d.machine.setParameter(DrumMachine::firstPan, 0.5f);
    d.machine.setParameter(DrumMachine::firstVolume, 0.5f);
    EXPECT_NEAR(peak(64).first, 0.5 * 64.0 / 127.0, 1e-6);
}

TEST_F(DrumEngine, StartsNothingWithoutASoundingZone) {
    struct Case {
        const char* what;
        int32_t status, key, velocity;
    } cases[] = {{"velocity 0 is a note-off", 0x99, 36, 0},
                 {"a key no zone covers", 0x99, 70, 100},
                 {"a zone of slot 10", 0x99, 42, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.send({{{c.status, c.key, c.velocity, 0}}});
        EXPECT_EQ(d.voices(), 0);
        const Stereo out = d.render(64);
        for (float s : out.left) ASSERT_EQ(s, 0.0f);
    }
}

TEST_F(DrumEngine, LetsEveryHitPlayToItsEnd) {
    d.send({{{0x99, 36, 127, 0}, {0x89, 36, 0, 5}, {0x99, 36, 127, 100}}});
    EXPECT_EQ(d.voices(), 2);
    const Stereo out = d.render(1200);
    EXPECT_EQ(out.left[50], 51 * kScale);
    EXPECT_EQ(out.left[150], (151 + 51) * kScale);
    EXPECT_EQ(out.left[1050], (951) * kScale);  // the first hit ended at 1000
    EXPECT_EQ(out.left[1100], 0.0f);
    d.render(1);
    EXPECT_EQ(d.voices(), 0);
}

TEST_F(DrumEngine, AGroupOfLimitOneFadesTheOlderVoiceOut) {
    d.send({{{0x99, 40, 127, 0}}});
    d.render(256);
    d.send({{{0x99, 41, 127, 0}}});
    const Stereo out = d.render(256);
    // Both zones play the same ramp 256 frames apart; the older fades to 0 over 64 frames.
    const float newer = 1 * kScale, older = 257 * kScale;
    EXPECT_EQ(out.left[0], newer + older);
    EXPECT_LT(out.left[63] - 64 * kScale, older * 2.0f / 64.0f);
    EXPECT_EQ(out.left[64], 65 * kScale);
    EXPECT_EQ(out.left[255], 256 * kScale);
    d.render(256);
    EXPECT_EQ(d.voices(), 1);
}

TEST_F(DrumEngine, TheSeventeenthNoteFadesTheOldestOut) {
    for (int32_t i = 0; i < 16; ++i) d.send({{{0x99, 60, 127, i}}});
    d.render(256);
    EXPECT_EQ(d.voices(), 16);
    SynthVoice* oldest = d.machine.getVoiceManager().getOldestVoice();
    d.send({{{0x99, 36, 127, 0}}});
    EXPECT_TRUE(oldest->stealing);
    d.render(256);
    EXPECT_EQ(oldest->state, SynthVoice::stateFinished);
    d.render(1);
    EXPECT_EQ(d.voices(), 16);
}

TEST_F(DrumEngine, PadsPlayInTheNextBlock) {
    d.machine.playSlot(2);   // slot 3: its first zone is key 50's
    d.machine.playSlot(20);  // no such slot
    EXPECT_EQ(d.voices(), 0);
    const Stereo out = d.render(64);
    ASSERT_EQ(d.voices(), 1);
    // Velocity 96 on key 50 finds the stereo zone that covers velocities 90 to 100.
    const auto* voice = static_cast<DrumVoice*>(d.machine.getVoiceManager().getNewestVoice());
    EXPECT_TRUE(voice->getZone()->stereo);
    EXPECT_GT(out.right[0], 0.0f);
    EXPECT_TRUE(d.machine.isSlotActive(2));
    EXPECT_EQ(d.machine.zoneForSlot(9), nullptr);
    EXPECT_EQ(d.machine.zoneForSlot(5), nullptr);
}

TEST_F(DrumEngine, AKitLoadTakesEveryVoiceBack) {
    d.send({{{0x99, 60, 127, 0}, {0x99, 40, 127, 0}}});
    d.render(64);
    ASSERT_EQ(d.voices(), 2);
    d.machine.loadKit("Acoustic.txt");
    EXPECT_EQ(d.voices(), 0);
    // The group lists start empty again: a new grouped note plays alone.
    d.send({{{0x99, 40, 127, 0}}});
    d.render(64);
    EXPECT_EQ(d.machine.groupList(1).getCount(), 1);
    d.machine.suspend();
    EXPECT_EQ(d.voices(), 0);
    EXPECT_EQ(d.machine.groupList(1).getCount(), 0);
    d.send({{{0x99, 36, 127, 0}}});  // dropped while suspended
    EXPECT_EQ(d.voices(), 0);
}

// Blocks on a processing thread of their own while kits load on this one: a load waits for a
// running block, and blocks leave the voices and zones alone while it lasts (the address
// sanitizer sees any zone read after its release).
TEST_F(DrumEngine, KitLoadsAndBlocksOnTwoThreadsKeepApart) {
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread processing([&] {
        OrbMidiEvent hit{1, 24, 3, {}, {0x99, 36, 100, 0}, 0};
        std::vector<char> bytes(sizeof(OrbEventList) + sizeof(OrbMidiEvent*));
        auto* list = reinterpret_cast<OrbEventList*>(bytes.data());
        list->count = 1;
        list->events[0] = &hit;
        std::vector<float> l(64), r(64);
        float* outputs[2] = {l.data(), r.data()};
        while (!stop.load()) {
            hit.midiData[1] = uint8_t(36 + blocks % 30);
            d.machine.processEvents(list);
            d.machine.processReplace(nullptr, outputs, 64);
            ++blocks;
        }
    });
    for (int i = 0; i < 40; ++i) {
        d.machine.loadKit("Acoustic.txt");
        d.machine.playSlot(i % 9);
        while (blocks.load() < 3 * (i + 1)) std::this_thread::yield();
    }
    stop = true;
    processing.join();
    EXPECT_EQ(d.machine.getZoneCount(), 8);
}

TEST_F(DrumEngine, ReplaceClearsAndAddAdds) {
    d.send({{{0x99, 36, 127, 0}}});
    std::vector<float> l(8, 1.0f), r(8, 1.0f);
    float* outputs[2] = {l.data(), r.data()};
    d.machine.processAdd(nullptr, outputs, 8);
    EXPECT_EQ(l[3], 1.0f + 4 * kScale);
    d.machine.processReplace(nullptr, outputs, 8);
    EXPECT_EQ(l[3], 12 * kScale);
}

}  // namespace
