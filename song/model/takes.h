#pragma once
// Recorded takes into parts. While MIDI is recorded each recording track collects its events
// in one of four record slots; when recording ends every record slot is packed into a new
// part on its track from the bar where the take begins. A slot that an editor holds open
// keeps its take until the editor stores or commits it (store_edit_slot keeps the slot).
#include <cstdint>
#include "song/model/records.h"

constexpr int kRecordSlots = 4;
constexpr uint16_t kRecordStateSomethingRecorded = 0x4000;
constexpr uint16_t kRecordStateSubStates = 0x0007;
constexpr uint16_t kTransportCycle = 0x0001;
constexpr uint16_t kTransportPunch = 0x0002;     // cleared once takes became parts
constexpr uint16_t kTransportCycleOrPunch = 0x0083;
constexpr uint16_t kTransportMergeRecording = 0x0010;
constexpr uint16_t kSequencerStatusRecorded = 0x0020;
constexpr int32_t kPunchInMargin = 68;           // ticks before the left locator a take may start
constexpr int32_t kShortestLead = 69;            // a lead below it moves the early events onto the start
constexpr uint8_t kTrackClassStyleRecord = 9;    // a target that gets a part even for an empty take
constexpr int16_t kPlaceTake = 1;
constexpr int16_t kPlaceMergedTake = 3;
constexpr int16_t kPlaceMerging = 16;
constexpr int16_t kPlaceReplacing = 8;
constexpr uint16_t kTakeChangeFlags = 0x23;      // arrangement change flag bits 0, 1 and 5

// What the sequencer's recorder keeps for the takes (transport block, per-slot counters and
// switches, the record targets); the sequencer fills it while it records.
struct RecorderState {
    uint16_t transport_flags = 0;
    int32_t record_start = 0;   // ticks
    int32_t record_stop = 0;
    int16_t cycle_passes[kRecordSlots] = {};
    bool input_processing[kRecordSlots] = {};
    // The node run saved during cycle recording (first node, chained by next, null-ended).
    EventNode* saved_run[kRecordSlots] = {};
    TrackRecord* record_target[kRecordSlots] = {}; // the track the take goes to
};
extern RecorderState recorder_state;

// What the sequencer and the editors do for the takes; the stand-ins do nothing (one style).
struct TakeLink {
    void (*stop_midi_input)() = [] {};
    void (*finish_style_recorder)() = [] {};
    // The record-time edit functions on the slot, with the style track's extra step.
    void (*run_record_edit_functions)(int16_t slot, bool style_step) = [](int16_t, bool) {};
    // The style arrangements loaded (the style player counts its slots).
    int16_t (*styles_loaded)() = [] { return int16_t{1}; };
    void (*clear_idle_record_flags)() = [] {};
};
extern TakeLink take_link;
void reset_take_link();

void finish_recording();
int16_t take_to_part(int16_t index);
int16_t store_edit_slot(int16_t slot);
// The commit's merge of an edit slot's take: take_to_part for the record slot it is.
void merge_slot_take(int16_t slot);
