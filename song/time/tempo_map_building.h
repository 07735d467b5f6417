#pragma once
// The bridge between tempo maps and edit-slot lists: a map turned into a slot's list for the
// tempo-track editor and the file import, a new map built from such a list and installed
// (handed to the real-time extension, or parked while its task runs), tempo changes of a
// part merged into the current map, and signatures pulled back onto bar lines.
//
// Slot-list nodes: status 1 tempo (tempo in value/aux, song/time/bar_position.h), 2 signature
// (numerator x 256 + denominator in value). In a part's event list a recorded or imported
// tempo change has status 20 and its 24-bit tempo little-endian in data1..data3; status 19
// marks a signature there.

#include <cstdint>
#include "song/model/records.h"
#include "song/time/tempo_map.h"

constexpr uint8_t kPartTempoEvent = 20;
constexpr uint8_t kPartSignatureEvent = 19;
constexpr int16_t kDeferWhileMasterTrack = static_cast<int16_t>(0x8000); // install flag
constexpr uint16_t kStatusTempoMapPending = 0x20; // sequencer flags: a map waits to be installed
constexpr uint16_t kMergedTempoFlag = 0x80;       // node flag of a merged or already-taken tempo
constexpr int16_t kDeleteEditFunction = 5;        // MIDI edit function that drops deleted nodes

// What installing a map needs of the layers above the song model; every entry may be null
// (nothing happens). The sequencer fills it at start-up.
struct TempoInstallLink {
    // The drag association list learns that a tempo-map block was replaced.
    void (*report_block_change)(void* old_block, void* new_block);
    // The time-base code prepares for a new map.
    void (*prepare_time_base)();
    // The real-time extension's tempo-mode switch: mode 1 with the map to play, mode 0 fixed tempo.
    void (*set_tempo_mode)(int16_t mode, const TempoMapRecord* map);
    // Converts the arrangement's time-locked tracks and events to its new map.
    void (*convert_time_locked)(int16_t arrangement);
    // An edit function of the MIDI editors run on a slot.
    void (*run_edit_function)(int16_t function, int16_t slot, int16_t parameter);
    // Four values of the real-time time record that the time-locked conversion must see as 0.
    int32_t* time_values;
};
extern TempoInstallLink tempo_install_link;
void reset_tempo_install_link();

// Song option byte 3: time-locked tracks follow a new map.
extern int16_t time_locked_follow_map;

// The map built while it could not be installed, and the arrangement it belongs to.
extern uint8_t* pending_tempo_map;
extern int16_t pending_tempo_arrangement;

// A new edit slot (without player) holding one node per map record, end record excluded;
// -1 when no slot or node could be had (nothing is left allocated).
int16_t tempo_map_to_slot(int16_t arrangement);
// Builds a map from the slot's tempo and signature nodes and makes it the arrangement's map
// (the arrangement may carry kDeferWhileMasterTrack). 1 when installed or parked as pending;
// 0 when the blocks ran out: the arrangement then has the default map and out_of_memory stays set.
int16_t install_tempo_map(int16_t slot, int16_t arrangement);
// Installs the pending map; the sequencer calls it once its task is out of its callback.
// 1 when a map was installed.
int16_t install_pending_tempo_map();
// Moves the part list's tempo changes between from (inclusive) and to into the current map.
int16_t merge_part_tempo_events(EventNode* list, int32_t from, int32_t to);
// Moves every signature after the first back to a whole number of bars of the signature
// before it. 1, or 0 when the list has no signature.
int16_t align_signatures_to_bars(int16_t slot);
