// A plug-in library for the host's and the base's tests. Built once as it stands and once
// for each fault a host must refuse (see the CMakeLists beside the kit). It counts its live
// objects and editors, and its constructor's allocation can be made to fail.

#include <cstdint>
#include <vector>

#include "platform/base/export.h"
#include "plugins/kit/orb_plugin.h"

namespace {

struct Counts {
    int32_t objects = 0;
    int32_t editors = 0;
    int32_t closes = 0;
};
Counts g_counts;
bool g_failAllocation = false;

class TestPlugin;

// A host never closes a record it refuses for a zero id, so the objects still alive when the
// library unloads are deleted here (declared after the counts, so destroyed before them).
struct Alive {
    std::vector<TestPlugin*> objects;
    ~Alive();
};
Alive g_alive;

class CountingEditor : public PlugEditor {
public:
    explicit CountingEditor(OrbPlugin* effect) : PlugEditor(effect) { ++g_counts.editors; }
    ~CountingEditor() override { --g_counts.editors; }
};

class TestPlugin : public OrbPlugin {
public:
    explicit TestPlugin(OrbHostCallback host) : OrbPlugin(host, 3, 2) {
        ++g_counts.objects;
        g_alive.objects.push_back(this);
        setUniqueId(0x54737450);  // 'TstP'
#ifdef TEST_PLUGIN_NO_ID
        setUniqueId(0);
#endif
#ifdef TEST_PLUGIN_NO_MAGIC
        record.magic = 0;
#endif
        buffer = g_failAllocation ? nullptr : new (std::nothrow) float[64];
        if (!buffer) orb_set_out_of_memory();
        setEditor(new CountingEditor(this));
    }
    ~TestPlugin() override {
        delete[] buffer;
        --g_counts.objects;
        std::erase(g_alive.objects, this);
    }
    void close() override { ++g_counts.closes; }
    void processAdd(float**, float**, int32_t) noexcept override {}
#ifdef TEST_PLUGIN_WRONG_IDENTIFY
    intptr_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override {
        return opcode == plugOpIdentify ? 0x4E764567 : OrbPlugin::dispatch(opcode, index, value, ptr, opt);
    }
#endif

private:
    float* buffer;
};

Alive::~Alive()
{
    const std::vector<TestPlugin*> left = objects;
    for (TestPlugin* plugin : left) delete plugin;
}

}  // namespace

LUMISEL_EXPORT_C Counts* test_plugin_counts() { return &g_counts; }
LUMISEL_EXPORT_C void test_plugin_fail_allocation(bool fail) { g_failAllocation = fail; }

#ifdef TEST_PLUGIN_UPPER_ENTRY
LUMISEL_EXPORT_C OrbPluginRecord* MAIN(OrbHostCallback host) { return orb_plugin_main<TestPlugin>(host); }
#else
LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, test_plugin_main, (OrbHostCallback host)) {
    return orb_plugin_main<TestPlugin>(host);
}
#endif
