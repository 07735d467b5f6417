#pragma once
// The items of classic dialogs: the record that binds a control of a dialog template, by its
// control id, to what the layer draws and does for it, the records behind its data field,
// and draw_dialog_item, which draws every owner-drawn control from its item and starts the
// built-in interaction of the value fields and popup lists. The same records serve modal,
// modeless and module dialogs. User-interface thread only.

#include <cstdint>
#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;
struct Scroller;
namespace plat::win {
struct DrawItemStruct;
}

// The owner-draw record of the system: actions and states.
inline constexpr uint32_t kDrawEntire = 0x1;
inline constexpr uint32_t kDrawSelect = 0x2;
inline constexpr uint32_t kDrawFocus = 0x4;
inline constexpr uint32_t kDrawPress = 7;         // the layer's own press draw
inline constexpr uint32_t kDrawEditing = 0x1000;  // an item runs its built-in interaction
inline constexpr uint32_t kStateSelected = 0x1;
inline constexpr uint32_t kStateDisabled = 0x4;
inline constexpr uint32_t kStateFocused = 0x10;

// One item of a dialog's table (sorted by ascending id). text holds a pointer, or a text
// number below 0x10000 that is replaced by its text when first needed; for types 12, 13, 14,
// 21 and 22 its low 16 bits are a bitmap number.
struct DialogItem {
    int16_t id;
    int16_t type;
    const char* text;
    int32_t flags;
    intptr_t data;
};

// The text field's form of a text or bitmap number.
inline const char* item_number(uint16_t number) { return reinterpret_cast<const char*>(uintptr_t(number)); }
// Whether a text field holds a number rather than a text.
inline bool is_text_number(const char* text)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(text);
    return v != 0 && v < 0x10000;
}

// Whether any of the bits is set in an item's flags.
inline bool has_flag(int32_t flags, int32_t bits) { return (flags & bits) != 0; }

// Item flags.
inline constexpr int32_t kItemUp = 0x1;
inline constexpr int32_t kItemPressed = 0x2;
inline constexpr int32_t kItemOn = 0x4;
inline constexpr int32_t kItemDisabled = 0x8;
inline constexpr int32_t kItemFocus = 0x10;
inline constexpr int32_t kItemBold = 0x20;
inline constexpr int32_t kItemVariant = 0x40;
inline constexpr int32_t kItemFocusEvent = 0x80;
// Lists 80..89: a double click renames the current entry in place; its text storage must
// hold 13 bytes.
inline constexpr int32_t kItemRename = 0x100;
inline constexpr int32_t kItemFramed = 0x200;
inline constexpr int32_t kItemDefault = 0x400;
inline constexpr int32_t kItemFromMidi = 0x800;
inline constexpr int32_t kItemOwnCursor = 0x1000;
inline constexpr int32_t kItemHidden = 0x2000;
inline constexpr int32_t kItemNoOutline = 0x4000;
inline constexpr int32_t kItemRawEntries = 0x8000;

// Item types.
enum ItemType : int16_t {
    kItemOwnerDrawn = 5,
    kItemSwatchOutlined = 6,
    kItemSwatch = 7,
    kItemTextToggle = 10,
    kItemPictureButton = 12,
    kItemPicturePress = 13,
    kItemPictureToggle = 14,
    kItemPushButton = 16,
    kItemOwnerButton = 17,
    kItemOwnerButtonUnder = 18,
    kItemPushButton2 = 19,
    kItemPassive = 20,
    kItemPictureToggle2 = 21,
    kItemLanguagePicture = 22,
    kItemLabel = 40,
    kItemStaticText = 41,
    kItemLabel2 = 42,
    kItemLabel3 = 43,
    kItemCheckBox = 50,
    kItemRadio = 55,
    kItemValueLeft = 61,
    kItemValueRight = 62,
    kItemValueBelow = 63,
    kItemValueNote = 64,
    kItemTextEntry = 65,
    kItemValueInner = 66,
    kItemReadOnly = 67,
    kItemGroup = 70,
    kItemListRight = 80,
    kItemMenuButton = 81,
    kItemListLeft = 82,
    kItemListBelow = 83,
    kItemPictureRight = 84,
    kItemPictureMenu = 85,
    kItemPictureLeft = 86,
    kItemPictureBelow = 87,
    kItemPlainList = 88,
    kItemPlainListLeft = 89,
    kItemHeaderRow = 90,
    kItemFader = 101,
    kItemKnob = 102,
    kItemScrollBar = 103,
};

using ItemFormat = void (*)(int32_t value, char* buffer);
using ItemParse = int32_t (*)(const char* text);
// Types 5, 17 and 18 (and the header row's callback): draws for the item.
using ItemDrawCallback = void (*)(ChildWindow* window, plat::win::DrawItemStruct* request);
using ItemHeaderCallback = void (*)(plat::win::DrawItemStruct* request);
// Labels 40..43: runs before the text is drawn.
using ItemLabelCallback = void (*)(int32_t flags, const char* text);
using ItemListText = void (*)(int16_t selection, char* buffer);
// Shows its own menu at a window point; the new 1-based selection, 255 or -1 for none.
using ItemChooser = int16_t (*)(int16_t selection, int16_t x, int16_t y);
// Type 67: fills a 16-byte buffer.
using ItemReadText = void (*)(int32_t zero, char* buffer);

// Types 61..64 and 66. With kind 4 the value is an unsigned 16-bit number.
struct ItemValueRecord {
    int32_t value;
    int16_t kind;  // 0: no input
    int32_t minimum;
    int32_t maximum;
    ItemFormat format;
    ItemParse parse;
};

// Types 80..83, 88 and 89: the entry table, or (with a text function or no entries) a chooser.
struct ItemListRecord {
    int16_t selection;  // 1-based, 0 none
    int16_t count;
    ItemListText text;
    union {
        const char** entries;
        ItemChooser chooser;
    };
};

// Types 84..87.
struct ItemPictureList {
    int16_t selection;
    int16_t count;
    plat::gfx::GdiId* pictures;
};

// Types 101 and 102.
struct ItemLevelRecord {
    int32_t value;     // 0..127
    int16_t previous;  // the position drawn last
    int32_t minimum;
    int32_t maximum;
    ItemFormat format;
    ItemParse parse;
};

// Type 90: (text number, x) pairs ended by a zero text number.
struct ItemHeaderRow {
    const int16_t* pairs;
    ItemHeaderCallback callback;
};

// Type 65: the buffer holds max_length + 1 bytes.
struct ItemTextEntry {
    char* buffer;
    int16_t max_length;
};

// The state shared by the items of all dialogs.
struct DialogItemState {
    DialogItem* drawing = nullptr;   // the item being drawn
    int16_t default_button = 0;      // the current default push button's id, 0 none
    bool restore_default = false;    // the declared default comes back at the next focus
    int16_t lost_focus_type = 0;     // the type of the item that lost the focus last
    int16_t step_preset = 1;         // the value fields' step
};
DialogItemState& dialog_item_state();

// Draws the owner-draw request of a dialog's control; always 1. A null request does nothing.
int16_t draw_dialog_item(plat::win::WinId window, plat::win::DrawItemStruct* request);

// The item of a control id in the dialog's table (halving search), or null.
DialogItem* lookup_dialog_item(ChildWindow* dialog, int16_t id);
// The same, but for an id the table lacks the shared dummy item carrying that id (a disabled
// push button without text or data); null when the window has no table.
DialogItem* find_dialog_item(ChildWindow* dialog, int16_t id);
DialogItem& dummy_dialog_item();

// The text of a number for the items of a dialog: the module's text function when the dialog
// belongs to a module, else the setup texts.
const char* dialog_text(ChildWindow* dialog, int32_t number);
// Replaces a text number in the item's text field by its text.
void resolve_item_text(ChildWindow* dialog, DialogItem& item);

// Label modes; bit 0x1000 suppresses the focus outline.
inline constexpr int16_t kLabelLeft = 1;
inline constexpr int16_t kLabelRight = 2;
inline constexpr int16_t kLabelBelow = 3;
inline constexpr int16_t kLabelInside = 4;
inline constexpr int16_t kLabelNoOutline = 0x1000;
void draw_item_label(plat::win::DrawItemStruct* request, DialogItem* item, const char* text, int16_t mode);
// Every second pixel along the four edges, from the top-left corner clockwise.
void draw_dotted_outline(const ClassicRect& rect, uint32_t color);
// A label's text without its mnemonic marks ('&&' keeps one '&'), into out (size bytes).
void strip_mnemonics(const char* text, char* out, int size);

// Makes the dialog event links reach the items (draw, type, flags).
void install_dialog_item_links();
