#pragma once
// The driver's test of its own configuration: the driver object acts as a host of its own
// interface, streams for a while and compares at every buffer half how far the sample
// position moved with how much time passed. Lost buffers, lost devices and ports that failed
// to open or start fail the test. While it runs the audio system test dialog shows the setup,
// the counts and a progress bar; the prompts ask whether to test at all.
//
// Threads: prepare, run, release, the prompts and the dialog run on the caller's thread; the
// buffer-half and message callbacks on the driver's threads. The callbacks only count and
// post to the dialog; the judgement reads the counts after the dialog closed.

#include <atomic>
#include <cstdint>
#include <functional>

#include "drivers/common/drav_driver.h"
#include "drivers/common/wave_engine.h"
#include "drivers/wave/self_test.h"
#include "platform/win/types.h"

class DravMmeDriver;
class LanguageTexts;

inline constexpr int kSelfTestMaxChannels = 64;   // a direction
inline constexpr int kSelfTestSyncToleranceMs = 8;

// Dialogs of the test.
inline constexpr int kDialogFirstStartPrompt = 138;
inline constexpr int kDialogSelfTest = 139;
inline constexpr int kDialogChangedPrompt = 140;
inline constexpr int kDialogUntestedPrompt = 142;
inline constexpr int kDialogCardChangedPrompt = 146;

// One step of the sync check: the position step in samples against the time step in ms.
// True when the two agree within the tolerance.
bool stepInSync(uint32_t positionStep, int32_t msStep, double msPerSample);

class ConfigurationTest final : public SelfTest {
public:
    ConfigurationTest();
    ~ConfigurationTest();

    int32_t prompt(DravDriver* driver, int32_t kind, int32_t* alert) override;
    int32_t prepare(DravDriver* driver, int32_t ms) override;
    int32_t run(uint32_t parent, DravDriver* driver, int32_t showFailure, int32_t stopAtFirstLoss) override;
    int32_t release(DravDriver* driver) override;

    // Streaming starts from the dialog once its bar is drawn: 0, -1 without a driver, -2 not
    // prepared; a failed start ends the dialog.
    int32_t start();
    void stop();

    // What the last test counted (read after run).
    int32_t syncLost() const { return syncLost_.load(); }
    int32_t buffersLost() const { return buffersLost_.load(); }
    int32_t inputChannels() const { return inputs_; }
    int32_t outputChannels() const { return outputs_; }
    int32_t elapsedMs() const { return elapsed_.load(); }
    // How the last prompt was answered and which was shown (its help context).
    int32_t promptShown() const { return promptShown_; }

    // The dialog's procedures.
    static intptr_t dialogProc(plat::win::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);
    static intptr_t promptProc(plat::win::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);

private:
    static void onBufferHalf(int32_t half, int32_t direct);
    static void onRateChanged(double rate);
    static int32_t onDriverMessage(int32_t selector, int32_t value, void* message, double* option);
    void bufferHalf();
    void readPosition(uint32_t* position, int32_t* ms);
    void endTest();
    int countPortErrors() const;
    void fillDialog(plat::win::WinId dlg);
    void showMessage(int textNumber);
    LanguageTexts& texts() const;

    DravMmeDriver* driver_ = nullptr;
    int32_t options_ = 0;
    int32_t lengthMs_ = 30000, lengthSeconds_ = 30;
    DravCallbacks callbacks_{};
    DravChannelInfo channels_[2 * kSelfTestMaxChannels] = {};
    DravBufferInfo buffers_[2 * kSelfTestMaxChannels] = {};
    int32_t inputs_ = 0, outputs_ = 0;
    double rate_ = 0, msPerSample_ = 0;
    int32_t minimum_ = 0, maximum_ = 0, preferred_ = 0, granularity_ = 0;
    bool prepared_ = false;
    std::atomic<bool> started_{false};
    std::atomic<int32_t> syncLost_{0}, buffersLost_{0};
    std::atomic<uint16_t> lostInputs_[2] = {}, lostOutputs_[2] = {};   // 32 ports a direction
    bool firstCallback_ = true;
    uint32_t lastPosition_ = 0;
    int32_t lastMs_ = 0;
    std::atomic<int32_t> elapsed_{0};
    std::atomic<bool> running_{false};
    bool stopAtFirstLoss_ = false, showFailure_ = true, notAllStarted_ = false;
    uint32_t parent_ = 0;
    std::atomic<uint32_t> dialog_{0};
    bool startPosted_ = false;
    int32_t answer_ = 1, promptShown_ = 0, promptKind_ = 0;
};

// The test of a setup not stored yet: the given lists, option word and rate take the driver's
// place for the test, and everything is put back afterwards. 0 when it passed, else -1.
int32_t runSimulation(DravMmeDriver& driver, uint32_t parent, const PortList& inputs, const PortList& outputs,
                      int32_t options, int32_t rate);

// A port's failure at a stage into the engine's error table of its direction (bit 0 of the
// direction: input).
void recordPortError(const WaveEngine* engine, int direction, int port, uint32_t code, uint32_t systemError,
                     int stage);
// Takes a recorded failure out of the table and shows it in the device error dialog; the
// dialog's answer.
intptr_t reportPortError(DravMmeDriver& driver, int direction, int port, int stage);

// For tests: sees the test dialog and each prompt once it is filled (its window and number)
// and may answer it by posting a command to it.
void setConfigurationTestResponder(std::function<void(plat::win::WinId dlg, int number)> responder);
