// Keyboard and mouse input: translation on the US keyboard, key data and key state, the
// keyboard hook, accelerators, double clicks, the wheel and mouse-move coalescing.

#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Follows input from key translation to the messages a window receives. The first tests call the
// translation functions directly with a key state array built by hand. The later ones inject
// events or script them on the timeline, run the message loop, and compare what the window's
// handler recorded in got_. Events change the hardware state at once but reach the key state and
// got_ when messages are taken, so the order of inject, pump and check matters. got_ keeps growing
// during a test, so it is cleared before messages are counted.
TEST(Keyboard, KeysTypeTheirCharactersWithShiftCapsAndCtrl) {
    struct Case {
        uint16_t vk;
        bool shift, caps, ctrl, alt;
        int expect;  // -1: no character
    };
    // Shift and Caps Lock cancel each other on letters, and Caps Lock leaves digits alone. Ctrl
    // turns letters into their place in the alphabet, so Ctrl+A gives 1 and Ctrl+Z gives 26, while
    // Ctrl with Alt types nothing.
    const Case cases[] = {
        {'A', false, false, false, false, 'a'},  {'A', true, false, false, false, 'A'},
        {'A', false, true, false, false, 'A'},   {'A', true, true, false, false, 'a'},
        {'A', false, false, true, false, 1},     {'Z', true, false, true, false, 26},
        {'A', false, false, false, true, 'a'},   {'A', false, false, true, true, -1},
        {'1', false, false, false, false, '1'},  {'1', true, false, false, false, '!'},
        {'1', false, true, false, false, '1'},   {'6', true, false, true, false, 30},
        {'9', true, false, false, false, '('},   {'0', true, false, false, false, ')'},
        {Vk::Oem1, true, false, false, false, ':'}, {Vk::Oem7, false, false, false, false, '\''},
        {Vk::Oem4, false, false, true, false, 27}, {Vk::OemMinus, true, false, true, false, 31},
        {Vk::OemMinus, false, false, true, false, -1}, {Vk::Oem3, true, false, false, false, '~'},
        {Vk::Space, false, false, false, false, ' '}, {Vk::Return, false, false, false, false, 13},
        {Vk::Return, false, false, true, false, 10}, {Vk::Back, false, false, true, false, 127},
        {Vk::Escape, false, false, false, false, 27}, {Vk::Tab, false, false, false, false, 9},
        {Vk::Numpad0 + 7, false, false, false, false, '7'}, {Vk::Divide, false, false, false, false, '/'},
        {Vk::Left, false, false, false, false, -1}, {Vk::F1, false, false, false, false, -1},
        {Vk::Shift, true, false, false, false, -1},
    };
    for (const Case& c : cases) {
        uint8_t state[256] = {};
        // A held key is marked by the high bit of its byte, a lock that is switched on by the low
        // bit. Caps Lock therefore needs 0x01, not 0x80.
        if (c.shift) state[Vk::Shift] = 0x80;
        if (c.caps) state[Vk::Capital] = 0x01;
        if (c.ctrl) state[Vk::Control] = 0x80;
        if (c.alt) state[Vk::Menu] = 0x80;
        char out[2] = {};
        // The return value is the number of characters written to out: 0 for a key or combination
        // that types nothing.
        const int n = to_ascii(c.vk, key_code(c.vk).scan, state, out);
        if (c.expect < 0) {
            EXPECT_EQ(n, 0) << "vk " << c.vk;
        } else {
            ASSERT_EQ(n, 1) << "vk " << c.vk;
            EXPECT_EQ(static_cast<unsigned char>(out[0]), c.expect) << "vk " << c.vk;
        }
    }
}

TEST(Keyboard, EveryPrintableCharacterHasAKeyThatTypesIt) {
    for (int c = 32; c < 127; ++c) {
        // The answer packs the key into the low byte and Shift into bit 0x100: 'A' comes back as
        // 0x141, which is key 0x41 with Shift. It is negative when no key fits.
        const int16_t k = key_for_char(static_cast<char>(c));
        ASSERT_GE(k, 0) << c;
        uint8_t state[256] = {};
        if (k & 0x100) state[Vk::Shift] = 0x80;
        char out[2] = {};
        // Scan code 0 is enough here, since the translation goes by the virtual key. The state
        // holds at most Shift, so a character that needed Ctrl or Alt would fail the test.
        ASSERT_EQ(to_ascii(static_cast<uint16_t>(k & 0xFF), 0, state, out), 1) << c;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), c);
    }
    EXPECT_EQ(key_for_char('\xE9'), -1);  // no key types an accented letter
}

TEST(Keyboard, ScanCodesFollowTheUsBoardAndNumLock) {
    EXPECT_EQ(key_code('A').scan, 0x1E);
    EXPECT_EQ(key_code(Vk::Home).scan, 0x47);
    EXPECT_TRUE(key_code(Vk::Home).extended);
    EXPECT_FALSE(key_code(Vk::Numpad0 + 7).extended);
    EXPECT_TRUE(key_code(Vk::RControl).extended);
    // Home and the 7 of the number pad share scan code 0x47. Without the extended flag, NumLock
    // decides between them; with it, the key is Home whatever NumLock says.
    EXPECT_EQ(vk_from_scan(0x47, false, true), Vk::Numpad0 + 7);
    EXPECT_EQ(vk_from_scan(0x47, false, false), Vk::Home);
    EXPECT_EQ(vk_from_scan(0x47, true, true), Vk::Home);
    EXPECT_EQ(vk_from_scan(0x1C, true, false), Vk::Return);
    EXPECT_EQ(vk_from_scan(0x36, false, false), Vk::RShift);
    // The pad's minus key has no second meaning, so it stays Subtract with NumLock off.
    EXPECT_EQ(vk_from_scan(0x4A, false, false), Vk::Subtract);
}

// Gives a test a window that takes double clicks and a record of the messages its procedure saw.
// Keyboard tests feed it through key(), mouse tests through the script or inject_input.
class InputTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        w_ = top("W", 100, 100, 300, 200, Style::OverlappedWindow | Style::Visible, kDblClass);
        ASSERT_TRUE(pump_until_idle());
        // Installed after the first pump so that the messages of creating and showing the window
        // stay out of got_. Returning nullopt leaves a message to its normal handling, so
        // recording does not change behaviour.
        on(w_, [this](WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            got_.push_back({w, msg, wp, lp, message_time(), message_pos()});
            return std::nullopt;
        });
    }
    // Puts the event straight into the input, without the script timeline. The scan code and
    // extended flag may be left out: the key data test expects 0x2A for Shift and the extended bit
    // for Home although neither is passed in.
    static void key(uint16_t vk, bool down, uint16_t scan = 0, bool extended = false) {
        InputEvent ev;
        ev.kind = down ? InputKind::KeyDown : InputKind::KeyUp;
        ev.vk = vk;
        ev.scan = scan;
        ev.extended = extended;
        inject_input(ev);
    }
    // Leaves out the character messages, which also come from key presses, so that the result
    // lines up one to one with injected presses and releases.
    std::vector<Message> key_messages() const {
        std::vector<Message> out;
        for (const Message& m : got_)
            if (m.id == Msg::KeyDown || m.id == Msg::KeyUp || m.id == Msg::SysKeyDown || m.id == Msg::SysKeyUp)
                out.push_back(m);
        return out;
    }
    // The dispatched messages of a range, as the window procedure saw them.
    std::vector<Message> of(uint32_t first, uint32_t last) const {
        std::vector<Message> out;
        // Both ends are included, so passing the same id twice picks out a single message.
        for (const Message& m : got_)
            if (m.id >= first && m.id <= last) out.push_back(m);
        return out;
    }
    WinId w_;
    std::vector<Message> got_;
};

TEST_F(InputTest, KeyMessagesCarryTheKeyDataBits) {
    key(Vk::Shift, true);
    key('A', true);
    key('A', true);  // auto-repeat
    key('A', false);
    key(Vk::Shift, false);
    key(Vk::Menu, true);
    key(Vk::F4 - 3, true);  // Alt+F1
    key(Vk::F4 - 3, false);
    key(Vk::Menu, false);
    key(Vk::Home, true);
    ASSERT_TRUE(pump_until_idle());
    const auto keys = key_messages();
    struct Expect {
        uint32_t msg;
        uint16_t vk;
        uint32_t data;
    };
    // The low word is the repeat count and bits 16 to 23 the scan code. Bit 24 marks an extended
    // key, bit 29 Alt held, bit 30 a key that was already down and bit 31 a release. The repeated
    // A is thus 0x401E0001 and its release 0xC01E0001. Alt's own release lacks bit 29 because Alt
    // is up by then.
    const Expect expect[] = {
        {Msg::KeyDown, Vk::Shift, 0x002A0001},   {Msg::KeyDown, 'A', 0x001E0001},
        {Msg::KeyDown, 'A', 0x401E0001},         {Msg::KeyUp, 'A', 0xC01E0001},
        {Msg::KeyUp, Vk::Shift, 0xC02A0001},     {Msg::SysKeyDown, Vk::Menu, 0x20380001},
        {Msg::SysKeyDown, Vk::F1, 0x203B0001},   {Msg::SysKeyUp, Vk::F1, 0xE03B0001},
        {Msg::SysKeyUp, Vk::Menu, 0xC0380001},   {Msg::KeyDown, Vk::Home, 0x01470001},
    };
    ASSERT_EQ(keys.size(), std::size(expect));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].id, expect[i].msg) << i;
        EXPECT_EQ(keys[i].wp, expect[i].vk) << i;
        EXPECT_EQ(static_cast<uint32_t>(keys[i].lp), expect[i].data) << i;
    }
    // Translation made characters of the presses: "A" with Shift; Alt+F1 types nothing.
    std::vector<Message> chars;
    for (const Message& m : got_)
        if (m.id == Msg::Char || m.id == Msg::SysChar) chars.push_back(m);
    // The first press and the auto-repeat of A make one character each; releases, Shift and Home
    // make none.
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wp, static_cast<uintptr_t>('A'));
    EXPECT_EQ(chars[1].wp, static_cast<uintptr_t>('A'));
}

TEST_F(InputTest, KeyStateFollowsTakenMessagesAndAsyncStateFollowsTheHardware) {
    EXPECT_EQ(async_key_state(Vk::Shift), 0);
    key(Vk::LShift, true);
    // Held and pressed since the last query; the query clears the low bit.
    EXPECT_EQ(static_cast<uint16_t>(async_key_state(Vk::Shift)), 0x8001);
    EXPECT_EQ(static_cast<uint16_t>(async_key_state(Vk::Shift)), 0x8000);
    // The results are signed 16-bit values, so a set high bit, meaning the key is down, makes them
    // negative. Pressing the left Shift also counts as the plain Shift but not as the right one.
    EXPECT_LT(async_key_state(Vk::LShift), 0);
    EXPECT_EQ(async_key_state(Vk::RShift), 0);
    // The key state changes only when the message is taken.
    EXPECT_GE(key_state(Vk::Shift), 0);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_LT(key_state(Vk::Shift), 0);
    EXPECT_LT(key_state(Vk::LShift), 0);
    key(Vk::LShift, false);
    // The release already shows in the async state, while the key state below still has Shift down
    // because the message waits in the queue.
    EXPECT_EQ(async_key_state(Vk::Shift), 0);
    EXPECT_LT(key_state(Vk::Shift), 0);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_GE(key_state(Vk::Shift), 0);
    // Caps Lock toggles on each press.
    EXPECT_EQ(key_state(Vk::Capital) & 1, 0);
    key(Vk::Capital, true);
    key(Vk::Capital, false);
    ASSERT_TRUE(pump_until_idle());
    // The low bit is the toggle: it stays set after the key is up, which is why the plain B
    // further down types a capital.
    EXPECT_EQ(key_state(Vk::Capital) & 1, 1);
    key('B', true);
    key('B', false);
    ASSERT_TRUE(pump_until_idle());
    ASSERT_FALSE(of(Msg::Char, Msg::Char).empty());
    EXPECT_EQ(of(Msg::Char, Msg::Char).back().wp, static_cast<uintptr_t>('B'));
    // set_keyboard_state sets the key state and the lock toggles.
    uint8_t state[256] = {};
    // The whole array replaces the state. Caps Lock was on, but its byte is 0 here, so it goes off
    // as NumLock goes on.
    state[Vk::NumLock] = 1;
    set_keyboard_state(state);
    EXPECT_EQ(key_state(Vk::NumLock) & 1, 1);
    EXPECT_EQ(key_state(Vk::Capital) & 1, 0);
}

TEST_F(InputTest, ScriptedTextArrivesAsCharacters) {
    // No key types \xE9, as the key_for_char test shows, yet scripted text must still deliver it
    // as a character in its place.
    script_text(soon(), "Hi, \xE9!");
    ASSERT_TRUE(pump_until_idle());
    std::string typed;
    for (const Message& m : of(Msg::Char, Msg::Char)) typed += static_cast<char>(m.wp);
    EXPECT_EQ(typed, "Hi, \xE9!");
}

std::vector<std::pair<int, uintptr_t>> g_inner_saw;
// Hooks are plain functions and cannot capture, so their handles and records live in globals. A
// hook hands its own handle to call_next_hook to reach the one installed before it.
HookId g_inner, g_outer;

// The newer hook: swallows F1 presses that are being taken, passes everything else on.
intptr_t outer_hook(int code, uintptr_t vk, intptr_t lp) {
    // The code test lets a mere peek pass, and the Transition bit is set on releases, so just the
    // taking of an F1 press is stopped. Without call_next_hook, inner_hook never hears of it.
    if (code == Hc::Action && vk == Vk::F1 && !(static_cast<uint32_t>(lp) & KeyData::Transition)) return 1;
    return call_next_hook(g_outer, code, vk, lp);
}

intptr_t inner_hook(int code, uintptr_t vk, intptr_t lp) {
    g_inner_saw.push_back({code, vk});
    return call_next_hook(g_inner, code, vk, lp);
}

TEST_F(InputTest, TheKeyboardHookSeesKeysBeforeRetrievalAndMaySwallowThem) {
    g_inner_saw.clear();
    g_inner = set_hook(HookKind::Keyboard, inner_hook);
    // Installed last, so it runs first and can keep a key from inner_hook.
    g_outer = set_hook(HookKind::Keyboard, outer_hook);
    ASSERT_TRUE(g_inner && g_outer);
    key('K', true);
    Message m;
    // The same key goes through the hooks twice: a peek that leaves it in the queue reports
    // Hc::NoRemove, and the one that takes it reports Hc::Action.
    ASSERT_TRUE(peek_message(m, {}, Msg::KeyFirst, Msg::KeyLast, Pm::NoRemove));
    ASSERT_TRUE(peek_message(m, {}, Msg::KeyFirst, Msg::KeyLast, Pm::Remove));
    EXPECT_EQ(m.wp, static_cast<uintptr_t>('K'));
    key(Vk::F1, true);
    key(Vk::F1, false);
    ASSERT_TRUE(pump_until_idle());
    using P = std::pair<int, uintptr_t>;
    // F1 appears once, and that is its release: outer_hook stopped the press before inner_hook
    // could see it.
    EXPECT_EQ(g_inner_saw, (std::vector<P>{{Hc::NoRemove, 'K'}, {Hc::Action, 'K'}, {Hc::Action, Vk::F1}}));
    // The F1 press was swallowed (never dispatched), its release was not.
    const auto keys = key_messages();
    // K is missing too, because the test took it with peek_message and never dispatched it.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].id, Msg::KeyUp);
    EXPECT_EQ(keys[0].wp, Vk::F1);
    EXPECT_TRUE(unhook(g_outer));
    EXPECT_TRUE(unhook(g_inner));
    // With a handle that is no longer installed, passing a key on does nothing and answers 0.
    EXPECT_EQ(call_next_hook(g_inner, Hc::Action, 0, 0), 0);
}

TEST_F(InputTest, AcceleratorsTurnKeysIntoCommands) {
    namespace F = plat::res::AccelFlag;
    // Entries with VirtKey match the key itself and need exactly the listed modifiers, so
    // Ctrl+Shift+S gives 102 and not 101. Entries without it match the typed character: 'x' does
    // not fit the 'X' that Shift produces.
    const plat::res::Accelerator table[] = {
        {F::VirtKey | F::Control, 'S', 101},
        {F::VirtKey | F::Control | F::Shift, 'S', 102},
        {F::VirtKey, Vk::F1 + 4, 9001},
        {F::VirtKey | F::Alt, Vk::F4, Sc::Close},
        {0, 'x', 103},
        {F::Alt, 'q', 104},
    };
    std::vector<std::pair<uint32_t, uintptr_t>> commands;
    on(w_, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::Command || msg == Msg::SysCommand) {
            commands.push_back({msg, wp});
            // Answering here keeps Sc::Close from the default handling, which would close w_
            // before the remaining cases run.
            return 0;
        }
        return std::nullopt;
    });
    const auto run = [&] {
        Message m;
        while (peek_message(m, {}, 0, 0, Pm::Remove)) {
            // A key that became a command is neither translated nor dispatched. Character entries
            // need a second round: the press fails to match, translate_message queues its
            // character, and the next pass through the loop matches that.
            if (translate_accelerator(w_, table, m)) continue;
            translate_message(m);
            dispatch_message(m);
        }
    };
    struct Case {
        std::vector<uint16_t> held;
        uint16_t vk;
        std::pair<uint32_t, uintptr_t> expect;  // {0, 0}: no command
    };
    // The high word 1 in a Command tells that it came from an accelerator. The Alt+F4 entry
    // arrives as a SysCommand with the bare id instead.
    const Case cases[] = {
        {{Vk::Control}, 'S', {Msg::Command, make_long(101, 1)}},
        {{Vk::Control, Vk::Shift}, 'S', {Msg::Command, make_long(102, 1)}},
        {{}, 'S', {0, 0}},
        {{}, Vk::F1 + 4, {Msg::Command, make_long(9001, 1)}},
        {{Vk::Shift}, Vk::F1 + 4, {0, 0}},
        {{Vk::Menu}, Vk::F4, {Msg::SysCommand, Sc::Close}},
        {{}, 'X', {Msg::Command, make_long(103, 1)}},
        {{Vk::Shift}, 'X', {0, 0}},
        {{Vk::Menu}, 'Q', {Msg::Command, make_long(104, 1)}},
    };
    for (const Case& c : cases) {
        commands.clear();
        // Modifiers go down before the key and come up after it, so no case leaves a held key
        // behind for the next.
        for (uint16_t h : c.held) key(h, true);
        key(c.vk, true);
        key(c.vk, false);
        for (uint16_t h : c.held) key(h, false);
        run();
        if (c.expect.first == 0) {
            EXPECT_TRUE(commands.empty()) << "vk " << c.vk;
        } else {
            ASSERT_EQ(commands.size(), 1u) << "vk " << c.vk;
            EXPECT_EQ(commands[0], c.expect) << "vk " << c.vk;
        }
    }
}

class MouseTest : public InputTest {
protected:
    // Two presses of a button at times t and t + dt, the second dx, dy away, on the client
    // area; answers the message of the second press.
    uint32_t second_press(uint32_t dt, int dx, int dy, int button2 = 1) {
        got_.clear();
        const Point p{200, 200};
        const uint32_t t = soon();
        script_click(t, p, 1, 1);
        // The move has the same time as the press and is scripted first, so the cursor is in place
        // when the button goes down.
        script_move(t + dt, {p.x + dx, p.y + dy});
        script_button(t + dt, button2, true);
        script_button(t + dt + 1, button2, false);
        EXPECT_TRUE(pump_until_idle());
        const auto presses = of(Msg::LButtonDown, Msg::MButtonDblClk);
        std::vector<uint32_t> downs;
        // Ids run down, up, double click for one button after another. Counted from LButtonDown, a
        // remainder of 1 is a release and is dropped; 0 and 2 are presses.
        for (const Message& m : presses)
            if ((m.id - Msg::LButtonDown) % 3 != 1) downs.push_back(m.id);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this method
        // has one to return. After a wrong count the 0 below matches no expected message.
        EXPECT_EQ(downs.size(), 2u);
        plat::VirtualClock::instance().advance(1000);  // the next pair starts afresh
        return downs.size() == 2 ? downs[1] : 0;
    }
};

TEST_F(MouseTest, DoubleClicksNeedTheTimeTheBoxAndTheSameButton) {
    struct Case {
        uint32_t dt;
        int dx, dy, button;
        uint32_t expect;
    };
    // The limits include 500 ms but not 501. A distance of 2 pixels still counts and 3 does not,
    // on either axis. A second press of another button starts afresh.
    const Case cases[] = {
        {100, 0, 0, 1, Msg::LButtonDblClk}, {500, 0, 0, 1, Msg::LButtonDblClk}, {501, 0, 0, 1, Msg::LButtonDown},
        {100, 2, -2, 1, Msg::LButtonDblClk}, {100, 3, 0, 1, Msg::LButtonDown}, {100, 0, -3, 1, Msg::LButtonDown},
        {100, 0, 0, 2, Msg::RButtonDown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(second_press(c.dt, c.dx, c.dy, c.button), c.expect) << c.dt << " " << c.dx << " " << c.dy;
    // The time can be set; a class without DblClks gets two presses.
    set_double_click_time(50);
    EXPECT_EQ(second_press(100, 0, 0), static_cast<uint32_t>(Msg::LButtonDown));
    // Zero restores the default of 500 ms, which the plain window below then uses.
    set_double_click_time(0);
    EXPECT_EQ(double_click_time(), 500u);
    // Lies over w_ at the click point and uses the default class. Its two clicks are 50 ms apart,
    // well inside the limit, so the class alone decides that no double click is reported.
    const WinId plain = top("Plain", 150, 150, 300, 200);
    ASSERT_TRUE(pump_until_idle());
    std::vector<uint32_t> plain_msgs;
    on(plain, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg >= Msg::LButtonDown && msg <= Msg::LButtonDblClk) plain_msgs.push_back(msg);
        return std::nullopt;
    });
    const uint32_t t = soon();
    script_click(t, {200, 200}, 1, 1);
    script_click(t + 50, {200, 200}, 1, 1);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(plain_msgs, (std::vector<uint32_t>{Msg::LButtonDown, Msg::LButtonUp, Msg::LButtonDown, Msg::LButtonUp}));
}

TEST_F(MouseTest, MessageTimeAndPositionComeFromTheScript) {
    const uint32_t t = soon(20);
    script_click(t, {210, 220}, 1, 5);
    ASSERT_TRUE(pump_until_idle());
    const auto downs = of(Msg::LButtonDown, Msg::LButtonDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].time, t);
    EXPECT_EQ(downs[0].pt, (Point{210, 220}));
    // pt is in screen coordinates and lp in client ones. The client area starts 4 pixels in and 4
    // + 19 = 23 down from (100, 100), so (210, 220) becomes (106, 97).
    EXPECT_EQ(point_of(downs[0].lp), (Point{210 - 104, 220 - 123}));
    EXPECT_EQ(downs[0].wp, Mk::LButton);
    // The last argument of script_click is how long the button stays down.
    EXPECT_EQ(of(Msg::LButtonUp, Msg::LButtonUp).at(0).time, t + 5);
}

TEST_F(MouseTest, MovesCoalesceUntilTaken) {
    got_.clear();
    for (int i = 0; i < 5; ++i) {
        InputEvent ev;
        // The kind is left at its default, which is a mouse move.
        ev.pos = {150 + i, 150};
        inject_input(ev);
    }
    ASSERT_TRUE(pump_until_idle());
    const auto moves = of(Msg::MouseMove, Msg::MouseMove);
    // The five moves, x 150 to 154, collapse into one message that carries the last position,
    // because none was taken in between.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].pt, (Point{154, 150}));
    EXPECT_EQ(cursor_pos(), (Point{154, 150}));
}

TEST_F(MouseTest, TheReleasePositionStaysWhereTheButtonCameUp) {
    // A button event is always preceded by a move to the same point, so the press or release
    // happens where the cursor already is.
    const auto send = [](InputKind kind, Point at) {
        InputEvent ev;
        ev.kind = InputKind::MouseMove;
        ev.pos = at;
        inject_input(ev);
        if (kind != InputKind::MouseMove) {
            ev.kind = kind;
            ev.button = 1;
            inject_input(ev);
        }
    };
    send(InputKind::ButtonDown, {150, 150});
    send(InputKind::ButtonUp, {180, 160});
    send(InputKind::MouseMove, {400, 300});   // a move queued right behind the release
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(cursor_pos(), (Point{400, 300}));
    // By the time the release is handled, the cursor may have moved on. Code that needs the point
    // where a drag ended has to ask release_pos, since cursor_pos already answers (400, 300).
    EXPECT_EQ(release_pos(), (Point{180, 160}));
}

TEST_F(MouseTest, TheWheelGoesToTheFocusAndUpToTheParent) {
    const WinId kid = child(w_, 10, 10, 50, 50);
    set_focus(kid);
    // The child covers (114, 133) to (164, 183) on the screen, so the pointer is outside it and
    // the wheel can reach it through the focus alone.
    rest_cursor({300, 250});
    got_.clear();
    std::vector<uintptr_t> kid_wheel;
    on(kid, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::MouseWheel) kid_wheel.push_back(wp);
        return std::nullopt;
    });
    script_wheel(soon(), -kWheelDelta * 2);
    ASSERT_TRUE(pump_until_idle());
    ASSERT_EQ(kid_wheel.size(), 1u);
    // The high word is unsigned, so the cast is needed to get the sign back: two notches towards
    // the user are -240.
    EXPECT_EQ(static_cast<int16_t>(high_word(kid_wheel[0])), -240);
    const auto parent_wheel = of(Msg::MouseWheel, Msg::MouseWheel);
    ASSERT_EQ(parent_wheel.size(), 1u);  // passed on by the child's default procedure
    EXPECT_EQ(point_of(parent_wheel[0].lp), (Point{300, 250}));  // screen coordinates
}

TEST_F(MouseTest, SwappedButtonsExchangeMessagesButNotTheAsyncState) {
    set_swap_buttons(true);
    EXPECT_EQ(metric(Metric::SwapButton), 1);
    got_.clear();
    const uint32_t t = soon();
    script_move(t, {200, 200});
    script_button(t + 2, 1, true);
    // Moves the clock past the press without running the loop, so the async state is checked
    // before any message is taken. It names the physical button, the left one, while messages and
    // key state name the right.
    plat::VirtualClock::instance().advance(20);
    EXPECT_LT(async_key_state(Vk::LButton), 0);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(of(Msg::RButtonDown, Msg::RButtonDown).size(), 1u);
    EXPECT_TRUE(of(Msg::LButtonDown, Msg::LButtonDown).empty());
    EXPECT_LT(key_state(Vk::RButton), 0);
    // Released while the buttons are still swapped, so that press and release are mapped the same
    // way.
    script_button(soon(), 1, false);
    ASSERT_TRUE(pump_until_idle());
    set_swap_buttons(false);
}

TEST_F(MouseTest, ADisabledWindowGetsNoInput) {
    std::vector<intptr_t> setcursor;
    // Takes the place of the fixture's recorder: got_ now gets an empty entry per mouse message,
    // so the SetCursor that a disabled window still receives does not count as input.
    on(w_, [&](WinId, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::SetCursor) setcursor.push_back(lp);
        if (msg >= Msg::MouseFirst && msg <= Msg::MouseLast) got_.push_back({});
        return std::nullopt;
    });
    enable_window(w_, false);
    // Disabling the window that had the focus leaves no window with it.
    EXPECT_FALSE(focus_window());
    got_.clear();
    script_click(soon(), {200, 200});
    ASSERT_TRUE(pump_until_idle());
    EXPECT_TRUE(got_.empty());
    ASSERT_FALSE(setcursor.empty());
    // The low word of lp is the hit-test code. Ht::Error is negative, so the word has to be read
    // as signed.
    EXPECT_EQ(static_cast<int16_t>(low_word(static_cast<uintptr_t>(setcursor.back()))), Ht::Error);
    enable_window(w_, true);
    // The same click as before now arrives, which shows that the earlier silence came from the
    // disabled state and not from a click that missed.
    script_click(soon(), {200, 200});
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(got_.empty());
}

}  // namespace
}  // namespace wintest
