/*
 * Turns a toolbar command into a filter record and runs a MIDI function with it on the editor's
 * slots. run_editor_function picks a helper by command; build_scope_filter supplies the range and
 * selection conditions for the scoped ones, and the helper adds length, grid or event values.
 * run_function_on_slots then calls the function slot by slot. A helper answers 0 when nothing ran,
 * and only a nonzero answer makes run_editor_function rebuild the shown ranges, redraw and send
 * its notice. set_slot_loop stands apart: it changes a slot's playback range and no events.
 */
#include "editors/parteditor/editor_functions.h"

#include <algorithm>
#include <climits>
#include "editors/arrangement_commands.h"
#include "editors/functions/edit_functions.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_notices.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "sequencer/engine_steps.h"
#include "sequencer/live_edits.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/windows/pointer.h"

namespace {

constexpr int16_t kFilterAction = int16_t(0x8000);   // every changed event is backed up first
constexpr int32_t kShortestFillStep = 13;            // ticks: a finer fill would flood the part
constexpr int16_t kWholePartsFunction = 19;
// The function codes of the quantise commands 1..7.
constexpr int16_t kQuantiseCodes[7] = {1, 10, 2, 11, 12, 18, 15};

int32_t function_length(const PartEditor* e) { return length_for_index(e->toolbar.lengthIndex); }
int32_t function_snap(const PartEditor* e) { return get_snap_ticks(e->toolbar.snapIndex); }

// reference: the slot match quantising compares with, -1 none.
int16_t run_scoped_with(PartEditor* e, int16_t code, int32_t length, int32_t grid, int16_t reference = -1)
{
    EditFunctionParams filter{};
    if (build_scope_filter(e, &filter) == 0)
        return 0;
    filter.conditions = int16_t(filter.conditions | kFilterAction);
    // The record holds 16-bit values, so larger ones are cut to 32767; a plain cast would turn
    // 40000 into -25536.
    filter.length = int16_t(std::clamp<int32_t>(length, 0, INT16_MAX));
    filter.grid = int16_t(std::clamp<int32_t>(grid, 0, INT16_MAX));
    // The reference slot travels in the delta field; without one the field keeps the zero of the
    // fresh record.
    if (reference >= 0)
        filter.delta = reference;
    run_function_on_slots(code, &filter, uint32_t(e->toolbar.slotMask), true);
    return 1;
}

// Each slot over its own part's range, in one undo step.
int16_t run_over_parts(PartEditor* e, int16_t code)
{
    // Opened once before the loop, while the calls below pass false; a step for each slot would
    // need several undos to take back one command.
    begin_event_undo();
    for (int i = 0; i < e->entryCount; ++i) {
        const EditorSlotEntry& entry = e->entries[i];
        EditFunctionParams filter{};
        filter.conditions = int16_t(kFilterPosition | kFilterAction);
        // A slot without a part falls back to the entry's own bounds. The toolbar's range and
        // selection play no role here.
        filter.position_low = entry.part != nullptr ? entry.part->start : entry.start;
        filter.position_high = entry.part != nullptr ? entry.part->start + entry.part->length : entry.end;
        // The mask has a single bit because the range in the record belongs to this slot alone.
        run_function_on_slots(code, &filter, 1u << entry.slot, false);
    }
    return 1;
}

// Fills the scope with events made from the toolbar's insert settings, one snap step apart.
// Answers 0 before any undo step is opened when the step is under 13 ticks, the status is 0xF0 or
// above, or the range is none.
int16_t fill_scope(PartEditor* e)
{
    const int32_t step = function_snap(e);
    const uint8_t status = is_list_editor(e) ? uint8_t(e->toolbar.insertKind) : uint8_t(0x90);
    if (step < kShortestFillStep || (status & 0xF0) == 0xF0)
        return 0;
    EditFunctionParams filter{};
    if (build_scope_filter(e, &filter) == 0)
        return 0;
    // Status and data1 describe the new events here, so the conditions that would compare them
    // must stay off.
    filter.conditions = int16_t((filter.conditions | kFilterAction) & ~(kFilterStatus | kFilterData1));
    filter.status = status;
    const uint8_t kind = status & 0xF0;
    // Only note off, note on and key pressure (0x80, 0x90, 0xA0) have a key number as first data
    // byte; other kinds start with 0.
    filter.data1 = kind == 0x80 || kind == 0x90 || kind == 0xA0 ? uint8_t(e->toolbar.insertPitch & 0x7F) : uint8_t(0);
    filter.data2 = e->toolbar.insertVelocity;
    filter.channel = 0;
    filter.length = int16_t(std::clamp<int32_t>(function_length(e), 1, INT16_MAX));
    filter.grid = int16_t(step);
    run_function_on_slots(kFunctionFill, &filter, uint32_t(e->toolbar.slotMask), true);
    return 1;
}

// n must be 1..7, as it indexes kQuantiseCodes. The grid is the toolbar's length setting, not its
// snap; a grid of 0 or 1 tick leaves nothing to move, so only command 7 runs with one.
int16_t quantize_scope(PartEditor* e, int16_t n)
{
    constexpr int16_t kMatchQuantise = 4;
    const int32_t grid = function_length(e);
    if (grid <= 1 && n != 7)
        return 0;
    if (n != kMatchQuantise)
        return run_scoped_with(e, kQuantiseCodes[n - 1], grid, grid);
    // matched against the program's reference slot, else against a slot of the current part
    int16_t reference = arrangement_command_links.midi_target_slot();
    // Remembers who owns the slot: one made here is released below, while the program's own
    // reference slot is left alone.
    const bool temporary = reference < 0;
    if (temporary && (reference = arrangement_command_links.make_temporary_edit_slot(e->part, 0)) < 0)
        return 0;
    // The result is kept so that a temporary slot lives until every slot has been compared with
    // it, and is released before returning.
    const int16_t ran = run_scoped_with(e, kQuantiseCodes[n - 1], grid, grid, reference);
    if (temporary)
        arrangement_command_links.release_temporary_edit_slot(reference);
    return ran;
}

}  // namespace

// Clears the record first, so callers must add their own values after this call, not before. The
// conditions left at 0 in mode 0x2 mean no position test.
int16_t build_scope_filter(const PartEditor* e, EditFunctionParams* filter)
{
    *filter = EditFunctionParams{};
    switch (e->toolbar.flags & kToolbarEditModeMask) {
    case 0x2:
        break;
    case 0x4:
        filter->conditions = kFilterPosition;
        filter->position_low = e->toolbar.playStart;
        filter->position_high = e->toolbar.playEnd;
        break;
    case 0x6:
        filter->conditions = kFilterPosition;
        filter->position_low = live_transport_block().left;
        filter->position_high = live_transport_block().right;
        break;
    default:
        return 0;
    }
    // Added to the range conditions rather than replacing them, so the selection narrows the
    // range.
    if ((e->toolbar.flags & kToolbarSeveralSelected) != 0)
        filter->conditions = int16_t(filter->conditions | kFilterSelected);
    return 1;
}

void run_function_on_slots(int16_t code, EditFunctionParams* filter, uint32_t slot_mask, bool new_step)
{
    set_wait_cursor();
    if (new_step)
        begin_event_undo();
    // Bit n of the mask stands for slot n: 0x5 runs slot 0, then slot 2.
    for (int16_t slot = 0; slot < kPlayerSlots; ++slot)
        if ((slot_mask & (1u << slot)) != 0) {
            EditFunctionParams copy = *filter;   // a function may write its record
            apply_midi_function(code, &copy, slot);
        }
    set_arrow_cursor();
}

int16_t run_scoped_function(PartEditor* e, int16_t code) { return run_scoped_with(e, code, 0, 0); }

int16_t apply_value_to_scope(PartEditor* e, int16_t field, int32_t value, int16_t percent)
{
    constexpr int16_t kTransformFunction = 48;
    constexpr int16_t kSetToValue = 5;
    constexpr int16_t kEqual = 3;
    constexpr int16_t kFieldTransforms[6] = {kTransformPosition, kTransformData1, kTransformData2,
                                             kTransformStatus,   kTransformLength, kTransformChannel};
    (void)percent;
    const EventNode* current = e->toolbar.currentList;
    // A node lacking a neighbour is the head or tail of its list, not an event. The field is
    // checked here because it indexes three arrays below.
    if (current == nullptr || current->prev == nullptr || current->next == nullptr || field < 0 || field > 5)
        return 0;
    EditFunctionParams filter{};
    if (build_scope_filter(e, &filter) == 0)
        return 0;
    const uint8_t status = current->status;
    filter.conditions = int16_t(filter.conditions | kFilterStatus | kFilterAction);
    // Channel messages drop their channel nibble, 0x93 becoming 0x90; system statuses keep all
    // bits, since their low nibble is part of the type.
    filter.status = status >= 0x80 && status < 0xF0 ? uint8_t(status & 0xF0) : status;
    filter.status_operator = kEqual;
    filter.transforms = kFieldTransforms[field];
    filter.transform_operators[field] = kSetToValue;
    filter.transform_values[field] = value * 100;
    run_function_on_slots(kTransformFunction, &filter, uint32_t(e->toolbar.slotMask), false);
    return 1;
}

int16_t run_editor_function(PartEditor* e, int16_t command)
{
    int16_t ran = 0;
    if (command >= kFunctionQuantise1 && command < kFunctionQuantise1 + 7) {
        // Code 103 becomes quantise command 3.
        ran = quantize_scope(e, int16_t(command - kFunctionQuantise1 + 1));
    } else {
        switch (command) {
        case kFunctionFill: ran = fill_scope(e); break;
        case kFunctionEventCommand: ran = run_over_parts(e, kWholePartsFunction); break;
        case 3:
        case 6:
            ran = e->toolbar.lengthIndex > 0 ? run_scoped_with(e, command, function_length(e), 0) : 0;
            break;
        case 17: ran = run_scoped_with(e, command, 0, function_snap(e)); break;
        case 22: {
            const int32_t ticks = arrangement_command_links.midi_length_setting();
            ran = run_scoped_with(e, command, ticks, ticks);
            break;
        }
        case 13: case 32: case 33: case 34: case kFunctionDeleteFiltered: case 51:
            ran = run_scoped_function(e, command);
            break;
        default: break;
        }
    }
    if (ran != 0) {
        e->snapshotPending = 0;
        // The ranges come before the redraw, because the function may have removed the events they
        // point to. Flags 15 cover events, lane, list and values, but not the ruler (0x10).
        refresh_shown_ranges(e);
        redraw_editor(e, 15);
        send_editor_notice(e, kNoticeEventsAddedOrRemoved);
    }
    return ran;
}

void set_slot_loop(int16_t slot, int32_t from, int32_t to, bool loop)
{
    if (slot < 0 || slot >= kPlayerSlots)
        return;
    mute_slot_player(slot);
    // An empty or reversed range leaves the earlier one in place, yet the loop bit below is still
    // set or cleared.
    if (from < to)
        slot_play_ranges[slot] = {from, to, from};
    // The atomic or/and changes this slot's bit without losing a simultaneous change to another
    // slot's.
    if (loop)
        slot_play_range_mask.fetch_or(1u << slot);
    else
        slot_play_range_mask.fetch_and(~(1u << slot));
    finish_slot_edit(slot);   // played again from the song position
}
