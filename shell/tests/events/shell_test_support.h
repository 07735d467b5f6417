#pragma once
// A headless desktop with the program's frame, its MDI client and the classes of the classic
// document windows and value controls, over the shell's own child windows and texts: records
// made by the tests go into the layer's lists (which frees them), the texts come from the
// test language module "eventtesteng" beside the program file name "eventtest", and a logging
// handler writes every event as "title event" and answers what the test sets.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>
#include "framework/ui/windows/classic_window.h"
#include "platform/base/paths.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/tests/fixture.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/event_links.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/window_procs.h"

namespace shelltest {

// Every event of every record, and what a handler answers for an event (default 1).
inline std::vector<std::string> events;
inline std::map<std::string, int16_t> answers;  // "title event" -> answer
inline std::map<std::string, std::vector<int16_t>> event_args;  // "title event" -> args[0..3]

inline int16_t logging_handler(ChildWindow* window, int16_t event)
{
    const std::string key = std::string(window->title) + " " + std::to_string(event);
    events.push_back(key);
    event_args[key] = {window->args[0], window->args[1], window->args[2], window->args[3]};
    const auto it = answers.find(key);
    return it != answers.end() ? it->second : int16_t(1);
}

class ShellTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        if (folder.back() != '\\')
            folder += '\\';
        set_program_file_name((folder + "eventtest").c_str());
        ASSERT_EQ(load_language_module(), 1);
        registerClass("TestFrame", &frameProc);
        registerClass("LUMORA_CHILD", &child_window_proc);
        registerClass("ValueClass", &value_control_proc);
        frame_window = top("Lumora", 0, 0, 800, 600,
                           plat::win::Style::OverlappedWindow | plat::win::Style::Visible, "TestFrame");
        ASSERT_TRUE(frame_window);
        plat::win::ClientCreateStruct ccs{plat::win::MenuId{}, 100};
        plat::win::CreateInfo c;
        c.class_name = plat::win::kMdiClientClass;
        c.style = plat::win::Style::Child | plat::win::Style::Visible | plat::win::Style::ClipChildren;
        c.parent = frame_window;
        c.width = 780;
        c.height = 540;
        c.param = &ccs;
        mdi_client = plat::win::create_window(c);
        ASSERT_TRUE(mdi_client);
        plat::win::set_active_window(frame_window);
        ASSERT_TRUE(plat::win::pump_until_idle());
        events.clear();
        answers.clear();
        event_args.clear();
    }

    void TearDown() override
    {
        if (keyboardHookInstalled_)
            remove_keyboard_hook();
        forget_all_windows();
        release_language_texts();
        set_program_file_name(nullptr);
        set_shell_event_links({});
        frame_window = mdi_client = current_event_window = {};
        deferred_paint_window = skipped_paint_window = {};
        modal_state = interaction_suspended = 0;
        activation_clicks = 0;
        mouse_button_code = 0;
        buttons_swapped = 0;
        framework_key_test = 0;
        double_click_state = -1;
        DesktopTest::TearDown();
    }

    // A classic document window: its record waits while the MDI child is made, as the child
    // windows make theirs.
    ChildWindow* document(const char* title, int x, int y, int16_t kind = ChildWindow::kDocument)
    {
        ChildWindow* record = newRecord(title, kind);
        record->next = document_windows;
        document_windows = record;
        record->window = kWaitingWindow;
        plat::win::MdiCreateStruct info;
        info.class_name = "LUMORA_CHILD";
        info.title = title;
        info.style = plat::win::Style::OverlappedWindow | plat::win::Style::Visible;
        info.x = x;
        info.y = y;
        info.cx = 300;
        info.cy = 200;
        record->window = plat::win::WinId{uint32_t(plat::win::send_message(
            mdi_client, plat::win::Msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&info)))};
        EXPECT_TRUE(record->window);
        record->state |= ChildWindow::kOpen;
        activate_window(record);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return record;
    }

    // A dialog record over a plain popup window with one value control (id 100).
    ChildWindow* dialog(const char* title, int16_t kind, bool modal)
    {
        ChildWindow* record = newRecord(title, kind);
        ChildWindow*& head = modal ? modal_dialogs : modeless_dialogs;
        record->next = head;
        head = record;
        record->window = top(title, 600, 100, 200, 120, plat::win::Style::Popup | plat::win::Style::Visible);
        plat::win::CreateInfo item;
        item.class_name = "ValueClass";
        item.style = plat::win::Style::Child | plat::win::Style::Visible;
        item.x = 10;
        item.y = 10;
        item.width = 40;
        item.height = 20;
        item.parent = record->window;
        item.id_or_menu = 100;
        valueControl_ = plat::win::create_window(item);
        return record;
    }

    void installKeyboardHook()
    {
        install_keyboard_hook();
        keyboardHookInstalled_ = true;
    }

    static void registerClass(const char* name, plat::win::WndProc proc)
    {
        plat::win::ClassInfo info;
        info.name = name;
        info.proc = proc;
        info.background = plat::gfx::GdiId{uint32_t(plat::gfx::SysColor::Window) + 1};
        ASSERT_NE(plat::win::register_class(info), 0);
    }

    static intptr_t frameProc(plat::win::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        return plat::win::def_frame_proc(w, mdi_client, msg, wp, lp);
    }

    // Screen point of a client point of a window.
    static plat::win::Point screen(const ChildWindow* window, int x, int y)
    {
        return plat::win::client_to_screen(window->window, {x, y});
    }

    plat::win::WinId valueControl_;

private:
    ChildWindow* newRecord(const char* title, int16_t kind)
    {
        auto* record = new ChildWindow();
        std::snprintf(record->title, sizeof record->title, "%s", title);
        record->kind = kind;
        record->handler = logging_handler;
        record->maxWidth = 1000;
        record->maxHeight = 700;
        return record;
    }

    bool keyboardHookInstalled_ = false;
};

}  // namespace shelltest
