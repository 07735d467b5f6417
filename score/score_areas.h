#pragma once
// The score window's areas and their painting: the header rows (editor bar, its info line,
// the palette row), the score area, the bottom bar (position field, horizontal scroller,
// page number and size box, the two corner buttons), the vertical scroller; painting them
// selectively from a word of redraw flags, drawing the staves into the score area, and
// scrolling (pixels vertically, bars horizontally in scroll mode, pixels in page mode).
// User-interface thread only.

#include <cstdint>
#include "song/model/classic_geometry.h"

struct ScoreWindow;
struct Scroller;

// Redraw flags: the areas a redraw paints.
constexpr int16_t kRedrawContent = 0x1;          // with 0x200: the score content
constexpr int16_t kRedrawHorizontalScroller = 0x2;
constexpr int16_t kRedrawVerticalScroller = 0x4;
constexpr int16_t kRedrawPageNumber = 0x8;
constexpr int16_t kRedrawSizeBox = 0x10;
constexpr int16_t kRedrawEditorBar = 0x40;       // and the palette row
constexpr int16_t kRedrawPositionField = 0x80;
constexpr int16_t kRedrawCornerButton1 = 0x100;
constexpr int16_t kRedrawContentToo = 0x200;
constexpr int16_t kRedrawCornerButton2 = 0x400;
constexpr int16_t kRedrawSizeGrip = 0x800;
constexpr int16_t kRedrawScoreContent = 0x201;
constexpr int16_t kRedrawEverything = 0x3FFF;
constexpr int16_t kRedrawPaintEvent = 0x7FFF;

// Header rows in pixels.
constexpr int16_t kEditorBarRow = 36;
constexpr int16_t kEditorBarInfoRow = 18;
constexpr int16_t kPaletteRow = 22;
// Editor-bar flags the areas read: the info line row, the position field in the bottom bar.
constexpr int16_t kBarInfoLine = 0x20;
constexpr int16_t kBarShowsPositionField = 0x100;

constexpr int32_t kTextPageNumber = 8214;
constexpr int32_t kTextLayoutTooSmall = 8223;
constexpr int16_t kLayoutPageTooSmall = 100;     // layoutErrorCode

// Rows of the editor bar (row 0, row 1 when the info line shows) and the whole header.
int16_t editor_bar_height(const ScoreWindow* w);
int16_t header_height(const ScoreWindow* w);
// Corner button 1 (shows or hides the header rows) and 2 (the palette row).
ClassicRect corner_button_rect(const ScoreWindow* w, int16_t which);

// Every area from the owner's client rectangle.
void layout_window_areas();
void refresh_window_geometry();
// The origins (scrollX, scrollY) from the client rectangle, the header and the scrollers.
void compute_origins();
void recompute_layout_size();
// The score area shown: in page mode the page in window pixels grown by 1 and cut to
// scoreRect, else scoreRect.
ClassicRect visible_score_area();
void set_vertical_range();
void set_horizontal_range();

void redraw_score(const ClassicRect* rect, int16_t flags);
void redraw_score_now(const ClassicRect* rect, int16_t flags);
void paint_score_area(const ClassicRect* rect, int16_t flags);
// rect: window pixels moved by -scrollX, -scrollY.
void draw_score_content(const ClassicRect* rect);
void draw_all_staves(const ClassicRect* clip);
// The current window, when it has its window, repainted with the flags.
void redraw_window(int16_t flags);
// The part of rect inside scoreRect (all of it for none) marked for repainting.
void invalidate_score_rect(const ClassicRect* rect);

// 1 the pixels below the header moved by dy, 0 everything was redrawn instead.
int16_t resize_header(int16_t dy);
void toggle_editor_bar_rows();
void toggle_palette_row();
void redraw_bar_element(int16_t element);

// The scroll routines of the mode into both scrollers.
void install_scroll_routines();
int32_t scroll_vertically(Scroller* scroller);
int32_t scroll_horizontally_page(Scroller* scroller);
int32_t scroll_horizontally_bars(Scroller* scroller);
// A press at a window point: in a scroller the scroller steps, on a corner button its row
// toggles. 1 when the press was one of these.
int16_t score_area_press(int16_t x, int16_t y);
