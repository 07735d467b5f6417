// Any event list a plug-in hands the instruments' device (receiveEvents), and any system
// exclusive that reaches the decoder of processBlock. A decoded index past the instrument's
// parameter count must change nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mixer/instruments/synth_device.h"
#include "sequencer/port_services.h"

namespace {

class FuzzEngine : public SynthEngine {
public:
    int32_t position() override { return 1000; }
    int32_t outputLatency() override { return 64; }
    int32_t blockSize() override { return 256; }
    bool sampleRate(double* r) override
    {
        *r = 44100;
        return true;
    }
    double nanoSeconds() override { return 0; }
    double samplePosAtNanoSeconds(double) override { return 900; }
    bool playing() override { return playingNow; }
    void setPreChannelsProc(SmHostProcedure) override {}
    bool setParameter(ANEffect* e, int32_t index, float value) override
    {
        // As the host: an index past the parameter count is ignored.
        if (e == nullptr || e->record == nullptr || index < 0 || index >= e->record->parameterCount) return true;
        if (!(value >= 0.0f && value <= 1.0f)) __builtin_trap();
        values[index] = value;
        return true;
    }
    bool playingNow = false;
    float values[4] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzEngine engine;
    static OrbPluginRecord record{};
    static ANEffect* effect = nullptr;
    if (effect == nullptr) {
        record.parameterCount = 4;
        effect = new ANEffect;
        effect->record = &record;
        effect->on = true;
        std::strcpy(effect->name, "Fuzz");
    }
    // Made once: its slots cost far more than an input, and receiving events changes none of
    // its own state (they go on to the MIDI input).
    static OrbMidiDevice device(&engine);
    if (size == 0) return 0;
    engine.playingNow = (data[0] & 1) != 0;

    // The decoder: the input as the bytes of one queued system exclusive event.
    uint8_t sysex[16] = {};
    std::memcpy(sysex, data, size < sizeof sysex ? size : sizeof sysex);
    int32_t index = 0;
    float value = 0;
    const float before[4] = {engine.values[0], engine.values[1], engine.values[2], engine.values[3]};
    if (decode_parameter_sysex(sysex, static_cast<int32_t>(sizeof sysex), &index, &value)) {
        engine.setParameter(effect, index, value);
        if (index < 0 || index >= 4)
            for (int k = 0; k < 4; ++k)
                if (before[k] != engine.values[k]) __builtin_trap();
    }

    // The event list: 8 bytes per event (type, delta frames, three MIDI bytes).
    std::vector<OrbMidiEvent> events;
    for (size_t at = 1; at + 8 <= size && events.size() < 64; at += 8) {
        OrbMidiEvent e{};
        e.type = data[at] & 3;
        e.byteSize = 24;
        std::memcpy(&e.deltaFrames, data + at + 1, 4);
        std::memcpy(e.midiData, data + at + 5, 3);
        events.push_back(e);
    }
    std::vector<unsigned char> raw(sizeof(OrbEventList) + sizeof(OrbMidiEvent*) * (events.size() + 1));
    auto* list = reinterpret_cast<OrbEventList*>(raw.data());
    list->count = static_cast<int32_t>(events.size());
    list->reserved = 0;
    for (size_t k = 0; k < events.size(); ++k) list->events[k] = &events[k];
    device.receiveEvents(effect, list);
    return 0;
}
