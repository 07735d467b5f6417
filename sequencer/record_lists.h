#pragma once
// Recording into the record lists. The input path leaves recordable messages in the record
// FIFO; every fourth tick (every clock tick of an external clock) the song task drains it and
// turns each message into an EventNode of the record list of its record slot, the event list
// of the slot's edit slot: a note-on opens a note, a note-off closes the oldest open note of
// the same key, channel and slot and gives it its length, anything else becomes one event.
// The slot's own player plays the list back during cycle recording, so an insertion keeps
// the player's read node (and its anchor before the left locator, the player's cycle read
// position) valid. At each cycle lap the lists are treated by their slot's cycle-record mode.
//
// Threads: the drain, add_record_event and on_cycle_lap run on the timer thread; nodes come
// from the song's node pool under the real-time lock, which the user-interface thread holds
// while it changes the lists. The held recorded notes are touched on the timer thread only.

#include <atomic>
#include <cstdint>

#include "realtime/keld32/records.h"
#include "sequencer/audition.h"
#include "sequencer/players.h"
#include "song/model/records.h"

struct SlotPlayRange;

// Flags of recorded EventNodes (record lists only).
constexpr uint16_t kRecordedEvent = 0x2000;
constexpr uint16_t kRecordedNoteOn = 0x4000;
constexpr uint16_t kRecordedLengthOpen = 0x0100;
constexpr uint16_t kRecordedMovedToLeft = 0x0020;   // a note-on moved to the left locator at a wrap
constexpr uint16_t kRecordedMarker = 0x0040;
constexpr uint16_t kOpenLength = 0xFFFF;            // the length of a note still held
constexpr uint16_t kLongestLength = 0xFFFE;         // ticks: longer notes are cut to it
constexpr int32_t kNextLapTicks = 68;               // notes this close before the right locator go to the next lap
constexpr int kHeldRecordNotes = 512;
constexpr uint8_t kChordEntryKind = 24;

// Slot list flags.
constexpr uint16_t kSlotOnlyMarkers = 0x1;          // audio tracks: only marker entries are recorded
constexpr uint16_t kSlotRecordsNothing = 0x2;

// What the recording keeps per edit slot besides its event list.
struct SlotRecordExtra {
    uint16_t flags;          // kSlot... bits
    EventNode* lapFirst;     // the set-aside lap chain (cycle-record modes 3 and 4)
    EventNode* lapLast;
};
extern SlotRecordExtra slot_record_extras[kPlayerSlots];

// Per record slot: cycle-record mode 0..4 (0 and 1 keep every lap, 2 each lap replaces the
// previous one from the play position on, 3 and 4 set the previous lap aside), the lap-pending
// flag and the auto flag.
extern int32_t cycle_record_modes[4];
extern int32_t lap_pending[4];
extern uint8_t slot_auto_flags[4];
// Bit n: edit slot n received a recorded event.
extern std::atomic<uint32_t> recorded_slot_mask;

int16_t cycle_record_mode(uint8_t slot);
void drain_record_fifo();
void add_record_event(const uint8_t* message);
void close_recorded_notes_at_stop();
void end_take_flags();
// The cycle pass notice calls it at every lap (the word is not used).
void on_cycle_lap(MidiOutWord word);
// The style recorder's lap hook: keeps nothing of the lap handed to it.
void merge_style_lap(EventNode* first, EventNode* last);

// A slot list from the song's pool: zeroed, its sentinels linked empty, no player; null when
// the pool is out of records.
EditSlotRecord* alloc_slot_list();
// Gives the edit slot's list back: a slot in use is released whole (nodes and player with
// it), a list that was never put in use goes back to the pool.
void free_slot_list(int16_t slot);
// The edit slot's list (null when the slot is not in use) and its player's read node.
EditSlotRecord* get_slot_list(int16_t slot);
EventNode* get_slot_read_node(int16_t slot);
SlotPlayRange* get_slot_play_range(int16_t slot);
// The edit slot's player of kind 32 in the slot list, or null.
TrackPlayer* find_slot_player(int16_t slot);
void start_slot_player(int16_t slot);
// While the clock stands: the slot's player reads on from the output clock, restarted two
// ticks later (muted meanwhile).
void resync_slot_player(int16_t slot);
void finish_slot_player(TrackPlayer* player);
void remove_finished_players();

// Held recorded notes (the note-ons of a take that have not had their note-off) are kept by
// sequencer/audition.h. The length a held note's node gets when it is closed at `position`:
// wrap-aware, 4 for a note moved to the left locator.
uint16_t held_note_closing_length(const EventNode* note, int32_t position, uint8_t heldId);
