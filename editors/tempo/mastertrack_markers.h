#pragma once
// The tempo-track editor's two marker lanes (position markers keep their song position when
// the tempo changes, time markers their time) and the link lines between them: in mode 1 a
// line from each position marker to its partner, solid while the pair agrees in time (less
// than 5 time units apart), dotted otherwise; in mode 2 a vertical line at each position
// marker, solid when it lies on the snap grid within the grid tolerance. A marker dragged
// out of its lane draws a rubber line to the other lane; a time marker let go in the window
// moves to the pointer's position. The link cutter unlinks the pairs whose line it touches.

#include <cstdint>
#include "editors/tempo/mastertrack_toolbar.h"

struct MastertrackLinkLines {
    uint16_t flags = 7;              // 4 visible
    MastertrackLane* upper = nullptr;  // position markers
    MastertrackLane* lower = nullptr;  // time markers
    MastertrackToolbar* toolbar = nullptr;  // snap length and grid tolerance of mode 2
    ClassicRect content{};           // the window's content view
    uint8_t mode = 1;                // 1 link lines, 2 grid lines
};

void marker_lane_init(MastertrackLane* lane, uint8_t type, bool time_locked, MastertrackLane* partner, bool upper);
void link_lines_init(MastertrackLinkLines* lines, MastertrackLane* upper, MastertrackLane* lower);
void link_lines_set_mode(MastertrackLinkLines* lines, uint8_t mode);
uint16_t link_lines_flags(const MastertrackLinkLines* lines);
bool link_lines_paint(MastertrackLinkLines* lines);
// From the upper lane's vertical middle to the lower lane's, across their common width.
void link_area(const MastertrackLinkLines* lines, ClassicRect* area);
// Unlinks every pair whose line passes under the pointer; whether any was cut.
bool cut_link_at(MastertrackLinkLines* lines, MastertrackState* state, const MastertrackMouse& mouse);

// The link line of a pair is solid when their times differ by less than 5 units.
bool link_agrees(int32_t time_a, int32_t time_b);
// Whether a position lies on the grid of the step within the tolerance percent.
bool marker_on_grid(int32_t position, int32_t step, int32_t tolerance);
// The x of the line from (x1, area top) to (x2, area bottom) at the height y.
int16_t link_x_at(int16_t x1, int16_t x2, const ClassicRect& area, int16_t y);
