// The performance window: the time test runs while it is open, a trouble event lights its
// lamp for 19 idle passes, a closed engine reads 0, and a window made by the class registry
// shows empty bars without touching the time test.
#include <gtest/gtest.h>

#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/controls/bitmap_display.h"
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/values/value.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_engine.h"
#include "mixer/mixer_window_links.h"
#include "mixer/windows/performance_window.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

struct EngineLoad {
    std::vector<int32_t> timeTests;
    float audio = 0, disk = 0;
    int32_t events = 0;   // answered once
};
EngineLoad engine_load;

class PerformanceWindowTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        // Cleared for each test, so that the time test calls counted are those of that test alone.
        engine_load = EngineLoad{};
        mixer_engine.SM_SetTimetest = [](int32_t on) -> int32_t {
            engine_load.timeTests.push_back(on);
            return 1;
        };
        mixer_engine.SM_GetActivity = [](float* audio, float* disk) -> int32_t {
            *audio = engine_load.audio;
            *disk = engine_load.disk;
            const int32_t events = engine_load.events;
            // Reading the events also clears them, so one event is seen by a single idle pass and
            // anything lasting longer is the device's own doing.
            engine_load.events = 0;
            return events;
        };
    }
    int32_t param(int32_t id) { return device->getParameter(id)->getValue(); }
    static UPoint client(UWindow* w)
    {
        UPoint size;
        w->getClientSize(size);
        return size;
    }
};

TEST_F(PerformanceWindowTest, OpenRunsTheTimeTestAndTheBarsShowTheLoads)
{
    ASSERT_EQ(device->openEditor(kPerformanceWindow), 1);
    auto* w = dynamic_cast<ORBPerformanceWindow*>(static_cast<CmObject*>(find_mixer_window("ORBPerformanceWindow")));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(engine_load.timeTests, (std::vector<int32_t>{1}));
    EXPECT_STREQ(w->getName().getText(), "ORB Performance");
    EXPECT_EQ(client(w), UPoint(229, 34));
    EXPECT_EQ(device->openEditor(kPerformanceWindow), 1);
    EXPECT_EQ(engine_load.timeTests.size(), 1u);   // the open one activated

    engine_load.audio = 0.5f;
    engine_load.disk = 0.25f;
    device->idlePass(0);
    // The loads are scaled to 32767 and cut, not rounded: 0.5 gives 16383.5 and so 16383, and 0.25
    // gives 8191.75 and so 8191.
    EXPECT_EQ(param(kProcessLoadId), 16383);
    EXPECT_EQ(param(kDiskLoadId), 8191);
    int32_t bars = 0;
    for (UView* v = w->getFirstSubview(); v != nullptr; v = w->subviewAfter(v))
        if (auto* bar = dynamic_cast<UBitmapScale*>(v)) {
            // Compares the value objects themselves, and relies on the process bar coming before
            // the disk bar among the subviews.
            EXPECT_EQ(bar->getValue(), device->getParameter(bars == 0 ? kProcessLoadId : kDiskLoadId));
            ++bars;
        }
    // Without this count, a window with no bars would pass the loop unchecked.
    EXPECT_EQ(bars, 2);

    // A closed engine reads 0.
    engine_load.audio = engine_load.disk = 0;
    device->idlePass(0);
    EXPECT_EQ(param(kProcessLoadId), 0);
    EXPECT_EQ(param(kDiskLoadId), 0);

    w->close();
    // The messages left by the close are run first, so that the stop of the time test is certain
    // to have been noted.
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(engine_load.timeTests, (std::vector<int32_t>{1, 0}));
    // Stopped: the figures keep their last values.
    engine_load.audio = 1.0f;
    device->idlePass(0);
    EXPECT_EQ(param(kProcessLoadId), 0);
}

TEST_F(PerformanceWindowTest, ATroubleEventLightsItsLampForNineteenPasses)
{
    ASSERT_EQ(device->openEditor(kPerformanceWindow), 1);
    // The numbers cross over: event 1 lights warning 2 and event 2 lights warning 1.
    const struct {
        int32_t event, lamp, other;
    } cases[] = {{1, kWarning2Id, kWarning1Id}, {2, kWarning1Id, kWarning2Id}};
    for (const auto& c : cases) {
        engine_load.events = c.event;
        int32_t lit = 0;
        // Thirty passes outlast the 19 lit ones. The lamp is therefore dark again before the next
        // case, which expects it to read 0 from its first pass.
        for (int32_t pass = 0; pass < 30; ++pass) {
            device->idlePass(0);
            // A lit lamp reads 1, so the sum is the number of lit passes.
            lit += param(c.lamp);
            EXPECT_EQ(param(c.other), 0) << c.event;
        }
        EXPECT_EQ(lit, 19) << c.event;
    }
    // Repeated events keep it lit.
    int32_t lit = 0;
    for (int32_t pass = 0; pass < 40; ++pass) {
        // Events come at passes 0, 10, 20 and 30, each before the 19 passes of the last have run
        // out. The lamp would go dark at pass 19 if a repeat did not start the count again.
        if (pass % 10 == 0) engine_load.events = 1;
        device->idlePass(0);
        lit += param(kWarning2Id);
    }
    EXPECT_EQ(lit, 40);
    close_mixer_windows_of_class("ORBPerformanceWindow");
    ASSERT_TRUE(plat::win::pump_until_idle());
}

TEST_F(PerformanceWindowTest, AWindowOfTheClassFactoryLeavesTheTimeTestAlone)
{
    {
        CmObject* made = gClassRegistry->newInstance("ORBPerformanceWindow");
        ASSERT_NE(made, nullptr);
        auto* w = dynamic_cast<ORBPerformanceWindow*>(made);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->device(), nullptr);
        EXPECT_EQ(w->subviewCount(), 0);
        // Released before the check below, so that neither making nor destroying the window may
        // call the time test.
        made->release();
    }
    EXPECT_TRUE(engine_load.timeTests.empty());
}

}  // namespace
}  // namespace mixerwindowtest
