#pragma once
// A headless desktop with a frame, its document area (an MDI client), the controller and
// the toolkit desktop for the window tests that wait for services of the shell's classic layer
// (its in-place entries), and a classic layer double that notes what its in-place text entry
// was asked.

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

// A classic layer double for the tests that wait for the shell's in-place entries: it makes
// no records or system windows and notes what its in-place text entry was asked.
class FakeClassicLayer : public UClassicLayer {
public:
    // Makes no windows, so needs no document area.
    void attach(WinId) {}

    ChildWindow* createChildWindow(ClassicHandler, int16_t, int32_t, const int16_t[16], int16_t) override
    {
        return nullptr;
    }
    ChildWindow* openTemplateDialog(ClassicHandler, int16_t, int32_t, const int16_t[16], int16_t,
                                    int32_t) override
    {
        return nullptr;
    }
    void showChildWindow(ChildWindow*, bool) override {}
    void addWindowMenuEntry(ChildWindow*) override {}
    void closeWind(ChildWindow*, int16_t) override {}
    void destroyDialogWindow(ChildWindow*) override {}
    void showWindowFront(ChildWindow*) override {}
    void bringMainWindowToTop() override {}
    void drawSizeBox(ChildWindow*) override {}
    void dragDialogWindow(ChildWindow*) override {}
    bool mouseHeld() override { return false; }
    int16_t transportKeyEvent(ChildWindow*) override { return 0; }
    int16_t mixerEditCommand(ChildWindow*) override { return 0; }
    void drawDialog(ChildWindow*) override {}
    void assignPaletteSlot(ChildWindow*) override {}
    void setEffectGroupMenuText(int16_t) override {}
    bool editTextPopup(char* buffer, const int16_t rect[4], int16_t limit) override
    {
        log.push_back("edit " + std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                      std::to_string(rect[2]) + "," + std::to_string(rect[3]) + " " +
                      std::to_string(limit) + " " + buffer);
        return true;
    }
    void setClickSource(int16_t) override {}
    ChildWindow* documentList() override { return nullptr; }
    ChildWindow* dialogList() override { return nullptr; }

    // What the in-place text entry was asked: "edit left,top,right,bottom limit start-text".
    std::vector<std::string> log;
};

// The frame, its document area, the controller, the desktop and the classic layer double.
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
        layer_.attach(client_);
        set_classic_layer(&layer_);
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
    FakeClassicLayer layer_;
};

}  // namespace windowtest
