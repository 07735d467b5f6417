#pragma once
// The arrangement's edit commands: every change the arrangement window makes to tracks and
// parts (delete, move, copy, split, glue, resize, repeat, move a track, merge, groove by
// dropping, place a chain) goes through arrangement_edit, one undoable step of the
// arrangement undo each, named in the Edit menu's Undo item. Locked parts (open in an
// editor) and tracks another user owns are refused. Beside them the window's Cut, Copy,
// Paste, Undo and Repeat, which keep parts on internal clipboard 1 as a chain of record
// copies with their own events, starts relative to the earliest start of the selection.
// User-interface thread only.

#include <cstdint>
#include "editors/editor_links.h"
#include "song/model/records.h"

struct ArrangementView;

// The record a caller fills (zeroed first) for one command.
using EditCommand = ArrangementEditRequest;

// Command numbers.
enum ArrangementEditType : int16_t {
    kEditMovePart = 2,
    kEditSplit = 4,
    kEditPlaceGroupPart = 8,
    kEditNothing = 9,
    kEditMergeIntoTrack = 10,
    kEditGrooveDrop = 11,
    kEditResize = 12,
    kEditRepeatCopy = 13,
    kEditPlaceChain = 14,
    kEditNothingToo = 15,
    kEditCopyOrRemoveGroup = 16,
};

// Texts of the message block.
constexpr int32_t kTextNoTrackForPaste = 15535;
constexpr int32_t kTextPaste = 15568;
// The track block's text for a locked part or track.
constexpr int32_t kTextPartLocked = 1073;
// The Undo item's plain disabled form (set_undo_menu_text).
constexpr int16_t kUndoItemDisabled = 3;
constexpr int16_t kPartClipKind = 2;
constexpr int16_t kPartClipboard = 1;
constexpr int32_t kMinResizedLength = 384;

// Incremented by every command and by Cut, Paste and Undo, one per arrangement.
extern int32_t arrangement_edit_counters[kArrangements];
// The copy base and the copy end (ticks) kept by Cut and Copy.
extern int32_t part_copy_base;
extern int32_t part_copy_end;

int16_t arrangement_edit(int16_t type, EditCommand* command);
int16_t arrangement_cut(ArrangementView* view);
int16_t arrangement_copy(ArrangementView* view);
int16_t arrangement_paste(ArrangementView* view, int32_t position);
int16_t arrangement_undo(ArrangementView* view);
int16_t repeat_selected_parts(ArrangementView* view, int16_t count, int16_t ghost);

TrackRecord* find_matching_free_track(int16_t arrangement, TrackRecord* source, int32_t position);
TrackRecord* find_matching_free_track_from(int16_t arrangement, TrackRecord* source, int32_t position,
                                           int16_t first_track);
int16_t track_has_locked_part(int16_t track_number, int16_t arrangement);

// The part clipboard.
void free_part_clip_data(TrackRecord* part);
int32_t part_clip_span(TrackRecord* first);
void append_part_clip(TrackRecord* copy, TrackRecord** first, TrackRecord** last);
TrackRecord* iterate_part_clip(int16_t mode, TrackRecord* first, TrackRecord* last, TrackRecord** cursor);
void free_part_clip(TrackRecord** first);

// Makes the arrangement window's edits, its clipboard commands and the part edits' undo run here.
void install_arrangement_edit_links();
