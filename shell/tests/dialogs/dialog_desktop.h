#pragma once
// The headless desktop the dialog tests run on: the program file name of the test language
// module ("dialogtesteng"), the classic layer with its window classes and dialog items, the
// screen figures, and the frame window with its MDI client. Each test starts with a fresh
// runner and item state; message boxes are answered OK and their texts kept in g_boxes.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/base/paths.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "services/files.h"
#include "shell/dialogs/dialogs.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/event_links.h"

class DialogDesktopTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        if (folder.back() != '\\')
            folder += '\\';
        set_program_file_name((folder + "dialogtest").c_str());
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        install_classic_layer(true);
        install_dialog_item_links();
        update_screen_metrics(false);
        plat::win::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = plat::win::Style::OverlappedWindow | plat::win::Style::Visible;
        info.width = 640;
        info.height = 480;
        frame_ = plat::win::create_window(info);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(mdi_client);
        ASSERT_TRUE(plat::win::pump_until_idle());
        dialog_runner() = DialogRunner{};
        dialog_item_state() = DialogItemState{};
        g_boxes.clear();
        plat::win::set_message_box_responder([](const plat::win::MessageBoxRequest& request) {
            g_boxes.push_back(request.text);
            return plat::win::Id::Ok;
        });
    }
    void TearDown() override
    {
        plat::win::set_message_box_responder({});
        set_shell_event_links(ShellEventLinks{});
        install_classic_layer(false);
        plat::win::reset_desktop();
        forget_all_windows();
        mdi_client = {};
        release_language_texts();
        set_program_file_name(nullptr);
        DesktopTest::TearDown();
    }

    plat::win::WinId frame_;
    inline static std::vector<std::string> g_boxes;
};
