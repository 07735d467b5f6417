/*
 * Implements a ten-voice synthesizer in which PolySynth takes parameters and events, its voice
 * manager drives the voices, and each voice runs two table oscillators through a resonant filter
 * and an amplitude envelope. Both envelope shapes belong to PolySynth and are shared by the
 * voices, so they are created before them and deleted after them. Parameter changes and suspends
 * are only flagged, and applyPending carries them out when events or audio are processed. Events
 * beyond the first block wait in heldEvents until renderInPieces reaches their block.
 */
#include "plugins/instruments/zeph/poly_synth.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "plugins/instruments/zeph/poly_synth_editor.h"

namespace {

constexpr const char* kParameterNames[PolySynth::kParameterCount] = {
    "OscRang", "OscWave", "Osc2Det", "LfoFreq", "VcfCut", "VcfReso", "VcfAtt",
    "VcfDec",  "VcfSus",  "VcfRel",  "VcaAtt",  "VcaDec", "VcaSus",  "VcaRel",
};

// The values follow the order of PolySynth::Parameter, as do the name and label tables; reordering
// the enum means reordering all of them.
struct FactoryProgram {
    const char* name;
    float values[PolySynth::kParameterCount];
};

constexpr FactoryProgram kFactory[PolySynth::kProgramCount] = {
    {"Basic Patch", {0.5f, 0.5f, 0.506276f, 0.25f, 0.5f, 0.33f, 0, 0.25f, 0.5f, 0.5f, 0, 1, 1, 0}},
    {"Square Sweep",
     {0.5f, 1, 0.50624f, 0.25f, 0, 0.728968f, 0.205999f, 0.248764f, 0.5f, 0.81569f, 0, 0.419254f, 0.306944f,
      0.314095f}},
    {"Square Release",
     {0.5f, 0.5f, 0.505f, 0.25f, 0, 0, 0, 0.80094f, 0.52115f, 0.796267f, 0, 0.624778f, 0.469889f, 0.401611f}},
    {"Slow Mellow",
     {0.5f, 0, 0.511376f, 0.25f, 1, 0, 0.258426f, 0.936657f, 0.5f, 0.5f, 0.401611f, 0.451872f, 0.894035f,
      0.385319f}},
    {"Phase Bass", {0, 1, 0.490678f, 0.25f, 0, 0.33f, 0, 0.551986f, 0.5f, 0.5f, 0, 0.522256f, 1, 0}},
    {"Deep Bass Fifths",
     {0, 0.5f, 0, 0.25f, 0.119805f, 0.33f, 0, 0.25f, 0.193898f, 0.5f, 0, 0.256683f, 0.969889f, 0.252587f}},
    {"Bowed Bass", {0, 0.5f, 0.49558f, 0.333333f, 0, 0.717542f, 0, 0.25f, 0.5f, 0.5f, 0.214795f, 1, 1, 0.382935f}},
    {"Wowp",
     {0, 1, 0.511429f, 0.25f, 0.066587f, 0.824113f, 0.255417f, 0.236927f, 0.224418f, 0.718653f, 0.236927f,
      0.354912f, 0.654198f, 0.423866f}},
    {"Phase 2", {1, 0, 0.498017f, 0.25f, 1, 0, 0.150375f, 0.298288f, 0.5f, 0.5f, 0.356816f, 0.731824f, 1, 0.283731f}},
    {"Blip",
     {0, 1, 0.505f, 0.25f, 0, 0.644792f, 0, 0.234944f, 0.102392f, 0.602047f, 0, 0.359722f, 0.67515f, 0.319207f}},
    {"Slow Forths",
     {0, 0.5f, 0.780028f, 0.25f, 0.5f, 0.33f, 0.517643f, 0.510097f, 0.5f, 0.417596f, 0.507071f, 0.666667f,
      0.685905f, 0.424729f}},
    {"Telephone Frequencies", {1, 0, 0.141815f, 0.25f, 1, 0.672728f, 0, 0.645516f, 0.5f, 0.5f, 0, 0.643184f, 1, 0}},
    {"Bass Thud", {0, 1, 0.50442f, 0.25f, 0.201712f, 0, 0, 0.124778f, 0, 0, 0, 0.333333f, 0, 0}},
    {"Reverb Bass",
     {0, 1, 0.505f, 0.25f, 0.121871f, 0.054606f, 0, 0.741574f, 0.725724f, 0.5f, 0, 0.21307f, 0.47885f, 0.516291f}},
    {"wah sing",
     {1, 0.5f, 0.507461f, 0.25f, 0, 0.89239f, 0.196778f, 0.674523f, 0.576133f, 0.690149f, 0.166667f, 0.703733f,
      0.490779f, 0.469889f}},
    {"Reverse",
     {0.5f, 0.5f, 1, 0.25f, 0, 0.919254f, 0.696778f, 0.942066f, 0.951872f, 0.640278f, 0, 1, 1, 0.539332f}},
};

// Detune curve near the centre, indexed in steps of 0.01 from -0.1. The three zeros in the middle
// make an in-tune zone, and the ends of ±0.1 join the linear range outside.
constexpr double kFine[21] = {-0.1,  -0.08, -0.06, -0.04, -0.02, -0.01, -0.005, -0.002, -0.001, 0,  0,
                              0,     0.001, 0.002, 0.005, 0.01,  0.02,  0.04,   0.06,   0.08,   0.1};

constexpr const char* kParameterLabels[PolySynth::kParameterCount] = {
    "amount", "wave",   "amount", "amount", "amount", "amount", "amount",
    "amount", "amount", "amount", "amount", "amount", "amount", "amount",
};

}  // namespace

PolySynthProgram::PolySynthProgram() : SynthProgram(kParameterNames, kParameterLabels, kInitialName) {}

// The synth's shapes must exist by now, as both players are pointed at them. The triangle is only
// a starting table; noteOn chooses the real one through updateSettings.
PolySynthVoice::PolySynthVoice(PolySynth* synth)
    : SynthVoice(synth, 0), synth(synth), waveTable(zeph::tables().triangle) {
    lfo.setWaveform(0);
    filterPlayer.setShape(&synth->getFilterShape());
    ampPlayer.setShape(&synth->getAmpShape());
    setGainOptions(true, true, false);
    gainLeft = gainRight = 1.0;
}

float PolySynthVoice::param(int32_t index) const { return synth->spareQuery1(channel, index); }

// stepFactor and keyOctaves must be set before updateSettings, which derives the pitch from them;
// key 69 gives 5.75 octaves. Clearing the phases and filter state keeps a reused voice from
// carrying over the previous note.
void PolySynthVoice::noteOn(int32_t k, double vel) {
    SynthVoice::noteOn(k, vel);
    stepFactor = synth->getStepFactor();
    phase1 = phase2 = 0.0;
    filterBand = filterLow = 0.0;
    keyOctaves = k / 12.0;
    updateSettings();
    filterPlayer.start();
    ampPlayer.start();
}

// Only starts the releases; the voice goes on sounding until render finds the amplitude player
// idle.
bool PolySynthVoice::noteOff(int32_t, int32_t) {
    filterPlayer.release(false);
    ampPlayer.release(false);
    return true;
}

bool PolySynthVoice::steal() {
    filterPlayer.release(false);
    ampPlayer.release(true);
    return true;
}

// The compensated gains are derived from gainLeft and gainRight, so they are recomputed after the
// base class has handled the change.
void PolySynthVoice::volumeChanged(double v) {
    SynthVoice::volumeChanged(v);
    updateCompensation();
}

void PolySynthVoice::panChanged(double p) {
    SynthVoice::panChanged(p);
    updateCompensation();
}

// Works in octaves: a bend of 1 adds two semitones. The range parameter shifts by whole octaves: 0
// gives -1, 0.5 gives 0, and exactly 1 gives +2. frequency1 is kept because updateSettings chooses
// the wave table by it.
void PolySynthVoice::pitchBendChanged(double bend) {
    const double o1 = std::clamp(keyOctaves + 2.0 * bend / 12.0 + (int32_t(3.0f * param(PolySynth::oscRange)) - 1),
                                 0.5, 12.0);
    frequency1 = noteFrequency(o1);
    increment1 = frequency1 * stepFactor;
    const double d = 2.0 * (param(PolySynth::osc2Detune) - 0.5);
    // A detune of 0.5325 gives d = 0.065, index 16 and s = 0.02, or 0.14 semitone. At the extremes
    // s is ±1, seven semitones.
    const double s = (d < -0.1 || d > 0.1) ? d : kFine[std::clamp(int32_t((d + 0.1) * 100.0), 0, 20)];
    const double o2 = std::clamp(o1 + 7.0 * s / 12.0, 0.5, 12.0);
    increment2 = noteFrequency(o2) * stepFactor;
}

// The filter's damping also scales its input, so strong resonance lowers the level; this gain
// makes up for it. It is 1 down to a damping of 0.5, where 4 x 0.5 x 0.5 is also 1, so there is no
// jump. A resonance of 0.8 gives 4 x 0.8 x 0.8 = 2.56.
void PolySynthVoice::updateCompensation() {
    const double damp = std::max(1.0 - param(PolySynth::vcfReso), 0.01);
    const double g = damp > 0.5 ? 1.0 : 4.0 * (1.0 - damp) * (1.0 - damp);
    gainLeftComp = gainLeft * g;
    gainRightComp = gainRight * g;
}

void PolySynthVoice::updateSettings() {
    // Comes first because the table choice below needs the new frequency1.
    pitchBendChanged(pitchBend);
    const double rate = synth->getSampleRate();
    // Counts the harmonics that fit below half the sample rate, to keep the table from aliasing.
    // At 44100 Hz a 440 Hz note has room for 50, so wave 1 takes saw47; at 1000 Hz there are 22
    // and it takes saw11.
    const int32_t partials = std::max(int32_t(0.5 * rate / frequency1), 4);
    const zeph::WaveTables& t = zeph::tables();
    const int32_t wave = int32_t(3.0f * param(PolySynth::oscWave));
    if (wave == 0) {
        waveTable = t.triangle;
    } else if (wave == 1) {
        waveTable = partials < 12 ? t.triangle : partials < 24 ? t.saw11 : partials < 36 ? t.saw23
                  : partials < 48 ? t.saw35 : t.saw47;
    } else {
        // A square wave has odd harmonics only, so half the count is compared: 50 partials give h
        // = 25 and square31.
        const int32_t h = partials / 2;
        waveTable = h < 4 ? t.triangle : h < 8 ? t.square7 : h < 16 ? t.square15 : h < 32 ? t.square31 : t.square63;
    }
    cutoff = std::max(double(param(PolySynth::vcfCut)), 0.01);
    // The floor keeps some damping in the filter at full resonance.
    damping = std::max(1.0 - param(PolySynth::vcfReso), 0.01);
    updateCompensation();
    // The small offset keeps the frequency above zero; a parameter of 0.25 gives 5.0001 Hz.
    lfo.setFrequency(20.0 * param(PolySynth::lfoFreq) + 0.0001, rate);
}

// The value is not needed: the manager has stored it in the parameter, which updateSettings reads
// again.
void PolySynthVoice::controllerChanged(int32_t controller, int32_t) {
    if (controller == 71 || controller == 74) updateSettings();
}

void PolySynthVoice::render(float**, float** outputs, int32_t frames) {
    // The part of the filter coefficient that does not move with the envelope. A cutoff of 0.5
    // gives a shape gain of 0.5 and a base of 0.25, which the loop divides by 4.
    const double cutBase = (1.0 - synth->getFilterShape().getGain()) * cutoff;
    float* filterBuffer;
    float filterValue;
    float* ampBuffer;
    float ampValue;
    // Each player yields either a buffer with one value per frame or a null buffer and a single
    // value for the whole block.
    filterPlayer.render(&filterBuffer, &filterValue, frames);
    ampPlayer.render(&ampBuffer, &ampValue, frames);
    const float* sine = zeph::tables().sine;
    const double lfoIncrement = lfo.getIncrement();
    double lfoPhase = lfo.getPhase();
    float* left = outputs[0];
    float* right = outputs[1];
    // Phases count table entries and are never reduced; the mask wraps them, which needs a table
    // size that is a power of two.
    constexpr int64_t mask = zeph::kTableSize - 1;
    for (int32_t i = 0; i < frames; ++i) {
        const double s = double(waveTable[int64_t(phase1) & mask]) + waveTable[int64_t(phase2) & mask];
        const double v = sine[int64_t(lfoPhase) & mask];
        lfoPhase += lfoIncrement;
        phase2 += increment2 + modulation * v;
        phase1 += increment1 + modulation * v;
        const double f = ((filterBuffer ? filterBuffer[i] : filterValue) + cutBase) / 4.0;
        const double x = s - filterBand;
        const double a = damping * x - filterLow;
        // The order matters: the band state is updated from the old low state, then the low state
        // from the new band state.
        filterBand += f * a;
        filterLow += f * filterBand;
        const double amp = ampBuffer ? ampBuffer[i] : ampValue;
        // Adds to the output so that the voices mix; processReplace clears the buffers beforehand.
        left[i] += float(gainLeftComp * filterLow * amp);
        right[i] += float(gainRightComp * filterLow * amp);
    }
    lfo.setPhase(lfoPhase);
    // The amplitude envelope alone ends the voice, even if the filter envelope is still running.
    if (ampPlayer.getState() == EnvelopePlayer::idle) state = stateFinished;
}

PolySynthVoiceManager::PolySynthVoiceManager(PolySynth* synth)
    : VoiceManager(synth, 0, Revision::olderWide), synth(synth) {
    for (int32_t i = 0; i < PolySynth::kVoiceCount; ++i) addVoice(new PolySynthVoice(synth));
}

// The parameter is stored before the base class passes the controller on, so a voice that reacts
// reads the new value. The envelope shape follows at the next applyPending.
void PolySynthVoiceManager::controller(int16_t channel, int16_t number, int16_t value) {
    if (number == 71) synth->setParameter(PolySynth::vcfReso, (value & 0x7F) / 127.0f);
    if (number == 74) synth->setParameter(PolySynth::vcfCut, (value & 0x7F) / 127.0f);
    VoiceManager::controller(channel, number, value);
}

PolySynth::PolySynth(OrbHostCallback host) : SynthProgramPlugin(host, kProgramCount) {
    // No block size until the host gives one: the envelope buffers wait for it.
    blockSize = 0;
    zeph::tables();
    filterShape = new EnvelopeShape(0, 44100.0);
    filterShape->setGain(0.5f);
    ampShape = new EnvelopeShape(0, 44100.0);
    ampShape->setGain(0.25f);
    voices = new PolySynthVoiceManager(this);
    setInputCount(0);
    setOutputCount(2);
    setInstrument(true);
    setCanReplace(true);
    setUniqueId(kUniqueId);
    setFactoryPrograms(kFactory);
    applyPending();
    new PolySynthEditor(this);  // becomes the plug-in's editor
}

// The voices' players refer to the shapes, so the voices go first.
PolySynth::~PolySynth() {
    delete voices;
    delete filterShape;
    delete ampShape;
}

void PolySynth::setParameter(int32_t index, float value) {
    // The bit is raised after the value is stored, and its release order pairs with the acquire in
    // applyPending: whoever sees the bit sees the value.
    if (storeParameter(index, value)) pendingParameters.fetch_or(1u << index, std::memory_order_release);
}

// stepFactor is table entries per frame for each Hz, about 0.0929 at 44100 Hz. A voice copies it
// in noteOn.
void PolySynth::reconfigure() {
    stepFactor = 4096.0 / sampleRate;
    for (EnvelopeShape* shape : {filterShape, ampShape}) {
        shape->setSampleRate(sampleRate);
        shape->setBufferSize(blockSize);
    }
}

// A rate outside 1 Hz to 1 MHz (or NaN) is ignored; block sizes are held to 0 to
// kMaxBlockSize frames, longer calls being rendered in pieces.
void PolySynth::setSampleRate(float rate) {
    // Written as a negation because both comparisons are false for NaN.
    if (!(rate >= 1.0f && rate <= 1e6f)) return;
    OrbPlugin2::setSampleRate(rate);
    reconfigure();
}

void PolySynth::setBlockSize(int32_t frames) {
    OrbPlugin2::setBlockSize(std::clamp(frames, 0, kMaxBlockSize));
    reconfigure();
}

void PolySynth::setBlockAndRate(int32_t frames, float rate) {
    setBlockSize(frames);
    setSampleRate(rate);
}

void PolySynth::suspend() { pendingKill.store(true, std::memory_order_release); }

void PolySynth::resume() {
    needIdle();
    wantMidi(1);
}

void PolySynth::applyParameter(int32_t index) {
    const float v = programs[curProgram].parameters[index].get();
    // The cutoff also sets the depth of the filter envelope: the higher the cutoff, the less the
    // envelope adds, down to nothing at 1.
    if (index == vcfCut) filterShape->setGain(1.0f - std::max(v, 0.01f));
    if (index >= vcfAttack && index <= vcaRelease) {
        EnvelopeShape* shape = index < vcaAttack ? filterShape : ampShape;
        // Relies on both envelopes listing attack, decay, sustain and release in a row from
        // vcfAttack. vcaDecay is 11, and (11 - 6) % 4 = 1 selects the decay.
        switch ((index - vcfAttack) % 4) {
        case 0: shape->setAttack(v); break;
        case 1: shape->setDecay(v); break;
        case 2: shape->setSustain(v); break;
        default: shape->setRelease(v); break;
        }
    }
}

void PolySynth::applyPending() {
    // Voices are killed before parameters are applied, so the refresh below skips them. Held
    // events go too, or notes from before the suspend would start after it.
    if (pendingKill.exchange(false, std::memory_order_acquire)) {
        voices->killAllVoices();
        heldCount = 0;
    }
    // Takes and clears the bits in one step, so a change flagged meanwhile stays for the next
    // call.
    const uint32_t pending = pendingParameters.exchange(0, std::memory_order_acquire);
    if (!pending) return;
    for (int32_t i = 0; i < kParameterCount; ++i)
        if (pending & (1u << i)) applyParameter(i);
    voices->rewindVoices();
    while (SynthVoice* v = voices->nextSoundingVoice()) {
        auto* voice = static_cast<PolySynthVoice*>(v);
        voice->pitchBendChanged(voice->pitchBend);
        voice->updateSettings();
    }
}

namespace {

// An event list of the voices' own, for the held events of one block.
struct HeldEventList {
    int32_t count = 0;
    int32_t reserved = 0;
    OrbMidiEvent* events[PolySynth::kHeldEvents] = {};
};
// The cast to OrbEventList needs the pointers at the same offset in both types.
static_assert(offsetof(HeldEventList, events) == offsetof(OrbEventList, events));

}  // namespace

int32_t PolySynth::processEvents(OrbEventList* events) {
    // Runs before the events so that new notes start with the current settings.
    applyPending();
    if (!events) return 1;
    // What falls in the first block goes to the voices now, the rest waits for its block.
    const int32_t block = filterShape->getBufferSize();
    HeldEventList now;
    for (int32_t i = 0; i < events->count; ++i) {
        OrbMidiEvent* e = events->events[i];
        if (!e) continue;
        // With blocks of 256 an event at frame 300 is held and one at 200 goes out now. Without a
        // block size, or with the store full, events go straight to the voices.
        if (block > 0 && e->deltaFrames >= block && heldCount < kHeldEvents)
            heldEvents[heldCount++] = *e;
        else
            now.events[now.count++] = e;
        // Passing on a full list keeps it within its array and the events in order.
        if (now.count == kHeldEvents) {
            voices->processEvents(reinterpret_cast<OrbEventList*>(&now));
            now.count = 0;
        }
    }
    if (now.count > 0) voices->processEvents(reinterpret_cast<OrbEventList*>(&now));
    return 1;
}

void PolySynth::releaseHeldEvents(int32_t from, int32_t to, bool last) {
    // The due events move to the front in their order, the others after them in theirs.
    OrbMidiEvent waiting[kHeldEvents];
    int32_t due = 0, left = 0;
    for (int32_t i = 0; i < heldCount; ++i) {
        if (last || heldEvents[i].deltaFrames < to) {
            // due never passes i, so writing in place overwrites no event that is still to be
            // read.
            heldEvents[due] = heldEvents[i];
            // Frames are counted from the block's start: 300 in a block that begins at 256 becomes
            // 44.
            heldEvents[due++].deltaFrames -= from;
        } else {
            waiting[left++] = heldEvents[i];
        }
    }
    HeldEventList list;
    for (int32_t i = 0; i < due; ++i) list.events[list.count++] = &heldEvents[i];
    if (list.count > 0) voices->processEvents(reinterpret_cast<OrbEventList*>(&list));
    // The waiting events are copied back only after the voices have run, because the list points
    // into heldEvents.
    std::copy(waiting, waiting + left, heldEvents);
    heldCount = left;
}

void PolySynth::renderInPieces(float** outputs, int32_t frames) {
    // The envelope buffers hold one host block: a longer call is rendered block by block,
    // each block taking the events that fall in it.
    const int32_t piece = filterShape->getBufferSize() > 0 ? filterShape->getBufferSize() : frames;
    for (int32_t done = 0; done < frames; done += piece) {
        const int32_t n = std::min(piece, frames - done);
        // The last piece takes the remaining events even if their frames lie past the end, so none
        // is left for the next call.
        if (heldCount > 0) releaseHeldEvents(done, done + n, done + n >= frames);
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        voices->process(nullptr, out, n);
    }
}

void PolySynth::processAdd(float**, float** outputs, int32_t frames) noexcept {
    applyPending();
    renderInPieces(outputs, frames);
}

void PolySynth::processReplace(float**, float** outputs, int32_t frames) noexcept {
    applyPending();
    if (frames > 0) {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
    }
    renderInPieces(outputs, frames);
}

bool PolySynth::getOutputInfo(int32_t index, OrbPinInfo* pin) {
    if (index < 0 || index > 1) return false;
    std::snprintf(pin->label, sizeof pin->label, "Zeph %1d", index + 1);
    pin->flags = 3;
    return true;
}

bool PolySynth::getEffectName(char* text) { return answerText(text, "Zeph"); }
bool PolySynth::getVendorText(char* text) { return answerText(text, "Korvanell"); }
bool PolySynth::getProductText(char* text) { return answerText(text, "Zeph Soft Synth"); }

int32_t PolySynth::canDo(char* text) {
    // The text must match one of these exactly; any other question is answered with -1.
    for (const char* can : {"sendOrbEvents", "sendOrbMidiEvent", "receiveOrbEvents", "receiveOrbMidiEvent"})
        if (std::strcmp(text, can) == 0) return 1;
    return -1;
}
