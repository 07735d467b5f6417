#pragma once
// The four record slots: the edit slots that MIDI recording goes into, one per entry of the
// song model's record table (slot_record_state: a track number and an edit slot per entry,
// -1 free; input_state.currentRecordSlot is the active entry). With multi-record off only
// entry 0 is used. A record slot is either a slot of its own, allocated here for the track
// and bound to the part under the record position (the track itself when none covers it), or
// an editor's slot that the editor lends while it is active; only the former is freed here.
//
// While recording runs the slots recorded into are protected: they are neither released nor
// reopened. User-interface thread; rebind_record_slots also runs from the locate task.

#include <cstdint>
#include "song/model/records.h"

// Bit per slot 0..31: serving as a record slot now; allocated by create_editor_list.
extern uint32_t record_setup_mask;
extern uint32_t editor_list_slot_mask;
// Set while a record slot records into an audio track.
extern int16_t audio_record_slot_open;

// Opens record entry index (0..3) for a track number of the arrangement, or, with bit 15 set
// in track, lends the edit slot of its low 7 bits (entry 0). The slot, or -1.
int16_t create_editor_list(int32_t position, int16_t track, int16_t arrangement, int16_t index);
int16_t release_record_track(int16_t track);
void release_all_record_tracks();
int16_t reopen_record_tracks();
int16_t rebind_record_slots(int32_t position);
int16_t find_shared_record_slot(const TrackRecord* track);

// Fills the links through which the arrangement window, the sequencer and the song model
// reach the record slots.
void install_record_slot_links();
