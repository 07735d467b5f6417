#pragma once
// The functions that rewrite many tempo events at once: the tempo ramp the line and pencil
// tools draw, fitting a range of tempo changes to a new duration (dialog 1131), thinning out
// and smoothing the selected tempo changes, and the repeat dialog (1130). The locked forms
// run inside mastertrack_lock, mark the state modified when they changed something and
// refresh; their caller commits the previous undo step first and sets the undo text.

#include <cstdint>
#include "editors/tempo/mastertrack_state.h"

struct MastertrackRamp {
    int32_t start;        // ticks
    int32_t end;
    int32_t start_value;  // bpm x 1000
    int32_t end_value;
    uint8_t insert;       // one event per grid point, the ones between removed
    uint8_t type;         // kMtTempo
    int16_t step;         // grid step in ticks
};

// The ramp over whole grid steps; whether any value changed or any event was made. An insert
// over more than 100 steps asks first; the second answer changes nothing.
bool mastertrack_fill_range(MastertrackState* state, const MastertrackRamp& ramp);

// Scales the tempo events in [from, to) by old ÷ new; refused (false, nothing changed) when
// any result leaves 1000..250000.
bool mastertrack_fit_range(MastertrackState* state, int32_t from, int32_t to, int32_t old_duration, int32_t new_duration);

// What the fit dialog works on: the range from the first selected tempo event to one tick
// before the tempo event after the last selected one, its time span and the new one.
struct MastertrackFit {
    EventNode* first = nullptr;
    int32_t from = 0;             // ticks
    int32_t from_time = 0;        // subframes
    int32_t end = 0;              // ticks
    int32_t end_time = 0;
    int32_t new_end_time = 0;
    int32_t applied_end_time = 0; // the end time the tempo map has now
    uint8_t applied = 0;          // a fit was made that undo can take back
};
// Fills the record from the selection: false without a selected tempo event or without a
// tempo event after the last selected one.
bool mastertrack_fit_init(MastertrackState* state, MastertrackFit* fit);
int32_t mastertrack_fit_old_duration(const MastertrackFit& fit);
int32_t mastertrack_fit_new_duration(const MastertrackFit& fit);
// The percentage times 1000, rounded to whole percent: 100000 unchanged, 200000 twice the tempo.
int32_t mastertrack_fit_percent(const MastertrackFit& fit);
// A typed percentage (25..400) sets the new end time.
void mastertrack_fit_set_percent(MastertrackFit* fit, int32_t percent);
// The new end time, limited to start + 80 .. start + 4 × the old duration.
void mastertrack_fit_set_end_time(MastertrackFit* fit, int32_t time);
// Applies the record: true when the map changed; the record then holds the new map's range.
bool mastertrack_fit_apply(MastertrackState* state, MastertrackFit* fit);
// Dialog 1131 over the selection, times shown in the readout format (0..4).
void mastertrack_fit_dialog(MastertrackState* state, int16_t time_format);

// Locked: how many were deleted; whether any value changed.
int32_t mastertrack_thin_out(MastertrackState* state);
bool mastertrack_smooth(MastertrackState* state);

// Dialog 1130: the repeat count 1..1000, 0 when cancelled.
int16_t mastertrack_repeat_dialog();
