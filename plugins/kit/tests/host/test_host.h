#pragma once
// A host for plug-in libraries until the program's plug-in host exists: it answers the host
// opcodes as the program's host does for a plug-in in its one slot, loads a library by file
// name, binds its `main` (else `MAIN`), checks the record as the program does, and runs
// records as a channel's inserts the way the engine does. Tests, plugdump, the fuzz target
// and the benchmarks use it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/module.h"
#include "plugins/kit/orb_protocol.h"

struct HostCall {
    OrbPluginRecord* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    void* ptr;
    float opt;
};

// One host at a time receives the callback; without one the callback answers 0.
class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The callback every loaded plug-in gets.
    static intptr_t callback(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                             float opt);

    // Every call the plug-ins made, in order.
    std::vector<HostCall> calls;
    // Replaces the answer to a call when it gives one.
    std::function<std::optional<intptr_t>(const HostCall&)> answer;
    // Answered once to hostOpCurrentId, then cleared.
    int32_t pendingId = 0;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;

    int countOf(int32_t opcode) const;

private:
    intptr_t respond(const HostCall& call);
};

// A loaded plug-in library with its checked record; closes the plug-in (opcode 1) and frees
// the library when it goes.
class LoadedPlugin {
public:
    LoadedPlugin() = default;
    LoadedPlugin(plat::ModuleRef module, OrbPluginRecord* record) : module_(module), record_(record) {}
    LoadedPlugin(LoadedPlugin&& other) noexcept;
    LoadedPlugin& operator=(LoadedPlugin&& other) noexcept;
    ~LoadedPlugin() { close(); }

    OrbPluginRecord* record() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    void close();

private:
    plat::ModuleRef module_;
    OrbPluginRecord* record_ = nullptr;
};

// Why a record is refused, or null when it passes: not null, a dispatcher, a unique id, the
// magic, and opcode 22 answered with 'NvEf'.
const char* check_plugin_record(OrbPluginRecord* record);

// Loads the library `file` (a Windows or host path), calls its entry with the host's
// callback and checks the record. A refused record is sent opcode 1 and the library freed;
// the reason goes to *reason.
LoadedPlugin load_plugin(std::string_view file, std::string* reason);

// A channel's insert slots as the engine runs them: each insert reads one set of stereo
// buffers and writes the other, distinct set; a record with canReplace is called with
// processReplace over whatever the set holds, any other gets its outputs cleared and
// processAdd.
class InsertChain {
public:
    static constexpr int kSlots = 4;
    explicit InsertChain(int32_t maxFrames = 1024);

    // Refuses (false) a record without the magic, with an input count outside 0 to 7 or an
    // output count outside 1 to 7. Null empties the slot.
    bool setInsert(int slot, OrbPluginRecord* record);
    // The sum of the inserts' initialDelay.
    int32_t latency() const;
    // Runs the inserts in slot order over the channel's block, in place.
    void process(float* left, float* right, int32_t frames);

private:
    void runSlot(OrbPluginRecord* record, int from, int32_t frames);

    OrbPluginRecord* slots_[kSlots] = {};
    int32_t maxFrames_;
    std::vector<float> sets_[2][2];  // [set][channel]
};
