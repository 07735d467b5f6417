#pragma once
// DualRepeat, the echo effect: one input feeds two delay lines with feedback, line 1 heard on
// output 0 and line 2 on output 1; linked, both lines form one line of twice the length,
// heard on both outputs. Eight parameters, sixteen programs kept as parameter values, no
// editor.
//
// Threads: the host sets parameters on its threads while the engine processes on its own.
// What processing reads of the parameters is kept in relaxed atomics and taken once per
// block. The write positions belong to processing; each read position is its write
// position less the delay, so a delay change lands at the next block without the host
// touching a position.

#include <atomic>
#include <cstdint>

#include "plugins/kit/orb_plugin.h"

struct EchoProgram {
    float delay1;
    float feedback1;
    float volumeLeft;
    float delay2;
    float feedback2;
    float volumeRight;
    float del2Balance;
    float link;
    char name[24];
};

class EchoEffect : public OrbPlugin {
public:
    static constexpr int32_t kProgramCount = 16;
    static constexpr int32_t kParameterCount = 8;
    static constexpr int32_t kUniqueId = 0x44526570;  // 'DRep'
    static constexpr int32_t ringLength = 65536;      // one line; linked, both lines in a row
    // The parameters by index.
    enum Parameter : int32_t { delay1, feedback1, link, delay2, feedback2, del2Balance, volumeLeft, volumeRight };

    explicit EchoEffect(OrbHostCallback host);
    ~EchoEffect() override;

    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void getParamLabel(int32_t index, char* text) override;
    void getParamDisplay(int32_t index, char* text) override;
    void getParamName(int32_t index, char* text) override;
    // Empties both lines.
    void suspend() override;

private:
    float value(int32_t index) const { return parameters[index].load(std::memory_order_relaxed); }
    bool linked() const { return value(link) >= 0.5f; }
    void processLines(const float* in, float* left, float* right, int32_t frames) noexcept;
    void processLinked(const float* in, float* left, float* right, int32_t frames) noexcept;

    EchoProgram* programs = nullptr;  // kProgramCount, owned
    float* delayBuffer = nullptr;     // 2 x ringLength, owned
    std::atomic<float> parameters[kParameterCount] = {};  // as the host set them
    std::atomic<float> del2Complement{1.0f};
    // Delays in frames: 0 to ringLength for the lines, 0 to 2 x ringLength linked.
    std::atomic<int32_t> delay1Frames{0}, delay2Frames{0}, linkedFrames{0};
    int32_t lineWrite = 0;    // both lines' write position, 0 to ringLength - 1
    int32_t linkedWrite = 0;  // 0 to 2 x ringLength - 1
};
