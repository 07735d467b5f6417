#pragma once
// What the part editors share besides their record: the bitmaps and cursors loaded once at
// start-up (other editors and toolbars read some of them), the grid and quantise popups,
// searches of an event list by event flags, the pitch span and middle pitch of a list,
// stepping to the next shown event, and the keyed note set with which the key editor mirrors
// the keys held at the MIDI input. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

constexpr int kLaneBitmaps = 14;   // the generic controller bitmap, then 13 of their own
constexpr int kEditorCursors = 16;

extern plat::gfx::GdiId laneBitmaps[kLaneBitmaps + 1];   // ends with an empty entry
extern plat::gfx::GdiId gridPositionBitmap;

// Loads the lane and bar bitmaps, the grid position bitmap and the cursors; frees the
// bitmaps (and the grid pattern) at shut-down. Cursors are not destroyed.
int16_t load_editor_bitmaps();
void free_editor_bitmaps();
// The bar bitmap of a slot (0..24; the audio windows read them by slot); null for other slots,
// empty slots and before the editor tables exist.
plat::gfx::GdiId bar_bitmap(int16_t slot);
// Slot n: the cursor of tool n over the event area; 9 the dividers; 10..15 the wait cursor.
plat::gfx::IconId editor_cursor(int16_t index);

// The grid popup: a grid index 0..28, -2 when nothing was chosen.
int16_t grid_popup(int16_t x, int16_t y);
// The quantise popup over the 24 snap entries: the index (the first and second entries both
// give 1), -1 when nothing was chosen.
int16_t quantise_popup(int16_t x, int16_t y);
// 1 when the last mouse position lies left of the rectangle's right and above its bottom.
int16_t mouse_within_extent(const ClassicRect* rect);

// An event matches when its flags hold every bit of have and none of lacking. Lists' heads
// and tails never match.
enum FlagSearch : int16_t { kFirstFlagged = 0, kLastFlagged = 1, kNextFlagged = 2, kPreviousFlagged = 3 };
EventNode* find_flagged_event(int16_t kind, EventNode* event, uint16_t have, uint16_t lacking);
int16_t pitch_span_of_events(EventNode* event, int16_t* lowest, int16_t* highest, uint16_t have, uint16_t lacking);
int count_flagged_events(EventNode* event, uint16_t have, uint16_t lacking);
// The middle of the list's note pitches; 64 when that is not positive, 63 without notes.
int8_t middle_pitch(EventNode* event);
// The next (forward) or previous event the editor's kind shows; the event itself when the
// list ends first.
EventNode* step_shown_event(PartEditor* editor, EventNode* event, int16_t forward);

// The keyed note set: the editor's key list, whose head is the note template.
int16_t add_keyed_note(EventNode* set, uint8_t key);
int16_t remove_keyed_note(EventNode* set, uint8_t key);
EventNode* find_keyed_note(EventNode* set, uint8_t key);
void set_part_of_notes(EventNode* set, TrackRecord* part);
void clear_keyed_notes(EventNode* set);

int16_t redraw_bar_pitch_item(PartEditor* editor);
// Note-offs for the held notes of the editor's record track, when it has one.
void silence_current_part();
