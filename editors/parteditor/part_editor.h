#pragma once
// The MIDI part editors: the list editor (window kind 2, editor kind 2) and the key editor
// (window kind 32, editor kind 3). One record, PartEditor, per window and one handler,
// part_editor_proc, for both; what differs between the kinds goes through the kind's
// operation table (EditorKindOps). The window shows the events of its edit slots (one entry
// per slot in the slot list); each entry holds a reference to its slot, and the last editor of
// a slot commits it into its parts (Return, close code 1026) or drops it (Escape, 1027).
//
// Every event but open runs inside the recovery frame: abort_part_editor leaves the event at
// once, warns and closes the window without keeping its edits. User-interface thread only.

#include <cstdint>
#include "editors/functions/event_filter.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/bar_beat_cursor.h"
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

struct ChildWindow;
struct PartEditor;

constexpr int16_t kListEditorWindow = 2;
constexpr int16_t kKeyEditorWindow = 32;
constexpr uint8_t kListKind = 2;
constexpr uint8_t kKeyKind = 3;

// PartEditor::flags
constexpr int16_t kEditorTimeBars = 0x2;       // list kind: a time bar per row
constexpr int16_t kEditorLaneShown = 0x4;
constexpr int16_t kEditorListColumns = 0x8;
constexpr int16_t kEditorSkipFollow = 0x100;   // skip the next follow step, recount rows
constexpr int16_t kEditorMaximised = 0x400;
// EditorToolbar::flags
constexpr int16_t kToolbarBars = 0x1;          // the position field shows bars
constexpr int16_t kToolbarSeveralSelected = 0x8;
constexpr int16_t kToolbarTall = 0x20;         // toolbar height 54
constexpr int16_t kToolbarMidiInput = 0x80;
constexpr int16_t kToolbarStepInput = 0x100;
constexpr int16_t kToolbarLoop = 0x4000;

constexpr int kListColumnCodes = 12;
constexpr int kLanePresence = 134;
constexpr int kTimeZooms = 10;

constexpr int32_t kLongestNote = 65535;        // ticks: no note is longer
constexpr int16_t kLoopSnapIndex = 10;         // the snap index of the least span that loops

// Close codes of the editor's close request.
constexpr int16_t kCloseKeep = 1026;
constexpr int16_t kCloseDrop = 1027;

// A slot shown by the editor.
struct EditorSlotEntry {
    EventNode* firstVisible;
    EventNode* lastVisible;
    int32_t start;            // ticks: the slot's loaded range
    int32_t end;
    int16_t slot;
    TrackRecord* part;
};

// A bar and beat cursor over the tempo map of an arrangement (4/4 without one).
struct EditorMeter {
    BarBeatCursor at;
    int16_t arrangement;
};

// The part of the editor toolbar record the editor uses itself.
struct EditorToolbar {
    uint8_t kind;             // 2 list, 3 key
    ClassicRect rect;
    int16_t hoveredRow;
    int16_t flags;            // kToolbar...
    int16_t snapIndex;        // into the snap table
    int16_t lengthIndex;
    uint8_t insertStatus;
    uint8_t insertPitch;
    int16_t insertKind;
    int32_t slotMask;         // bit per edit slot 0..31 shown
    EventNode* currentList;   // the main slot's list
    void (*redrawEvents)(PartEditor* editor);
    void (*redrawRulerAt)(PartEditor* editor, int32_t position);
    int32_t playStart;        // ticks: the editor's loop range (the locators)
    int32_t playEnd;
    // The toolbar's own fields (editors/parteditor/editor_toolbar.h).
    uint8_t noteNames;        // note-name style of the pitch display
    int32_t mousePosition;    // ticks under the pointer, INT32_MAX outside
    uint8_t insertVelocity;   // the two bytes kept in the settings from one editor to the next
    uint8_t releaseVelocity;
    void (*leftLocatorChanged)(PartEditor* editor);
    void (*rightLocatorChanged)(PartEditor* editor);
    int16_t (*insertPitchHook)(PartEditor* editor);
    int16_t (*insertVelocityHook)(PartEditor* editor, int16_t pitch);
    char shownPosition[16];   // what element 7 shows, to redraw only on change
    char shownPitch[16];      // what element 8 shows
};

// A position the user can click to type: the step position of a part editor, position
// cells, the score editor's fields (editors/parteditor/position_field.h).
struct PositionField {
    int32_t* value;           // ticks
    ClassicRect rect;
    int16_t mode;             // 1 bars, 2 time; 3 and others show a placeholder
    int32_t minimum;
    int32_t maximum;
    void (*change)(void* argument); // after a new value was stored
    void* argument;
    uint8_t lastDragPitch;    // 255 none
};

// The kind's operations, in this order.
struct EditorKindOps {
    bool (*isShown)(PartEditor* editor, const EventNode* event);
    int16_t (*eventRow)(PartEditor* editor, const EventNode* event);
    int16_t (*rowOfIndex)(PartEditor* editor, int32_t index);
    int16_t (*rowValue)(PartEditor* editor, int16_t index);
    bool (*eventRect)(PartEditor* editor, const EventNode* event, ClassicRect* out);
    void (*drawClipped)(PartEditor* editor, EventNode* event);
    void (*drawEvent)(PartEditor* editor, EventNode* event);
    void (*drawRows)(PartEditor* editor, const ClassicRect* area, int16_t flags);
    int16_t (*scrollRows)(PartEditor* editor, int16_t n, int16_t direction);   // the rows that may move
    void (*valueRange)(PartEditor* editor, int16_t* lowest, int16_t* highest);
};

// Per editor kind 0..4, kept while the program runs: the next editor of a kind opens as the
// last one was left.
struct EditorDefaults {
    int16_t flags;
    uint8_t tool;
    uint8_t laneContent;
    int16_t toolbarFlags;
    uint8_t insertStatus;
    uint8_t insertPitch;
    uint8_t keptBytes[2];     // the toolbar's two kept bytes (velocities)
    int16_t lengthIndex;
    int16_t snapIndex;
    uint16_t typeFilter;      // bit i: status high nibble i listed
    int16_t timeSplit;        // per mille
    int16_t laneSplit;
    int16_t timeZoomMinus2;
    int16_t rowZoom;
    uint8_t drumColumns[16];
    uint8_t listColumns[kListColumnCodes];
    int16_t left, top, width, height;
    uint8_t insertKind;
};

struct PartEditor {
    EditorSlotEntry* mainEntry;
    EventNode* followEvent;
    EventNode* lastTouched;   // the last event under the mouse in a tool drag
    EventNode* auditionedEvent;
    TrackRecord* part;
    ChildWindow* window;
    int16_t active;
    int16_t tool;             // 0..14, 0..7 choosable
    int16_t cursorShown;
    int16_t flags;            // kEditor...
    int16_t laneContent;      // 1..127 controller, 128 bend, 129 pressure, 130 poly, 131 program, 132 velocity
    uint8_t currentColumn;
    int16_t (*laneValueTransform)(int16_t value);
    int32_t firstPosition;    // ticks
    int32_t lastPosition;
    int32_t displayStart;
    int32_t visibleLength;
    int32_t positionLine;
    int16_t mouseX, mouseY;
    int16_t hoveredKey;
    int16_t laneReadout;      // the 15-bit value the lane's readout shows, negative none
    EditorToolbar toolbar;
    int32_t stepPosition;
    EditorMeter firstMeter;
    EditorMeter displayMeter;
    int32_t firstRow;         // list kind: event row index; key kind: pitch of the top row
    int32_t firstVisibleRow;  // list kind: the row the main entry's firstVisible stands for
    int16_t undoName;         // 0..20
    int16_t snapshotPending;
    int16_t undoState;
    int16_t undoTextPending;
    int16_t laneEditCode;
    int32_t laneEditStart, laneEditEnd;
    EditorSlotEntry* laneEditEntry;
    int16_t rowHeight;        // pixels per row (key kind: per pitch unit)
    int16_t selectedColumn;   // list kind: column code of the cell last entered, 0 none
    int16_t ticksPerPixel;
    int16_t timeZoom;         // 0..9
    int16_t rowZoom;
    int16_t lowestTimeZoom;
    int16_t listWidth, eventAreaWidth, upperHeight, eventAreaHeight, laneHeight;
    int16_t timeSplit, laneSplit;   // per mille
    Scroller timeScroller, rowScroller;
    ClassicRect clientRect, rulerRect, rulerCopy, eventRect, eventCopy, laneRect, laneCopy, valueRect, columnRect;
    int16_t headerX;
    int16_t toolbarHeight;
    EditFunctionParams displayFilter;   // the events the lane shows (editors/parteditor/display_filter.h)
    uint8_t lanePresence[kLanePresence];
    int16_t typeFilter[16];
    uint8_t drumColumns[17];  // kept in the settings, not read by the list and key kinds
    uint8_t listColumns[kListColumnCodes + 1];
    int16_t entryCount;
    EditorSlotEntry entries[kPlayerSlots];  // the slot list, in the order the slots were added
    EventNode keyList;        // key kind: head doubles as the audition template
    PositionField positionField;
    uint8_t pitchMask[16], savedPitchMask[16];
    int16_t visibleRows;
    EditorKindOps ops;
};

// Thrown by abort_part_editor; part_editor_proc catches it.
struct EditorAbort {
    int16_t code;
};

int16_t part_editor_proc(ChildWindow* window, int16_t event);
int16_t open_part_editor(ChildWindow* window);
void editor_window_title(ChildWindow* window, const TrackRecord* part);
void refresh_editor_title(PartEditor* editor, int16_t apply);
void load_editor_texts();
[[noreturn]] void abort_part_editor(PartEditor* editor, int16_t code);
void part_editor_tick(PartEditor* editor);

// The text of undo name k, and the editor text tables filled by load_editor_texts.
const char* undo_name_text(int16_t k);
extern const char* editor_texts_61[61];
extern const char* editor_texts_17[17];
extern const char* editor_texts_13[13];
extern const char* editor_texts_3[3];

// The editors' solo switch: while it is on, the active editor solos the slots it shows.
extern int16_t editor_solo_switch;
extern const int16_t kTicksPerPixel[kTimeZooms];
