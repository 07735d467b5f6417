// The dialog items on a window of the layer with owner-drawn button controls: what each type
// draws (by pixels and a reference image), hidden items, the pressed toggling, the popup
// lists' selection, the presses that start or do not start the value entry and the popup,
// the default push button's tracking, labels and the dotted outline.

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/controls/button.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/event_links.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/start/main_loop.h"
#include "shell/commands/menus.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/tests/shell_fixture.h"
#include "shell/windows/window_procs.h"

namespace {

using namespace shellstart;
namespace pg = plat::gfx;

// The colour a control is filled with before a drawing is checked, so a pixel of any other colour
// was put there by the code under test. A test fills in an item table, makes controls whose ids
// match it, sends them draw requests as the system would, and then reads the screen, the flags of
// the items and the shared dialog_item_state. The table has to be in place before a request is
// sent, because drawing finds the item by the id of the control and also writes selections and
// flags back.
inline constexpr uint32_t kItemPaper = 0x4080C0;

// Answers 1 to whatever event it gets, so the window needs no behaviour of its own.
int16_t item_handler(ChildWindow* w, int16_t event)
{
    (void)w;
    (void)event;
    return 1;
}

uint32_t item_sys(pg::SysColor c) { return pg::sys_color(int(c)); }

// A stand-in for the frame as the owner of popup menus: runs the next scripted step whenever
// a menu waits with its input used up, counts the menu loops and hands owner-draw requests
// to the menus as the program's frame does.
class PopupOwnerScope {
public:
    PopupOwnerScope()
    {
        pw::ClassInfo c;
        c.name = kClass;
        c.proc = proc;
        EXPECT_NE(pw::register_class(c), 0);
        pw::CreateInfo info;
        info.class_name = kClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.x = 600;
        info.y = 500;
        info.width = 100;
        info.height = 60;
        window_ = pw::create_window(info);
        EXPECT_TRUE(window_);
        // Lets the messages of the new window pass before it becomes the frame, so they can't mix
        // with those of a menu.
        pw::pump_until_idle();
        kept_ = frame_window;
        frame_window = window_;
        // The counter and the steps are static and may still hold what an earlier scope left.
        reset();
    }
    ~PopupOwnerScope()
    {
        // The old frame comes back before the window is destroyed, so frame_window does not name a
        // dead window.
        frame_window = kept_;
        steps().clear();
        pw::destroy_window(window_);
        pw::unregister_class(kClass);
    }
    // A copy would restore the frame and destroy the window a second time.
    PopupOwnerScope(const PopupOwnerScope&) = delete;
    PopupOwnerScope& operator=(const PopupOwnerScope&) = delete;

    void reset()
    {
        steps().clear();
        loops() = 0;
    }
    // Steps run in the order they were added, at most one per idle message of a menu.
    void then(std::function<void()> f) { steps().push_back(std::move(f)); }
    int menu_loops() const { return loops(); }

    // The times count from the current clock: the pointer arrives at 5 ms and the click follows at
    // 15 ms, so the menu sees the move over the entry first.
    static void click(pg::Point p)
    {
        const uint32_t t = plat::clock_ms();
        pw::script_move(t + 5, p);
        pw::script_click(t + 15, p);
    }
    static void escape()
    {
        const uint32_t t = plat::clock_ms();
        pw::script_key(t + 5, pw::Vk::Escape, true);
        pw::script_key(t + 6, pw::Vk::Escape, false);
    }

private:
    static constexpr const char* kClass = "ItemPopupOwner";
    // Static because the window procedure has no object to reach them through. Two scopes alive at
    // once would therefore share their steps and their count.
    static std::deque<std::function<void()>>& steps()
    {
        static std::deque<std::function<void()>> s;
        return s;
    }
    static int& loops()
    {
        static int n = 0;
        return n;
    }
    static intptr_t proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        // Counts and goes on: the message still reaches the default procedure at the end.
        if (msg == pw::Msg::EnterMenuLoop)
            ++loops();
        // The idle message comes whenever the menu waits. The next step has to hold back until the
        // scripted input of the previous one is used up, or it would look at a menu that has not
        // yet reacted.
        if (msg == pw::Msg::EnterIdle && !steps().empty() && pw::script_pending() == 0) {
            // The step is taken out of the queue before it runs, so another idle message arriving
            // during the step can't start it again.
            auto step = std::move(steps().front());
            steps().pop_front();
            step();
            return 0;
        }
        if (msg == pw::Msg::MeasureItem || msg == pw::Msg::DrawItem)
            return owner_drawn_menu(msg, wp, lp);
        return pw::default_window_proc(w, msg, wp, lp);
    }
    pw::WinId window_;
    pw::WinId kept_;
};

class DialogItems : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        // Creating the frame is what sets mdi_client, so this also checks that the frame's own
        // creation went through.
        ASSERT_TRUE(mdi_client);
        dialog_ = create_child_window(item_handler, 0xAF, 1, nullptr, ChildWindow::kDocument);
        ASSERT_NE(dialog_, nullptr);
        pw::show_window(dialog_->window, pw::Show::ShowNormal);
        ASSERT_TRUE(pw::pump_until_idle());
        // The state is global: a default button or a lost-focus type left by an earlier test would
        // change what the first request does.
        dialog_item_state() = DialogItemState{};
        clear_service_trace();
        install_dialog_item_links();
    }
    void TearDown() override
    {
        dialog_item_state() = DialogItemState{};
        // Empty links take the place of those installed in SetUp, so later tests do not reach the
        // dialog items through them.
        set_shell_event_links(ShellEventLinks{});
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    // The window keeps a bare pointer into the vector, so the vector must stay alive and must not
    // grow while requests are sent.
    void use(std::vector<DialogItem>& items)
    {
        dialog_->items = items.data();
        dialog_->itemCount = int16_t(items.size());
    }

    // An owner-drawn button control of the window, painted in the paper colour.
    pw::WinId control(int id, int x, int y, int width, int height)
    {
        pw::CreateInfo info;
        info.class_name = pw::kButtonClass;
        info.style = pw::Style::Child | pw::Style::Visible | pw::Bs::OwnerDraw;
        info.x = x;
        info.y = y;
        info.width = width;
        info.height = height;
        info.parent = dialog_->window;
        // For a child window this field carries the control's id, which ties the control to its
        // row of the item table.
        info.id_or_menu = uintptr_t(id);
        const pw::WinId made = pw::create_window(info);
        EXPECT_TRUE(made);
        // Lets the first painting of the control happen now; the paper then covers whatever it
        // drew.
        pw::pump_until_idle();
        paper(made);
        return made;
    }

    // Also used in the middle of a test to wipe a control, so that a later drawing can be told
    // from an earlier one.
    static void paper(pw::WinId control)
    {
        const pg::DcId dc = pw::get_dc(control);
        const pg::GdiId brush = pg::brush_solid(kItemPaper);
        const pw::Rect r = pw::client_rect(control);
        pg::fill_rect(dc, pg::Rect{0, 0, r.width(), r.height()}, brush);
        pg::object_delete(brush);
        pw::release_dc(control, dc);
    }

    // Sends a request for the control as the system would.
    void draw(pw::WinId control, uint32_t action, uint32_t state = 0)
    {
        pw::DrawItemStruct request;
        request.ctl_type = pw::Odt::Button;
        // Takes the id from the control itself, so a test can't pair a control with the wrong
        // item.
        request.ctl_id = uint32_t(pw::window_long(control, pw::Gwl::Id));
        request.item_action = action;
        request.item_state = state;
        request.item_win = control;
        request.dc = pw::get_dc(control);
        request.item_rect = pw::client_rect(control);
        // The request goes straight to the drawing function without passing the message queue, so
        // the effects are there when draw returns. For a press that opens a popup, that is after
        // the menu has closed.
        EXPECT_EQ(draw_dialog_item(dialog_->window, &request), 1);
        pw::release_dc(control, request.dc);
    }

    // The colour of a pixel of the control as the screen shows it.
    static uint32_t at(pw::WinId control, int x, int y)
    {
        const pw::Rect r = pw::window_rect(control);
        return pg::color_of_pixel(pg::screen_surface().rgb(r.left + x, r.top + y));
    }
    // How many pixels of the control differ from the paper.
    static int inked(pw::WinId control)
    {
        const pw::Rect r = pw::client_rect(control);
        int n = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                n += at(control, x, y) != kItemPaper;
        return n;
    }
    static int calls(const char* name)
    {
        int n = 0;
        for (const std::string& s : service_trace())
            n += s == name;
        return n;
    }

    // Makes the clock a virtual one; as a member it is in place before SetUp runs.
    plat::VirtualClockScope clock_;
    ChildWindow* dialog_ = nullptr;
};

TEST_F(DialogItems, HiddenItemsAndIdZeroPictureTogglesDrawOnlyWhatTheyMay)
{
    std::vector<DialogItem> items = {
        {0, kItemPictureToggle, item_number(3000), kItemUp, 0},
        {10, kItemPushButton, "OK", kItemUp | kItemHidden, 0},
        {11, kItemPushButton, "OK", kItemUp, 0},
    };
    use(items);
    const pw::WinId zero = control(0, 10, 10, 30, 20);
    const pw::WinId hidden = control(10, 50, 10, 60, 20);
    const pw::WinId shown = control(11, 120, 10, 60, 20);
    draw(hidden, kDrawEntire);
    // The item differs from the next one by the hidden flag alone, so the drawing of that one
    // shows that the emptiness here comes from the flag.
    EXPECT_EQ(inked(hidden), 0);
    draw(shown, kDrawEntire);
    EXPECT_GT(inked(shown), 0);
    // The id-0 toggle: its background only, plain face colour over the whole control.
    draw(zero, kDrawEntire);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(at(zero, x, y), item_sys(pg::SysColor::BtnFace)) << x << "," << y;
}

TEST_F(DialogItems, SelectionRequestsFlipThePressedBit)
{
    std::vector<DialogItem> items = {
        {10, kItemTextToggle, "Solo", kItemUp, 0},
        {11, kItemPicturePress, item_number(2000), kItemUp, 0},
        {12, kItemLabel, "x", kItemUp, 0},
    };
    use(items);
    const pw::WinId toggle = control(10, 10, 10, 60, 20);
    const pw::WinId picture = control(11, 80, 10, 30, 20);
    const pw::WinId label = control(12, 120, 10, 30, 20);
    draw(toggle, kDrawSelect, kStateSelected);
    EXPECT_EQ(items[0].flags & kItemPressed, kItemPressed);
    // For a text toggle a request that asks for a full drawing as well does not flip the bit: it
    // stays pressed. The picture item below gets the same action and does flip.
    draw(toggle, kDrawSelect | kDrawEntire);
    EXPECT_EQ(items[0].flags & kItemPressed, kItemPressed);
    draw(toggle, kDrawSelect);
    EXPECT_EQ(items[0].flags & kItemPressed, 0);
    draw(picture, kDrawSelect | kDrawEntire);
    EXPECT_EQ(items[1].flags & kItemPressed, kItemPressed);
    // A label has no pressed look, so a selection leaves its flags alone.
    draw(label, kDrawSelect);
    EXPECT_EQ(items[2].flags & kItemPressed, 0);
    // The focus bit of the request becomes the item's.
    draw(label, kDrawFocus, kStateFocused);
    EXPECT_EQ(items[2].flags & kItemFocus, kItemFocus);
    draw(label, kDrawFocus);
    EXPECT_EQ(items[2].flags & kItemFocus, 0);
}

// Selections count from 1 in this table: 1 is "Piano", 3 is "Strings", and 0 stands for nothing
// chosen.
const char* g_entries[] = {"Piano", "Organ", "Strings"};

TEST_F(DialogItems, PopupListSelectionBeyondTheCountShowsAndStoresTheFirstEntry)
{
    // Selection 7 of 3 entries. Drawing it corrects the record itself to 1, while the 0 of the
    // next record is a valid value and stays.
    ItemListRecord beyond{7, 3, nullptr, {g_entries}};
    ItemListRecord none{0, 3, nullptr, {g_entries}};
    std::vector<DialogItem> items = {
        {10, kItemListRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&beyond)},
        {11, kItemListRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&none)},
    };
    use(items);
    const pw::WinId a = control(10, 10, 10, 90, 20);
    const pw::WinId b = control(11, 10, 40, 90, 20);
    draw(a, kDrawEntire);
    draw(b, kDrawEntire);
    EXPECT_EQ(beyond.selection, 1);
    EXPECT_EQ(none.selection, 0);
    // The text shows in the first box only; the second's inner box is all window colour.
    int text_a = 0, text_b = 0, window_b = 0;
    // Covers columns 3 to 69 and rows 3 to 16 of a control of 90 x 20, which leaves out the frame
    // and the right end of the box.
    for (int x = 3; x < 70; ++x)
        for (int y = 3; y < 17; ++y) {
            text_a += at(a, x, y) == item_sys(pg::SysColor::WindowText);
            text_b += at(b, x, y) == item_sys(pg::SysColor::WindowText);
            window_b += at(b, x, y) == item_sys(pg::SysColor::Window);
        }
    // A low limit that does not depend on the exact shapes of the letters.
    EXPECT_GT(text_a, 10);
    EXPECT_EQ(text_b, 0);
    // 67 columns by 14 rows, 938 pixels: not one of them may differ from the window colour.
    EXPECT_EQ(window_b, 67 * 14);
}

TEST_F(DialogItems, PressesOpenPopupsAndValueEntryOnlyWhenAllowed)
{
    ItemListRecord list{2, 3, nullptr, {g_entries}};
    // Starts at 5 with kind 0. The field below has kind 7 and a value, 300, that does not fit a
    // byte.
    ItemValueRecord off_kind{5, 0, 0, 127, nullptr, nullptr};
    ItemValueRecord byte_kind{300, 7, 0, 127, nullptr, nullptr};
    std::vector<DialogItem> items = {
        {10, kItemListRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&list)},
        {11, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&off_kind)},
        {12, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&byte_kind)},
    };
    use(items);
    const pw::WinId popup = control(10, 10, 10, 90, 20);
    const pw::WinId off = control(11, 10, 40, 40, 20);
    const pw::WinId value = control(12, 60, 40, 40, 20);
    PopupOwnerScope owner;
    // The popup's entry at the point it opened at (just inside the box's top), and the
    // rectangle of the third one.
    const int open_y = pw::window_rect(popup).top + 6;
    int under_mouse = 0;
    pw::Rect third{};
    // Runs as a step while the menu is open, since the menu window and its rectangles are gone
    // afterwards. An ASSERT that fails in here leaves just the lambda, not the test.
    auto look = [&] {
        const pw::WinId shown = pw::find_window(pw::kMenuClass, "");
        ASSERT_TRUE(shown);
        // The first window word of a menu window holds the handle of its menu.
        const pw::MenuId menu{uint32_t(pw::window_long(shown, 0))};
        for (int pos = 0; pos < pw::get_menu_item_count(menu); ++pos) {
            pw::Rect r{};
            ASSERT_TRUE(pw::get_menu_item_rect({}, menu, pos, &r));
            // The bottom edge is excluded, so a point on the border of two entries belongs to the
            // lower one and not to both.
            if (open_y >= r.top && open_y < r.bottom)
                under_mouse = int(pw::get_menu_item_id(menu, pos));
            if (pw::get_menu_item_id(menu, pos) == 3)
                third = r;
        }
    };
    struct Case {
        int32_t flags;
        bool choose_third;  // else Escape
        int loops;
        int16_t selection;
    };
    // An item that is on or disabled opens no menu and keeps selection 2. An enabled one opens a
    // single menu: Escape keeps 2, a click on the third entry gives 3.
    for (const Case& c : {Case{kItemUp | kItemOn, false, 0, 2}, Case{kItemDisabled, false, 0, 2},
                          Case{kItemUp, false, 1, 2}, Case{kItemUp, true, 1, 3}}) {
        // In the first two cases no menu opens and the queued step is left over; without the reset
        // it would run in the menu of a later case.
        owner.reset();
        under_mouse = 0;
        // Cleared so that the entry found under the mouse comes from the selection of the list and
        // not from a popup opened earlier.
        popup_settings.current_entry = 0;
        items[0].flags = c.flags;
        owner.then([&] {
            look();
            if (c.choose_third) {
                const pg::Point p{(third.left + third.right) / 2, (third.top + third.bottom) / 2};
                PopupOwnerScope::click(p);
            } else {
                PopupOwnerScope::escape();
            }
        });
        draw(popup, kDrawPress, kStateSelected | kStateFocused);
        EXPECT_EQ(owner.menu_loops(), c.loops) << "flags " << c.flags;
        EXPECT_EQ(list.selection, c.selection) << "flags " << c.flags;
        // An opened popup lays the current selection at its point.
        if (c.loops != 0)
            EXPECT_EQ(under_mouse, 2) << "flags " << c.flags;
        EXPECT_FALSE(pw::find_window(pw::kMenuClass, ""));
        // The last case chooses entry 3; putting 2 back lets each case start from the same
        // selection.
        list.selection = 2;
    }

    // A single press of the secondary button with no button held any more: one step up.
    mouse_button_code = 2;
    // The field has no kind, so the press changes no value, but the field is still drawn.
    draw(off, kDrawPress, kStateSelected | kStateFocused);
    EXPECT_EQ(off_kind.value, 5) << "a field without a kind takes no input";
    EXPECT_GT(inked(off), 0);
    set_click_state(ClickState::Single);
    draw(value, kDrawPress, kStateSelected | kStateFocused);
    // The entry steps the low byte (44 of 300); the field keeps it as a signed number.
    EXPECT_EQ(byte_kind.value, 45);
    // Put back at once, as the click state is shared beyond this test.
    set_click_state(ClickState::Undecided);
    EXPECT_EQ(dialog_item_state().step_preset, 1);
}

TEST_F(DialogItems, TheDeclaredDefaultComesBackWhenTheFocusLeavesTheButtons)
{
    ItemValueRecord record{5, 5, 0, 127, nullptr, nullptr};
    std::vector<DialogItem> items = {
        {10, kItemPushButton, "OK", kItemUp | kItemDefault, 0},
        {11, kItemPushButton, "Apply", kItemUp, 0},
        {12, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&record)},
    };
    use(items);
    const pw::WinId ok = control(10, 10, 10, 60, 22);
    const pw::WinId apply = control(11, 80, 10, 60, 22);
    const pw::WinId value = control(12, 10, 50, 40, 20);
    DialogItemState& state = dialog_item_state();
    // The button with the focus takes over as default: 11 replaces the declared 10.
    draw(apply, kDrawFocus, kStateFocused);
    EXPECT_EQ(state.default_button, 11);
    draw(apply, kDrawFocus);
    // Losing the focus names the declared default again but only marks it for drawing; that waits
    // for the next gain of focus, as another button might take it.
    EXPECT_TRUE(state.restore_default);
    EXPECT_EQ(state.default_button, 10);
    EXPECT_EQ(state.lost_focus_type, kItemPushButton);
    // Wipes the earlier drawing of OK, so ink found on it later must come from the request sent to
    // the value field.
    paper(ok);
    draw(value, kDrawFocus, kStateFocused);
    EXPECT_FALSE(state.restore_default);
    EXPECT_EQ(state.default_button, 10);
    EXPECT_GT(inked(ok), 0);  // the declared default was drawn again
    // The value field loses the focus: a button gaining it takes the default look off the
    // declared default.
    draw(value, kDrawFocus);
    EXPECT_EQ(state.lost_focus_type, kItemValueRight);
    draw(apply, kDrawFocus, kStateFocused);
    // The type of the item that lost the focus is used up by the gain that follows, so it can't
    // affect a second one.
    EXPECT_EQ(state.lost_focus_type, 0);
    EXPECT_EQ(state.default_button, 11);
}

TEST_F(DialogItems, MnemonicsAndTheDottedOutline)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // A doubled "&" gives one, a single one vanishes and so does one at the end. In "A&&&B" the
    // first two make "&" and the third marks the B, which gives "A&B".
    for (const Case& c : {Case{"&Save", "Save"}, Case{"Rock && Roll", "Rock & Roll"}, Case{"A&&&B", "A&B"},
                          Case{"end&", "end"}, Case{"", ""}}) {
        char out[32];
        strip_mnemonics(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.text;
    }
    std::vector<DialogItem> items = {{10, kItemLabel, "x", kItemUp, 0}};
    use(items);
    const pw::WinId target = control(10, 10, 10, 20, 20);
    push_draw_target();
    const pg::DcId dc = pw::get_dc(target);
    // The outline is drawn through the global target, so the context of the control is set there
    // after the old target has been saved.
    current_draw_dc = dc.v;
    draw_dotted_outline(ClassicRect{2, 2, 7, 5}, 0);
    // Objects made for this context have to be released while it is still the current one, before
    // the target is restored and the context given back.
    release_drawing_objects();
    current_draw_dc = 0;
    pop_draw_target();
    pw::release_dc(target, dc);
    std::string top, right, bottom, left;
    // The four strings follow the outline clockwise, and a corner is read by both sides that meet
    // there: (7, 2) is "." at the end of the top and at the start of the right side. The outline
    // has 2 x (5 + 3) = 16 pixels, an even number, so the pattern closes without two equal
    // neighbours.
    for (int x = 2; x <= 7; ++x)
        top += at(target, x, 2) == 0 ? '#' : '.';
    for (int y = 2; y <= 5; ++y)
        right += at(target, 7, y) == 0 ? '#' : '.';
    for (int x = 7; x >= 2; --x)
        bottom += at(target, x, 5) == 0 ? '#' : '.';
    for (int y = 5; y >= 2; --y)
        left += at(target, 2, y) == 0 ? '#' : '.';
    // Clockwise from the top-left corner, every second pixel.
    EXPECT_EQ(top, "#.#.#.");
    EXPECT_EQ(right, ".#.#");
    EXPECT_EQ(bottom, "#.#.#.");
    EXPECT_EQ(left, ".#.#");
}

TEST_F(DialogItems, AControlWithoutAnItemDrawsTheDummyButton)
{
    std::vector<DialogItem> items = {{10, kItemLabel, "x", kItemUp, 0}, {20, kItemLabel, "y", kItemUp, 0}};
    use(items);
    EXPECT_EQ(find_dialog_item(dialog_, 20), &items[1]);
    // An id that falls between two ids of the table: lookup answers null, while find gives the
    // dummy for an id it does not have, as the next lines show for 30.
    EXPECT_EQ(lookup_dialog_item(dialog_, 15), nullptr);
    // An id above every id of the table: the dummy carrying it.
    DialogItem* dummy = find_dialog_item(dialog_, 30);
    ASSERT_EQ(dummy, &dummy_dialog_item());
    // The dummy is one shared record that takes on the id asked for, so a pointer to it should not
    // be kept for later.
    EXPECT_EQ(dummy->id, 30);
    EXPECT_EQ(dummy->flags, kItemDisabled);
    // Carries the id 15, which the table does not have.
    const pw::WinId stray = control(15, 10, 10, 30, 30);
    draw(stray, kDrawEntire);
    EXPECT_EQ(at(stray, 20, 10), item_sys(pg::SysColor::BtnFace));
    // Without a table the window draws the placeholder: a thin edge and the diagonals.
    dialog_->items = nullptr;
    paper(stray);
    draw(stray, kDrawEntire);
    EXPECT_EQ(at(stray, 0, 0), item_sys(pg::SysColor::BtnShadow));
    // On a square of 30, (10, 10) lies on the falling diagonal and (20, 9) on the rising one,
    // where x + y is 29. (15, 5) is on neither and keeps the paper.
    EXPECT_EQ(at(stray, 10, 10), item_sys(pg::SysColor::BtnShadow));
    EXPECT_EQ(at(stray, 20, 9), item_sys(pg::SysColor::BtnShadow));
    EXPECT_EQ(at(stray, 15, 5), kItemPaper);
}

int16_t g_choice = 0;
int16_t g_chooser_selection = 0;
// Records the selection it is offered and gives back the answer the test has set, without looking
// at the two other arguments.
int16_t chooser(int16_t selection, int16_t, int16_t)
{
    g_chooser_selection = selection;
    return g_choice;
}

TEST_F(DialogItems, ChooserResultsBecomeTheSelection)
{
    // No entries and a count of 0: with a chooser in the record the press asks that function
    // instead of opening a list.
    ItemListRecord list{2, 0, nullptr, {nullptr}};
    list.chooser = chooser;
    std::vector<DialogItem> items = {{10, kItemListRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&list)}};
    use(items);
    const pw::WinId popup = control(10, 10, 10, 90, 20);
    struct Case {
        int16_t result;
        int16_t selection;
    };
    // The cases build on each other, as the record is not reset. 255 and -1 leave the 3 of the
    // first case, 0x8005 gives 5 although it is negative as a 16-bit number, and 0 is stored like
    // any other selection. The results fit the low byte being taken, with 255 as no change.
    for (const Case& c : {Case{3, 3}, Case{255, 3}, Case{-1, 3}, Case{int16_t(0x8005), 5}, Case{0, 0}}) {
        g_choice = c.result;
        // Saved first, because the press may change the selection before the comparison.
        const int16_t before = list.selection;
        draw(popup, kDrawPress, kStateSelected | kStateFocused);
        EXPECT_EQ(g_chooser_selection, before);
        EXPECT_EQ(list.selection, c.selection) << "result " << c.result;
    }
    // A plain redraw asks nothing.
    g_chooser_selection = -9;
    draw(popup, kDrawEntire);
    EXPECT_EQ(g_chooser_selection, -9);
}

std::vector<int32_t> g_seen_flags;
void owner_callback(ChildWindow*, pw::DrawItemStruct*)
{
    // Looks at the item through the shared state, which names the item being drawn while its
    // callback runs. The pressed flag is gone again after the call, so this is where it can be
    // seen.
    g_seen_flags.push_back(dialog_item_state().drawing->flags);
}

TEST_F(DialogItems, OwnerDrawnItemsArePressedForTheCallbackOnly)
{
    std::vector<DialogItem> items = {
        {10, kItemOwnerDrawn, "Pad", kItemUp, reinterpret_cast<intptr_t>(&owner_callback)},
        {11, kItemOwnerDrawn, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&owner_callback)},
        {12, kItemOwnerDrawn, "Box", kItemUp | kItemFramed, reinterpret_cast<intptr_t>(&owner_callback)},
    };
    use(items);
    const pw::WinId pad = control(10, 10, 10, 30, 30);
    const pw::WinId off = control(11, 50, 10, 30, 30);
    const pw::WinId box = control(12, 90, 10, 30, 30);
    g_seen_flags.clear();
    draw(pad, kDrawPress, kStateSelected | kStateFocused);
    draw(off, kDrawPress, kStateSelected | kStateFocused);
    draw(pad, kDrawEntire);
    // All three requests reach the callback, the disabled item included; the flag is set for the
    // press on the enabled one alone.
    ASSERT_EQ(g_seen_flags.size(), 3u);
    EXPECT_NE(g_seen_flags[0] & kItemPressed, 0);
    EXPECT_EQ(g_seen_flags[1] & kItemPressed, 0);
    EXPECT_EQ(g_seen_flags[2] & kItemPressed, 0);
    // The flag in the table is clear again after the press, so a later redraw does not show the
    // item pressed.
    EXPECT_EQ(items[0].flags & kItemPressed, 0);
    // Framed: the window colour under the callback's drawing and a sunken frame around it.
    draw(box, kDrawEntire);
    // The callback draws nothing, so the middle of the box shows what was laid under it.
    EXPECT_EQ(at(box, 15, 15), item_sys(pg::SysColor::Window));
    EXPECT_EQ(at(box, 0, 0), item_sys(pg::SysColor::BtnShadow));
}

void header_callback(pw::DrawItemStruct* request) { (void)request; }
// Writes four bytes with the terminator into a buffer that belongs to the caller.
void read_only_text(int32_t, char* buffer) { std::strcpy(buffer, "4/4"); }

TEST_F(DialogItems, ItemLooks)
{
    ItemValueRecord tempo{120, 5, 20, 250, nullptr, nullptr};
    ItemValueRecord note{60, 5, 0, 127, nullptr, nullptr};
    ItemValueRecord inner{64, 5, 0, 127, nullptr, nullptr};
    ItemListRecord list{2, 3, nullptr, {g_entries}};
    static const int16_t pairs[] = {0, 0};
    ItemHeaderRow header{pairs, header_callback};
    std::vector<DialogItem> items = {
        {10, kItemPushButton, "OK", kItemUp | kItemDefault, 0},
        {11, kItemPushButton, "&Cancel", kItemUp, 0},
        {12, kItemTextToggle, "Solo", kItemOn, 0},
        {13, kItemCheckBox, "Loop", kItemOn | kItemFocus, 0},
        {14, kItemRadio, "Mono", kItemUp, 0},
        {15, kItemLabel, "Level", kItemUp, 0},
        {16, kItemValueLeft, "Tempo", kItemUp, reinterpret_cast<intptr_t>(&tempo)},
        {17, kItemListRight, "Sound", kItemUp, reinterpret_cast<intptr_t>(&list)},
        {18, kItemSwatchOutlined, nullptr, kItemUp, 0x0000FF},
        {19, kItemGroup, "Output", kItemUp, 0},
        {20, kItemHeaderRow, nullptr, kItemUp, reinterpret_cast<intptr_t>(&header)},
        {21, kItemReadOnly, nullptr, kItemUp, reinterpret_cast<intptr_t>(&read_only_text)},
        {22, kItemValueInner, "Vel", kItemUp, reinterpret_cast<intptr_t>(&inner)},
        {23, kItemValueNote, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&note)},
        {24, kItemPushButton, "Off", kItemDisabled, 0},
    };
    use(items);
    // Set by hand because no focus request is sent here, and such a request is what sets it in the
    // test of the declared default.
    dialog_item_state().default_button = 10;
    struct Place {
        int id, x, y, w, h;
    };
    // The group comes first: its frame encloses the buttons, the check box and the radio button,
    // and the drawing below follows this order, so they are drawn after it and not covered by it.
    const std::vector<Place> places = {
        {19, 4, 2, 200, 60},  {10, 10, 14, 50, 20}, {11, 66, 14, 50, 20},  {12, 122, 14, 50, 20},
        {13, 10, 40, 60, 14}, {14, 80, 40, 60, 14}, {15, 210, 10, 50, 16}, {16, 250, 30, 40, 18},
        {17, 190, 70, 70, 18}, {18, 10, 70, 20, 20}, {20, 4, 96, 200, 14}, {21, 40, 70, 30, 18},
        {22, 120, 70, 30, 30}, {23, 160, 70, 40, 18}, {24, 210, 110, 50, 20},
    };
    std::vector<pw::WinId> controls;
    for (const Place& p : places)
        controls.push_back(control(p.id, p.x, p.y, p.w, p.h));
    // The dialog's own area in the paper colour, so that outside labels show.
    const pg::DcId dc = pw::get_dc(dialog_->window);
    const pg::GdiId brush = pg::brush_solid(kItemPaper);
    // Has to come before the drawing loop, or it would wipe the labels that items draw outside
    // their controls.
    pg::fill_rect(dc, pg::Rect{0, 0, 300, 140}, brush);
    pg::object_delete(brush);
    pw::release_dc(dialog_->window, dc);
    for (const pw::WinId c : controls)
        draw(c, kDrawEntire, 0);
    // The reference image is compared with the screen, so the corner of the dialog's client area
    // is turned into screen coordinates first.
    pg::Point origin{0, 0};
    pw::map_window_points(dialog_->window, pw::WinId{}, std::span<pg::Point>(&origin, 1));
    wintest::expect_golden({origin.x, origin.y, origin.x + 300, origin.y + 140}, "dialog_item_looks.png");
}

}  // namespace
