#pragma once
// A stand-in for the shell's in-place entries, over the classic layer double: the text entry
// is a real single-line edit field over the rectangle of the document area, typed into by
// the scripted keyboard, that runs modally until Return (the text is kept) or Esc (the start
// text stays); the value entry records what it was asked and runs a scripted list of
// accepted numbers and typed texts through the record's callbacks.

#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "framework/core/string.h"
#include "framework/ui/tests/controls_test_support.h"
#include "platform/win/codes.h"
#include "platform/win/controls/edit.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace controltest {


class EntryLayer : public windowtest::FakeClassicLayer {
public:
    bool editTextPopup(char* buffer, const int16_t rect[4], int16_t limit) override
    {
        FakeClassicLayer::editTextPopup(buffer, rect, limit);
        if (open_)
            return false;
        open_ = true;
        plat::win::CreateInfo info;
        info.class_name = plat::win::kEditClass;
        info.title = buffer;
        info.style = plat::win::Style::Child | plat::win::Style::Visible | plat::win::Es::AutoHScroll;
        info.x = rect[0];
        info.y = rect[1];
        info.width = rect[2] - rect[0];
        info.height = rect[3] - rect[1];
        info.parent = client;
        const plat::win::WinId edit = plat::win::create_window(info);
        plat::win::send_message(edit, plat::win::Em::LimitText, uintptr_t(limit), 0);
        plat::win::set_focus(edit);
        plat::win::send_message(edit, plat::win::Em::SetSel, 0, -1);
        bool accepted = false;
        for (bool done = false; !done;) {
            plat::win::Message m;
            if (!plat::win::peek_message(m, {}, 0, 0, plat::win::Pm::Remove)) {
                if (plat::win::script_pending() == 0)
                    break;  // nothing more will be typed: as Esc
                plat::win::wait_message_for(5);
                continue;
            }
            if (m.id == plat::win::Msg::KeyDown && m.win == edit &&
                (m.wp == plat::win::Vk::Return || m.wp == plat::win::Vk::Escape)) {
                accepted = m.wp == plat::win::Vk::Return;
                done = true;
                continue;
            }
            plat::win::translate_message(m);
            plat::win::dispatch_message(m);
        }
        if (accepted) {
            const std::string typed = plat::win::window_text(edit);
            std::snprintf(buffer, size_t(limit) + 1, "%s", typed.c_str());
        }
        plat::win::destroy_window(edit);
        open_ = false;
        ++entries;
        return accepted;
    }

    bool editValue(ValueEntryRecord& record) override
    {
        asked.push_back(record);
        clickStateAtEntry = clickState;
        CmString text;
        record.text(text);
        shownText = text.getText();
        for (const std::string& typed : typedTexts)
            parsed.push_back(record.parse(typed.c_str()));
        for (int32_t number : numbers) {
            record.change(number);
            if (afterChange)
                afterChange();
        }
        return !numbers.empty() || !typedTexts.empty();
    }
    void setClickState(ClickState state) override { clickState = state; }

    plat::win::WinId client;
    int entries = 0;
    std::vector<ValueEntryRecord> asked;
    ClickState clickState = ClickState::Undecided;
    ClickState clickStateAtEntry = ClickState::Undecided;
    std::string shownText;
    std::vector<int32_t> numbers;        // accepted in turn by the value entry
    std::vector<std::string> typedTexts;  // typed into the value entry, parsed in turn
    std::vector<int32_t> parsed;
    std::function<void()> afterChange;   // runs after each accepted number

private:
    bool open_ = false;
};

// The control window desktop with the entry stand-in as the classic layer.
class EntryWindowTest : public ControlWindowTest {
protected:
    void SetUp() override
    {
        ControlWindowTest::SetUp();
        entry_.attach(client_);
        entry_.client = client_;
        set_classic_layer(&entry_);
    }
    void TearDown() override
    {
        set_classic_layer(&layer_);
        ControlWindowTest::TearDown();
    }
    // Keys typed from at on, 1 ms apart, each pressed and released.
    static uint32_t keys(uint32_t at, std::initializer_list<uint16_t> vks)
    {
        for (uint16_t vk : vks) {
            plat::win::script_key(at, vk, true);
            plat::win::script_key(at + 1, vk, false);
            at += 3;
        }
        return at;
    }

    EntryLayer entry_;
};

}  // namespace controltest
