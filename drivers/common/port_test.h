#pragma once
// A measurement of one port alone, through the wave engine's sync port (index -1), while no
// streaming period runs: the buffer-size detection (how long the first buffer of a size takes
// to come back, searched from 512 bytes up, turned into a recommended size of 90 to 190 ms)
// and the sync measurement (the port streams in loop mode; every new position the engine
// publishes is compared with the time that passed).
//
// Threads: openPort, closePort, detectBufferSize, startSync and finishSync run on the
// dialog's thread; syncTick on the driver's buffer-switch thread, which the caller stops
// before finishSync. The engine's position record is shared through its lock word.

#include <cstdint>
#include <memory>

#include "drivers/common/port_settings.h"
#include "drivers/common/wave_engine.h"

inline constexpr uint32_t kPortTestNoSettings = 0xFE610002;
inline constexpr uint32_t kPortTestMono = 0xFE610010;
inline constexpr uint32_t kPortTestNoRate = 0xFE610011;
inline constexpr uint32_t kPortTestFewBits = 0xFE610012;
inline constexpr uint32_t kPortTestBuffers = 0xFE61020A;
inline constexpr uint32_t kPortTestSyncLost = 0xFE620700;
inline constexpr uint32_t kPortTestAborted = 0xFE620702;
inline constexpr uint32_t kPortTestNothingReturned = 0xFE620703;
inline constexpr int32_t kEngineCandidateProbe = 263;   // the engine measures a candidate size (or answers 0)

inline constexpr int kCandidateCount = 21;
inline constexpr int kStoredSyncSteps = 30;

// Where the tests show what they are doing (the test dialogs); none: nothing is shown.
class PortTestDisplay {
public:
    virtual void showDetectionSize(int32_t bytes) = 0;
    virtual void showSyncProgress(int32_t framesAdvanced, int32_t deviation, int32_t syncLost, int32_t deviationSum,
                                  bool bufferLost) = 0;

protected:
    ~PortTestDisplay() = default;
};

struct PortTestCandidate {
    int32_t done;
    int32_t arrival[4];
};

class PortTest {
public:
    explicit PortTest(const WaveEngine* engine, PortTestDisplay* display = nullptr);
    ~PortTest();
    PortTest(const PortTest&) = delete;
    PortTest& operator=(const PortTest&) = delete;

    void reset();
    // Opens the port of `settings` as the sync port in measure (0x1000) or loop (0x2000) mode
    // at `rate`: 0, a kPortTest* code, the engine's open error, or 1 without memory.
    uint32_t openPort(const WavePortSettings* settings, int32_t mode, int32_t rate);
    int32_t closePort();
    // The search: 0 found (*frames the recommended size), kPortTestAborted after Escape (a size
    // is still given out), or the first failing engine answer.
    uint32_t detectBufferSize(uint32_t ownerWindow, int32_t* frames);
    // method: 0 sample position, 1 DMA block.
    int32_t startSync(int32_t method, int32_t seconds);
    // 0 running on, -1 not running, -2 the time is over.
    int32_t syncTick();
    // 0 passed, -1 not running, kPortTestNothingReturned, kPortTestSyncLost.
    uint32_t finishSync();
    int32_t readPosition(int32_t* frames, int32_t* ms);

    // One step of the search: 0 go on, 1 done, -1 done and failed.
    int32_t judgeStep(int32_t* size, int32_t arrival);
    // Bytes of the test format to the recommended frames.
    int32_t normaliseSize(int32_t bytes) const;

    // --- what the tests found (and the report's details, which the driver core fills) ---
    int32_t running = 0;
    int32_t systemError = 0;
    int32_t returned = 0;
    int16_t aborted = 0;
    int32_t detectedBytes = 0, lastStepBytes = 0, result = 0;
    uint32_t startTime = 0, endTime = 0;
    int32_t syncPassed = 0;
    int32_t previousArrival[4] = {}, lastArrival[4] = {};
    PortTestCandidate candidates[kCandidateCount] = {};
    int32_t storedSteps = 0, audioMs[kStoredSyncSteps] = {}, wallMs[kStoredSyncSteps] = {};
    int32_t detectionSteps = 0, stepsForward = 0, stepsBack = 0;
    int32_t buffersLost = 0, syncLost = 0;
    uint32_t openError = 0, runError = 0, reportSystemError = 0;
    WavePortSettings report{};
    int32_t rates[32] = {};
    WavePortSettings port{};
    int32_t mode = 0;
    int32_t framesAdvanced = 0;
    int32_t deviationSum = 0;
    bool timeOver = false;

private:
    const WaveEngine* engine_;
    PortTestDisplay* display_;
    WePositionRecord* positionRecord_ = nullptr;
    std::unique_ptr<WavePortDescriptor> sync_;
    int32_t step_ = 0, lastArrivalMs_ = 0, lastDifference_ = 0, bestDifference_ = 0;
    int32_t positionMs_ = 0, positionFrames_ = 0;
    int32_t warmUp_ = 0;
    int32_t lastFrames_ = 0, lastMs_ = 0;
    uint32_t syncEnd_ = 0;
    double msPerSample_ = 0;
    int32_t rate_ = 0;
};
