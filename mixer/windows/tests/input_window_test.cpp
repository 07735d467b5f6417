// The input window: a row per input pair, a pair switch the bus set may refuse, the driver's
// names counted when they are alike, and the user's names kept by the bus set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "audio/audio_system_links.h"
#include "audio/system/host_busses.h"
#include "audio/recording/recording.h"
#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/label.h"
#include "framework/ui/views/scroll_view.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_window_links.h"
#include "mixer/windows/input_window.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

std::vector<std::string> input_names;
// Kept at file scope, like the names, because the hooks that use them are lambdas without captures
// and cannot reach members of the fixture.
std::vector<std::string> warnings;

class InputWindowTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        input_names = {"Line", "Line", "Mic"};
        warnings.clear();
        // Ports outside the list, and all ports of the other direction, are called "Out", so a
        // test may use more inputs than it has names for.
        audio_engine.SM_getPortInfo = [](int16_t output, int32_t port, char* name, int16_t*) -> int32_t {
            const bool known = output == 0 && port >= 0 && port < int32_t(input_names.size());
            std::strcpy(name, known ? input_names[size_t(port)].c_str() : "Out");
            return 1;
        };
        saved_ = audio_system_links.show_warning;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        // The position is static and outlives a window, so it is set for every test; a window
        // moved in one test would otherwise decide where the next one opens.
        ORBInputWindow::rememberedPosition() = UPoint(100, 100);
        useInputs(3);
    }
    void TearDown() override
    {
        // A recording channel makes the bus set refuse pair changes, so a test that stopped
        // halfway must not leave one behind.
        record_state.recording.clearAll();
        audio_system_links.show_warning = saved_;
        MixerWindowTest::TearDown();
    }
    // The count is followed by a reset, which makes the bus set start again with that many ports.
    // Call it before giving user names and before opening the window.
    static void useInputs(int32_t n)
    {
        engine_input_ports = n;
        host_busses->reset();
    }
    // Null when the device does not answer 1 or no such window is found. A second call while the
    // window is open gives the same window.
    ORBInputWindow* open()
    {
        if (device->openEditor(kInputWindow) != 1) return nullptr;
        flush();
        return dynamic_cast<ORBInputWindow*>(static_cast<CmObject*>(find_mixer_window("ORBInputWindow")));
    }
    static std::vector<ORBInputRow*> rows(ORBInputWindow* w)
    {
        std::vector<ORBInputRow*> out;
        collect(w, out);
        return out;
    }
    static void collect(UView* v, std::vector<ORBInputRow*>& out)
    {
        // The rows do not lie directly in the window, so the search goes down through other views.
        // It does not go into a row, and it keeps the subview order, which puts the first pair
        // first.
        for (UView* s = v->getFirstSubview(); s != nullptr; s = v->subviewAfter(s)) {
            if (auto* row = dynamic_cast<ORBInputRow*>(s)) out.push_back(row);
            else collect(s, out);
        }
    }
    static std::vector<std::string> labels(ORBInputRow* row)
    {
        std::vector<std::string> out;
        for (UView* s = row->getFirstSubview(); s != nullptr; s = row->subviewAfter(s))
            if (auto* label = dynamic_cast<ULabel*>(s)) out.emplace_back(label->getName().getText());
        return out;
    }
    static UScrollView* scrollOf(ORBInputWindow* w)
    {
        for (UView* s = w->getFirstSubview(); s != nullptr; s = w->subviewAfter(s))
            if (auto* scroll = dynamic_cast<UScrollView*>(s)) return scroll;
        return nullptr;
    }
    static UPoint client(UWindow* w)
    {
        UPoint size;
        w->getClientSize(size);
        return size;
    }
    static std::string textIn(UTextEdit* edit)
    {
        CmString text;
        edit->getValue()->getText(text);
        return text.getText();
    }
    void closeWindow(ORBInputWindow* w)
    {
        w->close();
        // Closing is finished only after the messages have run and the flush is done; until then a
        // search could still find the window.
        ASSERT_TRUE(plat::win::pump_until_idle());
        flush();
    }

    void (*saved_)(const char*) = nullptr;
};

TEST_F(InputWindowTest, OneRowPerWholePairAndTheWindowOpensOnce)
{
    struct Case {
        int32_t inputs;
        size_t rows;
    };
    // An odd input has no partner and gets no row: 3 inputs make one pair and 1 input makes none,
    // though the window still opens.
    for (const Case& c : {Case{3, 1}, Case{4, 2}, Case{1, 0}}) {
        useInputs(c.inputs);
        ORBInputWindow* w = open();
        ASSERT_NE(w, nullptr) << c.inputs;
        EXPECT_STREQ(w->getName().getText(), "ORB Inputs");
        EXPECT_EQ(w->inputCount(), c.inputs);
        const std::vector<ORBInputRow*> r = rows(w);
        ASSERT_EQ(r.size(), c.rows) << c.inputs << " inputs";
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i]->firstInput(), int32_t(2 * i));
            // Rows are 38 high without gaps, so the second one covers inputs 2 and 3 and runs from
            // 38 to 76.
            EXPECT_EQ(r[i]->getFrame(), URect(0, int32_t(38 * i), 372, int32_t(38 * (i + 1))));
        }
        const int32_t width = 372 + the_scheme->metric(6);
        URect limits;
        w->getSizeLimits(limits);
        // The limits hold the smallest size in left and top and the largest in right and bottom.
        // The width is fixed, and the height runs from 28, with no row in view, to all rows: 28 +
        // 38 * 2 = 104 for four inputs.
        EXPECT_EQ(limits, URect(width, 28, width, 28 + 38 * int32_t(c.rows)));
        // The classic window layer keeps a window one pixel inside its largest size.
        EXPECT_EQ(client(w), UPoint(width - 1, 28 + 38 * int32_t(c.rows) - 1));
        EXPECT_EQ(device->openEditor(kInputWindow), 1);
        EXPECT_EQ(open(), w) << "the open window is brought forward";
        closeWindow(w);
        EXPECT_EQ(find_mixer_window("ORBInputWindow"), nullptr);
    }
}

TEST_F(InputWindowTest, ManyInputsEndAtTheBottomOfTheScreenAndScrollByRows)
{
    // Without names the driver calls every port "Out", which is enough here as only the number of
    // rows matters.
    input_names.clear();
    useInputs(AHostBusses::kPorts);
    ORBInputWindow* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rows(w).size(), 64u);
    UPoint at;
    w->getPosition(at);
    // A precondition of the test: all rows would need 28 + 2432 = 2460 pixels. On a taller screen
    // the window would not be cut and the next check would mean nothing.
    ASSERT_GT(28 + 38 * 64, gDesktop->getScreenRect().bottom - at.y) << "the rows are taller than the screen";
    EXPECT_EQ(client(w).y, gDesktop->getScreenRect().bottom - at.y);
    UScrollView* scroll = scrollOf(w);
    ASSERT_NE(scroll, nullptr);
    // The scroll step equals the row height, so one step moves by a whole row.
    EXPECT_EQ(scroll->getVerticalUnit(), 38);
    EXPECT_NE(scroll->getVerticalBar(), nullptr);
    closeWindow(w);
}

TEST_F(InputWindowTest, DriverNamesThatAreAlikeAreCountedAndUserNamesShowInTheFields)
{
    useInputs(4);
    input_names = {"Line", "Line", "Mic", "Spdif"};
    // Inputs are counted from 0 across the pairs, so input 2 is the first field of the second row.
    host_busses->setInputUserName(2, "Vocal");
    ORBInputWindow* w = open();
    ASSERT_NE(w, nullptr);
    const std::vector<ORBInputRow*> r = rows(w);
    ASSERT_EQ(r.size(), 2u);
    // Only names that occur more than once get a number; "Mic" and "Spdif" stay as the driver
    // gives them.
    EXPECT_EQ(labels(r[0]), (std::vector<std::string>{"Line 1", "Line 2"}));
    EXPECT_EQ(labels(r[1]), (std::vector<std::string>{"Mic", "Spdif"}));
    EXPECT_EQ(textIn(r[1]->nameEdit(0)), "Vocal");
    // An input without a user name shows a default made of pair and side: input 3 is the right
    // side of pair 2.
    EXPECT_EQ(textIn(r[1]->nameEdit(1)), "IN 2 R");
    closeWindow(w);
}

TEST_F(InputWindowTest, ANameTypedInAFieldGoesToTheBusSetButAnEmptyOneDoesNot)
{
    ORBInputWindow* w = open();
    ASSERT_NE(w, nullptr);
    ORBInputRow* row = rows(w).at(0);
    clickAndType(row->nameEdit(1), "Guitar", plat::win::Vk::Return);
    char name[80] = {};
    host_busses->inputUserName(1, name);
    EXPECT_STREQ(name, "Guitar");
    // Set on the value directly, without typing. The bus set must keep "Guitar", so an empty text
    // does not remove a name.
    row->nameEdit(1)->getValue()->setText("");
    flush();
    host_busses->inputUserName(1, name);
    EXPECT_STREQ(name, "Guitar");
    host_busses->inputUserName(0, name);
    EXPECT_STREQ(name, "IN 1 L") << "the other input keeps its name";
    closeWindow(w);
}

TEST_F(InputWindowTest, ThePairSwitchTurnsThePairOnAndOffAndARefusalLeavesItAsItIs)
{
    useInputs(4);
    ORBInputWindow* w = open();
    ASSERT_NE(w, nullptr);
    ORBInputRow* second = rows(w).at(1);
    UValue* on = second->pairSwitch()->getValue();
    EXPECT_EQ(on->getValue(), 0);
    // After the reset the first pair is on and the others wait to be switched on.
    EXPECT_EQ(rows(w).at(0)->pairSwitch()->getValue()->getValue(), 1);
    Watcher watcher;
    // The watcher lives on the stack, so it is taken off the value again before the test ends; the
    // value would otherwise keep a dependent that is gone.
    value(0, kInputId).addDependent(&watcher);

    // While a channel records the bus set refuses: the switch shows the pair still off.
    record_state.recording.set(3);
    click(screenOf(second->pairSwitch(), 10, 10));
    flush();
    EXPECT_EQ(on->getValue(), 0);
    EXPECT_FALSE(host_busses->isInputPortActive(2));
    ASSERT_EQ(warnings.size(), 1u) << "one message for the refusal";
    // The count may be above one, so only the lower limit is checked.
    EXPECT_GE(watcher.seen, 1) << "the strips' input choices are told even so";
    record_state.recording.clearAll();

    click(screenOf(second->pairSwitch(), 10, 10));
    flush();
    EXPECT_EQ(on->getValue(), 1);
    EXPECT_TRUE(host_busses->isInputPortActive(2));
    EXPECT_TRUE(host_busses->isInputPortActive(3));
    // The value is an index from 0, so four active inputs give a maximum of 3, and with the second
    // pair off it falls back to 1.
    EXPECT_EQ(value(0, kInputId).getMax(), 3) << "four active inputs to choose from";

    click(screenOf(second->pairSwitch(), 10, 10));
    flush();
    EXPECT_EQ(on->getValue(), 0);
    EXPECT_FALSE(host_busses->isInputPortActive(2));
    EXPECT_EQ(value(0, kInputId).getMax(), 1);
    value(0, kInputId).removeDependent(&watcher);
    closeWindow(w);
}

TEST_F(InputWindowTest, ReturnClosesAndTheMovedWindowIsRememberedWhereItWent)
{
    ORBInputWindow* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->keyDown(UKeyStroke('x', 0, 0)));
    w->moveTo(UPoint(160, 120));
    UPoint at;
    w->getPosition(at);
    // Remembered on the move itself, while the window is still open. It is compared with the
    // position the window reports, not with the point that was asked for.
    EXPECT_EQ(ORBInputWindow::rememberedPosition(), at);
    EXPECT_TRUE(w->keyDown(UKeyStroke(0, 4, 0)));
    ASSERT_TRUE(plat::win::pump_until_idle());
    flush();
    EXPECT_EQ(find_mixer_window("ORBInputWindow"), nullptr);
    ORBInputWindow* again = open();
    ASSERT_NE(again, nullptr);
    UPoint reopened;
    again->getPosition(reopened);
    EXPECT_EQ(reopened, at);
    closeWindow(again);
}

TEST_F(InputWindowTest, TheClassRegistryMakesACompleteWindowAndAnEmptyRow)
{
    // The registry passes no arguments, so the window has to find the inputs by itself: the three
    // set by the fixture make one row.
    CmObject* made = gClassRegistry->newInstance("ORBInputWindow");
    auto* w = dynamic_cast<ORBInputWindow*>(made);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rows(w).size(), 1u);
    EXPECT_TRUE(w->isKindOf("GEditor"));
    closeWindow(w);
    CmObject* row = gClassRegistry->newInstance("ORBInputRow");
    auto* emptyRow = dynamic_cast<ORBInputRow*>(row);
    ASSERT_NE(emptyRow, nullptr);
    EXPECT_EQ(emptyRow->subviewCount(), 0);
    // The row was never put into a window, so no parent will free it and the test releases it.
    row->release();
}

}  // namespace
}  // namespace mixerwindowtest
