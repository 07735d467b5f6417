#pragma once
// KB-3, the plucked bass: eight voices, each a string of two delay lines that carry the wave
// in opposite directions, inverted at both ends, with a one-pole loss filter at one end. A
// note plucks the string with a pick-shaped wave whose spectrum comes from the harmonic
// table H, a blend of two neighbouring profile tables that the wavetable sweep renders, and
// is heard at a pickup position. Sixteen programs of six parameters; no inputs, one stereo
// output pair.
//
// Threads: the host sets parameters and programs on its own threads; they only store values
// and, for the harmonic profile, raise a flag. The processing thread rebuilds H at the start
// of its next call, so H and the sweep belong to it alone. The voices read the parameters
// at note-on only.

#include <atomic>
#include <cstdint>

#include "plugins/kit/synth_programs.h"
#include "plugins/kit/voice_framework.h"

class BassSynth;
class WavetableSweep;

// Six parameters and a name of up to 63 characters.
struct BassSynthProgram : SynthProgram<6, 64> {
    static constexpr const char* kInitialName = "Bass";
    BassSynthProgram();
};

class BassVoice : public SynthVoice {
public:
    static constexpr int32_t kLineSize = 9601;
    static constexpr int32_t kMaxLength = 9599;
    static constexpr int32_t kMinRelease = 256;  // samples

    explicit BassVoice(BassSynth* synth);

    void noteOn(int32_t key, double velocity) override;
    bool noteOff(int32_t, int32_t) override;
    void render(float** inputs, float** outputs, int32_t frames) override;

    // Read by the tests.
    int32_t getFoldedKey() const { return foldedKey; }
    int32_t getLength() const { return length; }
    double getFrequency() const { return frequency; }
    double getLoss() const { return loss; }
    int32_t getPickupOffset() const { return pickupOffset; }
    double getReleaseStep() const { return releaseStep; }
    const float* getLine1() const { return line1; }
    const float* getLine2() const { return line2; }

private:
    float param(int32_t index) const;

    BassSynth* synth;
    double loss = 0.0;          // k: the loss filter's feedback, 0.1 to 1
    double loop = 0.0;          // y: the loss filter's state
    double pickFraction = 0.0;  // of the string's length, 0 to 0.5
    double pickupFraction = 0.0;
    double releaseGain = 1.0;
    double releaseStep = 0.0;   // per sample
    // Hz, an octave above the folded key; the wave's round trip through both lines makes the
    // string sound at half of it.
    double frequency = 0.0;
    int32_t length = 3;         // L: samples in each line's loop, 3 to kMaxLength
    int32_t pickupOffset = 0;   // samples from the read index
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    float line1[kLineSize] = {};
    float line2[kLineSize] = {};
    int32_t foldedKey = 0;
};

class BassSynth : public SynthProgramPlugin<BassSynthProgram> {
public:
    static constexpr int32_t kProgramCount = 16;
    static constexpr int32_t kVoiceCount = 8;
    static constexpr int32_t kTableSize = 4096;
    static constexpr int32_t kProfileCount = 5;
    static constexpr int32_t kSweepSteps = 256;
    static constexpr int32_t kUniqueId = 0x69476542;  // 'iGeB'
    enum Parameter : int32_t { decay, pickUp, pick, release, harmon, volume };

    explicit BassSynth(OrbHostCallback host);
    ~BassSynth() override;

    void setParameter(int32_t index, float value) override;
    void resume() override;
    int32_t processEvents(OrbEventList* events) override;
    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void processReplace(float** inputs, float** outputs, int32_t frames) noexcept override;
    bool getOutputInfo(int32_t index, OrbPinInfo* pin) override;
    bool getEffectName(char* text) override;
    bool getVendorText(char* text) override;
    bool getProductText(char* text) override;
    int32_t canDo(char* text) override;
    int32_t idle() override { return 1; }

    // The harmonic table the voices pluck with: kTableSize values.
    const float* getHarmonics() const { return harmonics; }
    VoiceManager& getVoiceManager() { return *voices; }
    // Rebuilds H when the host's threads changed the harmonic profile; each processing call
    // begins with it.
    void applyPending();
    // Back to the sound of a new instance (voices, programs, H, rate and block size), reusing
    // the voices' memory; for a host thread with processing stopped.
    void restart();

    // The profile tables handed to the sweep, in order, each kTableSize values; built once per
    // library.
    static const float* profile(int32_t index);

private:
    void rebuildHarmonics();

    VoiceManager* voices = nullptr;
    WavetableSweep* sweep = nullptr;
    float harmonics[kTableSize] = {};
    int32_t harmonicsPair = -1;  // what H was rendered from; -1 before the first rendering
    int32_t harmonicsStep = -1;
    std::atomic<bool> pendingHarmonics{false};
};
