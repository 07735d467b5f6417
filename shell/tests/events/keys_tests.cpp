/*
 * Covers the path of a key press: record_message and extended_key_flag hold the raw key,
 * translate_key turns it into shared_key_code, and dispatch_key offers that code to the windows as
 * event 6. The order is modal dialog, modeless dialogs, transport keys, front document, and a
 * window that returns non-zero ends the search. The modifier polls and the text entry box are
 * tested here too. Key state is injected through the platform's input, so the tests pump before
 * they rely on it.
 */
#include <gtest/gtest.h>

#include "platform/win/codes.h"
#include "platform/win/input/input.h"
#include "platform/win/input/focus.h"
#include "shell/windows/keys.h"
#include "shell/devices/transport_window.h"
#include "shell/tests/events/shell_test_support.h"

namespace {

using namespace shelltest;
namespace win = plat::win;

void hold(uint16_t vk, bool down)
{
    win::InputEvent event;
    event.kind = down ? win::InputKind::KeyDown : win::InputKind::KeyUp;
    event.vk = vk;
    win::inject_input(event);
}

void setNumLock(bool on)
{
    uint8_t state[256];
    win::keyboard_state(state);
    // Bit 0 of an entry is the toggle state of a lock key, while bit 7 would mean that it is held
    // down. The table is read first so that the other 255 keys keep their state.
    state[win::Vk::NumLock] = on ? 1 : 0;
    win::set_keyboard_state(state);
}

class Keys : public ShellTest {
protected:
    // A key as the hook records it: the virtual key, a repeat count of 1, the extended flag.
    static void recordKey(uint16_t vk, bool extended)
    {
        record_message(frame_window, vk, 1 | (extended ? intptr_t(win::KeyData::Extended) : 0));
        // The extended flag travels twice, in the key data and in this variable, and the two have
        // to agree for the same key.
        extended_key_flag = extended ? 0x100 : 0;
    }
};

struct CodeCase {
    uint16_t vk;
    bool extended;
    bool numLock;
    bool shift;
    int16_t code;
};

TEST_F(Keys, TranslatesVirtualKeysIntoTheProgramsKeyCodes)
{
    // Keypad codes follow the digit: counted from 25517 for 0, Down (2) gives 25519 and Home (7)
    // gives 25524. The second group counts from 9191 in the same way, so Home with Shift gives
    // 9198 and Clear (5) gives 9196. Keypad Enter, 16397, is 13 plus 16384.
    const CodeCase cases[] = {
        {win::Vk::KeyA, false, false, false, 'A'},
        {win::Vk::Return, false, false, false, 13},
        {win::Vk::Return, true, false, false, 16397},    // keypad Enter
        {win::Vk::Next, true, false, false, 9106},       // Page Down of the navigation block
        {win::Vk::Divide, true, false, false, 9120},
        {win::Vk::Back, false, false, false, 9102},
        {win::Vk::Escape, false, false, false, 9101},
        {win::Vk::Multiply, false, false, false, 9116},
        {win::Vk::Add, false, false, false, 107},
        {win::Vk::Insert, false, false, false, 25517},   // keypad 0 without Num Lock
        {win::Vk::Numpad0 + 7, false, true, false, 25524},  // keypad 7, Num Lock on
        {win::Vk::Home, false, false, false, 25524},     // keypad 7, Num Lock off
        {win::Vk::Home, false, true, true, 9198},        // keypad 7 with Shift
        {win::Vk::Home, false, false, true, 9198},
        {win::Vk::Down, false, false, false, 25519},
        {win::Vk::Clear, false, true, false, 9196},
        {win::Vk::F4, false, false, false, win::Vk::F4},
    };
    for (const CodeCase& c : cases) {
        setNumLock(c.numLock);
        hold(win::Vk::Shift, c.shift);
        // Shift and Num Lock have to be in place before the translation, since the same virtual
        // key gives different codes with them.
        ASSERT_TRUE(win::pump_until_idle());
        recordKey(c.vk, c.extended);
        translate_key(true);
        EXPECT_EQ(shared_key_code, c.code) << "vk " << c.vk << " extended " << c.extended;
    }
    hold(win::Vk::Shift, false);
    // Without the extended tables the navigation block reads as the keypad.
    setNumLock(false);
    ASSERT_TRUE(win::pump_until_idle());
    recordKey(win::Vk::Next, true);
    translate_key(false);
    // Page Down is digit 3 on the keypad: 25517 + 3, in place of 9106 from the extended tables.
    EXPECT_EQ(shared_key_code, 25520);
}

TEST_F(Keys, OffersTheKeyToTheModalDialogThenTheModelessDialogsThenTheFrontDocument)
{
    ChildWindow* doc = document("Doc", 0, 0);
    ChildWindow* modeless = dialog("Panel", ChildWindow::kTemplateDialog, false);
    win::set_focus(frame_window);
    events.clear();
    // The panel refuses the key with 0, which is what lets it go on to the document.
    answers["Panel 6"] = 0;
    answers["Doc 6"] = 1;
    recordKey(win::Vk::KeyA, false);
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Panel 6", "Doc 6"}));
    EXPECT_EQ(event_args["Doc 6"], (std::vector<int16_t>{'A', 'A', 1, 0}));
    EXPECT_NE(doc->state & ChildWindow::kChanged, 0);
    (void)modeless;

    // A modal dialog that takes the key keeps it from everyone else.
    ChildWindow* modal = dialog("Modal", 0x10, true);
    events.clear();
    recordKey(win::Vk::KeyA, false);
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Modal 6"}));
    // One that refuses it but changes args[0] stops it as well.
    modal->handler = [](ChildWindow* w, int16_t event) -> int16_t {
        events.push_back(std::string(w->title) + " " + std::to_string(event));
        w->args[0] = 0;
        return 0;
    };
    events.clear();
    // Nothing is recorded anew: the key from the previous dispatch is still the current one.
    EXPECT_EQ(dispatch_key(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"Modal 6"}));
}

// With no transport window the transport's key handling still comes before the document
// window: an accelerator's command (Space's 9032, as the frame records it) goes there first,
// and what it declines reaches the document.
TEST_F(Keys, TheTransportKeysComeBeforeTheFrontDocument)
{
    document("Doc", 0, 0);
    win::set_focus(frame_window);
    static std::vector<int16_t> taken;
    taken.clear();
    TransportWindowLink link;
    link.transport_key = [](ChildWindow*) -> int16_t {
        // Logs each code offered, including declined ones, so the list shows that 'A' came by here
        // before it reached the document.
        taken.push_back(shared_key_code);
        return shared_key_code == 9032 ? 1 : 0;
    };
    set_transport_window_link(link);
    events.clear();
    answers["Doc 6"] = 1;
    // Laid out like the wParam of a command message: the command number in the low word, and 1 in
    // the high word to mark an accelerator.
    record_message(frame_window, 9032 | (1 << 16), 0);
    extended_key_flag = 0;
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_TRUE(events.empty());
    recordKey(win::Vk::KeyA, false);
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Doc 6"}));
    EXPECT_EQ(taken, (std::vector<int16_t>{9032, 'A'}));
    // The link is program-wide and its handler writes to this test's list, so it is taken out
    // again.
    set_transport_window_link({});
}

TEST_F(Keys, CtrlWithAnOrdinaryKeyIsLeftToTheAccelerators)
{
    document("Doc", 0, 0);
    win::set_focus(frame_window);
    hold(win::Vk::Control, true);
    ASSERT_TRUE(win::pump_until_idle());
    events.clear();
    recordKey('C', false);
    // A result of 0 means the key was not taken, which leaves Ctrl+C free for the accelerator
    // table. Codes such as 9106 are no ordinary characters and are dispatched even with Ctrl held.
    EXPECT_EQ(dispatch_key(), 0);
    EXPECT_TRUE(events.empty());
    recordKey(win::Vk::Next, true);  // Ctrl+Page Down: 9106
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Doc 6"}));
    EXPECT_EQ(event_args["Doc 6"][0], 9106);
    hold(win::Vk::Control, false);
    ASSERT_TRUE(win::pump_until_idle());
    // The dispatch that stopped at the accelerator test did not leave the guard set.
    events.clear();
    recordKey('C', false);
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Doc 6"}));
}

TEST_F(Keys, AKeyDuringADispatchGoesOnlyToTheFrontModalDialog)
{
    document("Doc", 0, 0);
    win::set_focus(frame_window);
    // Starts at -1, a value that shows the handler never ran, as distinct from an answer of 0 or
    // 1.
    static int16_t nested = -1;
    document_windows->handler = [](ChildWindow* w, int16_t event) -> int16_t {
        events.push_back(std::string(w->title) + " " + std::to_string(event));
        // This call comes while the outer dispatch is still running, so its guard is set and the
        // document is not entered a second time.
        if (event == 6)
            nested = dispatch_key();
        return 1;
    };
    events.clear();
    recordKey(win::Vk::KeyA, false);
    EXPECT_EQ(dispatch_key(), 1);
    EXPECT_EQ(nested, 1);  // no modal dialog: taken, and nobody saw it
    EXPECT_EQ(events, (std::vector<std::string>{"Doc 6"}));
}

TEST_F(Keys, WithAModalDialogOpenANestedKeyGoesToItAlone)
{
    document("Doc", 0, 0);
    ChildWindow* panel = dialog("Panel", ChildWindow::kTemplateDialog, false);
    ChildWindow* modal = dialog("Modal", 0x10, true);
    win::set_focus(frame_window);
    answers["Modal 6"] = 0;  // refused, args[0] left alone: the key goes on
    panel->handler = [](ChildWindow* w, int16_t event) -> int16_t {
        events.push_back(std::string(w->title) + " " + std::to_string(event));
        // The nested result becomes the panel's own answer.
        return dispatch_key();
    };
    (void)modal;
    events.clear();
    recordKey(win::Vk::KeyA, false);
    EXPECT_EQ(dispatch_key(), 0);
    // The first "Modal 6" is the outer dispatch and the second the nested one. Both are refused,
    // so the result is 0, and Doc sees no key event.
    EXPECT_EQ(events, (std::vector<std::string>{"Modal 6", "Panel 6", "Modal 6"}));
}

TEST_F(Keys, ModifierBitsAndHeldKeys)
{
    hold(win::Vk::Shift, true);
    hold(win::Vk::Control, true);
    hold(win::Vk::Prior, true);
    hold(win::Vk::Add, true);
    ASSERT_TRUE(win::pump_until_idle());
    key_modifiers = 0;
    EXPECT_EQ(poll_modifier_keys(), kModShift | kModCtrl);
    // Only the bits asked for are reported: Ctrl is held as well but is not in the mask, and Alt
    // is asked for but not held.
    EXPECT_EQ(modifier_keys_down(kModShift | kModAlt), kModShift);
    EXPECT_EQ(key_held(win::Vk::Prior), 1);
    EXPECT_EQ(page_key_held(), 1);
    EXPECT_EQ(plus_minus_held(), 1);
    // plus_minus_held leaves a button code behind as well as its result: 2 for the plus key and 1
    // for the minus key below.
    EXPECT_EQ(mouse_button_code, 2);
    hold(win::Vk::Add, false);
    hold(win::Vk::Subtract, true);
    hold(win::Vk::Prior, false);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(plus_minus_held(), 1);
    EXPECT_EQ(mouse_button_code, 1);
    EXPECT_EQ(page_key_held(), 0);
    // Alt from the context bit of the key-down being handled.
    key_modifiers = 0;
    current_message = int16_t(win::Msg::KeyDown);
    // Alt itself is not pressed here. poll_modifier_keys takes it from the context bit of the
    // recorded key data, while modifier_keys_down asks for the real key state and so answers 0.
    record_message(frame_window, 'X', intptr_t(win::KeyData::Context | 1));
    EXPECT_EQ(poll_modifier_keys() & kModAlt, kModAlt);
    EXPECT_EQ(modifier_keys_down(kModAlt), 0);
    current_message = 0;
}

TEST_F(Keys, AClickOutsideTheTextEntryBoxClosesItAndIsSwallowed)
{
    static bool running;
    running = true;   // the test ends it; a repeat starts with the box running again
    ShellEventLinks links{};
    links.text_entry_running = [] { return running; };
    set_shell_event_links(links);
    dialog("Entry", 0x10, true);
    // Same layout as the lParam of SetCursor: hit code in the low word, mouse message in the high
    // word.
    const auto hit = [](int code, uint32_t press) { return intptr_t(win::make_long(uint32_t(code), press)); };
    // Two calls that must leave the box open: a press inside the client area, and a mere move
    // outside it.
    EXPECT_EQ(text_entry_click(hit(win::Ht::Client, win::Msg::LButtonDown)), 0);
    EXPECT_EQ(text_entry_click(hit(win::Ht::Caption, win::Msg::MouseMove)), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(text_entry_click(hit(win::Ht::Caption, win::Msg::RButtonDown)), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Entry 1"}));
    EXPECT_EQ(event_args["Entry 1"][0], 1);
    running = false;
    // Once the box no longer runs, even a press on the caption is let through.
    EXPECT_EQ(text_entry_click(hit(win::Ht::Caption, win::Msg::LButtonDown)), 0);
}

}  // namespace
