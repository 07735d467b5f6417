/*
 * Answers what the part editor and the shell ask across module borders: where a bar and beat
 * cursor stands, which operations a window kind uses and what the arrangement has selected. It
 * also brings an editor back in step after its event lists changed from outside, working from the
 * list heads through filter and rows to the picture. The shell comes in through function links, so
 * install_part_editor_links must run before those links lead here. The globals are shared editor
 * state that the functions below do not touch.
 */
#include "editors/parteditor/editor_neighbours.h"
#include "editors/editor_opening.h"
#include "editors/parteditor/editor_notices.h"
#include "editors/midi_track_class.h"

#include <algorithm>
#include <climits>
#include "editors/parteditor/controller_lane.h"
#include "editors/parteditor/display_filter.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include <cstring>
#include "editors/arrangement_selection.h"
#include "editors/functions/event_columns.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/key_rows.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/mouse_tools.h"
#include "editors/parteditor/position_field.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "shell/drawing/bar_beat_cursor.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/keys.h"
#include "shell/commands/main_commands.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/commands/menus.h"
#include "shell/windows/pointer.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_selection.h"
#include "sequencer/editor_playback.h"

// The score editor's window kind.
constexpr int16_t kScoreWindowKind = 4;

int16_t slot_editor_count[kEditSlots];
int16_t part_editor_active = 0;
TrackRecord* current_editor_part = nullptr;
int16_t edit_menu_undo_state = 0;

// An arrangement number outside the table gives a null tempo map instead of reading past the
// array. The number is stored even then, so that editor_meter_seek can restart the cursor with the
// same arrangement.
void editor_meter_start(EditorMeter* cursor, int32_t position, int16_t arrangement)
{
    const TempoMapRecord* map = arrangement >= 0 && arrangement < kArrangements
                                    ? reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement])
                                    : nullptr;
    meter_start(&cursor->at, position, map);
    cursor->arrangement = arrangement;
}

void editor_meter_seek(EditorMeter* cursor, int32_t position)
{
    // A null next_signature marks a cursor that was not started. The test is against the bar
    // start, not the last position: with a bar starting at 1536, a seek to 1540 goes on from
    // there, while 1500 starts over.
    if (cursor->at.next_signature == nullptr || position < cursor->at.bar_start)
        editor_meter_start(cursor, position, cursor->arrangement);
    else
        meter_seek(&cursor->at, position);
}

// Any kind other than the list kind gets the key operations.
EditorKindOps kind_operations(uint8_t kind) { return kind == kListKind ? list_kind_operations() : key_kind_operations(); }

// The check for waiting takes comes before the first change, so an answer of false leaves the
// editor as it was and the call can be repeated.
bool rebuild_after_outside_change(PartEditor* e)
{
    // a take still waiting to be merged changes the lists again: come back next tick
    for (int i = 0; i < e->entryCount; ++i)
        if (slot_record_state.slot_take_mask.test(size_t(e->entries[i].slot)))
            return false;
    // the slots' ranges and parts as their lists now hold them (a merged take brings a new part)
    e->firstPosition = INT32_MAX;
    e->lastPosition = kHeadSentinelStart;
    for (int i = 0; i < e->entryCount; ++i) {
        EditorSlotEntry& entry = e->entries[i];
        // The list head carries the slot's range and its part, so both are read again from there.
        // The editor's own range becomes the earliest start and the latest end of its slots.
        const EventNode* head = get_edit_list(entry.slot);
        entry.start = slot_range_start(*head);
        entry.end = slot_range_end(*head);
        entry.part = head->part;
        e->firstPosition = std::min(e->firstPosition, entry.start);
        e->lastPosition = std::max(e->lastPosition, entry.end);
    }
    e->positionField.minimum = e->firstPosition;
    e->positionField.maximum = e->lastPosition;
    // Only a changed main part touches the key list's notes and the title; the parts are compared
    // by pointer.
    if (e->mainEntry != nullptr && e->part != e->mainEntry->part) {
        e->part = e->mainEntry->part;
        set_part_of_notes(&e->keyList, e->part);
        refresh_editor_title(e, 1);
    }
    // The first meter must follow firstPosition before the scrollers are updated, because its bar
    // start is the lower end of the time scroller.
    editor_meter_start(&e->firstMeter, e->firstPosition, e->firstMeter.arrangement);
    // what the lists hold now: lane kinds, the filter, the rows
    scan_lane_codes(e);
    build_display_filter(e);
    refresh_shown_ranges(e);
    e->flags = int16_t(e->flags | kEditorSkipFollow);
    // The first row is clamped before the scrollers are set, as the row scroller takes its
    // position from it.
    clamp_first_row(e);
    update_editor_scrollers(e, true, true);
    redraw_editor(e, kDrawWhole);
    return true;
}

// Without a main entry there is no slot to write to, and the answer is 0. Otherwise the toolbar's
// length serves both as the step and as the note's length.
int16_t insert_step_note(PartEditor* e)
{
    if (e->mainEntry == nullptr)
        return 0;
    // A pitch hook, when set, takes precedence over the toolbar's fixed pitch.
    const uint8_t pitch = e->toolbar.insertPitchHook != nullptr ? uint8_t(e->toolbar.insertPitchHook(e))
                                                                 : e->toolbar.insertPitch;
    StepInputRecord r{};
    r.editSlot = e->mainEntry->slot;
    r.stepLength = int16_t(length_for_index(e->toolbar.lengthIndex));
    r.insertLength = r.stepLength;
    r.drumOverride = -1;
    r.stepPosition = e->stepPosition;
    r.part = e->mainEntry->part;
    // The status byte is a MIDI note-on for the first channel. The pitch is cut to seven bits, so
    // 130 would become 2.
    r.message[0] = 0x90;
    r.message[1] = uint8_t(pitch & 0x7F);
    // A note-on with velocity 0 means note-off in MIDI, so an unset velocity becomes 127.
    r.message[2] = e->toolbar.insertVelocity != 0 ? e->toolbar.insertVelocity : 127;
    return step_input(&r);
}

// The two values fill the first argument places and the other fourteen stay 0. No sender window is
// named, whereas notify_part_editors passes its own.
void run_arrangement_command(int16_t command, int16_t argument)
{
    int16_t args[16] = {command, argument};
    broadcast_command(kTypeArrangement, -1, nullptr, args);
}

// The walk stops at the record without a successor, which is the list's end and is not counted.
// Removed records and undo copies are skipped. A mask of 5 accepts classes 0 and 2; classes from
// 16 up have no bit in the mask and do not count.
int16_t count_selected_classes(int16_t class_mask)
{
    if (current_arrangement < 0)
        return 0;
    int16_t count = 0;
    for (TrackRecord* r = first_part(current_arrangement); r != nullptr && r->next != nullptr; r = r->next)
        if ((r->flags & kRecordSelected) != 0 && (r->undo_flags & (kUndoRemoved | kUndoCopy)) == 0 &&
            r->track_class < 16 && (class_mask & (1 << r->track_class)) != 0)
            ++count;
    // The fallback also applies when parts are selected but none fits the mask. It looks at the
    // first selected track alone, so it adds 1 at most.
    if (count == 0)
        if (TrackRecord* t = first_selected_track(current_arrangement);
            t != nullptr && t->track_class < 16 && (class_mask & (1 << t->track_class)) != 0)
            count = 1;
    return count;
}

// A selected part takes precedence over a selected track. Without a current arrangement the answer
// is 0, as it is with nothing selected.
int16_t selected_class()
{
    if (current_arrangement < 0)
        return 0;
    if (TrackRecord* p = first_selected_part(current_arrangement))
        return p->track_class;
    if (TrackRecord* t = first_selected_track(current_arrangement))
        return t->track_class;
    return 0;
}

void install_part_editor_links()
{
    // The present links are taken, three are replaced and the whole set is put back, so links
    // filled in elsewhere are kept.
    MainCommandLinks links = main_command_links();
    links.open_editor = [](int16_t kind) {
        // The score editor's procedure is looked up when the command runs, not here, so it may be
        // registered later; until then the request does nothing.
        if (kind == kListEditorWindow || kind == kKeyEditorWindow)
            open_part_editor(part_editor_proc, kind);
        else if (kind == kScoreWindowKind && midi_class_links.score_editor != nullptr)
            open_part_editor(midi_class_links.score_editor, kind);
    };
    links.count_selected_tracks = count_selected_classes;
    links.selected_track_class = selected_class;
    set_main_command_links(links);
    arrangement_entries.load_editor_resources = init_part_editors;
    arrangement_entries.free_editor_resources = done_part_editors;
    install_record_list_mirror();
    editor_playback_link.shift_events = shift_events;
}
