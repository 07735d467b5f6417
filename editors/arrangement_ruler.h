#pragma once
// The arrangement ruler with its bar numbers, the position line and the two locator lines
// over the part area (drawn inverting), dragging the locators and the position, and the
// follow-song hook that moves the position line while the song plays.

#include <cstdint>
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

struct ArrangementView;

using CursorLineDrawer = void (*)(ArrangementView* view);

// The transport panel's value ids that the ruler's drags show.
constexpr int16_t kPanelSongPosition = 4096;
constexpr int16_t kPanelLeftLocator = 4105;
constexpr int16_t kPanelRightLocator = 4107;

// What the ruler asks of units that are not part of the arrangement window. Null entries do
// nothing; the defaults are set.
struct RulerLinks {
    // Shows a value on the transport panel while a marker is dragged (default: the song
    // position through the sequencer's panel link; the locators through their panel refresh).
    void (*show_panel_value)(int16_t id, int32_t value);
    // The part editors take the new ruler colours.
    void (*refresh_editor_colours)();
};
extern RulerLinks ruler_links;

// The ruler colours (COLORREF) and the three marker bitmaps, made by set_ruler_colours.
struct RulerColours {
    uint32_t text;
    uint32_t background;
    plat::gfx::GdiId left_marker;
    plat::gfx::GdiId right_marker;
    plat::gfx::GdiId position_marker;
};
extern RulerColours ruler_colours;
// Cuts the rectangle to the current clip; false when nothing of it is inside. A device
// without a clip lets all of it through.
bool rect_inside_clip(ClassicRect& rect);
// Deletes the three marker bitmaps (free_arrangement_resources).
void free_ruler_markers();

void draw_position_line(ArrangementView* view);
void draw_left_locator_line(ArrangementView* view);
void draw_right_locator_line(ArrangementView* view);
void draw_cursor_lines(ArrangementView* view);
void update_left_locator_line(ArrangementView* view);
void update_right_locator_line(ArrangementView* view);
void draw_ruler(ArrangementView* view);
// The bar lines, ticks and numbers of the ruler strip rect (the ruler from its top + 4); each
// number stands above the markers' top edge, so that a marker at its bar leaves it readable.
void draw_bar_numbers(int16_t slot, const ClassicRect* rect, int32_t left_tick, int16_t ticks_per_pixel);
void ruler_mouse_down(ArrangementView* view);
void drag_ruler_marker(ArrangementView* view, int32_t* value, CursorLineDrawer draw_line, int16_t panel_value);
void arrangement_follow_position(int32_t position, ArrangementView* view);
void set_ruler_colours();
