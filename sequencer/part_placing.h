#pragma once
// Placing recorded data into parts: a take (or recorded audio) becomes a new part, is mixed
// into the parts it overlaps, or replaces their events in the recorded range. Runs on the
// user-interface thread under the arrangement's undo recording.
#include <cstdint>
#include "song/model/records.h"

// Placement mode: bits 0..1 the kind, then how the events meet.
constexpr uint16_t kPlaceKindMask = 0x0003;
constexpr uint16_t kPlaceKindMix = 1;      // mix into overlapping parts, new parts in the gaps
constexpr uint16_t kPlaceKindJoin = 2;     // first join the overlapped parts into one
constexpr uint16_t kPlaceKindRecord = 3;   // insert the given part record as it is
constexpr uint16_t kPlaceMixEvents = 0x0008;
constexpr uint16_t kPlaceReplaceEvents = 0x0010;
constexpr uint16_t kPlaceRecursive = 0x8000;
constexpr int32_t kLongestStoredOffset = 768; // offsets from here on are not kept
constexpr int32_t kTextNewTrackName = 15476;

// 1 placed, 0 failed; the data belongs to this call in every case (freed or given to a part).
int16_t place_part_data(int32_t start, int32_t length, int32_t lead, TrackRecord* part, int16_t track,
                        int16_t arrangement, PackedEvent* data, uint16_t mode, int32_t pre);
TrackRecord* find_part_covering(int16_t arrangement, int16_t track, int32_t from, int32_t to);
TrackRecord* find_part_for_range(TrackRecord* track, int32_t position, int32_t length);
// The part now reaches to the end of the last part starting before end and holds their
// events; those parts are removed. Its former data (freed unless shared), or null when out
// of memory (the part keeps its data).
PackedEvent* join_parts_through(int16_t arrangement, int16_t track, TrackRecord* part, int32_t end);
// New data with the events of the track's parts in [from, to), relative to from; null when
// out of memory or no part can give events.
PackedEvent* merge_range_of_parts(int16_t arrangement, int16_t track, int32_t from, int32_t to);
// True when another part or a drag association still holds the data.
bool part_shares_events(int16_t arrangement, const PackedEvent* data);

// The song model's take finisher places through place_part_data.
void install_part_placing();
