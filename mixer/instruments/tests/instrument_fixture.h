/*
 * Runs the instruments' device without audio hardware or real plug-ins. InstrumentTest builds the
 * device on a TestEngine, whose fields are the clock, and take puts a TestInstrument into a slot.
 * A message then goes in through sent or the sequencer's queue, and block moves the clock and
 * delivers, after which the instrument's log shows what arrived. The device, the instrument queue
 * and the transport record are global, so SetUp and TearDown both reset them.
 */
#pragma once
// The instruments' device on a clock of the test's own: an engine whose position, block,
// latency and rate the test sets, test instruments that log every event list they get, and
// an audio device record at 44100 Hz so that the sequencer's instrument queue converts.

#include <array>
#include <string>
#include <vector>

#include "mixer/loaded_plugin.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/instrument_queue.h"
#include "mixer/instruments/synth_device.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/devices/device_registry.h"
#include "song/time/tempo_map.h"

namespace synth_test {

class TestEngine : public SynthEngine {
public:
    int32_t position() override { return pos; }
    int32_t outputLatency() override { return latency; }
    int32_t blockSize() override { return block; }
    bool sampleRate(double* r) override
    {
        // A rate of zero or less plays the engine that gives none; the caller's variable is then
        // left untouched.
        if (rate <= 0) return false;
        *r = rate;
        return true;
    }
    double nanoSeconds() override { return 1e9; }
    // The time asked for is ignored: the present sample is whatever the test put in nowSample.
    double samplePosAtNanoSeconds(double) override { return nowSample; }
    bool playing() override { return isPlaying; }
    // The hook is only kept, not called; blocks run when a test calls processBlock.
    void setPreChannelsProc(SmHostProcedure p) override { hook = p; }
    bool setParameter(ANEffect* e, int32_t index, float value) override
    {
        parameters.push_back({e, index, value});
        return true;
    }
    struct Parameter {
        ANEffect* effect;
        int32_t index;
        float value;
    };
    int32_t pos = 0, latency = 0, block = 256;
    double rate = 44100.0, nowSample = 0;
    bool isPlaying = false;
    SmHostProcedure hook = nullptr;
    std::vector<Parameter> parameters;
};

// A copy of one event, since the slot's event arrays belong to the device and are filled again for
// later blocks. The port is the fourth MIDI byte.
struct Delivered {
    int32_t delta;
    uint8_t status, data1, data2, port;
};

// A plug-in record whose dispatcher logs the event lists of plugOpProcessEvents.
struct TestInstrument {
    OrbPluginRecord record{};
    ANEffect* effect = nullptr;
    std::vector<std::vector<Delivered>> lists;
    // Kept only for comparing which of the slot's lists was handed over; the contents may have
    // changed since.
    std::vector<const void*> listAddresses;

    static intptr_t dispatch(OrbPluginRecord* r, int32_t opcode, int32_t, int32_t, void* ptr, float)
    {
        // The dispatcher is static, so it finds its instrument through the record's object
        // pointer, which the constructor sets.
        auto* self = static_cast<TestInstrument*>(r->object);
        if (opcode != plugOpProcessEvents || ptr == nullptr) return 0;
        const auto* list = static_cast<const OrbEventList*>(ptr);
        std::vector<Delivered> got;
        for (int32_t k = 0; k < list->count; ++k) {
            const OrbMidiEvent* e = list->events[k];
            got.push_back({e->deltaFrames, e->midiData[0], e->midiData[1], e->midiData[2], e->midiData[3]});
        }
        self->lists.push_back(got);
        self->listAddresses.push_back(ptr);
        return 1;
    }
    explicit TestInstrument(const char* name, int32_t preferred = 0)
    {
        record.magic = kOrbMagic;
        record.dispatch = &dispatch;
        record.object = this;
        record.parameterCount = 8;
        // The effect is given back with release, not delete, and points to the record inside this
        // object. A copy would share both, hence the deleted copy operations.
        effect = new ANEffect;
        effect->record = &record;
        effect->on = true;
        effect->midiPort = preferred;
        std::snprintf(effect->name, sizeof effect->name, "%s", name);
    }
    ~TestInstrument() { effect->release(); }
    TestInstrument(const TestInstrument&) = delete;
    TestInstrument& operator=(const TestInstrument&) = delete;
    // Joins the lists in order of delivery. Each delta still counts from the start of its own
    // block.
    std::vector<Delivered> all() const
    {
        std::vector<Delivered> out;
        for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
        return out;
    }
};

class InstrumentTest : public seq_test::StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        DeviceRecord audio{};
        audio.key = 6;
        audio.sampleRate = 44100;
        std::snprintf(audio.name, sizeof audio.name, "Audio");
        ASSERT_NE(create_device(audio), nullptr);
        // 120000 is 120 beats per minute. With the tempo map off it holds everywhere, so 384 ticks
        // last 22050 samples.
        song_time.song_tempo = 120000;
        song_time.tempo_map_in_use = 0;
        create_synth_device(&engine);
        ASSERT_NE(synthDevice, nullptr);
        reset_synth_queue();
        // The instrument queue's reader sees nothing while the transport record is stopped.
        setRunning(true);
    }
    void TearDown() override
    {
        setRunning(false);
        reset_synth_queue();
        destroy_synth_device();
        free_devices();
        // Tests switch the cycle on in this global block; left set, it would cut notes in the next
        // test.
        live_transport_block().modeFlags = 0;
        StartedTest::TearDown();
    }
    static void setRunning(bool on) { time_record_now().running = on ? 1 : 0; }
    // Makes the instrument playable in a slot, as host opcode 6 does.
    static void take(TestInstrument& i)
    {
        // The slot has to be assigned before it can be enabled. A failed assertion leaves only
        // this function, not the test.
        ASSERT_TRUE(synthDevice->assignSynth(i.effect));
        synthDevice->enableSynth(i.effect);
    }
    // A port record as a sender leaves it: its last message and how it was sent.
    IomPort& sent(int32_t slot, uint8_t status, uint8_t d1, uint8_t d2, bool atOnce = false)
    {
        IomPort& p = synthDevice->ports()[slot];
        // Status is in the lowest byte and the port in the highest: 0x90, 60, 100 for slot 1 of a
        // driver with nibble 0x30 gives 0x31643C90.
        p.lastSent = status | (uint32_t{d1} << 8) | (uint32_t{d2} << 16) |
                     (uint32_t(synthDevice->portHighNibble() | slot) << 24);
        p.priorityFlag = atOnce ? 1 : 0;
        synthDevice->drainOutputPort(&p);
        return p;
    }
    void block(int32_t position)
    {
        // The position is set first because processBlock reads it as the start of the block.
        engine.pos = position;
        synthDevice->processBlock();
    }
    // The device holds a pointer to it without owning it; TearDown destroys the device while this
    // member still exists.
    TestEngine engine;
};

}  // namespace synth_test
