/*
 * Produces a mono-in, stereo-out reverb from a loop of delay stages that share one buffer. The
 * host edits raw values in the current program; recompute turns them into atomic gains and segment
 * lengths, which process picks up as it runs. Positions move through the buffer together and
 * return to its start one after another, and the gap between two returns is the delay between
 * those stages. The loop's end is fed back to its input, and the two process entry points differ
 * only in whether they overwrite the outputs or add to them.
 */
#include "plugins/effects/roomshine/reverb_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "plugins/kit/plug_text.h"

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr float kOffset = 0.0001f;  // added to every input sample: keeps the loop off denormals

struct Preset {
    const char* name;
    float size, decay, damp;
    float length[9];
    float gain[8];
};

// Each row gives name, size, decay and damp, then the segment lengths and the stage gains. Lengths
// are fractions that size scales further, so they are not times in themselves.
constexpr Preset kPresets[ReverbCore::kProgramCount] = {
    {"Hall", 0.544f, 0.5574f, 0.3814f,
     {0.917f, 0.5772f, 0.2914f, 0.2753f, 0.2349f, 0.1858f, 0.1503f, 0.1146f, 0.265f},
     {0.4073f, 0.5682f, 0.5519f, 0.5642f, 0.6059f, 0.6454f, 0.7349f, 0.8121f}},
    {"Large Hall", 0.8421f, 0.6901f, 0.3871f,
     {0.5879f, 0.5618f, 0.4629f, 0.314f, 0.2037f, 0.1247f, 0.5281f, 0.3714f, 0.4392f},
     {0.2733f, 0.3871f, 0.6666f, 0.6666f, 0.6791f, 0.6901f, 0.7415f, 0.765f}},
    {"Large Room", 0.4082f, 0.3829f, 0.4162f,
     {0.4999f, 0.3898f, 0.2445f, 0.2821f, 0.2349f, 0.436f, 0.4551f, 0.1967f, 0.5f},
     {0.3608f, 0.4836f, 0.394f, 0.5418f, 0.6431f, 0.5f, 0.6365f, 0.5f}},
    {"Medium Room", 0.3751f, 0.3634f, 0.3665f,
     {0.1967f, 0.1621f, 0.4999f, 0.3923f, 0.794f, 0.1474f, 0.3665f, 0.173f, 0.2813f},
     {0.4836f, 0.5151f, 0.265f, 0.5564f, 0.3156f, 0.4409f, 0.6334f, 0.5778f}},
    {"Small Room", 0.308f, 0.3051f, 0.3852f,
     {0.1758f, 0.1218f, 0.0727f, 0.2445f, 0.2951f, 0.5312f, 0.435f, 0.2768f, 0.2219f},
     {0.3852f, 0.3032f, 0.3057f, 0.3444f, 0.4392f, 0.4015f, 0.7048f, 0.5263f}},
    {"Plate", 0.4999f, 0.4082f, 0.1784f,
     {0.2813f, 0.3333f, 0.2257f, 0.4999f, 0.8544f, 0.4535f, 0.5519f, 0.7349f, 0.4015f},
     {0.8614f, 0.8465f, 0.8714f, 0.8568f, 0.8457f, 0.8333f, 0.8333f, 0.8052f}},
    {"Gated", 0.4559f, 0.0001f, 0.1431f,
     {0.1101f, 0.156f, 0.1967f, 0.4381f, 0.5618f, 0.6817f, 0.7349f, 0.7842f, 0.0332f},
     {0.6666f, 0.6146f, 0.6087f, 0.3434f, 0.2445f, 0.2473f, 0.2593f, 0.2299f}},
    {"Effect 1", 0.5682f, 0.5682f, 0.0519f,
     {0.5043f, 0.5132f, 0.5105f, 0.5111f, 0.5176f, 0.4807f, 0.5105f, 0.5117f, 0.4807f},
     {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f}},
    {"Echoes", 0.6474f, 0.5447f, 0.5682f,
     {0.1295f, 0.283f, 0.4698f, 0.544f, 0.7415f, 0.9061f, 0.9999f, 0.6778f, 0.693f},
     {0.1525f, 0.1666f, 0.149f, 0.1525f, 0.1666f, 0.1402f, 0.1417f, 0.1455f}},
    {"Effect 2", 0.0905f, 0.93f, 0.8333f,
     {0.6666f, 0.4888f, 0.1048f, 0.1431f, 0.0552f, 0.0682f, 0.0211f, 0.1998f, 0.0837f},
     {0.5682f, 0.5807f, 0.5761f, 0.6039f, 0.6277f, 0.6185f, 0.6666f, 0.6447f}},
};

// trunc(length x 4096 x s + 1.0), held to 1 to kMaxSegment frames (NaN as 1): a host value
// outside 0 to 1 never lets a position run past the buffer.
int32_t segmentFrames(float length, float s) {
    // The added 1 keeps a zero length at one frame. Hall's first segment, 0.917 with size 0.544,
    // gives about 2041.2 + 1, so 2042 frames.
    const double frames = double(length * 4096.0f * s) + 1.0;
    // Also true for NaN. A length of 0 must not get through, because process uses it as a run
    // length and would make no progress.
    if (!(frames >= 1.0)) return 1;
    return int32_t(std::min(frames, double(ReverbCore::kMaxSegment)));
}

// The parameter texts are padded to be centred; a host's buffer holds eight characters, so
// padding is dropped, trailing blanks first, until the text fits.
void fitText(char* text, const char* from) {
    // "   Len10   " has 11 characters: dropping the three trailing blanks gives the eight of "
    // Len10", and the leading ones stay.
    size_t begin = 0, end = std::strlen(from);
    while (end - begin > kOrbParamTextSize - 1 && from[end - 1] == ' ') --end;
    while (end - begin > kOrbParamTextSize - 1 && from[begin] == ' ') ++begin;
    // Reached with excess text only when no outer blanks are left to drop; then the end is cut.
    end = std::min(end, begin + kOrbParamTextSize - 1);
    std::memcpy(text, from + begin, end - begin);
    text[end - begin] = 0;
}

}  // namespace

ReverbCore::ReverbCore(OrbHostCallback host) : OrbPlugin(host, kProgramCount, kParameterCount) {
    setInputCount(1);
    setOutputCount(2);
    setMonoFeed(true);
    setCanReplace(true);
    setUniqueId(kUniqueId);
    // Zeroed so the loop starts silent. If either allocation fails the pointer is null, and the
    // methods that need it return early or give an empty result.
    reverbBuffer = new (std::nothrow) float[size_t(kBufferLength)]();
    programs = new (std::nothrow) ReverbProgram[kProgramCount];
    if (!reverbBuffer || !programs) {
        orb_set_out_of_memory();
        return;
    }
    for (int32_t p = 0; p < kProgramCount; ++p) {
        const Preset& preset = kPresets[p];
        ReverbProgram& program = programs[p];
        // Gives defined values to whatever the preset does not supply.
        program = ReverbProgram{};
        std::copy_n(preset.gain, 8, program.gain);
        std::copy_n(preset.length, 9, program.length);
        program.size = preset.size;
        program.decay = preset.decay;
        program.damp = preset.damp;
        copy_text(program.name, preset.name, sizeof program.name);
    }
    // Needed even though program 0 is just filled in: this is what first loads the atomics that
    // process reads.
    setProgram(0);
}

ReverbCore::~ReverbCore() {
    delete[] reverbBuffer;
    delete[] programs;
}

// Maps a host index to its place in the current program: 0 to 2 are size, decay and damp, 3 to 12
// the lengths, 13 onwards the gains. Null means a bad index or no programs, and callers must test
// for it.
float* ReverbCore::field(int32_t index) {
    if (!programs || index < 0 || index >= kParameterCount) return nullptr;
    ReverbProgram& p = programs[curProgram];
    if (index == 0) return &p.size;
    if (index == 1) return &p.decay;
    if (index == 2) return &p.damp;
    if (index < 13) return &p.length[index - 3];
    return &p.gain[index - 13];
}

// Derives the full set each time, since size affects the length of every segment. The program
// keeps the host's raw values; only the derived lengths are held to a range.
void ReverbCore::recompute() {
    if (!programs) return;
    const ReverbProgram& p = programs[curProgram];
    decay.store(p.decay, kRelaxed);
    damp.store(p.damp, kRelaxed);
    const float s = float(0.999 * double(p.size));
    for (int32_t i = 0; i < kSegments; ++i) segmentLengths[i].store(segmentFrames(p.length[i], s), kRelaxed);
    for (int32_t i = 0; i < 8; ++i) gains[i].store(p.gain[i], kRelaxed);
}

void ReverbCore::processAdd(float** inputs, float** outputs, int32_t frames) noexcept {
    process<false>(inputs[0], outputs[0], outputs[1], frames);
}

void ReverbCore::processReplace(float** inputs, float** outputs, int32_t frames) noexcept {
    process<true>(inputs[0], outputs[0], outputs[1], frames);
}

// Replace is a compile-time choice, so the sample loop carries no run-time test for it. Gains,
// decay and damp are read once per block, while a segment length is read when its turn comes.
template <bool Replace>
void ReverbCore::process(const float* in, float* out0, float* out1, int32_t frames) noexcept {
    if (!reverbBuffer || frames <= 0) return;
    float g[8];
    for (int32_t k = 0; k < 8; ++k) g[k] = gains[k].load(kRelaxed);
    const float fb = decay.load(kRelaxed);
    const float d = damp.load(kRelaxed);
    const float undamped = 1.0f - d;
    const float out = outputGain;
    float state = dampState;
    float tap = lastTap;
    while (frames > 0) {
        // The position whose turn it is goes back to the start, and its segment length sets how
        // long until the next one follows. Position k + 1 therefore trails position k by that many
        // frames and reads what stage k wrote then. A changed length takes effect only at its
        // stage's next return.
        if (framesToWrap == 0) {
            stagePositions[nextWrap] = 0;
            framesToWrap = segmentLengths[nextWrap].load(kRelaxed);
            nextWrap = nextWrap == kSegments - 1 ? 0 : nextWrap + 1;
        }
        // A run in which no position goes back to the start.
        const int32_t n = std::min(frames, framesToWrap);
        float* p[kSegments];
        for (int32_t k = 0; k < kSegments; ++k) p[k] = reverbBuffer + stagePositions[k];
        for (int32_t i = 0; i < n; ++i) {
            float a[kSegments];
            // Old contents are collected from all positions first, because the stages below
            // overwrite these same cells.
            for (int32_t k = 0; k < kSegments; ++k) a[k] = p[k][i];
            // tap is the loop's output from the previous frame, carried across blocks in lastTap.
            const float u = in[i] + kOffset + fb * tap;
            // An all-pass stage: the delayed value is a[1], and what goes into the delay is the
            // input less g times it. With g 0.5 and a lone 1 coming in, 1 is stored and 0.5 passes
            // on; when the 1 returns, -0.5 is stored and 1 - 0.25 = 0.75 passes on.
            const float w0 = u - g[0] * a[1];
            p[0][i] = w0;
            const float y1 = a[1] + g[0] * w0;
            const float w1 = y1 - g[1] * a[2];
            p[1][i] = w1;
            const float y2 = a[2] + g[1] * w1;
            const float w2 = y2 - g[2] * a[3];
            p[2][i] = w2;
            const float y3 = a[3] + g[2] * w2;
            // A one-pole low-pass between the third and fourth stages. Damp 0 passes y3 unchanged,
            // and values nearer 1 hold more of the previous state and dull the tail on each trip
            // round the loop.
            state = d * state + undamped * y3;
            const float w3 = state - g[3] * a[4];
            p[3][i] = w3;
            const float y4 = a[4] + g[3] * w3;
            const float w4 = y4 - g[4] * a[5];
            p[4][i] = w4;
            const float y5 = a[5] + g[4] * w4;
            const float w5 = y5 - g[5] * a[6];
            p[5][i] = w5;
            const float y6 = a[6] + g[5] * w5;
            const float w6 = y6 - g[6] * a[7];
            p[6][i] = w6;
            const float y7 = a[7] + g[6] * w6;
            // The last stage is fed from the sixth, beside the seventh.
            const float w7 = y6 - g[7] * a[8];
            p[7][i] = w7;
            // Position 0 later reads this cell as a[0], which closes the loop.
            p[8][i] = a[8] + g[7] * w7;
            if (Replace) {
                // The outputs tap different points: the first hears the loop's end, the second the
                // seventh stage, whose result goes nowhere else.
                out0[i] = out * a[0];
                out1[i] = out * y7;
            } else {
                out0[i] += out * a[0];
                out1[i] += out * y7;
            }
            tap = a[0];
        }
        // The positions advance in step, which preserves the gaps between them.
        for (int32_t k = 0; k < kSegments; ++k) stagePositions[k] += n;
        framesToWrap -= n;
        in += n;
        out0 += n;
        out1 += n;
        frames -= n;
    }
    dampState = state;
    lastTap = tap;
}

void ReverbCore::setParameter(int32_t index, float value) {
    // The value is stored as given, so getParameter returns it unchanged even where recompute
    // limits what is derived from it.
    if (float* f = field(index)) *f = value;
    recompute();
    if (editor) editor->postUpdate();
}

float ReverbCore::getParameter(int32_t index) {
    const float* f = field(index);
    return f ? *f : 0.0f;
}

void ReverbCore::setProgram(int32_t program) {
    if (!programs || program < 0 || program >= kProgramCount) return;
    // Nothing is copied: edits already live in the program array, so choosing an index and
    // deriving again is enough. The buffer is left alone and the old tail runs on with the new
    // settings.
    curProgram = program;
    recompute();
}

void ReverbCore::setProgramName(char* text) {
    if (programs) copy_text(programs[curProgram].name, text, sizeof programs[curProgram].name);
}

void ReverbCore::getProgramName(char* text) {
    copy_text(text, programs ? programs[curProgram].name : "", sizeof programs->name);
}

void ReverbCore::getParamName(int32_t index, char* text) {
    static const char* const first[3] = {"  Size  ", "  Decay  ", "  Damp  "};
    // An index outside the parameters leaves the caller's text untouched.
    if (index < 0 || index >= kParameterCount) return;
    // Holds the padded form, at most 11 characters and the terminator, before fitText shortens it
    // for the host.
    char name[16];
    if (index < 3) std::snprintf(name, sizeof name, "%s", first[index]);
    else if (index < 13) std::snprintf(name, sizeof name, "   Len%d   ", int(index - 2));
    else std::snprintf(name, sizeof name, "   Gain%d   ", int(index - 12));
    fitText(text, name);
}

void ReverbCore::getParamLabel(int32_t index, char* text) {
    if (index < 0 || index >= kParameterCount) return;
    fitText(text, index < 3 ? "  Amt  " : index < 13 ? "  sec  " : "  %  ");
}

void ReverbCore::getParamDisplay(int32_t index, char* text) {
    if (const float* f = field(index)) floatToText(*f, text);
}
