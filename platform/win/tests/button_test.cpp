// The "BUTTON" class: the press, capture and release of a click, the space key, check boxes
// and radio groups, owner-draw requests, the default style and the classic look.

#include "platform/gfx/gfx.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/tests/controls_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Adds shorthand for asking a button its state and for counting its clicks. The counts come from
// what the parent window recorded, so they show what a program would be told and not what the
// button believes.
class ButtonTest : public ControlTest {
protected:
    uintptr_t state(WinId b) { return static_cast<uintptr_t>(send_message(b, Bm::GetState, 0, 0)); }
    uintptr_t check(WinId b) { return static_cast<uintptr_t>(send_message(b, Bm::GetCheck, 0, 0)); }
    size_t clicks(WinId b) {
        size_t n = 0;
        // The sender is compared as well as the code, so other buttons and the focus notifications
        // do not count. The total runs from the last clearing of commands_.
        for (const Command& c : commands_) n += c.from == b.v && c.code == Bn::Clicked;
        return n;
    }
};

TEST_F(ButtonTest, APressCapturesAndOnlyAReleaseInsideClicks) {
    struct Case {
        const char* name;
        Point release_at;  // client point of the button
        size_t clicks;
    };
    // The button is 80 x 24, so (79, 23) is its last pixel inside and (200, 12) lies beyond its
    // right edge. Every case is first dragged out, so "back inside" shows that returning arms the
    // click again.
    const Case cases[] = {{"inside", {40, 12}, 1}, {"outside", {200, 12}, 0}, {"back inside", {79, 23}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WinId b = make(kButtonClass, "OK", Bs::PushButton, 10, 10, 80, 24, 42);
        // The record outlives each round, so the commands of the previous button are dropped
        // before the count starts.
        commands_.clear();
        // The pointer has to be over the button before the press, since the press goes to the
        // window under it.
        script_move(soon(1), centre(b));
        script_button(soon(2), 1, true);
        ASSERT_TRUE(pump_until_idle());
        EXPECT_EQ(capture_window(), b);
        EXPECT_EQ(focus_window(), b);
        EXPECT_TRUE(state(b) & Bst::Pushed);

        // Dragging out shows the button released but keeps the capture.
        script_move(soon(1), at(b, 200, 12));
        ASSERT_TRUE(pump_until_idle());
        EXPECT_FALSE(state(b) & Bst::Pushed);
        EXPECT_EQ(capture_window(), b);

        // For "outside" this repeats the point the pointer is already at; the other two cases
        // bring it back over the button before the release.
        script_move(soon(1), at(b, c.release_at.x, c.release_at.y));
        script_button(soon(2), 1, false);
        ASSERT_TRUE(pump_until_idle());
        EXPECT_FALSE(capture_window());
        EXPECT_FALSE(state(b) & Bst::Pushed);
        ASSERT_EQ(clicks(b), c.clicks);
        if (c.clicks) {
            EXPECT_EQ(commands_.back(), (Command{42, Bn::Clicked, b.v}));
        }
        // make() puts new controls below the earlier ones, so a button left here would cover the
        // next round's button at the same place and take its mouse input.
        destroy_window(b);
    }
}

// Taking the capture away must end the press by itself. The pushed state is therefore checked
// before the mouse button comes up, and the later release over the button must not count as a
// click.
TEST_F(ButtonTest, LosingTheCaptureCancelsThePress) {
    const WinId b = make(kButtonClass, "OK", Bs::PushButton, 10, 10, 80, 24, 7);
    script_move(soon(1), centre(b));
    script_button(soon(2), 1, true);
    ASSERT_TRUE(pump_until_idle());
    ASSERT_EQ(capture_window(), b);
    // Giving the capture to the parent is what makes the button lose it; the release that follows
    // leaves no window holding it for the rest of the test.
    set_capture(parent_);
    release_capture();
    EXPECT_FALSE(state(b) & Bst::Pushed);
    script_button(soon(1), 1, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(clicks(b), 0u);
}

// Key down only shows the button pushed, and key up makes the click. The count stays at 1 through
// the second half because moving the focus away drops the press.
TEST_F(ButtonTest, SpacePressesOnKeyDownAndClicksOnKeyUp) {
    const WinId b = make(kButtonClass, "Go", Bs::PushButton, 10, 10, 80, 24, 9);
    set_focus(b);
    script_key(soon(1), Vk::Space, true);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_TRUE(state(b) & Bst::Pushed);
    EXPECT_EQ(clicks(b), 0u);
    script_key(soon(1), Vk::Space, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(state(b) & Bst::Pushed);
    EXPECT_EQ(clicks(b), 1u);

    // A press that loses the focus before the key comes up is no click.
    script_key(soon(1), Vk::Space, true);
    ASSERT_TRUE(pump_until_idle());
    // From here the key-up goes to the parent, so the button has to clear its pushed look on
    // losing the focus.
    set_focus(parent_);
    script_key(soon(1), Vk::Space, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(state(b) & Bst::Pushed);
    EXPECT_EQ(clicks(b), 1u);
}

TEST_F(ButtonTest, TheNotifyStyleReportsFocusAndDoubleClicks) {
    const WinId b = make(kButtonClass, "N", Bs::PushButton | Bs::Notify, 10, 10, 80, 24, 8);
    const WinId quiet = make(kButtonClass, "Q", Bs::PushButton, 10, 40, 80, 24, 9);
    // Each pair of clicks is about 100 apart, close enough to be taken as a double click, and both
    // buttons get the same treatment so that the style is the one difference that matters.
    script_click(soon(1), centre(b));
    script_click(soon(100), centre(b));
    script_click(soon(800), centre(quiet));
    script_click(soon(900), centre(quiet));
    ASSERT_TRUE(pump_until_idle());
    // The focus arrives with the press, hence before the first click is reported. The second click
    // on the notifying button gives a double click in place of another click, and its focus loss
    // comes when the quiet button is pressed. The quiet button's own focus change is not reported.
    const std::vector<Command> want = {
        {8, Bn::SetFocus, b.v},  {8, Bn::Clicked, b.v},   {8, Bn::DoubleClicked, b.v},
        {8, Bn::KillFocus, b.v}, {9, Bn::Clicked, quiet.v}, {9, Bn::Clicked, quiet.v},
    };
    EXPECT_EQ(commands_, want);  // without the style a double click is a second click
}

// The message runs the whole click inside the call, so the result is checked without pumping, and
// no capture may be left behind. The count staying at 1 shows that the disabled button ignored the
// second message.
TEST_F(ButtonTest, ClickMessageClicksAnEnabledButtonOnly) {
    const WinId b = make(kButtonClass, "Go", Bs::PushButton, 10, 10, 80, 24, 5);
    send_message(b, Bm::Click, 0, 0);
    EXPECT_EQ(clicks(b), 1u);
    EXPECT_FALSE(capture_window());
    enable_window(b, false);
    send_message(b, Bm::Click, 0, 0);
    EXPECT_EQ(clicks(b), 1u);
}

TEST_F(ButtonTest, CheckBoxesAndRadioButtonsKeepTheirCheck) {
    const WinId autobox = make(kButtonClass, "Auto", Bs::AutoCheckBox, 10, 10, 100, 20, 1);
    const WinId plain = make(kButtonClass, "Plain", Bs::CheckBox, 10, 40, 100, 20, 2);
    const WinId three = make(kButtonClass, "Three", Bs::AutoThreeState, 10, 70, 100, 20, 3);
    const WinId push = make(kButtonClass, "Push", Bs::PushButton, 10, 100, 100, 20, 4);
    // The first round takes both automatic boxes from unchecked to checked. The second takes the
    // two-state box back to unchecked but the three-state box on to indeterminate, which is where
    // the two styles part.
    for (int i = 0; i < 2; ++i) {
        for (WinId w : {autobox, plain, three}) {
            script_click(soon(1), centre(w));
            ASSERT_TRUE(pump_until_idle());
        }
        EXPECT_EQ(check(autobox), i == 0 ? Bst::Checked : Bst::Unchecked);
        EXPECT_EQ(check(plain), Bst::Unchecked);  // the program checks a plain box itself
        EXPECT_EQ(check(three), i == 0 ? Bst::Checked : Bst::Indeterminate);
    }
    EXPECT_EQ(clicks(autobox), 2u);
    EXPECT_EQ(clicks(plain), 2u);

    send_message(plain, Bm::SetCheck, Bst::Checked, 0);
    EXPECT_EQ(check(plain), Bst::Checked);
    send_message(plain, Bm::SetCheck, Bst::Indeterminate, 0);  // two-state boxes know no third state
    EXPECT_EQ(check(plain), Bst::Checked);
    // A push button has no check to keep, so the request is ignored and it still reads unchecked.
    send_message(push, Bm::SetCheck, Bst::Checked, 0);
    EXPECT_EQ(check(push), Bst::Unchecked);
    EXPECT_EQ(send_message(autobox, Msg::GetDlgCode, 0, 0), Dlgc::Button);
}

// A group runs from a button with the Group style up to the next one that has it, in z-order. Here
// A, B and C form one group and D starts another, which relies on make() placing each control
// below the one before.
TEST_F(ButtonTest, AnAutoRadioButtonClearsTheOthersOfItsGroup) {
    const WinId a = make(kButtonClass, "A", Bs::AutoRadioButton | Style::Group, 10, 10, 80, 20, 1);
    const WinId b = make(kButtonClass, "B", Bs::AutoRadioButton, 10, 35, 80, 20, 2);
    const WinId c = make(kButtonClass, "C", Bs::AutoRadioButton, 10, 60, 80, 20, 3);
    const WinId other = make(kButtonClass, "D", Bs::AutoRadioButton | Style::Group, 10, 85, 80, 20, 4);
    // A and D are both checked beforehand, so the click on C has one check to clear inside its
    // group and one outside it that must survive.
    send_message(a, Bm::SetCheck, Bst::Checked, 0);
    send_message(other, Bm::SetCheck, Bst::Checked, 0);
    script_click(soon(1), centre(c));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(check(a), Bst::Unchecked);
    EXPECT_EQ(check(b), Bst::Unchecked);
    EXPECT_EQ(check(c), Bst::Checked);
    EXPECT_EQ(check(other), Bst::Checked);  // another group
    // None of the buttons was made with the TabStop style, so the bit on C was set by the click:
    // the tab stop goes with the checked button of the group.
    EXPECT_TRUE(window_style(c) & Style::TabStop);
    EXPECT_FALSE(window_style(a) & Style::TabStop);
    EXPECT_EQ(send_message(c, Msg::GetDlgCode, 0, 0), Dlgc::Button | Dlgc::RadioButton);
}

TEST_F(ButtonTest, OwnerDrawRequestsFollowThePressAndTheFocus) {
    const WinId b = make(kButtonClass, "", Bs::OwnerDraw, 10, 10, 60, 30, 77);
    // Lets the first paint happen, so that its full draw request is on record and can be cleared
    // before the press.
    ASSERT_TRUE(pump_until_idle());
    ASSERT_FALSE(draws_.empty());
    const Rect r{0, 0, 60, 30};
    EXPECT_EQ(draws_.back(), (DrawRequest{Odt::Button, 77, Oda::DrawEntire, 0, r}));
    draws_.clear();

    script_move(soon(1), centre(b));
    script_button(soon(2), 1, true);
    script_button(soon(20), 1, false);
    ASSERT_TRUE(pump_until_idle());
    // The press brings the focus first and then the pushed look, so Select already carries the
    // Focus bit. The release sends Select again without Selected. No full redraw may appear
    // between them, as the whole list is compared.
    const std::vector<DrawRequest> want = {
        {Odt::Button, 77, Oda::Focus, Ods::Focus, r},
        {Odt::Button, 77, Oda::Select, Ods::Selected | Ods::Focus, r},
        {Odt::Button, 77, Oda::Select, Ods::Focus, r},
    };
    EXPECT_EQ(draws_, want);
    EXPECT_EQ(clicks(b), 1u);

    draws_.clear();
    // Nothing is pumped from here on, so these requests have to be sent from within the calls
    // themselves.
    send_message(b, Bm::SetState, 1, 0);
    send_message(b, Bm::SetState, 0, 0);
    enable_window(b, false);
    // Guards the indexing below. Disabling may send more than one request, so its result is read
    // from the last one, whose state must be exactly Disabled: the focus bit has to be gone too.
    ASSERT_GE(draws_.size(), 3u);
    EXPECT_EQ(draws_[0].action, Oda::Select);
    EXPECT_EQ(draws_[0].state, Ods::Selected | Ods::Focus);
    EXPECT_EQ(draws_[1].action, Oda::Select);
    EXPECT_EQ(draws_[1].state, Ods::Focus);
    EXPECT_EQ(draws_.back().action, Oda::DrawEntire);
    EXPECT_EQ(draws_.back().state, Ods::Disabled);
    EXPECT_EQ(send_message(b, Msg::GetDlgCode, 0, 0), Dlgc::Button);  // never made the default button
}

TEST_F(ButtonTest, SetStyleSwitchesTheDefaultFrameAtOnce) {
    const WinId b = make(kButtonClass, "OK", Bs::PushButton, 10, 10, 80, 24, 1);
    ASSERT_TRUE(pump_until_idle());
    // The default frame runs along the outer edge of the button, so its top left pixel is black
    // with the frame and another colour without it.
    const Point corner = at(b, 0, 0);
    const uint32_t black = 0x000000;
    EXPECT_NE(pixel(corner), black);
    EXPECT_EQ(send_message(b, Msg::GetDlgCode, 0, 0), Dlgc::Button | Dlgc::UndefPushButton);

    // The last argument asks for a redraw. The pixel is read straight after the call, without a
    // pump, so the drawing has to be done inside it.
    send_message(b, Bm::SetStyle, Bs::DefPushButton, 1);
    EXPECT_EQ(window_style(b) & Bs::TypeMask, Bs::DefPushButton);
    EXPECT_EQ(pixel(corner), black);  // drawn without waiting for WM_PAINT
    EXPECT_EQ(send_message(b, Msg::GetDlgCode, 0, 0), Dlgc::Button | Dlgc::DefPushButton);

    send_message(b, Bm::SetStyle, Bs::PushButton, 1);
    EXPECT_NE(pixel(corner), black);
    EXPECT_EQ(send_message(b, Msg::GetDlgCode, 0, 0), Dlgc::Button | Dlgc::UndefPushButton);
    // Changing the button type must replace the type bits alone and leave the other window style
    // bits, such as Visible, in place.
    EXPECT_TRUE(window_style(b) & Style::Visible);
}

TEST_F(ButtonTest, FontAndColourQuestionsGoThroughTheParent) {
    const WinId b = make(kButtonClass, "OK", Bs::PushButton, 10, 10, 80, 24, 1);
    const WinId box = make(kButtonClass, "Box", Bs::AutoCheckBox, 10, 40, 80, 24, 2);
    const plat::gfx::GdiId font = plat::gfx::font_create(plat::gfx::font_desc("MS Sans Serif", -11));
    send_message(b, Msg::SetFont, font.v, 0);
    EXPECT_EQ(send_message(b, Msg::GetFont, 0, 0), static_cast<intptr_t>(font.v));
    // The parent records colour questions only while a hook is set. This one gives no answer, so
    // the questions are noted and the default colours still apply.
    color_hook_ = [](WinId, uint32_t, uintptr_t, intptr_t) { return std::nullopt; };
    invalidate_rect(b, nullptr, true);
    // Paints this window at once, which fixes the order of the questions: the push button asks
    // with CtlColorBtn, then the check box with CtlColorStatic.
    update_window(b);
    invalidate_rect(box, nullptr, true);
    update_window(box);
    EXPECT_EQ(colour_asks_, (std::vector<uint32_t>{Msg::CtlColorBtn, Msg::CtlColorStatic}));
    // The button goes before its font, because it still refers to the font it was given.
    destroy_window(b);
    plat::gfx::object_delete(font);
}

// The parent destroys the button from inside the button's own click notification. When that call
// returns, the button's code is still running for a window that is gone, so it must not touch its
// state again.
TEST_F(ButtonTest, ADestroyingClickHandlerLeavesNoDanglingButton) {
    const WinId b = make(kButtonClass, "Close", Bs::AutoCheckBox, 10, 10, 80, 24, 3);
    // The handler keeps a copy of the window id, not a reference, and passes each message on by
    // giving no answer.
    on(parent_, [b](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::Command && high_word(wp) == Bn::Clicked) destroy_window(b);
        return std::nullopt;
    });
    script_click(soon(1), centre(b));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(is_window(b));
}

TEST_F(ButtonTest, ButtonsLookClassic) {
    make(kButtonClass, "Push", Bs::PushButton, 10, 10, 75, 23, 1);
    make(kButtonClass, "Default", Bs::DefPushButton, 95, 10, 75, 23, 2);
    const WinId dis = make(kButtonClass, "Disabled", Bs::PushButton, 180, 10, 75, 23, 3);
    const WinId box = make(kButtonClass, "Check", Bs::AutoCheckBox, 10, 45, 90, 20, 4);
    const WinId radio = make(kButtonClass, "Radio", Bs::AutoRadioButton, 110, 45, 90, 20, 5);
    make(kButtonClass, "Group", Bs::GroupBox, 10, 75, 270, 50, 6);
    const WinId pressed = make(kButtonClass, "Pressed", Bs::PushButton, 205, 45, 75, 23, 7);
    // The disabled, checked and pushed states are set before the pump, so the picture shows each
    // control in its final state.
    enable_window(dis, false);
    send_message(box, Bm::SetCheck, Bst::Checked, 0);
    send_message(radio, Bm::SetCheck, Bst::Checked, 0);
    send_message(pressed, Bm::SetState, 1, 0);
    ASSERT_TRUE(pump_until_idle());
    const Point o = client_to_screen(parent_, {0, 0});
    // The compared area starts at the parent's client origin and is 290 x 135. The group box
    // reaches furthest, to (280, 125), so a margin of 10 pixels is compared as well.
    expect_golden({o.x, o.y, o.x + 290, o.y + 135}, "button_looks.png");
}

// A 16 x 12 bitmap: a blue rectangle on the button face colour.
plat::gfx::GdiId framed_bitmap() {
    namespace gfx = plat::gfx;
    const gfx::GdiId bmp = gfx::bitmap_create(16, 12, 32);
    const gfx::DcId mem = gfx::dc_memory({});
    // The earlier bitmap is kept so it can be selected back before the context is deleted; the
    // returned bitmap is then no longer in use by a context.
    const gfx::GdiId old = gfx::select(mem, bmp);
    const gfx::GdiId blue = gfx::brush_solid(gfx::rgb(0, 0, 255));
    gfx::fill_rect(mem, {0, 0, 16, 12}, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnFace)));
    // Right and bottom edges are exclusive: blue covers columns 2 to 13 and rows 2 to 9, with a
    // two-pixel margin of face colour around it.
    gfx::fill_rect(mem, {2, 2, 14, 10}, blue);
    gfx::select(mem, old);
    gfx::dc_delete(mem);
    gfx::object_delete(blue);
    return bmp;
}

TEST_F(ButtonTest, IconAndBitmapButtonsShowTheirImageInPlaceOfTheText) {
    const plat::gfx::IconId icon = test_icon(plat::gfx::rgb(255, 0, 0), {3, 3, 13, 13});
    const plat::gfx::GdiId bmp = framed_bitmap();
    const WinId plain = make(kButtonClass, "Text", Bs::PushButton | Bs::Icon, 10, 10, 40, 30, 1);
    const WinId pressed = make(kButtonClass, "Text", Bs::PushButton | Bs::Icon, 60, 10, 40, 30, 2);
    const WinId dis = make(kButtonClass, "Text", Bs::PushButton | Bs::Icon, 110, 10, 40, 30, 3);
    const WinId bitmap = make(kButtonClass, "Text", Bs::PushButton | Bs::Bitmap, 160, 10, 40, 30, 4);
    const WinId bitmap_dis = make(kButtonClass, "Text", Bs::PushButton | Bs::Bitmap, 210, 10, 40, 30, 5);
    const WinId box = make(kButtonClass, "Text", Bs::AutoCheckBox | Bs::Icon, 10, 50, 60, 24, 6);
    const WinId left = make(kButtonClass, "Text", Bs::PushButton | Bs::Icon | Bs::Left | Bs::Top, 80, 50, 60, 30, 7);
    const WinId wrong = make(kButtonClass, "Text", Bs::PushButton | Bs::Bitmap, 150, 50, 40, 30, 8);
    // All these buttons are given the same icon, and the bitmap buttons share one bitmap. The test
    // keeps ownership and deletes each image once at the end.
    for (WinId b : {plain, pressed, dis, box, left})
        send_message(b, Bm::SetImage, Image::Icon, static_cast<intptr_t>(icon.v));
    for (WinId b : {bitmap, bitmap_dis}) send_message(b, Bm::SetImage, Image::Bitmap, static_cast<intptr_t>(bmp.v));
    // A bitmap button given an icon shows neither the icon nor its text.
    EXPECT_EQ(send_message(wrong, Bm::SetImage, Image::Icon, static_cast<intptr_t>(icon.v)), 0);
    // The image is stored although the button's style does not show it, so asking for it returns
    // the icon.
    EXPECT_EQ(send_message(wrong, Bm::GetImage, Image::Icon, 0), static_cast<intptr_t>(icon.v));
    EXPECT_EQ(send_message(wrong, Bm::SetImage, 7, 1), 0);  // no such kind: nothing changes
    EXPECT_EQ(send_message(wrong, Bm::GetImage, Image::Icon, 0), static_cast<intptr_t>(icon.v));
    send_message(pressed, Bm::SetState, 1, 0);
    enable_window(dis, false);
    enable_window(bitmap_dis, false);
    ASSERT_TRUE(pump_until_idle());

    // Pixels read back as 0xRRGGBB, so the icon drawn with rgb(255, 0, 0) compares equal to
    // 0xFF0000.
    const uint32_t red = 0xFF0000, blue = 0x0000FF, face = 0xC0C0C0, shadow = 0x808080, white = 0xFFFFFF;
    EXPECT_EQ(pixel(at(plain, 20, 15)), red);     // centred: the square covers 15..24, 10..19
    EXPECT_EQ(pixel(at(plain, 13, 15)), face);    // the icon's transparent part
    // Pressed, the square covers 16..25, 11..20. Point (25, 20) is red only with that shift, and
    // (15, 10), the corner of the unpressed square, is back to face colour.
    EXPECT_EQ(pixel(at(pressed, 25, 20)), red);   // moved down and right by one
    EXPECT_EQ(pixel(at(pressed, 15, 10)), face);
    EXPECT_EQ(pixel(at(dis, 20, 15)), shadow);    // embossed
    EXPECT_EQ(pixel(at(dis, 25, 20)), white);     // its highlight, one pixel down and right
    EXPECT_EQ(pixel(at(bitmap, 20, 15)), blue);
    EXPECT_EQ(pixel(at(bitmap_dis, 20, 15)), shadow);
    // The 16 x 12 bitmap is centred at (12, 9), so this point is its pixel (1, 1), inside the
    // margin. The disabled look must not turn the margin into shadow.
    EXPECT_EQ(pixel(at(bitmap_dis, 13, 10)), face);  // the face-coloured margin stays clear
    // Centred in 60 x 30, the square would start at (25, 10), so red at (8, 8) proves both the
    // left and the top alignment.
    EXPECT_EQ(pixel(at(left, 8, 8)), red);        // left and top in the face
    EXPECT_EQ(pixel(at(wrong, 20, 15)), face);
    const Point o = client_to_screen(parent_, {0, 0});
    expect_golden({o.x, o.y, o.x + 260, o.y + 90}, "button_images.png");
    // The windows are destroyed before the icon and the bitmap, since they still refer to them.
    for (WinId b : {plain, pressed, dis, bitmap, bitmap_dis, box, left, wrong}) destroy_window(b);
    plat::gfx::icon_delete(icon);
    plat::gfx::object_delete(bmp);
}

}  // namespace
}  // namespace wintest
