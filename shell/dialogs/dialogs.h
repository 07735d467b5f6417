#pragma once
// The classic dialogs' item access by control id: values and states by item type, enabling
// and showing, texts, ranges, rectangles, redraws, toggles and radio groups, the focus, and
// the runner state that the dialogs share (callbacks, the items-may-draw flag, the text busy
// flag). User-interface thread only.

#include <cstdint>
#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/win/types.h"
#include "shell/dialogs/dialog_items.h"

struct ChildWindow;
struct ModuleRecord;

using DialogOpenCallback = int16_t (*)(ChildWindow* window);
using DialogCloseCallback = void (*)(ChildWindow* window);
using DialogItemCallback = int16_t (*)(ChildWindow* window, int16_t id);
using DialogKeyCallback = int16_t (*)(ChildWindow* window, int16_t key);
using DialogFilterCallback = int16_t (*)(ChildWindow* window, int16_t event);

struct DialogCallbacks {
    DialogOpenCallback open = nullptr;
    DialogCloseCallback close = nullptr;
    DialogItemCallback item = nullptr;
    DialogKeyCallback key = nullptr;
    DialogFilterCallback filter = nullptr;
};

struct DialogRunner {
    DialogCallbacks callbacks;
    int16_t depth = 0;
    int16_t no_modal = 1;
    int16_t items_may_draw = 1;
    int16_t text_busy = 0;
    int16_t click_point[2] = {};
    int16_t placement_point[2] = {};
    plat::ModuleRef resource_instance;     // where the next template is looked up
    ModuleRecord* current_module = nullptr;  // while a module dialog runs
    int16_t modeless_suspended = 0;
};
DialogRunner& dialog_runner();

// Redraw modes.
inline constexpr int16_t kRedrawEntire = 0;
inline constexpr int16_t kRedrawFocusLost = 1;
inline constexpr int16_t kRedrawFocusGained = 2;
inline constexpr int16_t kRedrawSelection = 3;

LUMISEL_EXPORT_C void set_value(ChildWindow* window, int16_t id, int16_t value);
LUMISEL_EXPORT_C int16_t get_value(ChildWindow* window, int16_t id);
void set_number_item(ChildWindow* window, int16_t id, int32_t value);
int32_t get_number_item(ChildWindow* window, int16_t id);
void set_text_item_buffer(ChildWindow* window, int16_t id, char* buffer);
// The item's off bit, -1 when the item or its control is missing.
int16_t enable_item(ChildWindow* window, int16_t id, bool enable);
// ids: bytes ended by 0.
void enable_items(ChildWindow* window, const uint8_t* ids, bool enable);
void show_item(ChildWindow* window, int16_t id, bool show);
void set_item_text_number(ChildWindow* window, int16_t id, int16_t number);
void set_item_maximum(ChildWindow* window, int16_t id, int32_t maximum);
// out: left, top, right, bottom in the dialog's client coordinates.
LUMISEL_EXPORT_C void get_irect(ChildWindow* window, int16_t id, int16_t out[4]);
void get_item_client_rect(ChildWindow* window, int16_t id, int16_t out[4]);
// rect: x, y, width, height.
void move_item(ChildWindow* window, int16_t id, const int16_t rect[4]);
LUMISEL_EXPORT_C int16_t draw_item(ChildWindow* window, int16_t id);
LUMISEL_EXPORT_C int16_t ToggleButton(ChildWindow* window, int16_t id);
int16_t select_in_group(ChildWindow* window, int16_t first, int16_t last, int16_t chosen, int16_t step);
DialogItem* focused_item(ChildWindow* window);
void clear_item_focus(ChildWindow* window);
void find_default_button(ChildWindow* window);
void focus_item(ChildWindow* window, int16_t id);
void redraw_dialog_item(plat::win::WinId dialog, DialogItem* item, int16_t mode);
void redraw_item_anywhere(DialogItem* item, int16_t mode);
void redraw_item_selected(DialogItem* item);
void redraw_item_if_allowed(DialogItem* item);
int16_t set_items_may_draw(int16_t flag);
void target_item_window(ChildWindow* window, int16_t id);
void note_item_origin(ChildWindow* window, int16_t id);
void close_dialog_window(ChildWindow* window);
void limit_item_text(ChildWindow* window, int16_t id, int16_t length);
plat::win::WinId item_window(ChildWindow* window, int16_t id);
int16_t modal_dialog_open();
const char* item_text(ChildWindow* window, const char* text);

// ---- Running template dialogs (results: the closing id, -1 when the dialog could not be made)

int16_t run_dialog(int16_t number, DialogItem* items, int16_t count, DialogOpenCallback open, DialogCloseCallback close,
                   DialogItemCallback item, DialogKeyCallback key, DialogFilterCallback filter);
LUMISEL_EXPORT_C int16_t do_module_modal(int16_t number, DialogItem* items, int16_t count, DialogOpenCallback open,
                                         DialogCloseCallback close, DialogItemCallback item, DialogKeyCallback key,
                                         DialogFilterCallback filter, ModuleRecord* module);
int16_t run_edition_dialog(int16_t number, DialogItem* items, int16_t count, DialogOpenCallback open,
                           DialogCloseCallback close, DialogItemCallback item, DialogKeyCallback key,
                           DialogFilterCallback filter);
int16_t run_template_dialog(int16_t number, DialogItem* items, int16_t count, const DialogCallbacks& callbacks,
                            bool by_locale);
// The handler of every template dialog's record.
int16_t dialog_event_handler(ChildWindow* window, int16_t event);
// The default key handling of a dialog (the key code in event argument 0).
int16_t dialog_default_key(ChildWindow* window);
// Modeless dialogs are disabled while a modal one opens (counted; shared with the file selector).
void suspend_modeless_dialogs();
void resume_modeless_dialogs();

// Begins or ends drawing directly into an item's control (keyed by id; one more id can wait
// suspended); always 1.
int16_t toggle_item_drawing(ChildWindow* window, int16_t id);
// The file selector with the items of its extra panel (template number) handled as in any
// template dialog; the selector's result.
int16_t file_dialog_with_items(char* path, const char* filter_text, const char* title,
                               intptr_t (*hook)(plat::win::WinId, uint32_t, uintptr_t, intptr_t), int16_t panel,
                               DialogItem* items, int16_t count, DialogOpenCallback open, DialogCloseCallback close,
                               DialogItemCallback item, DialogKeyCallback key, DialogFilterCallback filter);
