#pragma once
// Invalidation, update regions, painting and window device contexts.
//
// Each window keeps an update region (client coordinates, within the client area), a flag
// that the background needs erasing and a flag that its frame needs painting. WM_PAINT is
// made for a visible window with any of these when no other message waits. begin_paint
// sends WM_NCPAINT for a pending frame and WM_ERASEBKGND for a pending erase, hands out a
// device context clipped to the update region and validates the window.
// A window device context covers the client area (get_dc) or the whole window
// (get_window_dc) and draws only where the window shows on the screen: inside its ancestors'
// client areas, not under top-level windows or clip-siblings above it, and not over its
// children when it has Style::ClipChildren. A context follows its window when windows move.
// get_dc of the null window covers the whole screen and draws over every window (for
// feedback drawn with an exclusive-or operation).

#include <cstdint>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::win {

// rect and rgn in client coordinates; null: the whole client area. Without
// Style::ClipChildren on the window its children in the area are invalidated too.
bool invalidate_rect(WinId win, const Rect* rect, bool erase);
bool invalidate_rgn(WinId win, gfx::GdiId rgn, bool erase);
bool validate_rect(WinId win, const Rect* rect);
bool validate_rgn(WinId win, gfx::GdiId rgn);
// Rdw:: flags; null window: every top-level window (with Rdw::AllChildren their children).
bool redraw_window(WinId win, const Rect* rect, gfx::GdiId rgn, uint32_t flags);

// Bounds of the update region (empty rectangle when none); erase: erase a pending
// background now. Answers whether the region is not empty.
bool update_rect(WinId win, Rect* out, bool erase);
gfx::RgnType update_rgn(WinId win, gfx::GdiId rgn, bool erase);
// Sends WM_PAINT now to the window and its descendants that need painting.
bool update_window(WinId win);

gfx::DcId begin_paint(WinId win, PaintInfo* info);
bool end_paint(WinId win, const PaintInfo& info);

gfx::DcId get_dc(WinId win);
gfx::DcId get_window_dc(WinId win);
// Dcx:: flags; clip, with Dcx::ExcludeRgn or Dcx::IntersectRgn, is a region in screen
// coordinates that the context excludes or keeps.
gfx::DcId get_dc_ex(WinId win, gfx::GdiId clip, uint32_t flags);
bool release_dc(WinId win, gfx::DcId dc);

// Where the window shows on the screen (screen coordinates): its whole area or its client
// area, as a window or client device context sees it. Null for a window not shown.
gfx::GdiId visible_region(WinId win, bool client);

}  // namespace plat::win
