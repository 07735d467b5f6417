/*
 * Turns note events into plucked-string sound. Parameter edits reach the audio through a flag:
 * each processing call first runs applyPending, which re-renders the harmonic table if needed, and
 * only then lets the voice manager work. A note-on copies that table, shaped by the pick, into the
 * voice's two lines, and render then circulates the samples until a release fade ends the voice. A
 * table change is therefore heard from the next pluck on, not in notes already sounding.
 */
#include "plugins/instruments/kb3/bass_synth.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "plugins/instruments/kb3/bass_synth_editor.h"
#include "plugins/kit/wavetable_sweep.h"

namespace {

// The entries follow the order of BassSynth::Parameter, as do the labels and the factory values; a
// reordering has to touch all of them.
constexpr const char* kParameterNames[BassSynth::kParameterCount] = {"Decay",  "PickUp", "Pick",
                                                                     "Releas", "harmon", "Volume"};
constexpr const char* kParameterLabels[BassSynth::kParameterCount] = {"amount", "Loc",    "Loc",
                                                                      "amount", "amount", "amount"};

struct FactoryProgram {
    const char* name;
    float values[BassSynth::kParameterCount];
};

// Each program has a release of 0.98, which noteOff turns into (1 - 0.98) * 2.5 s, a fade of about
// 50 ms.
constexpr FactoryProgram kFactory[BassSynth::kProgramCount] = {
    {"Bassic Bass", {0.1f, 0.75f, 0.3333f, 0.98f, 0, 0.8f}},
    {"Sustain Bass", {0.602273f, 0.913043f, 0.539535f, 0.98f, 0, 0.8f}},
    {"Round Bass", {0.352273f, 0.956522f, 1, 0.98f, 0, 0.8f}},
    {"Fretless", {1, 0, 1, 0.98f, 0, 0.8f}},
    {"Synthi Bass", {0.113636f, 0.289855f, 0, 0.98f, 0, 0.8f}},
    {"Clavinet", {0.625f, 0.304348f, 0, 0.98f, 1, 0.8f}},
    {"DX Bass", {0.636364f, 0.521739f, 0.404651f, 0.98f, 0.798288f, 0.8f}},
    {"Hollow Bass", {0.715909f, 0.391304f, 0.348837f, 0.98f, 0.244281f, 0.8f}},
    {"Sequenz Bass", {0.136364f, 0, 1, 0.98f, 0.228516f, 0.8f}},
    {"Warm Bass", {0.806818f, 0, 0.404651f, 0.98f, 0.160605f, 0.8f}},
    {"Slap Frets", {0.238636f, 0, 0, 0.98f, 1, 0.8f}},
    {"Buzz Bass", {1, 0.550725f, 0.209302f, 0.98f, 0.419047f, 0.8f}},
    {"Add Chorus", {0.670455f, 0, 0.451163f, 0.98f, 0.833333f, 0.8f}},
    {"Synth Bass 2", {1, 0.304348f, 1, 0.98f, 0.387485f, 0.8f}},
    {"Dark Click", {0.886364f, 0.188406f, 0.386046f, 0.98f, 0.118538f, 0.8f}},
    {"Synth Bass 3", {0.147727f, 1, 0, 0.98f, 0.67823f, 0.8f}},
};

// trunc(x) held to lo..hi; NaN gives lo. The sample rate is the host's, so the lengths
// derived from it are held to what the delay lines can carry.
int32_t truncIn(double x, int32_t lo, int32_t hi) {
    // Written as a negation because any comparison with NaN is false. Both bounds are tested
    // before the cast, since converting a double that does not fit an int32_t is undefined.
    if (!(x >= lo)) return lo;
    if (x >= hi) return hi;
    return int32_t(x);
}

// The five profile tables: flat, triangle, ramp, saw, and noise from the voices' pan noise
// table read as a fresh reader reads it.
struct Profiles {
    float tables[BassSynth::kProfileCount][BassSynth::kTableSize];
    Profiles() {
        constexpr int32_t n = BassSynth::kTableSize;
        float saw[n], ramp[n], triangle[n];
        for (int32_t i = 0; i < n; ++i) {
            const double x = double(i) / n;
            saw[i] = float(2.0 * x - 1.0);
            // The ramp jumps from -1 at entry 819 to about -0.5 at 820 and ends near 1.5, so its
            // finished profile runs from 0 through 0.25 to about 1.25.
            ramp[i] = i <= 819 ? -1.0f : float(2.5 * x - 1.0);
            // The second half copies entries already filled, which is why the loop must run
            // upward: entry 2048 takes 2047, and 4095 takes 0.
            triangle[i] = i < n / 2 ? float(4.0 * x - 1.0) : triangle[n - 1 - i];
        }
        const float* noise = panNoiseTable();
        for (int32_t i = 0; i < n; ++i) {
            tables[0][i] = 0.5f;
            tables[1][i] = 0.5f * (1.0f + triangle[i]);
            tables[2][i] = 0.5f * (1.0f + ramp[i]);
            tables[3][i] = 0.6f * (1.0f + saw[i]);
            // The noise is read from its last entry backwards, so kPanNoiseSize must not be
            // smaller than kTableSize.
            tables[4][i] = 0.35f * (1.0f + noise[SynthVoice::kPanNoiseSize - 1 - i]);
        }
    }
};

}  // namespace

BassSynthProgram::BassSynthProgram() : SynthProgram(kParameterNames, kParameterLabels, kInitialName) {}

BassVoice::BassVoice(BassSynth* synth) : SynthVoice(synth, 0), synth(synth) {
    setGainOptions(true, true, false);
    gainLeft = gainRight = 1.0;
}

float BassVoice::param(int32_t index) const { return synth->spareQuery1(0, index); }

void BassVoice::noteOn(int32_t k, double vel) {
    // Keys above 59 drop by octaves until they fit: 60 becomes 48 and 127 becomes 55. The base
    // class still receives the key as played.
    foldedKey = k;
    while (foldedKey > 59) foldedKey -= 12;
    SynthVoice::noteOn(k, vel);
    const double level = param(BassSynth::volume);
    // The volume is multiplied into the gains that stand after SynthVoice::noteOn, so that call
    // has to come first.
    gainLeft *= level;
    gainRight *= level;

    // L is tuned an octave above the folded key (the round trip through both lines takes
    // 2L - 1 samples); a dull string is tuned up a little.
    const double decay = param(BassSynth::decay);
    // A pitchBend of 1 adds two semitones. It is read for the pluck only; render never retunes a
    // sounding string.
    double octaves = (foldedKey + 12 + 2.0 * pitchBend) / 12.0;
    if (decay < 0.5) octaves += (0.5 - decay) * (2.0 / 3.0) / 12.0;
    frequency = noteFrequency(octaves);
    // At least 3, so the pick's two slopes each have a sample to fall over.
    length = truncIn(double(synth->getSampleRate()) / frequency + 1.0, 3, kMaxLength);
    // More decay or a shorter string means less smoothing per pass and a longer ring. With decay
    // 0.5 and length 201, loss is 1 - 0.5 * 120 / 201, about 0.70; the cap of 0.9 keeps it from
    // falling below 0.1.
    loss = 1.0 - std::min(0.9, (0.8 * decay + 0.1) * 120.0 / length);
    loop = 0.0;
    readIndex = writeIndex = 0;
    pickupFraction = param(BassSynth::pickUp) / 6.0 + 1.0 / 64.0;
    pickupOffset = int32_t(pickupFraction * length);
    pickFraction = param(BassSynth::pick) / 2.0;
    // At least 1, because the rising slope divides by p. As p is at most half the length and the
    // length at least 3, the falling slope's divisor length - p - 1 stays at 1 or more.
    const int32_t p = std::max(int32_t(pickFraction * length), 1);

    const float* h = synth->getHarmonics();
    // Stretches or squeezes the whole table onto the string; i stays below length, so the index
    // stays below kTableSize.
    const double step = double(BassSynth::kTableSize) / length;
    for (int32_t i = 0; i < length; ++i) {
        const double shape = h[int32_t(i * step)];
        // With length 201, p 50 and a flat shape of 0.5, the wave climbs from -0.1 at sample 0 to
        // 0.9 at 50 and falls back to -0.1 at 200.
        const double v = i < p ? 2.0 * shape * i / p - 0.1 : 2.0 * shape * (length - 1 - i) / (length - p - 1) - 0.1;
        line1[i] = line2[i] = float(v);
    }
}

bool BassVoice::noteOff(int32_t, int32_t) {
    released = true;
    // The release is read at the note-off, so an edit made while the note is held still counts. A
    // value of 0 fades over 2.5 seconds; 1 falls to the floor of kMinRelease samples.
    const double samples = (1.0 - param(BassSynth::release)) * 2.5 * synth->getSampleRate();
    releaseGain = 1.0;
    releaseStep = 1.0 / truncIn(samples, kMinRelease, INT32_MAX);
    return true;
}

void BassVoice::render(float**, float** outputs, int32_t frames) {
    float* left = outputs[0];
    float* right = outputs[1];
    for (int32_t i = 0; i < frames; ++i) {
        // One subtraction is enough to wrap, since the offset is less than a fifth of the length.
        int32_t pickup = readIndex + pickupOffset;
        if (pickup >= length) pickup -= length;
        // The samples stay in place and the two indices move in opposite directions instead.
        // Everything needed from the lines must be read before the writes below: with a pickup
        // offset of 0, the output is the very sample about to be overwritten.
        loop = loss * loop + (1.0 - loss) * line2[readIndex];
        const double out = line2[pickup];
        const int32_t behind = writeIndex == 0 ? length - 1 : writeIndex - 1;
        const float reflected = line1[behind];
        line1[writeIndex] = float(-loop);
        line2[readIndex] = -reflected;
        writeIndex = behind;
        readIndex = readIndex == length - 1 ? 0 : readIndex + 1;
        if (!released) {
            left[i] += float(gainLeft * out);
            right[i] += float(gainRight * out);
            continue;
        }
        left[i] += float(gainLeft * out * releaseGain);
        right[i] += float(gainRight * out * releaseGain);
        releaseGain -= releaseStep;
        // The voice ends once the gain is below zero, not at it: a step of 1/256 reaches exactly 0
        // after 256 samples and finishes on the 257th. The rest of the block is left as it was.
        if (releaseGain < 0.0) {
            state = stateFinished;
            return;
        }
    }
}

const float* BassSynth::profile(int32_t index) {
    // Built on the first call, which the language makes safe from several threads, then shared by
    // all instances. The index is not checked and must be below kProfileCount.
    static const Profiles profiles;
    return profiles.tables[index];
}

BassSynth::BassSynth(OrbHostCallback host) : SynthProgramPlugin(host, kProgramCount) {
    setInputCount(0);
    setOutputCount(2);
    setInstrument(true);
    setCanReplace(true);
    setUniqueId(kUniqueId);
    voices = new VoiceManager(this, 0);
    for (int32_t i = 0; i < kVoiceCount; ++i) voices->addVoice(new BassVoice(this));
    sweep = new WavetableSweep;
    for (int32_t t = 0; t < kProfileCount; ++t) {
        float* table = new float[kTableSize];
        std::copy(profile(t), profile(t) + kTableSize, table);
        sweep->addTable(table, kTableSize, kSweepSteps);
    }
    sweep->startSweep(0, 0);
    setFactoryPrograms(kFactory);
    applyPending();
    new BassSynthEditor(this);  // becomes the plug-in's editor
}

void BassSynth::restart() {
    // Each voice is destroyed and built again at the same address, so pointers to it stay valid.
    // The cast requires every voice in the manager to be a BassVoice.
    voices->restart(
        [](SynthVoice* v, void* synth) {
            auto* voice = static_cast<BassVoice*>(v);
            voice->~BassVoice();
            new (voice) BassVoice(static_cast<BassSynth*>(synth));
        },
        this);
    sampleRate = 44100.0f;
    blockSize = 1024;
    sweep->startSweep(0, 0);
    setFactoryPrograms(kFactory);
    applyPending();
}

BassSynth::~BassSynth() {
    delete sweep;
    delete voices;
}

void BassSynth::setParameter(int32_t index, float value) {
    // The flag goes up after the value is stored. Its release order pairs with the acquire in
    // applyPending, so the thread that sees the flag also sees the new value.
    if (storeParameter(index, value) && index == harmon) pendingHarmonics.store(true, std::memory_order_release);
}

// The profile's quarter picks the table pair, the rest of it the step into their crossfade.
void BassSynth::rebuildHarmonics() {
    double f = programs[curProgram].parameters[harmon].get();
    int32_t pair = 0;
    while (f >= 0.25 && pair < 3) {
        f -= 0.25;
        ++pair;
    }
    // For 0.798288 three quarters come off, leaving pair 3 and 0.048288 * 1024, step 49. A full
    // 1.0 leaves 0.25 in pair 3, which would be step 256 and is held to 254.
    const int32_t step = std::min(int32_t(f * 4.0 * kSweepSteps), kSweepSteps - 2);
    // H follows from the pair and the step alone: asked for the ones it was made from, it stays.
    if (pair == harmonicsPair && step == harmonicsStep) return;
    sweep->startSweep(pair, step);
    sweep->renderSweep(harmonics, kTableSize);
    harmonicsPair = pair;
    harmonicsStep = step;
}

void BassSynth::applyPending() {
    // The flag is cleared before the rebuild, so an edit that arrives meanwhile raises it again
    // and is picked up by the next call.
    if (pendingHarmonics.exchange(false, std::memory_order_acquire)) rebuildHarmonics();
}

void BassSynth::resume() { wantMidi(1); }

int32_t BassSynth::processEvents(OrbEventList* events) {
    // Comes before the events so that a note-on among them plucks with the current table.
    applyPending();
    voices->processEvents(events);
    return 1;
}

void BassSynth::processAdd(float**, float** outputs, int32_t frames) noexcept {
    applyPending();
    voices->renderBlock(nullptr, outputs, frames);
}

void BassSynth::processReplace(float**, float** outputs, int32_t frames) noexcept {
    applyPending();
    // The voices add to the buffers, so these are cleared first. A frame count of zero or less
    // skips the clearing, because std::fill needs a valid range.
    if (frames > 0) {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
    }
    voices->process(nullptr, outputs, frames);
}

bool BassSynth::getOutputInfo(int32_t index, OrbPinInfo* pin) {
    if (index < 0 || index > 1) return false;
    std::snprintf(pin->label, sizeof pin->label, "KB-3 %1d", index + 1);
    pin->flags = 3;
    return true;
}

bool BassSynth::getEffectName(char* text) { return answerText(text, "KB-3"); }
bool BassSynth::getVendorText(char* text) { return answerText(text, "Korvanell"); }
bool BassSynth::getProductText(char* text) { return answerText(text, "KB-3 Virtual Instrument"); }

// Answers 1 only for an exact match and -1 for any other text; the text must not be null.
int32_t BassSynth::canDo(char* text) {
    for (const char* can : {"receiveOrbEvents", "receiveOrbMidiEvent"})
        if (std::strcmp(text, can) == 0) return 1;
    return -1;
}
