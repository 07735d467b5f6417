#pragma once
// Swayer, the auto-pan effect: one input spread over two outputs, the pan position driven by
// a low-frequency oscillator read from a 4096-entry wave table (sine, pulse, saw or
// triangle). Four parameters, sixteen programs kept as parameter values, no editor.
//
// Threads: the host sets parameters and programs on its threads while the engine processes
// on its own. Everything processing reads (the derived values and the table entries) is a
// relaxed atomic, so a change lands between two frames and a table rebuilt mid-block only
// mixes two waveforms for that block. The phase belongs to the processing thread alone.

#include <atomic>
#include <cstdint>

#include "plugins/kit/orb_plugin.h"

struct LfoPanProgram {
    float lfoFreq;   // 0 to 1: table positions per frame
    float width;     // 0 to 1: pan depth
    float waveform;  // 0 to 1: below 0.25 sine, 0.5 pulse, 0.75 saw, else triangle
    float outLevel;  // 0 to 1: output gain
    char name[24];
};

class LfoPanEffect : public OrbPlugin {
public:
    static constexpr int32_t kProgramCount = 16;
    static constexpr int32_t kParameterCount = 4;
    static constexpr int32_t kUniqueId = 0x534D6F76;  // 'SMov'

    explicit LfoPanEffect(OrbHostCallback host);
    ~LfoPanEffect() override;

    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void getParamLabel(int32_t index, char* text) override;
    void getParamDisplay(int32_t index, char* text) override;
    void getParamName(int32_t index, char* text) override;

private:
    void buildWaveTable(float shape);

    LfoPanProgram* programs = nullptr;  // kProgramCount, owned
    std::atomic<float> lfoFreq{0.0f};
    std::atomic<float> width{0.0f};
    std::atomic<float> waveform{0.0f};
    std::atomic<float> outLevel{0.0f};
    std::atomic<float>* waveTable = nullptr;  // tableLength entries, owned
    const int32_t tableLength = 4096;
    const float tableLengthFloat = 4096.0f;
    float phase = 0.0f;                      // table position, 0 to below 4096
    std::atomic<float> phaseStep{0.0f};      // table positions per frame, 0 to 4095
    std::atomic<float> halfWidth{0.0f};
};
