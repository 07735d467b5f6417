// The single-line "EDIT" class: typing, the limit, selection by keys and mouse, replacing,
// the notification order, colours, password and read-only modes, the clipboard and undo,
// the dialog protocol and subclassing.

#include <cstring>

#include "platform/win/windows/beep.h"
#include "platform/win/tests/controls_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Fields are built under the fixture's parent window and driven by scripted input. The input
// helpers script events slightly ahead of now and pump until idle, so their effects can be read
// when they return. commands_ keeps growing as the parent hears notifications, so tests clear it
// just before the step whose codes they compare.
class EditTest : public ControlTest {
protected:
    // The control id is fixed at 100. Tests that need a second field call make themselves with 101
    // upwards, so that the commands the parent hears can be told apart. EXPECT is used because the
    // ASSERT macros need a function that returns void.
    WinId edit(uint32_t style = Es::AutoHScroll, const char* text = "", int width = 150) {
        const WinId e = make(kEditClass, text, Style::Border | style, 10, 10, width, 22, 100);
        EXPECT_TRUE(e);
        return e;
    }
    static std::pair<uint32_t, uint32_t> sel(WinId e) {
        uint32_t a = 0, b = 0;
        // Both ends come back through the two pointers as full 32-bit values. The packed form of
        // the answer, with null pointers, is checked in SelectionByKeys.
        send_message(e, Em::GetSel, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
        return {a, b};
    }
    // A fatal assertion in a helper only leaves the helper. If the pump fails here, the calling
    // test still runs on with whatever text arrived.
    void type(const char* text) {
        script_text(soon(1), text);
        ASSERT_TRUE(pump_until_idle());
    }
    // Gives every event its own tick, with the modifiers pressed before the key and released after
    // it. Ctrl+Shift+Right becomes Shift down at t, Ctrl down at t+1, the key at t+2 and t+3, Ctrl
    // up at t+4 and Shift up at t+5. A modifier left down would change the meaning of the next
    // key.
    void key(uint16_t vk, bool shift = false, bool ctrl = false) {
        uint32_t t = soon(1);
        if (shift) script_key(t++, Vk::Shift, true);
        if (ctrl) script_key(t++, Vk::Control, true);
        script_key(t++, vk, true);
        script_key(t++, vk, false);
        if (ctrl) script_key(t++, Vk::Control, false);
        if (shift) script_key(t++, Vk::Shift, false);
        ASSERT_TRUE(pump_until_idle());
    }
    // Drops the id and the window so that a test can compare the order of codes alone. This suits
    // tests where one field notifies; with two fields, compare commands_ itself.
    std::vector<uint16_t> codes() const {
        std::vector<uint16_t> out;
        for (const Command& c : commands_) out.push_back(c.code);
        return out;
    }
};

TEST_F(EditTest, TypingInsertsAtTheCaretAndNotifiesUpdateBeforeChange) {
    const WinId e = edit();
    // Taking the focus sends a notification of its own, so it comes before the clear. Otherwise
    // the list of codes would start with En::SetFocus.
    set_focus(e);
    commands_.clear();
    type("ab");
    EXPECT_EQ(window_text(e), "ab");
    EXPECT_EQ(internal_window_text(e), "ab");
    // One pair for each character: two typed letters give Update, Change, Update, Change rather
    // than one pair for the whole run.
    EXPECT_EQ(codes(), (std::vector<uint16_t>{En::Update, En::Change, En::Update, En::Change}));
    EXPECT_EQ(commands_[0], (Command{100, En::Update, e.v}));
    // The caret stands at 2 behind "ab". Left moves it to 1, so the X lands between the letters.
    key(Vk::Left);
    type("X");
    EXPECT_EQ(window_text(e), "aXb");
    // From "aXb", Home and Delete take the a in front of the X, then End and Back take the b
    // behind it, which leaves "X".
    key(Vk::Home);
    key(Vk::Delete);
    key(Vk::End);
    key(Vk::Back);
    EXPECT_EQ(window_text(e), "X");
    EXPECT_EQ(send_message(e, Em::GetModify, 0, 0), 1);

    // Text set by the program starts unmodified with the caret at the start, and notifies too.
    commands_.clear();
    set_window_text(e, "fresh");
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{0, 0}));
    // The flag read 1 a few lines above, so 0 here shows that setting the text resets it and not
    // merely that it was never set.
    EXPECT_EQ(send_message(e, Em::GetModify, 0, 0), 0);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{En::Update, En::Change}));
}

TEST_F(EditTest, TheLimitStopsTypingWithABeepAndMaxText) {
    const WinId e = edit();
    EXPECT_EQ(send_message(e, Em::GetLimitText, 0, 0), static_cast<intptr_t>(kEditDefaultLimit));
    send_message(e, Em::LimitText, 3, 0);
    set_focus(e);
    clear_beeps();
    commands_.clear();
    // With a limit of 3, a, b and c go in and d is refused. That refusal accounts for the single
    // beep and for MaxText being the last code.
    type("abcd");
    EXPECT_EQ(window_text(e), "abc");
    EXPECT_EQ(beep_count(BeepType::Ok), 1u);
    EXPECT_EQ(codes().back(), En::MaxText);

    // The program's replacement is cut to the limit too, without a beep.
    send_message(e, Em::SetSel, 1, 2);
    // Replacing the b leaves two characters, so there is room for one more under the limit of 3.
    // Of "XYZ" only the X goes in, which gives "aXc".
    send_message(e, Em::ReplaceSel, 1, reinterpret_cast<intptr_t>("XYZ"));
    EXPECT_EQ(window_text(e), "aXc");
    // The count has not been cleared since the typing, so still 1 means that the cut replacement
    // added no beep.
    EXPECT_EQ(beep_count(BeepType::Ok), 1u);
    EXPECT_EQ(codes().back(), En::MaxText);

    // WM_SETTEXT is not limited; 0 lifts the limit to the largest.
    set_window_text(e, "longer than three");
    EXPECT_EQ(window_text(e), "longer than three");
    send_message(e, Em::LimitText, 0, 0);
    EXPECT_EQ(send_message(e, Em::GetLimitText, 0, 0), static_cast<intptr_t>(kEditMaxLimit));
}

TEST_F(EditTest, WithoutAutoScrollTheTextStopsAtTheRightEdge) {
    // Style 0 leaves out AutoHScroll, and the width of 40 pixels is too small for twenty w's.
    const WinId e = edit(0, "", 40);
    set_focus(e);
    commands_.clear();
    type("wwwwwwwwwwwwwwwwwwww");
    const std::string got = window_text(e);
    EXPECT_GT(got.size(), 0u);
    // The bounds are loose on purpose: how many letters fit depends on the font, but it must be
    // more than none and fewer than the twenty typed.
    EXPECT_LT(got.size(), 20u);
    EXPECT_EQ(codes().back(), En::MaxText);

    // A long paste keeps the part that fits, as typing does.
    set_window_text(e, "");
    set_text_clipboard(std::string(5000, 'w'));
    // MaxText is still in the list from the typing, and setting the text notifies too. Clearing
    // here makes the last code belong to the paste.
    commands_.clear();
    send_message(e, ClipMsg::Paste, 0, 0);
    EXPECT_EQ(window_text(e), got);
    EXPECT_EQ(codes().back(), En::MaxText);

    // With automatic scrolling the caret stays in view while the text runs on.
    const WinId s = make(kEditClass, "", Style::Border | Es::AutoHScroll, 10, 50, 40, 22, 101);
    set_focus(s);
    type("wwwwwwwwwwwwwwwwwwww");
    EXPECT_EQ(window_text(s).size(), 20u);
    // Index 20 is the position behind the last of the twenty characters, which is where the caret
    // stands after typing.
    const Point caret = point_of(send_message(s, Em::PosFromChar, 20, 0));
    EXPECT_LT(caret.x, client_rect(s).width());
    // For a single-line field this message answers the first visible character, not a line. A
    // value above 0 means that the text has scrolled left.
    EXPECT_GT(send_message(s, Em::GetFirstVisibleLine, 0, 0), 0);
}

TEST_F(EditTest, ShortTextsFollowTheAlignment) {
    const WinId left = edit(Es::AutoHScroll | Es::Left, "abc");
    const WinId centre_ = make(kEditClass, "abc", Style::Border | Es::AutoHScroll | Es::Center, 10, 40, 150, 22, 101);
    const WinId right = make(kEditClass, "abc", Style::Border | Es::AutoHScroll | Es::Right, 10, 70, 150, 22, 102);
    const auto x_of = [](WinId e, int i) { return point_of(send_message(e, Em::PosFromChar, static_cast<uintptr_t>(i), 0)).x; };
    // The text width is measured from the field itself, as the distance between the positions
    // before the first and behind the last character. No font metrics have to be written into the
    // test.
    const int width = x_of(left, 3) - x_of(left, 0);
    const int room = client_rect(left).width();
    EXPECT_EQ(x_of(left, 0), 1);
    EXPECT_NEAR(x_of(centre_, 0), (room - width) / 2, 2);
    EXPECT_NEAR(x_of(right, 3), room - 2, 1);
    // A point to the right of the text maps to 3, the position behind the last character of "abc".
    EXPECT_EQ(send_message(right, Em::CharFromPos, 0, pack_point({room - 1, 5})), 3);
}

// In "one two three" the words start at 0, 4 and 8 and the length is 13; the numbers below follow
// from that.
TEST_F(EditTest, SelectionByKeys) {
    const WinId e = edit(Es::AutoHScroll, "one two three");
    set_focus(e);
    using Sel = std::pair<uint32_t, uint32_t>;
    send_message(e, Em::SetSel, 0, 0);
    key(Vk::Right, true);
    key(Vk::Right, true);
    EXPECT_EQ(sel(e), (Sel{0, 2}));
    // The anchor stays at 0 from the first shifted key, so Shift+End only moves the other end,
    // from 2 to 13.
    key(Vk::End, true);
    EXPECT_EQ(sel(e), (Sel{0, 13}));
    key(Vk::Left);  // collapses to the start
    EXPECT_EQ(sel(e), (Sel{0, 0}));
    // Ctrl+Right goes to the start of the next word, past the space: from 0 to 4.
    key(Vk::Right, false, true);
    EXPECT_EQ(sel(e), (Sel{4, 4}));
    key(Vk::Right, true, true);
    EXPECT_EQ(sel(e), (Sel{4, 8}));
    // The anchor is 4 and the caret 8. The first step brings the caret back to 4 and empties the
    // selection; the second carries it to 0. The range is then 0 to 4, because GetSel answers the
    // smaller end first.
    key(Vk::Left, true, true);
    key(Vk::Left, true, true);
    EXPECT_EQ(sel(e), (Sel{0, 4}));

    // The dialog's select-all, and deselection that keeps the caret.
    send_message(e, Em::SetSel, 0, -1);
    EXPECT_EQ(sel(e), (Sel{0, 13}));
    send_message(e, Em::SetSel, -1, 0);
    EXPECT_EQ(sel(e), (Sel{13, 13}));
    // An end beyond the text is cut to its length, and the ends may come in either order: 99
    // becomes 13, and the pair is read back as 2 and 13.
    send_message(e, Em::SetSel, 99, 2);
    EXPECT_EQ(sel(e), (Sel{2, 13}));
    // With null pointers the answer carries the start in its low word and the end in its high
    // word.
    EXPECT_EQ(send_message(e, Em::GetSel, 0, 0), static_cast<intptr_t>(make_long(2, 13)));
}

TEST_F(EditTest, SelectionByTheMouse) {
    const WinId e = edit(Es::AutoHScroll, "alpha beta gamma");
    using Sel = std::pair<uint32_t, uint32_t>;
    const int y = 10;
    // In "alpha beta gamma" the word beta covers positions 6 to 10 and gamma 11 to 16. Asking the
    // field for the pixels keeps the drag right for whatever font is used.
    const Point b_start = point_of(send_message(e, Em::PosFromChar, 6, 0));
    const Point b_end = point_of(send_message(e, Em::PosFromChar, 10, 0));

    // Press before "beta", drag to its end: the word is selected and the focus taken.
    script_move(soon(1), at(e, b_start.x, y));
    // Button events carry no position, so the cursor has to be moved to the press point first. The
    // move at 5 comes while the button is down and stretches the selection.
    script_button(soon(2), 1, true);
    script_move(soon(5), at(e, b_end.x, y));
    script_button(soon(8), 1, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(focus_window(), e);
    EXPECT_EQ(sel(e), (Sel{6, 10}));
    // The field needs the mouse capture for the drag only; holding it after the release would keep
    // input from other windows.
    EXPECT_FALSE(capture_window());

    // A double click selects the word under the cursor.
    const Point g = point_of(send_message(e, Em::PosFromChar, 13, 0));
    // The two clicks are 100 apart so that they pair as a double click, and they start well after
    // the drag so that its press is not counted with them. Position 13 lies inside gamma, hence 11
    // to 16.
    script_click(soon(600), at(e, g.x, y));
    script_click(soon(700), at(e, g.x, y));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(sel(e), (Sel{11, 16}));
}

TEST_F(EditTest, ReplaceSelectionAndUndo) {
    const WinId e = edit(Es::AutoHScroll, "hello world");
    send_message(e, Em::SetSel, 6, 11);
    commands_.clear();
    // The 1 makes the replacement undoable. The caret ends behind the inserted text: start 6 plus
    // the five letters of "there" is 11, with nothing selected.
    send_message(e, Em::ReplaceSel, 1, reinterpret_cast<intptr_t>("there"));
    EXPECT_EQ(window_text(e), "hello there");
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{11, 11}));
    // Taking out the old word and putting in the new one counts as one change, so there is one
    // pair of codes and not two.
    EXPECT_EQ(codes(), (std::vector<uint16_t>{En::Update, En::Change}));
    EXPECT_EQ(send_message(e, Em::CanUndo, 0, 0), 1);
    send_message(e, ClipMsg::Undo, 0, 0);
    EXPECT_EQ(window_text(e), "hello world");
    send_message(e, Em::Undo, 0, 0);  // undoing the undo redoes
    EXPECT_EQ(window_text(e), "hello there");

    // Typed characters make one undo step.
    set_focus(e);
    send_message(e, Em::SetSel, 11, 11);
    type("!!!");
    EXPECT_EQ(window_text(e), "hello there!!!");
    // The key code of a letter is its capital in ASCII, so 'Z' can be passed as it is. One Ctrl+Z
    // takes back all three exclamation marks.
    key('Z', false, true);
    EXPECT_EQ(window_text(e), "hello there");

    // A replacement that cannot be undone clears the undo step.
    send_message(e, Em::ReplaceSel, 0, reinterpret_cast<intptr_t>("?"));
    EXPECT_EQ(send_message(e, Em::CanUndo, 0, 0), 0);

    char line[32] = {};
    const uint16_t size = sizeof line;
    // GetLine reads the buffer's size from its first two bytes, so it must be written there before
    // the call. It is copied with memcpy because a char array need not be aligned for a 16-bit
    // store.
    std::memcpy(line, &size, sizeof size);
    EXPECT_EQ(send_message(e, Em::GetLine, 0, reinterpret_cast<intptr_t>(line)), 12);
    // The string is built from the returned count of 12, since GetLine does not promise a
    // terminating null.
    EXPECT_EQ(std::string(line, 12), "hello there?");
}

TEST_F(EditTest, CutCopyPasteUseTheTextClipboard) {
    const WinId e = edit(Es::AutoHScroll, "copy me");
    set_focus(e);
    send_message(e, Em::SetSel, 0, 4);
    key('C', false, true);
    EXPECT_EQ(text_clipboard(), "copy");
    send_message(e, Em::SetSel, 7, 7);
    key('V', false, true);
    EXPECT_EQ(window_text(e), "copy mecopy");
    // The range 0 to 5 takes the space as well, so the clipboard gets "copy " and "mecopy" remains
    // with the caret at 0.
    send_message(e, Em::SetSel, 0, 5);
    key('X', false, true);
    EXPECT_EQ(text_clipboard(), "copy ");
    EXPECT_EQ(window_text(e), "mecopy");
    set_text_clipboard("one\r\ntwo");
    send_message(e, ClipMsg::Paste, 0, 0);
    // A single-line field takes a paste up to its first line break: "one" goes in at the caret and
    // "two" is dropped.
    EXPECT_EQ(window_text(e), "oneme" "copy");
    send_message(e, Em::SetSel, 0, 3);
    send_message(e, ClipMsg::Clear, 0, 0);
    EXPECT_EQ(window_text(e), "mecopy");
}

TEST_F(EditTest, PasswordFieldsShowStarsAndNeverCopy) {
    const WinId e = edit(Es::AutoHScroll | Es::Password, "secret");
    EXPECT_EQ(send_message(e, Em::GetPasswordChar, 0, 0), '*');
    // A known text goes on the clipboard first, so that a copy or cut that got through would show
    // as a change.
    set_text_clipboard("before");
    send_message(e, Em::SetSel, 0, -1);
    send_message(e, ClipMsg::Copy, 0, 0);
    send_message(e, ClipMsg::Cut, 0, 0);
    EXPECT_EQ(text_clipboard(), "before");
    EXPECT_EQ(window_text(e), "secret");
    ASSERT_TRUE(pump_until_idle());
    const Rect area = {window_rect(e).left, window_rect(e).top, window_rect(e).right, window_rect(e).bottom};
    // Six stars for the six letters of "secret", in a field of the same size and style. The
    // password field is fully selected and this one is not. They can match because a field without
    // the focus and without NoHideSel does not draw its selection.
    const WinId plain = make(kEditClass, "******", Style::Border | Es::AutoHScroll, 10, 40, 150, 22, 101);
    ASSERT_TRUE(pump_until_idle());
    // The password field looks exactly like a plain field holding stars.
    const Rect other = window_rect(plain);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            ASSERT_EQ(pixel({area.left + x, area.top + y}), pixel({other.left + x, other.top + y})) << x << "," << y;
    send_message(e, Em::SetPasswordChar, 0, 0);
    // Setting the password character to 0 also takes the style bit off, so the style and the shown
    // text stay in step.
    EXPECT_FALSE(window_style(e) & Es::Password);
}

TEST_F(EditTest, FiltersOfReadOnlyNumberAndCase) {
    // One row per filter: the extra style, what is typed, what must remain and how many beeps are
    // heard. Number refuses the a of "1a2" with one beep, while ReadOnly drops its input silently.
    struct Case {
        uint32_t style;
        const char* typed;
        const char* want;
        size_t beeps;
    };
    const Case cases[] = {
        {Es::ReadOnly, "abc", "", 0},
        {Es::Number, "1a2", "12", 1},
        {Es::UpperCase, "aBc", "ABC", 0},
        {Es::LowerCase, "aBc", "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const WinId e = edit(Es::AutoHScroll | c.style);
        set_focus(e);
        clear_beeps();
        type(c.typed);
        EXPECT_EQ(window_text(e), c.want);
        EXPECT_EQ(beep_count(BeepType::Ok), c.beeps);
        destroy_window(e);
    }
    const WinId e = edit(Es::AutoHScroll | Es::ReadOnly, "fixed");
    // The field is set up with a text and changed by messages rather than keys, so the refusal
    // must also hold when a program asks for the cut or the paste.
    send_message(e, Em::SetSel, 0, -1);
    send_message(e, ClipMsg::Cut, 0, 0);
    send_message(e, ClipMsg::Paste, 0, 0);
    EXPECT_EQ(window_text(e), "fixed");
    send_message(e, Em::SetReadOnly, 0, 0);
    EXPECT_FALSE(window_style(e) & Es::ReadOnly);
}

TEST_F(EditTest, ColoursComeFromTheParentByState) {
    // The brush belongs to the test. It is deleted at the end, after the window is destroyed,
    // because the field paints with it until then.
    const plat::gfx::GdiId yellow = plat::gfx::brush_solid(plat::gfx::rgb(255, 255, 0));
    // Plays the parent's answer to the colour question: wp carries the device context, where the
    // text colour is set, and the returned brush fills the background. It is installed before the
    // field exists so that the first painting already asks it.
    color_hook_ = [yellow](WinId, uint32_t, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        plat::gfx::set_text_color(plat::gfx::DcId{static_cast<uint32_t>(wp)}, plat::gfx::rgb(255, 0, 0));
        return static_cast<intptr_t>(yellow.v);
    };
    const WinId e = edit(Es::AutoHScroll, "text");
    ASSERT_TRUE(pump_until_idle());
    ASSERT_FALSE(colour_asks_.empty());
    EXPECT_EQ(colour_asks_.back(), Msg::CtlColorEdit);
    // The point lies near the right edge, where the short text does not reach, so it shows pure
    // background.
    EXPECT_EQ(pixel(at(e, client_rect(e).width() - 3, 3)), 0xFFFF00u);  // the parent's background
    bool red = false;
    const Rect r = client_rect(e);
    // Looks for one pixel of pure red in the first 40 columns, where the left-aligned text stands;
    // exact glyph shapes do not matter.
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < 40; ++x) red |= pixel(at(e, x, y)) == 0xFF0000u;
    EXPECT_TRUE(red);  // the parent's text colour

    colour_asks_.clear();
    send_message(e, Em::SetReadOnly, 1, 0);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(colour_asks_.back(), Msg::CtlColorStatic);
    // Read-only goes off before the field is disabled, so that the field is in one of the two
    // states and not in both.
    send_message(e, Em::SetReadOnly, 0, 0);
    enable_window(e, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(colour_asks_.back(), Msg::CtlColorStatic);
    destroy_window(e);
    plat::gfx::object_delete(yellow);
}

TEST_F(EditTest, FocusNotificationsAndTheHiddenSelection) {
    const WinId e = edit(Es::AutoHScroll, "selected");
    const WinId keep = make(kEditClass, "selected", Style::Border | Es::AutoHScroll | Es::NoHideSel, 10, 40, 150, 22, 101);
    send_message(e, Em::SetSel, 0, -1);
    send_message(keep, Em::SetSel, 0, -1);
    ASSERT_TRUE(pump_until_idle());
    const uint32_t highlight = plat::gfx::pixel_of(plat::gfx::sys_color(static_cast<int>(plat::gfx::SysColor::Highlight)));
    // Samples one pixel at the top left of the second letter. A small e has no ink that high, so
    // the pixel shows the highlight or the plain background.
    const auto highlighted = [&](WinId w) {
        const Point p = point_of(send_message(w, Em::PosFromChar, 1, 0));
        return pixel(at(w, p.x, p.y + 1)) == highlight;
    };
    EXPECT_FALSE(highlighted(e));
    EXPECT_TRUE(highlighted(keep));
    commands_.clear();
    set_focus(e);
    EXPECT_TRUE(highlighted(e));
    set_focus(keep);
    EXPECT_FALSE(highlighted(e));
    // The field losing the focus reports before the one gaining it. Whole commands are compared
    // here because two fields with different ids take part.
    EXPECT_EQ(commands_, (std::vector<Command>{{100, En::SetFocus, e.v},
                                               {100, En::KillFocus, e.v},
                                               {101, En::SetFocus, keep.v}}));
}

TEST_F(EditTest, DialogCodesLeaveEnterAndEscapeToTheDialog) {
    const WinId e = edit();
    const WinId ret = make(kEditClass, "", Es::AutoHScroll | Es::WantReturn, 10, 40, 100, 22, 101);
    const intptr_t base = Dlgc::WantChars | Dlgc::HasSetSel | Dlgc::WantArrows;
    Message enter;
    enter.id = Msg::KeyDown;
    enter.wp = Vk::Return;
    Message esc = enter;
    esc.wp = Vk::Escape;
    EXPECT_EQ(send_message(e, Msg::GetDlgCode, 0, 0), base);
    EXPECT_EQ(send_message(e, Msg::GetDlgCode, Vk::Return, reinterpret_cast<intptr_t>(&enter)), base);
    // The last parameter points to the key message being asked about, or is null for a general
    // question. A field with WantReturn adds WantMessage for Return alone; Escape stays with the
    // dialog.
    EXPECT_EQ(send_message(ret, Msg::GetDlgCode, Vk::Return, reinterpret_cast<intptr_t>(&enter)), base | Dlgc::WantMessage);
    EXPECT_EQ(send_message(ret, Msg::GetDlgCode, Vk::Escape, reinterpret_cast<intptr_t>(&esc)), base);

    // Enter and Escape typed into the field change nothing.
    set_focus(e);
    type("a");
    // No dialog loop handles these keys here, so the field itself must ignore them and not insert
    // them as control characters.
    key(Vk::Return);
    key(Vk::Escape);
    key(Vk::Tab);
    EXPECT_EQ(window_text(e), "a");
}

// A subclass that ends the edit on focus loss, as an in-place editor does.
WndProc g_original = nullptr;
int g_focus_losses = 0;
// Passes on whatever it does not swallow to the procedure it replaced. g_original must be set
// before the next message reaches the window, since this function calls through it.
intptr_t ending_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Counts and then falls through: the edit procedure must still see the message, or the parent
    // would get no En::KillFocus.
    if (msg == Msg::KillFocus) ++g_focus_losses;
    if (msg == Msg::Char && wp == '#') return 0;  // swallowed by the subclass
    return call_window_proc(g_original, w, msg, wp, lp);
}

TEST_F(EditTest, ASubclassChainsToTheEditProcedure) {
    const WinId e = edit();
    // The counter is a global and outlives the test, so it starts from 0 here.
    g_focus_losses = 0;
    g_original = set_window_proc(e, ending_proc);
    ASSERT_TRUE(g_original);
    set_focus(e);
    type("a#b");
    EXPECT_EQ(window_text(e), "ab");
    set_focus(parent_);
    EXPECT_EQ(g_focus_losses, 1);
    EXPECT_EQ(commands_.back(), (Command{100, En::KillFocus, e.v}));
    // The original procedure goes back before the fixture tears the window down, so ending_proc
    // takes no part in the destruction.
    set_window_proc(e, g_original);
}

TEST_F(EditTest, EditsLookClassic) {
    edit(Es::AutoHScroll, "Plain text");
    // NoHideSel is needed for the picture: no field has the focus, so the selection of the first
    // three letters would otherwise not be drawn.
    const WinId sel = make(kEditClass, "Selected", Style::Border | Es::AutoHScroll | Es::NoHideSel, 10, 40, 150, 22, 101);
    const WinId dis = make(kEditClass, "Disabled", Style::Border | Es::AutoHScroll, 10, 70, 150, 22, 102);
    make(kEditClass, "Right", Style::Border | Es::AutoHScroll | Es::Right, 10, 100, 150, 22, 103);
    make(kEditClass, "pass", Style::Border | Es::AutoHScroll | Es::Password, 10, 130, 150, 22, 104);
    send_message(sel, Em::SetSel, 0, 3);
    enable_window(dis, false);
    ASSERT_TRUE(pump_until_idle());
    const Point o = client_to_screen(parent_, {0, 0});
    // The area covers all five fields: the widest point is 10 + 150 = 160 and the lowest is 130 +
    // 22 = 152, inside 170 by 160. Another row needs a taller area and a new picture.
    expect_golden({o.x, o.y, o.x + 170, o.y + 160}, "edit_looks.png");
}

}  // namespace
}  // namespace wintest
