#pragma once
// The tool popups: a right press held in an editor opens a small box of tool pictures under
// the mouse; while the button stays down the picture under the mouse shows pressed, and
// releasing it closes the box and chooses that tool. The box is a template dialog of picture
// toggles; the four tool sets share the bitmaps they have in common. User-interface thread
// only.

#include <cstdint>
#include "shell/dialogs/dialog_items.h"

struct ChildWindow;

// One set of tool rows (ids from 100, type 14, the bitmap number in the text field, the
// bitmap handle in data). Row i loads its own bitmap when bit i of the mask is set or i >= 8,
// or when the parent has no row i; else it takes the handle of the parent's row i.
struct ToolSet {
    DialogItem* rows;
    int16_t count;
    int16_t kind;             // the popup kind that runs it
    int16_t template_number;
    const ToolSet* parent;    // null: every row loads its own
    uint8_t mask;
};
inline constexpr int kToolSetCount = 4;
// The popup kinds of the editors that have a tool popup.
inline constexpr int16_t kArrangementToolPopup = 1;
inline constexpr int16_t kPartEditorToolPopup = 2;
inline constexpr int16_t kTempoToolPopup = 4;
inline constexpr int16_t kScoreToolPopup = 5;
// Sets A (kind 1), B (2), C (5) and D (4), in the order they load.
ToolSet* tool_sets();
bool loads_own_bitmap(const ToolSet& set, int16_t row);

// Kept from one popup to the next.
struct ToolPopupState {
    int16_t point[2] = {};        // the requested place on the screen
    int16_t size[2] = {};         // the open popup's width and height
    int16_t last_highlighted = -1;
    int16_t choice = -1;          // the chosen id less 100, -1 none
};
ToolPopupState& tool_popup_state();

// At start-up and shut-down; a bitmap that cannot be loaded or deleted tells so (setup texts
// 4097, 4098) and its row draws without a picture.
void load_tool_bitmaps();
void free_tool_bitmaps();

// The top left that keeps a popup of this size on a screen of this size.
void place_tool_popup(int16_t point[2], int16_t width, int16_t height, int16_t screen_width, int16_t screen_height);

// Runs the tool popup of kind 1, 2, 4 or 5 at x, y of the current drawing window's client:
// the chosen id less 99, -1 when none was chosen or the kind has no set.
int16_t popup_choice_dialog(int16_t kind, int16_t x, int16_t y);
// The popup's dialog filter: its placement at the open event and the mouse tracking on the
// tick.
int16_t tool_popup_filter(ChildWindow* window, int16_t event);
