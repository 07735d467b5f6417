/*
 * Puts a COM driver object between a host and the DirectSound ports: calls are checked against
 * state flags and passed to core_, which holds the ports, or to the settings store and port lists.
 * initialise must succeed before channels, rates or buffers can be asked for; allocateBuffers,
 * startStreaming, stopStreaming and releaseBuffers follow in that order, and closeDriver unwinds
 * from whatever stage was reached. core_ borrows the block manager and the texts as plain
 * pointers, so their owners must outlive its use of them. The sample rate lives in sampleRate_,
 * the core's timing values and the settings, and changeSampleRate keeps these in step.
 */
#include "drivers/dsound/dx_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "drivers/common/language_texts.h"
#include "drivers/common/test_dialogs.h"
#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/dx_version.h"
#include "platform/media/mmio.h"
#include "platform/win/windows/system_parameters.h"
#include "platform/win/windows/window.h"

namespace dravdx {

namespace {

namespace pw = plat::win;

constexpr int32_t kMinFrames = 512;
constexpr int32_t kMaxFrames = 16384;
constexpr int32_t kGranularity = 512;
constexpr int kMaxChannels = 128;
constexpr int kErrorWork = 1024;

DxSetupDialog g_setupDialog;

// The 32-bit code as the error texts show it.
std::string codeText(uint32_t code) { return shownErrorCode(code, 0); }

void copyList(PortList& to, const PortList& from) {
    to.clear();
    to.inUse = from.inUse;
    to.kind = from.kind;
    if (!from.count) return;
    to.records = new (std::nothrow) DravPortRecord[from.count];
    if (!to.records) return;
    std::memcpy(to.records, from.records, sizeof(DravPortRecord) * from.count);
    // count is written last, so a failed allocation leaves the copy without records, which
    // openSetupPanel tests.
    to.count = from.count;
}

}  // namespace

void DxDriver::setSetupDialog(DxSetupDialog dialog) { g_setupDialog = std::move(dialog); }

DxDriver::DxDriver(com::IUnknown* outer, plat::ModuleRef module)
    : inner_(this, kClsidDravDx, outer, &DxDriver::destroy), module_(module) {
    pw::AnimationInfo animation{sizeof animation, 0};
    // The minimise animation is a setting of the whole desktop, so it is turned off only if it was
    // on, and animationWasOn_ tells the destructor to put it back.
    if (pw::system_parameters_info(pw::Spi::GetAnimation, sizeof animation, &animation) && animation.minAnimate) {
        animationWasOn_ = true;
        animation.minAnimate = 0;
        pw::system_parameters_info(pw::Spi::SetAnimation, sizeof animation, &animation);
    }
    store_.reset(new (std::nothrow) DxSettingsStore);
    uint32_t e = kErrSettingsNotMade;
    if (store_) e = static_cast<uint32_t>(store_->open());
    if (e == 0) portLists_.reset(new (std::nothrow) DxPortLists(*store_));
    if (e == 0 && !portLists_) e = kErrSettingsNotMade;
    fail(e);
    if (e == 0) core_.set(kCoreConstructed);
    else {
        core_.clear(kCoreConstructed);
        // The lists were built on the store, so they go first, here and in the destructor.
        portLists_.reset();
        store_.reset();
    }
}

DxDriver::~DxDriver() {
    closeDriver();
    // core_ only borrows the block manager that portLists_ owns, so its pointer is cleared before
    // the lists go.
    core_.blockManager = nullptr;
    portLists_.reset();
    store_.reset();
    if (animationWasOn_) {
        pw::AnimationInfo animation{sizeof animation, 1};
        pw::system_parameters_info(pw::Spi::SetAnimation, sizeof animation, &animation);
    }
    texts_.reset();
}

void DxDriver::destroy(DravDriver* driver) { delete static_cast<DxDriver*>(driver); }

// The caller gets the inner unknown, which aggregation needs: it is the one interface that does
// not pass its calls to outer.
com::HResult DxDriver::create(com::IUnknown* outer, com::IUnknown** inner, plat::ModuleRef module) {
    if (!inner) return com::kPointer;
    auto* d = new (std::nothrow) DxDriver(outer, module);
    if (!d) return com::kOutOfMemory;
    *inner = d->innerUnknown();
    return com::kOk;
}

com::HResult DxDriver::QueryInterface(const com::Guid& iid, void** out) {
    // Identity and reference count belong to the controlling unknown, so an aggregated driver
    // answers as part of its outer object.
    return inner_.controlling()->QueryInterface(iid, out);
}
uint32_t DxDriver::AddRef() { return inner_.controlling()->AddRef(); }
uint32_t DxDriver::Release() { return inner_.controlling()->Release(); }

void DxDriver::closeDriver() {
    // Streams stop before their buffers go, and buffers before the ports. The tests make the call
    // fit for a half-finished initialise as well as for a driver in full use.
    if (running()) stopStreaming();
    if (core_.has(kCoreBuffers)) releaseBuffers();
    core_.closePorts();
    core_.clear(kCoreInitialised);
}

int32_t DxDriver::initialise(uint32_t window) {
    if (!core_.has(kCoreConstructed)) return 0;
    // The result is 1 for success and 0 for failure; a repeated call is answered without opening
    // the ports twice.
    if (initialised()) return 1;
    window_ = window ? window : pw::desktop_window().v;
    // closeDriver leaves the texts in place, so a failed initialise can still word its error and a
    // retry does not load them again.
    if (!texts_) {
        auto texts = std::unique_ptr<DriverTexts>(new (std::nothrow) DriverTexts);
        if (!texts) {
            fail(kErrTextsBase | 1);
            closeDriver();
            return 0;
        }
        const uint32_t r = createDriverTexts(*texts, module_);
        if (r != 0) {
            fail(kErrTextsBase | (r & 0xFFFF));
            closeDriver();
            return 0;
        }
        texts_ = std::move(texts);
        core_.texts = texts_.get();
    }
    std::string path = plat::system_folder();
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += "dsound.dll";
    if (!plat::mmio::open_exists(path)) {
        fail(kErrNoDirectSound);
        closeDriver();
        return 0;
    }
    uint32_t versionHigh = 0, versionLow = 0;
    if (readFileVersion(path, nullptr, &versionHigh, &versionLow)) {
        // The minor number is the low half of versionHigh: 0x00040005 gives 5. A file of version
        // 6.1 gives 1, so a low minor is not refused outright but settled by the DirectX probe
        // below.
        dsoundMinor_ = static_cast<uint16_t>(versionHigh & 0xFFFF);
        dsoundRevision_ = static_cast<uint16_t>(versionLow & 0xFFFF);
    } else {
        dsoundMinor_ = dsoundRevision_ = 0;
    }
    if (dsoundMinor_ < 5) {
        uint32_t version = 0, platform = 0;
        probeDirectXVersion(&version, &platform);
        if (version < kDx5) {
            fail(kErrOldDirectSound);
            closeDriver();
            return 0;
        }
    }
    versionText_[0] = '\0';
    plat::VersionRecord own;
    if (plat::VersionRecord::of_module(module_, &own) == plat::ModuleStatus::Ok && !own.translations().empty()) {
        // Language 0x0409 with code page 0x04B0 makes the key
        // \StringFileInfo\040904B0\FileVersion; the first translation is used, and without one
        // versionText_ stays empty.
        char key[64];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", own.translations()[0].language,
                      own.translations()[0].code_page);
        if (const std::string* v = own.text(key)) std::snprintf(versionText_, sizeof versionText_, "%s", v->c_str());
    }
    if (portLists_->checkSettingsVersion(versionText_)) registerDravDx();
    // setUpPorts works with the lists' own options, so they are copied in before it and back
    // after, and a change made there reaches core_.
    portLists_->options = core_.options;
    const int32_t set = portLists_->setUpPorts(versionText_);
    core_.options = portLists_->options;
    core_.blockManager = portLists_->blockManager.get();
    if (set != 0) {
        fail(static_cast<uint32_t>(set));
        closeDriver();
        return 0;
    }
    sampleRate_ = static_cast<int32_t>(portLists_->sampleRate);
    core_.inputList = portLists_->coreInputs;
    core_.outputList = portLists_->coreOutputs;
    if (const uint32_t r = core_.createPorts(); r != 0) {
        fail(r);
        closeDriver();
        return 0;
    }
    core_.syncMode = core_.options & kOptSyncMode1 ? 1 : 2;
    if (const uint32_t r = core_.openPorts(window_, sampleRate_); r != 0) {
        fail(r);
        closeDriver();
        return 0;
    }
    core_.set(kCoreInitialised);
    return 1;
}

void DxDriver::readDriverName(char* name) {
    if (name) std::snprintf(name, kDravNameBytes, "%s", kDxDriverName);
}

void DxDriver::readErrorText(char* text) {
    if (!text) return;
    char work[kErrorWork] = {};
    std::snprintf(work, sizeof work, "%s:\n", kDxDriverName);
    const uint32_t code = static_cast<uint32_t>(core_.lastError.load());
    // The texts may be the very thing that failed to load, so the code must still be shown without
    // them.
    char part[512] = {};
    if (texts_) composeErrorText(*texts_, code, 0, part, sizeof part);
    else fallbackErrorText(code, part, sizeof part);
    // strncat adds its own zero beyond the count given, hence the 1 taken off; long texts are cut
    // to fit. The caller's buffer must hold kDravErrorTextBytes.
    std::strncat(work, part, sizeof work - std::strlen(work) - 1);
    const std::string tail = std::string("\n") + (texts_ ? texts_->text(27) : "Errorcode") + ": " + codeText(code);
    std::strncat(work, tail.c_str(), sizeof work - std::strlen(work) - 1);
    std::snprintf(text, kDravErrorTextBytes, "%s", work);
}

DravResult DxDriver::startStreaming() {
    if (running() || !core_.has(kCoreBuffers)) return DRAV_NOT_POSSIBLE;
    return core_.startCore(true) == 0 ? DRAV_OK : DRAV_NOT_OPEN;
}

DravResult DxDriver::stopStreaming() {
    if (!running()) return DRAV_NOT_POSSIBLE;
    core_.stopCore(true);
    return DRAV_OK;
}

DravResult DxDriver::countChannels(int32_t* inputs, int32_t* outputs) {
    if (!initialised()) return DRAV_NOT_OPEN;
    const uint16_t in = core_.countCoreChannels(kSideInputs), out = core_.countCoreChannels(kSideOutputs);
    if (inputs) *inputs = in ? in : 2;
    if (outputs) *outputs = out ? out : 2;
    return DRAV_OK;
}

DravResult DxDriver::readLatencies(int32_t* input, int32_t* output) {
    if (!initialised()) return DRAV_NOT_OPEN;
    if (input) *input = core_.portLatency(kSideInputs);
    if (output) *output = core_.portLatency(kSideOutputs);
    return DRAV_OK;
}

DravResult DxDriver::readBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    if (!initialised()) return DRAV_NOT_OPEN;
    const int32_t frames = core_.preferredFrames();
    if (minimum) *minimum = kMinFrames;
    if (maximum) *maximum = kMaxFrames;
    if (granularity) *granularity = kGranularity;
    if (preferred) *preferred = frames;
    // Asking for the sizes also changes state: framesPerHalf and the timing drawn from it follow
    // the preferred size, so 1024 frames at 48000 Hz give a halfMs of 21.33.
    core_.framesPerHalf = frames;
    core_.secondsPerFrame = 1.0 / sampleRate_;
    core_.halfMs = frames * core_.secondsPerFrame * 1000.0;
    return DRAV_OK;
}

DravResult DxDriver::supportsSampleRate(double rate) {
    if (!initialised()) return DRAV_NOT_OPEN;
    // The fraction is dropped, so 44100.9 is tested as 44100; one closed or unwilling port refuses
    // the rate for the whole driver.
    const auto wanted = static_cast<uint32_t>(rate);
    for (DravPort** table : {core_.inputPorts, core_.outputPorts}) {
        const uint16_t n = table == core_.inputPorts ? core_.inputCount : core_.outputCount;
        for (uint16_t i = 0; table && i < n; ++i)
            if (!table[i]->has(kPortOpen) || !table[i]->rateSupported(wanted)) return DRAV_RATE_REFUSED;
    }
    return DRAV_OK;
}

DravResult DxDriver::readSampleRate(double* rate) {
    if (!initialised()) return DRAV_NOT_OPEN;
    if (rate) *rate = sampleRate_;
    return DRAV_OK;
}

DravResult DxDriver::changeSampleRate(double rate) {
    if (!initialised()) return DRAV_NOT_OPEN;
    const bool wasRunning = running();
    // The ports refuse format changes while running, so the stream stops first. It is started
    // again below whether or not the rate was taken.
    if (wasRunning) stopStreaming();
    DravResult result = supportsSampleRate(rate);
    if (result == DRAV_OK) {
        if (core_.applySampleRate(static_cast<int32_t>(rate)) != 0) {
            result = DRAV_RATE_REFUSED;
        } else {
            // sampleRate_ changes only after the ports took the rate, and the timing and the
            // stored setting follow it.
            sampleRate_ = static_cast<int32_t>(rate);
            core_.secondsPerFrame = 1.0 / sampleRate_;
            core_.halfMs = core_.framesPerHalf * core_.secondsPerFrame * 1000.0;
            if (store_) store_->writeSampleRate(static_cast<uint32_t>(sampleRate_));
        }
    }
    if (wasRunning) startStreaming();
    return result;
}

DravResult DxDriver::listClockSources(DravClockSource* list, int32_t* count) {
    if (list) {
        *list = DravClockSource{};
        list->index = 0;
        list->isCurrent = 1;
        std::snprintf(list->name, sizeof list->name, "Internal");
    }
    if (count) *count = 1;
    return DRAV_OK;
}

DravResult DxDriver::selectClockSource(int32_t index) { return index == 0 ? DRAV_OK : DRAV_INVALID_PARAMETER; }

DravResult DxDriver::readSamplePosition(int32_t position[2], int32_t timeStamp[2]) {
    if (!initialised()) return DRAV_NOT_OPEN;
    uint32_t samples = 0;
    double ms = 0;
    const bool answered = running() && core_.readCorePosition(&samples, &ms) == 0;
    uint64_t ns = 0;
    if (!answered) samples = 0;
    else ns = static_cast<uint64_t>(static_cast<uint32_t>(std::nearbyint(ms))) * 1000000ull;
    if (position) {
        // The count has 32 bits, so the high word stays 0; a driver that is not running reports
        // zeros and DRAV_OK.
        position[0] = 0;
        position[1] = static_cast<int32_t>(samples);
    }
    if (timeStamp) {
        timeStamp[0] = static_cast<int32_t>(ns >> 32);
        timeStamp[1] = static_cast<int32_t>(ns & 0xFFFFFFFFu);
    }
    return DRAV_OK;
}

DravResult DxDriver::describeChannel(DravChannelInfo* info) {
    if (!initialised()) return DRAV_NOT_OPEN;
    if (!info || info->channel < 0) return DRAV_INVALID_PARAMETER;
    const int direction = info->isInput ? kSideInputs : kSideOutputs;
    char name[32] = {};
    if (core_.channelName(direction, name, info->channel) != 0) return DRAV_INVALID_PARAMETER;
    info->isActive = 1;
    info->group = 0;
    // Samples have 16 bits: allocateBuffers counts 2 bytes for each and must change along with
    // this type.
    info->type = DravInt16LSB;
    std::memcpy(info->name, name, sizeof info->name);
    return DRAV_OK;
}

DravResult DxDriver::allocateBuffers(DravBufferInfo* infos, int32_t count, int32_t frames, DravCallbacks* callbacks) {
    if (!initialised()) return DRAV_NOT_OPEN;
    if (core_.has(kCoreBuffers)) return DRAV_NOT_POSSIBLE;
    if (count < 0 || (count > 0 && !infos) || frames <= 0) return DRAV_INVALID_PARAMETER;
    uint16_t inputs[kMaxChannels], outputs[kMaxChannels];
    uint16_t nIn = 0, nOut = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint16_t>(infos[i].channel);
        if (infos[i].isInput) {
            if (nIn < kMaxChannels) inputs[nIn++] = c;
        } else if (nOut < kMaxChannels) {
            outputs[nOut++] = c;
        }
    }
    uint8_t streamChannels[kMaxChannels] = {};
    // Inputs take stream numbers from 0 and outputs go on after them in the same streamChannels
    // array, so the inputs must be attached first.
    const int32_t inStreams = core_.attachChannels(kSideInputs, nIn, 0, streamChannels, inputs);
    if (inStreams < 0) {
        core_.detachPorts(kSideInputs);
        return DRAV_NO_MEMORY;
    }
    const int32_t outStreams =
        core_.attachChannels(kSideOutputs, nOut, static_cast<uint16_t>(inStreams), streamChannels, outputs);
    if (outStreams < 0) {
        core_.detachPorts(kSideInputs);
        core_.detachPorts(kSideOutputs);
        return DRAV_NO_MEMORY;
    }
    auto* base = static_cast<uint8_t*>(core_.makeBuffers(frames, static_cast<uint16_t>(inStreams),
                                                         static_cast<uint16_t>(outStreams), streamChannels, callbacks));
    if (!base) {
        core_.detachPorts(kSideInputs);
        core_.detachPorts(kSideOutputs);
        return DRAV_NO_MEMORY;
    }
    // n counts the channel slots of the input streams; the output slots begin there.
    int32_t n = 0;
    for (int32_t s = 0; s < inStreams; ++s) n += streamChannels[s];
    // One block holds the first halves of the channels, then the second halves. Two inputs and two
    // outputs of 512 frames make half 4096: the first output, slot 2, starts at 2048 and its
    // second half at 6144.
    const size_t half = static_cast<size_t>(count) * static_cast<size_t>(frames) * 2;
    int32_t inSlot = 0, outSlot = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = infos[i].isInput ? inSlot++ : n + outSlot++;
        infos[i].halves[0] = base + static_cast<size_t>(slot) * static_cast<size_t>(frames) * 2;
        infos[i].halves[1] = static_cast<uint8_t*>(infos[i].halves[0]) + half;
    }
    core_.set(kCoreBuffers);
    return DRAV_OK;
}

DravResult DxDriver::releaseBuffers() {
    if (!core_.has(kCoreBuffers)) return DRAV_NOT_POSSIBLE;
    if (running()) stopStreaming();
    // The ports let go of their channels before the memory is freed; the flag falls last, which
    // lets allocateBuffers run again.
    core_.detachPorts(kSideInputs);
    core_.detachPorts(kSideOutputs);
    core_.freeBuffers();
    core_.clear(kCoreBuffers);
    return DRAV_OK;
}

DravResult DxDriver::openSetupPanel() {
    if (!texts_) {
        fail(kErrPanelWithoutTexts);
        return DRAV_NOT_POSSIBLE;
    }
    if (!g_setupDialog || !portLists_) return DRAV_NOT_POSSIBLE;
    // The dialog edits copies, so an answer other than 1 leaves the lists in use untouched.
    PortList copies[4];
    for (int i = 0; i < 4; ++i) {
        const PortList& from = portLists_->lists[i];
        if (!from.count) continue;
        copyList(copies[i], from);
        if (!copies[i].records) return DRAV_NO_MEMORY;
    }
    uint32_t options = core_.options;
    if (g_setupDialog(*this, module_, window_, copies, &options) == 1) {
        bool changed = options != core_.options;
        core_.options = options;
        if (store_) store_->writeSampleRate(static_cast<uint32_t>(sampleRate_));
        for (int i = 0; i < 4; ++i) {
            PortList& mine = portLists_->lists[i];
            PortList& copy = copies[i];
            if (!copy.records) continue;
            // Comparing the counts first keeps memcmp inside both arrays.
            if (mine.count != copy.count ||
                std::memcmp(mine.records, copy.records, sizeof(DravPortRecord) * copy.count) != 0)
                changed = true;
            if (copy.inUse == 0) {
                for (uint16_t r = 0; r < copy.count; ++r) store_->writePortSettings(copy.kind, copy.records[r]);
            } else {
                portLists_->storePortOrder(&copy, false);
            }
        }
        const DravCallbacks* callbacks = core_.blockManager ? core_.blockManager->callbacks : nullptr;
        // The host is asked to reset so that the new settings take effect; without callbacks
        // nothing is sent and the settings stay stored.
        if (changed && callbacks && callbacks->driverMessage)
            callbacks->driverMessage(DRAV_MSG_RESET_REQUEST, 0, nullptr, nullptr);
    }
    return DRAV_OK;
}

DravResult DxDriver::signalOutputReady() {
    // Before initialise there is no block manager, and the answer is still DRAV_OK.
    if (core_.blockManager) core_.blockManager->switchCount(1);
    return DRAV_OK;
}

}  // namespace dravdx
