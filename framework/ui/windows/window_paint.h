#pragma once
// Painting of toolkit windows: the system window's paint (WM_PAINT) and the classic layer's
// paint event, the screen devices windows and the desktop draw on, and the scheme's parts a
// window takes (its default background, the colours reloaded when the system's change).
// The paint record and update region are single global objects: paints do not nest.

#include "framework/ui/drawing/brush.h"
#include "framework/ui/geometry/rect.h"
#include "platform/gfx/types.h"

class UDesktop;
class UDrawDevice;
class UWindow;

// A copy of the scheme's brush 12 (the button-face colour).
UBrush scheme_background_brush();
void scheme_reload_colors();
// A new screen device on the window's system window (bound to it, one reference), or null.
UDrawDevice* make_window_screen(UWindow* window);
// A new screen device on the whole display, bound to the desktop, or null.
UDrawDevice* make_desktop_screen(UDesktop* desktop);
// The paint of WM_PAINT; false when nothing was painted.
bool paint_window(UWindow& window, bool useOffscreen);
// The update region of the paint under way (client coordinates of the painted window), or
// null when no window paints.
plat::gfx::GdiId paint_update_region();
// The classic layer's paint of an area (client coordinates): the background, then the tree.
void paint_window_area(UWindow& window, const URect& area);
