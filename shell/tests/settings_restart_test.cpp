// The settings survive a restart: the program runs on the headless desktop with the
// file-backed registry in $LUMISEL_HOME, the frame is moved and the program quits; a second
// run reads the file afresh and puts the frame back where it was. A damaged store value
// gives the built-in place instead.

#include <fstream>
#include <sstream>
#include "framework/core/controller.h"
#include "platform/registry/registry.h"
#include "shell/start/settings_store.h"
#include "shell/tests/shell_fixture.h"

namespace restart_tests {

using namespace shellstart;

struct Seen {
    pw::Rect frame;
    bool zoomed = true;
};
Seen* g_seen = nullptr;

class SettingsRestart : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_seen = &seen_;
        store_ = (folder_ / "home" / "registry.txt").string();
        controller_ = std::make_unique<UController>();
    }
    void TearDown() override
    {
        controller_.reset();
        plat::reg::use_memory_store();
        g_seen = nullptr;
        ProgramFolder::TearDown();
    }

    // One run of the program with a fresh view of the store file; the action runs once the
    // program is up, then the program quits.
    int run(void (*action)())
    {
        // A fresh process: a new desktop without the last run's classes and windows, and the
        // store read from its file again.
        unregister_window_classes();
        forget_all_windows();
        release_language_texts();
        pw::start_headless();
        plat::reg::use_file_store(store_);
        static void (*s_action)() = nullptr;
        s_action = action;
        pw::set_timer({}, 0, 200, [](pw::WinId, uint32_t, uintptr_t id, uint32_t) {
            pw::kill_timer({}, id);
            s_action();
            pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        });
        return WinMain(plat::program_module().v, "");
    }

    static void look()
    {
        g_seen->frame = pw::window_rect(frame_window);
        g_seen->zoomed = pw::is_zoomed(frame_window);
    }

    plat::VirtualClockScope clock_;
    Seen seen_;
    std::string store_;
    std::unique_ptr<UController> controller_;
};

TEST_F(SettingsRestart, AMovedFrameIsFoundThereAfterARestart)
{
    EXPECT_EQ(run([] {
                  look();
                  pw::show_window(frame_window, pw::Show::Restore);
                  pw::move_window(frame_window, 60, 40, 700, 500, true);
              }),
              0);
    EXPECT_TRUE(seen_.zoomed) << "without a stored place the frame starts maximised";
    std::ifstream file(store_);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("FRAMEX"), std::string::npos);

    EXPECT_EQ(run(look), 0);
    EXPECT_FALSE(seen_.zoomed);
    EXPECT_EQ(seen_.frame, (pw::Rect{60, 40, 760, 540}));
}

TEST_F(SettingsRestart, ADamagedStoredSizeGivesTheBuiltInPlace)
{
    EXPECT_EQ(run([] {
                  pw::show_window(frame_window, pw::Show::Restore);
                  pw::move_window(frame_window, 60, 40, 700, 500, true);
              }),
              0);
    // The width written as a text, as a damaged or hand-edited store would hold it.
    plat::reg::use_file_store(store_);
    ASSERT_EQ(registry_write_string(kSettingsKey, "FRAMEW", "700"), 1);
    EXPECT_EQ(run(look), 0);
    EXPECT_EQ(seen_.frame.left, 60);
    EXPECT_EQ(seen_.frame.top, 40);
    EXPECT_NE(seen_.frame.width(), 700) << "the frame's own width, not the damaged one";
    EXPECT_GT(seen_.frame.width(), 0);
    EXPECT_EQ(seen_.frame.height(), 500);
}

}  // namespace restart_tests
