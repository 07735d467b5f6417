#pragma once
// Zeph, the polyphonic subtractive synthesizer: ten voices of two table oscillators into a
// resonant low-pass filter with its own envelope, an amplitude envelope and a vibrato;
// sixteen programs of fourteen parameters; no inputs, one stereo output pair.
//
// Threads: the host sets parameters and programs and suspends on its own threads. Those
// calls only store values and raise flags; the processing thread applies them to the
// envelope shapes and the sounding voices (and kills voices) at the start of its next
// block, so the voice lists and shapes belong to the processing thread alone. The sample
// rate and block size are given while the plug-in is suspended.

#include <atomic>
#include <cstdint>

#include "plugins/instruments/zeph/zeph_engine.h"
#include "plugins/kit/synth_programs.h"
#include "plugins/kit/voice_framework.h"

class PolySynth;

struct PolySynthProgram : SynthProgram<14, 48> {
    static constexpr const char* kInitialName = "Init";
    PolySynthProgram();
};

class PolySynthVoice : public SynthVoice {
public:
    explicit PolySynthVoice(PolySynth* synth);

    void noteOn(int32_t key, double velocity) override;
    bool noteOff(int32_t, int32_t) override;
    bool steal() override;
    void volumeChanged(double) override;
    void panChanged(double) override;
    void pitchBendChanged(double bend) override;
    void controllerChanged(int32_t controller, int32_t value) override;
    void render(float** inputs, float** outputs, int32_t frames) override;
    void updateSettings();

    // Read by the tests.
    double getFrequency1() const { return frequency1; }
    double getIncrement1() const { return increment1; }
    double getIncrement2() const { return increment2; }
    const float* getWaveTable() const { return waveTable; }
    double getCompensation() const { return gainLeft != 0.0 ? gainLeftComp / gainLeft : 0.0; }
    double getDamping() const { return damping; }
    const EnvelopePlayer& getAmpPlayer() const { return ampPlayer; }

private:
    float param(int32_t index) const;
    void updateCompensation();

    PolySynth* synth;
    WaveLfo lfo;
    double stepFactor = 0.0;
    double keyOctaves = 0.0;
    double cutoff = 0.0;
    double damping = 1.0;
    double phase1 = 0.0, phase2 = 0.0;
    double filterBand = 0.0, filterLow = 0.0;
    double gainLeftComp = 1.0, gainRightComp = 1.0;
    double increment1 = 0.0, increment2 = 0.0;
    double frequency1 = 0.0;
    EnvelopePlayer filterPlayer;
    EnvelopePlayer ampPlayer;
    const float* waveTable;
};

class PolySynthVoiceManager : public VoiceManager {
public:
    explicit PolySynthVoiceManager(PolySynth* synth);
    // Controllers 71 and 74 set the resonance and the cutoff of the current program.
    void controller(int16_t channel, int16_t controller, int16_t value) override;

private:
    PolySynth* synth;
};

class PolySynth : public SynthProgramPlugin<PolySynthProgram> {
public:
    static constexpr int32_t kProgramCount = 16;
    static constexpr int32_t kVoiceCount = 10;
    static constexpr int32_t kMaxBlockSize = 65536;
    static constexpr int32_t kHeldEvents = 512;   // events of a call held for its later blocks
    static constexpr int32_t kUniqueId = 0x6F507544;  // 'oPuD'
    enum Parameter : int32_t {
        oscRange, oscWave, osc2Detune, lfoFreq, vcfCut, vcfReso, vcfAttack, vcfDecay, vcfSustain, vcfRelease,
        vcaAttack, vcaDecay, vcaSustain, vcaRelease,
    };

    explicit PolySynth(OrbHostCallback host);
    ~PolySynth() override;

    void setParameter(int32_t index, float value) override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void setBlockAndRate(int32_t frames, float rate) override;
    void suspend() override;
    void resume() override;
    int32_t processEvents(OrbEventList* events) override;
    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void processReplace(float** inputs, float** outputs, int32_t frames) noexcept override;
    bool getOutputInfo(int32_t index, OrbPinInfo* pin) override;
    bool getEffectName(char* text) override;
    bool getVendorText(char* text) override;
    bool getProductText(char* text) override;
    int32_t getVendorVersion() override { return 1; }
    int32_t canDo(char* text) override;

    EnvelopeShape& getFilterShape() { return *filterShape; }
    EnvelopeShape& getAmpShape() { return *ampShape; }
    double getStepFactor() const { return stepFactor; }
    PolySynthVoiceManager& getVoiceManager() { return *voices; }
    // Applies what the host's threads left for the processing thread; each block begins
    // with it.
    void applyPending();

private:
    void reconfigure();
    void applyParameter(int32_t index);
    void renderInPieces(float** outputs, int32_t frames);
    // Hands the held events due in [from, to) (every one left when last) to the voices, their
    // frames counted from `from`.
    void releaseHeldEvents(int32_t from, int32_t to, bool last);

    // Events of a call that lie past its first block wait here for the block they fall in, so
    // that a note starts at its own frame when a long call is rendered block by block.
    OrbMidiEvent heldEvents[kHeldEvents] = {};
    int32_t heldCount = 0;

    EnvelopeShape* filterShape = nullptr;
    EnvelopeShape* ampShape = nullptr;
    PolySynthVoiceManager* voices = nullptr;
    double stepFactor = 4096.0 / 44100.0;
    std::atomic<uint32_t> pendingParameters{0};  // one bit per parameter
    std::atomic<bool> pendingKill{false};
};
