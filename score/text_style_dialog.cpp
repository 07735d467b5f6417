/*
 * Lets the user edit a text style in a dialog, working on a static copy until OK. edit_text_style
 * loads the menus, turns the font number into an index of the installed font list and runs the
 * dialog; the open handler fills the controls from the copy, and the item handler writes each
 * change back and has the sample redrawn. The font list must exist before the index is looked up
 * and stay until it is turned back into a number, as the menu and the sample read it too. Since
 * the state is static, one run must end before another starts.
 */
#include "score/text_style_dialog.h"

#include <algorithm>
#include "platform/win/controls/button.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/fonts.h"
#include "shell/start/texts.h"

namespace {

// The item number of OK, which is also the answer of run_dialog that edit_text_style takes as
// acceptance.
constexpr int16_t kStyleOkItem = 1;
constexpr int16_t kStyleFontItem = 20;
constexpr int16_t kStyleSizeItem = 30;
constexpr int16_t kStyleBoldItem = 40;
constexpr int16_t kStyleItalicItem = 50;
constexpr int16_t kStyleUnderlineItem = 60;
constexpr int16_t kStyleStrikeItem = 70;
constexpr int16_t kStyleFrameItem = 75;
constexpr int16_t kStyleSampleItem = 90;
// The top bit makes the signed style word negative, so the code casts to uint16_t before it tests
// or changes style bits.
constexpr uint16_t kStyleFramed = 0x8000;
constexpr uint16_t kStyleBoxed = 0x4000;
// The frame kinds of the menu: 1 none, 2 framed, 3 boxed.
constexpr int16_t kStyleFrameNone = 1;
constexpr int16_t kStyleFrameFramed = 2;
constexpr int16_t kStyleFrameBoxed = 3;

struct style_Toggle {
    int16_t id;
    uint16_t bit;
};
// Both handlers go through this table, so a further check box needs its pair here as well as its
// line in the item table.
constexpr style_Toggle kStyleToggles[] = {{kStyleBoldItem, 0x1}, {kStyleItalicItem, 0x4}, {kStyleUnderlineItem, 0x8}, {kStyleStrikeItem, 0x40}};

// The style under edit (its font the menu index); the caller's record is written on OK only.
TextStyleWords style_edited{};

const char* style_frameNames[3] = {};
// A placeholder with no entries; edit_text_style replaces the whole record once the fonts are
// listed.
ItemListRecord style_fontList{1, 0, nullptr, {}};
ItemValueRecord style_sizeValue{10, 3, kTextStyleSmallest, kTextStyleLargest, nullptr, nullptr};
ItemListRecord style_frameList{kStyleFrameNone, 3, nullptr, {style_frameNames}};

// Draws the sample from the style under edit whenever the owner-drawn item asks for it, so a
// change shows after a mere redraw.
void style_draw_sample(ChildWindow*, plat::win::DrawItemStruct* request)
{
    // Besides the null checks, a count of 0 must leave here: the clamp below needs an upper bound
    // of at least 1.
    if (request == nullptr || installed_fonts.entries == nullptr || installed_fonts.count == 0)
        return;
    const int16_t index = std::clamp<int16_t>(style_edited.font, 1, installed_fonts.count);
    const ClassicRect rect{int16_t(request->item_rect.left), int16_t(request->item_rect.top),
                           int16_t(request->item_rect.right), int16_t(request->item_rect.bottom)};
    // The menu index counts from 1 and the entries from 0, so index 1 reads entry 0.
    draw_font_sample(installed_fonts.entries[index - 1], TextStyleRecord{style_edited.size, uint16_t(style_edited.style)}, rect);
}

// The table as each run starts: the runner replaces text numbers by the texts of the language
// module loaded then, so every run starts from the numbers again.
const DialogItem kStyleItemsAtOpen[] = {
    {1, kItemPushButton, item_number(4099), kItemUp | kItemDefault, 0},
    {2, kItemPushButton, item_number(4243), kItemUp, 0},
    {10, kItemGroup, nullptr, kItemUp, 0},
    {kStyleFontItem, kItemListRight, item_number(4429), kItemUp, reinterpret_cast<intptr_t>(&style_fontList)},
    {kStyleSizeItem, kItemValueRight, item_number(4430), kItemUp, reinterpret_cast<intptr_t>(&style_sizeValue)},
    {kStyleBoldItem, kItemCheckBox, item_number(4431), kItemUp, 0},
    {kStyleItalicItem, kItemCheckBox, item_number(4432), kItemUp, 0},
    {kStyleUnderlineItem, kItemCheckBox, item_number(4433), kItemUp, 0},
    {kStyleStrikeItem, kItemCheckBox, item_number(4434), kItemUp, 0},
    {kStyleFrameItem, kItemListRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&style_frameList)},
    {80, kItemGroup, item_number(4435), kItemUp, 0},
    {kStyleSampleItem, kItemOwnerDrawn, nullptr, kItemUp, reinterpret_cast<intptr_t>(&style_draw_sample)},
    {9999, kItemPushButton, item_number(4738), kItemUp, 0},
};
// Static, as the runner keeps pointers into the table while it runs.
DialogItem style_items[std::size(kStyleItemsAtOpen)];

// Turns the style bits into the menu's number. Framed is tested first, so it wins if both bits are
// set: 0xC000 gives 2.
int16_t style_frame_kind(uint16_t style)
{
    if ((style & kStyleFramed) != 0)
        return kStyleFrameFramed;
    return (style & kStyleBoxed) != 0 ? kStyleFrameBoxed : kStyleFrameNone;
}

// Sets the controls from the style under edit, which edit_text_style has already brought into
// range and converted to a menu index.
int16_t style_dialog_open(ChildWindow* window)
{
    set_item_text_number(window, kStyleOkItem, 4099);
    set_value(window, kStyleFontItem, style_edited.font);
    set_value(window, kStyleSizeItem, style_edited.size);
    for (const style_Toggle& t : kStyleToggles)
        set_value(window, t.id, (uint16_t(style_edited.style) & t.bit) != 0 ? 1 : 0);
    set_value(window, kStyleFrameItem, style_frame_kind(uint16_t(style_edited.style)));
    return 1;
}

// Takes one control's new state into the style under edit and redraws the sample. Items without a
// style value, such as the push buttons, return early and change nothing.
int16_t style_dialog_item(ChildWindow* window, int16_t id)
{
    uint16_t style = uint16_t(style_edited.style);
    switch (id) {
    case kStyleFontItem:
        style_edited.font = std::max<int16_t>(1, get_value(window, kStyleFontItem));
        break;
    case kStyleSizeItem:
        // A typed size may lie outside the range: 200 becomes 120 and 3 becomes 6.
        style_edited.size = std::clamp<int16_t>(get_value(window, kStyleSizeItem), kTextStyleSmallest, kTextStyleLargest);
        break;
    case kStyleFrameItem: {
        // Both frame bits go first, so that changing from framed to boxed cannot leave the two
        // set: 0x8001 becomes 0x0001 and then 0x4001. For no frame nothing is added back.
        style = uint16_t(style & ~(kStyleFramed | kStyleBoxed));
        const int16_t kind = get_value(window, kStyleFrameItem);
        if (kind == kStyleFrameFramed)
            style |= kStyleFramed;
        else if (kind == kStyleFrameBoxed)
            style |= kStyleBoxed;
        break;
    }
    default: {
        const style_Toggle* t = std::find_if(std::begin(kStyleToggles), std::end(kStyleToggles), [id](const style_Toggle& t) { return t.id == id; });
        if (t == std::end(kStyleToggles))
            return 1;
        // The box on screen and the bit are flipped together and the box is not read back, so they
        // agree only as long as both start equal, as the open handler sets them.
        ToggleButton(window, id);
        style = uint16_t(style ^ t->bit);
        break;
    }
    }
    style_edited.style = int16_t(style);
    draw_item(window, kStyleSampleItem);
    return 1;
}

}  // namespace

int16_t edit_text_style(TextStyleWords* record)
{
    if (record == nullptr)
        return 0;
    style_frameNames[0] = setup_text(4282);
    style_frameNames[1] = setup_text(4711);
    style_frameNames[2] = setup_text(4712);
    std::copy(std::begin(kStyleItemsAtOpen), std::end(kStyleItemsAtOpen), style_items);
    // The list must be built before the index lookup and the menu record below, which both depend
    // on it.
    const int16_t count = build_installed_font_list();
    style_edited = *record;
    style_edited.font = std::max<int16_t>(1, style_edited.font);
    style_edited.size = std::clamp<int16_t>(style_edited.size, kTextStyleSmallest, kTextStyleLargest);
    // A record with both frame bits keeps framed alone, in line with what the menu will show:
    // 0xC000 becomes 0x8000.
    if (style_frame_kind(uint16_t(style_edited.style)) == kStyleFrameFramed)
        style_edited.style = int16_t(uint16_t(style_edited.style) & ~kStyleBoxed);
    // From here on the font is a menu index; with no installed fonts it is 1, a value that is not
    // converted back.
    style_edited.font = count > 0 ? installed_index_for_font(style_edited.font, count) : 1;
    style_fontList = ItemListRecord{style_edited.font, count, nullptr, {const_cast<const char**>(installed_fonts.pointers)}};
    style_sizeValue.value = style_edited.size;
    style_frameList.selection = style_frame_kind(uint16_t(style_edited.style));
    const int16_t answer =
        run_dialog(kStyleDialogTemplate, style_items, int16_t(std::size(style_items)), style_dialog_open, nullptr, style_dialog_item, nullptr, nullptr);
    // Starts from the caller's own font number, which stays when no fonts are listed or the chosen
    // face yields no number above 0.
    int16_t font = record->font;
    if (answer == kStyleOkItem && count > 0) {
        const int16_t number = font_number_for_installed(style_edited.font);
        if (number > 0)
            font = number;
    }
    // Freed after the index is converted back and before the Cancel return, so both ways out
    // release the list.
    free_installed_font_list();
    if (answer != kStyleOkItem)
        return 0;
    *record = TextStyleWords{std::max<int16_t>(1, font), style_edited.size, style_edited.style};
    return 1;
}
