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
#include "platform/win/windows/message.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"

namespace toolkittest {

using plat::win::Point;
using plat::win::Rect;
using plat::win::WinId;

// The shell's record of a toolkit window.
inline ChildWindow* record_of(const UWindow* window)
{
    return window != nullptr ? window->getClassicWindow() : nullptr;
}

// The records the shell holds: document windows and modeless dialogs.
inline size_t live_records()
{
    size_t n = 0;
    for (ChildWindow* list : {document_windows, modeless_dialogs}) {
        for (ChildWindow* w = list; w != nullptr; w = w->next)
            ++n;
    }
    return n;
}

// Delivers the layer's posted close of the window's system window, and nothing else.
inline void deliver_posted_close(WinId hwnd)
{
    plat::win::Message m;
    ASSERT_TRUE(plat::win::peek_message(m, hwnd, kPostedCloseMessage, kPostedCloseMessage, plat::win::Pm::Remove));
    plat::win::dispatch_message(m);
}

// The shell's classic layer with a note of the requests whose services the shell does not
// provide yet (the palette slot, the effect group's menu text, the transport panel's keys
// and the mixer's Edit command): the probe keeps what those were
// asked, so that tests can see that the toolkit asked for them; every other request goes
// to the shell's layer as it stands.
class PendingServicesProbe : public UClassicLayer {
public:
    // Stands between the toolkit and the layer installed now, until destroyed.
    PendingServicesProbe() : shell_(classic_layer()) { set_classic_layer(this); }
    ~PendingServicesProbe() { set_classic_layer(shell_); }

    ChildWindow* createChildWindow(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                   int16_t kind) override
    {
        return shell_->createChildWindow(handler, style, type, args, kind);
    }
    ChildWindow* openTemplateDialog(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                    int16_t kind, int32_t templateId) override
    {
        return shell_->openTemplateDialog(handler, style, type, args, kind, templateId);
    }
    void showChildWindow(ChildWindow* window, bool show) override { shell_->showChildWindow(window, show); }
    void addWindowMenuEntry(ChildWindow* window) override { shell_->addWindowMenuEntry(window); }
    void closeWind(ChildWindow* window, int16_t argument) override { shell_->closeWind(window, argument); }
    void destroyDialogWindow(ChildWindow* window) override { shell_->destroyDialogWindow(window); }
    void showWindowFront(ChildWindow* window) override { shell_->showWindowFront(window); }
    void bringMainWindowToTop() override { shell_->bringMainWindowToTop(); }
    void drawSizeBox(ChildWindow* window) override { shell_->drawSizeBox(window); }
    void dragDialogWindow(ChildWindow* window) override { shell_->dragDialogWindow(window); }
    bool mouseHeld() override { return shell_->mouseHeld(); }
    // The transport panel's keys and the mixer's Edit command: the probe keeps who asked.
    int16_t transportKeyEvent(ChildWindow* window) override
    {
        transportKeys.push_back(window);
        return transportKeyAnswer;
    }
    int16_t mixerEditCommand(ChildWindow* window) override
    {
        mixerEdits.push_back(window);
        return 1;
    }
    void drawDialog(ChildWindow* window) override { shell_->drawDialog(window); }
    void assignPaletteSlot(ChildWindow* window) override
    {
        paletteSlots.push_back(window);
        shell_->assignPaletteSlot(window);
    }
    void setEffectGroupMenuText(int16_t flag) override
    {
        groupTexts.push_back(flag);
        shell_->setEffectGroupMenuText(flag);
    }
    bool editTextPopup(char* buffer, const int16_t rect[4], int16_t limit) override
    {
        return shell_->editTextPopup(buffer, rect, limit);
    }
    void setClickSource(int16_t source) override { shell_->setClickSource(source); }
    bool editValue(ValueEntryRecord& record) override { return shell_->editValue(record); }
    void setClickState(ClickState state) override { shell_->setClickState(state); }
    ChildWindow* documentList() override { return shell_->documentList(); }
    ChildWindow* dialogList() override { return shell_->dialogList(); }

    std::vector<ChildWindow*> paletteSlots;  // records asked a palette slot for
    std::vector<int16_t> groupTexts;         // flags of the effect group's menu text
    std::vector<ChildWindow*> transportKeys;
    int16_t transportKeyAnswer = 7;
    std::vector<ChildWindow*> mixerEdits;

private:
    UClassicLayer* shell_;
};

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
        set_owned_windows_follow(false);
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
