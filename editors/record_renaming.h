#pragma once
// Renaming a track or a part in place: the in-place text entry over the cell with the record's
// name, the name copied to the copies of a part (the parts that share its data), or with Ctrl
// to every part of the record's track, and the parts that took the name drawn again.
// User-interface thread only.

#include "song/model/classic_geometry.h"

struct TrackRef;

void rename_record(TrackRef* ref, const ClassicRect* cell);
// The record's name goes to the copies of a part, or with Ctrl to every part of its track.
void propagate_record_name(TrackRef* ref);
