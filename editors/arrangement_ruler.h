#pragma once
// The arrangement ruler with its bar numbers, the position line and the two locator lines
// over the part area (drawn inverting), dragging the locators and the position, and the
// follow-song hook that moves the position line while the song plays.

#include <cstdint>
#include "song/classic_geometry.h"

struct ArrangementView;

using CursorLineDrawer = void (*)(ArrangementView* view);

void draw_position_line(ArrangementView* view);
void draw_left_locator_line(ArrangementView* view);
void draw_right_locator_line(ArrangementView* view);
void draw_cursor_lines(ArrangementView* view);
void update_left_locator_line(ArrangementView* view);
void update_right_locator_line(ArrangementView* view);
void draw_ruler(ArrangementView* view);
void draw_bar_numbers(int16_t slot, const ClassicRect* rect, int32_t left_tick, int16_t ticks_per_pixel);
void ruler_mouse_down(ArrangementView* view);
void drag_ruler_marker(ArrangementView* view, int32_t* value, CursorLineDrawer draw_line, int16_t panel_value);
void arrangement_follow_position(int32_t position, ArrangementView* view);
void set_ruler_colours();
