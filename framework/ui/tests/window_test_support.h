#pragma once
// A headless desktop with a frame, its document area (an MDI client), the controller and
// the toolkit desktop for the window tests that wait for services of the shell's classic layer
// (its in-place entries) and for the application framework's tests, and a classic window
// layer double that makes the records and system windows of document windows and panels on
// the platform's MDI and turns their messages into the layer's numbered events, noting what
// its in-place text entry was asked.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/ui/tests/input_test_support.h"
#include "framework/ui/windows/classic_window.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/tests/fixture.h"

namespace windowtest {

using plat::win::Point;
using plat::win::Rect;
using plat::win::WinId;

inline constexpr uint32_t kPostedClose = 0x8000 + 5;  // the layer's posted close request

class FakeClassicLayer : public UClassicLayer {
public:
    ~FakeClassicLayer() { records_.clear(); }

    void attach(WinId client) { client_ = client; }

    ChildWindow* createChildWindow(ClassicHandler handler, int16_t style, int32_t type,
                                   const int16_t args[16], int16_t kind) override
    {
        ChildWindow* record = makeRecord(handler, style, type, args, kind);
        if (handler(record, 0) == 0) {
            drop(record);
            return nullptr;
        }
        plat::win::CreateInfo info;
        info.class_name = "FakeClassicChild";
        info.title = record->title;
        info.ex_style = plat::win::ExStyle::MdiChild;
        info.style = plat::win::Style::Child | plat::win::Style::OverlappedWindow;
        const Rect outer = plat::win::adjust_window_rect({0, 0, record->width, record->height},
                                                         info.style, info.ex_style, false);
        info.x = record->x;
        info.y = record->y;
        info.width = outer.width();
        info.height = outer.height();
        info.parent = client_;
        record->window = plat::win::create_window(info);
        if (!record->window) {
            drop(record);
            return nullptr;
        }
        bindHandle(record);
        record->next = documents_;
        documents_ = record;
        return record;
    }

    ChildWindow* openTemplateDialog(ClassicHandler handler, int16_t style, int32_t type,
                                    const int16_t args[16], int16_t kind, int32_t) override
    {
        ChildWindow* record = makeRecord(handler, style, type, args, kind);
        plat::win::CreateInfo info;
        info.class_name = "FakeClassicDialog";
        info.style = plat::win::Style::Popup | plat::win::Style::Caption;
        info.x = 600;
        info.y = 100;
        info.width = 200;
        info.height = 120;
        record->window = plat::win::create_window(info);
        // The dialog's control 100.
        plat::win::CreateInfo item;
        item.class_name = "FakeClassicDialog";
        item.style = plat::win::Style::Child | plat::win::Style::Visible;
        item.width = 20;
        item.height = 20;
        item.parent = record->window;
        item.id_or_menu = 100;
        plat::win::create_window(item);
        record->next = dialogs_;
        dialogs_ = record;
        handler(record, 0);
        bindHandle(record);
        return record;
    }

    void showChildWindow(ChildWindow* window, bool show) override
    {
        plat::win::show_window(window->window, show ? plat::win::Show::ShowNA : plat::win::Show::Hide);
    }
    void addWindowMenuEntry(ChildWindow* window) override
    {
        window->windowMenuId = nextMenuId_++;
    }
    void closeWind(ChildWindow* window, int16_t argument) override
    {
        if ((window->kind & ChildWindow::kDocument) != 0)
            plat::win::post_message(window->window, kPostedClose, uintptr_t(argument), 0);
        else
            destroyDialogWindow(window);
    }
    void destroyDialogWindow(ChildWindow* window) override
    {
        window->args[0] = 0x402;
        if (window->handler != nullptr)
            window->handler(window, 1);
        destroyRecord(window);
    }
    void showWindowFront(ChildWindow* window) override
    {
        ChildWindow*& head = (window->kind & ChildWindow::kDocument) != 0 ? documents_ : dialogs_;
        unlink(window);
        window->next = head;
        head = window;
    }
    void bringMainWindowToTop() override {}
    void drawSizeBox(ChildWindow*) override {}
    void dragDialogWindow(ChildWindow*) override {}
    bool mouseHeld() override { return false; }
    int16_t transportKeyEvent(ChildWindow*) override { return 7; }
    int16_t mixerEditCommand(ChildWindow*) override { return 1; }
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
    ChildWindow* documentList() override { return documents_; }
    ChildWindow* dialogList() override { return dialogs_; }

    // The events a child window's messages become.
    static intptr_t childProc(WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        ChildWindow* record = the != nullptr ? the->recordOfHandle(hwnd) : nullptr;
        if (record == nullptr || record->handler == nullptr)
            return plat::win::def_mdi_child_proc(hwnd, msg, wp, lp);
        namespace Msg = plat::win::Msg;
        switch (msg) {
        case Msg::Size:
            record->width = int16_t(plat::win::low_word(uintptr_t(lp)));
            record->height = int16_t(plat::win::high_word(uintptr_t(lp)));
            record->handler(record, 3);
            break;
        case Msg::Move:
            record->handler(record, 11);
            break;
        case Msg::Paint: {
            plat::win::PaintInfo info;
            plat::win::begin_paint(hwnd, &info);
            record->args[0] = int16_t(info.paint.left);
            record->args[1] = int16_t(info.paint.top);
            record->args[2] = int16_t(info.paint.right);
            record->args[3] = int16_t(info.paint.bottom);
            record->handler(record, 4);
            plat::win::end_paint(hwnd, info);
            return 0;
        }
        case Msg::LButtonDown: {
            const Point p = plat::win::point_of(lp);
            record->args[0] = int16_t(p.x);
            record->args[1] = int16_t(p.y);
            record->handler(record, 5);
            return 0;
        }
        case Msg::Close:
            record->args[0] = 1026;
            if (record->handler(record, 1) != 0)
                the->destroyRecord(record);
            return 0;
        case kPostedClose:
            record->args[0] = int16_t(wp);
            if (record->handler(record, 1) != 0)
                the->destroyRecord(record);
            return 0;
        case Msg::Command:
        case Msg::HScroll:
        case Msg::VScroll:
        case Msg::KeyUp: {
            const int32_t answer = shared_window_proc(hwnd, msg, wp, lp);
            if (answer != -1)
                return answer;
            break;
        }
        default:
            break;
        }
        return plat::win::def_mdi_child_proc(hwnd, msg, wp, lp);
    }

    static intptr_t dialogProc(WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        return plat::win::default_window_proc(hwnd, msg, wp, lp);
    }

    ChildWindow* recordOfHandle(WinId hwnd) const
    {
        for (const auto& r : records_) {
            if (r->window == hwnd)
                return r.get();
        }
        return nullptr;
    }

    // No event reaches a window object any more.
    void detachAll()
    {
        for (const auto& r : records_) {
            r->handler = nullptr;
            r->user = nullptr;
            plat::win::set_window_long_ptr(r->window, plat::win::Gwl::UserData, 0);
        }
    }

    static inline FakeClassicLayer* the = nullptr;
    // What the in-place text entry was asked: "edit left,top,right,bottom limit start-text".
    std::vector<std::string> log;

private:
    ChildWindow* makeRecord(ClassicHandler handler, int16_t style, int32_t type,
                            const int16_t args[16], int16_t kind)
    {
        auto record = std::make_unique<ChildWindow>();
        record->handler = handler;
        record->style = style;
        record->type = type;
        record->kind = kind;
        for (int i = 0; i < 16; ++i)
            record->args[i] = args[i];
        records_.push_back(std::move(record));
        return records_.back().get();
    }
    // The window's user data holds the window object, as the layer keeps it.
    static void bindHandle(ChildWindow* record)
    {
        plat::win::set_window_long_ptr(record->window, plat::win::Gwl::UserData,
                                       reinterpret_cast<intptr_t>(record->user));
    }
    void unlink(ChildWindow* window)
    {
        for (ChildWindow** link : {&documents_, &dialogs_}) {
            for (ChildWindow** p = link; *p != nullptr; p = &(*p)->next) {
                if (*p == window) {
                    *p = window->next;
                    window->next = nullptr;
                    return;
                }
            }
        }
    }
    void drop(ChildWindow* window)
    {
        unlink(window);
        for (auto it = records_.begin(); it != records_.end(); ++it) {
            if (it->get() == window) {
                records_.erase(it);
                return;
            }
        }
    }
    void destroyRecord(ChildWindow* window)
    {
        const WinId hwnd = window->window;
        window->handler = nullptr;
        plat::win::set_window_long_ptr(hwnd, plat::win::Gwl::UserData, 0);
        plat::win::destroy_window(hwnd);
        drop(window);
    }

    WinId client_;
    ChildWindow* documents_ = nullptr;
    ChildWindow* dialogs_ = nullptr;
    int32_t nextMenuId_ = 4501;
    std::vector<std::unique_ptr<ChildWindow>> records_;
};

// The frame, its document area, the controller, the desktop and the classic layer double.
class WindowTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        registerClass("FakeClassicChild", &FakeClassicLayer::childProc);
        registerClass("FakeClassicDialog", &FakeClassicLayer::dialogProc);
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
        FakeClassicLayer::the = &layer_;
        set_classic_layer(&layer_);
        plat::win::set_active_window(frame_);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    void TearDown() override
    {
        layer_.detachAll();
        if (gDesktop != nullptr) {
            for (int i = 0; i < 5; ++i) {
                while (UView* w = gDesktop->planeAt(i)->getFirstSubview())
                    w->release();
            }
        }
        desktop_->release();
        controller_.reset();
        set_classic_layer(nullptr);
        FakeClassicLayer::the = nullptr;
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
