#pragma once
// Selection commands: select parts of the current arrangement, or events of a set of edit
// slots, by a criterion (invert, overlapping, same kind, inside or outside the locators, same
// track, same pitch, the member tracks of a style track). One walker runs each criterion over
// the elements; while Shift is held at the start of a command nothing gets deselected.
// User-interface thread only.

#include <cstdint>
#include "song/model/records.h"

// A criterion's answer for one element: select it, deselect it (unless extending), or leave it.
constexpr int16_t kCriterionSelect = 1;
constexpr int16_t kCriterionDeselect = -1;
constexpr int16_t kCriterionLeave = 0;

// The first and last command numbers of the style-track commands (style track 0..49).
constexpr int16_t kSelectStyleFirst = 250;
constexpr int16_t kSelectStyleLast = 299;

using PartCriterion = int16_t (*)(TrackRecord* part, intptr_t data);
using EventCriterion = int16_t (*)(EventNode* event, intptr_t data);
// Answers 0 to stop the walk.
using PartWalkFunction = int16_t (*)(TrackRecord* part, intptr_t data);
using EventWalkFunction = int16_t (*)(EventNode* event, int16_t slot, intptr_t data);
// An event filter answers 0 for the events a selection command must leave alone.
using EventSelectionFilter = int16_t (*)(EventNode* event, intptr_t value);

// 1 when the command is a part selection command (it then ran), else 0.
int16_t arrangement_select_command(int16_t command);
// 1 when the command is an event selection command over the slots 0..31 of the mask.
int16_t event_select_command(int32_t slot_mask, int16_t command);

int16_t select_parts_by(PartCriterion criterion, intptr_t data);
// The mask of the slots in which some event changed; editors showing them are told.
int32_t select_events_by(int32_t slot_mask, EventCriterion criterion, intptr_t data);
int16_t select_same_pitch(int32_t slot_mask, int16_t any_octave);
int16_t select_same_kind(int32_t slot_mask);
void set_event_selection_filter(EventSelectionFilter filter, intptr_t value);

void for_each_visible_part(int16_t arrangement, PartWalkFunction function, intptr_t data);
int16_t for_each_slot_event(int16_t arrangement, int32_t slot_mask, EventWalkFunction function, intptr_t data);

// Whether the track number is in a style track's member set (song/model/member_set.h).
bool is_style_member(const TrackRecord* style, int16_t track_number);

// Makes the arrangement window's and the editors' selection commands run here.
void install_selection_command_links();
