// The value entry field on the headless desktop: one step by kind and press position (wheel
// turns), auto-repeat and Ctrl drags with scripted buttons, typed entry through the text
// popup (texts that do not read keep the value), the changed function instead of drawing,
// the program-name and port choices, and the toolkit's value boxes. The time texts run on
// the real-time extension at 25 frames per second.

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"
#include "platform/win/menus/menu.h"
#include "shell/windows/keys.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/windows/pointer.h"
#include "shell/tests/drawing_fixture.h"
#include "shell/dialogs/text_popup.h"
#include "shell/dialogs/value_entry.h"
#include "shell/windows/window_procs.h"
#include "song/files/record_converters.h"
#include "song/model/records.h"

namespace value_entry_test {

namespace pw = plat::win;

// What the callbacks saw.
struct Seen {
    std::vector<std::string> texts;
    int before = 0;
    std::string name;
    std::string program;
};
Seen g_seen;

void note_changed(intptr_t, const char* text) { g_seen.texts.emplace_back(text); }
void note_before(intptr_t) { ++g_seen.before; }
void note_name(intptr_t, const char* text) { g_seen.name = text; }
void note_program(intptr_t, const char* text) { g_seen.program = text; }

class ValueEntryTest : public drawtest::DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        std::strcpy(client_.name, "VALU");
        key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        TM(51, 1);
        TM(27, 0);  // the fixed tempo
        TM(26, 120000);
        TM(24, 1);  // 25 frames per second
        record().displayOffset = 0;
        record().barOffset = 0;
        current_arrangement = -1;
        g_seen = Seen{};
        kept_port_lists_ = value_entry_port_lists;
        value_entry_port_lists = ValueEntryPortLists{};
        value_entry_framed = 0;
    }
    void TearDown() override
    {
        set_click_state(ClickState::Undecided);
        mouse_button_code = 0;
        value_entry_port_lists = kept_port_lists_;
        pw::script_clear();
        MEM(1, int(key_));
        DrawingTest::TearDown();
    }
    static TmTimeRecord& record() { return *reinterpret_cast<TmTimeRecord*>(TM(40)); }
    ValueEntryPortLists kept_port_lists_;
    static uint32_t soon(uint32_t ms) { return plat::clock_ms() + ms; }
    static pw::Point screen(int x, int y) { return {drawtest::kLeft + x, drawtest::kTop + y}; }

    // The field of every entry, in the window's coordinates.
    static ValueEntry entry(void* target, int16_t kind, int32_t minimum = 0, int32_t maximum = 1000000, int32_t step = 1)
    {
        ValueEntry e{};
        e.target = target;
        e.kind = kind;
        e.rect[0] = 10;
        e.rect[1] = 10;
        e.rect[2] = 150;
        e.rect[3] = 30;
        e.minimum = minimum;
        e.maximum = maximum;
        e.step = step;
        return e;
    }
    // The pointer moves to the press position, and the message there is the one handled.
    static void place_press(int x, int y = 20)
    {
        pw::script_move(soon(2), screen(x, y));
        ASSERT_TRUE(pw::pump_until_idle());
    }
    // One wheel turn at x (code 1 down, 2 up): a single step.
    static int16_t turn(ValueEntry& e, int16_t code, int x)
    {
        place_press(x);
        mouse_button_code = int16_t(code | kWheelButton);
        set_click_state(ClickState::Single);
        const int16_t result = edit_value(e);
        mouse_button_code = 0;
        return result;
    }
    // A double click at the field with the text typed and Return.
    static int16_t type(ValueEntry& e, const char* text, int x = 20)
    {
        place_press(x);
        if (text[0] != 0)
            pw::script_text(soon(5), text);
        pw::script_key(soon(40), pw::Vk::Return, true);
        pw::script_key(soon(42), pw::Vk::Return, false);
        set_click_state(ClickState::Double);
        return edit_value(e);
    }

    MemClient client_{};
    int16_t key_ = 0;
};

TEST_F(ValueEntryTest, OneStepByKindAndTheSubFieldThePressLandedOn)
{
    struct Case {
        int16_t kind;
        int32_t value;
        int32_t minimum, maximum, step;
        int16_t code;  // 1 down, 2 up
        int x;         // window x of the press (the field runs from 10 to 150)
        int32_t after;
        int16_t kind_after;
    };
    const int32_t bar = 1536;
    const Case cases[] = {
        {24, 0x0410, 0, 0, 0, 2, 140, 0x0410, 24},  // the denominator stays at 16 upward
        {24, 0x0402, 0, 0, 0, 1, 140, 0x0402, 24},  // and at 2 downward
        {24, 0x0404, 0, 0, 0, 2, 140, 0x0408, 24},  // doubled
        {23, 0x0404, 0, 0, 0, 2, 20, 0x0504, 23},   // the numerator by one
        {23, 0x1004, 0, 0, 0, 2, 20, 0x1004, 23},   // up to 16
        {21, 120000, 0, 0, 0, 2, 20, 121000, 21},   // left half: a whole beat per minute
        {21, 120000, 0, 0, 0, 2, 140, 120001, 22},  // right half: a thousandth
        {21, 250000, 0, 0, 0, 2, 20, 250000, 21},   // the tempo range
        {27, 500, -10000, 10000, 0, 1, 20, 400, 27},
        {27, 500, -10000, 10000, 0, 1, 140, 499, 27},
        {13, 2 * bar + 100, 0, 100 * bar, 0, 2, 20, 3 * bar, 13},  // a bar on, then the bar's start
        {14, 2 * bar + 100, 0, 100 * bar, 0, 2, 60, 2 * bar + 484, 14},
        {15, 2 * bar + 100, 0, 100 * bar, 0, 1, 140, 2 * bar + 99, 15},
        {8, 127, 0, 0, 0, 2, 20, 127, 8},   // 1..127 whatever the caller says
        {8, 1, 0, 0, 0, 1, 20, 1, 8},
        {25, -1, 0, 0, 0, 1, 20, -1, 25},   // -1..127
        {30, 7, 0, 0, 0, 2, 20, 7, 30},     // 0..7
        {5, 10, 0, 100, 7, 2, 20, 17, 5},   // the caller's step
        {5, 98, 0, 100, 7, 2, 20, 100, 5},  // and limits
    };
    for (const Case& c : cases) {
        int32_t value = c.value;
        ValueEntry e = entry(&value, c.kind, c.minimum, c.maximum, c.step);
        e.changed = note_changed;
        EXPECT_EQ(turn(e, c.code, c.x), 1);
        EXPECT_EQ(value, c.after) << "kind " << c.kind << " at " << c.x;
        EXPECT_EQ(e.kind, c.kind_after) << "kind " << c.kind << " at " << c.x;
    }
    // Byte and 16-bit kinds write only their width.
    int32_t wide = 0x12345600 | 20;
    ValueEntry note = entry(&wide, 7, 0, 127);
    note.changed = note_changed;
    turn(note, 2, 20);
    EXPECT_EQ(wide, 0x12345600 | 21);
    g_seen.texts.clear();
    turn(note, 2, 20);
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"A#-1"})) << "note 22 by its name";
}

TEST_F(ValueEntryTest, KindsOutsideTheRangeChangeNothing)
{
    for (int16_t kind : {int16_t(0), int16_t(32), int16_t(-1)}) {
        int32_t value = 5;
        ValueEntry e = entry(&value, kind);
        e.changed = note_changed;
        EXPECT_EQ(turn(e, 2, 20), 0) << kind;
        EXPECT_EQ(value, 5);
    }
    EXPECT_TRUE(g_seen.texts.empty());
}

TEST_F(ValueEntryTest, AWheelTurnStepsWithoutAskingForADoubleClick)
{
    int32_t value = 5;
    ValueEntry e = entry(&value, 5, 0, 10);
    e.changed = note_changed;
    place_press(20);
    // A click right after the turn is a click of its own, not the turn's second click.
    pw::post_message(window_, pw::Msg::LButtonDown, 0, pw::pack_point({20, 20}));
    mouse_button_code = 2 | kWheelButton;
    set_click_state(ClickState::Undecided);
    EXPECT_EQ(edit_value(e), 1);
    mouse_button_code = 0;
    EXPECT_EQ(value, 6);
    EXPECT_FALSE(text_popup_open());
    pw::Message m;
    EXPECT_TRUE(pw::peek_message(m, {}, pw::Msg::LButtonDown, pw::Msg::LButtonDown, pw::Pm::Remove)) << "still queued";
}

TEST_F(ValueEntryTest, TimesStepByTheirFieldAndAreStoredAsRealTimes)
{
    // A real time comes without its mark, and goes back with it; the hours field at the left.
    int32_t value = int32_t(0x80000000u | 2000);
    ValueEntry e = entry(&value, 16, 0, 0x3FFFFFFF);
    e.changed = note_changed;
    turn(e, 1, 10);
    EXPECT_EQ(e.kind, 16);
    EXPECT_EQ(value, int32_t(0x80000000u)) << "an hour down is held at the minimum";
    // Subframes of the fixed SMPTE width: 17-pixel fields from the centred text's start.
    value = int32_t(0x80000000u | 2000);
    place_press(149);
    mouse_button_code = 2 | kWheelButton;
    set_click_state(ClickState::Single);
    EXPECT_EQ(edit_smpte(e.rect, &value, note_changed, 0, 0, 0x3FFFFFFF, 0), 1);
    EXPECT_EQ(value, int32_t(0x80000000u | 2001));
    char expected[32] = {};
    ltosmp1(2001, expected);
    EXPECT_EQ(g_seen.texts.back(), expected);
    // With a tick format the step is the ticks a field covers at the value: a frame (80
    // subframes) is 80 / 1000 of a quarter at 120 bpm, a subframe at least one tick.
    std::vector<int32_t> steps;
    for (int x = 10; x < 150; ++x) {
        int32_t ticks = 3840;
        place_press(x);
        mouse_button_code = 2 | kWheelButton;
        set_click_state(ClickState::Single);
        edit_smpte(e.rect, &ticks, note_changed, 0, 0, 1000000, 2);
        if (steps.empty() || steps.back() != ticks - 3840)
            steps.push_back(ticks - 3840);
    }
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.back(), 1);
    EXPECT_NEAR(steps[steps.size() - 2], 384 * 80 / 1000, 1);
    EXPECT_NEAR(steps[steps.size() - 3], 384 * 2000 / 1000, 1) << "a second";
}

// Runs the scripted input until the buttons (and keys) the entry starts with are down.
void wait_for_buttons(int16_t buttons, bool shift = false)
{
    for (int i = 0; i < 100 && (read_buttons(0) != buttons || (key_held(pw::Vk::Shift) != 0) != shift); ++i)
        pw::pump_for(1);
    ASSERT_EQ(read_buttons(0), buttons);
}

TEST_F(ValueEntryTest, HoldingAButtonRepeatsShiftOrBothButtonsStepTen)
{
    // Steps at 0, 128, 240, 336, 416, 480, 528, 560 ms and every 32 ms after, while held.
    int32_t value = 0;
    ValueEntry e = entry(&value, 5, -100000, 100000);
    e.changed = note_changed;
    place_press(20);
    const uint32_t t = soon(1);
    pw::script_button(t, 2, true);   // the secondary button: up
    pw::script_button(t + 600, 2, false);
    wait_for_buttons(2);
    set_click_state(ClickState::Single);
    edit_value(e);
    EXPECT_GE(value, 2) << "repeated while held";
    EXPECT_LE(value, 12);
    EXPECT_EQ(read_buttons(0), 0) << "returns after the release";

    // Shift: ten at a time, the primary button down.
    value = 0;
    const uint32_t u = soon(1);
    pw::script_key(u, pw::Vk::Shift, true);
    pw::script_button(u + 1, 1, true);
    pw::script_button(u + 600, 1, false);
    pw::script_key(u + 900, pw::Vk::Shift, false);
    wait_for_buttons(1, true);
    edit_value(e);
    EXPECT_EQ(value % 10, 0);
    EXPECT_LE(value, -20);

    // Both buttons: ten at a time in the first button's direction, after its single step.
    value = 0;
    pw::script_button(soon(1), 2, true);
    wait_for_buttons(2);
    const uint32_t w = soon(50);
    pw::script_button(w, 1, true);
    pw::script_button(w + 1000, 1, false);
    pw::script_button(w + 1001, 2, false);
    edit_value(e);
    EXPECT_GE(value, 11);
    EXPECT_EQ((value - 1) % 10, 0) << "one single step, then tens";
}

TEST_F(ValueEntryTest, CtrlDragStepsByTravelFourPixelsForChannels)
{
    struct Case {
        int16_t kind;
        int32_t after;
    };
    for (const Case& c : {Case{10, 12}, Case{5, 14}}) {
        int32_t value = 10;
        ValueEntry e = entry(&value, c.kind, -1, 100);
        e.changed = note_changed;
        const uint32_t t = soon(1);
        pw::script_move(t, screen(20, 60));
        pw::script_key(t + 1, pw::Vk::Control, true);
        pw::script_button(t + 2, 1, true);
        ASSERT_TRUE(pw::pump_until_idle());
        const uint32_t m = soon(1);
        pw::script_move(m + 20, screen(20, 52));  // 8 pixels up
        pw::script_button(m + 200, 1, false);
        pw::script_key(m + 201, pw::Vk::Control, false);
        set_click_state(ClickState::Single);
        edit_value(e);
        EXPECT_EQ(value, c.after) << "kind " << c.kind;
    }
}

TEST_F(ValueEntryTest, TypedTextsByKindAndTextsThatDoNotReadKeepTheValue)
{
    const int32_t bar = 1536;
    struct Case {
        int16_t kind;
        int32_t value;
        const char* text;
        int32_t after;
    };
    const Case cases[] = {
        {21, 90000, "120.5", 120500},
        {21, 90000, "fast", 90000},
        {13, 2 * bar, "+1", 3 * bar},
        {13, 2 * bar, "-1", bar},
        {13, 2 * bar, "5", 4 * bar},
        {13, 2 * bar, "bar", 2 * bar},
        {5, 33, "abc", 33},
        {5, 33, "-12", -12},
        {5, 33, "99999999", 1000},   // the limits hold for typed values too
        {7, 10, "c3", 60},
        {7, 10, "x", 10},
        {10, 3, "Off", -1},
        {10, 3, "5", 4},
        {10, 3, "?", 3},
        {23, 0x0404, "3/8", 0x0308},
        {23, 0x0404, "7/5", 0x0404},
        {27, 0, "1.25", 125},
        {28, 0, "2.100", 2 * bar + 100},
        {16, 0, "00:00:02:00", 4001},   // two seconds in subframes, plus 1
        {16, 0, "later", 0},
    };
    for (const Case& c : cases) {
        int32_t value = c.value;
        ValueEntry e = entry(&value, c.kind, -1000, 1000);
        if (c.kind == 13 || c.kind == 16 || c.kind == 28)
            e.maximum = 1000000;
        if (c.kind == 7)
            e.maximum = 127;
        e.changed = note_changed;
        EXPECT_EQ(type(e, c.text), 1);
        const int32_t shown = c.kind == 16 ? (value & 0x7FFFFFFF) : c.kind == 7 || c.kind == 10 ? int8_t(value) : c.kind == 23 || c.kind == 27 ? int16_t(value) : value;
        EXPECT_EQ(shown, c.after) << "kind " << c.kind << " \"" << c.text << "\"";
        EXPECT_FALSE(text_popup_open());
    }
    // A typed time is a place on the song's time line, less the SMPTE offset; a relative one
    // is a distance, which the offset does not touch.
    record().displayOffset = 1000;
    int32_t time = 0;
    ValueEntry at = entry(&time, 16, 0, 1000000);
    at.changed = note_changed;
    type(at, "00:00:02:00");
    EXPECT_EQ(time & 0x7FFFFFFF, 4000 - 1000 + 1);
    at.kind = 16;
    type(at, "+00:00:01:00");
    EXPECT_EQ(time & 0x7FFFFFFF, 3001 + 2000);
    record().displayOffset = 0;

    // A tempo typed as 120.5, then a press on the right half: a thousandth more.
    int32_t tempo = 90000;
    ValueEntry e = entry(&tempo, 21);
    e.changed = note_changed;
    type(e, "120.5");
    e.kind = 21;
    turn(e, 2, 140);
    EXPECT_EQ(tempo, 120501);
}

TEST_F(ValueEntryTest, AnEmptyEntryCallsNothingAndWithoutChangedTheFieldIsDrawn)
{
    int32_t value = 42;
    ValueEntry e = entry(&value, 5);
    e.changed = note_changed;
    e.before_change = note_before;
    type(e, "");
    EXPECT_EQ(value, 42);
    EXPECT_EQ(g_seen.before, 0);
    EXPECT_TRUE(g_seen.texts.empty());

    // With a changed function nothing is drawn; without one the text is.
    auto inked = [] {
        int n = 0;
        for (int y = 10; y <= 30; ++y)
            for (int x = 10; x <= 150; ++x)
                n += at(x, y) != drawtest::kWhite;
        return n;
    };
    turn(e, 2, 20);
    EXPECT_EQ(value, 43);
    EXPECT_EQ(g_seen.before, 1);
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"43"}));
    EXPECT_EQ(inked(), 0);
    e.changed = nullptr;
    turn(e, 2, 20);
    EXPECT_GT(inked(), 10);
    // A framed field gets its frame one pixel outside.
    EXPECT_EQ(at(9, 20), drawtest::kWhite);
    value_entry_framed = 1;
    turn(e, 2, 20);
    EXPECT_NE(at(9, 20), drawtest::kWhite);
    EXPECT_EQ(value_entry_framed, 0) << "cleared after the entry";
}

TEST_F(ValueEntryTest, TextsProgramNamesAndPorts)
{
    // Kind 6: the popup opens at once over the buffer.
    char text[16] = "old";
    ValueEntry t = entry(text, 6);
    t.option = 10;
    t.changed = note_changed;
    pw::script_text(soon(5), "Lead");
    pw::script_key(soon(40), pw::Vk::Return, true);
    pw::script_key(soon(42), pw::Vk::Return, false);
    EXPECT_EQ(edit_value(t), 1);
    EXPECT_STREQ(text, "Lead");
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"Lead"}));

    // Kind 9 with a double click names the pair; kind 10 tells the name of its new value.
    ASSERT_EQ(init_program_names(), 1);
    clear_program_names();
    uint8_t program = 4, port = 2;
    ValueEntry names{};
    names.kind = 9;
    std::copy(t.rect, t.rect + 4, names.rect);
    names.program = &program;
    names.port = &port;
    names.changed = note_changed;
    place_press(20);
    pw::script_text(soon(5), "Strings");
    pw::script_key(soon(40), pw::Vk::Return, true);
    pw::script_key(soon(42), pw::Vk::Return, false);
    set_click_state(ClickState::Double);
    EXPECT_EQ(edit_value(names), 1);
    char stored[9] = {};
    ASSERT_EQ(get_program_name(4, 2, stored), 1);
    EXPECT_STREQ(stored, "Strings");
    int32_t channel = 3;
    ValueEntry c = entry(&channel, 10, 0, 15);
    c.port = &port;
    c.changed = note_changed;
    c.name_changed = note_name;
    turn(c, 2, 20);
    EXPECT_EQ(int8_t(channel), 4);
    EXPECT_EQ(g_seen.name, "Strings");
    free_program_names();

    // The port choice: cancelled without the port lists or by the menu, else the port moves.
    ValueEntry ports{};
    ports.kind = 12;
    ports.port = &port;
    ports.program = &program;
    ports.changed = note_changed;
    EXPECT_EQ(edit_value(ports), 0);
    static int16_t answer;
    static int16_t asked_kind;
    answer = -1;
    asked_kind = 99;
    value_entry_port_lists.choose_port = [](int16_t kind, int16_t, int16_t, int16_t) -> int16_t {
        asked_kind = kind;
        return answer;
    };
    value_entry_port_lists.port_name_text = [](int16_t, int16_t p, char* out) { std::snprintf(out, 16, "Port %d", p); };
    EXPECT_EQ(edit_value(ports), 0);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(asked_kind, 0);
    answer = 5;
    ports.kind = 11;
    EXPECT_EQ(edit_value(ports), 1);
    EXPECT_EQ(port, 5);
    EXPECT_EQ(asked_kind, -1);
    EXPECT_EQ(g_seen.texts.back(), "Port 5");
}

TEST_F(ValueEntryTest, TheToolkitsValueBoxesGetEveryChange)
{
    std::vector<int32_t> changes;
    ValueEntryRecord record;
    record.rect[0] = 10;
    record.rect[1] = 10;
    record.rect[2] = 150;
    record.rect[3] = 30;
    record.min = 0;
    record.max = 50;
    record.step = 1;
    record.value = 50;
    record.change = [&changes](int32_t v) { changes.push_back(v); };
    record.parse = [](const char* typed) { return text_to_int(typed) * 2; };
    place_press(20);
    mouse_button_code = 1 | kWheelButton;
    set_click_state(ClickState::Single);
    EXPECT_TRUE(edit_framework_value(record));
    mouse_button_code = 0;
    EXPECT_EQ(changes, (std::vector<int32_t>{49}));
    // Typed text goes through the value's own reading.
    place_press(20);
    pw::script_text(soon(5), "7");
    pw::script_key(soon(40), pw::Vk::Return, true);
    pw::script_key(soon(42), pw::Vk::Return, false);
    set_click_state(ClickState::Double);
    EXPECT_TRUE(edit_framework_value(record));
    EXPECT_EQ(changes.back(), 14);
    EXPECT_EQ(record.value, 14);
}

}  // namespace value_entry_test

namespace value_entry_test {

// The look: the value centred in the field in the control font and the list colours, the
// dialog fields' frame one pixel outside it, sunken after the entry.
TEST_F(ValueEntryTest, TheShownValueIsCentredAndAFramedFieldEndsSunken)
{
    int32_t value = 43;
    ValueEntry plain = entry(&value, 5, 0, 100);
    turn(plain, 2, 20);
    int32_t signature = 0x0404;
    ValueEntry framed = entry(&signature, 23);
    framed.rect[1] = 50;
    framed.rect[3] = 70;
    value_entry_framed = 1;
    turn(framed, 2, 20);
    expect_client_golden("value_entry_looks.png");
}

}  // namespace value_entry_test

namespace value_entry_test {

// The program-name menu over the shell's popup: a frame that runs the next scripted step
// whenever the open popup waits with its input used up.
std::deque<std::function<void()>>& menu_steps()
{
    static std::deque<std::function<void()>> steps;
    return steps;
}

intptr_t menu_frame_proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::EnterIdle && !menu_steps().empty() && pw::script_pending() == 0) {
        auto step = std::move(menu_steps().front());
        menu_steps().pop_front();
        step();
        return 0;
    }
    return pw::default_window_proc(w, msg, wp, lp);
}

class ProgramNameMenu : public ValueEntryTest {
protected:
    void SetUp() override
    {
        ValueEntryTest::SetUp();
        pw::ClassInfo c;
        c.name = "NameMenuFrame";
        c.proc = menu_frame_proc;
        ASSERT_NE(pw::register_class(c), 0);
        pw::CreateInfo info;
        info.class_name = "NameMenuFrame";
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.x = 300;
        info.y = 400;
        info.width = 300;
        info.height = 200;
        frame_window = pw::create_window(info);
        ASSERT_TRUE(frame_window);
        ASSERT_TRUE(pw::pump_until_idle());
        menu_steps().clear();
        ASSERT_EQ(init_program_names(), 1);
    }
    void TearDown() override
    {
        free_program_names();
        menu_steps().clear();
        pw::destroy_window(frame_window);
        frame_window = {};
        pw::unregister_class("NameMenuFrame");
        ValueEntryTest::TearDown();
    }
};

TEST_F(ProgramNameMenu, ASinglePressChoosesAStoredNameForProgramAndPort)
{
    ASSERT_EQ(set_program_name(1, 0, "Bass"), 1);
    ASSERT_EQ(set_program_name(4, 2, "Strings"), 1);
    uint8_t program = 4, port = 2;
    ValueEntry names{};
    names.kind = kValueProgramName;
    names.rect[0] = 10;
    names.rect[1] = 10;
    names.rect[2] = 150;
    names.rect[3] = 30;
    names.program = &program;
    names.port = &port;
    names.changed = note_changed;
    names.program_changed = note_program;
    std::vector<std::string> shown;
    menu_steps().push_back([&shown] {
        const pw::WinId popup = pw::find_window(pw::kMenuClass, "");
        ASSERT_TRUE(popup);
        const pw::MenuId menu{uint32_t(pw::window_long(popup, 0))};
        int bass = -1;
        for (int pos = 0; pos < pw::get_menu_item_count(menu); ++pos) {
            std::string text;
            pw::get_menu_string(menu, pos, &text, pw::Mf::ByPosition);
            const bool checked = (pw::get_menu_state(menu, uint32_t(pos), pw::Mf::ByPosition) & pw::Mf::Checked) != 0;
            shown.push_back(text + (checked ? " (checked)" : ""));
            if (text == "Bass")
                bass = pos;
        }
        ASSERT_GE(bass, 0);
        pw::Rect r{};
        ASSERT_TRUE(pw::get_menu_item_rect({}, menu, bass, &r));
        const plat::gfx::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const uint32_t t = plat::clock_ms();
        pw::script_move(t + 5, at);
        pw::script_click(t + 15, at);
    });
    set_click_state(ClickState::Single);
    EXPECT_EQ(edit_value(names), 1);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Bass", "Strings (checked)"})) << "the current pair is marked";
    EXPECT_EQ(program, 1);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"Bass"}));
    EXPECT_EQ(g_seen.program, "1");

    // Escape chooses nothing and changes nothing.
    menu_steps().push_back([] {
        const uint32_t t = plat::clock_ms();
        pw::script_key(t + 5, pw::Vk::Escape, true);
        pw::script_key(t + 6, pw::Vk::Escape, false);
    });
    g_seen.texts.clear();
    EXPECT_EQ(edit_value(names), 1);
    EXPECT_EQ(program, 1);
    EXPECT_TRUE(g_seen.texts.empty());
}

}  // namespace value_entry_test
