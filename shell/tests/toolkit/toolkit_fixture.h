#pragma once
// The toolkit's document windows and panels over the shell's own classic layer: the program
// folder with its language module, the shell's window classes, the frame with its document
// area, the controller, the toolkit desktop and the layer installed as the toolkit's.

#include <gtest/gtest.h>

#include <memory>
#include "framework/core/controller.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "shell/tests/shell_fixture.h"

namespace toolkittest {

class ToolkitTest : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        ASSERT_TRUE(register_window_classes(0));
        install_classic_layer(true);
        update_screen_metrics(false);
        plat::win::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = plat::win::Style::OverlappedWindow | plat::win::Style::Visible;
        ASSERT_TRUE(plat::win::create_window(info));
        ASSERT_TRUE(mdi_client);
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
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    plat::VirtualClockScope clock_;
    std::unique_ptr<UController> controller_;
    UDesktop* desktop_ = nullptr;
};

}  // namespace toolkittest
