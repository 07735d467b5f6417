// Initialises the DirectSound driver over a damaged settings key: the bytes are cut into
// records of (value number, type byte, length byte, that many bytes), each set under the
// driver's key, its "Outputs" key or a port subkey; then a driver is made and initialised over
// two in-process output devices. It either opens, with its channels, buffer sizes and rate in
// range and buffers that allocate, or fails with an error text that fits; port
// error boxes are answered at once. Anything else aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/dx_driver.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/dsound/dsound.h"
#include "drivers/dsound/fuzz/settings_key_writer.h"
#include "platform/registry/registry.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"

namespace {

namespace ds = plat::dsound;
namespace pw = plat::win;

constexpr const char* kPortKeys[] = {"Outputs\\DS_0000", "Outputs\\DS_0001", "Outputs\\DS_0002", "Outputs\\MME_0000"};

void check(bool ok) {
    if (!ok) std::abort();
}

ds::test::VirtualDevice output(const char* name) {
    ds::test::VirtualDevice d;
    d.description = name;
    d.caps.flags = ds::kCapsSecondaryStereo | ds::kCapsSecondary16Bit | ds::kCapsContinuousRate;
    d.caps.minSecondaryRate = 8000;
    d.caps.maxSecondaryRate = 48000;
    return d;
}

plat::ModuleRef g_module;

void onHalf(int32_t, int32_t) {}
DravCallbacks g_callbacks{&onHalf, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_module) {
        plat::set_system_folder(*plat::fs::host_to_windows(DSOUND_FOLDER) + "\\");
        g_module = plat::load_module(*plat::fs::host_to_windows(DRAVDX_MODULE), plat::LoadAs::Data);
        check(static_cast<bool>(g_module));
        // The driver takes the sound library for its enumeration and each port and gives it
        // back after; one user held here for the run makes each take a count instead of
        // finding, checking and mapping the library again. Every input must leave the count
        // as it found it.
        void* creation = nullptr;
        void* enumeration = nullptr;
        check(dravdx::loadDirectSound(&creation, &enumeration, dravdx::kPairPlayback) == dravdx::kLoadOk);
        check(pw::start_headless());
        dravdx::setPortErrorResponder(
            [](pw::WinId dlg) { pw::post_message(dlg, pw::Msg::Command, uintptr_t(pw::Id::Ok), 0); });
    }
    // The enumeration's waits pass on the virtual clock.
    plat::VirtualClockScope clock;
    check(dravdx::fuzzing::useRegisteredStore());
    ds::test::set_devices({output("Speakers"), output("Headphones")});
    dravdx::setDirectSoundDisabled(false);
    const std::string key = "software\\drav\\drav directx";
    dravdx::fuzzing::writeSettingsValues(key, kPortKeys, data, size);

    com::IUnknown* inner = nullptr;
    check(dravdx::DxDriver::create(nullptr, &inner, g_module) == com::kOk);
    void* asked = nullptr;
    check(inner->QueryInterface(dravdx::kClsidDravDx, &asked) == com::kOk);
    auto* driver = static_cast<DravDriver*>(asked);
    if (driver->initialise(0)) {
        int32_t in = 0, out = 0;
        check(driver->countChannels(&in, &out) == DRAV_OK);
        check(in == 2 && out >= 2 && out <= 64);
        int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        check(driver->readBufferSizes(&minimum, &maximum, &preferred, &granularity) == DRAV_OK);
        check(preferred > 0 && preferred <= 65536);
        double rate = 0;
        check(driver->readSampleRate(&rate) == DRAV_OK && rate > 0);
        DravBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
        if (driver->allocateBuffers(infos, 2, preferred, &g_callbacks) == DRAV_OK) {
            check(infos[0].halves[0] && infos[1].halves[1]);
            check(driver->releaseBuffers() == DRAV_OK);
        }
    } else {
        char text[kDravErrorTextBytes + 16];
        std::memset(text, 'x', sizeof text);
        driver->readErrorText(text);
        check(std::strlen(text) < size_t(kDravErrorTextBytes));
    }
    check(driver->Release() == 0);
    check(ds::test::live_devices() == 0);
    check(dravdx::directSoundUsers() == 1);   // the run's own
    // This input's registry goes with it: what an input made it also frees, so the fuzzer's
    // leak check has no reason to run it a second time.
    check(plat::reg::use_memory_store());
    return 0;
}
