#pragma once
// The event filter and the transform of the MIDI edit functions. One parameter record holds
// the conditions an event must meet (position range, position inside a repeating cycle,
// status, channel, data bytes, length, work value, part, event flags), the transform applied
// by the transform functions, and the values of the other functions (grid, lengths,
// velocity targets). The filter always reads the record made current last, by the function
// dispatcher or by the editor that calls it.
//
// Work values: the edit functions keep their per-event numbers in EventNode::aux ("work")
// and EventNode::work ("scratch"); EventNode::value is the quantise displacement.
// User-interface thread only.

#include <cstdint>
#include "song/model/records.h"

// Condition flags (EditFunctionParams::conditions).
constexpr int16_t kFilterPosition = 0x0001;
constexpr int16_t kFilterCycle = 0x0002;
constexpr int16_t kFilterData1 = 0x0004;
constexpr int16_t kFilterData2 = 0x0008;
constexpr int16_t kFilterEventFlags = 0x0010;
constexpr int16_t kFilterChannel = 0x0020;
constexpr int16_t kFilterLength = 0x0040;
constexpr int16_t kFilterWork = 0x0080;
constexpr int16_t kFilterStatus = 0x0100;
constexpr int16_t kFilterSelected = 0x0400;
constexpr int16_t kFilterPart = 0x2000;
constexpr int16_t kFilterBackup = int16_t(0x8000); // back up every event before changing it
// Transform flags (EditFunctionParams::transforms).
constexpr int16_t kTransformPosition = 0x0001;
constexpr int16_t kTransformData1 = 0x0004;
constexpr int16_t kTransformData2 = 0x0008;
constexpr int16_t kTransformChannel = 0x0020;
constexpr int16_t kTransformLength = 0x0040;
constexpr int16_t kTransformStatus = 0x0100;
// Transform targets (index of the operator, value and second value arrays).
constexpr int kTargetPosition = 0;
constexpr int kTargetData1 = 1;
constexpr int kTargetData2 = 2;
constexpr int kTargetStatus = 3;
constexpr int kTargetLength = 4;
constexpr int kTargetChannel = 5;
constexpr int kCycleOffsetValue = 6;  // transform value 6 doubles as the cycle condition's offset
constexpr int16_t kScaleOptionFit = 2;
constexpr int32_t kNoPositionRange = static_cast<int32_t>(0x80000001u);
// TrackRecord::flags94: the part's data went through a transform since the last selection run.
constexpr uint8_t kPartTransformed = 0x08;

struct EditFunctionParams {
    int16_t conditions;       // kFilter... bits
    int16_t transforms;       // kTransform... bits
    uint8_t status;           // status condition (high nibble); status of made events
    uint8_t data1;            // data1 condition low value; data1 of made events
    uint8_t data2;            // data2 condition low value; data2 of made events; compress minimum
    uint8_t channel;          // channel condition low value; channel of made events
    int16_t length;           // ticks: length condition low, fixed length, length step, legato gap
    int16_t work;             // work-value condition value
    int32_t position_low;     // ticks: position range [low, high)
    int32_t position_high;
    int32_t cycle_low;        // ticks: range inside the repeating cycle [low, high)
    int32_t cycle_high;
    int16_t cycle_length;     // ticks
    int16_t grid;             // ticks; compress_velocities: its mode 0..2
    int16_t window;           // ticks: iterative quantise leaves events this close
    int16_t strength;         // percent moved by the iterative quantise; compress target, -1 average
    int16_t percent;          // compress_velocities
    int16_t options;          // kScaleOptionFit
    int16_t cycle_operator;   // 0..6
    int16_t data1_operator;
    int16_t data2_operator;
    int16_t status_operator;
    int16_t length_operator;
    int16_t channel_operator;
    int16_t work_operator;
    int16_t transform_operators[8];  // per target
    int32_t transform_values[8];     // per target, in hundredths
    int16_t data1_high;
    int16_t data2_high;
    int16_t length_high;
    int16_t channel_high;
    int16_t second_values[9];        // per target: scale root, ramp end, random bound
    uint8_t velocity_maximum;        // compress_velocities mode 2
    int16_t scale_index;             // 0..21
    int16_t scale_root;
    int32_t delta;                   // old - new position of the last position transform; the
                                     // reference slot (low 16 bits) of match and groove functions
    TrackRecord* part;               // part condition
    uint16_t flag_mask;              // event-flag condition
};

// The record the filter reads; the dispatcher and the editors set it.
extern EditFunctionParams* current_function_params;
// The arrangement's default record.
extern EditFunctionParams default_function_params;
// A record that filters nothing: no conditions, the whole position range, compress to the average.
EditFunctionParams initial_function_params();

int16_t compare_value(int16_t a, int16_t v, int16_t op, int16_t b);
int16_t event_passes_filter(const EventNode* event);
// Raises or lowers a pitch to the nearest member of scale index (0..21) over root.
int16_t fit_to_scale(int16_t value, int16_t index, int16_t root);
int32_t transform_value(const EditFunctionParams* params, const EventNode* event, int target, int32_t minimum,
                        int32_t maximum);
int16_t transform_event(EventNode* event, EditFunctionParams* params);
int16_t transform_events(int16_t slot, EditFunctionParams* params, int16_t mode);
int16_t transform_events_scale(int16_t slot, EditFunctionParams* params);
int16_t sort_chords_by_pitch(int16_t slot);
int16_t select_by_filter(int16_t slot);
int16_t compress_velocities(int16_t slot, EditFunctionParams* params);

// Shared by the edit functions.
inline bool event_is_note(const EventNode* n) { return (n->status & 0xF0) == 0x90; }
inline bool event_is_tail(const EventNode* n) { return n->next == nullptr; }
// The head node of the next whole event after node (continuation nodes skipped).
EventNode* next_event(EventNode* node);
// The next note (status class 0x90) after node, or the tail.
EventNode* next_note(EventNode* node);
// The first note from node on (node itself when it is one), or the tail.
EventNode* note_from(EventNode* node);
// Backs the event up when the record asks for it.
void backup_if_asked(EventNode* event, const EditFunctionParams* params);
// The part that owns the data the part shares (itself when it shares none).
TrackRecord* transformed_owner(TrackRecord* part);
