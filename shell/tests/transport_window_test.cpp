// The transport window's menu entry and panel following its visibility, its place kept in
// settings group 1, and its keys handed to the sequencer's handlers.

#include <vector>

#include "platform/registry/registry.h"
#include "platform/win/menus/menu.h"
#include "shell/windows/keys.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/main_menu.h"
#include "shell/tests/shell_fixture.h"
#include "shell/devices/transport_window.h"

namespace transport_tests {

using namespace shellstart;

// Drives the transport window's show/hide, place-saving and key functions against a real frame
// window and main menu, with settings going to a memory store. The fixture installs a link of
// callbacks that append a line to this vector, so a test can check which handlers ran and in what
// order. The callbacks capture nothing and reach the vector as a global, and each SetUp empties
// it. Visibility, the key code and the link are process-wide state, which TearDown puts back for
// the next test.
std::vector<std::string> g_calls;

class TransportWindow : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_TRUE(plat::reg::use_memory_store());
        g_calls.clear();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;  // the classes are registered with it
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        ASSERT_EQ(build_main_menu(), 1);
        TransportWindowLink link;
        link.numbered_memory = [](int16_t n) { g_calls.push_back("memory " + std::to_string(n)); };
        // Claims only key 32; the 0 for any other key lets the second handler be asked.
        link.transport_key = [](ChildWindow*) -> int16_t {
            g_calls.push_back("transport key");
            return shared_key_code == 32 ? 1 : 0;
        };
        link.second_key = [](ChildWindow*) -> int16_t {
            g_calls.push_back("second key");
            // A value no other handler returns, so a 7 from transport_window_key shows that this
            // result was passed through.
            return 7;
        };
        set_transport_window_link(link);
    }
    void TearDown() override
    {
        set_transport_window_link({});
        shared_key_code = 0;
        // The visibility test ends with the transport hidden, so the flag is set back here.
        transport_shown = 1;
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    static std::string entry_text()
    {
        std::string text;
        pw::get_menu_string(pw::get_menu(frame_window), 820, &text, pw::Mf::ByCommand);
        return text;
    }
};

TEST_F(TransportWindow, TheMenuEntryAndThePanelFollowTheVisibility)
{
    // Static so that the captureless lambda can reach it; it outlives a run, hence the clear.
    static std::vector<bool> panel;
    panel.clear();
    set_transport_panel_show([](bool on) { panel.push_back(on); });
    show_hide_transport(0);
    EXPECT_EQ(entry_text(), "Show Transport");
    EXPECT_EQ(transport_shown, 0);
    show_hide_transport(1);
    EXPECT_EQ(entry_text(), "Hide Transport");
    EXPECT_EQ(transport_shown, 1);
    // Without a classic transport window a toggle leaves it hidden.
    show_hide_transport(-1);
    EXPECT_EQ(entry_text(), "Show Transport");
    // The Window menu's entry 820 toggles, 823 shows.
    EXPECT_EQ(main_command(1001, 823, frame_window), 1);
    EXPECT_EQ(entry_text(), "Hide Transport");
    EXPECT_EQ(main_command(1001, 820, frame_window), 1);
    EXPECT_EQ(entry_text(), "Show Transport");
    // The panel's own views follow every change.
    EXPECT_EQ(panel, (std::vector<bool>{false, true, false, true, false}));
    set_transport_panel_show(nullptr);
}

TEST_F(TransportWindow, ThePlaceIsStoredAsGroupOne)
{
    ChildWindow record;
    record.window = frame_window;
    transport_place = {120, 80, 400, 90};
    save_transport_position(&record);
    // x and y start at 0, so 120 and 80 can only come from the store. Width and height already
    // equal the saved ones and prove nothing.
    WindowPlaceRecord read{0, 0, 400, 90};
    EXPECT_EQ(settings_io(kSettingsTransport, 0, 0, &read), 5);
    EXPECT_EQ(read.x, 120);
    EXPECT_EQ(read.y, 80);
}

TEST_F(TransportWindow, KeysGoToTheNumberedMemoriesOrTheTwoKeyHandlers)
{
    ChildWindow record;
    // Codes 9181 to 9190 select memories 0 to 9, the code less 9181; 9191 is the first past them.
    shared_key_code = 9181;
    EXPECT_EQ(transport_window_key(&record), 1);
    shared_key_code = 9190;
    EXPECT_EQ(transport_window_key(&record), 1);
    shared_key_code = 32;
    EXPECT_EQ(transport_window_key(&record), 1);
    shared_key_code = 9191;
    EXPECT_EQ(transport_window_key(&record), 7);
    // Four keys give five entries, since 9191 is declined by the first handler and goes on to the
    // second.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"memory 0", "memory 9", "transport key", "transport key", "second key"}));

    TransportWindowLink typing;
    typing.text_entry_active = [] { return true; };
    typing.numbered_memory = [](int16_t) { g_calls.push_back("memory while typing"); };
    // Replaces the whole link, so the two key handlers that log are gone as well.
    set_transport_window_link(typing);
    shared_key_code = 9181;
    EXPECT_EQ(transport_window_key(&record), 0);
    // The last entry is still the one from 9191: during text entry the memory key is left
    // unhandled.
    EXPECT_EQ(g_calls.back(), "second key");
}

}  // namespace transport_tests
