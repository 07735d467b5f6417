#pragma once
// The song in memory: arrangements of track and part records, the editor event lists of
// the edit slots, and the program-wide tables that hold them.
//
// These records hold pointers, so they are laid out by field name with natural pointer
// width; their stored forms (the 96-byte track record image and the packed events) go to
// and from files only through the record converters. Every record comes from a record pool
// or the node pool, carved out of event blocks; a failed allocation answers the shared
// dummy record and sets out_of_memory, which callers test after each allocation.
// The lists are shared with the timer thread: changes that a timer task could see are made
// under the real-time lock (song/model/rt_lock.h).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct EventBlock;
struct PackedEvent;
struct TrackExtension;

// Track class byte (TrackRecord::track_class). Only 0, 1, 3 and 4 have class handlers.
constexpr uint8_t kTrackClassNone = 0;
constexpr uint8_t kTrackClassMidi = 1;
constexpr uint8_t kTrackClassDrum = 2;         // notes carry drum-map entries in data1
constexpr uint8_t kTrackClassDeviceMixer = 3;  // pan holds the mixer device number
constexpr uint8_t kTrackClassAudio = 4;
constexpr uint8_t kTrackClassGroup = 5;        // group part
constexpr uint8_t kTrackClassStyle = 7;        // style track with a member set of tracks
constexpr uint8_t kTrackClassMaster = 10;      // master-track and marker records
constexpr uint8_t kTrackClassStylePlayer = 13; // extension records are the style player's voices
constexpr uint8_t kTrackClassChord = 14;

// TrackRecord::flags
constexpr uint8_t kRecordWorkMark = 0x01;    // work mark of multi-part passes
constexpr uint8_t kRecordSelected = 0x02;
constexpr uint8_t kRecordInEditSlot = 0x04;  // neither deleted nor frozen
constexpr uint8_t kRecordStopped = 0x08;     // its player must re-chase
constexpr uint8_t kRecordTrackMuted = 0x10;  // muted because its track is muted
constexpr uint8_t kRecordMuted = 0x20;       // muted on its own, drawn grey
constexpr uint8_t kRecordSharesData = 0x40;  // shares its packed data with an earlier part
constexpr uint8_t kRecordGroupPart = 0x80;
// TrackRecord::flags69
constexpr uint8_t kRecordShiftDone = 0x02;   // done mark of position-shifting passes
constexpr uint8_t kRecordCopyClear = 0x80;   // cleared whenever a record is made or copied
// TrackRecord::undo_flags; a record with kUndoRemoved or kUndoCopy is hidden from walks
constexpr uint8_t kUndoRemoved = 0x01;
constexpr uint8_t kUndoAdded = 0x02;
constexpr uint8_t kUndoMoved = 0x04;
constexpr uint8_t kUndoCopy = 0x08;
// TrackRecord::flags75
constexpr uint8_t kRecordStereo = 0x10;
constexpr uint8_t kRecordDragChanged = 0x40;
constexpr uint8_t kRecordAudioInput = 0x80;
// TrackRecord::flags88
constexpr uint8_t kRecordTimeLocked = 0x80;
constexpr uint8_t kRecordStylePart = 0x40;
// TrackRecord::state of tracks
constexpr int32_t kTrackStateMuted = 0x1;
constexpr int32_t kTrackStateSavedMute = 0x4000; // mute state saved by mute all

constexpr int32_t kHeadSentinelStart = static_cast<int32_t>(0x80000001u);
constexpr int32_t kTailSentinelStart = 0x7FFFFFFF;
constexpr uint8_t kNoEditSlot = 0xFF;
constexpr int kTrackNameBytes = 10;

// One layout for tracks, parts and the two sentinels of an arrangement. The stored image is
// 96 bytes (offsets in the converters); the comment gives each field's image offset.
struct TrackRecord {
    TrackRecord* next;        // @0  next record of the arrangement chain
    TrackRecord* prev;        // @4  previous record; all bits set in a freed record
    TrackRecord* part_back;   // @8  part: preceding element of its track's part chain (the
                              //     track for the first part); null in tracks and sentinels
    TrackRecord* part_next;   // @12 track: its first part; part: the next part of the track
    PackedEvent* data;        // @16 part: first packed event of its data; null in tracks
    int32_t start;            // @20 ticks; head sentinel 0x80000001, tail 0x7FFFFFFF
    int32_t length;           // @24 ticks (renumbering masks it to 24 bits); template 9999
    int16_t lead_offset;      // @28 ticks kept with placed data (below 768); 0 on copies
    int16_t group;            // @30 group 0..63 that a group part shows; template -1
    EventBlock* last_block;   // @32 block that holds the part's end record
    uint16_t saved_track;     // @36 scratch track number (file index, undo)
    int16_t track_number;     // @38 index of the track (a part: of its track); tail -1
    int16_t delay;            // @40 ticks added to event positions when applied
    uint8_t length_comp;      // @42 index 0..7 into kCompensationPercent, note lengths
    uint8_t edit_slot;        // @43 edit slot that holds the part or track, 0xFF none (not
                              //     a key range: style tracks keep theirs elsewhere)
    int8_t velocity_shift;    // @44 added to note-on velocities
    uint8_t velocity_comp;    // @45 index 0..7 into kCompensationPercent, velocities
    uint8_t setting_46;       // @46 MIDI track settings, template 0x9F, 0, 0
    uint8_t setting_47;       // @47
    uint8_t setting_48;       // @48
    int8_t channel;           // @49 0..15, -1 each event's own; audio: channel, -1 none
    uint8_t port;             // @50 output port index
    int8_t transpose;         // @51 added to note numbers (masked to 7 bits)
    uint8_t arrangement;      // @52 arrangement that holds the record
    uint8_t flags;            // @53 kRecord... bits
    char name[kTrackNameBytes]; // @54 NUL-terminated; template "Empty"
    int8_t program;           // @64 program change at part start, -1 none
    int8_t volume;            // @65 controller 7 at part start, -1 none
    int8_t end_program;       // @66 program in effect at the part's end, -1 none
    int8_t end_volume;        // @67 controller 7 in effect at the part's end
    int8_t pan;               // @68 controller 10 (class 1); class 3: mixer device number
    uint8_t flags69;          // @69 bit 1 shift done; bits 5, 6 sequencer and audio; bit 7
    union {                   // @70 undo: the record a new copy stands in for, or the
        TrackRecord* undo_record; //     former start of a moved part
        int32_t undo_start;
    } undo_link;
    uint8_t undo_flags;       // @74 kUndo... bits
    uint8_t flags75;          // @75 bit 4 stereo, bit 6 drag changed, bit 7 audio input
    uint8_t setting_76;       // @76 template 0xFF
    uint8_t setting_77;       // @77 template 0x90
    int16_t device;           // @78 device registry key of the output device
    TrackExtension* extensions; // @80 tracks: chain of extension records; null in parts
    int32_t state;            // @84 tracks: kTrackState... bits; time-locked parts: start
                              //     time in real-time units
    uint8_t flags88;          // @88 bit 7 time-locked, bit 6 style part
    uint8_t track_class;      // @89 kTrackClass...
    uint16_t time_span;       // @90 time-locked parts: units of 32 real-time units, 0xFFFF
    int8_t bank_lsb;          // @92 controller 32 at part start (7 bits), -1 none
    int8_t bank_msb;          // @93 controller 0 sent with it
    uint8_t flags94;          // @94 bits 0, 1, 5 style player; 4 sequencer; 6 freeze
    uint8_t colour;           // @95 part colour index, 0 default
};

// Length and velocity compensation percentages, indexed by length_comp and velocity_comp.
constexpr int16_t kCompensationPercent[8] = {100, 25, 50, 75, 125, 150, 175, 200};

// Audio tracks keep six 16-bit settings in byte pairs of the record (little-endian pairs,
// as in the stored image): 0 bank_lsb/bank_msb, 1 setting_47/48, 2 setting_76/77,
// 3 velocity_shift/comp, 4 end_program/end_volume, 5 time_span. A new audio track sets all
// six to -1.
constexpr int kAudioSettingWords = 6;
int16_t audio_setting(const TrackRecord& record, int index);
void set_audio_setting(TrackRecord& record, int index, int16_t value);
bool audio_settings_unset(const TrackRecord& record);

// Track extension record: chained from a track; the body holds image bytes 8..95 in
// machine order, meant by the track classes that use extensions.
struct TrackExtension {
    TrackExtension* next;     // @0 next extension; the stored first word is non-zero while
                              //    another follows
    TrackExtension* prev;     // @4 all bits set in a freed record
    uint8_t body[88];         // @8..95
};

// EventNode flags and their users. The record's fields carry their 32-bit image offsets
// (@n) beside them, since the editors and the score editor name the spare words by those
// offsets: @22 is value (the edit functions' displacement), @24 aux, @30 work.
constexpr uint16_t kNodeContinues = 0x8000;   // the next node continues this event
constexpr uint16_t kNodeHasLength = 0x4000;   // length is valid (sentinels carry it too)
constexpr uint16_t kNodeScoreAttribute = 0x2000; // score editor: note-attribute event; the
                                              // edit functions read it as "deleted while
                                              // recording" only together with kNodeHidden
constexpr uint16_t kNodeData2High = 0x0400;   // the stored data2 had its top bit set
constexpr uint16_t kNodeDeletedPlaying = 0x0100; // deleted while playing
constexpr uint16_t kNodeTouched = 0x0080;     // editors: touched by an edit function
constexpr uint16_t kNodeHidden = 0x0040;      // hidden from playback
constexpr uint16_t kNodeSelected = 0x0010;    // selected in the editors; a slot shift selects
                                              // the events it moved
constexpr uint16_t kNodeBackedUp = 0x0004;    // editors: backed up
constexpr uint16_t kNodeSplit = 0x0001;       // editors: made by a split or by step input

// Element of an editor event list. An event that needs more than one node (a note with its
// length, system exclusive data) is a head node followed by continuation nodes; every node
// of it except the last has kNodeContinues.
struct EventNode {
    EventNode* next;          // @0  null after the tail sentinel
    EventNode* prev;          // @4  null before the head sentinel
    int32_t position;         // @8  ticks (part start + stored position); continuations
                              //     carry their event's position
    uint8_t status;           // @12 MIDI status with channel, or a non-MIDI kind code
    uint8_t data1;            // @13 7 bits
    uint8_t data2;            // @14 7 bits
    uint8_t data3;            // @15 release velocity of a note
    uint16_t flags;           // @16 kNode... bits
    int16_t value;            // @22 notes: 12-bit signed note value; master-track lists:
                              //     tempo and signature values; edit functions:
                              //     displacement; the score editor clears it
    int16_t aux;              // @24 kind-specific work value (the edit functions' "work")
    int16_t work;             // @30 work value of the edit functions (their "scratch")
    union {                   // @18..21, overlaps length
        uint8_t* long_data;   // sysex 0xF0 and kinds below 16: into the slot's long data
        uint32_t long_value;  // kinds 0x60..0x6F, 28, 29
        struct {
            uint16_t note_attribute; // @18 notes: 10-bit note attribute
            uint16_t length;  // @20 ticks, valid with kNodeHasLength
        };
    };
    union {                   // @26
        TrackRecord* part;    // the record the event came from
        EventBlock* long_first_block; // tail sentinel of a slot: first long-data block
    };
};

// The loaders of edit slots keep the loaded range in the head sentinel's own fields:
// status..data3 the start, length and value the end (little-endian halves).
int32_t slot_range_start(const EventNode& head);
void set_slot_range_start(EventNode& head, int32_t start);
int32_t slot_range_end(const EventNode& head);
void set_slot_range_end(EventNode& head, int32_t end);
constexpr int16_t kSlotTakeMerged = static_cast<int16_t>(0xABCD); // head aux after a merge

// The part of the sequencer's slot player that list changes keep consistent; the
// sequencer's player record (TrackPlayer) extends it, so these are its own read fields.
struct SlotPlayer {
    void* readPos;            // next event to play (an EventNode of the slot's list)
    void* cycleReadPos;       // where the slot's loop starts again
    int32_t nextEventPos;     // ticks of the next event; 0 makes the next fill read it again
};

struct EditSlotRecord {
    EventNode head;           // head sentinel; keeps the loaded range and source record
    EventNode tail;           // tail sentinel; long_data is the long-data write cursor
    uint16_t state;           // slot flags: kSlotSpecialClass, kSlotNotRecordable
    SlotPlayer* player;       // slots 0..31 only
    TrackRecord* recording[2]; // records used by recording
};
constexpr uint16_t kSlotSpecialClass = 0x1;   // its track has class 14, 4, 3 or 9
constexpr uint16_t kSlotNotRecordable = 0x2;  // class 13 or 5, track flag 0x80, or not owned

constexpr int kEditSlots = 96;
constexpr int kPlayerSlots = 32;    // slots 0..31 get a player
constexpr int16_t kScratchList = -1;
constexpr int16_t kRecordList = -2;
constexpr uint8_t kSlotInUse = 0x01;
constexpr uint8_t kSlotWholeTrack = 0x80; // filled from a whole track

struct EditSlotTable {
    EditSlotRecord* slots[kEditSlots];
    uint8_t in_use[kEditSlots];   // non-zero while the slot is in use
};

constexpr int kArrangements = 32;       // 0..15 song, 16 groove templates, 17..31 styles
constexpr int kSongArrangements = 16;
constexpr int kGrooveArrangement = 16;
constexpr int kSpareTempoMap = 21;      // spare map of the tempo-track editor

struct ArrangementTable {
    TrackRecord* heads[kArrangements];      // head sentinels, null when absent
    uint8_t* tempo_maps[kArrangements];     // payload of the first tempo-map block
    uint8_t* companions[kArrangements];     // 192-byte companion (one purpose-14 block)
    uint8_t* score_settings[kArrangements]; // payload of the score settings block
    EventBlock* window_blocks[kArrangements]; // kept for the arrangement window
    char* names[kArrangements];             // name buffers; first byte cleared on deletion
    void* window_extra[kArrangements];      // cleared on deletion
    TrackRecord* extra_records[kSongArrangements]; // class-10 records, through next/prev
};

// Descriptor of a pool of fixed-size records carved from event block payloads. The free
// list is a LIFO chain through each record's first word and ends at the bump pointer:
// free_head == bump means the list is empty.
struct RecordPool {
    EventBlock* first;
    EventBlock* current;
    uint8_t* free_head;
    uint8_t* bump;            // next never-used record of the current block
    uint16_t record_size;     // bytes
    uint16_t purpose;         // event block purpose code
};

// Program-wide state.
extern std::atomic<int16_t> out_of_memory; // non-zero after a failed allocation
extern TrackRecord track_template;
extern ArrangementTable arrangement_table;
extern int16_t current_arrangement;        // -1 when none
extern EditSlotTable edit_slot_table;
extern std::atomic<uint32_t> slot_player_mask; // bit n while slot n has a player

// The 192-byte companion template: zero but for the values at 92.. and 172.
extern const std::array<uint8_t, 192> arrangement_companion_template;

// Puts the track template back to its initial value.
void reset_track_template();
