// The items of classic dialogs: drawing each type from its item, the labels and the focus
// outline, the default push button's look, and the built-in interaction of value fields and
// popup lists.


#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/faders.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/event_links.h"
#include "shell/drawing/fonts.h"
#include "shell/start/main_loop.h"
#include "shell/commands/menus.h"
#include "shell/start/module_record.h"
#include "shell/dialogs/number_text.h"
#include "shell/start/pending_services.h"
#include "shell/dialogs/scrollers.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/text_popup.h"
#include "shell/start/texts.h"
#include "shell/dialogs/value_entry.h"
#include <cstdio>
#include <cstring>

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// One state for all dialogs, kept from one draw request to the next: which button looks default,
// what type lost the focus last, the next entry's step and the item being drawn.
DialogItemState g_items;

FontRecord g_small_label_font{kFontSmall, 11, 4};
FontRecord g_bold_control_font{kFontDialogBold, 13, 5};
FontRecord g_control_font{kFontDialog, 13, 5};

// Labels longer than 255 characters are cut, as one byte is kept for the terminator.
constexpr int kLabelBuffer = 256;
constexpr int16_t kBrushShadow = 272;
constexpr int16_t kBitmapRadioUp = 1026;
constexpr int16_t kBitmapRadioOn = 1027;

ClassicRect request_rect(const pw::DrawItemStruct& request)
{
    return classic_rect(int16_t(request.item_rect.left), int16_t(request.item_rect.top), int16_t(request.item_rect.right),
                   int16_t(request.item_rect.bottom));
}

// The order left, top, right, bottom is the one the value entry, text popup, fader and knob
// receive.
void rect_to_array(const ClassicRect& r, int16_t out[4])
{
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
}

// Whether the request tells of gaining the focus, and of losing it.
bool gains_focus(const pw::DrawItemStruct& r) { return (r.item_state & kStateFocused) != 0; }
// A missing focus state alone proves no loss, as a plain redraw of an unfocused item lacks it too.
// The request must also be a focus change. gains_focus has no such test and is true for any
// request on a focused item.
bool loses_focus(const pw::DrawItemStruct& r)
{
    return (r.item_action & kDrawFocus) != 0 && (r.item_state & kStateFocused) == 0;
}
// The whole low byte is compared, so a press combined with another low action bit does not count
// as a press.
bool is_press(const pw::DrawItemStruct& r) { return (r.item_action & 0xFF) == kDrawPress; }
bool draws_entire(const pw::DrawItemStruct& r) { return (r.item_action & kDrawEntire) != 0; }

// The dialog whose control the request draws (the request's window is the dialog).
ChildWindow* g_dialog = nullptr;

// A text that is still a number must not be read as a pointer; such an item counts as having no
// text until resolve_item_text has replaced the number.
const char* item_text(const DialogItem& item) { return is_text_number(item.text) ? nullptr : item.text; }

// The bitmap of a number drawn centred in the rectangle, moved by (dx, dy), light grey
// transparent; from the program or the language module.
void draw_centred_bitmap(pg::GdiId bitmap, const ClassicRect& r, int dx, int dy)
{
    if (!bitmap)
        return;
    const pg::Size size = pg::bitmap_size(bitmap);
    // Example: edges 10 and 30 with a bitmap 16 wide give (10 + 30 - 16) / 2 = 12.
    const int x = (r.left + r.right - size.cx) / 2 + dx;
    const int y = (r.top + r.bottom - size.cy) / 2 + dy;
    draw_bitmap_masked(bitmap, int16_t(x), int16_t(y), 0, 0, false);
}

// Loads the bitmap for this one drawing and deletes it again. Handles owned by an item or a list
// go to the drawing functions directly and are not deleted here.
void draw_numbered_bitmap(int16_t number, bool language, const ClassicRect& r, int dx, int dy)
{
    const pg::GdiId bitmap = language ? load_language_bitmap(number) : load_bitmap(number);
    draw_centred_bitmap(bitmap, r, dx, dy);
    delete_gdi_object(bitmap);
}

// Picture items carry a bitmap number in the low 16 bits of their text pointer. Resolving that
// pointer to a text would lose the number.
int16_t bitmap_number(const DialogItem& item) { return int16_t(reinterpret_cast<uintptr_t>(item.text) & 0xFFFF); }

// A thin sunken edge with both diagonals: the look of an item without a drawing.
void draw_placeholder(const ClassicRect& r)
{
    draw_thin_sunken_edge(r);
    select_pen(kPenShadow);
    draw_line(r.left, r.top, int16_t(r.right - 1), int16_t(r.bottom - 1));
    draw_line(r.left, int16_t(r.bottom - 1), int16_t(r.right - 1), r.top);
}

// ---- Labels

struct LabelPlace {
    int16_t x, y;     // base line start, in the coordinates of the device used
    bool on_dialog;   // drawn on the dialog's own device
};

// Draws the stripped label at the place with the font and background asked for, and the
// focus outline around it as the focus state asks.
void draw_label_text(pw::DrawItemStruct* request, DialogItem* item, const char* text, LabelPlace place,
                     FontRecord* font, bool transparent, bool outline)
{
    pg::DcId dialog_dc;
    const uintptr_t kept_dc = current_draw_dc;
    const pw::WinId dialog = pw::parent(request->item_win);
    if (place.on_dialog) {
        dialog_dc = pw::get_dc(dialog);
        // Nothing has been changed yet at this point, so the early return needs no restoring.
        if (!dialog_dc)
            return;
        // Pens, fonts and brushes belong to the device they are selected into, so they are
        // released before current_draw_dc changes, and again before the dialog's device is given
        // back.
        release_drawing_objects();
        current_draw_dc = dialog_dc.v;
    }
    select_font(font);
    TextExtent size;
    text_extent(text, size);
    // Mode 6 draws the greyed text of a disabled item, so the colour choices below are skipped.
    // The mode is set back to 0 after the text.
    if (has_flag(item->flags, kItemDisabled)) {
        set_draw_mode(6);
    } else {
        set_button_text_colors(transparent);
        if (!transparent)
            set_back_color(sys_color(int16_t(pg::SysColor::Window)));
        if (item->type == kItemTextToggle && has_flag(item->flags, kItemOn))
            set_textcolor(0, sys_color(int16_t(pg::SysColor::BtnFace)));
    }
    if (transparent)
        set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string(text, place.x, place.y);
    set_draw_mode(0);
    if (outline && !has_flag(item->flags, kItemNoOutline)) {
        // The text box, moved up to the text line and widened by 2 pixels to the left.
        const ClassicRect box =
            classic_rect(place.x - 2, place.y - size.height + 2, place.x + size.width, place.y + 2);
        // Losing the focus draws the same dots in the face colour, which removes the outline
        // without a redraw of the dialog around it. Text toggles use 0 in both cases.
        if (has_flag(item->flags, kItemFocus) || gains_focus(*request))
            draw_dotted_outline(box, 0);
        else if (loses_focus(*request))
            draw_dotted_outline(box, item->type == kItemTextToggle ? 0 : sys_color(int16_t(pg::SysColor::BtnFace)));
    }
    if (place.on_dialog) {
        release_drawing_objects();
        current_draw_dc = kept_dc;
        pw::release_dc(dialog, dialog_dc);
    }
}

// The types whose inside label is drawn transparently over a button face, and which can take the
// bold default font.
bool is_button_type(int16_t type)
{
    return type == kItemTextToggle || type == kItemPushButton || type == kItemPushButton2;
}

// The label of a check box or radio button: 5 pixels right of the 13-pixel box, inside the
// control, in the control font, with the focus outline.
void draw_box_label(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    const char* text = item_text(*item);
    if (text == nullptr)
        return;
    char stripped[kLabelBuffer];
    strip_mnemonics(text, stripped, kLabelBuffer);
    select_font(&g_control_font);
    TextExtent size;
    text_extent(stripped, size);
    // With the control's top at 100 and a text 12 high the base line is 100 + 6 + 6 - 2 = 110,
    // which centres the text on the box. The text starts 18 pixels from the left edge.
    const LabelPlace place{int16_t(r.left + 13 + 5), int16_t(r.top + 6 + size.height / 2 - 2), false};
    draw_label_text(request, item, stripped, place, &g_control_font, true, true);
}

// ---- Values

void value_text(const ItemValueRecord& record, char* out, size_t size)
{
    // The formatter is not told the size of the buffer, so its text must fit the 64 bytes
    // draw_value_text provides. The buffer is emptied first in case the formatter writes nothing.
    if (record.format != nullptr) {
        out[0] = 0;
        record.format(record.value, out);
        return;
    }
    // Kind 4 is shown as an unsigned 16-bit number: a stored -1 appears as 65535.
    const int64_t value = record.kind == 4 ? int64_t(uint16_t(record.value)) : int64_t(record.value);
    std::snprintf(out, size, "%lld", static_cast<long long>(value));
}

// Kinds whose value is kept as a signed byte after an entry; see the end of press_value_field.
bool is_byte_kind(int16_t kind)
{
    return kind == 7 || kind == 8 || kind == 10 || kind == 25 || kind == 26 || kind == 31;
}

// The press of a value field: the value entry over the field, unless the item is disabled,
// takes no input or is on.
void press_value_field(pw::DrawItemStruct* request, DialogItem* item, ItemValueRecord* record, ClassicRect field)
{
    if (!is_press(*request) || record == nullptr || has_flag(item->flags, kItemDisabled | kItemOn) || record->kind == 0)
        return;
    // The mark stands in the request while the entry runs and is taken out before the field is
    // drawn, so the frame at the end of draw_value_field is not suppressed by it.
    request->item_action |= kDrawEditing;
    ValueEntry entry{};
    // The entry gets the address of the record's value, so the new number is in place when
    // edit_value returns and the drawing that follows shows it.
    entry.target = &record->value;
    entry.kind = record->kind;
    inset_rect(field, 1);
    rect_to_array(field, entry.rect);
    entry.minimum = record->minimum;
    entry.maximum = record->maximum;
    // The step preset holds for one draw: draw_value_field sets it back to 1 at its end, whether
    // or not an entry ran.
    entry.step = g_items.step_preset;
    entry.format = record->format;
    entry.parse = record->parse;
    entry.option = record->kind == 20 ? 1 : 0;
    // The entry must work against the control's window, so that window becomes current for its
    // duration and the former one is put back afterwards.
    const pw::WinId kept_window = current_draw_window;
    current_draw_window = request->item_win;
    value_entry_framed = 1;
    edit_value(entry);
    value_entry_framed = 0;
    current_draw_window = kept_window;
    request->item_action &= ~kDrawEditing;
    // Only the low byte survives, read as signed: 200 becomes -56 and 255 becomes -1.
    if (is_byte_kind(record->kind))
        record->value = int8_t(record->value & 0xFF);
}

// The value's text centred in the field, or as a mode-4 label when the item has no label.
void draw_value_text(pw::DrawItemStruct* request, DialogItem* item, const ItemValueRecord& record, const ClassicRect& field,
                     bool as_label)
{
    char text[64];
    value_text(record, text, sizeof text);
    // A field without a label has no other place for the focus outline, so its value is drawn
    // through draw_label_text, which adds the outline around the number.
    if (as_label) {
        select_font(&g_control_font);
        TextExtent size;
        text_extent(text, size);
        const int height = field.bottom - field.top;
        // In a field 60 wide and 18 high, a text of 20 by 12 starts 20 pixels from the left with
        // its base line at 9 + 6 - 2 = 13 below the top.
        const LabelPlace place{int16_t(field.left + (field.right - field.left - size.width) / 2),
                               int16_t(field.top + height / 2 + size.height / 2 - 2), false};
        draw_label_text(request, item, text, place, &g_control_font, false, true);
        return;
    }
    select_font(&g_control_font);
    set_list_text_colors(false);
    if (has_flag(item->flags, kItemDisabled))
        set_draw_mode(6);
    draw_text_aligned(field, text, 10);
    set_draw_mode(0);
}

// A press runs the value entry inside the draw call, before anything is painted; the field is then
// drawn with the result. Its label may lie outside the control, on the dialog itself.
void draw_value_field(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    auto* record = reinterpret_cast<ItemValueRecord*>(item->data);
    const char* label = item_text(*item);
    const bool labelled = label != nullptr && label[0] != 0;
    if (item->type == kItemValueInner) {
        // The inner type splits its control: with a top of 0 and a bottom of 40 the field ends at
        // 21 and the label takes the rest below it.
        const ClassicRect upper = classic_rect(r.left, r.top, r.right, r.top + (r.bottom - r.top) / 2 + 1);
        press_value_field(request, item, record, upper);
        if (labelled) {
            char stripped[kLabelBuffer];
            strip_mnemonics(label, stripped, kLabelBuffer);
            fill_rect_face_plain(classic_rect(r.left, upper.bottom + 1, r.right - 1, r.bottom - 1));
            select_font(&g_small_label_font);
            TextExtent size;
            text_extent(stripped, size);
            const LabelPlace place{int16_t(r.left + (r.right - r.left - size.width) / 2),
                                   int16_t(r.bottom - (r.bottom - upper.bottom - size.height) / 2 - 2), false};
            draw_label_text(request, item, stripped, place, &g_small_label_font, false, true);
        }
        // The press has already been handled, so this fill covers what the value entry may have
        // left in the field.
        fill_rect_window(classic_rect(upper.left, upper.top, upper.right - 1, upper.bottom - 1));
        if (record != nullptr)
            draw_value_text(request, item, *record, upper, !labelled);
        draw_thin_sunken_edge(upper);
        g_items.step_preset = 1;
        return;
    }
    press_value_field(request, item, record, r);
    if (labelled) {
        const int16_t mode = item->type == kItemValueLeft ? kLabelLeft : item->type == kItemValueBelow ? kLabelBelow : kLabelRight;
        draw_item_label(request, item, label, mode);
    }
    fill_rect_window(r);
    if (record != nullptr) {
        draw_value_text(request, item, *record, r, !labelled);
        if (item->type == kItemValueNote) {
            // A maximum above 10000 marks a value in hundredths of a note: 6050 names note 60.
            // Smaller ranges hold the note number itself.
            const int32_t value = record->maximum > 10000 ? record->value / 100 : record->value;
            char name[16] = {};
            note_name_text(uint8_t(value), name);
            select_font(&g_small_label_font);
            set_list_text_colors(false);
            if (has_flag(item->flags, kItemDisabled))
                set_textcolor(sys_color(int16_t(pg::SysColor::GrayText)), sys_color(int16_t(pg::SysColor::Window)));
            TextExtent size;
            text_extent(name, size);
            draw_string(name, int16_t(r.right - 2 - size.width), int16_t(r.bottom - 4));
        }
    }
    if ((request->item_action & kDrawEditing) == 0)
        draw_sunken_frame(r);
    g_items.step_preset = 1;
}

// ---- Popup lists

const char* entry_text(const DialogItem& item, const char* entry)
{
    // Numbered entries are looked up through the dialog being drawn, so g_dialog must be set. Raw
    // entries are passed on untouched even when they look like numbers.
    if (is_text_number(entry) && !has_flag(item.flags, kItemRawEntries))
        return dialog_text(g_dialog, int32_t(reinterpret_cast<uintptr_t>(entry)));
    return entry;
}

// The menu point of a popup: the control's left minus one and top plus dy, in the current
// window.
ClassicPoint popup_point(const pw::DrawItemStruct& request, const ClassicRect& r, int dy)
{
    // The popup reads its point against the current drawing window; without a real one it
    // takes the point as a screen point.
    ClassicPoint p{int16_t(r.left - 1), int16_t(r.top + dy)};
    const pw::WinId w = current_draw_window;
    const bool real = w && w != kPrinterTarget && w != ChildWindow::kPendingWindow;
    map_window_point(request.item_win, real ? w : pw::WinId{}, p);
    return p;
}

// Handles the press of a list in three ways: a rename of the selected entry on a double click, a
// menu built from the entry table, or a menu run by the chooser. The last two can change the
// selection, which draw_popup_list then shows.
void press_popup_list(pw::DrawItemStruct* request, DialogItem* item, ItemListRecord* list, const ClassicRect& r)
{
    if (!is_press(*request) || list == nullptr || has_flag(item->flags, kItemDisabled | kItemOn))
        return;
    // A list counts as a table when it has entries and no text function; otherwise its selection
    // is whatever number the chooser returns, such as a port byte.
    const bool table = list->text == nullptr && list->count != 0;
    if (table && !has_flag(item->flags, kItemRawEntries) && list->entries != nullptr) {
        // The numbers are replaced in the caller's own array, as popup_menu takes the array as it
        // is. After the first press the entries are texts and this loop changes nothing.
        for (int16_t i = 0; i < list->count; ++i)
            if (is_text_number(list->entries[i]))
                list->entries[i] = entry_text(*item, list->entries[i]);
    }
    if (has_flag(item->flags, kItemRename) && check_double_click() != 0) {
        if (table && list->entries != nullptr && list->selection >= 1 && list->selection <= list->count) {
            char buffer[13] = {};
            // The buffer starts as zeros and is one byte longer than the copy, so a name of 12 or
            // more characters still ends properly. Entries of a rename list must be writable, with
            // room for 12 characters and the terminator.
            std::strncpy(buffer, list->entries[list->selection - 1], 12);
            ClassicRect around = r;
            inset_rect(around, -1);
            int16_t area[4];
            rect_to_array(around, area);
            edit_text_popup(buffer, area, 12);
            // The written-back text replaces the entry's own storage.
            if (buffer[0] != 0)
                std::strcpy(const_cast<char*>(list->entries[list->selection - 1]), buffer);
        }
        // A double click on a rename list ends here even without a valid selection, so the menu
        // does not open as well.
        return;
    }
    const bool arrow = item->type != kItemPlainList && item->type != kItemPlainListLeft;
    draw_popup_frame(r, arrow, true);
    const ClassicPoint p = popup_point(*request, r, 5);
    request->item_action |= kDrawEditing;
    int16_t result;
    if (table && list->entries != nullptr) {
        // A preset entry set by the caller wins over the selection. A menu button gets no
        // preselection, because it offers commands and not a state.
        if (item->type != kItemMenuButton && popup_settings.current_entry == 0)
            popup_settings.current_entry = list->selection;
        result = popup_menu(list->entries, list->count, p.x, p.y);
    } else if (list->chooser != nullptr) {
        result = list->chooser(list->selection, p.x, p.y);
        // -1 and 255 mean that nothing was chosen. Other results lose their top bit, so the 16-bit
        // value 0x8001 becomes 1, while a port byte such as 0xFE passes unchanged.
        if (result != -1 && result != 255)
            result = int16_t(result & 0x7FFF);
    } else {
        result = -1;
    }
    request->item_action &= ~kDrawEditing;
    if (result == 255)
        result = -1;
    // 0 is accepted too, since it can be a real value for a chooser, such as port byte 0.
    if (result >= 0)
        list->selection = result;
}

void draw_popup_list(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    auto* list = reinterpret_cast<ItemListRecord*>(item->data);
    press_popup_list(request, item, list, r);
    const bool arrow = item->type != kItemPlainList && item->type != kItemPlainListLeft;
    const char* label = item_text(*item);
    char buffer[kLabelBuffer] = {};
    const char* text = "";
    if (item->type == kItemMenuButton) {
        // The part before '|' on the face, the part after it as a label to the right.
        if (label != nullptr) {
            std::snprintf(buffer, sizeof buffer, "%s", label);
            // "Do|Functions" leaves "Do" in the buffer for the face and draws "Functions" as the
            // label at the right.
            char* bar = std::strchr(buffer, '|');
            if (bar != nullptr) {
                *bar = 0;
                draw_item_label(request, item, bar + 1, kLabelRight);
            }
        }
    } else {
        if (label != nullptr && label[0] != 0) {
            const int16_t mode = item->type == kItemListLeft ? kLabelLeft : item->type == kItemListBelow ? kLabelBelow : kLabelRight;
            draw_item_label(request, item, label, mode);
        }
        if (list != nullptr) {
            if (list->text == nullptr && list->count != 0 && list->entries != nullptr) {
                // Selections are 1-based. One beyond the end, such as 6 in a list of 4, is reset
                // to 1 in the record itself; 0 stays and shows an empty field.
                if (list->selection > list->count)
                    list->selection = 1;
                if (list->selection >= 1) {
                    const char* entry = entry_text(*item, list->entries[list->selection - 1]);
                    text = entry != nullptr ? entry : "";
                }
            } else if (list->text != nullptr) {
                // The text function gets no size, so what it writes must fit the 256 bytes of the
                // buffer.
                list->text(list->selection, buffer);
                text = buffer;
            }
        }
    }
    // The frame and, where there is one, the arrow stay outside this area, so refilling the text
    // does not touch them.
    const ClassicRect inner = classic_rect(r.left + 2, r.top + 2, r.right - 3 - (arrow ? kArrowWidth + 2 : 0), r.bottom - 3);
    fill_rect_window(inner);
    if (item->type == kItemMenuButton) {
        select_font(&g_control_font);
        set_list_text_colors(false);
        TextExtent size;
        text_extent(buffer, size);
        const int height = inner.bottom - inner.top;
        const LabelPlace place{int16_t(inner.left + (inner.right - inner.left - size.width) / 2),
                               int16_t(inner.top + height / 2 + size.height / 2 - 1), false};
        draw_label_text(request, item, buffer, place, &g_control_font, false, true);
    } else if (text[0] != 0) {
        // The leading mark byte is a tag in the entry, not a character to show.
        if (uint8_t(text[0]) == kTrueTypeMark)
            ++text;
        select_font(&g_control_font);
        set_list_text_colors(false);
        if (has_flag(item->flags, kItemDisabled))
            set_draw_mode(6);
        TextExtent size;
        text_extent(text, size);
        // Clipping keeps a long text off the frame and the arrow.
        push_clip();
        set_clip_rect(inner);
        // A text wider than the field is drawn from the left so that its beginning stays readable;
        // centring it would cut off both ends.
        if (item->type == kItemPlainListLeft || size.width > inner.right - inner.left)
            draw_text_aligned(classic_rect(inner.left + 2, inner.top, inner.right, inner.bottom), text, 8);
        else
            draw_text_aligned(inner, text, 10);
        pop_clip();
        set_draw_mode(0);
    }
    draw_popup_frame(r, arrow, false);
}

// Works like draw_popup_list with bitmaps for entries: the press opens the menu first, and the
// face then shows the selected picture. The pictures belong to the list and are not deleted here.
void draw_picture_popup(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    auto* list = reinterpret_cast<ItemPictureList*>(item->data);
    if (list != nullptr && is_press(*request) && !has_flag(item->flags, kItemDisabled | kItemOn)) {
        draw_popup_frame(r, true, true);
        const ClassicPoint p = popup_point(*request, r, 0);
        if (list->count != 0) {
            const int16_t preselection = popup_settings.current_entry != 0 ? popup_settings.current_entry : list->selection;
            const int16_t result = picture_menu(p.x, p.y, list->count, list->pictures, preselection, 22);
            // For kItemPictureMenu the result is not stored as a selection, so the face keeps its
            // picture.
            if (result >= 0 && item->type != kItemPictureMenu)
                list->selection = result;
        }
    }
    const char* label = item_text(*item);
    if (label != nullptr && label[0] != 0) {
        const int16_t mode =
            item->type == kItemPictureLeft ? kLabelLeft : item->type == kItemPictureBelow ? kLabelBelow : kLabelRight;
        draw_item_label(request, item, label, mode);
    }
    const ClassicRect inner = classic_rect(r.left + 2, r.top + 2, r.right - 3 - kArrowWidth - 2, r.bottom - 3);
    fill_rect_selectable(inner, has_flag(item->flags, kItemOn));
    // The selection is 1-based and is checked at both ends, so 0 or a value beyond the count
    // leaves an empty face.
    if (list != nullptr && list->pictures != nullptr && list->selection >= 1 && list->selection <= list->count) {
        const pg::GdiId picture = list->pictures[list->selection - 1];
        if (picture) {
            const pg::Size size = pg::bitmap_size(picture);
            draw_bitmap_masked(picture, inner.left, int16_t((inner.top + inner.bottom - size.cy) / 2), 0, 0, false);
        }
    }
    draw_popup_frame(r, true, false);
}

// ---- The other types

void toggle_pressed_for_selection(DialogItem* item, const pw::DrawItemStruct& request)
{
    // A select request tells of a change, so the flag is flipped: the first one presses the item
    // and the next releases it. For all types but kItemPicturePress a request that also asks for a
    // whole redraw must not flip it, or repainting would look like a click.
    const bool select = (request.item_action & kDrawSelect) != 0;
    switch (item->type) {
    case kItemPicturePress:
        if (select)
            item->flags ^= kItemPressed;
        return;
    case kItemTextToggle: case kItemPictureButton: case kItemPictureToggle: case kItemPushButton:
    case kItemPushButton2: case kItemPictureToggle2: case kItemLanguagePicture: case kItemCheckBox:
        if (select && !draws_entire(request))
            item->flags ^= kItemPressed;
        return;
    default:
        return;
    }
}

// Names by number the types whose text may be a text number. For a type not listed the number
// stays in place, and item_text then reports no text. Type 70 is resolved for whole redraws alone.
bool resolves_text(int16_t type, const pw::DrawItemStruct& request)
{
    switch (type) {
    case 5: case 10: case 16: case 19: case 40: case 42: case 43: case 50: case 55:
    case 61: case 62: case 63: case 64: case 66: case 67: case 90: case 101: case 102: case 103:
        return true;
    case 70:
        return draws_entire(request);
    default:
        return type >= 80 && type <= 89;
    }
}

// The first push button in the item table with the default flag, or null. kItemPushButton2 is not
// considered.
DialogItem* first_declared_default(ChildWindow* dialog)
{
    if (dialog == nullptr || dialog->items == nullptr)
        return nullptr;
    for (int16_t i = 0; i < dialog->itemCount; ++i)
        if (dialog->items[i].type == kItemPushButton && has_flag(dialog->items[i].flags, kItemDefault))
            return &dialog->items[i];
    return nullptr;
}

// A plain redraw of the item of an id through the dialog's window.
void redraw_item(ChildWindow* dialog, int16_t id)
{
    if (dialog == nullptr || id == 0)
        return;
    // The redraw can come back into draw_dialog_item, which sets g_dialog to null at its end. The
    // caller is still drawing and needs its dialog, so the value is kept here and restored.
    ChildWindow* const kept = g_dialog;
    redraw_dialog_item(dialog->window, lookup_dialog_item(dialog, id), kRedrawEntire);
    g_dialog = kept;
}

// The focus of a push button moves the default look (type 16 requests with the focus bit).
void track_default_button(DialogItem* item, const pw::DrawItemStruct& request)
{
    if ((request.item_action & kDrawFocus) == 0 && (request.item_state & kStateFocused) == 0)
        return;
    if (gains_focus(request)) {
        // The focus came from another kind of item. The default is set to 0 before the old button
        // is redrawn, as the label's font depends on it and the button would otherwise stay bold.
        if (g_items.lost_focus_type != 0 && g_items.lost_focus_type != kItemPushButton) {
            g_items.lost_focus_type = 0;
            const int16_t old = g_items.default_button;
            g_items.default_button = 0;
            redraw_item(g_dialog, old);
        }
        g_items.restore_default = false;
        // The bold look follows the focus just in dialogs whose first item is a default push
        // button; elsewhere default_button keeps its value.
        if (g_dialog != nullptr && g_dialog->items != nullptr && g_dialog->itemCount > 0 &&
            g_dialog->items[0].type == kItemPushButton && has_flag(g_dialog->items[0].flags, kItemDefault))
            g_items.default_button = item->id;
    } else if (loses_focus(request)) {
        // When a push button loses the focus, the default goes back to the declared button. The
        // redraw is left to draw_dialog_item, which does it once an item of another type has the
        // focus; a move to another push button cancels it.
        g_items.restore_default = true;
        const DialogItem* declared = first_declared_default(g_dialog);
        g_items.default_button = declared != nullptr ? declared->id : 0;
    }
}

void draw_push_button(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    // Must come before the label, whose font is chosen by comparing the item's id with
    // default_button.
    if (item->type == kItemPushButton)
        track_default_button(item, *request);
    draw_button_face(r, nullptr, item->flags);
    draw_item_label(request, item, item_text(*item), kLabelInside);
}

void draw_swatch(const pw::DrawItemStruct& request, const DialogItem& item, const ClassicRect& r)
{
    if (!draws_entire(request))
        return;
    const ClassicRect inner = classic_rect(r.left, r.top, r.right - 1, r.bottom - 1);
    // -1 means that there is no colour to show, and the swatch is filled with the shadow brush.
    // Other data is the colour value itself.
    if (item.data == -1) {
        select_brush(kBrushShadow);
        fill_rect(inner);
        select_pen(kPenShadow);
    } else {
        set_current_color(uint32_t(item.data));
        select_brush(kBrushCurrentColor);
        fill_rect(inner);
        select_pen(kPenDefaultBlack);
    }
    if (item.type == kItemSwatchOutlined)
        draw_rect_outline(inner);
}

void draw_owner_drawn(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    auto callback = reinterpret_cast<ItemDrawCallback>(item->data);
    // An item without a callback still shows where it is, as a crossed box.
    if (callback == nullptr) {
        draw_placeholder(r);
        return;
    }
    const bool framed = has_flag(item->flags, kItemFramed);
    if (framed) {
        fill_rect_window(r);
        select_font(&g_control_font);
    }
    // The pressed flag is set for the length of the callback, which can read it from the item, and
    // is cleared right after. Disabled items are called without it.
    const bool press = is_press(*request) && !has_flag(item->flags, kItemDisabled);
    if (press)
        item->flags |= kItemPressed;
    callback(g_dialog, request);
    if (press)
        item->flags &= ~kItemPressed;
    // The frame follows the callback, so that the item's own drawing cannot cover it. It is raised
    // for a select request and sunken otherwise.
    if (framed) {
        if ((request->item_action & kDrawSelect) != 0)
            draw_raised_frame(r);
        else
            draw_sunken_frame(r);
        set_button_text_colors(false);
        draw_item_label(request, item, item_text(*item), kLabelRight);
    }
}

void draw_owner_button(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    if (!draws_entire(*request))
        return;
    const bool on = has_flag(item->flags, kItemOn);
    fill_rect_face(classic_rect(r.left, r.top, r.right - 1, r.bottom - 1), on);
    set_button_text_colors(on);
    ClassicRect inner = r;
    inset_rect(inner, 1);
    auto callback = reinterpret_cast<ItemDrawCallback>(item->data);
    // The callback gets a copy with the smaller rectangle, so the caller's request stays as it
    // was.
    pw::DrawItemStruct inset = *request;
    inset.item_rect = pw::Rect{inner.left, inner.top, inner.right, inner.bottom};
    // The two types differ in order alone: here the drawing goes under the edge, while
    // kItemOwnerButton draws over it.
    if (item->type == kItemOwnerButtonUnder && callback != nullptr)
        callback(g_dialog, &inset);
    draw_edge3d(classic_rect(inner.left, inner.top, inner.right - 1, inner.bottom - 1), on);
    if (item->type == kItemOwnerButton && callback != nullptr)
        callback(g_dialog, &inset);
}

void draw_picture_item(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    const bool pressed = has_flag(item->flags, kItemPressed);
    const bool on = has_flag(item->flags, kItemOn);
    switch (item->type) {
    case kItemPictureButton:
    case kItemPicturePress: {
        draw_button_face(r, nullptr, item->flags);
        // Two consecutive bitmaps show the two states: with number 1200, 1200 is the normal
        // picture and 1201 the active one. Active means on for kItemPictureButton and held down
        // for kItemPicturePress.
        const bool plus = item->type == kItemPictureButton ? on : pressed;
        const int off = pressed ? 1 : 0;
        draw_numbered_bitmap(int16_t(bitmap_number(*item) + (plus ? 1 : 0)), false,
                             classic_rect(r.left, r.top, r.right - 1, r.bottom - 1), off, off);
        return;
    }
    case kItemPictureToggle: {
        const ClassicRect inner = classic_rect(r.left, r.top, r.right - 1, r.bottom - 1);
        fill_rect_face(inner, on);
        // Id 0 marks a blank place: just the face is painted.
        if (item->id == 0)
            return;
        const int off = pressed ? 1 : 0;
        // Data other than 0 is a ready bitmap handle that belongs to the item; it is drawn but not
        // deleted. With 0 the number in the text is loaded instead.
        if (item->data != 0)
            draw_centred_bitmap(pg::GdiId{uint32_t(item->data)}, inner, off, off);
        else
            draw_numbered_bitmap(bitmap_number(*item), false, inner, off, off);
        // The edge is sunken while the item is pressed, and also when it carries neither the up
        // nor the disabled flag.
        draw_edge3d(inner, pressed || !has_flag(item->flags, kItemUp | kItemDisabled));
        return;
    }
    default: {  // 21 and 22
        if (item->id == 0)
            return;
        const ClassicRect inner = classic_rect(r.left, r.top, r.right - 1, r.bottom - 1);
        // A bitmap larger than the item, or moved down by the press, must not paint over its
        // neighbours.
        push_clip();
        set_clip_rect(inner);
        fill_rect_face(inner, !has_flag(item->flags, kItemUp));
        draw_numbered_bitmap(bitmap_number(*item), item->type == kItemLanguagePicture, inner, 0, pressed ? 1 : 0);
        // A language picture looks sunken whenever it is on; the other type also needs data other
        // than 0.
        const bool sunken = item->type == kItemLanguagePicture ? on : on && item->data != 0;
        draw_edge3d(inner, sunken);
        pop_clip();
        (void)request;
        return;
    }
    }
}

void draw_label_item(DialogItem* item, const ClassicRect& r)
{
    fill_rect_face_plain(r);
    // Bold takes precedence when both font flags are set.
    FontRecord* font = has_flag(item->flags, kItemBold) ? &g_bold_control_font
                       : has_flag(item->flags, kItemVariant) ? &g_control_font
                                                        : &g_small_label_font;
    select_font(font);
    const char* text = item_text(*item);
    auto callback = reinterpret_cast<ItemLabelCallback>(item->data);
    // Called before the test for a missing text, so it also runs for an item that has none, and
    // after the font is selected.
    if (callback != nullptr)
        callback(item->flags, text);
    if (text == nullptr)
        return;
    set_button_text_colors(false);
    if (has_flag(item->flags, kItemDisabled))
        set_draw_mode(6);
    draw_text_aligned(classic_rect(r.left, r.top, r.right, r.bottom - 1), text, 10);
    set_draw_mode(0);
}

void draw_check_box(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    // The box keeps its 13 by 13 size at the top left, whatever the size of the control.
    const ClassicRect box = classic_rect(r.left, r.top, r.left + 13, r.top + 13);
    // While held down the box shows a raised frame without refilling its inside; the new state
    // appears with the next draw after the release.
    if (has_flag(item->flags, kItemPressed)) {
        draw_raised_frame(box);
    } else {
        // The inside is cleared first, as turning the item off draws no bitmap that would cover
        // the old check.
        fill_rect_window(classic_rect(box.left + 2, box.top + 2, box.right - 3, box.bottom - 3));
        if (has_flag(item->flags, kItemOn))
            draw_program_bitmap(has_flag(item->flags, kItemDisabled) ? kBitmapCheckDisabled : kBitmapCheck,
                                int16_t(box.left + 3), int16_t(box.top + 2));
        draw_sunken_frame(box);
    }
    draw_box_label(request, item, r);
}

void draw_radio(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    fill_rect_face_plain(r);
    draw_program_bitmap(has_flag(item->flags, kItemOn) ? kBitmapRadioOn : kBitmapRadioUp, r.left, r.top);
    draw_box_label(request, item, r);
}

void draw_read_only(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    char text[16] = {};
    auto function = reinterpret_cast<ItemReadText>(item->data);
    // The function must keep within 16 bytes. The last one is set to 0 afterwards, so a text that
    // fills the buffer still ends.
    if (function != nullptr)
        function(0, text);
    text[15] = 0;
    fill_rect_face_plain(r);
    if (text[0] != 0) {
        select_font(&g_control_font);
        set_button_text_colors(false);
        draw_text_aligned(r, text, 10);
    }
    draw_item_label(request, item, item_text(*item), kLabelRight);
    draw_thin_sunken_edge(r);
}

void draw_group(const pw::DrawItemStruct& request, const DialogItem& item, const ClassicRect& r)
{
    // The group fills its whole rectangle, so drawing it for a mere focus or select request would
    // wipe out content for nothing.
    if (!draws_entire(request))
        return;
    fill_rect_face_plain(r);
    // The frame starts 6 pixels below the top, which lets the title sit across its upper line.
    const ClassicRect frame = classic_rect(r.left, r.top + 6, r.right - 1, r.bottom - 1);
    draw_etched_frame(frame);
    const char* text = item_text(item);
    if (text == nullptr || text[0] == 0)
        return;
    char title[kLabelBuffer + 2];
    char stripped[kLabelBuffer];
    strip_mnemonics(text, stripped, kLabelBuffer);
    // The blanks on both sides keep the frame's line off the first and last letter.
    std::snprintf(title, sizeof title, " %s ", stripped);
    select_font(&g_control_font);
    set_button_text_colors(false);
    TextExtent size;
    text_extent(title, size);
    draw_string(title, int16_t(frame.left + 10), int16_t(frame.top + size.height / 2 - 2));
}

void draw_header_row(pw::DrawItemStruct* request, const DialogItem& item, const ClassicRect& r)
{
    if (!draws_entire(*request))
        return;
    fill_rect_window(r);
    auto* row = reinterpret_cast<ItemHeaderRow*>(item.data);
    select_font(&g_small_label_font);
    set_list_text_colors(false);
    int16_t below = int16_t(r.top + 1);
    if (row != nullptr && row->pairs != nullptr) {
        // The table holds pairs of text number and x offset and ends with text number 0: {4100, 5,
        // 4101, 60, 0} places two headings at 5 and 60 pixels from the left.
        for (const int16_t* p = row->pairs; p[0] != 0; p += 2) {
            const char* text = dialog_text(g_dialog, p[0]);
            TextExtent size;
            text_extent(text, size);
            const int16_t base = int16_t(r.top + 1 + size.height);
            draw_string(text, int16_t(r.left + p[1]), base);
            if (base + 2 > below)
                below = int16_t(base + 2);
        }
    }
    select_pen(kPenShadow);
    draw_hline(r.left, r.top, int16_t(r.right - 1));
    draw_hline(r.left, below, int16_t(r.right - 1));
    if (row != nullptr && row->callback != nullptr)
        row->callback(request);
}

void draw_level(const DialogItem& item, const ClassicRect& r)
{
    auto* level = reinterpret_cast<ItemLevelRecord*>(item.data);
    if (level == nullptr)
        return;
    int16_t area[4];
    rect_to_array(r, area);
    if (item.type == kItemFader)
        draw_fader(area, int16_t(level->value), level->previous, 127, item.flags, 18, 0);
    else {
        push_clip();
        // The knob is drawn with no clipping in force; pop_clip brings the former area back.
        clear_clip();
        draw_knob(area, int16_t(level->value), level->previous, (item.flags & kButtonPressed) != 0 ? 0 : 1);
        pop_clip();
    }
    // Kept after the drawing, so that the next draw is told both the new position and the one now
    // on the screen.
    level->previous = int16_t(level->value);
}

void draw_scroll_bar(const pw::DrawItemStruct& request, const DialogItem& item, const ClassicRect& r)
{
    auto* scroller = reinterpret_cast<Scroller*>(item.data);
    if (scroller == nullptr)
        return;
    // The scroller's rectangle is its first field.
    std::memcpy(static_cast<void*>(scroller), &r, sizeof r);
    // The rectangle is taken over from every request, so the scroller follows a moved control; the
    // scroller itself is drawn for whole redraws alone.
    if (draws_entire(request))
        scroller_ctl(1, scroller, item.id);
}

// Each type number leads to one drawing function. The functions that handle presses run their menu
// or entry within this call, so it may return long after the request came in.
void draw_typed_item(pw::DrawItemStruct* request, DialogItem* item, const ClassicRect& r)
{
    switch (item->type) {
    case kItemOwnerDrawn: draw_owner_drawn(request, item, r); return;
    case kItemSwatchOutlined: case kItemSwatch: draw_swatch(*request, *item, r); return;
    case kItemTextToggle:
        draw_button_face(r, nullptr, item->flags);
        draw_item_label(request, item, item_text(*item), kLabelInside);
        return;
    case kItemPictureButton: case kItemPicturePress: case kItemPictureToggle: case kItemPictureToggle2:
    case kItemLanguagePicture:
        draw_picture_item(request, item, r);
        return;
    case kItemPushButton: case kItemPushButton2: draw_push_button(request, item, r); return;
    case kItemOwnerButton: case kItemOwnerButtonUnder: draw_owner_button(request, item, r); return;
    case kItemLabel: case kItemLabel2: case kItemLabel3: draw_label_item(item, r); return;
    case kItemCheckBox: draw_check_box(request, item, r); return;
    case kItemRadio: draw_radio(request, item, r); return;
    case kItemValueLeft: case kItemValueRight: case kItemValueBelow: case kItemValueNote: case kItemValueInner:
        draw_value_field(request, item, r);
        return;
    case kItemReadOnly: draw_read_only(request, item, r); return;
    case kItemGroup: draw_group(*request, *item, r); return;
    case kItemListRight: case kItemMenuButton: case kItemListLeft: case kItemListBelow: case kItemPlainList:
    case kItemPlainListLeft:
        draw_popup_list(request, item, r);
        return;
    case kItemPictureRight: case kItemPictureMenu: case kItemPictureLeft: case kItemPictureBelow:
        draw_picture_popup(request, item, r);
        return;
    case kItemHeaderRow: draw_header_row(request, *item, r); return;
    case kItemFader: case kItemKnob: draw_level(*item, r); return;
    case kItemScrollBar: draw_scroll_bar(*request, *item, r); return;
    default: return;  // 20, 41, 65 and unknown types are not drawn
    }
}

}  // namespace

// The live state, not a copy; a step_preset written here takes effect at the next press of a value
// field.
DialogItemState& dialog_item_state() { return g_items; }

// A single disabled item shared by all dialogs. find_dialog_item overwrites it with the id it
// could not find.
DialogItem& dummy_dialog_item()
{
    static DialogItem dummy{0, kItemPushButton, nullptr, kItemDisabled, 0};
    return dummy;
}

// Binary search, so the items must be sorted by id. With ids 1, 10, 20, 30, 40 a search for 30
// tests 20, moves low to index 3 and finds it. The step limit bounds the loop in addition to low
// and high.
DialogItem* lookup_dialog_item(ChildWindow* dialog, int16_t id)
{
    if (dialog == nullptr || dialog->items == nullptr)
        return nullptr;
    int low = 0, high = dialog->itemCount - 1;
    for (int steps = 0; low <= high && steps < 100; ++steps) {
        const int mid = (low + high) / 2;
        DialogItem& item = dialog->items[mid];
        if (item.id == id)
            return &item;
        if (item.id < id)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

// Answers null just when there is no dialog or item table. For an unknown id it returns the shared
// dummy, so callers can set flags without a test; the next unknown id overwrites that dummy.
DialogItem* find_dialog_item(ChildWindow* dialog, int16_t id)
{
    if (dialog == nullptr || dialog->items == nullptr)
        return nullptr;
    DialogItem* item = lookup_dialog_item(dialog, id);
    if (item != nullptr)
        return item;
    DialogItem& dummy = dummy_dialog_item();
    dummy = DialogItem{id, kItemPushButton, nullptr, kItemDisabled, 0};
    return &dummy;
}

// A dialog with a text function of its own module takes its texts from there, and a null answer
// becomes an empty string. Other dialogs use the common texts.
const char* dialog_text(ChildWindow* dialog, int32_t number)
{
    if (dialog != nullptr && dialog->module != nullptr && dialog->module->textFunction != nullptr) {
        const char* text = dialog->module->textFunction(int16_t(number));
        return text != nullptr ? text : "";
    }
    return setup_text(number);
}

// The number in the item is replaced by the pointer, so the lookup happens once per item. The text
// must therefore stay valid as long as the item is used.
void resolve_item_text(ChildWindow* dialog, DialogItem& item)
{
    if (is_text_number(item.text))
        item.text = dialog_text(dialog, int32_t(reinterpret_cast<uintptr_t>(item.text)));
}

void strip_mnemonics(const char* text, char* out, int size)
{
    int n = 0;
    for (const char* p = text; *p != 0 && n < size - 1; ++p) {
        // A single '&' is dropped and a double one becomes one: "&Load && Save" gives "Load &
        // Save".
        if (*p == '&') {
            if (p[1] != '&')
                continue;
            ++p;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

void draw_dotted_outline(const ClassicRect& r, uint32_t color)
{
    // The on and off rhythm runs around all four sides without a restart. Because the same
    // rectangle gives the same pixels, a second call in the face colour removes the outline. The
    // right and bottom edges are drawn at r.right and r.bottom themselves.
    select_solid_pen(color, 1);
    bool on = true;
    auto dot = [&](int x, int y) {
        if (on)
            set_pixel(int16_t(x), int16_t(y));
        on = !on;
    };
    for (int x = r.left; x < r.right; ++x)
        dot(x, r.top);
    for (int y = r.top; y < r.bottom; ++y)
        dot(r.right, y);
    for (int x = r.right; x > r.left; --x)
        dot(x, r.bottom);
    for (int y = r.bottom; y > r.top; --y)
        dot(r.left, y);
}

void draw_item_label(pw::DrawItemStruct* request, DialogItem* item, const char* text, int16_t mode)
{
    if (request == nullptr || item == nullptr || text == nullptr)
        return;
    char stripped[kLabelBuffer];
    strip_mnemonics(text, stripped, kLabelBuffer);
    // The no-outline bit travels inside the mode and must be removed before the mode is compared.
    const bool outline = (mode & kLabelNoOutline) == 0;
    mode = int16_t(mode & ~kLabelNoOutline);
    const ClassicRect r = request_rect(*request);
    // The test takes the three outside modes as one run of numbers, so an unrelated mode must not
    // be given a value between them.
    if (mode >= kLabelLeft && mode <= kLabelBelow) {
        FontRecord* font = has_flag(item->flags, kItemVariant) && outline ? &g_small_label_font : &g_control_font;
        select_font(font);
        TextExtent size;
        text_extent(stripped, size);
        ClassicPoint p;
        switch (mode) {
        // The label ends 5 pixels before the control: with a left edge of 100 and a text 40 wide
        // it starts at 55. For the side labels the base line is 4 pixels above the control's
        // bottom.
        case kLabelLeft: p = ClassicPoint{int16_t(r.left - size.width - 5), int16_t(r.bottom - 4)}; break;
        case kLabelRight: p = ClassicPoint{int16_t(r.right + 5), int16_t(r.bottom - 4)}; break;
        default: p = ClassicPoint{int16_t(r.left + (r.right - r.left - size.width) / 2), int16_t(r.bottom + 8)}; break;
        }
        // The label lies outside the control, whose own device would cut it off, so the point is
        // converted to the dialog's coordinates.
        map_window_point(request->item_win, pw::parent(request->item_win), p);
        draw_label_text(request, item, stripped, LabelPlace{p.x, p.y, true}, font, has_flag(item->flags, kItemVariant),
                        outline);
        return;
    }
    if (mode != kLabelInside)
        return;
    const bool button = is_button_type(item->type);
    const bool small = has_flag(item->flags, kItemVariant);
    // Id 0 is excluded because a default_button of 0 means that there is none; otherwise items
    // without an id would turn bold.
    FontRecord* font = button && item->id == g_items.default_button && item->id != 0 ? &g_bold_control_font
                       : small                                                      ? &g_small_label_font
                                                                                    : &g_control_font;
    select_font(font);
    TextExtent size;
    text_extent(stripped, size);
    const int height = r.bottom - r.top;
    // For a control 23 high and a text 13 high the base line is 11 + 6 - 2 = 15 below the top, and
    // 16 while pressed. Small button labels end up 2 pixels higher, from -4 here and +2 below.
    int y = r.top + height / 2 + size.height / 2 - (small ? 4 : 2);
    if (has_flag(item->flags, kItemPressed))
        y += 1;
    if (small && button)
        y += 2;
    const LabelPlace place{int16_t(r.left + (r.right - r.left - size.width) / 2), int16_t(y), false};
    draw_label_text(request, item, stripped, place, font, button, outline);
}

// Entry point for one draw request: finds the item, updates its focus and pressed flags, resolves
// its text, draws it and keeps track of the default button. It can be entered again while it runs,
// as redrawing another button comes back here.
int16_t draw_dialog_item(pw::WinId window, pw::DrawItemStruct* request)
{
    if (request == nullptr)
        return 1;
    run_deferred_calls();
    ChildWindow* dialog = find_window(window);
    DialogItem* item = nullptr;
    if (dialog != nullptr && dialog->items != nullptr) {
        // Gives a usable item even for an unknown id, so the flag changes below need no test.
        item = find_dialog_item(dialog, int16_t(request->ctl_id));
        if (gains_focus(*request))
            item->flags |= kItemFocus;
        else if ((request->item_action & kDrawFocus) != 0)
            item->flags &= ~kItemFocus;
    }
    // The focus flag has been updated above, so it stays right even when a hidden or closing
    // window draws nothing.
    if (!pw::is_visible(window) || (dialog != nullptr && (dialog->state & ChildWindow::kClosing) != 0))
        return 1;
    // From here on there must be no early return: the draw target, the device and g_dialog are put
    // back at the end.
    push_draw_target();
    current_draw_dc = request->dc.v;
    g_dialog = dialog;
    const ClassicRect r = request_rect(*request);
    if (item == nullptr) {
        draw_placeholder(r);
    } else if (!has_flag(item->flags, kItemHidden)) {
        g_items.drawing = item;
        // Comes before the drawing, so that the item already appears in its new state.
        toggle_pressed_for_selection(item, *request);
        if (resolves_text(item->type, *request))
            resolve_item_text(dialog, *item);
        draw_typed_item(request, item, r);
        if ((dialog->kind & ChildWindow::kTemplateDialog) == 0) {
            // The focus has moved from a push button to another kind of item, so the declared
            // default gets its bold look back. The flag is cleared first, which keeps the nested
            // draw from starting the same work again.
            if (g_items.restore_default && item->type != kItemPushButton && gains_focus(*request)) {
                g_items.restore_default = false;
                const DialogItem* declared = first_declared_default(dialog);
                g_items.default_button = declared != nullptr ? declared->id : 0;
                if (declared != nullptr) {
                    // The objects still sit in this item's device and must be released before the
                    // other button is drawn on its own.
                    release_drawing_objects();
                    redraw_item(dialog, declared->id);
                }
            } else if (loses_focus(*request)) {
                // track_default_button reads this when a push button next gains the focus.
                g_items.lost_focus_type = item->type;
            }
        }
        g_items.drawing = nullptr;
    }
    // The objects are released while their device is still the current one.
    release_drawing_objects();
    current_draw_dc = 0;
    g_dialog = nullptr;
    pop_draw_target();
    return 1;
}

namespace {

// Uses the lookup without the dummy, as an unknown id would otherwise be reported as a disabled
// push button.
int32_t link_item_type(ChildWindow* dialog, int32_t id)
{
    const DialogItem* item = lookup_dialog_item(dialog, int16_t(id));
    return item != nullptr ? item->type : -1;
}

int32_t link_item_flags(ChildWindow* dialog, int32_t id)
{
    const DialogItem* item = lookup_dialog_item(dialog, int16_t(id));
    return item != nullptr ? item->flags : 0;
}

void link_draw_item(ChildWindow* dialog, const pw::DrawItemStruct* request)
{
    if (dialog == nullptr || request == nullptr)
        return;
    // draw_dialog_item changes the action bits while an entry or menu runs, so the caller's
    // constant request is copied.
    pw::DrawItemStruct copy = *request;
    draw_dialog_item(dialog->window, &copy);
}

void link_draw_item_focus(ChildWindow* dialog, int32_t id, int16_t focus, pg::DcId dc)
{
    if (dialog == nullptr)
        return;
    const pw::WinId control = pw::dlg_item(dialog->window, id);
    if (!control)
        return;
    // Builds the request an owner-drawn button would get for a focus change. A focus of 2 means
    // gained; other values count as lost, and the missing state bit then makes loses_focus true.
    pw::DrawItemStruct request;
    request.ctl_type = pw::Odt::Button;
    request.ctl_id = uint32_t(id);
    request.item_action = kDrawFocus;
    request.item_state = focus == 2 ? kStateFocused : 0;
    request.item_win = control;
    request.dc = dc;
    request.item_rect = pw::client_rect(control);
    draw_dialog_item(dialog->window, &request);
}

}  // namespace

namespace {

// Scroll messages of the window's scroll bars and zoom sliders.
void link_scroll_item(ChildWindow* window, uint32_t message, uintptr_t wp, intptr_t lp)
{
    // As in the Win32 scroll messages, lp names the scroll control.
    if (window != nullptr)
        scroll_message(window->window, message, wp, pw::WinId{uint32_t(lp)});
}

}  // namespace

void install_dialog_item_links()
{
    // The present links are read, changed and written back as a whole, so that entries set by
    // other parts of the shell are kept.
    ShellEventLinks links = shell_event_links();
    links.item_type = link_item_type;
    links.item_flags = link_item_flags;
    links.draw_item = link_draw_item;
    links.draw_item_focus = link_draw_item_focus;
    links.scroll_item = link_scroll_item;
    set_shell_event_links(links);
}
