/*
 * Tests the test host itself: load_plugin with the LoadedPlugin it returns, the entry point of the
 * test libraries, and InsertChain. The load tests open the same library a second time through
 * HeldLibrary, so that they can read its counters after the plug-in has been closed. The chain
 * tests need no library: they build records in memory whose processing functions note what they
 * were given. A TestHost is set up before any library entry runs, since the entry calls back into
 * the host.
 */
#include "plugins/kit/tests/host/test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kModules = KIT_TEST_MODULES;

// The library returns a pointer that is read as this struct, so the order and types of the fields
// must match its own. objects and editors fall back to 0 on closing, while closes only counts up.
struct Counts {
    int32_t objects;
    int32_t editors;
    int32_t closes;
};

// The test library held open by the test itself, so that its counters outlive the plug-in.
struct HeldLibrary {
    // counts and the two function pointers refer into the loaded library and are valid only until
    // the destructor frees the module. The counts function is called at once, while the other two
    // are kept for the tests to call.
    explicit HeldLibrary(const std::string& name) : module(plat::load_module(kModules + "/" + name)) {
        counts = reinterpret_cast<Counts* (*)()>(plat::module_symbol(module, "test_plugin_counts"))();
        failAllocation = reinterpret_cast<void (*)(bool)>(plat::module_symbol(module, "test_plugin_fail_allocation"));
        entry = reinterpret_cast<OrbPluginRecord* (*)(OrbHostCallback)>(plat::module_symbol(module, "main"));
    }
    ~HeldLibrary() { plat::free_module(module); }
    plat::ModuleRef module;
    Counts* counts = nullptr;
    void (*failAllocation)(bool) = nullptr;
    OrbPluginRecord* (*entry)(OrbHostCallback) = nullptr;
};

TEST(TestHostLoad, AcceptsAGoodLibraryAndClosesItWithOpcodeOne) {
    TestHost host;
    HeldLibrary held("TestPlug.dll");
    ASSERT_NE(held.counts, nullptr);
    std::string reason;
    LoadedPlugin plugin = load_plugin(kModules + "/TestPlug.dll", &reason);
    ASSERT_TRUE(plugin) << reason;
    EXPECT_EQ(plugin.record()->uniqueId, 0x54737450);
    EXPECT_EQ(host.countOf(hostOpVersion), 1);
    EXPECT_EQ(host.calls[0].record, nullptr);  // main asks before a record exists
    EXPECT_EQ(held.counts->objects, 1);
    EXPECT_EQ(held.counts->editors, 1);
    // Closed by hand rather than at the end of the scope, so that the counters can be checked
    // afterwards. held keeps the library in memory meanwhile.
    plugin.close();
    EXPECT_EQ(held.counts->objects, 0);
    EXPECT_EQ(held.counts->editors, 0);
    EXPECT_EQ(held.counts->closes, 1);
}

TEST(TestHostLoad, FindsAnEntryNamedMainInCapitals) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(kModules + "/UpperMain.dll", &reason);
    EXPECT_TRUE(plugin) << reason;
}

TEST(TestHostLoad, RefusesFaultyRecordsAndClosesThem) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"NoMagic.dll", "the record does not begin with 'OrbP'"},
        {"NoId.dll", "the record has no unique id"},
        {"BadIdent.dll", "the plug-in does not answer opcode 22 with 'NvEf'"},
    };
    // Each case has a host and library of its own. A refused record must still be closed exactly
    // once, even the one without the magic number, or its object would be left behind. The reason
    // is compared whole, so its wording is part of what is tested.
    for (const auto& c : cases) {
        TestHost host;
        HeldLibrary held(c.file);
        ASSERT_NE(held.counts, nullptr) << c.file;
        std::string reason;
        LoadedPlugin plugin = load_plugin(kModules + "/" + c.file, &reason);
        EXPECT_FALSE(plugin) << c.file;
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(held.counts->objects, 0) << c.file;  // opcode 1 destroyed it
        EXPECT_EQ(held.counts->closes, 1) << c.file;
    }
}

TEST(TestHostLoad, RefusesAFileThatIsNoLibrary) {
    TestHost host;
    std::string reason;
    EXPECT_FALSE(load_plugin(kModules + "/missing.dll", &reason));
    EXPECT_NE(reason.find("cannot load the library"), std::string::npos) << reason;
}

TEST(PluginMain, CreatesNothingWhenTheHostAnswersZero) {
    TestHost host;
    // This is an optional that holds 0, not an empty one, so the host does answer, with zero,
    // whatever the opcode.
    host.answer = [](const HostCall&) { return std::optional<intptr_t>(0); };
    HeldLibrary held("TestPlug.dll");
    EXPECT_EQ(held.entry(&TestHost::callback), nullptr);
    EXPECT_EQ(held.entry(nullptr), nullptr);
    EXPECT_EQ(held.counts->objects, 0);
}

TEST(PluginMain, FailedAllocationRefusesNowAndLater) {
    TestHost host;
    HeldLibrary held("TestPlug.dll");
    held.failAllocation(true);
    EXPECT_EQ(held.entry(&TestHost::callback), nullptr);
    EXPECT_EQ(held.counts->objects, 0);  // created, then destroyed
    EXPECT_EQ(held.counts->editors, 0);
    // Allocation works again from here on, yet the entry still returns null, because the earlier
    // failure is remembered in the library, which held keeps loaded.
    held.failAllocation(false);
    EXPECT_EQ(held.entry(&TestHost::callback), nullptr);  // the flag stays set
    EXPECT_EQ(held.counts->objects, 0);
}

// A record whose processing tells which buffers it got.
struct Probe {
    // makeProbe stores the Probe's own address in record.object, so a Probe must not be moved or
    // copied after that.
    OrbPluginRecord record{};
    float* inputs[2] = {};
    float* outputs[2] = {};
    // The first left output sample as it was before processing. Each call overwrites it, so after
    // a run it tells about the last block.
    float outputOnEntry = 0.0f;
    int adds = 0;
    int replaces = 0;
    float gain = 2.0f;
};
Probe* probeOf(OrbPluginRecord* r) { return static_cast<Probe*>(r->object); }
void probeAdd(OrbPluginRecord* r, float** in, float** out, int32_t frames) {
    Probe* p = probeOf(r);
    ++p->adds;
    p->inputs[0] = in[0], p->inputs[1] = in[1], p->outputs[0] = out[0], p->outputs[1] = out[1];
    p->outputOnEntry = out[0][0];
    for (int32_t i = 0; i < frames; ++i) out[0][i] += p->gain * in[0][i], out[1][i] += p->gain * in[1][i];
}
void probeReplace(OrbPluginRecord* r, float** in, float** out, int32_t frames) {
    Probe* p = probeOf(r);
    ++p->replaces;
    p->outputOnEntry = out[0][0];
    for (int32_t i = 0; i < frames; ++i) out[0][i] = p->gain * in[0][i], out[1][i] = p->gain * in[1][i];
}
// Both processing functions are set in either case; only the canReplace flag tells the chain which
// one to call.
void makeProbe(Probe& p, bool replacing) {
    p.record.magic = kOrbMagic;
    p.record.inputCount = 2;
    p.record.outputCount = 2;
    p.record.processAdd = probeAdd;
    p.record.processReplace = probeReplace;
    p.record.flags = replacing ? canReplace : 0;
    p.record.object = &p;
}

TEST(InsertChain, RunsInsertsInTurnOverDistinctBuffers) {
    Probe adding, replacing;
    makeProbe(adding, false);
    makeProbe(replacing, true);
    adding.record.initialDelay = 3;
    replacing.record.initialDelay = 4;
    // The chain gets pointers to the records, so the probes are declared first and outlive it.
    // Slot 1 stays empty and must be passed over.
    InsertChain chain(4);
    ASSERT_TRUE(chain.setInsert(0, &adding.record));
    ASSERT_TRUE(chain.setInsert(2, &replacing.record));
    EXPECT_EQ(chain.latency(), 7);
    std::vector<float> left(10, 1.0f), right(10, -1.0f);
    // Ten frames split into 4, 4 and 2. On the left, the adding insert turns 1 into 0 + 2 * 1 = 2
    // in a cleared buffer, and the replacing one turns that into 2 * 2 = 4, written over the
    // channel's own samples.
    chain.process(left.data(), right.data(), 10);  // three blocks of at most 4 frames
    EXPECT_EQ(adding.adds, 3);
    EXPECT_EQ(replacing.replaces, 3);
    EXPECT_EQ(adding.outputOnEntry, 0.0f);  // cleared before processAdd
    EXPECT_EQ(replacing.outputOnEntry, 1.0f);  // not cleared: the channel's own samples stay
    for (float* out : adding.outputs) {
        EXPECT_NE(out, adding.inputs[0]);
        EXPECT_NE(out, adding.inputs[1]);
    }
    for (float v : left) EXPECT_EQ(v, 4.0f);
    for (float v : right) EXPECT_EQ(v, -4.0f);
}

TEST(InsertChain, RefusesRecordsTheEngineRefuses) {
    Probe p;
    makeProbe(p, false);
    InsertChain chain;
    // The limits tested are 0 to 7 inputs and 1 to 7 outputs: 0 inputs pass but 0 outputs do not,
    // and -1 or 8 is refused. One record is changed in place and offered to slot 1 again for each
    // case.
    const struct {
        int32_t magic, inputs, outputs;
        bool taken;
    } cases[] = {{kOrbMagic, 0, 1, true}, {kOrbMagic, 7, 7, true}, {0, 1, 2, false},
                 {kOrbMagic, 8, 2, false}, {kOrbMagic, -1, 2, false}, {kOrbMagic, 1, 0, false},
                 {kOrbMagic, 1, 8, false}};
    for (const auto& c : cases) {
        p.record.magic = c.magic;
        p.record.inputCount = c.inputs;
        p.record.outputCount = c.outputs;
        EXPECT_EQ(chain.setInsert(1, &p.record), c.taken) << c.inputs << " " << c.outputs;
    }
    EXPECT_FALSE(chain.setInsert(4, nullptr));
}

}  // namespace
