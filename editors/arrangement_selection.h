#pragma once
// Selection of parts and tracks in an arrangement, the walks over its tracks and parts, the
// queries the other arrangement units ask (visible tracks, selection bounds, ends, locks),
// snapping to the view's grid, and the record setters of the track inspector.

#include <cstdint>
#include "editors/track_classes.h"
#include "song/model/records.h"

struct ArrangementView;

// The class byte: the class in its low four bits, bit 7 marks a hidden track or part.
constexpr uint8_t kClassByteHidden = 0x80;
inline int16_t record_class(const TrackRecord* record) { return int16_t(record->track_class & trackClassIds); }
inline bool record_selected(const TrackRecord* record) { return (record->flags & kRecordSelected) != 0; }
inline int32_t record_end(const TrackRecord* record) { return record->start + record->length; }
inline bool is_group_part_record(const TrackRecord* record)
{
    return record_class(record) == kTrackClassGroup || (record->flags & kRecordGroupPart) != 0;
}
inline bool is_group_or_hidden(const TrackRecord* record)
{
    return record_class(record) == kTrackClassGroup || (record->track_class & kClassByteHidden) != 0;
}

// Called with a TrackRef {view, record}.
using TrackRefFunction = void (*)(TrackRef* ref);
// Called with a record and a value.
using RecordFunction = void (*)(TrackRecord* record, int32_t value);

int16_t get_current_slot();
// The first record of an arrangement's chain (tracks first), or null.
TrackRecord* first_arrangement_record(int16_t slot);
// The current arrangement's view: its own, else the front view when that shows it.
ArrangementView* current_arrangement_view();
void deselect_all_parts(ArrangementView* view);
void deselect_all_tracks(ArrangementView* view);
TrackRecord* get_visible_track(int16_t row, int16_t slot);
TrackRecord* visible_track_clamped(const ArrangementView* view, int16_t row);
TrackRecord* first_selected_part(int16_t slot);
TrackRecord* first_selected_track(int16_t slot);
TrackRecord* current_record(int16_t slot);
int16_t count_visible_tracks(int16_t slot);
int16_t count_tracks_with(int16_t slot, int16_t mask);
int32_t arrangement_end(int16_t slot);
int32_t track_end(const TrackRecord* track);
void get_selection_bounds(int16_t slot, int16_t* count, int32_t* start, int32_t* end, int16_t* low_row,
                          int16_t* high_row);
int32_t signature_bar_length(uint16_t signature);
int16_t track_is_locked(const TrackRecord* record);
int16_t part_visible(const ArrangementView* view, const TrackRecord* part);
void select_part(TrackRef* ref);
void deselect_part(TrackRef* ref);
void select_track(TrackRef* ref);
void deselect_track(TrackRef* ref);
void select_track_row(ArrangementView* view, int16_t row);
void select_track_parts(ArrangementView* view, int16_t row);
TrackRecord* for_each_part(ArrangementView* view, TrackRefFunction function);
TrackRecord* for_each_track(ArrangementView* view, TrackRefFunction function);
void apply_to_track_parts(TrackRecord* track, RecordFunction function, int32_t value);
void apply_to_all_records(TrackRecord* record, RecordFunction function, int32_t value);
void apply_to_selected_parts(TrackRecord* start, RecordFunction function, int32_t value);
int16_t deselect_other_classes(int16_t slot, int16_t class_mask);
int16_t audio_track_switch_refused(const TrackRecord* record);
// The refusals counted towards the next warning start again from none, as in a fresh program.
void reset_audio_switch_refusals();
int16_t refuse_group_or_hidden(const TrackRecord* part);
int32_t snap_to_grid(const ArrangementView* view, int32_t position);
// The end of the range from start snapped with the current view's snap mode; an end that
// would snap onto or before the start stays as it is.
int32_t snap_range(int32_t start, int32_t end);

TrackRecord* set_record_channel(TrackRecord* record, int32_t value);
TrackRecord* set_record_output(TrackRecord* record, int32_t value);
TrackRecord* set_record_volume(TrackRecord* record, int32_t value);
TrackRecord* set_record_device(TrackRecord* record, int32_t value);
TrackRecord* set_record_program(TrackRecord* record, int32_t value);
TrackRecord* set_record_bank(TrackRecord* record, int32_t value);
TrackRecord* set_record_transpose(TrackRecord* record, int32_t value);
TrackRecord* set_record_delay(TrackRecord* record, int32_t value);
TrackRecord* set_record_velocity(TrackRecord* record, int32_t value);
