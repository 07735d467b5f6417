#pragma once
// Record control: the one gate through which Play (4), Record (1) and Stop (2) change the
// recording state. It keeps the transport status word the audio record tracks follow and the
// permission mask of the types accepted next, and starts a count-in or a pre-roll before a
// take. User-interface thread only; the transport commands, the editors and the stop request
// call it (it is the transport link's record_control).

#include <atomic>
#include <cstdint>

constexpr int32_t kTextMarkedPartsRecord = 15488;   // warning: a record track's part is in an editor
constexpr uint16_t kPermitCountIn = 3;
constexpr uint16_t kPermitEditorTakeStopped = 5;
constexpr uint16_t kPermitPreRoll = 2;
constexpr int32_t kAudioPreRollTrigger = -4;

// Bit per edit slot: armed for recording (the part editors' record-slot management keeps it;
// armed_slots answers it, or the assigned record slots' edit slots while nobody set it).
extern std::atomic<uint32_t> armed_slot_mask;
extern std::atomic<int16_t> armed_slot_mask_kept;
// Bit per edit slot recorded by an editor take.
extern std::atomic<uint32_t> editor_recorded_mask;
// Ticks of time (subframes): left locator's time minus the punch-in's, for the audio pre-roll.
extern std::atomic<int32_t> audio_preroll_difference;
extern std::atomic<int32_t> audio_preroll_trigger;

uint32_t armed_slots();
int16_t record_control(int16_t type);
int16_t record_control_allowed(int16_t type);
int16_t mark_editor_recorded_slots();
int16_t start_count_in();
void start_recording_now();
int16_t cancel_count_in();
int16_t editor_record(int16_t list_id, int16_t slot);
