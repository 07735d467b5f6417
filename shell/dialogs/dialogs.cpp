// The classic dialogs' item access by control id and the runner state they share.

#include "shell/dialogs/dialogs.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/start/module_record.h"
#include "shell/start/texts.h"
#include "shell/windows/window_procs.h"

namespace pw = plat::win;

namespace {

// Reads and changes dialog items by control id. An operation finds the item's record through
// item_of, its native control through item_window, or both, updates the record or the control and,
// where the look changes, draws the item again. A failed lookup ends the operation without a
// change. Drawing ends in redraw_dialog_item, which builds an owner-draw request and hands it
// straight to draw_dialog_item; callers that know only an item get there through
// redraw_item_anywhere, which searches the open dialogs for its id. This one runner object is the
// state all dialogs share, and its items_may_draw flag holds back only the paths that test it, not
// the redraw after set_value.
DialogRunner g_runner;

// The range test depends on the order of the item type constants; kItemValueInner is tested apart
// from it.
bool is_number_type(int16_t type)
{
    return (type >= kItemValueLeft && type <= kItemValueNote) || type == kItemValueInner;
}
bool is_level_type(int16_t type) { return type == kItemFader || type == kItemKnob; }
bool is_list_type(int16_t type) { return type >= kItemListRight && type <= kItemPlainListLeft; }
// Types whose state is the pair kItemOn and kItemUp in the item's flags; set_value sets one and
// clears the other.
bool is_toggle_type(int16_t type)
{
    switch (type) {
    case kItemTextToggle: case kItemPictureButton: case kItemPicturePress: case kItemPictureToggle:
    case kItemPictureToggle2: case kItemLanguagePicture: case kItemCheckBox: case kItemRadio:
        return true;
    default:
        return false;
    }
}

// min first, then max: a range whose minimum exceeds its maximum yields the minimum.
int32_t clamp_to(int32_t v, int32_t minimum, int32_t maximum) { return std::max(std::min(v, maximum), minimum); }

// The range is applied to the signed number first, and only then does kind 4 keep the low 16 bits
// as unsigned. With a minimum of -10, -1 passes the clamp and is stored as 65535.
void store_number(ItemValueRecord& record, int32_t v)
{
    v = clamp_to(v, record.minimum, record.maximum);
    record.value = record.kind == 4 ? int32_t(uint16_t(v)) : v;
}

// The item of a control id: the table's, the dummy, or null without a table.
DialogItem* item_of(ChildWindow* window, int16_t id) { return find_dialog_item(window, id); }

// A redraw in mode 0 with the dialog's window the current drawing window.
void redraw_in_dialog(ChildWindow* window, DialogItem* item)
{
    // current_draw_window is global, so the caller's drawing target has to be put back after the
    // item is drawn.
    const pw::WinId kept = current_draw_window;
    current_draw_window = window->window;
    redraw_dialog_item(window->window, item, kRedrawEntire);
    current_draw_window = kept;
}

// Setting an edit control's text sends change notifications to the dialog before the call returns;
// text_busy is 1 for that time, so a handler can tell them from typing. A null text empties the
// control.
void set_control_text(ChildWindow* window, int16_t id, const char* text)
{
    const pw::WinId control = item_window(window, id);
    if (!control)
        return;
    g_runner.text_busy = 1;
    pw::set_window_text(control, text != nullptr ? text : "");
    g_runner.text_busy = 0;
}

// The dialog window (front-most modal, else front-most modeless) that has a control with the id.
ChildWindow* dialog_with_control(int16_t id)
{
    // Ids are unique only within one dialog, so the search order decides: if a modal and a
    // modeless dialog both have a control 5, the modal one is found.
    for (ChildWindow* list : {modal_dialogs, modeless_dialogs})
        for (ChildWindow* w = list; w != nullptr; w = w->next)
            if (w->window != ChildWindow::kPendingWindow && pw::dlg_item(w->window, id))
                return w;
    return nullptr;
}

}  // namespace

DialogRunner& dialog_runner() { return g_runner; }

// A text pointer may carry a text number in place of an address. The number is then taken from the
// pointer's own bits and looked up for this window; real pointers come back unchanged.
const char* item_text(ChildWindow* window, const char* text)
{
    if (!is_text_number(text))
        return text;
    return dialog_text(window, int32_t(reinterpret_cast<uintptr_t>(text)));
}

// kPendingWindow is a marker and not a window, so it must not reach dlg_item. Callers test the
// empty id returned here instead of checking the window themselves.
pw::WinId item_window(ChildWindow* window, int16_t id)
{
    if (window == nullptr || window->window == ChildWindow::kPendingWindow)
        return {};
    return pw::dlg_item(window->window, id);
}

// The item's type decides what the value means and where it is stored: in the flags, in the record
// behind data, or nowhere for the two text types, which only refresh their control.
void set_value(ChildWindow* window, int16_t id, int16_t value)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr)
        return;
    const int16_t type = item->type;
    if (type == kItemStaticText) {
        set_control_text(window, id, item_text(window, item->text));
        return;
    }
    // The value is ignored; the entry's buffer is copied to the control. get_value goes the
    // opposite way, from the control to the buffer.
    if (type == kItemTextEntry) {
        const auto* entry = reinterpret_cast<const ItemTextEntry*>(item->data);
        if (entry != nullptr)
            set_control_text(window, id, entry->buffer);
        return;
    }
    if (is_toggle_type(type)) {
        if (value != 0)
            item->flags = (item->flags & ~kItemUp) | kItemOn;
        else
            item->flags = (item->flags & ~kItemOn) | kItemUp;
    } else if (type == kItemPassive) {
        // For a passive item the value is the whole flags word, which the last line of get_value
        // reads back: 5 stored gives 5.
        item->flags = int32_t(value);
    } else if (is_number_type(type) || is_level_type(type)) {
        auto* record = reinterpret_cast<ItemValueRecord*>(item->data);
        if (record != nullptr) {
            // Level and number items keep differently typed records behind the same data field, so
            // the type has to be tested before the cast. Both clamp: with a range of 0 to 100, a
            // value of 120 is stored as 100.
            if (is_level_type(type)) {
                auto* level = reinterpret_cast<ItemLevelRecord*>(item->data);
                level->value = clamp_to(value, level->minimum, level->maximum);
            } else {
                store_number(*record, value);
            }
        }
    } else if (is_list_type(type)) {
        // List data is an array of 16-bit numbers: the selection first, then the maximum that
        // set_item_maximum writes. The selection is not clamped here.
        auto* selection = reinterpret_cast<int16_t*>(item->data);
        if (selection != nullptr)
            *selection = value;
    }
    redraw_in_dialog(window, item);
}

int16_t get_value(ChildWindow* window, int16_t id)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr)
        return 0;
    const int16_t type = item->type;
    // A radio item is left out here and reaches the last return, so its result is the low 16 bits
    // of its flags and not 1 or 0.
    if (is_toggle_type(type) && type != kItemRadio)
        return has_flag(item->flags, kItemOn) ? 1 : 0;
    if (is_number_type(type)) {
        const auto* record = reinterpret_cast<const ItemValueRecord*>(item->data);
        // Only the low 16 bits fit the result: 70000 comes back as 4464. get_number_item returns
        // the full number.
        return record != nullptr ? int16_t(record->value & 0xFFFF) : 0;
    }
    // Reading a text entry copies the control's text to the entry's buffer; the result is 1
    // whether or not anything was copied.
    if (type == kItemTextEntry) {
        auto* entry = reinterpret_cast<ItemTextEntry*>(item->data);
        const pw::WinId control = item_window(window, id);
        if (entry != nullptr && entry->buffer != nullptr && control) {
            const std::string text = pw::window_text(control);
            // The buffer needs max_length + 1 bytes: with a max_length of 8, a text of 12 bytes is
            // cut to 8 and the closing zero goes to index 8. A negative length counts as 0.
            const size_t n = std::min(text.size(), size_t(std::max<int16_t>(entry->max_length, 0)));
            std::memcpy(entry->buffer, text.data(), n);
            entry->buffer[n] = 0;
        }
        return 1;
    }
    if (is_list_type(type)) {
        const auto* selection = reinterpret_cast<const int16_t*>(item->data);
        return selection != nullptr ? *selection : 0;
    }
    return int16_t(item->flags & 0xFFFF);
}

// Takes the full 32 bits, where set_value is limited to 16. The same clamping applies, and items
// of other types are left alone.
void set_number_item(ChildWindow* window, int16_t id, int32_t value)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr || !is_number_type(item->type) || item->data == 0)
        return;
    store_number(*reinterpret_cast<ItemValueRecord*>(item->data), value);
    redraw_in_dialog(window, item);
}

int32_t get_number_item(ChildWindow* window, int16_t id)
{
    const DialogItem* item = item_of(window, id);
    if (item == nullptr || !is_number_type(item->type) || item->data == 0)
        return 0;
    return reinterpret_cast<const ItemValueRecord*>(item->data)->value;
}

// The entry keeps the pointer, not a copy, and get_value later writes to it. The buffer must
// therefore stay valid as long as the item uses it and hold max_length + 1 bytes.
void set_text_item_buffer(ChildWindow* window, int16_t id, char* buffer)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr || item->type != kItemTextEntry || item->data == 0)
        return;
    auto* entry = reinterpret_cast<ItemTextEntry*>(item->data);
    entry->buffer = buffer;
    limit_item_text(window, id, entry->max_length);
    set_control_text(window, id, buffer);
}

// Keeps the item's flags and the native control's enabled state in step; redraw_dialog_item takes
// the disabled look from the flag, not from the control.
int16_t enable_item(ChildWindow* window, int16_t id, bool enable)
{
    DialogItem* item = item_of(window, id);
    const pw::WinId control = item_window(window, id);
    if (item == nullptr || !control)
        return -1;
    if (enable) {
        item->flags &= ~kItemDisabled;
        // Toggles keep their on state; other items come back up.
        if (!has_flag(item->flags, kItemOn))
            item->flags |= kItemUp;
    } else {
        item->flags |= kItemDisabled;
        // Toggles keep kItemUp when disabled because it is half of their on/off state. Other items
        // lose it, so the result for them is 0.
        if (item->type != kItemCheckBox && item->type != kItemRadio && !is_toggle_type(item->type))
            item->flags &= ~kItemUp;
    }
    // After the flags: a button control redraws itself as it is enabled or disabled; a value
    // control does not, so the item is drawn again.
    const bool changed = pw::is_enabled(control) != enable;
    pw::enable_window(control, enable);
    // Window class names ignore case, hence strcasecmp. Without the changed test, enabling an
    // already enabled control would draw it again for nothing.
    if (changed && strcasecmp(pw::class_name(control).c_str(), pw::kButtonClass) != 0)
        draw_item(window, id);
    return int16_t(item->flags & kItemUp);
}

// Ids must fit in a byte, so an item above 255 needs enable_item. An id without an item or control
// is skipped and the rest are still handled.
void enable_items(ChildWindow* window, const uint8_t* ids, bool enable)
{
    if (ids == nullptr)
        return;
    for (; *ids != 0; ++ids)
        enable_item(window, int16_t(*ids), enable);
}

// The hidden flag changes before the control does, so painting set off by show_window already
// finds the new state.
void show_item(ChildWindow* window, int16_t id, bool show)
{
    DialogItem* item = item_of(window, id);
    const pw::WinId control = item_window(window, id);
    if (item == nullptr || !control)
        return;
    if (show)
        item->flags &= ~kItemHidden;
    else
        item->flags |= kItemHidden;
    pw::show_window(control, show ? pw::Show::ShowNormal : pw::Show::Hide);
    if (show && g_runner.items_may_draw != 0)
        redraw_in_dialog(window, item);
}

// Only the listed types take a new text here; others are neither changed nor redrawn. The item
// keeps the pointer from setup_text and not a copy.
void set_item_text_number(ChildWindow* window, int16_t id, int16_t number)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr)
        return;
    switch (item->type) {
    case kItemPushButton: case kItemPushButton2: case kItemPassive: case kItemValueLeft: case kItemValueRight:
    case kItemValueBelow: case kItemValueInner: case kItemGroup:
        item->text = setup_text(number);
        redraw_in_dialog(window, item);
        return;
    default:
        return;
    }
}

// A number above the new maximum is lowered to it: 90 becomes 50 when the maximum drops to 50. A
// list's selection stays as it is. Nothing is redrawn, so the caller has to do that.
void set_item_maximum(ChildWindow* window, int16_t id, int32_t maximum)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr || item->data == 0)
        return;
    if (is_number_type(item->type)) {
        auto* record = reinterpret_cast<ItemValueRecord*>(item->data);
        record->maximum = maximum;
        record->value = std::min(record->value, maximum);
    } else if (is_list_type(item->type)) {
        reinterpret_cast<int16_t*>(item->data)[1] = int16_t(maximum);
    }
}

// Takes the control's client rectangle and maps both corners to the dialog. A control of 80 by 20
// at 10, 30 gives 0, 0, 80, 20 and then 10, 30, 90, 50. Without a control the result stays all
// zeros.
void get_irect(ChildWindow* window, int16_t id, int16_t out[4])
{
    get_item_client_rect(window, id, out);
    const pw::WinId control = item_window(window, id);
    if (!control)
        return;
    plat::gfx::Point p[2] = {{out[0], out[1]}, {out[2], out[3]}};
    pw::map_window_points(control, window->window, std::span<plat::gfx::Point>(p, 2));
    out[0] = int16_t(p[0].x);
    out[1] = int16_t(p[0].y);
    out[2] = int16_t(p[1].x);
    out[3] = int16_t(p[1].y);
}

void get_item_client_rect(ChildWindow* window, int16_t id, int16_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    const pw::WinId control = item_window(window, id);
    if (!control)
        return;
    const pw::Rect r = pw::client_rect(control);
    out[2] = int16_t(r.right);
    out[3] = int16_t(r.bottom);
}

// The last two numbers are a size, so a rectangle from get_irect can't be passed on as it is: 10,
// 30, 90, 50 must become 10, 30, 80, 20.
void move_item(ChildWindow* window, int16_t id, const int16_t rect[4])
{
    const pw::WinId control = item_window(window, id);
    if (control)
        pw::move_window(control, rect[0], rect[1], rect[2], rect[3], true);
}

// Unlike redraw_in_dialog, this respects items_may_draw and leaves current_draw_window alone. The
// result 1 means the redraw was requested; redraw_dialog_item still skips a dialog that is not
// visible.
int16_t draw_item(ChildWindow* window, int16_t id)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr || g_runner.items_may_draw == 0 || !item_window(window, id))
        return 0;
    redraw_dialog_item(window->window, item, kRedrawEntire);
    return 1;
}

int16_t ToggleButton(ChildWindow* window, int16_t id)
{
    DialogItem* item = item_of(window, id);
    if (item == nullptr)
        return 0;
    // Only these two types are flipped here; any other item is just redrawn and its present state
    // returned. The flags change even while drawing is held back.
    if (item->type == kItemTextToggle || item->type == kItemCheckBox) {
        if (has_flag(item->flags, kItemOn))
            item->flags = (item->flags & ~kItemOn) | kItemUp;
        else
            item->flags = (item->flags & ~kItemUp) | kItemOn;
    }
    draw_item(window, id);
    return has_flag(item->flags, kItemOn) ? 1 : 0;
}

int16_t select_in_group(ChildWindow* window, int16_t first, int16_t last, int16_t chosen, int16_t step)
{
    if (window == nullptr || window->items == nullptr || step <= 0 || first > last)
        return -1;
    // The chosen item is looked up before anything changes, so a wrong id leaves the group as it
    // was.
    DialogItem* target = lookup_dialog_item(window, chosen);
    if (target == nullptr)
        return -1;
    // The counter is an int so that stepping past a last id near 32767 can't wrap around. With 10,
    // 16 and a step of 2 the ids are 10, 12, 14 and 16.
    for (int id = first; id <= last; id += step) {
        DialogItem* item = lookup_dialog_item(window, int16_t(id));
        if (item != nullptr && item != target && has_flag(item->flags, kItemOn)) {
            set_value(window, int16_t(id), 0);
            // Stopping at the first hit relies on the group having at most one other item on.
            break;
        }
    }
    set_value(window, chosen, 1);
    return chosen;
}

// Goes by the kItemFocus flag in the records, not by the native keyboard focus. The result points
// into the window's own item array.
DialogItem* focused_item(ChildWindow* window)
{
    if (window == nullptr || window->items == nullptr)
        return nullptr;
    for (int16_t i = 0; i < window->itemCount; ++i)
        if (has_flag(window->items[i].flags, kItemFocus))
            return &window->items[i];
    return nullptr;
}

void clear_item_focus(ChildWindow* window)
{
    if (window == nullptr || window->items == nullptr)
        return;
    for (int16_t i = 0; i < window->itemCount; ++i)
        window->items[i].flags &= ~kItemFocus;
}

// The first push button with the default flag wins. If there is none, default_button keeps its
// earlier value.
void find_default_button(ChildWindow* window)
{
    if (window == nullptr || window->items == nullptr)
        return;
    for (int16_t i = 0; i < window->itemCount; ++i)
        if (window->items[i].type == kItemPushButton && has_flag(window->items[i].flags, kItemDefault)) {
            dialog_item_state().default_button = window->items[i].id;
            return;
        }
}

void focus_item(ChildWindow* window, int16_t id)
{
    const pw::WinId control = item_window(window, id);
    if (control)
        pw::set_focus(control);
}

void redraw_dialog_item(pw::WinId dialog, DialogItem* item, int16_t mode)
{
    if (item == nullptr)
        return;
    const pw::WinId control = pw::dlg_item(dialog, item->id);
    // Only a full redraw is skipped for an invisible dialog; focus and selection changes are still
    // drawn.
    if (!control || (mode == kRedrawEntire && !pw::is_visible(dialog)))
        return;
    pw::DrawItemStruct request;
    request.ctl_type = pw::Odt::Button;
    request.ctl_id = uint32_t(item->id);
    // Both focus modes become the same action; the kStateFocused bit below is what separates
    // gaining the focus from losing it.
    request.item_action = mode == kRedrawEntire ? kDrawEntire : mode == kRedrawSelection ? kDrawSelect : kDrawFocus;
    request.item_state = (mode == kRedrawFocusGained ? kStateFocused : 0u) |
                         (has_flag(item->flags, kItemDisabled) ? kStateDisabled : 0u);
    request.item_win = control;
    request.item_rect = pw::client_rect(control);
    request.dc = pw::get_dc(control);
    // What the dialog procedures do with the owner-draw message, without the round trip, so
    // that windows whose procedure draws no items are served too.
    push_draw_target();
    // The earlier request is put back afterwards, so a redraw started while another item is being
    // drawn doesn't leave the outer one with a pointer to this local object.
    pw::DrawItemStruct* const kept_request = current_draw_item;
    current_draw_item = &request;
    draw_dialog_item(dialog, &request);
    current_draw_item = kept_request;
    pop_draw_target();
    pw::release_dc(control, request.dc);
}

void redraw_item_anywhere(DialogItem* item, int16_t mode)
{
    if (item == nullptr)
        return;
    // Groups and owner-drawn items without a frame are not redrawn when the focus comes or goes.
    if ((mode == kRedrawFocusLost || mode == kRedrawFocusGained) &&
        (item->type == kItemGroup || (item->type == kItemOwnerDrawn && !has_flag(item->flags, kItemFramed))))
        return;
    if (has_flag(item->flags, kItemFocusEvent)) {
        if (modal_dialogs == nullptr)
            return;
        // The front-most modal dialog's filter is told first, as event 5 with the item's id in
        // args[0]. The old argument is restored afterwards, and the filter's result doesn't stop
        // the drawing.
        if (g_runner.callbacks.filter != nullptr) {
            const int16_t kept = modal_dialogs->args[0];
            modal_dialogs->args[0] = item->id;
            g_runner.callbacks.filter(modal_dialogs, 5);
            modal_dialogs->args[0] = kept;
        }
    }
    ChildWindow* dialog = dialog_with_control(item->id);
    if (dialog != nullptr)
        redraw_dialog_item(dialog->window, item, mode);
}

void redraw_item_selected(DialogItem* item) { redraw_item_anywhere(item, kRedrawSelection); }

void redraw_item_if_allowed(DialogItem* item)
{
    if (g_runner.items_may_draw != 0)
        redraw_item_anywhere(item, kRedrawEntire);
}

// The result is the opposite of the new flag, not the earlier setting: 0 after allowing drawing, 1
// after holding it back.
int16_t set_items_may_draw(int16_t flag)
{
    g_runner.items_may_draw = flag;
    return flag != 0 ? 0 : 1;
}

// Id 0 stands for the dialog itself. A missing control leaves the target unchanged, and the
// earlier target is not kept for the caller.
void target_item_window(ChildWindow* window, int16_t id)
{
    if (window == nullptr)
        return;
    const pw::WinId target = id == 0 ? window->window : item_window(window, id);
    if (target)
        current_draw_window = target;
}

// Converts click_point in place from dialog to control coordinates: a click at 50, 40 on a control
// at 10, 30 becomes 40, 10. It must run once per click, since a second call would shift the point
// again.
void note_item_origin(ChildWindow* window, int16_t id)
{
    const pw::WinId control = item_window(window, id);
    if (!control)
        return;
    plat::gfx::Point p{g_runner.click_point[0], g_runner.click_point[1]};
    pw::map_window_points(window->window, control, std::span<plat::gfx::Point>(&p, 1));
    g_runner.click_point[0] = g_runner.placement_point[0] = int16_t(p.x);
    g_runner.click_point[1] = g_runner.placement_point[1] = int16_t(p.y);
}

// Posted and not sent, so the dialog closes from the message loop later and the caller can finish
// with the window first.
void close_dialog_window(ChildWindow* window)
{
    if (window != nullptr && window->window != ChildWindow::kPendingWindow)
        pw::post_message(window->window, pw::Msg::SysCommand, pw::Sc::Close, 0);
}

void limit_item_text(ChildWindow* window, int16_t id, int16_t length)
{
    const pw::WinId control = item_window(window, id);
    // A negative length becomes 0 before the cast, which would otherwise turn -1 into a huge
    // unsigned limit.
    if (control)
        pw::send_message(control, pw::Em::LimitText, uintptr_t(std::max<int16_t>(length, 0)), 0);
}

int16_t modal_dialog_open() { return modal_dialogs != nullptr ? 1 : 0; }
