#pragma once
// Shimmer2, the chorus effect: one input is written into a 1024-frame ring with feedback,
// and three taps whose delays swing with one raised-cosine oscillator (read at three phase
// offsets) are mixed into the two outputs. Eight parameters, thirty-two programs kept as
// parameter values, no editor.
//
// Threads: the host sets parameters on its threads while the engine processes on its own.
// What processing reads of them is kept in relaxed atomics and taken once per block. The
// write position and the oscillator phase belong to processing; the direct read position is
// the write position less the delay, so a time change lands at the next block.

#include <atomic>
#include <cstdint>

#include "plugins/kit/orb_plugin.h"

struct ChorusProgram {
    float time;
    float feedback;
    float feedBalance;
    float width;
    float lfoFreq;
    float glimmer;
    float glimmer2;
    float outLevel;
    char name[24];
};

class ChorusEffect : public OrbPlugin {
public:
    static constexpr int32_t kProgramCount = 32;
    static constexpr int32_t kParameterCount = 8;
    static constexpr int32_t kUniqueId = 0x53686D33;  // 'Shm3'
    static constexpr int32_t ringLength = 1024;
    static constexpr int32_t lfoLength = 4096;
    // The parameters by index.
    enum Parameter : int32_t { time, width, lfoFreq, feedback, feedBalance, glimmer, glimmer2, outLevel };

    explicit ChorusEffect(OrbHostCallback host);
    ~ChorusEffect() override;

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
    float value(int32_t index) const { return parameters[index].load(std::memory_order_relaxed); }
    void applyTime(float value);
    void applyFeedback();
    void applyDepth();

    ChorusProgram* programs = nullptr;  // kProgramCount, owned
    float* delayRing = nullptr;         // ringLength, owned
    float* lfoTable = nullptr;          // lfoLength, owned; 1.0 at entry 0, 0.0 at the middle
    const float lfoLengthFloat = 4096.0f;
    std::atomic<float> parameters[kParameterCount] = {};  // as the host set them
    std::atomic<int32_t> delayFrames{12};  // even, 12 to 1020
    std::atomic<int32_t> halfDelay{6};
    std::atomic<float> depth{0.0f};        // 0 to halfDelay
    std::atomic<float> lfoStep{0.0f};      // table entries per frame, 0 to 4095
    std::atomic<int32_t> offset1{0}, offset2{0};  // table offsets, 0 to 2048
    std::atomic<float> directFeedback{0.0f}, sumFeedback{0.0f};
    std::atomic<float> tapGain{0.0f}, sharedGain{0.0f};
    float lfoPhase = 0.0f;  // 0 to below 4096
    int32_t writePos = 0;
};
