#pragma once
// The Roomshine reverb proper: one input through a chain of eight all-pass stages with a
// damping low-pass after the third, and a final delay fed back to the chain's input.
// Output 0 takes the end of the chain, output 1 the seventh stage. The nine delays share one
// buffer, walked by nine positions that chase each other: each goes back to the buffer's
// start in turn, one segment length after the one before, so position k trails position
// k - 1 by segment k - 1. Twenty-three parameters that live in ten programs, no dry path.
//
// Threads: the host changes programs on its threads; what processing reads (segment
// lengths, gains, decay, damping) is derived into relaxed atomics and taken once per block.
// The buffer, the positions and the filter state belong to processing.

#include <atomic>
#include <cstdint>

#include "plugins/kit/orb_plugin.h"

struct ReverbProgram {
    float gain[10];
    float length[10];  // 0 to 1: a share of the longest segment
    float size;
    float decay;
    float damp;
    char name[24];
};

class ReverbCore : public OrbPlugin {
public:
    static constexpr int32_t kProgramCount = 10;
    static constexpr int32_t kParameterCount = 23;
    static constexpr int32_t kUniqueId = 0x52546F63;  // 'RToc'
    static constexpr int32_t kBufferLength = 40000;
    static constexpr int32_t kSegments = 9;         // the delays in use
    static constexpr int32_t kMaxSegment = 4092;    // frames, at Size and Len 1.0

    explicit ReverbCore(OrbHostCallback host);
    ~ReverbCore() override;

    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void processReplace(float** inputs, float** outputs, int32_t frames) noexcept override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void getParamLabel(int32_t index, char* text) override;
    void getParamDisplay(int32_t index, char* text) override;
    void getParamName(int32_t index, char* text) override;

private:
    // The program field of a parameter index, null outside 0 to 22.
    float* field(int32_t index);
    void recompute();
    template <bool Replace>
    void process(const float* in, float* out0, float* out1, int32_t frames) noexcept;

    ReverbProgram* programs = nullptr;  // kProgramCount, owned
    float* reverbBuffer = nullptr;      // kBufferLength, owned
    int32_t stagePositions[kSegments] = {};
    int32_t nextWrap = 0;
    int32_t framesToWrap = 0;
    // Of the program's ten lengths and gains the last length and the last two gains are
    // kept but not heard.
    std::atomic<int32_t> segmentLengths[kSegments] = {};  // 1 to kMaxSegment frames
    std::atomic<float> gains[8] = {};
    std::atomic<float> decay{0.0f}, damp{0.0f};
    float dampState = 0.0f;
    float lastTap = 0.0f;
    const float outputGain = 0.4f;
};
