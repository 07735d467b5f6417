#pragma once
// Panes of the audio windows: a window divides its client area into a chain of panes
// (toolbar, list, header, scroll bar...), each a record of callbacks. The window forwards its
// events to the panes by code, finds the pane under the mouse and lets each pane draw its
// elements. One ready-made pane: a vertical scroll bar over the classic scroller.
// User-interface thread only.

#include <cstdint>

#include "song/model/classic_geometry.h"

struct ChildWindow;
struct Pane;
struct Scroller;

// Codes of a pane's event handler.
constexpr int16_t kPaneClick = 0;
constexpr int16_t kPaneCreate = 1;
constexpr int16_t kPaneLayout = 2;
constexpr int16_t kPaneDestroy = 3;
constexpr int16_t kPaneIdle = 4;
constexpr int16_t kPaneDeactivate = 5;
constexpr int16_t kPaneActivate = 6;
// Codes of an element iterator.
constexpr int16_t kElementAtPoint = 0;   // argument: the point, y in the high half, x in the low
constexpr int16_t kFirstElement = 1;
constexpr int16_t kNextElement = 6;

using PaneHandler = int16_t (*)(Pane* pane, int16_t code);
using PaneDrawer = int16_t (*)(Pane* pane, int16_t element);
using PaneIterator = int16_t (*)(Pane* pane, int16_t code, int32_t argument);
using PaneRectGetter = int16_t (*)(Pane* pane, int16_t element, ClassicRect* rect);

struct Pane {
    Pane* next;
    int16_t index;
    int16_t reserved;
    ChildWindow* window;
    PaneHandler handler;
    PaneDrawer drawer;
    PaneIterator iterator;
    PaneRectGetter rect_getter;
    int16_t element_count;
    void* data;                // the scroll pane's scroller record
};

// The scroll pane's data: the scroller with the pane it belongs to and a re-layout callback.
struct PaneScroller {
    Scroller* scroller;
    Pane* pane;
    void (*relayout)(Pane* pane);
};

inline int32_t pane_point(ClassicPoint point) { return int32_t(uint32_t(uint16_t(point.y)) << 16 | uint16_t(point.x)); }

Pane* make_pane_list(int16_t count);
int16_t free_pane_list(Pane* first);
Pane* find_pane(Pane* first, int16_t index);
int16_t send_pane_code(Pane* first, int16_t code);
int16_t create_panes(Pane* first);
int16_t idle_panes(Pane* first);
int16_t click_panes(Pane* first, ClassicPoint point);
Pane* find_pane_at(Pane* pane, ClassicPoint point);
bool pane_contains(Pane* pane, ClassicPoint point);
int16_t draw_pane_elements(Pane* pane);
int16_t pane_iterate(Pane* pane, int16_t code, int32_t argument);
int16_t pane_element_rect(Pane* pane, int16_t element, ClassicRect* rect);
int16_t pane_draw_element(Pane* pane, int16_t element);
int16_t pane_rect(Pane* pane, ClassicRect* rect);
int16_t draw_pane_outline(Pane* pane, int16_t element);
int16_t indexed_element_iterator(Pane* pane, int16_t code, int32_t argument);
int16_t scroll_pane_handler(Pane* pane, int16_t code);
// The thumb's share of the bar: clamp(visible x 1000 / max(1, range), 1, 1000) per mille, the
// range being the scroller's maximum - minimum.
void set_scroller_proportion(Scroller* scroller, int32_t visible);
