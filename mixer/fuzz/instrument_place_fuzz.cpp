// A fake instrument with fuzzed input and output counts, flags and output pin answers is
// placed into instrument slots beside group channels already there, switched, run for a block
// and removed again: the bus set must end as it began.

#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "mixer/instrument_operator.h"
#include "mixer/loaded_plugin.h"
#include "mixer/operator_graph_calls.h"
#include "plugins/kit/fuzz/fuzz_bytes.h"

namespace {

// Length of each group buffer and also the block size given to the graph and to each processing
// call; the three have to agree, or a fake instrument would write past a buffer.
constexpr int32_t kFrames = 64;
float groups[24][kFrames];

// The constructor draws everything from the input in a fixed order: counts, flags, then pin bytes
// and one answer per output. The record keeps a pointer to this object, so an instance must stay
// at its address, which is why the target holds them by pointer.
struct FuzzInstrument {
    explicit FuzzInstrument(FuzzBytes& in)
    {
        record.magic = kOrbMagic;
        record.inputCount = int32_t(in.u8() % 4);
        // Gives 0 to 39 outputs, which can exceed the 24 buffers in groups.
        record.outputCount = int32_t(in.u8() % 40);
        record.flags = int32_t(in.u8()) & (hasEditor | canReplace);
        record.object = this;
        record.dispatch = [](OrbPluginRecord* r, int32_t opcode, int32_t index, int32_t, void* ptr, float) -> intptr_t {
            auto* self = static_cast<FuzzInstrument*>(r->object);
            if (opcode != plugOpGetOutputInfo) return 0;
            // The plug-in writes no further than the record the host hands it.
            const size_t at = size_t(index) * sizeof(OrbPinInfo);
            if (index < 0 || at + sizeof(OrbPinInfo) > self->pins.size()) return 0;
            std::memcpy(ptr, self->pins.data() + at, sizeof(OrbPinInfo));
            // Answers are 0, 1 or 2 while the host accepts just 1, so a pin can be filled in and
            // still be refused.
            return self->answers[size_t(index)];
        };
        record.processAdd = [](OrbPluginRecord* r, float**, float** out, int32_t frames) {
            // Touches every output for the whole block, so a null or short entry in the host's
            // output table shows up as a bad memory access.
            for (int32_t j = 0; j < r->outputCount; ++j)
                for (int32_t f = 0; f < frames; ++f) out[j][f] += 0.5f;
        };
        record.processReplace = record.processAdd;
        for (int32_t k = 0; k < record.outputCount; ++k) {
            for (size_t b = 0; b < sizeof(OrbPinInfo); ++b) pins.push_back(char(in.u8()));
            answers.push_back(intptr_t(in.u8() % 3));
        }
        effect.record = &record;
        std::snprintf(effect.name, sizeof effect.name, "Fuzz %u", unsigned(in.u8()));
    }
    OrbPluginRecord record{};
    ANEffect effect;
    std::string pins;
    std::vector<intptr_t> answers;
};

// Flattens the bus set to text so that two states compare with one string test. A stereo
// instrument channel called Bass becomes "BassSI|", a mono group called A becomes "Amg|".
std::string table_image()
{
    std::string image;
    for (int32_t i = 0; i < host_busses->subMixerCount(); ++i) {
        const AHostBusses::SubMixer* s = host_busses->subMixerChannel(i);
        image += std::string(s->name) + (s->stereo ? "S" : "m") + (s->instrument ? "I" : "g") + "|";
    }
    return image;
}

void set_up()
{
    AudioEngineCalls& e = audio_engine;
    e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    operator_graph_calls.SM_getSubmixerChannelBus = [](int32_t i) -> float* {
        // Null beyond the last buffer makes OrbSynth::prepare leave that output on the scratch
        // buffer.
        return i >= 0 && i < 24 ? groups[i] : nullptr;
    };
    operator_graph_calls.SM_setSubMixerChannelAccessed = [](int32_t) -> int32_t { return 1; };
    make_host_busses();
    operator_graph.blockSize = kFrames;
    make_shared_buffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs set_up once per process. The bus set outlives each input, so
    // every run has to empty it before returning.
    static bool ready = (set_up(), true);
    (void)ready;
    FuzzBytes in(data, size);
    const int32_t existing = int32_t(in.u8() % 25);
    for (int32_t i = 0; i < existing; ++i) host_busses->addSubMixerChannel(-1, nullptr, false, false, false);
    // Taken after the group channels are added and before any instrument, since this is the state
    // the removals must restore.
    const std::string before = table_image();
    std::vector<FuzzInstrument*> made;
    for (int32_t step = 0; step < 8 && !in.empty(); ++step) {
        const int32_t slot = int32_t(in.u8() % 4);
        switch (in.u8() % 3) {
        case 0:
            // Operators keep a pointer to the effect inside, and removing a slot does not delete
            // it, so each fake is kept until the end.
            made.push_back(new FuzzInstrument(in));
            synth_table_place(slot, &made.back()->effect);
            break;
        case 1: synth_table_set_active(slot, in.u8() & 1); break;
        default: synth_table_remove(slot); break;
        }
        synth_table_process(kFrames);
    }
    // Empties every slot the steps could have used; an empty slot returns at once.
    for (int32_t slot = 0; slot < 4; ++slot) synth_table_remove(slot);
    if (table_image() != before) __builtin_trap();
    // Comes after the slots are emptied, because live operators still refer to these records.
    for (FuzzInstrument* f : made) delete f;
    while (host_busses->subMixerCount() > 0) host_busses->removeSubMixerChannel(-1);
    return 0;
}
