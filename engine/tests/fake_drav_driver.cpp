/*
 * A DRAV driver that exists in memory, for tests of the code that finds, opens and runs one.
 * Announcing a name registers a class factory and writes the registry entries that lead to it; the
 * factory then makes driver objects which look up their answers by that name in the shared
 * fakeDrivers state. Calls leave their traces in the same state: a log of entries in call order,
 * counters, and the buffers and callbacks handed over at allocation, which let a test play the
 * driver's own thread. resetFakeDrivers comes before announcing, since it switches the registry to
 * the memory store and forgets earlier classes.
 */
#include "engine/tests/fake_drav_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/registry/registry.h"

namespace engine_test {

// Kept outside the driver objects, so a test can set answers before a driver exists and read the
// log after it has deleted itself.
FakeDriverState fakeDrivers;

namespace {

namespace com = plat::com;
namespace reg = plat::reg;

// Serves two ends: the reset revokes these ids, and the size gives the number for the next id.
std::vector<com::Guid> registeredClasses;

void log(std::string entry) { fakeDrivers.log.push_back(std::move(entry)); }

// An unknown name gets a default spec on first use. Drivers come here again on each call, so a
// test may change an answer while the driver is open.
FakeDriverSpec& spec(const std::string& name) { return fakeDrivers.specs[name]; }

class FakeDriver final : public DravDriver {
public:
    FakeDriver(std::string name, com::Guid id) : name_(std::move(name)), id_(id) { ++fakeDrivers.liveObjects; }

    com::HResult QueryInterface(const com::Guid& iid, void** out) override {
        if (out == nullptr) return com::kPointer;
        // The driver's own class id doubles as the id of its interface, so asking for either one
        // yields the same object.
        if (iid == id_ || iid == com::kIidUnknown) {
            *out = this;
            AddRef();
            return com::kOk;
        }
        *out = nullptr;
        return com::kNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        // The entry is logged before the delete because name_ dies with the object; the count to
        // return is already in a local.
        if (left == 0) {
            log("release " + name_);
            --fakeDrivers.liveObjects;
            delete this;
        }
        return left;
    }

    int32_t initialise(uint32_t) override {
        log("initialise " + name_);
        return spec(name_).initialises ? 1 : 0;
    }
    void readDriverName(char* name) override { std::strncpy(name, ("fake " + name_).c_str(), kDravNameBytes - 1); }
    int32_t driverVersion() override { return spec(name_).version; }
    void readErrorText(char* text) override { std::strncpy(text, spec(name_).errorText.c_str(), kDravErrorTextBytes - 1); }
    DravResult startStreaming() override {
        log("startStreaming");
        return spec(name_).startAnswer;
    }
    DravResult stopStreaming() override {
        log("stopStreaming");
        return 0;
    }
    DravResult countChannels(int32_t* inputs, int32_t* outputs) override {
        *inputs = spec(name_).inputs;
        *outputs = spec(name_).outputs;
        // The counts are filled in even when the answer is a failure, so a caller has to go by the
        // answer and not by the values.
        return spec(name_).channelsAnswer;
    }
    DravResult readLatencies(int32_t* input, int32_t* output) override {
        *input = spec(name_).inputLatency;
        *output = spec(name_).outputLatency;
        return 0;
    }
    DravResult readBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        *minimum = 64;
        *maximum = 8192;
        *preferred = spec(name_).preferred;
        *granularity = -1;
        return spec(name_).sizesAnswer;
    }
    DravResult supportsSampleRate(double rate) override {
        const FakeDriverSpec& s = spec(name_);
        // A 0 in the list is an empty slot and is skipped, so it does not make a rate of 0
        // supported.
        for (int32_t r : s.supportedRates)
            if (r != 0 && r == rate) return 0;
        // The current rate passes without being listed, which also covers a rate just set by
        // changeSampleRate.
        return rate == s.rate ? 0 : -995;
    }
    DravResult readSampleRate(double* rate) override {
        ++fakeDrivers.rateReads;
        // On a failing answer the caller's variable keeps whatever it held; the read is counted
        // either way.
        if (spec(name_).rateAnswer == 0) *rate = spec(name_).rate;
        return spec(name_).rateAnswer;
    }
    DravResult changeSampleRate(double rate) override {
        char text[64];
        // 44100 is logged as "changeSampleRate 44100". The size limit matters for huge values:
        // 1e300 alone prints 301 digits and is cut to fit.
        std::snprintf(text, sizeof text, "changeSampleRate %.0f", rate);   // any double, NaN included
        log(text);
        // Any rate is taken, listed or not, and readSampleRate reports it from then on.
        spec(name_).rate = rate;
        return 0;
    }
    DravResult listClockSources(DravClockSource*, int32_t* count) override {
        *count = 0;
        return 0;
    }
    DravResult selectClockSource(int32_t index) override {
        log("selectClockSource " + std::to_string(index));
        return spec(name_).clockAnswer;
    }
    DravResult readSamplePosition(int32_t position[2], int32_t timeStamp[2]) override {
        const FakeDriverSpec& s = spec(name_);
        // The 64-bit value travels as two words, high one first: 0x100000002 becomes {1, 2}. Going
        // through unsigned keeps the sign out of the shift.
        position[0] = static_cast<int32_t>(static_cast<uint64_t>(s.position) >> 32);
        position[1] = static_cast<int32_t>(static_cast<uint32_t>(s.position));
        timeStamp[0] = static_cast<int32_t>(static_cast<uint64_t>(s.timeStamp) >> 32);
        timeStamp[1] = static_cast<int32_t>(static_cast<uint32_t>(s.timeStamp));
        return s.positionAnswer;
    }
    DravResult describeChannel(DravChannelInfo* info) override {
        info->isActive = 1;
        info->group = 0;
        info->type = info->isInput ? spec(name_).inputType : spec(name_).outputType;
        const std::string& raw = spec(name_).rawName;
        // A raw name is repeated over the whole field with no terminator added, "ab" giving "abab"
        // to the last byte, so the reader must bound the text itself.
        if (raw.empty())
            std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out", info->channel);
        else
            for (size_t i = 0; i < sizeof info->name; ++i) info->name[i] = raw[i % raw.size()];
        return spec(name_).describeAnswer;
    }
    DravResult allocateBuffers(DravBufferInfo* infos, int32_t count, int32_t frames, DravCallbacks* callbacks) override {
        log("allocateBuffers " + std::to_string(count) + " x " + std::to_string(frames));
        // Counts down one per call: with 2 set, two calls fail for lack of memory and the third
        // goes on to allocateAnswer. Failed calls are in the log too, as the entry is made first.
        if (spec(name_).allocateFailures > 0) {
            --spec(name_).allocateFailures;
            return DRAV_NO_MEMORY;
        }
        if (spec(name_).allocateAnswer != 0) return spec(name_).allocateAnswer;
        // Two halves per channel at 4 bytes a frame, zero-filled, enough for samples up to 32
        // bits. Four channels of 256 frames make 8 blocks of 1024 bytes, and channel 1 gets blocks
        // 2 and 3.
        memory_.assign(static_cast<size_t>(count) * 2, std::vector<uint8_t>(static_cast<size_t>(frames) * 4));
        for (int32_t i = 0; i < count; ++i) {
            infos[i].halves[0] = memory_[2 * i].data();
            infos[i].halves[1] = memory_[2 * i + 1].data();
        }
        // Copies of the caller's records, so a test can reach the halves and call back without
        // depending on how long those records live.
        fakeDrivers.buffers.assign(infos, infos + count);
        fakeDrivers.callbacks = *callbacks;
        fakeDrivers.frames = frames;
        return 0;
    }
    DravResult releaseBuffers() override {
        log("releaseBuffers");
        // The records hold pointers into memory_, so they go before the memory does.
        fakeDrivers.buffers.clear();
        memory_.clear();
        return 0;
    }
    DravResult openSetupPanel() override { return 0; }
    int32_t extendedCall(int32_t selector, void* argument) override {
        log("extendedCall " + std::to_string(selector));
        if (selector == DRAV_EXT_INPUT_MONITOR && argument != nullptr)
            fakeDrivers.monitorCalls.push_back(*static_cast<DravInputMonitor*>(argument));
        return spec(name_).extendedAnswer;
    }
    DravResult signalOutputReady() override {
        ++fakeDrivers.outputReadyCalls;
        return spec(name_).outputReadyAnswer;
    }

private:
    std::string name_;
    com::Guid id_;
    // Starts at 1 for whoever calls new, who must give that reference back with Release.
    uint32_t refs_ = 1;
    std::vector<std::vector<uint8_t>> memory_;
};

class FakeFactory final : public com::IClassFactory {
public:
    FakeFactory(std::string name, com::Guid id) : name_(std::move(name)), id_(id) {}
    com::HResult QueryInterface(const com::Guid& iid, void** out) override {
        if (iid == com::kIidUnknown || iid == com::kIidClassFactory) {
            *out = this;
            AddRef();
            return com::kOk;
        }
        *out = nullptr;
        return com::kNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    com::HResult CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) override {
        log("create " + name_);
        *out = nullptr;
        // The out pointer is already null here, so both refusals leave the caller without a stale
        // object.
        if (outer != nullptr) return com::kClassNoAggregation;
        if (!spec(name_).creatable) return com::kClassNotAvailable;
        auto* driver = new FakeDriver(name_, id_);
        const com::HResult r = driver->QueryInterface(iid, out);
        // The new driver starts with one reference and a successful query adds a second; this
        // gives the first back and leaves the caller's. If the query refused the id, the count
        // reaches 0 here and the driver deletes itself.
        driver->Release();
        return r;
    }
    com::HResult LockServer(int) override { return com::kOk; }

private:
    std::string name_;
    com::Guid id_;
    uint32_t refs_ = 1;
};

// An existing file to name as the server: the test program itself.
std::string serverFile() {
    const auto self = std::filesystem::canonical("/proc/self/exe");
    // The registry entry is read as a Windows path, so the host path is translated first.
    return plat::fs::host_to_windows(self.string()).value_or("");
}

void setText(const std::string& path, const char* name, const std::string& text, reg::KeyRef root) {
    reg::KeyRef key;
    reg::create(root, path, reg::Access::ReadWrite, &key);
    // The size counts the terminating zero, which the stored text includes.
    reg::set(key, name, reg::Type::Text, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    reg::close(key);
}

}  // namespace

com::Guid fakeClassId(int32_t n) {
    // The number goes into the first field, so 0 gives 0x5eed0000 and 1 gives 0x5eed0001; the
    // remaining fields are the same for each id.
    return com::Guid{0x5eed0000u + static_cast<uint32_t>(n), 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Drivers should be released before this: the live count starts afresh, and one that outlives the
// reset would still be subtracted from it.
void resetFakeDrivers() {
    for (const com::Guid& id : registeredClasses) com::revoke_class(id);
    registeredClasses.clear();
    fakeDrivers = FakeDriverState{};
    reg::use_memory_store();
    reg::KeyRef key;
    // Leaves the driver list present but empty, so a search finds no subkeys instead of a missing
    // key.
    reg::create(reg::local_machine, "SOFTWARE\\DRAV", reg::Access::ReadWrite, &key);
    reg::close(key);
}

// An empty clsid or description leaves that value out of the subkey, which is how a test gets an
// incomplete entry. No class is registered here.
void announceRawDriver(const std::string& subkey, const std::string& clsid, const std::string& description) {
    reg::KeyRef key;
    reg::create(reg::local_machine, "SOFTWARE\\DRAV\\" + subkey, reg::Access::ReadWrite, &key);
    reg::close(key);
    if (!clsid.empty()) setText("SOFTWARE\\DRAV\\" + subkey, "CLSID", clsid, reg::local_machine);
    if (!description.empty()) setText("SOFTWARE\\DRAV\\" + subkey, "Description", description, reg::local_machine);
}

void announceFakeDrivers(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // Numbering goes on across calls: after two names, the next call starts at 2, so ids do
        // not collide until a reset.
        const auto n = static_cast<int32_t>(registeredClasses.size());
        const com::Guid id = fakeClassId(n);
        const std::string text = com::format_guid(id);
        auto* factory = new FakeFactory(name, id);
        com::register_class(id, factory);
        // Gives back the creator's reference, which relies on the registration holding one of its
        // own until the reset revokes the class.
        factory->Release();
        registeredClasses.push_back(id);
        spec(name);   // defaults
        announceRawDriver(name, text, name);
        setText("CLSID\\" + text + "\\InprocServer32", "", serverFile(), reg::classes_root);
    }
}

// Gives the first match or -1. When comparing the order of two entries, check for -1 as well,
// since a missing entry would otherwise seem to come earliest.
int32_t logIndex(const std::string& entry) {
    const auto it = std::find(fakeDrivers.log.begin(), fakeDrivers.log.end(), entry);
    return it == fakeDrivers.log.end() ? -1 : static_cast<int32_t>(it - fakeDrivers.log.begin());
}

}  // namespace engine_test
