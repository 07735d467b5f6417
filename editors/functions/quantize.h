#pragma once
// The edit functions that move events in time or change note lengths: grid quantise of all
// events, note quantise (full or iterative), grouped quantise with chord detection, match
// quantise against a reference slot, undo and freeze of quantise moves, groove velocities,
// length quantise, fixed lengths, clipping, reverse, legato, fill, repeat and extract.
//
// A quantise move is kept per note in EventNode::value (the displacement: moved position
// minus the position before, summed over successive quantises), so that undo_quantize can
// move notes back and freeze_quantize can make the moves final. The note quantises count
// their grid from the start of the bar that holds the list's start. Each routine works on
// the events the current filter passes.

#include <cstdint>
#include "editors/functions/event_filter.h"

constexpr int32_t kTextReverseTooLong = 15490;
constexpr int32_t kTextNoSlotForExtract = 15491;
constexpr int32_t kTextTooManySlots = 15492;
constexpr int32_t kTextMatchTooLong = 15497;
constexpr int32_t kReverseMaximum = 65000;   // ticks

// The running state of the iterative quantise (set by code 2 around quantize_notes).
extern bool iterative_quantize;
// The groove mode word: 0 normally, -1 while a groove drop runs match quantise, 1 when the
// user asked for the reference's velocities to be copied.
extern int16_t groove_mode_word;

// The start of the bar that holds the slot list's start position.
int32_t list_bar_start(int16_t slot);
// Moves an event to position: in front of the first node at or after it.
void move_event_to_position(EventNode* event, int32_t position, int16_t slot);

int16_t quantize_all_events(int16_t slot, EditFunctionParams* params);
int16_t quantize_notes(int16_t slot, EditFunctionParams* params);
int16_t quantize_notes_grouped(int16_t slot, EditFunctionParams* params);
int16_t undo_quantize(int16_t slot);
int16_t freeze_quantize(int16_t slot);
int16_t clamp_to_list_range(int16_t slot);
int16_t match_quantize(int16_t slot, EditFunctionParams* params);
int16_t groove_velocities(int16_t slot, EditFunctionParams* params);
int16_t quantize_lengths(int16_t slot);
int16_t fix_lengths(int16_t slot);
int16_t clip_lengths_to_part(int16_t slot);
int16_t reverse_events(int16_t slot, EditFunctionParams* params);
int16_t legato(int16_t slot, int16_t extra);
int16_t legato_overlaps(int16_t slot, int16_t mode);
int16_t fill_grid(int16_t slot, EditFunctionParams* params);
int16_t repeat_range(int16_t slot, EditFunctionParams* params);
int16_t extract_to_new_part(int16_t slot, bool copy);
