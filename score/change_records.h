#pragma once
// Change recording of the score window. Edits (mouse tools, commands, symbol handlers) do not
// lay out or repaint at once: each records what it touched in the one ScoreChangeSet, and at
// the end of the user action apply_changes carries the set out once, with the least costly
// update that covers every recorded change. A lower level asks for a larger update; the
// lowest level recorded wins. User-interface thread only, on the current score window.

#include <cstdint>
#include "song/model/classic_geometry.h"

struct EventNode;
struct ScoreSymbol;
struct StaffRecord;

// Change levels (what a request asks for).
constexpr int16_t kChangeFullRebuild = 1;    // staff records, staves and the whole window again
constexpr int16_t kChangeRebuildScore = 2;   // the score rebuilt with an undo step, editors told
constexpr int16_t kChangeAllStaves = 3;      // every staff interpreted and laid out again
constexpr int16_t kChangePages = 4;          // the page range re-paginated, the score repainted
constexpr int16_t kChangeRange = 5;          // the tick range of the masked staves
constexpr int16_t kChangeShownRange = 6;     // the masked staves from leftTick to rightTick
constexpr int16_t kChangeAllInRange = 7;     // every staff over the tick range
constexpr int16_t kChangePlacement = 8;      // the symbols placed again
constexpr int16_t kChangeSymbolPlaced = 9;   // one symbol placed again at once, its box repainted
constexpr int16_t kChangeSymbolArea = 12;    // the symbol's box repainted

// What a window's commitMode becomes when parts changed, and after a full rebuild.
constexpr int16_t kCommitChangedParts = 129;
constexpr int16_t kCommitWholeWindow = 131;

// A change request: the staves (bit n = edit slot n) and ticks it concerns, whether note
// events changed, and for levels 9 and 12 the symbol.
struct ScoreChangeRequest {
    uint32_t staffMask = 0;
    int32_t from = 0x7FFFFFFF;
    int32_t to = int32_t(0x80000000u);
    int16_t notesChanged = 0;
    ScoreSymbol* symbol = nullptr;
};

// The running drag of the mouse tools (carried by the change set): the pressed symbol, the
// dragged event, the pitch played last, the pitch offset (kNoPitchOffset none), the click
// inside the pressed symbol, whether the release changed some symbol, the ticks the dragged
// symbols moved, the pressed symbol's drag mode (its query 8) and the staff the drag started on.
constexpr int16_t kNoPitchOffset = 32767;
struct ScoreDrag {
    int32_t tickDelta;
    ScoreSymbol* pressedSymbol;
    EventNode* draggedEvent;
    int16_t lastPitch;
    int16_t pitchOffset;
    int16_t clickX, clickY;
    int16_t applied;
    int16_t dragMode;
    StaffRecord* startStaff;
};
extern ScoreDrag scoreDrag;

// The one change set of the program. Empty range: from 2147483647, to -2147483648; empty
// dirty rectangle (score units of the window): left 32767.
struct ScoreChangeSet {
    int32_t level;                // 0 nothing recorded
    uint32_t staffMask;
    int32_t from;
    int32_t to;
    int16_t notesChanged;         // from the first range request that carries one
    ClassicRect dirty;
};
extern ScoreChangeSet scoreChanges;
// Events were marked for removal and must leave the parts' lists; symbols were marked dead.
extern bool pendingEventDeletions;
extern bool pendingSymbolRemovals;

// Level 0, mask 0, hint 0, range empty, the drag's tick delta 0, dirty rectangle empty.
void reset_changes();
// Records the level when none is recorded or it is lower than the one recorded, then what
// the level takes of the request.
void note_change(int16_t level, const ScoreChangeRequest& request);
// A request that names one edit slot's staves (slot 0..31; other values none).
void note_change(int16_t level, int16_t slot);
// Carries the set out: removals first, then the update of the level recorded. The two
// arguments are not consulted.
void apply_changes(int16_t x = 0, int16_t pass = 0);
// Every event of the window's slots that is marked changed and not yet handled records a
// level-5 change over its extent (a note's whole extent, with the notes hint) and is marked
// handled; the deletions are then pending.
void mark_changed_notes();
// The Delete command: one undo snapshot, then every selected symbol that stands for events
// deleted with them, the selected layout and layout-part symbols removed, and the set applied.
void delete_selected();
