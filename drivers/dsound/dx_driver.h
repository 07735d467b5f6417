#pragma once
// The DirectSound driver object: the one DravDriver the module serves, a thin layer over the
// driver core that checks the object's state, converts the interface's types and keeps what
// belongs to the whole driver (sample rate, window, settings, port lists, versions). Only
// DirectSound outputs stream; the input side has no ports and reports two channels; buffers
// are 16-bit; the position is zeros while stopped; the desktop's window animation is off for
// as long as a driver exists.

#include <cstdint>
#include <functional>
#include <memory>

#include "drivers/common/com_server.h"
#include "drivers/common/drav_driver.h"
#include "drivers/dsound/driver_core.h"
#include "drivers/dsound/dx_errors.h"
#include "drivers/dsound/dx_settings.h"
#include "drivers/dsound/port_lists.h"
#include "platform/base/module.h"

namespace dravdx {

inline constexpr const char* kDxDriverName = "DRAV DirectX Driver";
inline constexpr uint32_t kErrSettingsNotMade = 0xFE110001;
inline constexpr uint32_t kErrTextsBase = 0xFE210000;

class DxDriver;

// The setup dialog: (driver, module, window, the four list copies, the options word) -> 1
// for OK. Set by the module once the dialog is there; tests put their own.
using DxSetupDialog = std::function<intptr_t(DxDriver& driver, plat::ModuleRef module, uintptr_t window,
                                             PortList* lists, uint32_t* options)>;

class DxDriver final : public DravDriver {
public:
    // `module`: the driver library (its texts, dialogs and version).
    static com::HResult create(com::IUnknown* outer, com::IUnknown** inner, plat::ModuleRef module);

    com::HResult QueryInterface(const com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t initialise(uint32_t window) override;
    void readDriverName(char* name) override;
    int32_t driverVersion() override { return 0; }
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
    int32_t extendedCall(int32_t, void*) override { return 0; }
    DravResult signalOutputReady() override;

    com::IUnknown* innerUnknown() { return &inner_; }
    DriverCore& core() { return core_; }
    DriverTexts* texts() { return texts_.get(); }
    const char* versionText() const { return versionText_; }
    uint16_t dsoundMinor() const { return dsoundMinor_; }
    uint16_t dsoundRevision() const { return dsoundRevision_; }
    int32_t sampleRate() const { return sampleRate_; }
    PortList* lists() { return portLists_ ? portLists_->lists : nullptr; }

    static void setSetupDialog(DxSetupDialog dialog);

private:
    DxDriver(com::IUnknown* outer, plat::ModuleRef module);
    ~DxDriver();
    static void destroy(DravDriver* driver);

    bool initialised() const { return core_.has(kCoreInitialised); }
    bool running() const { return core_.has(kCoreRunning); }
    void closeDriver();
    void fail(uint32_t code) { core_.lastError = static_cast<int32_t>(code); }

    DriverInnerUnknown inner_;
    DriverCore core_;
    plat::ModuleRef module_;
    int32_t sampleRate_ = 44100;
    uintptr_t window_ = 0;
    std::unique_ptr<DxSettingsStore> store_;
    std::unique_ptr<DxPortLists> portLists_;
    std::unique_ptr<DriverTexts> texts_;
    uint16_t dsoundMinor_ = 0;
    uint16_t dsoundRevision_ = 0;
    char versionText_[32] = {};
    bool animationWasOn_ = false;
};

}  // namespace dravdx
