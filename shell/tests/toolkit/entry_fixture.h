#pragma once
// The control window desktop over the shell's classic layer with a probe between the toolkit
// and the layer that notes what the in-place text entry and the value entry were asked and
// hands every request on to the shell's own entries.

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "framework/core/string.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace toolkittest {

class EntryProbe : public PendingServicesProbe {
public:
    bool editTextPopup(char* buffer, const int16_t rect[4], int16_t limit) override
    {
        log.push_back("edit " + std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                      std::to_string(rect[2]) + "," + std::to_string(rect[3]) + " " +
                      std::to_string(limit) + " " + buffer);
        return PendingServicesProbe::editTextPopup(buffer, rect, limit);
    }
    bool editValue(ValueEntryRecord& record) override
    {
        asked.push_back(record);
        clickStateAtEntry = clickState;
        CmString text;
        record.text(text);
        shownText = text.getText();
        if (afterChange) {
            record.change = [this, change = record.change](int32_t number) {
                change(number);
                afterChange();
            };
        }
        return PendingServicesProbe::editValue(record);
    }
    void setClickState(ClickState state) override
    {
        clickState = state;
        PendingServicesProbe::setClickState(state);
    }

    // What the text entry was asked: "edit left,top,right,bottom limit start-text".
    std::vector<std::string> log;
    std::vector<ValueEntryRecord> asked;
    ClickState clickState = ClickState::Undecided;
    ClickState clickStateAtEntry = ClickState::Undecided;
    std::string shownText;
    std::function<void()> afterChange;  // runs after each number the entry stored
};

class EntryControlTest : public controltest::ControlWindowTestOn<ToolkitTest> {
protected:
    void SetUp() override
    {
        ControlWindowTestOn::SetUp();
        probe_.emplace();
    }
    void TearDown() override
    {
        probe_.reset();
        plat::win::script_clear();
        ControlWindowTestOn::TearDown();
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
    // A click on the view, then what is typed into the text popup it opens, then the ending key.
    void clickAndType(UView* view, const char* typed, uint16_t endKey)
    {
        const uint32_t start = soon(5);
        plat::win::script_click(start, screenOf(view, 4, 4));
        plat::win::script_text(start + 40, typed);
        keys(start + 40 + 4 * uint32_t(std::string(typed).size()) + 20, {endKey});
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    std::optional<EntryProbe> probe_;
};

}  // namespace toolkittest
