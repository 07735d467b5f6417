/*
 * Pans one input across two outputs with an oscillator read from a wave table. Setting a parameter
 * stores the raw value for the getters, derives what processing needs and writes the value into
 * the current program; selecting a program replays its values through that same path. Processing
 * takes step, depth and level once per block, but reads the table entries live. If either
 * allocation fails in the constructor, the object still exists, so the methods that use the
 * programs or the table check for null first.
 */
#include "plugins/effects/swayer/lfo_pan_effect.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr float kDither = 0.00001f;  // keeps silence from running into denormals downstream

// Copies the terminator too, so the target needs one byte more than the visible text: nine for the
// eight-character names.
void copyText(char* text, const char* from) { std::memcpy(text, from, std::strlen(from) + 1); }

}  // namespace

LfoPanEffect::LfoPanEffect(OrbHostCallback host) : OrbPlugin(host, kProgramCount, kParameterCount) {
    setInputCount(1);
    setOutputCount(2);
    setSpareFlag2(false);
    setMonoFeed(true);
    setCanReplace(false);
    setUniqueId(kUniqueId);
    programs = new (std::nothrow) LfoPanProgram[kProgramCount];
    waveTable = new (std::nothrow) std::atomic<float>[size_t(tableLength)];
    // Returns with the object half built; the destructor can still run, since deleting a null
    // array does nothing.
    if (!programs || !waveTable) {
        orb_set_out_of_memory();
        return;
    }
    for (int32_t p = 0; p < kProgramCount; ++p) {
        programs[p] = LfoPanProgram{0.1f, 0.75f, 0.0f, 0.75f, {}};
        copyText(programs[p].name, "Init");
    }
    // Has to come last: it replays program 0 through setParameter, which gives the wave table its
    // first contents.
    setProgram(0);
}

LfoPanEffect::~LfoPanEffect() {
    delete[] programs;
    delete[] waveTable;
}

void LfoPanEffect::buildWaveTable(float shape) {
    if (!waveTable) return;
    std::atomic<float>* t = waveTable;
    const int32_t n = tableLength;
    // A NaN shape fails each comparison and ends up as the triangle, which getParamDisplay reports
    // as well.
    if (shape < 0.25f) {
        const float step = float(2.0 * M_PI) / float(n);
        for (int32_t i = 0; i < n; ++i) t[i].store(float(std::sin(double(step * float(i)))), kRelaxed);
    } else if (shape < 0.5f) {
        // Two ramps of 8 and two plateaus of 2040 fill the 4096 entries exactly. The ramps climb
        // and fall in steps of 0.25, so the pan position doesn't jump from one side to the other
        // in one entry.
        const int32_t ramp = n / 512;                // 8
        const int32_t plateau = (n - 2 * ramp) / 2;  // 2040
        const float slope = 2.0f / float(ramp);
        int32_t i = 0;
        for (int32_t j = 0; j < ramp; ++j) t[i++].store(float(j) * slope - 1.0f, kRelaxed);
        for (int32_t j = 0; j < plateau; ++j) t[i++].store(1.0f, kRelaxed);
        for (int32_t j = 0; j < ramp; ++j) t[i++].store(1.0f - float(j) * slope, kRelaxed);
        for (int32_t j = 0; j < plateau; ++j) t[i++].store(-1.0f, kRelaxed);
    } else if (shape < 0.75f) {
        // Rises from -1 to just under 1, then drops back to -1 where the table wraps.
        const float slope = 2.0f / float(n);
        for (int32_t i = 0; i < n; ++i) t[i].store(slope * float(i) - 1.0f, kRelaxed);
    } else {
        const float slope = 4.0f / float(n);
        // Fills the table from both ends with the same values: entries 0 and 4095 hold -1, and
        // entries 2047 and 2048 meet at about 0.999.
        for (int32_t c = 0; c < n / 2; ++c) {
            const float d = slope * float(c) - 1.0f;
            t[c].store(d, kRelaxed);
            t[n - 1 - c].store(d, kRelaxed);
        }
    }
}

void LfoPanEffect::processAdd(float** inputs, float** outputs, int32_t frames) noexcept {
    if (!waveTable) return;
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    const float step = phaseStep.load(kRelaxed);
    const float depth = halfWidth.load(kRelaxed);
    const float level = outLevel.load(kRelaxed);
    float ph = phase;
    for (int32_t i = 0; i < frames; ++i) {
        ph += step;
        // One subtraction is enough because phase and step both stay below 4096: 4095.5 + 4095 =
        // 8190.5 becomes 4094.5. The index below relies on this.
        if (ph >= tableLengthFloat) ph -= tableLengthFloat;
        // Centres the swing on 0.5. The initial width of 0.75 gives a depth of 0.375, so pan runs
        // from 0.125 to 0.875.
        const float pan = waveTable[int32_t(ph)].load(kRelaxed) * depth + 0.5f;
        // The dither's sign alternates, counted from the block's last frame (positive).
        const float e = ((frames - 1 - i) & 1) ? -kDither : kDither;
        const float s = level * (in[i] + e);
        // Added to what the outputs already hold. The two shares sum to s, so panning moves the
        // signal without changing its total.
        left[i] += pan * s;
        right[i] += (1.0f - pan) * s;
    }
    phase = ph;
}

void LfoPanEffect::setParameter(int32_t index, float value) {
    if (index < 0 || index >= kParameterCount) return;
    // Null when the programs could not be allocated; the live values are still set then.
    LfoPanProgram* program = programs ? &programs[curProgram] : nullptr;
    switch (index) {
    case 0:
        lfoFreq.store(value, kRelaxed);
        // The step indexes the table: held to 0 to 4095 (a NaN or negative value stops the
        // oscillator), so the phase always stays inside the table.
        phaseStep.store(value >= 0.0f ? std::fmin(value, 4095.0f) : 0.0f, kRelaxed);
        if (program) program->lfoFreq = value;
        break;
    case 1:
        width.store(value, kRelaxed);
        halfWidth.store(value * 0.5f, kRelaxed);
        if (program) program->width = value;
        break;
    case 2:
        waveform.store(value, kRelaxed);
        buildWaveTable(value);
        if (program) program->waveform = value;
        break;
    case 3:
        outLevel.store(value, kRelaxed);
        if (program) program->outLevel = value;
        break;
    }
}

float LfoPanEffect::getParameter(int32_t index) {
    switch (index) {
    case 0: return lfoFreq.load(kRelaxed);
    case 1: return width.load(kRelaxed);
    case 2: return waveform.load(kRelaxed);
    case 3: return outLevel.load(kRelaxed);
    default: return 0.0f;
    }
}

void LfoPanEffect::setProgram(int32_t program) {
    if (!programs || program < 0 || program >= kProgramCount) return;
    // Must precede the setParameter calls, which write into the current program; otherwise the new
    // values would overwrite the program being left.
    curProgram = program;
    const LfoPanProgram values = programs[program];
    setParameter(2, values.waveform);
    setParameter(0, values.lfoFreq);
    setParameter(1, values.width);
    setParameter(3, values.outLevel);
}

void LfoPanEffect::setProgramName(char* text) {
    if (!programs) return;
    // Longer names are cut to the 23 characters the record holds.
    char* name = programs[curProgram].name;
    // Looks at no more than 23 bytes of the host's text, leaving room for the terminator.
    const size_t length = strnlen(text, sizeof programs[curProgram].name - 1);
    std::memcpy(name, text, length);
    name[length] = 0;
}

void LfoPanEffect::getProgramName(char* text) {
    if (programs) copyText(text, programs[curProgram].name);
    else text[0] = 0;
}

void LfoPanEffect::getParamName(int32_t index, char* text) {
    static const char* const names[kParameterCount] = {"Lfo Freq", " Width  ", "Waveform", "Out Levl"};
    // An index out of range leaves the host's buffer untouched.
    if (index >= 0 && index < kParameterCount) copyText(text, names[index]);
}

void LfoPanEffect::getParamLabel(int32_t index, char* text) {
    static const char* const labels[kParameterCount] = {"   Hz   ", " amount ", "  type  ", "   dB   "};
    if (index >= 0 && index < kParameterCount) copyText(text, labels[index]);
}

void LfoPanEffect::getParamDisplay(int32_t index, char* text) {
    switch (index) {
    // Table entries per second over entries per cycle give Hz: at 44100, a value of 0.1 is about
    // 1.08 Hz.
    case 0: floatToText(sampleRate / tableLengthFloat * lfoFreq.load(kRelaxed), text); break;
    case 1: floatToText(width.load(kRelaxed), text); break;
    case 2: {
        const float v = waveform.load(kRelaxed);
        // These limits must match those in buildWaveTable, or the text would name another waveform
        // than the one heard.
        copyText(text, v < 0.25f ? "  SINE  " : v < 0.5f ? "  PULSE " : v < 0.75f ? "   SAW  " : "TRIANGLE");
        break;
    }
    case 3: dbToText(outLevel.load(kRelaxed), text); break;
    default: break;
    }
}
