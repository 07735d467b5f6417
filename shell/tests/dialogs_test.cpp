// The item access by control id on a window of the layer with controls: values by item
// type and their clamping, enabling and showing, toggles and radio groups, rectangles,
// focus and the default button, and text resolution.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include "platform/win/controls/button.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/event_links.h"
#include "shell/start/main_loop.h"
#include "shell/start/module_record.h"
#include "shell/start/pending_services.h"
#include "shell/tests/shell_fixture.h"
#include "shell/start/texts.h"
#include "shell/windows/window_procs.h"
#include "song/model/midi_input_queue.h"

namespace {

using namespace shellstart;

// The tests put one child window on the virtual desktop, give it a vector of item records with a
// matching control for each, and call the item functions by id. They then check both sides: the
// flags and values in the records, and the state of the real controls. SetUp must run before
// use(), and use() before any item call, because the functions find records through the window and
// controls through their ids. The item state, the dialog runner and the event links are shared
// beyond a single test, so the fixture resets them at both ends. This handler only answers 1; the
// last test calls dialog_event_handler directly instead.
int16_t access_handler(ChildWindow*, int16_t) { return 1; }

class DialogAccess : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        // The window classes have to exist before the frame below can be created from kFrameClass.
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        dialog_ = create_child_window(access_handler, 0xAF, 1, nullptr, ChildWindow::kDocument);
        ASSERT_NE(dialog_, nullptr);
        pw::show_window(dialog_->window, pw::Show::ShowNormal);
        // State left by an earlier test, such as a default button or a running depth, would change
        // the answers here, so both records start from their defaults.
        dialog_item_state() = DialogItemState{};
        dialog_runner() = DialogRunner{};
        install_dialog_item_links();
    }
    void TearDown() override
    {
        set_shell_event_links(ShellEventLinks{});
        dialog_item_state() = DialogItemState{};
        dialog_runner() = DialogRunner{};
        unregister_window_classes();
        ProgramFolder::TearDown();
    }
    // The window keeps a pointer to the vector's storage, not a copy. The vector must therefore
    // outlive the item calls and must not grow after this, and the tests can read changed flags
    // straight from it. Controls are stacked 20 pixels apart, which the rectangle checks count on.
    void use(std::vector<DialogItem>& items)
    {
        dialog_->items = items.data();
        dialog_->itemCount = int16_t(items.size());
        int y = 0;
        for (const DialogItem& item : items) {
            pw::CreateInfo info;
            info.class_name = pw::kButtonClass;
            info.style = pw::Style::Child | pw::Style::Visible | pw::Bs::OwnerDraw;
            info.x = 10;
            info.y = y;
            info.width = 60;
            info.height = 18;
            info.parent = dialog_->window;
            // For a child window this field is the control id, which ties the control to its
            // record.
            info.id_or_menu = uintptr_t(item.id);
            ASSERT_TRUE(pw::create_window(info));
            y += 20;
        }
        pw::pump_until_idle();
    }

    plat::VirtualClockScope clock_;
    ChildWindow* dialog_ = nullptr;
};

TEST_F(DialogAccess, ValuesByItemType)
{
    // The third and fourth numbers are the lower and upper bounds. The record named crossed has
    // them the wrong way round, 50 above 10, to show which bound wins.
    ItemValueRecord level{0, 5, 0, 127, nullptr, nullptr};
    ItemValueRecord word{0, 4, -1, 70000, nullptr, nullptr};
    ItemValueRecord crossed{0, 5, 50, 10, nullptr, nullptr};
    ItemListRecord list{1, 3, nullptr, {nullptr}};
    std::vector<DialogItem> items = {
        {10, kItemCheckBox, "Loop", kItemUp, 0},
        {11, kItemPassive, nullptr, kItemUp, 0},
        {12, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&level)},
        {13, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&word)},
        {14, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&crossed)},
        {15, kItemPlainList, nullptr, kItemUp, reinterpret_cast<intptr_t>(&list)},
        {16, kItemRadio, nullptr, kItemUp, 0},
    };
    use(items);
    EXPECT_EQ(get_value(dialog_, 10), 0);
    // Any value other than zero switches a check box on, so 5 reads back as 1.
    set_value(dialog_, 10, 5);
    EXPECT_EQ(items[0].flags & (kItemUp | kItemOn), kItemOn);
    EXPECT_EQ(get_value(dialog_, 10), 1);
    // A passive item has no value record here; its number is kept in the flags field itself, so
    // setting it replaces the flags.
    set_value(dialog_, 11, -2);
    EXPECT_EQ(items[1].flags, -2);
    EXPECT_EQ(get_value(dialog_, 11), -2);
    set_value(dialog_, 12, 200);
    EXPECT_EQ(level.value, 127);
    // set_value takes the number as 16 bits without a sign: -1 becomes 65535, which lies within -1
    // to 70000 and is not clamped.
    set_value(dialog_, 13, -1);
    EXPECT_EQ(word.value, 65535);
    // With crossed bounds the lower one wins: 30 ends at 50, not at 10.
    set_value(dialog_, 14, 30);
    EXPECT_EQ(crossed.value, 50);
    // Here the sign survives: -40 is below the minimum and is raised to 0.
    set_number_item(dialog_, 12, -40);
    EXPECT_EQ(get_number_item(dialog_, 12), 0);
    set_value(dialog_, 15, 3);
    EXPECT_EQ(get_value(dialog_, 15), 3);
    set_value(dialog_, 16, 1);
    EXPECT_EQ(get_value(dialog_, 16), kItemOn);
    set_item_maximum(dialog_, 12, 90);
    set_number_item(dialog_, 12, 100);
    EXPECT_EQ(level.value, 90);
    // For a list the maximum is its number of entries, so the call writes the count.
    set_item_maximum(dialog_, 15, 7);
    EXPECT_EQ(list.count, 7);
    // A missing id acts on the dummy, whose control does not exist.
    EXPECT_EQ(enable_item(dialog_, 99, true), -1);
    // The dummy still reads as disabled although the call before asked to enable it.
    EXPECT_EQ(get_value(dialog_, 99), kItemDisabled);
}

TEST_F(DialogAccess, TogglesGroupsEnablingAndShowing)
{
    std::vector<DialogItem> items = {
        {10, kItemRadio, "A", kItemOn, 0},
        {11, kItemRadio, "B", kItemUp, 0},
        {12, kItemRadio, "C", kItemUp, 0},
        {13, kItemTextToggle, "Solo", kItemUp, 0},
        {14, kItemPushButton, "OK", kItemUp, 0},
    };
    use(items);
    // Ids 10 to 12 bound the group. Choosing 12 also clears the on flag of 10, and the answer is
    // the chosen id; an id outside the range, such as 40, gives -1.
    EXPECT_EQ(select_in_group(dialog_, 10, 12, 12, 1), 12);
    EXPECT_EQ(items[0].flags & kItemOn, 0);
    EXPECT_EQ(items[2].flags & kItemOn, kItemOn);
    EXPECT_EQ(select_in_group(dialog_, 10, 12, 40, 1), -1);
    // The answer is the state after the toggle, hence 1 and then 0.
    EXPECT_EQ(ToggleButton(dialog_, 13), 1);
    EXPECT_EQ(ToggleButton(dialog_, 13), 0);
    EXPECT_EQ(ToggleButton(dialog_, 14), 0);  // not a toggle: only redrawn

    // Disabling answers 0 and enabling answers the item's up flag, so 0 is no failure here; a
    // missing id gives -1. The record's flag and the control's own state have to change together.
    EXPECT_EQ(enable_item(dialog_, 14, false), 0);
    EXPECT_NE(items[4].flags & kItemDisabled, 0);
    EXPECT_FALSE(pw::is_enabled(item_window(dialog_, 14)));
    EXPECT_EQ(enable_item(dialog_, 14, true), kItemUp);
    // A radio button keeps its on state through disabling.
    enable_item(dialog_, 12, false);
    enable_item(dialog_, 12, true);
    EXPECT_EQ(items[2].flags & (kItemOn | kItemDisabled), kItemOn);

    show_item(dialog_, 13, false);
    EXPECT_NE(items[3].flags & kItemHidden, 0);
    EXPECT_FALSE(pw::is_visible(item_window(dialog_, 13)));
    show_item(dialog_, 13, true);
    EXPECT_EQ(items[3].flags & kItemHidden, 0);

    int16_t r[4];
    // The order is left, top, right, bottom within the parent. Item 11 is the second control, at x
    // 10 and y 20 with a size of 60 by 18, which gives 10, 20, 70, 38.
    get_irect(dialog_, 11, r);
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(r[1], 20);
    EXPECT_EQ(r[2], 70);
    EXPECT_EQ(r[3], 38);
    get_item_client_rect(dialog_, 11, r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[2], 60);
    // No drawing while the items may not draw.
    EXPECT_EQ(set_items_may_draw(0), 1);
    EXPECT_EQ(draw_item(dialog_, 11), 0);
    set_items_may_draw(1);
    EXPECT_EQ(draw_item(dialog_, 11), 1);
}

TEST_F(DialogAccess, FocusDefaultButtonAndTexts)
{
    std::vector<DialogItem> items = {
        {1, kItemPushButton, "OK", kItemUp, 0},
        {2, kItemPushButton, "Cancel", kItemUp | kItemDefault, 0},
        {10, kItemLabel, item_number(4130), kItemUp | kItemFocus, 0},
    };
    use(items);
    // Focus is found by the kItemFocus flag in the records; no control was given the keyboard
    // focus here.
    EXPECT_EQ(focused_item(dialog_), &items[2]);
    clear_item_focus(dialog_);
    EXPECT_EQ(focused_item(dialog_), nullptr);
    find_default_button(dialog_);
    EXPECT_EQ(dialog_item_state().default_button, 2);
    EXPECT_STREQ(item_text(dialog_, item_number(4130)), setup_text(4130));
    const char* plain = "plain";
    // Both sides are pointers, so this compares addresses: an ordinary text comes back as the same
    // pointer.
    EXPECT_EQ(item_text(dialog_, plain), plain);
    // A module dialog's numbers come from the module's text function.
    ModuleRecord module{};
    module.textFunction = [](int16_t n) -> const char* { return n == 4130 ? "module text" : nullptr; };
    dialog_->module = &module;
    EXPECT_STREQ(item_text(dialog_, item_number(4130)), "module text");
    // Drawing replaces the number in the record with the text it found, so a later change of
    // module would no longer affect this item.
    draw_item(dialog_, 10);
    EXPECT_STREQ(items[2].text, "module text");
    // The module record is local to this test while the window lives on into TearDown, so the
    // pointer must be taken off first.
    dialog_->module = nullptr;
}

TEST_F(DialogAccess, DirectDrawingIntoControlsNestsOneSuspendedId)
{
    std::vector<DialogItem> items = {{10, kItemLabel, "a", kItemUp, 0}, {11, kItemLabel, "b", kItemUp, 0}};
    use(items);
    const pw::WinId before_window = current_draw_window;
    const uintptr_t before_dc = current_draw_dc;
    // The same call opens and closes: the id that is being drawn closes, another id opens. Later
    // calls may pass a null window, since the one from this call is remembered.
    EXPECT_EQ(toggle_item_drawing(dialog_, 10), 1);
    EXPECT_EQ(current_draw_window, item_window(dialog_, 10));
    EXPECT_NE(current_draw_dc, 0u);
    // Another id suspends the first; closing it brings the first back, closing that ends.
    toggle_item_drawing(nullptr, 11);
    EXPECT_EQ(current_draw_window, item_window(dialog_, 11));
    toggle_item_drawing(nullptr, 11);
    EXPECT_EQ(current_draw_window, item_window(dialog_, 10));
    toggle_item_drawing(nullptr, 10);
    EXPECT_EQ(current_draw_window, before_window);
    EXPECT_EQ(current_draw_dc, before_dc);
    // A missing control draws on the screen.
    toggle_item_drawing(dialog_, 99);
    EXPECT_EQ(current_draw_window, pw::desktop_window());
    // Even the missing control's run has to be closed with its own id, or the earlier drawing
    // context would not return.
    toggle_item_drawing(nullptr, 99);
    EXPECT_EQ(current_draw_dc, before_dc);
}

TEST_F(DialogAccess, TheFileSelectorsPanelRunsAsANestedDialog)
{
    std::vector<DialogItem> items = {{10, kItemLabel, "a", kItemUp, 0}};
    char path[260] = {};
    auto item = [](ChildWindow*, int16_t) -> int16_t { return 1; };
    // The selector's hook sees the panel's run in force; Escape cancels the selector.
    static int depth_in_selector;
    // It starts at -1 so that a hook that never ran differs from one that saw depth 0. The
    // variable is static because a lambda without captures can still reach it.
    depth_in_selector = -1;
    auto hook = [](pw::WinId, uint32_t, uintptr_t, intptr_t) -> intptr_t {
        depth_in_selector = std::max(depth_in_selector, int(dialog_runner().depth));
        return 0;
    };
    // The keys are scheduled beforehand because the call below does not return until the selector
    // has closed.
    pw::script_key(plat::clock_ms() + 20, pw::Vk::Escape, true);
    pw::script_key(plat::clock_ms() + 21, pw::Vk::Escape, false);
    // Unlike a dialog's run, the panel's end is not the window layer's after-dialog moment.
    static int after_dialog_calls;
    after_dialog_calls = 0;
    const ShellHooks saved = shell_hooks;
    shell_hooks.after_dialog = [] { ++after_dialog_calls; };
    EXPECT_EQ(file_dialog_with_items(path, "*.mid", "Open", hook, 1400, items.data(), 1, nullptr, nullptr, item,
                                     nullptr, nullptr),
              0);
    shell_hooks = saved;
    EXPECT_EQ(after_dialog_calls, 0);
    EXPECT_EQ(depth_in_selector, 1);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(modal_dialogs, nullptr);
    EXPECT_EQ(dialog_runner().depth, 0);
    EXPECT_EQ(dialog_runner().callbacks.item, nullptr);
    EXPECT_EQ(dialog_runner().no_modal, 1);
}

// Queues messages as the sequencer's record-FIFO drain does.
void queue_midi(const std::vector<std::array<uint8_t, 3>>& messages)
{
    // Leftover messages would be taken ahead of the queued ones.
    flush_midi_input();
    // The status byte goes lowest, then the two data bytes.
    for (const auto& m : messages)
        push_midi_input(m[0] | m[1] << 8 | m[2] << 16, 0, 0);
}

// The check takes a message out if there is one, so it belongs after all other looks at the queue.
bool midi_queue_empty() { return pop_midi_input() == 0; }

TEST_F(DialogAccess, MidiInputOnTheTickSetsTheFocusedItem)
{
    ItemValueRecord velocity{10, 8, 0, 127, nullptr, nullptr};
    ItemValueRecord thousands{0, 21, 0, 200000, nullptr, nullptr};
    ItemValueRecord plain{0, 5, 0, 127, nullptr, nullptr};
    std::vector<DialogItem> items = {
        {10, kItemValueRight, nullptr, kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&velocity)},
        {11, kItemValueRight, nullptr, kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&thousands)},
        {12, kItemCheckBox, "Loop", kItemUp | kItemFromMidi, 0},
        {13, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&plain)},
    };
    use(items);
    static std::vector<int16_t> told;
    told.clear();
    // While the callback runs, args[0] holds the id of the changed item.
    dialog_runner().callbacks.item = [](ChildWindow* w, int16_t id) -> int16_t {
        told.push_back(id);
        EXPECT_EQ(w->args[0], id);
        return 1;
    };
    struct Case {
        int16_t focused;
        std::array<uint8_t, 3> message;
        int32_t* value;
        int32_t expected;
    };
    // The check box has no value record, so its case points at this unused number; its real result
    // is checked through the flags after the loop.
    int32_t check = 0;
    const std::vector<Case> cases = {
        {10, {0x90, 60, 0}, &velocity.value, 10},      // velocity 0: nothing
        {10, {0x90, 60, 99}, &velocity.value, 99},
        {10, {0xB0, 7, 50}, &velocity.value, 99},      // not a note-on
        {11, {0xB0, 7, 50}, &thousands.value, 7000},
        {13, {0xB0, 9, 50}, &plain.value, 0},          // without the flag: the queue is emptied only
        {12, {0x90, 60, 64}, &check, 0},
    };
    for (const Case& c : cases) {
        clear_item_focus(dialog_);
        lookup_dialog_item(dialog_, c.focused)->flags |= kItemFocus;
        // The second message, a note-off, shows that one tick empties the whole queue and not just
        // its first entry.
        queue_midi({c.message, {0x80, 1, 1}});
        // The odd value -7 shows that the handler puts args[0] back after lending it to the
        // callback.
        dialog_->args[0] = -7;
        EXPECT_EQ(dialog_event_handler(dialog_, 7), 1);
        EXPECT_EQ(*c.value, c.expected) << "item " << c.focused;
        EXPECT_EQ(dialog_->args[0], -7);
        EXPECT_TRUE(midi_queue_empty()) << "item " << c.focused;
    }
    EXPECT_EQ(items[2].flags & kItemOn, kItemOn);
    // Only the two changed number items were reported. Ignored messages cause no call, and neither
    // does switching the check box.
    EXPECT_EQ(told, (std::vector<int16_t>{10, 11}));
    // Without a focused item the queue is left as it is.
    clear_item_focus(dialog_);
    queue_midi({{0x90, 1, 1}});
    dialog_event_handler(dialog_, 7);
    // The bytes 0x90, 1, 1 come back packed as 0x010190, so the tick took nothing.
    EXPECT_EQ(pop_midi_input(), 0x010190u);
    EXPECT_TRUE(midi_queue_empty());
}

}  // namespace
