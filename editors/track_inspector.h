#pragma once
// The track inspector: the 81-pixel panel at the arrangement window's left edge with the
// parameters of the selected part, or of the selected track when no part is selected. The
// name row is the panel's own; the other rows come from the record's track class (event
// kClassInspectorRows answers a table of InspectorRow ended by a row without a label). Row k
// of a table answers to bit k of a redraw mask. User-interface thread only.

#include <cstdint>
#include "editors/arrangement_layout.h"
#include "editors/track_classes.h"
#include "song/model/classic_geometry.h"

struct ArrangementView;

using InspectorLabel = void (*)(const ClassicRect* rect);
using InspectorAction = void (*)(TrackRef* ref, const ClassicRect* rect);
struct InspectorRow {
    ClassicRect rect;       // relative to the panel's top-left corner
    InspectorLabel label;   // null ends the table
    InspectorAction value;  // draws the value (may be null)
    InspectorAction click;  // takes a click in the row (may be null)
};

constexpr int32_t kInspectorTrackTitle = 1050;
constexpr int32_t kInspectorPartTitle = 1051;
constexpr int16_t kBoxedLabelWidth = 36;
constexpr int16_t kValueBoxWidth = 34;

// Rows a class asks to be redrawn at the next deferred redraw (bit k: row k).
extern uint16_t pendingInspectorRows;

int16_t inspector_width(const ArrangementView* view);
// The whole panel (the window's paint).
void paint_inspector(ArrangementView* view);
// After a change: the whole panel when the shown record or its class changed, else the rows
// of the mask, all rows (without title and name row) for mask 0.
void redraw_inspector(ArrangementView* view, uint16_t mask);
void redraw_inspector_all(ArrangementView* view);
// A press inside the panel.
void inspector_click(ArrangementView* view);
// Runs the click of the row whose top edge is top, as a press there would: 1, or 0 when no
// row has that top, nothing is shown or the panel is hidden.
int16_t open_inspector_row_by_key(ArrangementView* view, const InspectorRow* rows, int16_t top);
// Asks the arrangement window for the inspector and the parts at its next redraw.
void invalidate_arrangement_parts();
// The record the panel shows: the first selected part, else the first selected track.
TrackRecord* inspector_record(const ArrangementView* view);
// The name row: rename over the value box, copies and (Ctrl) the track's parts follow.
extern const InspectorRow inspectorNameRow;
void rename_inspector_record(TrackRef* ref, const ClassicRect* rect);

// Drawing helpers of the classes' rows, into the current drawing port.
void draw_boxed_label(const ClassicRect* rect, const char* text);
void draw_heading_label(const ClassicRect* rect, const char* text);
void draw_row_value(const ClassicRect* rect, const char* text);
void draw_heading_value(const ClassicRect* rect, const char* text);
ClassicRect value_box(const ClassicRect* rect);
// A table stored with its rectangles as top, left, bottom, right, to left, top, right, bottom.
void transpose_inspector_table(InspectorRow* rows);
// The panel's top-left corner in the window.
ClassicRect inspector_panel(const ArrangementView* view);
