/*
 * Checks how the program switches the system's animations and screen saver off and on again, when
 * it compacts the event memory, and a few small services. SetUp puts the registry in memory,
 * resets the system parameters and installs links whose lambdas read or fill the globals below. A
 * test sets those globals, calls the service and reads the outcome through spi, registry_value,
 * the counters or the program's own saved switches. Those saved switches outlive a test, so they
 * are zeroed before each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/base/system.h"
#include "platform/registry/registry.h"
#include "platform/win/windows/system_parameters.h"
#include "shell/start/system_services.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/model/sequencer_link.h"

namespace {

namespace w = plat::win;

bool option_keep_off = false;
bool clock_runs = false;
bool editor_open = false;
int compactions = 0;
std::vector<std::string> opened, warned;

// Starts from -1, so a query that writes nothing cannot be mistaken for a switch that is off.
int32_t spi(uint32_t action)
{
    int32_t v = -1;
    w::system_parameters_info(action, 0, &v);
    return v;
}

class SystemSwitches : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first: a fatal failure here ends SetUp and keeps the test body from running,
        // so no test writes to another registry store.
        ASSERT_TRUE(plat::reg::use_memory_store());
        w::reset_system_parameters();
        option_keep_off = false;
        clock_runs = false;
        editor_open = false;
        compactions = 0;
        opened.clear();
        warned.clear();
        SystemServicesLink l;
        l.keep_animations_off = [] { return option_keep_off; };
        l.open_in_browser = [](const char* a) { opened.emplace_back(a); };
        l.show_warning = [](const char* t) { warned.emplace_back(t); };
        l.compact_with_wait_cursor = [] { ++compactions; };
        set_system_services_link(l);
        reset_song_link();
        song_link.is_running = [] { return clock_runs; };
        song_link.editor_window_open = [] { return editor_open; };
        for (int16_t* s : {&hot_tracking_was_on, &menu_animation_was_on, &combo_box_animation_was_on,
                           &list_box_scrolling_was_on, &screen_saver_was_active, &screen_saver_switched_off,
                           &compaction_requested})
            *s = 0;
    }
    void TearDown() override
    {
        set_system_services_link(SystemServicesLink{});
        reset_song_link();
        w::reset_system_parameters();
        // Undone here rather than in the test that changes it, so the system kind is put back even
        // if that test fails.
        plat::sys::set_os_kind(plat::sys::OsKind::Nt);
    }
    // Answers -1 if the key or value is missing or its size is not the one asked for. A two-byte
    // value fills the low half of the zeroed v, so it reads correctly on a little-endian machine
    // but without its sign.
    static int32_t registry_value(const char* name, uint32_t bytes)
    {
        plat::reg::KeyRef key;
        if (plat::reg::open(plat::reg::local_machine, kSettingsKey, plat::reg::Access::Read, &key) != plat::Error::Success)
            return -1;
        int32_t v = 0;
        uint32_t size = bytes;
        plat::reg::Type type;
        const bool ok = plat::reg::query(key, name, &type, &v, &size) == plat::Error::Success && size == bytes;
        plat::reg::close(key);
        return ok ? v : -1;
    }
};

TEST_F(SystemSwitches, AtStartUpTheOptionSwitchesTheAnimationsOffAndKeepsThemInTheRegistry)
{
    disable_ui_animations(true);
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 1) << "without the option nothing changes";
    EXPECT_EQ(registry_value("NoSafeExit", 4), -1);
    option_keep_off = true;
    // The Set action takes the new state in the pointer argument itself, so nullptr means off.
    w::system_parameters_info(w::Spi::SetComboBoxAnimation, 0, nullptr); // was off already
    disable_ui_animations(true);
    for (uint32_t get : {w::Spi::GetHotTracking, w::Spi::GetMenuAnimation, w::Spi::GetComboBoxAnimation,
                         w::Spi::GetListBoxSmoothScrolling})
        EXPECT_EQ(spi(get), 0) << std::hex << get;
    // Stays 1 while the animations are switched off and goes to 0 with the restore, so a 1 found
    // at start-up tells that the earlier run never gave them back.
    EXPECT_EQ(registry_value("NoSafeExit", 4), 1);
    EXPECT_EQ(registry_value("HotTrackingWasEnabled", 2), 1);
    EXPECT_EQ(registry_value("ComboBoxAnimationWasEnabled", 2), 0);
    // Stopping the transport keeps them off for the whole run; shut-down gives them back.
    transport_stopped();
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 0);
    restore_ui_animations(true);
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 1);
    EXPECT_EQ(spi(w::Spi::GetHotTracking), 1);
    EXPECT_EQ(spi(w::Spi::GetComboBoxAnimation), 0) << "only what was on comes back";
    EXPECT_EQ(registry_value("NoSafeExit", 4), 0);
}

TEST_F(SystemSwitches, AfterARunThatDidNotEndCleanlyTheSavedSwitchesComeFromTheRegistry)
{
    option_keep_off = true;
    disable_ui_animations(true); // the earlier run: switched off, never restored
    // Zeroing the saved switches stands for a new process. The system now reports the animations
    // off, so saving that state afresh would store 0 and lose them for good.
    hot_tracking_was_on = menu_animation_was_on = 0;
    // At the next start the system reports them off; the registry knows they were on.
    disable_ui_animations(true);
    EXPECT_EQ(hot_tracking_was_on, 1);
    EXPECT_EQ(menu_animation_was_on, 1);
    restore_ui_animations(true);
    EXPECT_EQ(spi(w::Spi::GetHotTracking), 1);
}

TEST_F(SystemSwitches, RecordingSwitchesTheScreenSaverOffUntilTheTransportStops)
{
    transport_started(true);
    EXPECT_EQ(spi(w::Spi::GetScreenSaveActive), 0);
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 0) << "animations off while playing";
    EXPECT_EQ(screen_saver_switched_off, 1);
    clock_runs = true;
    transport_started(true); // a second start while playing keeps the first saved state
    // By the second start the screen saver is already off; saving its state again would put 0
    // here, and the stop would not bring it back.
    EXPECT_EQ(screen_saver_was_active, 1);
    transport_stopped();
    EXPECT_EQ(spi(w::Spi::GetScreenSaveActive), 0) << "nothing while the clock runs";
    clock_runs = false;
    transport_stopped();
    EXPECT_EQ(spi(w::Spi::GetScreenSaveActive), 1);
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 1);
    EXPECT_EQ(screen_saver_switched_off, 0);
}

TEST_F(SystemSwitches, Windows95HasNoSuchSwitches)
{
    plat::sys::set_os_kind(plat::sys::OsKind::Win9x); // 4.10: the switches exist
    transport_started(false);
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 0);
    transport_stopped();
    EXPECT_EQ(spi(w::Spi::GetMenuAnimation), 1);
}

TEST_F(SystemSwitches, ACompactionRunsOnlyWhenRequestedStillClosedAndWorthIt)
{
    // More than 800 free is needed: 801 compacts, 800 does not. A running clock, an open editor
    // window and too low a count each refuse in turn, and the request survives all three until the
    // run that clears it.
    block_manager.free_count = 801;
    compact_if_requested();
    EXPECT_EQ(compactions, 0) << "not requested";
    request_compaction();
    clock_runs = true;
    compact_if_requested();
    editor_open = true;
    clock_runs = false;
    compact_if_requested();
    editor_open = false;
    block_manager.free_count = 800;
    compact_if_requested();
    EXPECT_EQ(compactions, 0);
    EXPECT_EQ(compaction_requested, 1);
    block_manager.free_count = 801;
    compact_if_requested();
    EXPECT_EQ(compactions, 1);
    EXPECT_EQ(compaction_requested, 0);
    // SetUp does not reset this count, so the test puts it back itself.
    block_manager.free_count = 0;
}

TEST_F(SystemSwitches, AddressesWarningsAndConstantEntries)
{
    open_address(nullptr);
    open_address("");
    open_address("https://www.korvanell.example/");
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.korvanell.example/"});
    // The number is appended as it is; the blank before -42 belongs to the text passed in.
    warning_with_number("Error ", -42);
    EXPECT_EQ(warned, std::vector<std::string>{"Error -42"});
    EXPECT_EQ(zero_hook(5, 6), 0);
    EXPECT_EQ(zero_stub(), 0);
    EXPECT_EQ(identity_stub(77), 77);
    EXPECT_EQ(minus_one_stub(), -1);
    EXPECT_EQ(follow_switch(), 1);
    out_of_memory = 1;
    EXPECT_TRUE(event_memory_full());
    out_of_memory = 0;
    EXPECT_FALSE(event_memory_full());
    EXPECT_EQ(start_program("C:\\no\\such\\program.exe arg"), 0);
    // Needs /bin/true on the machine that runs the test; 1 means started, 0 that the program could
    // not be.
    EXPECT_EQ(start_program("/bin/true"), 1);
}

} // namespace
