#pragma once
// The MIDI output primitives: a 32-bit message word sent to a port of the real-time extension,
// the byte suppliers of a system-exclusive block send, the messages of MIDI mixer maps (with
// their checksums and value encodings), and the writer side of the record FIFO.
//
// They run on the timer thread during playback and on the user-interface thread (chase at
// locate, audition, setting changes); the extension's send function serialises per port.

#include <atomic>
#include <cstdint>

#include "realtime/keld32/records.h"
#include "sequencer/players.h"

// ---- input state cells (the thru block's input state binds them; until then our own)
struct RecordFifoEntry {
    int32_t time;          // -1 in the end mark behind the last entry
    uint8_t message[4];
};
constexpr int kRecordFifoEntries = 64;
struct RecordFifo {
    RecordFifoEntry entries[kRecordFifoEntries + 1];   // the last one is the end mark
    std::atomic<RecordFifoEntry*> write;
    std::atomic<RecordFifoEntry*> read;
};
struct InputStateCells {
    std::atomic<uint8_t>* activity;   // bit 0: something was sent (the transport panel clears it)
    uint8_t* outputPort;              // the output port byte recorded events carry
    RecordFifo* fifo;
    uint16_t* requestWord;            // the timer side's requests to the user-interface thread
    const uint8_t* remoteMessage;     // the last 4-byte remote message
};
extern InputStateCells input_state_cells;
// Empties the FIFO and puts the end mark in place.
void reset_record_fifo(RecordFifo& fifo);
// Binds the request word and remote message (null: back to the cells of our own).
void bind_request_cells(uint16_t* word, const uint8_t* remoteMessage);
bool record_fifo_empty();
// The FIFO in force (set up on first use).
RecordFifo& current_record_fifo();
// Writes one entry at the write pointer. The FIFO has two writers (the input callback and
// the real-time message handler), so a short guard orders them; a full FIFO keeps what it
// holds: the new entry is dropped and counted, and false returned.
bool write_record_fifo(int32_t time, const uint8_t message[4]) noexcept;
// Entries dropped because the FIFO was full, since the last reset_record_fifo.
uint32_t record_fifo_dropped();

constexpr uint8_t kActivitySent = 0x01;
constexpr int32_t kBlockByteLimit = 0x7FFFFF;   // the byte limit given to the block send
constexpr uint8_t kTempoRecordStatus = 20;      // record FIFO: a tempo change (bpm x 1000 in bytes 1-3)
constexpr uint8_t kMuteRecordStatus = 16;       // record FIFO: a track mute

int8_t midi_out(MidiOutWord word);
int8_t midi_out_now(MidiOutWord word);
int16_t push_record_fifo(uint32_t message, uint8_t slot, int32_t time);
int16_t next_sysex_byte(SendNode* record);
int16_t next_linked_sysex_byte(SendNode* record);

// ---- mixer maps
// One column of a MIDI mixer device's map (built by the hangers).
struct MixerColumn {
    uint8_t port;          // port byte of the device
    uint8_t flags;         // bits 0-3 channel; bit 4 not sent as MIDI; bits 5-7 disabled
    uint8_t* message;      // template: at most 16 bytes, ended by 0xFF when shorter
    uint8_t valueOffset;   // place of the value inside the template
    uint8_t encoding;      // bits 0-3: checksum and encoding type
};
// Entries 0-7: the MIDI mixer devices; 8 and up: the maps of the mix automation hangers.
constexpr int kMixerDevices = 256;
constexpr int kTemplateBytes = 16;
struct MixerMap {
    MixerColumn* columns;  // null: no map for the device
    int16_t count;
};
extern MixerMap mixer_maps[kMixerDevices];

// The rings of message copies that queued parameter messages point into.
constexpr int kRingABytes = 2048;
constexpr int kRingBBytes = 6400;

// The next 16-byte message copy of ring A (players on the output clock) or ring B (players
// in absolute time).
uint8_t* next_message_copy_slot(bool absolute);

// ring_b: the message copy goes to ring B (a player in absolute time).
int16_t send_mixer_map_parameter(PlayEvent* ev, TrackRecord* track, int16_t column, int32_t value,
                                 bool ring_b = false);
void fix_sysex_checksum(const MixerColumn& entry, uint8_t* message, int16_t offset, int32_t value);
