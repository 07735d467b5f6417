/*
 * Stands in for a plug-in host in tests. Loading a library binds its entry, hands it the static
 * callback and checks the record it returns before a LoadedPlugin takes ownership of both. Calls
 * from plug-ins reach the current TestHost through one global pointer, are logged, and are
 * answered by the test's own function or else by fixed replies. Separately, InsertChain runs
 * records over a stereo block by passing the audio back and forth between two buffer sets.
 */
#include "plugins/kit/tests/host/test_host.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

TestHost* g_host = nullptr;

constexpr int32_t kHostVersion = 7;

using PluginEntry = OrbPluginRecord* (*)(OrbHostCallback);

}  // namespace

TestHost::TestHost() { g_host = this; }
TestHost::~TestHost() {
    // A host created later has taken over the pointer; destroying the earlier one must not
    // disconnect it.
    if (g_host == this) g_host = nullptr;
}

intptr_t TestHost::callback(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                            float opt) {
    if (!g_host) return 0;
    const HostCall call{record, opcode, index, value, ptr, opt};
    // Logged before any answer is chosen, so `calls` also holds those that the test's function
    // answers itself.
    g_host->calls.push_back(call);
    if (g_host->answer) {
        // An empty optional falls through to respond(); a given 0 counts as an answer.
        if (const std::optional<intptr_t> given = g_host->answer(call)) return *given;
    }
    return g_host->respond(call);
}

int TestHost::countOf(int32_t opcode) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.opcode == opcode; }));
}

// The answers of the program's host for a plug-in in its one stereo slot.
intptr_t TestHost::respond(const HostCall& call) {
    switch (call.opcode) {
    case hostOpVersion: return kHostVersion;
    case hostOpCurrentId: return std::exchange(pendingId, 0);
    case hostOpPinConnected: return call.index < 2 ? 0 : 1;  // 0 = connected
    case hostOpWantMidi: return call.record ? 1 : 0;
    case hostOpSendEvents: return call.record && call.ptr ? 1 : 0;
    case hostOpNeedIdle: return call.record ? 1 : 0;
    case hostOpGetSampleRate: return intptr_t(sampleRate);
    case hostOpGetBlockSize: return blockSize;
    default: return 0;
    }
}

// The source is left with a null record and an empty module, so its destructor closes nothing a
// second time.
LoadedPlugin::LoadedPlugin(LoadedPlugin&& other) noexcept
    : module_(std::exchange(other.module_, {})), record_(std::exchange(other.record_, nullptr)) {}

LoadedPlugin& LoadedPlugin::operator=(LoadedPlugin&& other) noexcept {
    if (this != &other) {
        close();
        module_ = std::exchange(other.module_, {});
        record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
}

// Needs a loaded plug-in, since record_ is used unchecked; test the object with its bool
// conversion first.
intptr_t LoadedPlugin::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return record_->dispatch(record_, opcode, index, value, ptr, opt);
}

void LoadedPlugin::close() {
    // The plug-in's code lives in the library, so it must be closed before the module is freed.
    if (record_) dispatch(plugOpClose);  // the object deletes itself, the record with it
    record_ = nullptr;
    if (module_) plat::free_module(module_);
    module_ = {};
}

// The order matters: null and the missing dispatcher are ruled out before the fields are read and
// the dispatcher is called.
const char* check_plugin_record(OrbPluginRecord* record) {
    if (!record) return "the library's main answered no record";
    if (!record->dispatch) return "the record has no dispatcher";
    if (record->uniqueId == 0) return "the record has no unique id";
    if (record->magic != kOrbMagic) return "the record does not begin with 'OrbP'";
    if (record->dispatch(record, plugOpIdentify, 0, 0, nullptr, 0.0f) != kOrbIdentifyAnswer)
        return "the plug-in does not answer opcode 22 with 'NvEf'";
    return nullptr;
}

LoadedPlugin load_plugin(std::string_view file, std::string* reason) {
    plat::ModuleStatus status = plat::ModuleStatus::Ok;
    const plat::ModuleRef module = plat::load_module(file, plat::LoadAs::Code, {}, &status);
    if (!module) {
        *reason = std::string("cannot load the library: ") + plat::module_status_text(status);
        const std::string detail = plat::module_error_detail();
        if (!detail.empty()) *reason += " (" + detail + ")";
        return {};
    }
    void* entry = plat::module_symbol(module, "main");
    if (!entry) entry = plat::module_symbol(module, "MAIN");
    if (!entry) {
        plat::free_module(module);
        *reason = "the library exports neither main nor MAIN";
        return {};
    }
    // The plug-in may call back while it is being built, so a TestHost has to exist by now for
    // those calls to be logged.
    OrbPluginRecord* record = reinterpret_cast<PluginEntry>(entry)(&TestHost::callback);
    if (const char* refused = check_plugin_record(record)) {
        // A refused record may be null or lack a dispatcher, and can be closed only when it has
        // one.
        if (record && record->dispatch) record->dispatch(record, plugOpClose, 0, 0, nullptr, 0.0f);
        plat::free_module(module);
        *reason = refused;
        return {};
    }
    return LoadedPlugin(module, record);
}

InsertChain::InsertChain(int32_t maxFrames) : maxFrames_(std::max<int32_t>(maxFrames, 1)) {
    for (auto& set : sets_)
        for (auto& channel : set) channel.assign(size_t(maxFrames_), 0.0f);
}

bool InsertChain::setInsert(int slot, OrbPluginRecord* record) {
    if (slot < 0 || slot >= kSlots) return false;
    if (record && (record->magic != kOrbMagic || record->inputCount < 0 || record->inputCount > 7 ||
                   record->outputCount < 1 || record->outputCount > 7))
        return false;
    // Only the pointer is kept: the caller still owns the record and must keep it alive while it
    // is in the slot.
    slots_[slot] = record;
    return true;
}

int32_t InsertChain::latency() const {
    int32_t sum = 0;
    for (OrbPluginRecord* r : slots_)
        if (r) sum += r->initialDelay;
    return sum;
}

void InsertChain::runSlot(OrbPluginRecord* record, int from, int32_t frames) {
    float* inputs[2] = {sets_[from][0].data(), sets_[from][1].data()};
    float* outputs[2] = {sets_[1 - from][0].data(), sets_[1 - from][1].data()};
    if (record->flags & canReplace) {
        record->processReplace(record, inputs, outputs, frames);
    } else {
        // processAdd sums into its outputs, and this set still holds the signal from an earlier
        // stage, which would otherwise be mixed in.
        std::fill_n(outputs[0], frames, 0.0f);
        std::fill_n(outputs[1], frames, 0.0f);
        record->processAdd(record, inputs, outputs, frames);
    }
}

void InsertChain::process(float* left, float* right, int32_t frames) {
    for (int32_t done = 0; done < frames;) {
        // Longer blocks are cut to the buffers' size: 2500 frames with a maximum of 1024 run as
        // 1024, 1024 and 452.
        const int32_t n = std::min(frames - done, maxFrames_);
        std::copy_n(left + done, n, sets_[0][0].data());
        std::copy_n(right + done, n, sets_[0][1].data());
        int current = 0;
        for (OrbPluginRecord* record : slots_) {
            if (!record) continue;
            runSlot(record, current, n);
            // The set just written is the next insert's input. Empty slots do not swap, so after
            // one insert the result is in set 1, after two in set 0, and with none the input is
            // copied back unchanged.
            current = 1 - current;
        }
        std::copy_n(sets_[current][0].data(), n, left + done);
        std::copy_n(sets_[current][1].data(), n, right + done);
        done += n;
    }
}
