// Running template dialogs modally, and the event handler that every template dialog's
// record uses: open, close, item events, keys and the MIDI input of the focused item.

#include <algorithm>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/edition_link.h"
#include "shell/dialogs/file_selector.h"
#include "shell/windows/event_links.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/module_record.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/window_procs.h"
#include "song/model/midi_input_queue.h"

namespace pw = plat::win;

namespace {

// begin_run puts this kind in each record it makes, and is_modal_run tests it. Suspending the
// modeless dialogs, calling end_dialog and closing on an item all depend on it.
constexpr int16_t kModalTemplateKind = 0x10;

// The walk holds the address of the link rather than a record, so the list head and a middle link
// are rewritten the same way. A record not in the list changes nothing. Freeing is left to
// end_run.
void unlink_modal(ChildWindow* record)
{
    for (ChildWindow** p = &modal_dialogs; *p != nullptr; p = &(*p)->next)
        if (*p == record) {
            *p = record->next;
            return;
        }
}

// The language of a template asked for by the thread locale.
uint16_t template_language()
{
    // The low ten bits are the primary language, the bits above them the regional variant.
    // Austrian German, 0xC07, gives 7 and is asked for as 0x407, so regional variants share one
    // template. Languages not listed get 0x409.
    const int primary = locale_language() & 0x3FF;
    switch (primary) {
    case 7: case 9: case 12: return uint16_t(primary | (1 << 10));
    case 17: return 0;
    default: return uint16_t(9 | (1 << 10));
    }
}

// While a text entry runs, open_event leaves the dialog where it is and close_event keeps the
// default button.
bool text_entry_up() { return text_entry_running != 0; }

// A dialog run modally by the runner (modeless and module dialogs share the handler).
bool is_modal_run(const ChildWindow* window) { return (window->kind & kModalTemplateKind) != 0; }

// Ends a modal dialog through its close event with the closing value. A modeless dialog is
// not ended here: its item event answers 0 and the window layer destroys it, which sends the
// close event then.
void send_close(ChildWindow* window, uintptr_t value)
{
    // close_event reads the closing value from recorded_wparam, so it must be stored before the
    // event is sent.
    recorded_wparam = value;
    send_window_event(window, 1);
}

// Centred on the screen, or placed below the placement point of the parent dialog.
void place_dialog(ChildWindow* window)
{
    const pw::Rect r = pw::window_rect(window->window);
    const ScreenMetrics& screen = screen_metrics;
    int x, y;
    // begin_run puts a new record at the front of the modal list, so for a modal run the next
    // record is the dialog it was opened from. One still marked as pending has no window whose
    // coordinates could be mapped.
    if (window->args[0] == 1 && window->next != nullptr && window->next->window != ChildWindow::kPendingWindow) {
        // The point is in the parent's client coordinates; mapping it to the null window turns it
        // into screen coordinates.
        plat::gfx::Point p{dialog_runner().placement_point[0], dialog_runner().placement_point[1]};
        pw::map_window_points(window->next->window, pw::WinId{}, std::span<plat::gfx::Point>(&p, 1));
        x = p.x - r.width() / 2;
        y = p.y + 10;
        // The inner max keeps the upper bound from falling below 0, which std::clamp does not
        // allow. A dialog 900 wide on a screen 800 wide gets the bounds 0 and 0, so its left edge
        // stays visible.
        x = std::clamp(x, 0, std::max(0, screen.width - r.width()));
        y = std::clamp(y, 0, std::max(0, screen.height - r.height()));
    } else {
        x = (screen.width - r.width()) / 2;
        y = (screen.height - r.height()) / 2;
    }
    pw::move_window(window->window, x, y, r.width(), r.height(), true);
}

// Answers what the open callback returned, or 1 without one. With 0 the placement, the default
// button and the cursor are skipped, but the modeless dialogs are already suspended by then, and
// it is close_event that resumes them.
int16_t open_event(ChildWindow* window)
{
    DialogRunner& runner = dialog_runner();
    if (window->items != nullptr)
        for (int16_t i = 0; i < window->itemCount; ++i) {
            DialogItem& item = window->items[i];
            switch (item.type) {
            case kItemTextToggle: case kItemPushButton: case kItemPushButton2: case kItemCheckBox: case kItemRadio: {
                const char* text = item_text(window, item.text);
                const pw::WinId control = item_window(window, item.id);
                if (text != nullptr && control) {
                    // Setting the text can make the control send a notification. While text_busy
                    // is set, item_event answers 1 for ids outside 1..9 before it reaches the item
                    // callback.
                    runner.text_busy = 1;
                    pw::set_window_text(control, text);
                    runner.text_busy = 0;
                }
                break;
            }
            default:
                break;
            }
        }
    // Stays 0 while the open callback fills the items and the dialog is moved, and goes back to 1
    // whatever the callback answers.
    runner.items_may_draw = 0;
    // Only a modal dialog holds the modeless ones back: a modeless dialog of style 0x2000
    // would otherwise disable itself and every other one for as long as it is open.
    const bool modal = is_modal_run(window);
    if (modal)
        suspend_modeless_dialogs();
    const int16_t result = runner.callbacks.open != nullptr ? runner.callbacks.open(window) : 1;
    if (result != 0) {
        if (!text_entry_up())
            place_dialog(window);
        find_default_button(window);
        set_arrow_cursor();
    }
    runner.items_may_draw = 1;
    return result;
}

// Ends a modal run: the close callback comes first, while the window still exists, then end_dialog
// sets the value that dialog_box returns to run_template_dialog.
int16_t close_event(ChildWindow* window)
{
    DialogRunner& runner = dialog_runner();
    // Taken before the close callback runs, because recorded_wparam is shared and another event
    // sent from the callback could replace it.
    intptr_t value = intptr_t(recorded_wparam);
    if (runner.callbacks.close != nullptr)
        runner.callbacks.close(window);
    window->state |= ChildWindow::kClosing;
    // A modeless dialog is being destroyed (destroy_dialog_window sent this event).
    if (!is_modal_run(window))
        return 1;
    // The system close command carries no item id, so one is chosen for it. The table is sorted by
    // id, so a cancel item 2 stands first or right after item 1: ids 1, 2, 10 close with 2, ids 1,
    // 10 close with 1, and so does a missing table.
    if ((value & 0xFFFF) == intptr_t(pw::Sc::Close)) {
        const bool cancel = window->items != nullptr &&
                            ((window->itemCount > 0 && window->items[0].id == 2) ||
                             (window->itemCount > 1 && window->items[1].id == 2));
        value = cancel ? 2 : 1;
    }
    pw::end_dialog(window->window, value);
    if (!text_entry_up())
        dialog_item_state().default_button = 0;
    // Balances the suspend call of open_event; a modeless dialog has returned above because it
    // made no such call.
    resume_modeless_dialogs();
    return 1;
}

// Types whose press can run an interaction that moves the shared click point; item_event puts the
// point back for them. The range at the end covers the list types 80..89.
bool keeps_click_point(int16_t type)
{
    switch (type) {
    case kItemOwnerDrawn: case kItemPictureToggle: case kItemPictureToggle2: case kItemLanguagePicture:
    case kItemValueLeft: case kItemValueRight: case kItemValueBelow: case kItemValueNote: case kItemValueInner:
        return true;
    default:
        return type >= kItemListRight && type <= kItemPlainListLeft;
    }
}

// Handles a command from a control, whose id is in args[0]. Ids 1..9 end a modal dialog without
// asking the item callback; other ids go through the focus redraw, the item's press and then the
// callback.
int16_t item_event(ChildWindow* window)
{
    DialogRunner& runner = dialog_runner();
    const int16_t saved_click[2] = {runner.click_point[0], runner.click_point[1]};
    const int16_t id = window->args[0];
    if (id >= 1 && id <= 9) {
        if (!is_modal_run(window))
            return 0;
        const int16_t default_id = dialog_item_state().default_button;
        // Id 1 stands for whichever default button is current. With default button 2 it closes
        // with 2; with 0 or 12, outside 1..9, it closes with 1. Ids 2..9 close with themselves.
        send_close(window, uintptr_t(id <= 1 && default_id >= 1 && default_id <= 9 ? default_id : id));
        return 1;
    }
    if (runner.text_busy != 0)
        return 1;
    // An id without a table entry gives null here and skips the drawing work, but still reaches
    // the item callback below.
    DialogItem* item = lookup_dialog_item(window, id);
    if (item != nullptr) {
        DialogItem* focused = focused_item(window);
        if (focused != nullptr && focused != item)
            redraw_dialog_item(window->window, focused, kRedrawFocusLost);
        // A press on a value control comes with its press request: the value entry, popup or
        // owner drawing of the item runs in it, so the item callback reads the new value. The
        // interaction moves the click point, which is put back afterwards.
        pw::DrawItemStruct* press = current_draw_item;
        // The request must be a press and belong to this very control, since the current request
        // may be another item's. The mask ignores the bits above the low byte, so 0x1007 still
        // counts as a press.
        if (press != nullptr && (press->item_action & 0xFF) == kDrawPress && int32_t(press->ctl_id) == id &&
            item->type != kItemFader && item->type != kItemKnob)
            draw_dialog_item(window->window, press);
        if (keeps_click_point(item->type)) {
            runner.click_point[0] = saved_click[0];
            runner.click_point[1] = saved_click[1];
        }
    }
    // The help id is answered here even without a help link, so the item callback does not see it.
    if (id == 9999) {
        if (shell_event_links().show_help != nullptr)
            shell_event_links().show_help(901);
        return 1;
    }
    // A callback that returns 0 asks for the dialog to end. A modal one closes with the item's id,
    // so the caller of the run learns which item ended it; a modeless one is ended by the returned
    // 0.
    if (runner.callbacks.item != nullptr && runner.callbacks.item(window, id) == 0) {
        // The cast to 16 bits stops a negative id from being sign-extended; run_template_dialog
        // narrows the result to int16_t again and gets the same id back.
        if (is_modal_run(window))
            send_close(window, uintptr_t(uint16_t(id)));
        return 0;
    }
    return 1;
}

// Imitates mouse input on the control. The messages are posted, not sent, so they are handled
// after the key event has returned. An up of 0 leaves out the release; second adds another press
// at the end.
void post_press(pw::WinId control, uint32_t down, uint32_t up, bool second)
{
    pw::post_message(control, down, 0, 0);
    if (up != 0)
        pw::post_message(control, up, 0, 0);
    if (second)
        pw::post_message(control, down, 0, 0);
}

bool keypad_held()
{
    // A negative state means that the key is down at this moment. The check is needed because 109
    // and 107 are the keypad's minus and plus as key codes, but the letters m and k as characters.
    return pw::async_key_state(pw::Vk::Subtract) < 0 || pw::async_key_state(pw::Vk::Add) < 0;
}

// MIDI input into the focused item on the tick.
void tick_event(ChildWindow* window)
{
    DialogItem* item = focused_item(window);
    if (item == nullptr)
        return;
    // At most one message is used per tick, and it must be taken before the flush empties the
    // queue. The flush also runs when the focused item takes no MIDI, so old input does not reach
    // a later item.
    const uint32_t packed = has_flag(item->flags, kItemFromMidi) ? pop_midi_input() : 0;
    flush_midi_input();
    if (packed == 0)
        return;
    // The status byte is lowest: 0x643C90 unpacks to 0x90, 60 and 100, a note-on for key 60 with
    // velocity 100.
    const uint8_t message[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                                static_cast<uint8_t>(packed >> 16)};
    // A note-on with velocity 0 is a note-off in MIDI, so releasing a key does not toggle a check
    // box a second time.
    const bool note_on = (message[0] & 0xF0) == 0x90 && message[2] != 0;
    if (item->type == kItemCheckBox) {
        if (note_on)
            ToggleButton(window, item->id);
        return;
    }
    const bool number = (item->type >= kItemValueLeft && item->type <= kItemValueNote) || item->type == kItemValueInner;
    // The type test must come before the cast below, because data points to an ItemValueRecord
    // just for the value types.
    if (!number || item->data == 0)
        return;
    const int16_t kind = reinterpret_cast<const ItemValueRecord*>(item->data)->kind;
    int32_t value;
    // The record's kind decides how a message becomes a value. For key 60 the kinds in this first
    // group give 60, kinds 21 and 22 give 60000, and kinds 27 and 29 give 6000. Kind 8 takes the
    // velocity of a note-on. Kinds not listed ignore MIDI.
    switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 25: case 26: case 28: value = message[1]; break;
    case 8:
        if (!note_on)
            return;
        value = message[2];
        break;
    case 21: case 22: value = message[1] * 1000; break;
    case 27: case 29: value = message[1] * 100; break;
    default: return;
    }
    DialogRunner& runner = dialog_runner();
    const int16_t kept = window->args[0];
    // The filter and the item callback expect the item's id in args[0], as in a real item event,
    // so it is lent to them and put back at the end.
    window->args[0] = item->id;
    if (runner.callbacks.filter != nullptr)
        runner.callbacks.filter(window, 5);
    // The value is set between the two calls, so the filter still finds the old number and the
    // item callback the new one. The callback's answer is not used: a 0 does not close the dialog
    // here.
    set_number_item(window, item->id, value);
    if (runner.callbacks.item != nullptr)
        runner.callbacks.item(window, item->id);
    window->args[0] = kept;
}

// What a run changes of the runner state, put back when it ends.
struct RunFrame {
    DialogCallbacks outer;
    bool nested = false;
};

// Makes the record of a modal template dialog at the front of the modal list and installs
// the run's callbacks (the outer set kept when a run is under way); null without memory.
ChildWindow* begin_run(int16_t number, DialogItem* items, int16_t count, const DialogCallbacks& callbacks,
                       RunFrame& frame)
{
    // On failure nothing has been linked, counted or installed yet, so the caller must not call
    // end_run. After success exactly one end_run has to follow, with the same frame.
    DialogRunner& runner = dialog_runner();
    auto* record = new (std::nothrow) ChildWindow;
    if (record == nullptr) {
        show_warning(shell_text(10257));
        return nullptr;
    }
    // The window does not exist until dialog_box creates it; until then this mark tells
    // place_dialog not to use the record as a parent.
    record->window = ChildWindow::kPendingWindow;
    record->module = runner.current_module;
    record->kind = kModalTemplateKind;
    record->items = items;
    record->itemCount = count;
    record->style = 0;
    record->state = ChildWindow::kStateOwn;
    record->handler = dialog_event_handler;
    // Holds the template number in the pointer field; it is not an address and must not be
    // followed or freed.
    record->user = reinterpret_cast<void*>(intptr_t(number));
    record->next = modal_dialogs;
    modal_dialogs = record;
    // The outer callbacks must be saved before they are replaced, because end_run has no other
    // copy to restore.
    frame.outer = runner.callbacks;
    frame.nested = runner.depth > 0;
    runner.callbacks = callbacks;
    ++runner.depth;
    runner.no_modal = 0;
    return record;
}

// Unlinks and frees the record and puts the callbacks back; true when no run is left. The
// window layer hears of the end of a dialog, not of the file selector's panel.
bool end_run(ChildWindow* record, const RunFrame& frame, bool tell_window_layer = true)
{
    // Runs end in the reverse order of their start, as each frame holds the callbacks of the run
    // just outside it. The record is deleted here, so callers must not touch it afterwards.
    DialogRunner& runner = dialog_runner();
    --runner.depth;
    unlink_modal(record);
    delete record;
    if (tell_window_layer && shell_hooks.after_dialog != nullptr)
        shell_hooks.after_dialog();
    // The outermost run leaves an empty callback set, so a later event cannot call into a dialog
    // that is gone; an inner run gives the outer dialog its own callbacks back.
    if (runner.depth == 0) {
        runner.callbacks = DialogCallbacks{};
        runner.no_modal = 1;
        return true;
    }
    if (frame.nested)
        runner.callbacks = frame.outer;
    return false;
}

}  // namespace

void suspend_modeless_dialogs()
{
    DialogRunner& runner = dialog_runner();
    // Counts nested suspensions, and just the first disables windows. Two nested modal dialogs
    // count 0, 1, 2, and the windows come back when the count falls from 1 to 0.
    if (runner.modeless_suspended++ != 0)
        return;
    for (ChildWindow* w = modeless_dialogs; w != nullptr; w = w->next)
        if ((w->kind & (ChildWindow::kTemplateDialog | 0x2)) != 0 && (w->style & ChildWindow::kEnabledWithAll) != 0)
            pw::enable_window(w->window, false);
}

void resume_modeless_dialogs()
{
    DialogRunner& runner = dialog_runner();
    // The test for a count of 0 or less comes first, so a resume without a matching suspend cannot
    // drive the count negative.
    if (runner.modeless_suspended <= 0 || --runner.modeless_suspended != 0)
        return;
    // The condition must stay the same as in suspend_modeless_dialogs, or a window disabled there
    // would not be enabled again.
    for (ChildWindow* w = modeless_dialogs; w != nullptr; w = w->next)
        if ((w->kind & (ChildWindow::kTemplateDialog | 0x2)) != 0 && (w->style & ChildWindow::kEnabledWithAll) != 0)
            pw::enable_window(w->window, true);
}

// Answers 1 when the key has been used and 0 when it is left to others. args[0] comes in as the
// key and is overwritten with an item id wherever an item event is sent.
int16_t dialog_default_key(ChildWindow* window)
{
    const int16_t key = window->args[0];
    if ((window->kind & ChildWindow::kTemplateDialog) == 0 && pw::is_enabled(window->window)) {
        // Bit 24 of the key message marks an extended key. The Enter of the numeric keypad has it
        // set, so it does not act as item 1 here.
        const bool extended = (recorded_lparam & (intptr_t(1) << 24)) != 0;
        if (key == 13 && !extended) {
            window->args[0] = 1;
            send_window_event(window, 5);
            return 1;
        }
        if (key == 27 || key == 9101) {
            window->args[0] = 2;
            send_window_event(window, 5);
            return 1;
        }
    }
    const pw::WinId control = pw::focus_window();
    const int id = control ? pw::dlg_ctrl_id(control) : 0;
    const DialogItem* item = control ? lookup_dialog_item(window, int16_t(id)) : nullptr;
    const bool space = key == 32 || key == 9143;
    if (item != nullptr) {
        switch (item->type) {
        case kItemOwnerDrawn: case kItemPictureToggle: case kItemPictureToggle2: case kItemLanguagePicture:
        case kItemValueLeft: case kItemValueRight: case kItemValueBelow: case kItemValueNote: case kItemValueInner:
            // Minus stands for a left press and plus for a right press on the field. No release is
            // posted.
            if ((key == 109 || key == 9117) && keypad_held()) {
                post_press(control, pw::Msg::LButtonDown, 0, false);
                return 1;
            }
            if ((key == 107 || key == 9118) && keypad_held()) {
                post_press(control, pw::Msg::RButtonDown, 0, false);
                return 1;
            }
            if (space) {
                // Space posts a press, a release and a second press.
                post_press(control, pw::Msg::LButtonDown, pw::Msg::LButtonUp, true);
                return 1;
            }
            break;
        case kItemTextToggle: case kItemPushButton:
            if (space && (window->kind & ChildWindow::kTemplateDialog) != 0) {
                post_press(control, pw::Msg::LButtonDown, pw::Msg::LButtonUp, false);
                return 1;
            }
            break;
        case kItemCheckBox: case kItemRadio:
            if (space) {
                // Sends the same item event as a click would, so the item callback handles
                // keyboard and mouse alike.
                window->args[0] = item->id;
                send_window_event(window, 5);
                return 1;
            }
            break;
        case kItemTextEntry:
            // Leaves before the arrow handling at the end, so the arrow keys stay with the text
            // field instead of moving the focus.
            window->args[0] = 0;
            return 0;
        default:
            if (item->type >= kItemListRight && item->type <= kItemPlainListLeft && space) {
                post_press(control, pw::Msg::LButtonDown, 0, false);
                return 1;
            }
            break;
        }
    }
    if ((window->state & ChildWindow::kActive) != 0) {
        // 37 and 38 are Left and Up, 39 and 40 Right and Down. They move the focus along the tab
        // order, and the key counts as used even when there is no other item to go to.
        const bool previous = key == 37 || key == 38 || key == 9107 || key == 9111;
        const bool next = key == 39 || key == 40 || key == 9105 || key == 9109;
        if (previous || next) {
            const pw::WinId to = pw::next_dlg_tab_item(window->window, control, previous);
            if (to)
                pw::set_focus(to);
            return 1;
        }
    }
    return 0;
}

int16_t dialog_event_handler(ChildWindow* window, int16_t event)
{
    DialogRunner& runner = dialog_runner();
    // The filter sees each event first, and its answer replaces the event number. Turning 5 into
    // 2, for example, answers 1 without running item_event.
    if (runner.callbacks.filter != nullptr)
        event = runner.callbacks.filter(window, event);
    switch (event) {
    case 0: return open_event(window);
    case 1: return close_event(window);
    case 4:
        if (current_draw_item != nullptr)
            draw_dialog_item(window->window, current_draw_item);
        return 1;
    case 5: return item_event(window);
    case 6:
        // A nonzero answer from the key callback uses up the key. Otherwise the default handling
        // reads args[0] afresh, so a callback can also swap the key for another.
        if (runner.callbacks.key != nullptr && runner.callbacks.key(window, window->args[0]) != 0)
            return 1;
        return dialog_default_key(window);
    case 7:
        tick_event(window);
        return 1;
    case 2: case 3: case 8: case 9: case 11: return 1;
    default: return 0;
    }
}

// Returns the closing value, or -1 when the record or the dialog could not be made. The record
// points at the caller's items, so the table must stay alive until this returns.
int16_t run_template_dialog(int16_t number, DialogItem* items, int16_t count, const DialogCallbacks& callbacks,
                            bool by_locale)
{
    DialogRunner& runner = dialog_runner();
    RunFrame frame;
    ChildWindow* record = begin_run(number, items, count, callbacks, frame);
    if (record == nullptr)
        return -1;
    // close_event clears the shared default button, so a nested run has to give the outer dialog
    // its button back.
    const int16_t saved_default = dialog_item_state().default_button;

    const uint16_t language = by_locale ? template_language() : plat::res::kLanguageNeutral;
    // Does not return until the dialog has ended; the open, item, key and close events all run
    // inside this call through the record at the front of the modal list.
    const intptr_t ended = pw::dialog_box(runner.resource_instance, plat::res::ResName(uint16_t(number)), mdi_client,
                                          modal_dialog_proc, 0, language);
    const int16_t result = int16_t(ended);

    dialog_item_state().default_button = saved_default;
    if (result == -1)
        show_warning(common_text(37));
    // end_run stands first in the condition so that it runs for each result. The document is
    // marked as changed when the outermost run closes with 1; a nested run leaves that to the
    // outer one.
    if (end_run(record, frame) && result == 1 && document_windows != nullptr) {
        document_windows->state |= ChildWindow::kChanged;
        mark_arrangement_changed();
    }
    return result;
}

namespace {

int16_t run_with(plat::ModuleRef instance, ModuleRecord* module, int16_t number, DialogItem* items, int16_t count,
                 const DialogCallbacks& callbacks, bool by_locale)
{
    DialogRunner& runner = dialog_runner();
    const plat::ModuleRef kept_instance = runner.resource_instance;
    ModuleRecord* const kept_module = runner.current_module;
    // Both fields must be set before the run: dialog_box loads the template from this instance and
    // begin_run copies the module into the record. A null module keeps the current one.
    runner.resource_instance = instance;
    if (module != nullptr)
        runner.current_module = module;
    const int16_t result = run_template_dialog(number, items, count, callbacks, by_locale);
    runner.resource_instance = kept_instance;
    runner.current_module = kept_module;
    return result;
}

}  // namespace

int16_t run_dialog(int16_t number, DialogItem* items, int16_t count, DialogOpenCallback open, DialogCloseCallback close,
                   DialogItemCallback item, DialogKeyCallback key, DialogFilterCallback filter)
{
    const pw::WinId kept_window = current_draw_window;
    // Remembered in a local, so that push and pop stay paired even if the current context changes
    // during the dialog. A dialog opened in the middle of drawing thus returns to the same target.
    const bool held = current_draw_dc != 0;
    if (held)
        push_draw_target();
    const int16_t result =
        run_with(language_module(), nullptr, number, items, count, DialogCallbacks{open, close, item, key, filter}, false);
    if (held)
        pop_draw_target();
    current_draw_window = kept_window;
    return result;
}

int16_t do_module_modal(int16_t number, DialogItem* items, int16_t count, DialogOpenCallback open,
                        DialogCloseCallback close, DialogItemCallback item, DialogKeyCallback key,
                        DialogFilterCallback filter, ModuleRecord* module)
{
    if (module == nullptr)
        return -1;
    return run_with(module->resourceInstance, module, number, items, count,
                    DialogCallbacks{open, close, item, key, filter}, false);
}

int16_t run_edition_dialog(int16_t number, DialogItem* items, int16_t count, DialogOpenCallback open,
                           DialogCloseCallback close, DialogItemCallback item, DialogKeyCallback key,
                           DialogFilterCallback filter)
{
    // Unlike the other two callers, this one passes true, so the template is looked up in the
    // language chosen by template_language.
    return run_with(edition_instance, nullptr, number, items, count, DialogCallbacks{open, close, item, key, filter},
                    true);
}

namespace {

// One drawing context opened outside a draw request, together with the draw target it replaced. An
// open_id of 0 means that none is open; suspended_id names the item to reopen once the present one
// is closed.
struct DirectDrawing {
    ChildWindow* remembered = nullptr;
    int16_t open_id = 0;
    int16_t suspended_id = 0;
    pw::WinId control;          // null: a screen context is open
    plat::gfx::DcId dc;
    uintptr_t saved_dc = 0;
    pw::WinId saved_window;
};
DirectDrawing g_direct;

void open_direct(ChildWindow* window, int16_t id)
{
    // A null window means the one used last; toggle_item_drawing relies on this to reopen a
    // suspended item.
    if (window == nullptr)
        window = g_direct.remembered;
    g_direct.remembered = window;
    g_direct.control = item_window(window, id);
    // The old target is saved before it is overwritten below, and close_direct puts it back.
    g_direct.saved_dc = current_draw_dc;
    g_direct.saved_window = current_draw_window;
    g_direct.open_id = id;
    release_drawing_objects();
    if (g_direct.control) {
        current_draw_window = g_direct.control;
        g_direct.dc = pw::get_dc(g_direct.control);
    } else {
        // An id without a control draws on the screen instead; the null control is kept because
        // release_dc needs the same window that get_dc was given.
        current_draw_window = pw::desktop_window();
        g_direct.dc = pw::get_dc(pw::WinId{});
    }
    current_draw_dc = g_direct.dc.v;
}

void close_direct()
{
    // The drawing objects go first, while their context is still valid.
    release_drawing_objects();
    pw::release_dc(g_direct.control, g_direct.dc);
    g_direct.dc = {};
    current_draw_dc = g_direct.saved_dc;
    current_draw_window = g_direct.saved_window;
}

}  // namespace

// The first call with an id opens drawing on that item, the second closes it. Calls with 10, 20,
// 20, 10 open 10, switch to 20, return to 10 and close. One suspended item is remembered, so pairs
// nest two deep.
int16_t toggle_item_drawing(ChildWindow* window, int16_t id)
{
    if (g_direct.open_id == 0) {
        open_direct(window, id);
        return 1;
    }
    const int16_t was_open = g_direct.open_id;
    close_direct();
    g_direct.open_id = 0;
    if (id != was_open) {
        g_direct.suspended_id = was_open;
        open_direct(window, id);
        return 1;
    }
    if (g_direct.suspended_id != 0) {
        const int16_t again = g_direct.suspended_id;
        g_direct.suspended_id = 0;
        // Reopens in the remembered window, which is that of the last open, so both items must
        // belong to the same dialog.
        open_direct(nullptr, again);
    }
    g_direct.remembered = nullptr;
    return 1;
}

int16_t file_dialog_with_items(char* path, const char* filter, const char* title,
                               intptr_t (*hook)(pw::WinId, uint32_t, uintptr_t, intptr_t), int16_t panel,
                               DialogItem* items, int16_t count, DialogOpenCallback open, DialogCloseCallback close,
                               DialogItemCallback item, DialogKeyCallback key, DialogFilterCallback filter_callback)
{
    // Without items there is nothing to handle, so no record is made and the callbacks go unused;
    // the selector still gets its hook and panel.
    if (items == nullptr || count < 1) {
        set_selector_hook(hook);
        set_selector_template(panel);
        return choose_song_file(path, filter, title);
    }
    RunFrame frame;
    // The record lets the panel's controls reach the item handler while the selector is open, just
    // as in a modal dialog.
    ChildWindow* record =
        begin_run(panel, items, count, DialogCallbacks{open, close, item, key, filter_callback}, frame);
    if (record == nullptr)
        return 0;
    // Hook and panel must be set before choose_song_file, which does not return until the selector
    // is closed.
    set_selector_hook(hook);
    set_selector_template(panel);
    const int16_t result = choose_song_file(path, filter, title);

    // The false keeps the after_dialog hook from being called. The result of end_run is not
    // needed, since choosing a file does not mark the document as changed here.
    end_run(record, frame, false);
    return result;
}
