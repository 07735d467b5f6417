/*
 * Runs a two-line echo over one buffer of 2 x N floats. Host calls go through setParameter, which
 * keeps the value in the current program and derives the delay and balance figures a block needs;
 * setProgram replays a stored program through the same path. processAdd then picks a loop for the
 * block: processLines treats the halves of the buffer as separate rings, processLinked treats the
 * whole as one. Both loops add to what the outputs already hold and keep their own write position
 * between blocks.
 */
#include "plugins/effects/dualrepeat/echo_effect.h"

#include <algorithm>
#include <new>

#include "plugins/kit/plug_text.h"

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr int32_t N = EchoEffect::ringLength;
constexpr char kLinked[] = " LINKED ";

// The program field of each parameter.
constexpr float EchoProgram::*kFields[EchoEffect::kParameterCount] = {
    &EchoProgram::delay1,    &EchoProgram::feedback1,   &EchoProgram::link,       &EchoProgram::delay2,
    &EchoProgram::feedback2, &EchoProgram::del2Balance, &EchoProgram::volumeLeft, &EchoProgram::volumeRight};

// The delay of value v in a ring of `ring` frames: trunc(ring x v). A host value outside 0 to
// 1 (or NaN) is held to the ring, so a read position never leaves it.
int32_t delayFrames(float v, int32_t ring) {
    // The negated test also catches NaN, whose comparisons are false and whose conversion to an
    // integer would be undefined.
    if (!(v > 0.0f)) return 0;
    // Decided before the multiplication, so infinity or a huge value never reaches the integer
    // conversion.
    if (v >= 1.0f) return ring;
    // For example, 0.25 in a ring of 65536 gives 16384 frames.
    return int32_t(float(ring) * v);
}

// The position `delay` frames behind `write` in a ring of `ring` frames (delay 0 to ring).
int32_t behind(int32_t write, int32_t delay, int32_t ring) {
    // With write 100 and delay 16384 in a ring of 65536 the difference is -16284, so the position
    // is 49252. Delay 0 and delay `ring` both give `write` itself.
    const int32_t read = write - delay;
    return read < 0 ? read + ring : read;
}

}  // namespace

EchoEffect::EchoEffect(OrbHostCallback host) : OrbPlugin(host, kProgramCount, kParameterCount) {
    setInputCount(1);
    setOutputCount(2);
    setSpareFlag2(false);
    setMonoFeed(true);
    setCanReplace(false);
    setUniqueId(kUniqueId);
    // Zeroed, so the first pass over a ring reads silence. A failed allocation leaves null instead
    // of throwing, and the methods that use either array test for that.
    delayBuffer = new (std::nothrow) float[size_t(2 * N)]();
    programs = new (std::nothrow) EchoProgram[kProgramCount];
    if (!delayBuffer || !programs) {
        orb_set_out_of_memory();
        return;
    }
    for (int32_t p = 0; p < kProgramCount; ++p) {
        // The values follow the field order of EchoProgram, not the Parameter enum: the third is
        // volumeLeft, and the 0 before the name is link.
        programs[p] = EchoProgram{0.5f, 0.5f, 0.75f, 0.25f, 0.0f, 0.75f, 1.0f, 0.0f, {}};
        copy_text(programs[p].name, "Init", sizeof programs[p].name);
    }
    setProgram(0);
}

EchoEffect::~EchoEffect() {
    delete[] delayBuffer;
    delete[] programs;
}

void EchoEffect::suspend() {
    // The write positions can stay where they are, since silence reads the same from any position.
    if (delayBuffer) std::fill_n(delayBuffer, 2 * N, 0.0f);
}

void EchoEffect::processAdd(float** inputs, float** outputs, int32_t frames) noexcept {
    if (!delayBuffer || frames <= 0) return;
    // The link state is read once here, so a block runs wholly in one mode.
    if (linked()) processLinked(inputs[0], outputs[0], outputs[1], frames);
    else processLines(inputs[0], outputs[0], outputs[1], frames);
}

void EchoEffect::processLines(const float* in, float* left, float* right, int32_t frames) noexcept {
    const float fb1 = value(feedback1), fb2 = value(feedback2);
    const float balance = value(del2Balance), complement = del2Complement.load(kRelaxed);
    const float volL = value(volumeLeft), volR = value(volumeRight);
    int32_t write = lineWrite;
    int32_t read1 = behind(write, delay1Frames.load(kRelaxed), N);
    int32_t read2 = behind(write, delay2Frames.load(kRelaxed), N);
    float* line1 = delayBuffer;
    float* line2 = delayBuffer + N;
    // Positions stay in 0 to N - 1, so each run has at least one frame and the loop ends.
    while (frames > 0) {
        // A run in which no position passes its ring's end.
        const int32_t n = std::min({frames, N - write, N - read1, N - read2});
        float* w1 = line1 + write;
        float* w2 = line2 + write;
        const float* r1 = line1 + read1;
        const float* r2 = line2 + read2;
        for (int32_t i = 0; i < n; ++i) {
            const float x = in[i];
            // Both cells are read before either is written. When a delay is 0 or N the read and
            // write cells coincide, and this order makes the echo a whole ring old.
            const float a = r1[i];
            const float b = r2[i];
            w1[i] = x + a * fb1;
            w2[i] = (b * fb2 + x) + x * complement + a * balance;
            right[i] += b * volR;
            left[i] += a * volL;
        }
        in += n;
        left += n;
        right += n;
        frames -= n;
        write = (write + n) % N;
        read1 = (read1 + n) % N;
        read2 = (read2 + n) % N;
    }
    lineWrite = write;
}

void EchoEffect::processLinked(const float* in, float* left, float* right, int32_t frames) noexcept {
    constexpr int32_t ring = 2 * N;
    const float fb = value(feedback1), vol = value(volumeLeft);
    int32_t write = linkedWrite;
    int32_t read = behind(write, linkedFrames.load(kRelaxed), ring);
    while (frames > 0) {
        // The ring is twice as long here, so a run may cross from the first line's half into the
        // second's; only the end of the whole buffer splits it.
        const int32_t n = std::min({frames, ring - write, ring - read});
        float* w = delayBuffer + write;
        const float* r = delayBuffer + read;
        for (int32_t i = 0; i < n; ++i) {
            const float d = r[i];
            w[i] = d * fb + in[i];
            left[i] += d * vol;
            right[i] += d * vol;
        }
        in += n;
        left += n;
        right += n;
        frames -= n;
        write = (write + n) % ring;
        read = (read + n) % ring;
    }
    linkedWrite = write;
}

void EchoEffect::setParameter(int32_t index, float v) {
    if (index < 0 || index >= kParameterCount) return;
    parameters[index].store(v, kRelaxed);
    // Edits go into the current program at once, so they are still there when the host comes back
    // to it.
    if (programs) programs[curProgram].*kFields[index] = v;
    switch (index) {
    case delay1:
        // Both delays are kept up to date whatever the link state, so switching link needs no
        // recalculation.
        delay1Frames.store(delayFrames(v, N), kRelaxed);
        linkedFrames.store(delayFrames(v, 2 * N), kRelaxed);
        break;
    case delay2: delay2Frames.store(delayFrames(v, N), kRelaxed); break;
    case del2Balance: del2Complement.store(1.0f - v, kRelaxed); break;
    default: break;
    }
}

float EchoEffect::getParameter(int32_t index) {
    return index >= 0 && index < kParameterCount ? value(index) : 0.0f;
}

void EchoEffect::setProgram(int32_t program) {
    if (!programs || program < 0 || program >= kProgramCount) return;
    // Must precede the loop: setParameter writes into programs[curProgram], and with the old index
    // the new values would overwrite the program being left.
    curProgram = program;
    const EchoProgram values = programs[program];
    for (int32_t index : {delay1, delay2, feedback1, feedback2, volumeLeft, volumeRight, del2Balance, link})
        setParameter(index, values.*kFields[index]);
}

void EchoEffect::setProgramName(char* text) {
    if (programs) copy_text(programs[curProgram].name, text, sizeof programs[curProgram].name);
}

void EchoEffect::getProgramName(char* text) {
    // sizeof does not evaluate its operand, so this is valid with programs null. The caller's
    // buffer needs room for the field's 24 bytes.
    copy_text(text, programs ? programs[curProgram].name : "", sizeof programs->name);
}

void EchoEffect::getParamName(int32_t index, char* text) {
    static const char* const names[kParameterCount] = {" Delay1 ", "FeedBck1", "Link 1-2", " Delay2 ",
                                                       "FeedBck2", "Del2 Bal", "Volume L", "Volume R"};
    copy_listed_text(text, names, kParameterCount, index);
}

void EchoEffect::getParamLabel(int32_t index, char* text) {
    static const char* const labels[kParameterCount] = {"   ms   ", " amount ", " State  ", "   ms   ",
                                                        " amount ", "Inp/Left", "   dB   ", "   dB   "};
    copy_listed_text(text, labels, kParameterCount, index);
}

void EchoEffect::getParamDisplay(int32_t index, char* text) {
    const bool isLinked = linked();
    // Linked, delay2, feedback2, del2Balance and volumeRight have no effect, so they show the link
    // text instead of a value. An index outside the table reaches the default case and leaves the
    // text alone.
    if (isLinked && index >= delay2 && index != volumeLeft && index < kParameterCount) {
        copy_text(text, kLinked, kOrbParamTextSize);
        return;
    }
    switch (index) {
    case delay1: {
        const int32_t frames = delay1Frames.load(kRelaxed);
        // A value of 0.5 is 32768 frames, shown as 743.0385 ms; linked, the doubled 65536 frames
        // show as 1486.077 ms.
        msToText(float(isLinked ? 2 * frames : frames), text);
        break;
    }
    case link: copy_text(text, isLinked ? kLinked : "  OFF   ", kOrbParamTextSize); break;
    case delay2: msToText(float(delay2Frames.load(kRelaxed)), text); break;
    case feedback1:
    case feedback2:
    case del2Balance: floatToText(value(index), text); break;
    case volumeLeft:
    case volumeRight: dbToText(value(index), text); break;
    default: break;
    }
}
