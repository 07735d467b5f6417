/*
 * Adds a two-output chorus of one input to the host's buffers. Input and feedback are written into
 * a ring, from which three taps moved by a cosine table and one fixed read are taken: the first
 * tap goes left, the second right, the third to both, and the fixed read only feeds back.
 * Parameter changes are kept in the current program and turned into relaxed atomics, which
 * processAdd loads once per call. Ring, write position and phase carry on from call to call,
 * through program changes too.
 */
#include "plugins/effects/shimmer2/chorus_effect.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <new>

#include "plugins/kit/plug_text.h"

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr int32_t N = ChorusEffect::ringLength;
// Wrapping by mask works only while the ring and table lengths are powers of two.
constexpr int32_t kRingMask = N - 1;
constexpr int32_t kLfoMask = ChorusEffect::lfoLength - 1;
constexpr float kDither = 0.00001f;  // keeps silence from running into denormals

// v held to 0 to 1, NaN as 0: what the derived tap positions take of a host value.
float unit(float v) { return v > 0.0f ? std::fmin(v, 1.0f) : 0.0f; }

// trunc(v) for a display, held to the int range (NaN as 0).
int32_t displayInt(float v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
    // undefined.
    return int32_t(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

// The program field of each parameter.
constexpr float ChorusProgram::*kFields[ChorusEffect::kParameterCount] = {
    &ChorusProgram::time,     &ChorusProgram::width,   &ChorusProgram::lfoFreq,  &ChorusProgram::feedback,
    &ChorusProgram::feedBalance, &ChorusProgram::glimmer, &ChorusProgram::glimmer2, &ChorusProgram::outLevel};

}  // namespace

ChorusEffect::ChorusEffect(OrbHostCallback host) : OrbPlugin(host, kProgramCount, kParameterCount) {
    setInputCount(1);
    setOutputCount(2);
    setSpareFlag2(false);
    setMonoFeed(true);
    setCanReplace(false);
    setUniqueId(kUniqueId);
    programs = new (std::nothrow) ChorusProgram[kProgramCount];
    // The trailing parentheses zero the ring, which the taps read before anything has been written
    // there.
    delayRing = new (std::nothrow) float[size_t(N)]();
    lfoTable = new (std::nothrow) float[size_t(lfoLength)];
    if (!programs || !delayRing || !lfoTable) {
        orb_set_out_of_memory();
        return;
    }
    // The table swings between 1 and 0 and is never negative: entry 0 is 1, entry 1024 is 0.5,
    // entry 2048 is 0. The modulation therefore only adds to a tap's base offset.
    for (int32_t i = 0; i < lfoLength; ++i)
        lfoTable[i] = float((std::cos(double(i) * (6.283185308 / 4096.0)) + 1.0) * 0.5);
    for (int32_t p = 0; p < kProgramCount; ++p) {
        programs[p] = ChorusProgram{0.1f, 0.5f, 0.5f, 0.5f, 0.1f, 0.33f, 0.5f, 0.5f, {}};
        copy_text(programs[p].name, "Init", sizeof programs[p].name);
    }
    // Comes last because it derives the processing values from the program filled in above.
    setProgram(0);
}

ChorusEffect::~ChorusEffect() {
    delete[] programs;
    delete[] delayRing;
    delete[] lfoTable;
}

void ChorusEffect::processAdd(float** inputs, float** outputs, int32_t frames) noexcept {
    if (!delayRing || frames <= 0) return;
    const float* in = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    const int32_t half = halfDelay.load(kRelaxed);
    const float dep = depth.load(kRelaxed), step = lfoStep.load(kRelaxed);
    const int32_t off1 = offset1.load(kRelaxed), off2 = offset2.load(kRelaxed);
    const float direct = directFeedback.load(kRelaxed), sum = sumFeedback.load(kRelaxed);
    const float tap = tapGain.load(kRelaxed), shared = sharedGain.load(kRelaxed);
    float* ring = delayRing;
    const float* lfo = lfoTable;
    float phase = lfoPhase;
    int32_t write = writePos;
    int32_t read = write - delayFrames.load(kRelaxed);
    // The delay is at most N - 4 frames, so adding N once is enough.
    if (read < 0) read += N;
    while (frames > 0) {
        // A run in which neither the write nor the direct read passes the ring's end.
        const int32_t n = std::min({frames, N - write, N - read});
        float* w = ring + write;
        const float* r = ring + read;
        for (int32_t j = 0; j < n; ++j) {
            // The dither's sign alternates, counted from the run's last frame (positive).
            const float x = in[j] + (((n - 1 - j) & 1) ? -kDither : kDither);
            phase += step;
            // One subtraction is enough: the phase is below 4096 and the step at most 4095, so the
            // sum stays under 8192 and the result always indexes the table.
            if (phase >= lfoLengthFloat) phase -= lfoLengthFloat;
            int32_t p[3];
            p[0] = int32_t(phase);
            // The second tap is shifted against the first, and the third against the second, so
            // Glimmer moves both later taps while Glimmer2 moves only the last.
            p[1] = (p[0] + off1) & kLfoMask;
            p[2] = (p[1] + off2) & kLfoMask;
            float v[3];
            for (int k = 0; k < 3; ++k) {
                const float d = dep * lfo[p[k]];
                const int32_t i = int32_t(d);
                const float frac = d - float(i);
                // Each tap blends two neighbouring samples by the fraction: a d of 10.25 takes
                // three quarters of the sample at i = 10 and one quarter of the next. Both indices
                // are masked, as either may pass the ring's end.
                const int32_t q = (write + j + half + i) & kRingMask;
                v[k] = (1.0f - frac) * ring[q] + frac * ring[(q + 1) & kRingMask];
            }
            // Has to be read inside the loop: when a run is longer than the delay, r[j] is a
            // sample this same run wrote earlier.
            const float c = r[j];
            const float l = tap * v[0] + shared * v[2];
            const float rr = tap * v[1] + shared * v[2];
            left[j] += l;
            right[j] += rr;
            // l and rr already carry the output level, so Out Levl also changes how strongly this
            // path feeds back.
            w[j] = x + direct * c + sum * (l + rr);
        }
        in += n;
        left += n;
        right += n;
        frames -= n;
        write = (write + n) & kRingMask;
        read = (read + n) & kRingMask;
    }
    writePos = write;
    lfoPhase = phase;
}

void ChorusEffect::applyTime(float v) {
    float x = v;
    if (!(v >= 0.0001f)) x = 0.0001f;  // NaN too
    else if (v > 0.95f) x = 0.95f;
    // Clearing the lowest bit keeps the count even, so that half of it is exact: 101.7 becomes
    // 101, then 100, with a half of 50.
    const int32_t frames = std::clamp(int32_t(x * float(N)) & ~1, 12, N - 4);
    delayFrames.store(frames, kRelaxed);
    halfDelay.store(frames / 2, kRelaxed);
    // Depth is a share of halfDelay and must follow each change of it.
    applyDepth();
}

void ChorusEffect::applyDepth() { depth.store(float(halfDelay.load(kRelaxed)) * unit(value(width)), kRelaxed); }

// Splits one feedback amount between the fixed read and the sum of the outputs. Feedback 0.5 with
// balance 0.1 gives 0.05 direct and 0.5 * 0.9 * 0.25 = 0.1125 for the sum.
void ChorusEffect::applyFeedback() {
    const float f = std::min(value(feedback), 0.99f);
    const float b = std::clamp(value(feedBalance), 0.001f, 0.99f);
    directFeedback.store(f * b, kRelaxed);
    sumFeedback.store(f * (1.0f - b) * 0.25f, kRelaxed);
}

void ChorusEffect::setParameter(int32_t index, float v) {
    if (index < 0 || index >= kParameterCount) return;
    // Stored before the switch, because applyDepth and applyFeedback read the new value back
    // through value(). The host's number is kept as given; limits apply to the derived values.
    parameters[index].store(v, kRelaxed);
    if (programs) programs[curProgram].*kFields[index] = v;
    switch (index) {
    case time: applyTime(v); break;
    case width: applyDepth(); break;
    // The phase indexes the table: the step is held to 0 to 4095 (NaN as 0).
    case lfoFreq: lfoStep.store(v > 0.0f ? std::fmin(v, 4095.0f) : 0.0f, kRelaxed); break;
    case feedback:
    case feedBalance: applyFeedback(); break;
    // Full scale is half a turn of the table, 2048 entries; 0.33 gives 675 and 0.5 a quarter turn,
    // 1024.
    case glimmer: offset1.store(int32_t(unit(v) * 4096.0f * 0.5f), kRelaxed); break;
    case glimmer2: offset2.store(int32_t(unit(v) * 4096.0f * 0.5f), kRelaxed); break;
    case outLevel:
        tapGain.store(v, kRelaxed);
        // The third tap reaches both outputs at half the level of the others: Out Levl 0.5 gives
        // 0.25 here.
        sharedGain.store(v * 2.0f * 0.25f, kRelaxed);
        break;
    }
}

float ChorusEffect::getParameter(int32_t index) {
    return index >= 0 && index < kParameterCount ? value(index) : 0.0f;
}

void ChorusEffect::setProgram(int32_t program) {
    if (!programs || program < 0 || program >= kProgramCount) return;
    // Must precede the setParameter calls below, which write into the current program; otherwise
    // they would overwrite the one being left.
    curProgram = program;
    const ChorusProgram values = programs[program];
    parameters[time].store(values.time, kRelaxed);
    applyTime(values.time);
    // Feedback and balance together: one change of the coefficients.
    parameters[feedback].store(values.feedback, kRelaxed);
    parameters[feedBalance].store(values.feedBalance, kRelaxed);
    applyFeedback();
    for (int32_t index : {width, lfoFreq, glimmer, glimmer2, outLevel}) setParameter(index, values.*kFields[index]);
}

void ChorusEffect::setProgramName(char* text) {
    if (programs) copy_text(programs[curProgram].name, text, sizeof programs[curProgram].name);
}

void ChorusEffect::getProgramName(char* text) {
    constexpr size_t size = sizeof programs->name;
    if (!programs) {
        text[0] = 0;
        return;
    }
    const char* name = programs[curProgram].name;
    // An unnamed program is shown with its number, counted from 1.
    if (std::strcmp(name, "Init") == 0) {
        // The five bytes carry no terminator; it is set where the digits end, and the limit of
        // size - 1 leaves room for it. The first program reads "Init 1".
        std::memcpy(text, "Init ", 5);
        *std::to_chars(text + 5, text + size - 1, curProgram + 1).ptr = 0;
    } else {
        copy_text(text, name, size);
    }
}

void ChorusEffect::getParamName(int32_t index, char* text) {
    static const char* const names[kParameterCount] = {"  Time  ", "  Width ", "Lfo Freq", "Feedback",
                                                       "Feed Bal", "Glimmer ", "Glimmer2", "Out Levl"};
    copy_listed_text(text, names, kParameterCount, index);
}

void ChorusEffect::getParamLabel(int32_t index, char* text) {
    static const char* const labels[kParameterCount] = {"samples ", " amount ", "   Hz   ", " amount ",
                                                        "sum<>dir", " amount ", " amount ", "   dB   "};
    copy_listed_text(text, labels, kParameterCount, index);
}

void ChorusEffect::getParamDisplay(int32_t index, char* text) {
    switch (index) {
    // Shows the stored Time scaled to the ring, not the even, limited count that applyTime
    // derives.
    case time: intToText(displayInt(float(N) * value(time)), text); break;
    // The step is in table entries per sample, so rate / 4096 * step is in Hz: 0.5 at 44100 gives
    // about 5.38.
    case lfoFreq: floatToText(sampleRate / lfoLengthFloat * value(lfoFreq), text); break;
    case outLevel: dbToText(value(outLevel), text); break;
    case width:
    case feedback:
    case feedBalance:
    case glimmer:
    case glimmer2: floatToText(value(index), text); break;
    // An unknown index leaves the host's text as it was.
    default: break;
    }
}
