// The driver's build for the older systems: the thunk's nine entries with their pointer
// conversions and result forms, its connection, and the module "dravmm32.dll" over our
// stand-in of the 16-bit engine: refused without it, text 60 with an engine of another
// version, and on the 95 kind streaming from registration to release through dravmme.dll
// with the core using host addresses only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "drivers/wave/thunk.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/com/unknown.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"

namespace dravmm32_test {

namespace fs = std::filesystem;
namespace pw = plat::wave;
namespace reg = plat::reg;

// Falls back to "?" when the conversion yields no Windows path, so callers get a string in either
// case.
std::string windowsPath(const fs::path& host) { return plat::fs::host_to_windows(host.string()).value_or("?"); }

// ---- the thunk, over a thunk data record of the test's own

struct Call {
    // Index of the called entry in the thunk data's table, compared with the kThunk constants.
    int position;
    // The arguments that are not pointers, in call order. Pointers are kept apart because they
    // need converting before they can be compared.
    std::vector<int32_t> words;
    std::vector<void*> pointers;   // the segmented arguments, made flat again
};

// What the fake engine functions share. They are plain functions without an object, so their
// record lives in this global, which SetUp replaces before each test.
struct FakeSixteen {
    std::vector<Call> calls;
    // Live mappings, from a segmented base whose low word is zero to the flat address behind it.
    // An empty map after a call means that no mapping was left over.
    std::map<SegPtr16, void*> mapped;
    int unmapped = 0;
    SegPtr16 next = 0x000F0000;
    int32_t answerOfQuery = 0;   // the object a query answers
} g_fake;

// Each call hands out a new base, even for an address mapped before. The first is 0x000F0000 +
// 0x00080000 = 0x00170000. The step leaves the low word at zero, so an offset can be added without
// touching the segment part.
SegPtr16 fakeMap(void* flat) {
    g_fake.next += 0x00080000;
    g_fake.mapped[g_fake.next] = flat;
    return g_fake.next;
}
// Needs the exact base that fakeMap returned, because the offset is not masked off here. The
// counter rises even when nothing is erased, so a test checks both the count and the map.
void fakeUnmap(SegPtr16 p) {
    g_fake.mapped.erase(p);
    ++g_fake.unmapped;
}
// Splits the pointer into segment and offset: 0x00170004 looks up 0x00170000 and adds 4 to its
// flat address. A segment that is not mapped gives null.
void* fakeToFlat(SegPtr16 p) {
    auto m = g_fake.mapped.find(p & 0xFFFF0000u);
    return m == g_fake.mapped.end() ? nullptr : static_cast<uint8_t*>(m->second) + (p & 0xFFFF);
}
void* flatOf(SegPtr16 p) { return p ? fakeToFlat(p) : nullptr; }
// Position n answers 0xFE00 in the high word and 0x0100 + n in the low word.
LongResult16 answer(int position, std::vector<int32_t> words, std::vector<void*> pointers = {}) {
    // The calls are logged in the order they arrive. The low word comes first in the result, so
    // position 2 answers {0x0102, 0xFE00}, which joined is 0xFE000102. That can never equal -1,
    // the thunk's failure value.
    g_fake.calls.push_back({position, std::move(words), std::move(pointers)});
    return {uint16_t(0x0100 + position), 0xFE00};
}
// Logs its call itself instead of through answer(), since a query returns a segmented pointer and
// not a two-word result. The added offset shows whether the thunk converts the whole pointer or
// just its segment.
SegPtr16 fakeQuery(int32_t code, int32_t index, int32_t direction) {
    g_fake.calls.push_back({kThunkQuery, {code, index, direction}, {}});
    return fakeMap(&g_fake.answerOfQuery) + 4;   // 4 bytes into the object
}
LongResult16 fakeQueue(int32_t arg) { return answer(kThunkQueueBuffers, {arg}); }
LongResult16 fakeStop() { return answer(kThunkStop, {}); }
LongResult16 fakeStart(int32_t options, SegPtr16 record) { return answer(kThunkStart, {options}, {flatOf(record)}); }
LongResult16 fakeRelease(int32_t index, int32_t direction) { return answer(kThunkReleaseBuffers, {index, direction}); }
LongResult16 fakeAllocate(int32_t index, int32_t direction, int32_t frames, int32_t count) {
    return answer(kThunkAllocateBuffers, {index, direction, frames, count});
}
LongResult16 fakeClose(int32_t index, int32_t direction) { return answer(kThunkClosePort, {index, direction}); }
LongResult16 fakeOpen(int32_t index, SegPtr16 params, SegPtr16 error, SegPtr16 masks, int32_t rate) {
    return answer(kThunkOpenPort, {index, rate}, {flatOf(params), flatOf(error), flatOf(masks)});
}
LongResult16 fakeCommand(int32_t code, int32_t arg, SegPtr16 data) { return answer(kThunkCommand, {code, arg}, {flatOf(data)}); }
// Used for reason 1 (connect) only; setting it to 0 plays an engine that refuses.
int32_t g_connectAnswer = 1;
std::vector<int32_t> g_connects;
// Logs every reason, so a test can tell an engine that was asked and refused from one that was
// never asked. Reason 0 is the disconnect and is answered with 1 whatever g_connectAnswer holds.
int32_t fakeConnect(const char*, int32_t reason) {
    g_connects.push_back(reason);
    return reason == 1 ? g_connectAnswer : 1;
}

// The entries are stored as untyped pointers, so the compiler cannot notice two that are swapped.
// Their order has to match the kThunk positions which the fakes log.
const ThunkData16 kFakeData = {
    kThunkSignature,
    {reinterpret_cast<void*>(&fakeQuery), reinterpret_cast<void*>(&fakeQueue), reinterpret_cast<void*>(&fakeStop),
     reinterpret_cast<void*>(&fakeStart), reinterpret_cast<void*>(&fakeRelease), reinterpret_cast<void*>(&fakeAllocate),
     reinterpret_cast<void*>(&fakeClose), reinterpret_cast<void*>(&fakeOpen), reinterpret_cast<void*>(&fakeCommand)},
    fakeMap,
    fakeUnmap,
    fakeToFlat,
    fakeConnect,
};

class Thunk : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeSixteen{};
        g_connects.clear();
        g_connectAnswer = 1;
    }
    // Drops the connection and the virtual engine even when a test stopped at a failed ASSERT. The
    // tests expect to begin unconnected, and the thunk's data outlives the fixture.
    void TearDown() override {
        useThunkData(nullptr);
        plat::test::unregister_virtual_module("c:\\sixteen\\dravmm16.dll");
    }
};

TEST_F(Thunk, EachEntryGoesToItsPositionWithSegmentedPointersAndAJoinedResult) {
    // Taken before any connection exists and used again after one is made: the same table serves
    // both states.
    const WaveEngine& e = *thunkEngine();
    // Without this signal the driver must poll for finished buffers, which is why the streaming
    // test below presets more buffers per port.
    EXPECT_EQ(e.signalCompletion, nullptr);
    // Without a connection every entry fails.
    EXPECT_EQ(e.WE_command(WE_VERSION, 0, nullptr), -1);
    EXPECT_EQ(e.WE_query(WE_POSITION_RECORD, 0, 0), nullptr);
    EXPECT_TRUE(g_fake.calls.empty());

    // Connects the record directly, with no engine module involved; thunk_connect has its own
    // test.
    useThunkData(&kFakeData);
    WeStartRecord record{};
    WavePortParams params{};
    int32_t systemError = 0;
    int16_t masks[9] = {};
    int32_t data[5] = {};
    struct Case {
        int position;
        int32_t result;
        std::vector<int32_t> words;
        std::vector<void*> pointers;
    };
    // The engine calls happen while this list is built. Braced initialisers are evaluated from
    // left to right, so g_fake.calls ends up in the order of the table and can be compared by
    // index.
    const std::vector<Case> cases = {
        {kThunkQueueBuffers, e.WE_queueBuffers(7), {7}, {}},
        {kThunkStop, e.WE_stop(), {}, {}},
        {kThunkStart, e.WE_start(0x48, &record), {0x48}, {&record}},
        {kThunkReleaseBuffers, e.WE_releaseBuffers(3, 2), {3, 2}, {}},
        {kThunkAllocateBuffers, e.WE_allocateBuffers(3, 2, 512, 4), {3, 2, 512, 4}, {}},
        {kThunkClosePort, e.WE_closePort(-1, 1), {-1, 1}, {}},
        {kThunkOpenPort, e.WE_openPort(2, &params, &systemError, masks, 44100), {2, 44100}, {&params, &systemError, masks}},
        {kThunkCommand, e.WE_command(WE_SYNC_START, 0x1000, data), {WE_SYNC_START, 0x1000}, {data}},
        {kThunkCommand, e.WE_command(WE_SYNC_STOP, 0, nullptr), {WE_SYNC_STOP, 0}, {nullptr}},
    };
    ASSERT_EQ(g_fake.calls.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_fake.calls[i].position, cases[i].position);
        EXPECT_EQ(g_fake.calls[i].words, cases[i].words);
        EXPECT_EQ(g_fake.calls[i].pointers, cases[i].pointers) << "each flat pointer reached the engine segmented";
        EXPECT_EQ(uint32_t(cases[i].result), 0xFE000100u + uint32_t(cases[i].position));
    }
    // One pointer for the start, three for the open and one for the first command make five. The
    // null data of the second command is passed on as null without being mapped.
    EXPECT_EQ(g_fake.unmapped, 5) << "every pointer mapped for a call is unmapped after it";
    EXPECT_TRUE(g_fake.mapped.empty());

    // A query's segmented answer comes back flat.
    g_fake.calls.clear();
    EXPECT_EQ(e.WE_query(WE_UNDERRUN_FLAG, 1, 2), reinterpret_cast<uint8_t*>(&g_fake.answerOfQuery) + 4);
    ASSERT_EQ(g_fake.calls.size(), 1u);
    EXPECT_EQ(g_fake.calls[0].position, kThunkQuery);
    EXPECT_EQ(g_fake.calls[0].words, (std::vector<int32_t>{WE_UNDERRUN_FLAG, 1, 2}));
}

TEST_F(Thunk, ConnectsOnlyToAnEngineWithCompleteThunkDataThatAgrees) {
    const char* engine = "c:\\sixteen\\dravmm16.dll";
    // No module is registered under the engine's name yet, so the connection fails before there is
    // any data to inspect.
    EXPECT_EQ(thunk_connect(kThunkDataName, engine, "c:\\sixteen\\dravmm32.dll", {}, 1), 0) << "no engine file";
    EXPECT_EQ(thunk_connect(kThunkDataName, engine, "own", {}, 0), 0) << "nothing to disconnect";

    ThunkData16 incomplete = kFakeData;
    // Only the last entry is taken out, so a check that stops early would miss it.
    incomplete.entries[kThunkCommand] = nullptr;
    struct Case {
        const char* what;
        std::map<std::string, void*> symbols;
        int32_t connectAnswer, connected;
    };
    const Case cases[] = {
        {"no thunk data", {}, 1, 0},
        {"an entry missing", {{kThunkDataName, &incomplete}}, 1, 0},
        {"the engine refuses", {{kThunkDataName, const_cast<ThunkData16*>(&kFakeData)}}, 0, 0},
        {"complete", {{kThunkDataName, const_cast<ThunkData16*>(&kFakeData)}}, 1, 1},
    };
    // The one case that connects has to stay last: the disconnect after the loop needs the
    // connection it leaves behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::test::VirtualModule m;
        m.name = engine;
        m.symbols = c.symbols;
        ASSERT_TRUE(plat::test::register_virtual_module(m));
        g_connectAnswer = c.connectAnswer;
        EXPECT_EQ(thunk_connect(kThunkDataName, engine, "own", {}, 1), c.connected);
        // WE_stop serves as the probe: it gives -1 when unconnected, and the fake's answer is
        // never -1.
        EXPECT_EQ(thunkEngine()->WE_stop() != -1, c.connected == 1);
        EXPECT_EQ(bool(plat::find_loaded_module(engine)), c.connected == 1) << "a refused engine is let go";
    }
    EXPECT_EQ(thunk_connect(kThunkDataName, engine, "own", {}, 0), 1);
    EXPECT_EQ(thunkEngine()->WE_stop(), -1);
    EXPECT_FALSE(plat::find_loaded_module(engine));
    // Four connects were tried, but the first two failed on their thunk data and never reached
    // fakeConnect. The refusal and the success log 1 each, and the disconnect logs 0.
    EXPECT_EQ(g_connects, (std::vector<int32_t>{1, 1, 0})) << "asked twice, the last one disconnected";
}

// ---- the module over the stand-in engine

const fs::path kDravMm32 = DRAVMM32_MODULE;
const fs::path kDravMm16 = DRAVMM16_MODULE;
const fs::path kDravMm16Other = DRAVMM16_OTHER_MODULE;
const fs::path kDravMme = DRAVMME_MODULE;

// Seeds the registry for the version test, because dravmm32.dll exports no DllRegisterServer that
// could write this key.
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153287}"
end
)";

constexpr int32_t kFrames = 512;
// 512 frames at 44.1 kHz last 11.6 ms, rounded up here, so advancing by n of these covers at least
// n buffers.
constexpr uint32_t kBufferMs = 12;

struct Host {
    // The first field is 1 for an input. The four outputs must come first, since hostHalf fills
    // entries 0 to 3.
    DravBufferInfo infos[5] = {{0, 0, {}}, {0, 1, {}}, {0, 2, {}}, {0, 3, {}}, {1, 0, {}}};
    uint8_t next = 1;
    int halves = 0;
    std::vector<int32_t> messages;
} g_host;
// Writes one value to all four outputs, 1024 bytes of 16-bit samples each, so a device's
// interleaved buffer is uniform too. The value moves on with every half and goes from 255 back to
// 1, leaving 0 to mean silence.
void hostHalf(int32_t half, int32_t) {
    for (int i = 0; i < 4; ++i) std::memset(g_host.infos[i].halves[half], g_host.next, size_t(kFrames) * 2);
    g_host.next = uint8_t(g_host.next == 255 ? 1 : g_host.next + 1);
    ++g_host.halves;
}
int32_t hostMessage(int32_t selector, int32_t, void*, double*) {
    g_host.messages.push_back(selector);
    return 0;
}
DravCallbacks g_hostCallbacks{hostHalf, nullptr, hostMessage, nullptr};

class DravMm32Build : public ::testing::Test {
protected:
    static void SetUpTestSuite() { runtime_ = useOwnRuntimeFolder("dravmm32-run"); }
    static void TearDownTestSuite() { fs::remove_all(runtime_); }
    DravMm32Build() {
        reg::use_memory_store();
        com::initialize();
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return 1;
        });
    }
    // The responder captures this fixture, so it is cleared first. The system kind, devices and
    // registry store are global and are put back for later tests. Unused libraries are freed while
    // COM is still initialised.
    ~DravMm32Build() override {
        plat::win::set_message_box_responder({});
        plat::sys::set_os_kind(plat::sys::OsKind::Nt);
        com::free_unused_libraries();
        com::uninitialize();
        pw::test::set_devices(pw::Dir::Out, {});
        pw::test::set_devices(pw::Dir::In, {});
        reg::use_memory_store();
    }
    // A folder of the test's own holding copies of the given modules under the given names.
    static fs::path folderWith(const std::string& name, std::vector<std::pair<fs::path, std::string>> files) {
        const fs::path folder = runtime_ / name;
        fs::create_directories(folder);
        // The new name matters: a module looks for its partner by file name in its own folder, so
        // the engine of another version is copied in as "dravmm16.dll".
        for (const auto& [from, as] : files) fs::copy_file(from, folder / as, fs::copy_options::overwrite_existing);
        return folder;
    }

    // As a member, the virtual clock is in place before the constructor body runs and stays until
    // the destructor body has finished.
    plat::VirtualClockScope clock{0, 1000};
    std::vector<std::string> boxes;
    static inline fs::path runtime_;
};

TEST_F(DravMm32Build, WithoutTheSixteenBitEngineNeitherBuildLoads) {
    const fs::path lone = folderWith("lone", {{kDravMm32, "dravmm32.dll"}, {kDravMme, "dravmme.dll"}});
    plat::ModuleStatus status{};
    EXPECT_FALSE(plat::load_module(windowsPath(lone / "dravmm32.dll"), plat::LoadAs::Code, {}, &status));
    EXPECT_EQ(status, plat::ModuleStatus::Refused);
    // On this kind dravmme.dll depends on the dravmm32.dll beside it, so the refusal of the one
    // becomes the refusal of the other.
    plat::sys::set_os_kind(plat::sys::OsKind::Win9x);
    EXPECT_FALSE(plat::load_module(windowsPath(lone / "dravmme.dll"), plat::LoadAs::Code, {}, &status));
    EXPECT_EQ(status, plat::ModuleStatus::Refused);
    EXPECT_FALSE(plat::find_loaded_module("dravmm32.dll"));
}

TEST_F(DravMm32Build, AnEngineOfAnotherVersionFailsTheStartWithText60) {
    std::string problem;
    ASSERT_TRUE(reg::use_memory_store(kRegistered, &problem)) << problem;
    ASSERT_TRUE(plat::win::start_headless());
    const fs::path folder = folderWith("other", {{kDravMm32, "dravmm32.dll"}, {kDravMm16Other, "dravmm16.dll"}});
    const plat::ModuleRef m = plat::load_module(windowsPath(folder / "dravmm32.dll"));
    ASSERT_TRUE(m);
    // Its entries by ordinal, and no registration of its own.
    EXPECT_EQ(plat::module_symbol_by_ordinal(m, 1), plat::module_symbol(m, "DllCanUnloadNow"));
    EXPECT_EQ(plat::module_symbol_by_ordinal(m, 2), plat::module_symbol(m, "DllGetClassObject"));
    EXPECT_EQ(plat::module_symbol_by_ordinal(m, 3), plat::module_symbol(m, "lumisel_module_entry"));
    EXPECT_EQ(plat::module_symbol(m, "DllRegisterServer"), nullptr);
    // The class object is fetched straight from the module, as no server path is registered
    // through which COM could find it.
    auto getClassObject = reinterpret_cast<com::GetClassObjectEntry>(plat::module_symbol(m, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    void* p = nullptr;
    ASSERT_EQ(getClassObject(kClsidDravMme, com::kIidClassFactory, &p), com::kOk);
    auto* factory = static_cast<com::IClassFactory*>(p);
    void* d = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kClsidDravMme, &d), com::kOk);
    auto* driver = static_cast<DravDriver*>(d);
    EXPECT_EQ(driver->initialise(0), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "The 'dravmm16.dll' is incompatible to the 'dravmm32.dll'. Please re-install this DRAV driver."});
    char text[kDravErrorTextBytes];
    driver->readErrorText(text);
    EXPECT_NE(std::string(text).find("is incompatible"), std::string::npos) << text;
    // A count of 0 shows that nothing else holds the driver. Driver and factory both go before the
    // module is freed, because their code lives in it.
    EXPECT_EQ(driver->Release(), 0u);
    factory->Release();
    plat::free_module(m);
    plat::win::reset_desktop();
}

TEST_F(DravMm32Build, OnTheNinetyFiveKindStreamsThroughTheThunkWithHostAddressesOnly) {
    ASSERT_TRUE(plat::win::start_headless());
    const fs::path sink = runtime_ / "played.wav";
    auto out = virtualWaveDevice("Out A", 1), other = virtualWaveDevice("Out B", 2), in = virtualWaveDevice("In A", 3);
    out.sink_path = sink.string();
    in.source = [](void* data, uint32_t bytes, uint64_t) { std::memset(data, 0x33, bytes); };
    pw::test::set_devices(pw::Dir::Out, {out, other});
    pw::test::set_devices(pw::Dir::In, {in});
    // Set before the module is first loaded, since loading is when dravmme.dll hands over.
    plat::sys::set_os_kind(plat::sys::OsKind::Win9x);
    // dravmme.dll hands over to the dravmm32.dll beside it, which takes the stand-in engine.
    ASSERT_TRUE(fs::exists(kDravMm16));
    ASSERT_EQ(com::register_server(windowsPath(kDravMme)), com::kOk);
    // No completion signal crosses the thunk, so the buffer-switch thread only polls (every
    // 10 ms): five buffers a port, where the module's own engine manages with three.
    ASSERT_EQ(presetWavePorts(5, kFrames), "");
    void* p = nullptr;
    ASSERT_EQ(com::create_instance(kClsidDravMme, nullptr, kClsidDravMme, &p), com::kOk);

    EXPECT_TRUE(plat::find_loaded_module("dravmm32.dll"));
    EXPECT_TRUE(plat::find_loaded_module("dravmm16.dll"));
    auto* driver = static_cast<DravDriver*>(p);
    ASSERT_EQ(driver->initialise(0), 1);
    EXPECT_TRUE(boxes.empty());
    int32_t inputs = 0, outputs = 0;
    ASSERT_EQ(driver->countChannels(&inputs, &outputs), DRAV_OK);
    EXPECT_EQ(outputs, 4);
    int32_t least, most, preferred, step;
    ASSERT_EQ(driver->readBufferSizes(&least, &most, &preferred, &step), DRAV_OK);
    EXPECT_EQ(preferred, kFrames);
    // Must come before allocateBuffers, which fills in the buffer addresses that hostHalf writes
    // to; a reset afterwards would wipe them.
    g_host = Host{};
    ASSERT_EQ(driver->allocateBuffers(g_host.infos, 5, kFrames, &g_hostCallbacks), DRAV_OK);

    // The lists carry the engine's segmented addresses; the core's host addresses are flat.
    DriverCore& core = static_cast<DravMmeDriver*>(driver)->core();
    ASSERT_FALSE(core.outputs.empty());
    const WaveBufferList* list = core.outputs[0]->bufferList;
    ASSERT_NE(list, nullptr);
    EXPECT_NE(static_cast<const void*>(list->engineItems), static_cast<const void*>(list->hostItems));
    EXPECT_NE(list->engineData, list->hostData);
    // A 16:16 pointer has just 32 bits, so widened to a host pointer it stays below 4 GB.
    EXPECT_LT(reinterpret_cast<uintptr_t>(list->engineItems), uintptr_t(1) << 32) << "a 16:16 pointer";
    ASSERT_NE(list->hostItems, nullptr);
    EXPECT_NE(list->hostItems[1].engineData, list->hostItems[1].hostData);

    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    // 360 ms hold about 31 buffers of 11.6 ms. The check below asks for 25 halves, leaving room
    // for the start and the polling.
    clock->advance(30 * kBufferMs);
    clock->settle();
    ASSERT_EQ(driver->stopStreaming(), DRAV_OK);
    EXPECT_GE(g_host.halves, 25) << "one half a buffer";
    EXPECT_TRUE(g_host.messages.empty()) << "no restart";
    ASSERT_EQ(driver->releaseBuffers(), DRAV_OK);
    EXPECT_EQ(driver->Release(), 0u);

    // What the host wrote reached the device, buffer by buffer.
    const std::vector<uint8_t> wav = readWholeFile(sink);
    // Two channels of 16-bit samples make 4 bytes a frame, so a buffer is 2048 bytes.
    const size_t bufferBytes = size_t(kFrames) * 4;
    ASSERT_GT(wav.size(), 44u + 10 * bufferBytes);
    std::vector<uint8_t> order;
    // Starts behind the 44-byte WAV header and steps by whole buffers; a shorter tail is ignored.
    for (size_t at = 44; at + bufferBytes <= wav.size(); at += bufferBytes) {
        const uint8_t v = wav[at];
        EXPECT_TRUE(std::all_of(wav.begin() + long(at), wav.begin() + long(at + bufferBytes), [v](uint8_t b) { return b == v; }))
            << "buffer at " << at;
        // Zero buffers are silence, as the host never writes 0, and do not count in the sequence.
        if (v) order.push_back(v);
    }
    ASSERT_GE(order.size(), 10u);
    // Plain counting fits because the run is far shorter than 255 halves. A longer one would reach
    // hostHalf's step from 255 to 1, where this sum gives 0.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], uint8_t(order[0] + i)) << i;
    plat::win::reset_desktop();
}

}  // namespace dravmm32_test
