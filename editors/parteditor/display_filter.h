#pragma once
// The editor's display filter: an event filter of the edit functions that picks the events the
// controller lane shows. The key editor's takes the current part's events of the lane's kind
// (with the lane's controller, or for poly pressure and, unless every note's velocity is shown,
// for velocities the current pitch); the list editor's has no condition, its kind switches
// decide which rows show. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"

constexpr int16_t kEditorAllVelocities = 0x40;   // PartEditor::flags: the velocity lane shows every note
constexpr int16_t kLaneBend = 128, kLanePressure = 129, kLanePolyPressure = 130, kLaneProgram = 131,
                  kLaneVelocity = 132;

// The status class of a lane's events.
uint8_t lane_status(int16_t lane);
// The key editor's filter over the current part and the lane.
void build_lane_filter(PartEditor* editor);
// The list editor's: no condition. For a chosen insert kind of the mixer (0x20..0x27, 0x60..0x6F)
// the first selected event of the current list becomes the toolbar's current event.
void build_list_filter(PartEditor* editor);
// The kind's filter.
void build_display_filter(PartEditor* editor);
// Whether the event passes the editor's display filter.
bool passes_display_filter(PartEditor* editor, const EventNode* event);
