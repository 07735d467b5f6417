/*
 * Provides wavetables built once on first use, envelopes read from a shared curve, and a
 * table-driven LFO. An EnvelopeShape has the times, levels and output buffer, while an
 * EnvelopePlayer keeps its own place in the envelope and asks the shape to render each block. The
 * result lands in the shape's buffer, so it has to be used before the next render on that shape.
 */
#include "plugins/instruments/zeph/zeph_engine.h"

#include <algorithm>
#include <cmath>

namespace zeph {

namespace {

constexpr double kPi = 3.141592654;

// Sums sines k = 1, 1 + step and so on up to highest, each at 1/k: step 1 gives the sawtooth's
// series and step 2 the odd harmonics of a square.
void additive(float* table, int32_t highest, int32_t step, double scale) {
    const double w = 2.0 * kPi / kTableSize;
    for (int32_t i = 0; i < kTableSize; ++i) {
        double sum = 0.0;
        for (int32_t k = 1; k <= highest; k += step) sum += std::sin(w * k * i) / k;
        table[i] = float(scale * sum);
    }
}

void sawtooth(float* table, int32_t highest) {
    // The sum needs its own array, since entry i reads half a period ahead and writing in place
    // would overwrite entries still to be read.
    float raw[kTableSize];
    additive(raw, highest, 1, 0.55);
    for (int32_t i = 0; i < kTableSize; ++i) table[i] = -raw[(i + kTableSize / 2) % kTableSize];
}

}  // namespace

// Maps 1.0 to 10 seconds, 0.5 to about 1.01 and 0.2 to about 0.049; below 0.001 it is exactly 0.
double envelopeTime(double x) { return x < 0.001 ? 0.0 : 10.0 * std::pow(x, 1.0 + std::log(10.0)); }

WaveTables::WaveTables() {
    const double w = 2.0 * kPi / kTableSize;
    for (int32_t i = 0; i < kTableSize; ++i) sine[i] = float(std::sin(w * i));
    for (int32_t i = 0; i < kTableSize / 2; ++i) triangle[i] = float(i / 1024.0 - 1.0);
    for (int32_t i = kTableSize / 2; i < kTableSize; ++i) triangle[i] = triangle[kTableSize - 1 - i];
    additive(square7, 7, 2, 1.1);
    additive(square15, 15, 2, 1.1);
    additive(square31, 31, 2, 1.1);
    additive(square63, 63, 2, 1.1);
    sawtooth(saw11, 11);
    sawtooth(saw23, 23);
    sawtooth(saw35, 35);
    sawtooth(saw47, 47);
    // Rises from 0 to 1, fast at first: halfway it is already 1 - 0.1 * 1.0135, about 0.9.
    for (int32_t i = 0; i < kTableSize; ++i) curve[i] = float(1.0 - 0.1 * envelopeTime(double(kTableSize - i) / kTableSize));
}

const WaveTables& tables() {
    static const WaveTables built;
    return built;
}

}  // namespace zeph

using zeph::kTableSize;

EnvelopeShape::EnvelopeShape(int32_t frames, double rate) : sampleRate(rate) {
    zeph::tables();
    setBufferSize(frames);
}

EnvelopeShape::~EnvelopeShape() { delete[] buffer; }

void EnvelopeShape::setAttack(float v) {
    attackValue = v;
    attackTime = float(zeph::envelopeTime(v));
    recompute();
}

void EnvelopeShape::setDecay(float v) {
    decayValue = v;
    // The floor of 0.2 keeps the decay at about 49 ms or more before scaling, while decayValue
    // keeps the value as given.
    decayTime = std::max(float(zeph::envelopeTime(std::max(v, 0.2f))), 0.001f);
    recompute();
}

void EnvelopeShape::setSustain(float v) {
    sustain = v;
    recompute();
}

void EnvelopeShape::setRelease(float v) {
    releaseValue = v;
    releaseTime = float(zeph::envelopeTime(std::max(v, 0.2f)));
    recompute();
}

void EnvelopeShape::setAttackScale(double s) {
    attackScale = s;
    recompute();
}
void EnvelopeShape::setDecayScale(double s) {
    decayScale = s;
    recompute();
}
void EnvelopeShape::setReleaseScale(double s) {
    releaseScale = s;
    recompute();
}
void EnvelopeShape::setSampleRate(double rate) {
    sampleRate = rate;
    recompute();
}

void EnvelopeShape::setBufferSize(int32_t frames) {
    // The buffer only grows, and growing replaces it, so pointers from earlier renders become
    // invalid.
    if (frames > bufferSize) {
        delete[] buffer;
        buffer = new float[size_t(frames)]();
        bufferSize = frames;
    }
    recompute();
}

void EnvelopeShape::recompute() {
    attackSamples = int32_t(attackScale * sampleRate * attackTime);
    decaySamples = int32_t(decayScale * sampleRate * decayTime);
    releaseSamples = int32_t(releaseScale * sampleRate * releaseTime);
    attackDecaySamples = attackSamples + decaySamples;
    totalSamples = attackDecaySamples + releaseSamples;
    // A segment of no samples gets step 0 instead of a division by zero, and render() never enters
    // it. 2167 samples give a step of about 1.89.
    attackStep = attackSamples > 0 ? double(kTableSize) / attackSamples : 0.0;
    decayStep = decaySamples > 0 ? double(kTableSize) / decaySamples : 0.0;
    releaseStep = releaseSamples > 0 ? double(kTableSize) / releaseSamples : 0.0;
}

double EnvelopeShape::render(int32_t position, int32_t frames, double releaseLevel) {
    const float* curve = zeph::tables().curve;
    auto at = [curve](double x) { return double(curve[std::min(int32_t(x), kTableSize - 1)]); };
    frames = std::min(frames, bufferSize);
    if (position >= attackDecaySamples) {
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t r = position + i - attackDecaySamples;
            const double v = r < releaseSamples ? (1.0 - at(r * releaseStep)) * releaseLevel : 0.0;
            buffer[i] = float(v * gain);
        }
        // Returns the starting level unchanged, as the player passes it back in for the next block
        // of the same release.
        return releaseLevel;
    }
    double v = 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t k = position + i;
        // Attack runs from 0 to 1 and decay from 1 to the sustain value: with sustain 0.5 and the
        // curve at 0.9, the level is 0.5 + 0.1 * 0.5 = 0.55.
        if (k < attackSamples)
            v = at(k * attackStep);
        else if (k < attackDecaySamples)
            v = sustain + (1.0 - at((k - attackSamples) * decayStep)) * (1.0 - sustain);
        else
            v = sustain;
        buffer[i] = float(v * gain);
    }
    return v;
}

void EnvelopePlayer::start() {
    fastRelease = false;
    position = 0;
    state = attackDecay;
    level = shape ? shape->getSustain() : 0.0;
}

void EnvelopePlayer::release(bool fast) {
    fastRelease = fast;
    // A second release can change the speed but does not restart the fall.
    if (state == releasing) return;
    state = releasing;
    position = shape ? shape->getAttackDecaySamples() : 0;
}

// True means the block is in *buffer; false leaves that null, and *value holds for the whole
// block.
bool EnvelopePlayer::render(float** buffer, float* value, int32_t frames) {
    *buffer = nullptr;
    *value = 0.0f;
    if (!shape || !shape->getBuffer() || state == idle) return false;
    if (state == sustaining) {
        *value = shape->getGain() * shape->getSustain();
        if (shape->getSustain() == 0.0f) state = idle;
        return false;
    }
    const float releaseValue = shape->getRelease();
    if (fastRelease) shape->setRelease(0.2f);
    level = shape->render(position, frames, level);
    position += frames;
    if (state == attackDecay) {
        if (position >= shape->getAttackDecaySamples()) state = sustaining;
    } else if (position >= shape->getTotalSamples()) {
        state = idle;
    }
    // Restored only after the comparison with getTotalSamples(), which has to see the short
    // release.
    if (fastRelease) shape->setRelease(releaseValue);
    *buffer = shape->getBuffer();
    return true;
}

WaveLfo::WaveLfo() {
    const zeph::WaveTables& t = zeph::tables();
    waveTables[0] = t.sine;
    waveTables[1] = t.triangle;
    waveTables[2] = t.square7;
    waveTables[3] = t.saw11;
    table = waveTables[0];
    setFrequency(3.0, 44100.0);
}

void WaveLfo::setWaveform(int32_t index) {
    waveform = std::clamp(index, 0, 3);
    table = waveTables[waveform];
}

void WaveLfo::setFrequency(double f, double rate) {
    if (rate != sampleRate) {
        sampleRate = rate;
        // Table entries per sample at 1 Hz; 3 Hz at 44100 then gives 4096 / 44100 * 3, about
        // 0.279.
        stepFactor = kTableSize / rate;
    }
    increment = stepFactor * f;
    frequency = f;
}

float WaveLfo::next() {
    // The mask wraps the index because the table size is a power of two, so phase itself may keep
    // growing.
    const float v = table[int64_t(phase) & (kTableSize - 1)];
    phase += increment;
    return v;
}

void WaveLfo::render(float* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) out[i] = next();
}
