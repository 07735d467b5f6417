#pragma once
// The refresh pipeline: every edit of the score ends here. The notes of the changed tick
// range are interpreted again, the staff passes and the line layout run over the affected
// bars, and the part of the window that changed is repainted. A range grows around a changed
// note first, so that ties, grace notes and beam groups are rebuilt whole. Also the window's
// left and right ticks (scrolling lays the window out from a bar) and the fatal-error exit of
// every layout step. Everything works on the current score window, inside one window event.
// User-interface thread only.

#include <cstdint>

struct EventNode;
struct NoteSymbol;
struct StaffRecord;

// The range record (RefreshRange) and the fatal-error exit (score_fatal_error) are declared
// with the score's shared records in score_least.h.
struct RefreshRange;
constexpr uint32_t kAllStaves = 0xFFFFFFFFu;
constexpr int32_t kEmptyFrom = 0x7FFFFFFF;
constexpr int32_t kEmptyTo = int32_t(0x80000000u);

// Refresh flags; the whole word is also the interpretation's range flags.
constexpr uint16_t kRefreshJoinFirst = 0x001;      // joining pass before a full line layout
constexpr uint16_t kRefreshFullLayout = 0x002;     // from the first staff, full line layout
constexpr uint16_t kRefreshLineStart = 0x004;
constexpr uint16_t kRefreshScanBefore = 0x008;
constexpr uint16_t kRefreshRepaint = 0x010;        // repaint what the range covered and covers
constexpr uint16_t kRefreshTakeEnd = 0x020;
constexpr uint16_t kRefreshNoRelayoutFlag = 0x040; // inverted, the flag of relayout_range
constexpr uint16_t kRefreshRejoin = 0x080;         // rejoin split symbols around the staff pass
constexpr uint16_t kRefreshPlaceStaves = 0x100;    // staff records placed on the lines again
constexpr uint16_t kRefreshDropLinked = 0x200;     // linked symbols of the range always go
constexpr uint16_t kRefreshNoPageRebuild = 0x400;
constexpr uint16_t kRefreshInvalidate = 0x1000;    // invalidate instead of repainting at once
// The standard sets.
constexpr uint16_t kRefreshDefault = 0x49;
constexpr uint16_t kRefreshWide = 0x0C49;
constexpr uint16_t kRefreshTicks = 0x2A;
constexpr uint16_t kRefreshFullSet = 0xD9;
constexpr uint16_t kRefreshStaves = 0x4E;
// A change longer than this refreshes whole staves (ten 4/4 bars).
constexpr int32_t kLongChange = 15360;
// After this many widenings of one edit the range becomes the whole window.
constexpr int16_t kWideningLimit = 10;

void empty_range(RefreshRange* range);
void empty_ticks(int32_t* from, int32_t* to);
bool range_is_empty(const RefreshRange* range);

// Counts the widenings of a multi-step edit (on) or stops counting (off).
void set_widen_nesting(int16_t on);
// Grows from..to around a changed event (its note symbol and staff list when known); 1.
int16_t widen_range(StaffRecord* staff, NoteSymbol* note, const EventNode* event, int32_t* from, int32_t* to);
// From the chord that draws the stem or beam of the group at from, to the next such chord at
// or after to (else the right tick).
void widen_to_beam_groups(StaffRecord* staff, int32_t* from, int32_t* to);

// 1, or the rebuild's result (a failed step leaves through score_fatal_error).
int16_t refresh_range(const RefreshRange* range, uint16_t flags);
int16_t refresh_range_default(const RefreshRange* range, bool repaint);
int16_t refresh_range_wide(const RefreshRange* range, bool repaint);
int16_t refresh_ticks(int32_t from, int32_t to);
int16_t refresh_range_full(const RefreshRange* range);
// The general entry after an edit.
void refresh_changed(const RefreshRange* range);
void refresh_staves(uint32_t staffMask);

// Interprets the staves of the mask again over the range: 1, or 0 at the first failure.
int16_t rebuild_range(uint32_t staffMask, int32_t from, int32_t to, uint16_t flags);
// Deletes the automatic symbols of the range on every staff of the track of the staff at
// from; a deleted note marks its event's display word for the rebuild.
void delete_range_symbols(StaffRecord* staff, int32_t from, int32_t to, uint16_t flags);

// The window laid out from a tick: answers the new left tick.
int32_t set_left_tick(int32_t tick);
void scroll_to_tick(int32_t tick, int16_t repaint);
// rightTick and the window's line count from leftTick, and a current staff that is shown;
// whether the line count changed.
int16_t update_right_tick();
void relayout_lines();
// After the lines were re-flowed from the left tick (scroll mode): rightTick and the line
// count follow them; the bars the screen gained are interpreted, those it lost leave the
// joined lists. 0 when the rebuild failed.
int16_t follow_reflowed_lines();
void relayout_after_change();
