#pragma once
// The clef and key chooser of the score's staff dialogs: a dialog item that shows a five-line
// staff with the chosen clef and key signature, and one or two scroll bars beside it that
// choose them (15 positions each: keys -7..+7, flats negative; clefs through the clef code
// table). Mode: negative, the clef bar at the item's left edge and the key bar at its right;
// 1, the clef bar alone at the right; otherwise the key bar alone at the right.
// User-interface thread only.

#include <cstdint>
#include "platform/win/types.h"
#include "shell/dialogs/scrollers.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;

struct ClefKeyChooser {
    int16_t mode = 0;
    int8_t* key = nullptr;          // the key byte it edits
    uint8_t* clef = nullptr;        // the clef byte it edits
    Scroller clefBar{};
    Scroller keyBar{};
    ChildWindow* dialog = nullptr;  // the dialog of the item
    plat::win::WinId control{};     // the item's control, moved when a bar takes room
    ClassicRect rect{};             // the item in the dialog's client coordinates
};

constexpr int16_t kChooserPositions = 15;
// The clef code of each clef position. The table the dialogs give is not known here: the
// positions stand for the clef kinds 0..14 in order.
extern const uint8_t kChooserClefCodes[kChooserPositions];
// The position of a clef code (0 for a code the table lacks) and of a key (-7..+7 -> 0..14).
int16_t chooser_clef_position(uint8_t clef);
int16_t chooser_key_position(int8_t key);

void bind_chooser(ClefKeyChooser* item, int8_t* key, uint8_t* clef);
// Sets the mode and makes the scroll bars it needs next to the item.
void set_chooser_mode(ClefKeyChooser* item, int16_t mode);
// Puts a scroll bar beside the item (once: a bar with a rectangle keeps it) and sets it up:
// the callback, the owner, positions - 1 as its maximum, the value.
void attach_scroller(Scroller* bar, ClefKeyChooser* item, int32_t (*callback)(Scroller*), bool rightSide,
                     int16_t value, int16_t positions);
// A sunken frame and a double line, the scroll bars, then the preview.
void draw_chooser(ClefKeyChooser* item, const ClassicRect& rect);
// The staff with the clef and the key signature, in the item.
void draw_chooser_preview(ClefKeyChooser* item);
// A click at a point of the dialog: on the clef bar it steps the bar (1), on the key bar
// (-1); elsewhere 0.
int16_t chooser_click(int16_t x, int16_t y, ClefKeyChooser* item);
// The bars' callbacks: the byte takes the bar's position (a key p - 7, a clef the code of
// entry p); when it changed the preview is drawn again. They answer 0.
int32_t chooser_key_scrolled(Scroller* bar);
int32_t chooser_clef_scrolled(Scroller* bar);
