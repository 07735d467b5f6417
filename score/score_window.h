#pragma once
// The score window record: one ScoreWindow per open score window (editor kind 4), the
// global current window that every score routine works on, and the window's lifecycle:
// open (event 0), close (event 1), activate (2) and deactivate (9).
//
// Several editors may show one edit slot: each raises the slot's editor count, and the last
// one to close commits the slot into its parts (kept) or releases it (dropped). The five
// symbol pools, the three work blocks and the chord column buffer exist while at least one
// score window is open. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "score/staff_record.h"
#include "shell/dialogs/scrollers.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;
struct EventBlock;

struct ScaleFactor {
    int16_t multiplier;
    int16_t divisor;
};

// The layout edits' undo state: the copied line list (with bars and rows) and layout
// symbols, none while no layout edit is pending (taken says whether one is); whether the
// layout was edited since it was stored, whether the layout symbols hold layout positions,
// and the layout track written last.
struct LayoutSnapshotValues {
    ScoreSymbol* lines;
    ScoreSymbol* symbols;
    int16_t taken;
    int16_t edited;
    int16_t normalised;
    TrackRecord* layoutTrack;
};

struct ScoreWindow {
    ChildWindow* owner;
    uint16_t flags;               // kScore...
    int16_t staffCount;           // staves of one system
    uint32_t partMask;            // bit n: edit slot n is shown
    int16_t pageStaffCount;
    StaffRecord* firstStaff;
    StaffRecord* currentStaff;
    int16_t currentStaffIndex;
    int16_t cursorShape;          // -2 choose on the next move, -1 none
    int16_t tool;
    ScoreSymbol* selectedSymbol;
    PositionField positionField;
    int32_t startTick;            // ticks, on a bar line
    int32_t endTick;              // exclusive, on a bar line
    int32_t leftTick;
    int32_t rightTick;            // exclusive
    int32_t savedRange[2];
    int32_t editRange[2];
    int16_t cursorX, cursorY;
    int16_t scrollX, scrollY;     // pixels
    int16_t layoutWidth, layoutHeight; // score units
    int32_t openPosition;         // ticks
    ClassicRect scoreRect;
    ClassicRect paperRect;
    ClassicRect pageRect;
    ClassicRect sizeBoxRect;
    ClassicRect pageNumberRect;
    ClassicRect infoRect;
    ClassicRect songLineRect;
    ClassicRect paletteRect;
    ClassicRect extraRect;
    int16_t pageIndex;
    int8_t insertVoice;
    int8_t singleSlot;
    void* tempoMap;               // the arrangement's signature list (its number, as a key)
    TrackRecord* titlePart;
    Scroller verticalScroller;
    Scroller horizontalScroller;
    EditorToolbar editorBar;
    int32_t positionTick;         // ticks: the editor bar's position, shown by positionField
    int16_t refreshTimeMs;
    int16_t drawTimeMs;
    int16_t commitMode;           // kCommit...
    uint32_t changedParts;
    int32_t staffPassWord;
    ScaleFactor scaleX[2], scaleY[2];
    void* lineTable;
    void* layoutWork[3];
    ScoreSymbol* layoutSettings;
    ScoreSymbol* layoutSymbols;
    LayoutSnapshotValues snapshotValues;
    int16_t selectedEventCount;
    int16_t selectedNoteCount;
    ScoreSymbol* compositeSignatures;
    ScoreSymbol* selectedTextSymbol;
    ScoreSymbol* barList;
    ScoreSymbol* lastBarRecord;   // the bar record found last, where queries start
    ScoreSymbol* sizeRecords;     // the scaled staff metrics copies
    int16_t zoomPercent;
    int32_t lastVerticalPosition;   // the scrollers' positions the origins were taken at
    int32_t lastHorizontalPosition;
    int16_t pendingStemEdits;     // stored stem ends still to be taken by the page layout
    int16_t lineCount;            // lines the window shows from leftTick
    int16_t widenNesting;         // 0 not counting, else 1 + the widenings of the running edit
    // The column-offset symbols (type 16) the staff passes met, naming chords and naming grace
    // chords: the spacing and the placement apply no more offsets than these (page mode), so a
    // symbol no pass has seen yet moves nothing.
    int16_t chordShiftCount;
    int16_t graceShiftCount;
};

// ScoreWindow::flags
constexpr uint16_t kScoreJoined = 0x2;
constexpr uint16_t kScoreOwnBars = 0x8;
constexpr uint16_t kScoreBarRowsHidden = 0x10;
constexpr uint16_t kScoreOwnerSpecial = 0x20;
constexpr uint16_t kScorePageMode = 0x80;
constexpr uint16_t kScoreFlag100 = 0x100;
constexpr uint16_t kScoreJustOpened = 0x200;
constexpr uint16_t kScorePaletteHidden = 0x400;
constexpr uint16_t kScorePrinting = 0x1000;
constexpr uint16_t kScoreFailed = 0x2000;
constexpr uint16_t kScoreInactive = 0x4000;
// ScoreWindow::commitMode
constexpr int16_t kCommitDrop = 0;
constexpr int16_t kCommitKeep = 1;
// Close codes of the score window's close request.
constexpr int16_t kScoreCloseFailed = 1025;
constexpr int16_t kScoreCloseKeep = 1026;
constexpr int16_t kScoreCloseDrop = 1027;
constexpr int32_t kScoreEditorKind = 4;

// What outlives the windows: the last window's tool, flags, editor bar, place and scales.
struct RememberedScoreState {
    int16_t tool;
    uint16_t flags;
    EditorToolbar editorBar;
    int32_t positionTick;         // ticks: the editor bar's position, shown by positionField
    int32_t leftTop;              // left in the low half, top in the high half
    int32_t widthHeight;          // width low, height high; width 0: no place remembered
    ScaleFactor scaleX[2], scaleY[2];
    uint16_t reservedWord;        // of the settings record, carried from reading to writing
};

extern ScoreWindow* currentScoreWindow;
extern StaffRecord* currentStaff;
extern int16_t openScoreWindowCount;
extern int16_t layoutErrorCode;
extern RememberedScoreState rememberedScoreState;
extern ScaleFactor pageModeScaleX[2], pageModeScaleY[2];
// Set while a score window is the front editor.
extern int16_t scoreActive;
// The work blocks and the chord column buffer of the open score windows.
extern EventBlock* scoreWorkBlocks;
extern uint8_t* chordColumnBuffer;
constexpr int kChordColumnBufferBytes = 1024;

// Per General MIDI program: bits 0-3 the clef, bit 4 a split at note 60, bits 8-15 a
// signed display transposition in semitones.
extern const int32_t programStaffDefaults[128];

// 1 opened, 0 refused (text 8195 was shown; nothing of the window is left).
int16_t open_score_window(ChildWindow* owner);
void close_score_window(int16_t discard);
void activate_score_window(int16_t setCursor);
void deactivate_score_window(int16_t keepScrollers);
// The shown slots' open counts lowered; those no editor shows any more are committed into
// their parts (keep) or released, from slot 31 down.
void release_score_parts(int16_t keep, int16_t discard);
void free_score_window(ScoreWindow* window);
// Frees the pools when no window is open; answers the open window count.
int16_t release_pools_if_idle();
void remember_score_window_state(ScoreWindow* window);
void restore_score_window_state(ScoreWindow* window);
void compute_score_range(ScoreWindow* window);
// The follow-song hook of the active score window, and the selection walk's filter.
void score_position_follow(int32_t position, void* window);
int16_t score_select_filter(const EventNode* event);

// The slots a window's owner shows (argument words 12 and 13).
uint32_t owner_slot_mask(const ChildWindow* owner);
