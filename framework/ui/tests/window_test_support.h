#pragma once
// A headless desktop with a frame, its document area (an MDI client), the controller and
// the toolkit desktop, without a classic layer: for the tests of views and controls whose
// logic needs none of the shell's services; the tests that need them run over the shell's
// own layer (shell/tests/toolkit).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/ui/tests/input_test_support.h"
#include "framework/ui/windows/classic_window.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/tests/fixture.h"

namespace windowtest {

using plat::win::Point;
using plat::win::Rect;
using plat::win::WinId;

// The frame, its document area, the controller and the desktop.
class WindowTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        registerClass("FakeFrame", &frameProc);
        ASSERT_TRUE(register_window_classes(0));
        frame_ = top("Frame", 0, 0, 800, 600, plat::win::Style::OverlappedWindow | plat::win::Style::Visible,
                     "FakeFrame");
        ASSERT_TRUE(frame_);
        plat::win::ClientCreateStruct ccs{plat::win::MenuId{}, 100};
        plat::win::CreateInfo c;
        c.class_name = plat::win::kMdiClientClass;
        c.style = plat::win::Style::Child | plat::win::Style::Visible | plat::win::Style::ClipChildren;
        c.parent = frame_;
        c.x = 0;
        c.y = 0;
        c.width = 780;
        c.height = 540;
        c.param = &ccs;
        client_ = plat::win::create_window(c);
        ASSERT_TRUE(client_);
        gClient = client_;
        controller_ = std::make_unique<UController>();
        controller_->setWindowHandles(frame_, client_, 0);
        desktop_ = new UDesktop;
        set_classic_layer(nullptr);
        plat::win::set_active_window(frame_);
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
        desktop_->release();
        controller_.reset();
        set_classic_layer(nullptr);
        gClient = {};
        set_owned_windows_follow(false);
        DesktopTest::TearDown();
    }

    static void registerClass(const char* name, plat::win::WndProc proc)
    {
        plat::win::ClassInfo info;
        info.name = name;
        info.proc = proc;
        info.background = plat::gfx::GdiId{uint32_t(plat::gfx::SysColor::Window) + 1};
        ASSERT_NE(plat::win::register_class(info), 0);
    }

    static intptr_t frameProc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        return plat::win::def_frame_proc(w, gClient, msg, wp, lp);
    }

    static inline WinId gClient;
    WinId frame_, client_;
    std::unique_ptr<UController> controller_;
    UDesktop* desktop_ = nullptr;
};

}  // namespace windowtest
