#pragma once
// What the event services reach in shell units that come later: the help, the message boxes
// and window sizing, the classic drawing primitives, the dialog items, the text-entry box,
// the printing state and opening files by name. Each entry may be null; a null entry does
// what the program does without that unit (no help, no item, nothing printed, nothing
// opened), so the windows, keys and pointer work before those units exist.

#include <cstdint>
#include "platform/gfx/types.h"
#include "platform/win/types.h"

struct ChildWindow;
namespace plat::win {
struct DrawItemStruct;
}

struct ShellEventLinks {
    // Help: the context help (command 901) and the WM_HELP popup.
    void (*show_help)(int32_t command);
    // Message boxes: a warning captioned with the program title.
    void (*show_warning)(const char* text);
    // Window sizing: the layer's own resize is under way (WM_MOVE and WM_SIZE are ignored);
    // resize to the record's client size; repaint the redraw areas (bit 1 height, bit 2
    // width changed).
    bool (*layer_resizing)();
    void (*set_client_size)(ChildWindow* window, const plat::win::Rect& client);
    void (*redraw_resize_areas)(ChildWindow* window, int16_t which);
    // Drawing: the clip of the current drawing target to an area (client coordinates), the
    // window background over an area, and putting the drawing objects back.
    void (*clip_to_area)(const plat::win::Rect& area);
    void (*fill_background)(const plat::win::Rect& area);
    void (*release_drawing_objects)();
    // Dialog items by control id: the item's type (-1: no item) and flags; the drawing of
    // its focus state (2 gained, 1 lost) on a device context of the control; the scroll
    // handling of a scrolling control.
    int32_t (*item_type)(ChildWindow* dialog, int32_t id);
    int32_t (*item_flags)(ChildWindow* dialog, int32_t id);
    void (*draw_item_focus)(ChildWindow* dialog, int32_t id, int16_t focus, plat::gfx::DcId dc);
    void (*scroll_item)(ChildWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Lets the user drag a dialog with the pointer.
    void (*drag_window)(ChildWindow* window);
    // The edition allows help; the WM_HELP popup for a control of a window (lParam the
    // help record).
    bool (*help_allowed)();
    void (*help_popup)(ChildWindow* window, intptr_t help);
    // The owner-draw of a dialog item (with the current draw-item record set).
    void (*draw_item)(ChildWindow* dialog, const plat::win::DrawItemStruct* item);
    // The start-up's after-create hook: a window or dialog was made.
    void (*after_create)(ChildWindow* window);
    // The modal text-entry box runs.
    bool (*text_entry_running)();
    // The program prints.
    bool (*printing)();
    // Opens a file by its extension for a target window: > 0 when opened.
    int16_t (*open_by_name)(const char* path, ChildWindow* target);
};

// Installs the entries; a record of nulls brings the defaults back.
void set_shell_event_links(const ShellEventLinks& links);
const ShellEventLinks& shell_event_links();

// The help's menu context: the highlighted menu item while a menu is tracked (0 for a
// submenu or when the menu closes).
extern int32_t menu_help_context;
