#pragma once
// Zeph's sound engine parts: the oscillator tables and envelope curve (built once per
// library), the envelope shapes all voices share, each voice's envelope player, and the
// vibrato oscillator.

#include <cstdint>

namespace zeph {

inline constexpr int32_t kTableSize = 4096;

struct WaveTables {
    WaveTables();
    float sine[kTableSize];
    float triangle[kTableSize];
    float square7[kTableSize], square15[kTableSize], square31[kTableSize], square63[kTableSize];
    float saw11[kTableSize], saw23[kTableSize], saw35[kTableSize], saw47[kTableSize];
    float curve[kTableSize];  // the envelope curve, rising from 0 to 1
};
const WaveTables& tables();

// The envelope time curve: 10 x^(1 + ln 10) seconds, 0 below 0.001.
double envelopeTime(double x);

}  // namespace zeph

class EnvelopeShape {
public:
    EnvelopeShape(int32_t bufferSize, double sampleRate);
    virtual ~EnvelopeShape();
    EnvelopeShape(const EnvelopeShape&) = delete;
    EnvelopeShape& operator=(const EnvelopeShape&) = delete;

    virtual void setAttack(float value);
    virtual void setDecay(float value);
    virtual void setSustain(float value);
    virtual void setRelease(float value);
    virtual void setGain(float value) { gain = value; }
    virtual void setAttackScale(double scale);
    virtual void setDecayScale(double scale);
    virtual void setReleaseScale(double scale);
    virtual float getAttack() { return attackValue; }
    virtual float getDecay() { return decayValue; }
    virtual float getSustain() { return sustain; }
    virtual float getRelease() { return releaseValue; }
    virtual float getGain() { return gain; }
    virtual void setSampleRate(double rate);
    // Keeps a buffer already at least `frames` long; otherwise replaces it (not while
    // processing: it allocates).
    virtual void setBufferSize(int32_t frames);
    virtual int32_t getBufferSize() { return bufferSize; }
    virtual int32_t getAttackSamples() { return attackSamples; }
    virtual int32_t getDecaySamples() { return decaySamples; }
    virtual int32_t getReleaseSamples() { return releaseSamples; }

    // Writes `frames` values (times gain) from `position` on into the buffer and answers
    // the level of the last one without the gain; a release answers releaseLevel.
    double render(int32_t position, int32_t frames, double releaseLevel);

    float* getBuffer() { return buffer; }
    int32_t getAttackDecaySamples() const { return attackDecaySamples; }
    int32_t getTotalSamples() const { return totalSamples; }

private:
    void recompute();

    double sampleRate;
    double attackScale = 1.0, decayScale = 1.0, releaseScale = 1.0;
    double attackStep = 0.0, decayStep = 0.0, releaseStep = 0.0;
    float attackTime = 0.0f, decayTime = 0.0f, sustain = 1.0f, releaseTime = 0.2f, gain = 1.0f;
    float attackValue = 0.0f, decayValue = 0.0f, releaseValue = 0.2f;
    float* buffer = nullptr;
    int32_t bufferSize = 0;
    int32_t attackSamples = 0, decaySamples = 0, releaseSamples = 0, attackDecaySamples = 0, totalSamples = 0;
};

class EnvelopePlayer {
public:
    enum State : int32_t { idle = 0, attackDecay = 1, sustaining = 2, releasing = 3 };
    virtual ~EnvelopePlayer() = default;

    virtual void setShape(EnvelopeShape* s) { shape = s; }
    virtual EnvelopeShape* getShape() { return shape; }
    virtual int32_t getState() { return state; }
    virtual void start();
    virtual void release(bool fast);
    // True with *buffer holding per-frame values; false with *value for the whole block.
    virtual bool render(float** buffer, float* value, int32_t frames);

private:
    EnvelopeShape* shape = nullptr;
    int32_t state = idle;
    int32_t position = 0;
    double level = 0.0;
    bool fastRelease = false;
};

class WaveLfo {
public:
    WaveLfo();
    virtual ~WaveLfo() = default;
    virtual void setWaveform(int32_t index);
    virtual int32_t getWaveform() { return waveform; }
    virtual void setFrequency(double frequency, double rate);
    virtual double getFrequency() { return frequency; }
    virtual float next();
    virtual void render(float* out, int32_t frames);

    double getPhase() const { return phase; }
    double getIncrement() const { return increment; }
    void setPhase(double p) { phase = p; }

private:
    double sampleRate = 0.0;
    double frequency = 0.0;
    double phase = 0.0;
    double increment = 0.0;
    double stepFactor = 0.0;
    const float* waveTables[4];
    const float* table;
    int32_t waveform = 0;
};
