#pragma once
// Part edit operations of the arrangement's edit commands: split a part (or every part of
// the arrangement) at a position, glue a part with the next one or with all that follow,
// move a part's start earlier, set its length, and remove the unlocked parts of a track from
// a part on. Each stops the part's playback before its data changes and restarts it after;
// the events keep their song positions. What a step removes, adds or changes is told to the
// arrangement undo through part_edit_undo. A refused block (out_of_memory) leaves the part
// with its old data. User-interface thread only.

#include <cstdint>
#include "song/model/records.h"

// The undo recorders the operations report to; the arrangement undo installs its own. The
// stand-ins keep nothing: remove deletes the record for good.
struct PartEditUndo {
    int16_t (*keep_copy)(TrackRecord* part);     // before the part's data or length changes
    int16_t (*mark_added)(TrackRecord* part);    // a record this step made
    int16_t (*remove)(TrackRecord* part);        // a record this step removes
};
extern PartEditUndo part_edit_undo;
void reset_part_edit_undo();
// Removes a part from the arrangement for the current undo step; a track record gives up every
// part it holds. 1 when a record went.
int16_t remove_part(TrackRecord* record);

constexpr uint8_t kUndoSplitAudio = 0x20;   // undo flag of an audio part split into pieces
constexpr int32_t kMinSplitDistance = 12;   // ticks a split keeps from either end
constexpr int32_t kTextPartAtLeftLocator = 15485;   // question: a part lies at the left locator
constexpr int32_t kTextCreateAnyway = 15460;        // its buttons
constexpr int32_t kTextDontCreate = 15459;
constexpr int32_t kTextNewPart = 15486;             // undo step of a new part

// What the edits ask of the editors and the audio data side. Defaults: no undo step, the
// question answered with its first button, every track owned, audio parts' events untouched.
struct PartEditLinks {
    void (*begin_undo)(const char* name);
    int16_t (*decide)(const char* text, const char* first, const char* second);   // 0 first
    bool (*owns_track)(const TrackRecord* track);
    // An audio part's audio events: [from, to) cut out (song positions), split at a position,
    // or the part's audio length set again. The cut runs while the part's new data is
    // written: `first` is that data, holding the events before the range, `write` its write
    // position; it shortens the events that reach into the range, writes the pieces of them
    // behind it, and answers the write position after them (null when a block was refused).
    PackedEvent* (*cut_part_audio_events)(PackedEvent* first, PackedEvent* write, TrackRecord* part, int32_t from,
                                          int32_t to);
    // After the part was split at the position into it and `piece` (its events from there on).
    void (*split_part_audio_events)(TrackRecord* part, TrackRecord* piece, int32_t position);
    void (*set_audio_length)(TrackRecord* part, int32_t length);
};
extern PartEditLinks part_edit_links;
void reset_part_edit_links();

// A part open in an editor (its events unpacked into an edit slot) is locked.
inline bool part_open_in_editor(const TrackRecord* part) { return (part->flags & kRecordInEditSlot) != 0; }

// 1 split: the part keeps the events before the position, a new part from it takes the rest.
// Nothing within 12 ticks of either end, nor for a group part.
int16_t split_part(TrackRecord* part, int32_t position);
inline int16_t split_part_at(TrackRecord* part, int32_t position) { return split_part(part, position); }
// Splits the part and those after it on its track into pieces as long as [start, position);
// 0 when a piece would be 12 ticks or shorter.
int16_t split_into_pieces(TrackRecord* part, int32_t position);
// True when [from, to] holds the whole part.
int16_t range_covers_part(const TrackRecord* part, int32_t from, int32_t to);
// Cuts [from, to) (song positions) out of the part, the later events closing the gap:
// 1 cut, 0 the range held the whole part and it was removed, -1 out of memory (unchanged).
int16_t cut_part_range(TrackRecord* part, int32_t from, int32_t to);
int16_t locators_in_order();
// Rebuilds the players' cycle copy when cycle is on; 1.
int16_t rebuild_cycle_if_on(int32_t unused);
// An empty part from the left to the right locator on the track: 1 made, 0 refused.
int16_t new_part_between_locators(TrackRecord* track);
// Splits every visible unlocked part of the part's arrangement that contains the position.
int16_t split_all_parts_at(TrackRecord* part, int32_t position);
// 1 glued with the next visible part of its track; 0 when none or a group part takes part.
int16_t glue_with_next(TrackRecord* part);
// Glues the part with every part after it on its track; 0 when one of them is locked.
int16_t glue_following_parts(TrackRecord* part);
// One new part from the part's start to the latest end of it and the parts after it on its
// track, holding all their events; 0 when one is open in an editor.
int16_t glue_part_chain(TrackRecord* part);
// The part starts at another position, its events where they were in the song: an earlier
// start adds an empty lead-in, a later one drops the events before it. 0 for a group part,
// a start at or after the part's end, or out of memory.
int16_t set_part_start(TrackRecord* part, int32_t position);
// The part starts at an earlier position, its events where they were (empty lead-in).
int16_t extend_part_start(TrackRecord* part, int32_t position);
// A shorter length drops the events from the new end on.
int16_t set_part_length(TrackRecord* part, int32_t length);
// Removes the part and every later part of its track not open in an editor; 1 when one went.
int16_t remove_unprotected_parts(TrackRecord* part);
// A visible part of the track (no group part) covering the position, or else one overlapping
// [position, position + length); null when none.
TrackRecord* track_part_at(TrackRecord* track, int32_t position, int32_t length);
