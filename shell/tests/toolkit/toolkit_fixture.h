#pragma once
// The toolkit's document windows and panels over the shell's own classic layer: a headless
// desktop, the program's English language module (which holds the toolkit's panel templates)
// found beside the program file name "lumisel" in the build's program folder, the shell's
// window classes, the frame with its document area, the controller, the toolkit desktop and
// the layer installed as the toolkit's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/win/tests/fixture.h"
#include "services/files.h"
#include "shell/child_windows.h"
#include "shell/main_loop.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/texts.h"

namespace toolkittest {

using plat::win::Point;
using plat::win::Rect;
using plat::win::WinId;

class ToolkitTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        if (folder.back() != '\\')
            folder += '\\';
        set_program_file_name((folder + "lumisel").c_str());
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        ASSERT_TRUE(register_window_classes(0));
        install_classic_layer(true);
        update_screen_metrics(false);
        plat::win::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = plat::win::Style::OverlappedWindow | plat::win::Style::Visible;
        info.width = 800;
        info.height = 600;
        frame_ = plat::win::create_window(info);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(mdi_client);
        client_ = mdi_client;
        controller_ = std::make_unique<UController>();
        controller_->setWindowHandles(frame_window, mdi_client, 0);
        desktop_ = new UDesktop;
        plat::win::set_active_window(frame_window);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    void TearDown() override
    {
        if (gDesktop != nullptr) {
            for (int i = 0; i < 5; ++i) {
                while (UView* w = gDesktop->planeAt(i)->getFirstSubview())
                    w->release();
            }
        }
        if (desktop_ != nullptr)
            desktop_->release();
        controller_.reset();
        install_classic_layer(false);
        plat::win::reset_desktop();
        forget_all_windows();
        unregister_window_classes();
        shell_hooks = {};
        frame_window = {};
        mdi_client = {};
        release_language_texts();
        set_program_file_name(nullptr);
        DesktopTest::TearDown();
    }

    // The outer rectangle of a system window in the document area's client coordinates.
    Rect place(WinId w) const
    {
        const Rect r = plat::win::window_rect(w);
        const Point tl = plat::win::screen_to_client(client_, {r.left, r.top});
        return {tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
    }

    // Logs and flags that windows still alive at the end of a test write into.
    std::vector<std::string> log_;
    bool flags_[4] = {};
    WinId frame_, client_;
    std::unique_ptr<UController> controller_;
    UDesktop* desktop_ = nullptr;
};

}  // namespace toolkittest
