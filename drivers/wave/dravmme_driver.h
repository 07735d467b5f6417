#pragma once
// The driver object of the wave-device driver: DravDriver over the wave ports. It owns the
// driver core (ports, threads, timing), the port lists, the per-channel sample sizes and the
// double buffers it hands to the host. Its surroundings (engine, settings, configuration,
// message boxes) come through DravMmeServices.
//
// All operations run on the host's threads and take no lock; stopStreaming, releaseBuffers
// and the close wait for the buffer-switch thread, so none of them is called from a callback.

#include <cstdint>
#include <memory>

#include "drivers/common/com_server.h"
#include "drivers/common/driver_core.h"
#include "drivers/common/drav_driver.h"
#include "drivers/common/language_texts.h"
#include "drivers/wave/driver_services.h"

// {E3186861-3A74-11D1-AEF8-0080AD153287}
inline constexpr com::Guid kClsidDravMme{0xE3186861, 0x3A74, 0x11D1, {0xAE, 0xF8, 0x00, 0x80, 0xAD, 0x15, 0x32, 0x87}};

inline constexpr const char* kDravMmeDriverName = "DRAV Multimedia Driver";
inline constexpr uint32_t kErrNoSettingsStore = 0xFE110001;
inline constexpr uint32_t kErrEngineVersion = 0xFE120605;
inline constexpr uint32_t kErrNoTexts = 0xFE1D0602;
inline constexpr int kMaxInputEntries = 74;
inline constexpr int kMaxOutputEntries = 64;

class DravMmeDriver final : public DravDriver, private CoreNotices {
public:
    DravMmeDriver(com::IUnknown* outer, DravMmeServices& services);
    // The class table's creation function, for a given set of services.
    static com::HResult create(com::IUnknown* outer, com::IUnknown** inner, DravMmeServices& services);

    com::HResult QueryInterface(const com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t initialise(uint32_t window) override;
    void readDriverName(char* name) override;
    int32_t driverVersion() override;
    void readErrorText(char* text) override;
    DravResult startStreaming() override;
    DravResult stopStreaming() override;
    DravResult countChannels(int32_t* inputs, int32_t* outputs) override;
    DravResult readLatencies(int32_t* input, int32_t* output) override;
    DravResult readBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override;
    DravResult supportsSampleRate(double rate) override;
    DravResult readSampleRate(double* rate) override;
    DravResult changeSampleRate(double rate) override;
    DravResult listClockSources(DravClockSource* list, int32_t* count) override;
    DravResult selectClockSource(int32_t index) override;
    DravResult readSamplePosition(int32_t position[2], int32_t timeStamp[2]) override;
    DravResult describeChannel(DravChannelInfo* info) override;
    DravResult allocateBuffers(DravBufferInfo* infos, int32_t count, int32_t frames, DravCallbacks* callbacks) override;
    DravResult releaseBuffers() override;
    DravResult openSetupPanel() override;
    int32_t extendedCall(int32_t selector, void* argument) override;
    DravResult signalOutputReady() override;

    // Tests a setup that is not stored: the given lists, option word and rate take the place
    // of the driver's for the test; lists, options, rate and callbacks are put back after it
    // and the driver is open again as before. 0 when the test passed, else -1.
    int32_t simulate(uint32_t parent, const PortList& inputs, const PortList& outputs, int32_t options, int32_t rate);
    // The port lists in use: 0 outputs, 1 inputs.
    const PortList& portList(int index) const { return lists_[index]; }

    com::IUnknown* innerUnknown() { return &inner_; }
    DriverCore& core() { return core_; }
    int32_t rate() const { return rate_; }
    LanguageTexts& texts() { return texts_; }
    const char* versionText() const { return versionText_; }
    // The window given to initialise (0: none, the desktop is the dialogs' parent).
    uint32_t window() const { return window_; }

private:
    ~DravMmeDriver();
    static void destroy(DravDriver* driver);
    bool isOpen() const { return core_.hasState(kStateOpen); }
    int32_t open(uint32_t window);
    void close();
    // Open again after a close, without texts, version and configuration.
    int32_t reopen();
    uint32_t openPortsAtRate();
    // The second part of initialise: the prompts of a new, changed or untested setup and its test.
    int32_t firstStart();
    // Close, Reopen and the 30-second test: its verdict (0 passed), with the untested bit,
    // "Sync Test", the option word and the rate (storedRate, else the driver's) written after
    // it. *opened is false when the Reopen failed (no test was run).
    int32_t testSetup(int32_t showFailure, int32_t stopAtFirstLoss, bool* opened, int32_t storedRate = 0);
    // The tries after a failed first test: other buffer sizes of the sync reference port and
    // the other position source. Answers what initialise answers.
    int32_t retryFailedFirstTest();
    // Writes a size at 44100 Hz into every rate of a port record and stores the list with its order.
    void writePortSize(int list, int record, int32_t frames44100);
    void showText(int number);
    // Text n of the driver's table, or its English wording when no table is loaded.
    const char* driverText(int number);
    // The name of a channel of a port with more than two channels.
    static void channelNameOf(const WavePortSettings& port, int channelInPort, char name[32]);

    // Failures of running ports are posted to the notice window; the others are shown at once.
    void showPortError(int direction, int portIndex, int stage, uint32_t code, uint32_t systemError) override;
    void showPortErrorNow(int direction, int portIndex, uint32_t code, uint32_t systemError);
    void openNoticeWindow();
    void closeNoticeWindow();
    static intptr_t noticeProc(uint32_t win, uint32_t msg, uintptr_t wp, intptr_t lp);
    bool warnMissingDirection(uint32_t code) override;
    void warnNoRealtime() override;

    DriverInnerUnknown inner_;
    DriverCore core_;
    DravMmeServices& services_;
    LanguageTexts texts_;
    int32_t rate_ = 44100;
    uint32_t window_ = 0;
    uint32_t noticeWindow_ = 0;    // hidden window on the opening thread, 0 without a desktop
    bool settingsOpen_ = false;
    bool textsLoaded_ = false;
    uint32_t version_ = 0, versionLow_ = 0;
    char versionText_[32] = {};
    PortList lists_[kPortListCount] = {};
    DravMmeConfiguration config_;
    std::unique_ptr<uint8_t[]> inputBlock_, outputBlock_;
    int16_t sampleSizes_[2 * kChannelsPerDirection] = {};  // inputs at 0, outputs at 512
};
