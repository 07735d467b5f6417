/*
 * Puts a driver object through a host's session, from creation to release, against an in-memory
 * registry, simulated sound devices and a clock the tests advance by hand. The fixture makes the
 * driver last and releases it first, so that its registry, module and desktop are there for its
 * whole life. A host's calls have a fixed order: initialise, allocate buffers, start, stop,
 * release buffers; some tests break it to pin down the refusals. Host callbacks carry no context,
 * so they report through globals that are set or zeroed before streaming.
 */
#include "drivers/dsound/dx_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/module.h"
#include "platform/base/system.h"
#include "platform/registry/registry.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/system_parameters.h"

namespace dravdx::testing {
namespace {

namespace reg = plat::reg;
namespace pw = plat::win;
namespace fs = std::filesystem;

// Holds no rate and no port values, so each test starts on the driver's defaults, such as 44100 Hz
// and a block of 3000 frames.
constexpr const char* kDriverRegistry = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV DirectX]
"CLSID" text "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}"
"Description" text "DRAV DirectX Driver"
[LocalMachine\Software\Classes\CLSID\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}\InprocServer32]
"" text "c:\\lumisel\\dravdx.dll"
end
)";

// Atomic because the driver's switch thread calls back while the test body reads the counts.
std::atomic<int> g_driverHalves{0};
std::atomic<int> g_driverMessages{0};
void onDriverHalf(int32_t, int32_t) { ++g_driverHalves; }
// Counts a reset request only when its value is 0 and both pointers are null, so a request with
// stray arguments shows up as a missing count. Every message is answered with 1, counted or not.
int32_t onDriverMessage(int32_t selector, int32_t value, void* message, double* option) {
    if (selector == DRAV_MSG_RESET_REQUEST && value == 0 && !message && !option) ++g_driverMessages;
    return 1;
}
DravCallbacks g_driverCallbacks{&onDriverHalf, nullptr, &onDriverMessage, nullptr};

class DxDriverTest : public DsoundTest {
protected:
    void SetUp() override {
        DsoundTest::SetUp();
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(kDriverRegistry, &problem)) << problem;
        // The animation test expects the setting to be 1 once the driver is gone, so the
        // parameters go back to their starting values before a driver exists.
        pw::reset_system_parameters();
        plat::sys::set_locale_override(0x409);
        // Loaded as data because the driver class is linked into the test itself; the module is
        // there for its resources, such as the error texts.
        module = plat::load_module(plat::fs::host_to_windows(DRAVDX_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(module);
        ASSERT_TRUE(pw::start_headless());
        g_driverHalves = 0;
        g_driverMessages = 0;
        makeDriver();
    }
    // Also runs after a SetUp that stopped halfway, hence the null check. The driver goes first,
    // while the module it was given is still loaded.
    void TearDown() override {
        if (driver) driver->Release();
        driver = nullptr;
        // The dialog hook is static and may capture locals of the finished test, so it must not
        // stay set.
        DxDriver::setSetupDialog({});
        pw::reset_desktop();
        plat::free_module(module);
        plat::sys::set_locale_override(std::nullopt);
        if (!emptyFolder.empty()) fs::remove_all(emptyFolder);
        DsoundTest::TearDown();
    }
    void makeDriver() {
        com::IUnknown* inner = nullptr;
        ASSERT_EQ(DxDriver::create(nullptr, &inner, module), com::kOk);
        void* asked = nullptr;
        ASSERT_EQ(inner->QueryInterface(kClsidDravDx, &asked), com::kOk);
        // The untyped pointer holds a DravDriver pointer, so it must return to that type before
        // the downcast; going straight to DxDriver would skip any base-class adjustment. One later
        // Release ends the driver, which the animation test relies on.
        driver = static_cast<DxDriver*>(static_cast<DravDriver*>(asked));
    }
    // The buffer is filled with 'x', so the terminator must come from the driver and leftover
    // filling would show in the returned text.
    std::string errorText() {
        char text[kDravErrorTextBytes + 8];
        std::memset(text, 'x', sizeof text);
        driver->readErrorText(text);
        return text;
    }
    plat::ModuleRef module;
    DxDriver* driver = nullptr;
    fs::path emptyFolder;
};

TEST_F(DxDriverTest, BeforeAndAfterInitialise) {
    int32_t in = 0, out = 0;
    // Sevens, so that the zero check while stopped can pass only if the driver has written all
    // four numbers; one OR then tests them together.
    int32_t position[2] = {7, 7}, stamp[2] = {7, 7};
    EXPECT_EQ(driver->countChannels(&in, &out), DRAV_NOT_OPEN);
    EXPECT_EQ(driver->readSamplePosition(position, stamp), DRAV_NOT_OPEN);
    EXPECT_EQ(driver->startStreaming(), DRAV_NOT_POSSIBLE);
    // These answer in every state.
    char name[kDravNameBytes];
    driver->readDriverName(name);
    EXPECT_STREQ(name, "DRAV DirectX Driver");
    EXPECT_EQ(driver->driverVersion(), 0);
    EXPECT_EQ(driver->extendedCall(DRAV_EXT_TIME_CODE_START, nullptr), 0);
    DravClockSource source{};
    int32_t sources = 0;
    EXPECT_EQ(driver->listClockSources(&source, &sources), DRAV_OK);
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(source.isCurrent, 1);
    EXPECT_STREQ(source.name, "Internal");
    EXPECT_EQ(driver->selectClockSource(0), DRAV_OK);
    EXPECT_EQ(driver->selectClockSource(1), DRAV_INVALID_PARAMETER);

    ASSERT_EQ(driver->initialise(0), 1) << errorText();
    EXPECT_EQ(driver->initialise(0), 1);
    EXPECT_EQ(driver->dsoundMinor(), 5);
    EXPECT_STREQ(driver->versionText(), "1.2");
    ASSERT_EQ(driver->countChannels(&in, &out), DRAV_OK);
    EXPECT_EQ(in, 2) << "no input ports, two reported";
    EXPECT_EQ(out, 2);
    EXPECT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
    EXPECT_EQ(position[0] | position[1] | stamp[0] | stamp[1], 0) << "zeros while stopped";
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->readBufferSizes(&minimum, &maximum, &preferred, &granularity), DRAV_OK);
    EXPECT_EQ(minimum, 512);
    EXPECT_EQ(maximum, 16384);
    EXPECT_EQ(granularity, 512);
    EXPECT_GT(preferred, 0);
    double rate = 0;
    EXPECT_EQ(driver->readSampleRate(&rate), DRAV_OK);
    EXPECT_EQ(rate, 44100.0);

    // Channel names: the input side has no ports to bound it.
    struct Case {
        int32_t input, channel;
        DravResult result;
        // Names count from 1, so channel 9 reads "Channel - 10". Null with DRAV_OK stands for the
        // output name, "Speakers - 2"; null with a refusal is not used.
        const char* name;
    } cases[] = {
        {1, 0, DRAV_OK, "Channel - 1"},
        {1, 1, DRAV_OK, "Channel - 2"},
        {1, 9, DRAV_OK, "Channel - 10"},
        {0, 1, DRAV_OK, nullptr},
        {0, 2, DRAV_INVALID_PARAMETER, nullptr},
        {0, -1, DRAV_INVALID_PARAMETER, nullptr},
    };
    // Outputs are bounded by the device's two channels, so 2 and -1 are refused, while input 9 is
    // described although only two inputs are reported.
    for (const Case& c : cases) {
        DravChannelInfo info{};
        info.channel = c.channel;
        info.isInput = c.input;
        EXPECT_EQ(driver->describeChannel(&info), c.result) << c.input << " " << c.channel;
        if (c.result != DRAV_OK) continue;
        EXPECT_EQ(info.isActive, 1);
        EXPECT_EQ(info.type, DravInt16LSB);
        if (c.name) EXPECT_STREQ(info.name, c.name);
        else EXPECT_STREQ(info.name, "Speakers - 2");
    }
}

TEST_F(DxDriverTest, BuffersLieHalfAfterHalfAndStreamToTheDevice) {
    ASSERT_EQ(driver->initialise(0), 1) << errorText();
    DravBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 2, 256, &g_driverCallbacks), DRAV_OK);
    auto* first0 = static_cast<uint8_t*>(infos[0].halves[0]);
    // 256 frames of 16 bits are 512 bytes, and the order in memory is left half 0, right half 0,
    // left half 1, right half 1. The right channel thus starts at 512 and the second half at 2 x
    // 512 = 1024.
    EXPECT_EQ(static_cast<uint8_t*>(infos[1].halves[0]) - first0, 512);
    EXPECT_EQ(static_cast<uint8_t*>(infos[0].halves[1]) - first0, 1024);
    EXPECT_EQ(driver->allocateBuffers(infos, 2, 256, &g_driverCallbacks), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->stopStreaming(), DRAV_NOT_POSSIBLE);
    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    EXPECT_EQ(driver->startStreaming(), DRAV_NOT_POSSIBLE);
    // The step limit ends the loop when no callbacks come, so a stuck driver fails the count below
    // instead of hanging the run.
    for (int step = 0; g_driverHalves < 4 && step < 1000; ++step) clock_->advance(5);
    clock_->settle();
    EXPECT_GE(g_driverHalves.load(), 4);
    int32_t position[2] = {}, stamp[2] = {};
    EXPECT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
    EXPECT_EQ(position[0], 0);
    EXPECT_GT(position[1], 0);
    // Positions and times come as two 32-bit words, high word first. Each passes through uint32_t
    // because a low word from 2147483648 up, about 2.1 seconds in nanoseconds, is negative as
    // int32_t and would otherwise spread ones over the high word.
    const uint64_t ns = uint64_t(uint32_t(stamp[0])) << 32 | uint32_t(stamp[1]);
    EXPECT_EQ(ns % 1000000, 0u) << "whole milliseconds";
    EXPECT_GT(ns, 0u);
    // Times are rounded to whole milliseconds, half to even.
    struct Stamp {
        // 2.5 and 3.5 are ties and go to the even 2 and 4. 70000.7 becomes 70001 ms, or
        // 70001000000 ns = 16 x 4294967296 + 1281523264, so it also tests a high word other than
        // 0.
        double ms;
        uint64_t ns;
    } stamps[] = {{2.5, 2000000}, {3.5, 4000000}, {3.49, 3000000}, {70000.7, 70001000000}};
    for (const Stamp& t : stamps) {
        // Sets the port's position by hand while the clock stands still, so the reading depends on
        // these two values alone.
        driver->core().outputPorts[0]->publishPosition(4410, t.ms);
        ASSERT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
        EXPECT_EQ(position[1], 4410);
        EXPECT_EQ(uint64_t(uint32_t(stamp[0])) << 32 | uint32_t(stamp[1]), t.ns) << t.ms;
    }
    EXPECT_EQ(driver->signalOutputReady(), DRAV_OK);
    ASSERT_EQ(driver->stopStreaming(), DRAV_OK);
    EXPECT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
    EXPECT_EQ(position[1], 0);
    EXPECT_EQ(driver->releaseBuffers(), DRAV_OK);
    EXPECT_EQ(driver->releaseBuffers(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->startStreaming(), DRAV_NOT_POSSIBLE);
}

// The host fills each half it is called for with a value of its own (the call's number, and
// its negative on the right); the device must play those halves whole and in order, once
// each, whether the host's half is the port's block or shorter or longer than it.
struct StampingHost {
    DravBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    int32_t frames = 0;
    std::atomic<int> calls{0};
} g_stamping;

// The count is raised before use, so the first half holds 1 on the left and -1 on the right, and 0
// is left to mean silence.
void onStampedHalf(int32_t half, int32_t) {
    const auto value = static_cast<int16_t>(++g_stamping.calls);
    auto* left = static_cast<int16_t*>(g_stamping.infos[0].halves[half & 1]);
    auto* right = static_cast<int16_t*>(g_stamping.infos[1].halves[half & 1]);
    for (int32_t i = 0; i < g_stamping.frames; ++i) {
        left[i] = value;
        right[i] = static_cast<int16_t>(-value);
    }
}
DravCallbacks g_stampingCallbacks{&onStampedHalf, nullptr, nullptr, nullptr};

TEST_F(DxDriverTest, TheDevicePlaysEveryHostHalfWholeAndInOrderWhateverItsLength) {
    PlayedFrames played;
    auto device = realDevice("Speakers");
    device.sink = played.sink();
    ds::test::set_devices({device});
    ASSERT_EQ(driver->initialise(0), 1) << errorText();
    int32_t minimum = 0, maximum = 0, port = 0, granularity = 0;
    ASSERT_EQ(driver->readBufferSizes(&minimum, &maximum, &port, &granularity), DRAV_OK);
    ASSERT_EQ(port, 3000) << "a fresh install's port block";
    // One length equals the port's block of 3000, three are shorter and two longer. None of the
    // others divides 3000 evenly, so host halves and port blocks keep meeting at different
    // offsets.
    for (const int32_t frames : {port, 1024, 512, 2560, 4096, 6144}) {
        SCOPED_TRACE(frames);
        played.clear();
        g_stamping.frames = frames;
        g_stamping.calls = 0;
        ASSERT_EQ(driver->allocateBuffers(g_stamping.infos, 2, frames, &g_stampingCallbacks), DRAV_OK);
        ASSERT_EQ(driver->startStreaming(), DRAV_OK);
        // Eight of the port's blocks past the silence the start plays.
        const size_t silence = 2u * port + 2u * frames;
        // For 1024 frames the silence is 6000 + 2048 = 8048, so the loop runs until 8048 + 24000 =
        // 32048 frames have been played. The step limit keeps a silent driver from hanging the
        // test.
        for (int step = 0; step < 2000 && played.frames() < silence + 8u * port; ++step) {
            clock_->advance(5);
            clock_->settle();   // the switch thread keeps up, as on a machine that is not late
        }
        ASSERT_EQ(driver->stopStreaming(), DRAV_OK);
        ASSERT_EQ(driver->releaseBuffers(), DRAV_OK);
        // Integer division asks for whole halves only: 24000 / 1024 gives 23, 24000 / 6144 gives
        // 3.
        EXPECT_TRUE(playedHalfAfterHalf(played.samples(), frames, 0, silence, 8 * port / frames));
    }
}

TEST_F(DxDriverTest, ARateThePortCannotDoLeavesTheOldOneAndARunningDriverRunsOn) {
    ASSERT_EQ(driver->initialise(0), 1) << errorText();
    DravBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 2, 512, &g_driverCallbacks), DRAV_OK);
    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    EXPECT_EQ(driver->supportsSampleRate(96000), DRAV_RATE_REFUSED) << "the device goes to 48000";
    // A refused rate must leave both the old rate and the running stream as they were; an accepted
    // one takes effect without the host stopping first.
    EXPECT_EQ(driver->changeSampleRate(96000), DRAV_RATE_REFUSED);
    double rate = 0;
    driver->readSampleRate(&rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_TRUE(driver->core().has(kCoreRunning));
    EXPECT_EQ(driver->changeSampleRate(48000), DRAV_OK);
    driver->readSampleRate(&rate);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_TRUE(driver->core().has(kCoreRunning));
    EXPECT_EQ(driver->core().outputPorts[0]->portFormat.rate, 48000u);
    // The new rate is stored.
    reg::KeyRef k;
    // Key names ignore case, so this opens the upper-case key of the seed text.
    ASSERT_EQ(reg::open(reg::local_machine, "software\\drav\\drav directx", reg::Access::Read, &k), plat::Error::Success);
    uint32_t stored = 0, size = 4;
    reg::Type type;
    EXPECT_EQ(reg::query(k, "SampleRate", &type, &stored, &size), plat::Error::Success);
    reg::close(k);
    EXPECT_EQ(stored, 48000u);
    EXPECT_EQ(driver->stopStreaming(), DRAV_OK);
}

TEST_F(DxDriverTest, AMissingSoundLibraryFailsInitialiseAndTheTextSaysSo) {
    // The process ID keeps test runs at the same time out of each other's folder.
    emptyFolder = fs::temp_directory_path() / ("dx-driver-" + std::to_string(getpid()));
    fs::create_directories(emptyFolder);
    plat::set_system_folder(*plat::fs::host_to_windows(emptyFolder.string()) + "\\");
    EXPECT_EQ(driver->initialise(0), 0);
    EXPECT_EQ(static_cast<uint32_t>(driver->core().lastError.load()), kErrNoDirectSound);
    const std::string text = errorText();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("DRAV DirectX Driver:\n", 0), 0u) << text;
    EXPECT_NE(text.find("could not be found"), std::string::npos) << text;
    EXPECT_NE(text.find("\nErrorcode: "), std::string::npos) << text;
    EXPECT_LE(text.size(), 123u);
    EXPECT_FALSE(driver->core().has(kCoreInitialised));
}

TEST_F(DxDriverTest, TheWindowAnimationIsOffWhileADriverExists) {
    // Starts at 1, so the 0 below proves that the query wrote the field.
    pw::AnimationInfo info{sizeof info, 1};
    ASSERT_TRUE(pw::system_parameters_info(pw::Spi::GetAnimation, sizeof info, &info));
    EXPECT_EQ(info.minAnimate, 0);
    driver->Release();
    // Keeps TearDown from releasing the driver a second time.
    driver = nullptr;
    ASSERT_TRUE(pw::system_parameters_info(pw::Spi::GetAnimation, sizeof info, &info));
    EXPECT_EQ(info.minAnimate, 1) << "switched on again";
}

TEST_F(DxDriverTest, TheSetupPanelNeedsTheTextsAndAChangeAsksForAReset) {
    EXPECT_EQ(driver->openSetupPanel(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(static_cast<uint32_t>(driver->core().lastError.load()), kErrPanelWithoutTexts);
    ASSERT_EQ(driver->initialise(0), 1) << errorText();
    // The host's callbacks come with the buffers; without them the driver would have nobody to
    // send the reset request to.
    DravBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 2, 512, &g_driverCallbacks), DRAV_OK);
    int shown = 0;
    std::string renamed = "Renamed";
    // Three rounds: accepted without an edit, accepted with a new alias, cancelled. Returning 1
    // accepts and 0 cancels, and only the second round may send a reset request.
    DxDriver::setSetupDialog([&](DxDriver& d, plat::ModuleRef, uintptr_t, PortList* lists, uint32_t*) -> intptr_t {
        ++shown;
        EXPECT_EQ(&d, driver);
        EXPECT_NE(lists[2].records, d.lists()[2].records) << "the dialog edits copies";
        if (shown == 2) std::snprintf(lists[2].records[0].aliasName, 64, "%s", renamed.c_str());
        return shown == 3 ? 0 : 1;
    });
    EXPECT_EQ(driver->openSetupPanel(), DRAV_OK);
    EXPECT_EQ(g_driverMessages.load(), 0) << "nothing changed";
    EXPECT_EQ(driver->openSetupPanel(), DRAV_OK);
    EXPECT_EQ(g_driverMessages.load(), 1);
    EXPECT_EQ(driver->openSetupPanel(), DRAV_OK) << "cancelled";
    EXPECT_EQ(g_driverMessages.load(), 1);
    EXPECT_EQ(shown, 3);
}

}  // namespace
}  // namespace dravdx::testing
