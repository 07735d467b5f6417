#pragma once
// Where the classic windows go and how they stay on the screen, resizing a window to a
// client size, dragging a dialog by its background, repainting parts of windows, and the
// frame's and windows' titles. The rules work on the ChildWindow record's x, y, width and
// height and on the screen figures of update_screen_metrics; a record still waiting for its
// window (ChildWindow::kPendingWindow) only gets the values, an existing window is moved too.
// Rectangles of the classic layer (ClassicRect) have inclusive right and bottom edges.
// Operations on a null window do nothing and answer 0. User-interface thread only.

#include <cstdint>
#include <string>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/types.h"
#include "song/model/classic_geometry.h"

// The size rules' floor: the default minimum client size.
inline constexpr int16_t kMinimumWindowWidth = 300;
inline constexpr int16_t kMinimumWindowHeight = 200;

// What the area callbacks get: the area and the caller's data.
using AreaFunction = void (*)(const ClassicRect* area, void* data);

// ---- Placement and size

// Position (0, 0), the default size limited to the document area's client size; an existing
// window is restored first, its redraw areas repainted, and moved there.
void default_window_place(ChildWindow* window);
void keep_window_on_screen(ChildWindow* window);
// The outer rectangle of a maximised child: its frame and caption lie outside the area.
void maximised_place(ChildWindow* window);
// Width and height from the rectangle; an open window is resized to that client size in
// place, with the layer's own-resize flag set meanwhile.
void set_client_size(ChildWindow* window, const plat::win::Rect& client);
// Whether set_client_size is resizing a window (WM_MOVE and WM_SIZE then leave the record alone).
bool layer_resizing();
// (0, 0, client width, client height); for the frame window the stored width and height.
int16_t get_window_client_rect(ChildWindow* window, plat::win::Rect* out);
int16_t call_with_client_rect(ChildWindow* window, AreaFunction function, void* data);
// x, y, width, height = the window's screen rectangle (outer size).
int16_t store_window_rect(ChildWindow* window);
void center_window(ChildWindow* window, bool repaint);
void center_window_handle(plat::win::WinId handle, bool repaint);
// place: x, y, width, height.
void move_window_rect(ChildWindow* window, const int16_t place[4], bool repaint);
// With set the normal rectangle moves to the point, keeping its size, and is stored again;
// otherwise the point gets the normal rectangle's top-left corner.
int16_t window_position(ChildWindow* window, plat::win::Point* point, bool set);
void drag_window(ChildWindow* window);
// An MDI arrangement message (cascade or tile) with the window tick suppressed; afterwards no
// document window counts as maximised.
void arrange_windows(uint32_t message, uintptr_t wparam);
// Tiles the document windows whose type meets the mask (direction 0 vertical, 1 horizontal).
void tile_windows_of_type(int32_t mask, int16_t direction);

// ---- Repainting

// Invalidate (with erase) and update at once; null rectangle: the whole client area.
void invalidate_window_rect(ChildWindow* window, const ClassicRect* rect);
// The function (or, without one, the paint event with the rectangle in args[0..3]) with the
// clip set to the rectangle (null: no clip); nothing for a closing window or while printing.
void redraw_window_area(ChildWindow* window, AreaFunction function, void* data, const ClassicRect* rect);
// After the front document window scrolled an area by (dx, dy): the parts of that area that
// visible modeless dialogs covered, moved by the scroll, are handed to the function.
void redraw_under_dialogs(AreaFunction function, void* data, const ClassicRect* area, int16_t dx, int16_t dy);
// Redraws that part of the screen at once, frames included.
void redraw_screen_rect(const ClassicRect& rect);
// which: bit 1 the height changed, bit 2 the width changed.
void redraw_resize_areas(ChildWindow* window, int16_t which);

// ---- Titles

// Appends text to buffer; a text longer than length keeps its first and last
// (length - 3) / 2 characters with "..." between them.
void shorten_middle(const char* text, std::string& buffer, int length);
// "name - title", the name shortened to SM_CXSCREEN / 12 characters; the title alone without a name.
void set_frame_title(const char* name);
// The window's text and its Window-menu entry become its title.
void apply_window_title(ChildWindow* window);
// The window's text into the buffer (size bytes, terminated); answers its length.
int16_t get_window_text(ChildWindow* window, char* buffer, int16_t size);

// The entries of the event services (ShellEventLinks) that this unit serves.
void install_geometry_links();
