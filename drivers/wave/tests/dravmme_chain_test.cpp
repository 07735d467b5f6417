// The whole road on the virtual clock with in-process wave devices: the module registered,
// the driver created by class id through the registry and initialised with the settings a
// set-up left in the registry, then the module's own engine streams: buffer halves one buffer
// apart, what the host wrote reaching the device's WAV sink in order, recorded input reaching
// the host, an underrun restarting the devices, a stalled device marked lost, and stop and
// release handing back every buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/common/language_texts.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "drivers/wave/wave_devices.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"

namespace chain_test {

namespace pw = plat::wave;
namespace reg = plat::reg;

// The stored size of the reference port (the first active output): three buffers of 512
// frames, 11.6 ms at 44.1 kHz.
constexpr int32_t kFrames = 512;
constexpr uint32_t kBufferMs = 12;

struct ChainHost {
    DravBufferInfo infos[5] = {{1, 0, {}}, {0, 0, {}}, {0, 1, {}}, {0, 2, {}}, {0, 3, {}}};
    std::vector<uint32_t> halfTimes;
    std::vector<int32_t> messages;
    uint8_t next = 1;
    bool sawInput = false;
    uint32_t sleepOnce = 0;   // ms the host takes once, in the next half
} g_chain;

void chainHalf(int32_t half, int32_t) {
    ChainHost& h = g_chain;
    h.halfTimes.push_back(plat::clock_ms());
    if (static_cast<uint8_t*>(h.infos[0].halves[half])[0] == 0x33) h.sawInput = true;
    for (int i = 1; i < 5; ++i) std::memset(h.infos[i].halves[half], h.next, size_t(kFrames) * 2);
    h.next = uint8_t(h.next == 255 ? 1 : h.next + 1);
    if (h.sleepOnce) {
        const uint32_t ms = h.sleepOnce;
        h.sleepOnce = 0;
        plat::sleep_ms(ms);   // a host that misses its turn
    }
}
int32_t chainMessage(int32_t selector, int32_t, void*, double*) {
    g_chain.messages.push_back(selector);
    return 0;
}
DravCallbacks g_chainCallbacks{chainHalf, nullptr, chainMessage, nullptr};

// What an error dialog of the module showed.
struct ShownDialog {
    int number;
    std::string device, code, info;
};

class DravMmeChain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtime_ = useOwnRuntimeFolder("dravmme-chain");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(runtime_); }

    DravMmeChain() {
        reg::use_memory_store();
        com::initialize();
        g_chain = ChainHost{};
        sink_ = runtime_ / "played.wav";
        auto a = virtualWaveDevice("Out A", 1), b = virtualWaveDevice("Out B", 2), in = virtualWaveDevice("In A", 3);
        a.sink_path = sink_.string();
        in.source = [](void* data, uint32_t bytes, uint64_t) { std::memset(data, 0x33, bytes); };
        pw::test::set_devices(pw::Dir::Out, {a, b});
        pw::test::set_devices(pw::Dir::In, {in});
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return 1;
        });
    }
    ~DravMmeChain() override {
        plat::win::set_message_box_responder({});
        pw::test::set_devices(pw::Dir::Out, {});   // later tests find no device of ours
        pw::test::set_devices(pw::Dir::In, {});
        com::free_unused_libraries();
        com::uninitialize();
        reg::use_memory_store();
    }

    plat::VirtualClockScope clock{0, 1000};
    // The module's error dialogs are answered with OK through its own seam, and kept.
    static bool answerDialogs(bool on) {
        using Responder = void (*)(void (*)(uint32_t, int));
        auto respond = reinterpret_cast<Responder>(
            plat::module_symbol(plat::find_loaded_module("dravmme.dll"), "dravmme_set_dialog_responder"));
        if (!respond) return false;
        if (on) dialogs.clear();
        respond(on ? +[](uint32_t win, int number) {
            const plat::win::WinId dlg{win};
            dialogs.push_back({number, plat::win::dlg_item_text(dlg, kItemDevice),
                               plat::win::dlg_item_text(dlg, kItemCode), plat::win::dlg_item_text(dlg, kItemMessage)});
            plat::win::post_message(dlg, plat::win::Msg::Command, plat::win::Id::Ok, 0);
        } : nullptr);
        return true;
    }
    static inline std::vector<ShownDialog> dialogs;
    std::filesystem::path sink_;
    std::vector<std::string> boxes;
    static inline std::filesystem::path runtime_;
};

// A port whose device refuses to open is shown in the device error dialog with the system's words.
TEST_F(DravMmeChain, APortWhoseDeviceRefusesIsShownWithTheDevicesOwnWords) {
    ASSERT_TRUE(plat::win::start_headless());

    const std::string module = plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?");
    ASSERT_EQ(com::register_server(module), com::kOk);
    ASSERT_EQ(presetWavePorts(3, kFrames), "");
    void* p = nullptr;
    ASSERT_EQ(com::create_instance(kClsidDravMme, nullptr, kClsidDravMme, &p), com::kOk);
    auto* driver = static_cast<DravDriver*>(p);
    ASSERT_TRUE(answerDialogs(true));
    ASSERT_EQ(driver->initialise(0), 1);
    pw::test::refuse_open(pw::Dir::Out, 1, true);
    ASSERT_EQ(driver->allocateBuffers(g_chain.infos, 5, kFrames, &g_chainCallbacks), DRAV_OK);
    EXPECT_EQ(driver->startStreaming(), DRAV_OK);   // the other ports stream
    EXPECT_EQ(driver->stopStreaming(), DRAV_OK);
    EXPECT_EQ(driver->releaseBuffers(), DRAV_OK);
    pw::test::refuse_open(pw::Dir::Out, 1, false);
    answerDialogs(false);
    driver->Release();
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].number, kDialogPortError);
    EXPECT_EQ(dialogs[0].device, "Out B");
    EXPECT_EQ(dialogs[0].code, "FF8-5-000C [4]") << "the open, refused as allocated";
    EXPECT_EQ(dialogs[0].info.rfind("Device could not be opened.\nMaybe card is already allocated", 0), 0u)
        << dialogs[0].info;
    EXPECT_NE(dialogs[0].info.find("\nin-process device \"Out B\" refuses to open"), std::string::npos) << dialogs[0].info;
}

TEST_F(DravMmeChain, StreamsFromRegistrationToReleaseOnVirtualDevices) {
    ASSERT_TRUE(plat::win::start_headless());
    const std::string module = plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?");
    ASSERT_EQ(com::register_server(module), com::kOk);
    ASSERT_EQ(presetWavePorts(3, kFrames), "");   // three buffers of 512 frames per port

    void* p = nullptr;
    ASSERT_EQ(com::create_instance(kClsidDravMme, nullptr, kClsidDravMme, &p), com::kOk);
    auto* driver = static_cast<DravDriver*>(p);
    struct Releaser {
        DravDriver*& d;
        ~Releaser() {
            if (d) d->Release();
        }
    } releaser{driver};
    ASSERT_TRUE(answerDialogs(true));
    ASSERT_EQ(driver->initialise(0), 1) << [&] {
        char text[kDravErrorTextBytes];
        driver->readErrorText(text);
        return std::string(text);
    }();
    EXPECT_TRUE(boxes.empty());   // a tested setup: no prompt and no warning at the first start
    int32_t inputs = 0, outputs = 0;
    ASSERT_EQ(driver->countChannels(&inputs, &outputs), DRAV_OK);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 4);
    int32_t least, most, preferred, step;
    ASSERT_EQ(driver->readBufferSizes(&least, &most, &preferred, &step), DRAV_OK);
    EXPECT_EQ(preferred, kFrames);

    // In A's channel 0; Out A's channels are outputs 0 and 1, Out B's 2 and 3.
    ASSERT_EQ(driver->allocateBuffers(g_chain.infos, 5, kFrames, &g_chainCallbacks), DRAV_OK);
    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    clock->advance(30 * kBufferMs);
    clock->settle();
    int32_t position[2], stamp[2];
    ASSERT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
    EXPECT_GT(position[1], 10 * kFrames);
    ASSERT_EQ(driver->stopStreaming(), DRAV_OK);

    // Halves one buffer apart, once the queue is full.
    ASSERT_GE(g_chain.halfTimes.size(), 20u);
    for (size_t i = 4; i < g_chain.halfTimes.size(); ++i) {
        const uint32_t gap = g_chain.halfTimes[i] - g_chain.halfTimes[i - 1];
        EXPECT_GE(gap, 10u) << i;   // 11.6 ms on a 1 ms clock
        EXPECT_LE(gap, 13u) << i;
    }
    EXPECT_TRUE(g_chain.sawInput);

    // The sink has silence, then what the host wrote, half after half: values 1, 2, 3, ...
    const std::vector<uint8_t> wav = readWholeFile(sink_);
    ASSERT_GT(wav.size(), 44u + 10 * kFrames * 4);
    const size_t bufferBytes = size_t(kFrames) * 4;
    std::vector<uint8_t> order;
    for (size_t at = 44; at + bufferBytes <= wav.size(); at += bufferBytes) {
        const uint8_t v = wav[at];
        EXPECT_TRUE(std::all_of(wav.begin() + at, wav.begin() + at + bufferBytes, [v](uint8_t b) { return b == v; }))
            << "buffer at " << at;
        if (v) order.push_back(v);
    }
    ASSERT_GE(order.size(), 10u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], uint8_t(order[0] + i)) << i;
    EXPECT_LE(order[0], 2);

    // A host that misses its turn by three buffers: the queue runs dry and the driver restarts.
    g_chain.messages.clear();
    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    clock->advance(10 * kBufferMs);
    g_chain.sleepOnce = 6 * kBufferMs;
    clock->advance(20 * kBufferMs);
    clock->settle();
    EXPECT_EQ(std::count(g_chain.messages.begin(), g_chain.messages.end(), DRAV_MSG_RESYNC), 1);
    const size_t halvesBefore = g_chain.halfTimes.size();
    clock->advance(10 * kBufferMs);
    clock->settle();
    EXPECT_GT(g_chain.halfTimes.size(), halvesBefore + 5);   // streaming again

    // A device that stops in mid-stream is marked lost and shown on the opening thread.
    pw::test::stall(pw::Dir::Out, 1, true);
    clock->advance(10000);
    clock->settle();
    plat::win::Message m;
    while (plat::win::peek_message(m, {}, 0, 0, plat::win::Pm::Remove)) plat::win::dispatch_message(m);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].number, kDialogPortError);
    EXPECT_EQ(dialogs[0].device, "Out B");
    EXPECT_EQ(dialogs[0].code, "FE7-D-0013");
    EXPECT_EQ(dialogs[0].info.rfind("Sorry, communication with the Audio Card has been lost.", 0), 0u) << dialogs[0].info;
    const size_t halvesAtLoss = g_chain.halfTimes.size();
    clock->advance(10 * kBufferMs);
    clock->settle();
    EXPECT_GT(g_chain.halfTimes.size(), halvesAtLoss + 5);   // the other ports go on
    pw::test::stall(pw::Dir::Out, 1, false);

    // Release stops first and closes every device: the sink's file is complete.
    ASSERT_EQ(driver->releaseBuffers(), DRAV_OK);
    EXPECT_EQ(driver->releaseBuffers(), DRAV_NOT_POSSIBLE);
    const std::vector<uint8_t> closed = readWholeFile(sink_);
    ASSERT_GE(closed.size(), 44u);
    const uint32_t dataBytes = closed[40] | closed[41] << 8 | closed[42] << 16 | uint32_t(closed[43]) << 24;
    EXPECT_EQ(dataBytes, closed.size() - 44);
    answerDialogs(false);
    EXPECT_EQ(driver->Release(), 0u);
    driver = nullptr;
    plat::win::reset_desktop();
}

}  // namespace chain_test
