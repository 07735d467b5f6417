#pragma once
// The part editor window's commands and keys. A command comes from the menus, the toolbar
// keys or another editor (a notice, command 10); the toolbar sees it first. The keys close
// the window, step through the events, delete or insert at the step position and locate.
// Besides them: the Edit menu's Undo, Cut, Copy, Paste and Delete over the editor's slots,
// the walk through the events, and the changes the user makes in the toolbar.
// Both run inside the editor's recovery frame. User-interface thread only.

#include <cstdint>

#include "editors/parteditor/part_editor.h"

// Command codes (word 0 of the argument block).
enum PartEditorCommand : int16_t {
    kEditorCommandUndo = 1,
    kEditorCommandCut = 2,
    kEditorCommandCopy = 3,
    kEditorCommandPaste = 4,
    kEditorCommandDelete = 5,
    kEditorCommandRecord = 16,
    kEditorCommandTempoChanged = 34,
    kEditorCommandSoloChanged = 36,
    kEditorCommandSelectAll = 38,
    kEditorCommandRowZoomIn = 55,
    kEditorCommandRowZoomOut = 56,
    kEditorCommandTimeZoomIn = 57,
    kEditorCommandTimeZoomOut = 58,
    // The transport's notices to the front window: the clock stopped, the clock located.
    // They are no toolbar keys: the editor follows the position on its own tick.
    kEditorCommandTransportStopped = 61,
    kEditorCommandTransportLocated = 62,
    kEditorCommandSelection = 120,
    kEditorCommandMergeRecording = 128,
};

// The shell's key codes the editor answers.
enum PartEditorKey : int16_t {
    kEditorKeyReturn = 13,
    kEditorKeyLeftRaw = 37,
    kEditorKeyUpRaw = 38,
    kEditorKeyRightRaw = 39,
    kEditorKeyDownRaw = 40,
    kEditorKeyEscape = 9101,
    kEditorKeyBackspace = 9102,
    kEditorKeyStepForward = 9103,
    kEditorKeyDown = 9105,
    kEditorKeyLeft = 9107,
    kEditorKeyRight = 9109,
    kEditorKeyHome = 9110,
    kEditorKeyUp = 9111,
    kEditorKeyDelete = 9113,
    kEditorKeyInsert = 9114,
    kEditorKeyShiftUp = 16456,
    kEditorKeyShiftLeft = 16459,
    kEditorKeyShiftRight = 16461,
    kEditorKeyShiftDown = 16464,
};

int16_t part_editor_command(PartEditor* editor, const int16_t* args);
// 1 when the key was handled.
int16_t part_editor_key(PartEditor* editor, int16_t key);
// Moves the selection to the next or previous shown event, extending it when asked.
void select_step(PartEditor* editor, int16_t forward, int16_t extend);

// Toolbar change codes that need more than the toolbar's own values.
constexpr int16_t kBarLoopRange = 2;
constexpr int16_t kBarStatusSwitches = 3;
constexpr int16_t kBarPartSwitch = 4;
constexpr int16_t kBarSelection = 5;
constexpr int16_t kBarPositionDisplay = 7;
constexpr int16_t kBarLeftLocator = 11;
constexpr int16_t kBarRightLocator = 12;
constexpr int16_t kBarStepInput = 13;
constexpr int16_t kBarStepMode = 14;
constexpr int16_t kBarInfoLine = 20;
constexpr int16_t kBarLane = 21;
constexpr int16_t kBarEditEvent = 22;

// Enables Undo while the undo list holds a step, Paste while the clipboard holds events, and
// Cut, Copy and Delete while an event of the editor's slots is selected.
void update_edit_menu(PartEditor* editor);
// Deletes the selected events with undo; the neighbour of the first one (before it, or after
// it when it is the first of its list) becomes the selection unless it was selected too.
// 1 when something was deleted.
int16_t delete_selection(PartEditor* editor);
int16_t copy_selection(PartEditor* editor);
int16_t cut_selection(PartEditor* editor);
// The clipboard into the current slot at the song position cursor, when it lies in the
// current part; 1 when pasted.
int16_t paste_at_cursor(PartEditor* editor);
// Undoes (again: redoes) the last edit step; the editor follows when it touched its slots.
int16_t undo_last_edit(PartEditor* editor);
// The next shown event after the last selected one (forward) or the one before the first,
// selected alone or added (extend); with nothing selected the first or last shown one.
void select_adjacent_event(PartEditor* editor, bool forward, bool extend);
// One change of the info line's copy of an event carried to the event, the first that
// differs of position (the event sorted again), length, pitch (it becomes the current
// pitch) and second data byte; each redraws what it changed.
void apply_info_line_edit(PartEditor* editor, EventNode* copy, EventNode* event);
// The editor's part of a toolbar change (the codes above); others need nothing.
void apply_bar_change(PartEditor* editor, int16_t code);
// The events recorded since the last tick, on every periodic tick while recording: hidden
// ones leave the lists, the others are drawn, except notes still waiting for their note-off;
// the list editor lists everything again. 0 while a note was left open.
int16_t show_recorded_events(PartEditor* editor);
