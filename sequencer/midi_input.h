#pragma once
// The MIDI input path. Every message that arrives at an input port of the real-time extension
// reaches the sequencer through the one callback of its input client (midi_input_callback),
// called by the extension's input parser: on the timer thread for the lower library's devices
// and the loopback ports, on the feeding thread for other drivers. The callback picks the
// record slot the message belongs to, runs the input filter, transformer and thru output over
// it in the program's processing context, and leaves it in the record FIFO, which the song
// task drains into the record lists (record_lists.h). System exclusive input arrives in
// chunks of seven bytes and is captured straight into event blocks of the take. A remote key
// on the keyboard can turn keys and controllers into remote commands.
//
// Threads: callbacks are serialised: one that arrives while another runs is stacked (15 at
// most, newest first) and run by the callback in progress; the stack and the busy flag are
// touched only under a short guard of their own. The record FIFO is written here and read by the
// drain; its writers never overwrite an unread entry.

#include <atomic>
#include <cstdint>

#include "realtime/keld32/records.h"
#include "song/model/records.h"
#include "song/model/takes.h"   // kRecordSlots, the recorder state the takes read

struct EventBlock;

constexpr int kPendingInputs = 15;
constexpr int kSysexStarts = 8;
constexpr uint8_t kMarkerEntry = 20;              // record FIFO: an entry of the thru library
constexpr uint8_t kActivityArrived = 0x02;        // activity flags: a message arrived
constexpr uint32_t kInputReceiveMask = 0xFFFDFFFF;   // the input client's ports at set-up
constexpr int16_t kResultNotEchoed = 0x1;
constexpr int16_t kResultNotRecorded = 0x2;
constexpr int16_t kResultSwallowed = 0x3;
constexpr int kSysexRecordBytes = 6;              // 0xF0 and five data bytes
constexpr uint16_t kSysexBlockPurpose = 1;        // the take's sysex goes with its part data

// The input state: what the callback, the drain and the user-interface thread share.
struct InputState {
    // System exclusive capture into the take's event blocks.
    uint8_t* sysexWrite;             // next byte to write
    uint8_t* sysexStart;             // first record of the sysex being captured
    EventBlock* sysexBlock;          // block that holds the write pointer
    EventBlock* sysexFirstBlock;     // first sysex block of the current take
    int16_t sysexFill;               // data bytes in the current 6-byte record, 0..4
    int16_t sysexPort;               // port of the sysex being captured, -1 none
    int32_t sysexBlockAllocated;     // the take has its sysex block (recording start clears it)
    uint8_t* sysexStarts[kSysexStarts];   // the captured sysex starts, by the FIFO's index
    uint8_t sysexCounter;            // 0..7, advances with every captured sysex
    // Remote keys.
    uint8_t remoteLatched;
    uint8_t remoteEnabled;           // the program never sets it; a thru library can
    int16_t remoteKeyHeld;           // while non-zero drained messages are not recorded
    uint8_t remoteMap[128];          // per note number: message-type bits that are remote commands
    uint8_t remoteKeys[16][4];       // note-on messages; the note of the first is the remote key
    uint8_t remoteMessage[4];        // the last remote message (the transport reads it)
    // Filter and routing.
    uint8_t thruTypeMask;            // bit n: status class 0x80 + 16 n is echoed
    uint8_t recordTypeMask;          // bit n: status class 0x80 + 16 n is recorded
    uint16_t channelMask;            // bit n: input on channel n is taken
    int16_t thruOn;
    int16_t neverEchoedChannel;      // -1 none
    int16_t recordSlotMode;          // 0 current slot, 1 by channel, 2 by port, 3 every slot
    uint8_t channelToSlot[16];
    uint8_t typeBit;                 // type bit of the message being processed
    int16_t currentRecordSlot;       // 0..3
    int16_t multiRecord;             // the song's multi-record setting
    TrackRecord* editorRecordTrack;  // the editor's record track while an editor records, else null
    // Recording.
    int32_t recordPosition;          // ticks: position of the event being recorded
    int16_t markerSlot;              // record slot of marker entries
    int16_t chordEntryLength;        // length given to a recorded chord entry (kind 24)
    // Sysex monitor: called with the two halves of each input chunk of the watched port.
    int16_t monitorPort;
    int16_t monitorMatch;
    void (*monitorHook)(uint32_t first, uint32_t second);
    // The callback's serialisation.
    std::atomic<int16_t> reentry;    // callbacks in progress (shared with the timer tasks)
    int16_t busy;
    int16_t pendingCount;
    uint32_t pending[kPendingInputs][2];   // (message, time), the newest last
    uint32_t pendingDropped;         // messages that found the stack full
    int32_t currentInputTime;        // ticks, or the song position of a sysex chunk
};
extern InputState input_state;
// The input key table: per note number the velocity of the held key (0 released), kept by the
// thru library's context; null until bound, then the program's own table.
extern uint8_t* input_key_table;

// The program's processing context: the message being worked on in its forms.
struct ThruContext {
    TrackRecord* recordTrack;        // the TrackRecord that receives the current message
    uint32_t finalMessage;           // after the transform: what is recorded
    uint32_t workingMessage;         // transformed and sent by thru (status, data 1, data 2, port)
    uint32_t typeMessage;            // as received, the status without its channel
    uint32_t thruMessage;            // what goes into the record FIFO
    int16_t result;                  // kResult... bits
    int16_t slotIndex;               // record slot of the current message
    int16_t index;                   // 1: the program's context
};
extern ThruContext program_context;

// Puts the input state to its set-up values and empties the FIFO and the stack.
void setup_input_state();
// The input client registered with the extension (its callback is midi_input_callback).
IomClient* thru_input_client();

int16_t midi_input_callback(uint32_t message, uint32_t time);
int16_t handle_short_input(uint8_t port, uint32_t message, int32_t time);
int16_t handle_sysex_input(uint8_t port, const uint8_t* chunk, int32_t position);
void select_record_target();
void enqueue_record_input();
// 0 when no event block could be had (the capture does not start).
int16_t start_sysex_capture();
int16_t any_input_active();
void clear_input_keys();
int16_t finish_record_input();
int16_t remote_check(const uint8_t* message);
int16_t update_remote_key_state(const uint8_t* message);
uint8_t* get_sysex_start(int16_t index);
// The remote key's entry in the input key table (the transport's held test).
int16_t remote_key_entry();
// Whether recording takes input now (record flags 15, 1 or 0).
bool recording_takes_input();
// Whether an editor records (its record track receives the input).
bool editor_recording();

// The input filter and transformer, the thru output and the sysex thru of the program's
// context, which the input path calls for each message.
void filter_and_transform();
void thru_output();
void sysex_thru_chunk(int16_t port, const uint8_t* chunk);
