#pragma once
// Players: one TrackPlayer for every thing that currently plays (the arrangement root, each
// group, each part, each group member, each edit slot's list, the audition player). A player
// reads its source through the operation table of its kind (PlayerOps), turns what it reads
// into events, and keeps what it prepared but has not sent as a list of OutputNodes sorted
// by output time.
//
// Players and nodes come from fixed record pools carved from event blocks, so the timer
// thread never calls the system allocator. Lists are doubly linked between a head sentinel
// (order 0) and a tail sentinel (order 1000, next null); the current main list and the slot
// list, merged by order, form the output chain that the output pass walks.
//
// Threads: the timer thread changes lists, chains and pools freely (it never runs while the
// real-time lock is held); the user-interface thread changes them only under the lock.

#include <atomic>
#include <cstdint>

#include "song/model/records.h"

struct TrackPlayer;
struct PlayerOps;
struct ChaseBuffer;

// A MIDI message in 32 bits: status, data 1, data 2, port byte (high nibble driver slot, low
// nibble port index). A data byte with bit 7 set is absent; port byte 0xFE sends nothing.
using MidiOutWord = uint32_t;
constexpr uint8_t kNoPort = 0xFE;
inline MidiOutWord midi_word(uint8_t status, uint8_t data1, uint8_t data2, uint8_t port)
{
    return status | (uint32_t{data1} << 8) | (uint32_t{data2} << 16) | (uint32_t{port} << 24);
}

// TrackPlayer::flags
constexpr int16_t kPlayerFilling = 0x1;      // inside a fill call; children queue their settings
constexpr int16_t kPlayerExhausted = 0x2;
constexpr int16_t kPlayerIdle = 0x4;         // nothing pending
constexpr int16_t kPlayerRemoved = 0x8;      // being taken out, or its notes cut at a wrap
constexpr int16_t kPlayerMuted = 0x10;
constexpr int16_t kPlayerPreSeeked = 0x20;   // read position set by the pre-step
constexpr int16_t kPlayerListPlaying = 0x40;
constexpr int16_t kPlayerLoops = 0x80;
constexpr int16_t kPlayerNoSettings = 0x100;
constexpr int16_t kPlayerHeld = 0x400;       // the output pass skips it
constexpr int16_t kPlayerCycleCut = 0x800;
constexpr int16_t kPlayerPart = 0x1000;      // the track's mute applies at output time
constexpr int16_t kPlayerAbsolute = 0x4000;  // output times are event positions
constexpr int16_t kPlayerRendering = static_cast<int16_t>(0x8000);

// TrackPlayer::ctlState
constexpr uint32_t kCtlController0Chased = 0x1;
constexpr uint32_t kCtlModulation = 0x2;
constexpr uint32_t kCtlBreath = 0x4;
constexpr uint32_t kCtlSustain = 0x10;
constexpr uint32_t kCtlPressure = 0x20;
constexpr uint32_t kCtlPitchBend = 0x40;

// PlayEvent::eventFlags
constexpr uint8_t kEventSkip = 0x80;         // dropped by the filter, or the end of a source
constexpr uint8_t kEventExplicitStart = 0x40;
constexpr uint8_t kEventLoops = 0x20;
constexpr uint8_t kEventNoSettings = 0x10;
constexpr uint8_t kEventHasLength = 0x08;
constexpr uint8_t kEventAbsolute = 0x04;

constexpr uint8_t kKindPlainEvent = 40;      // an event read from packed data
constexpr uint8_t kKindNodeEvent = 41;       // an event read from an edit list

// The working record between the operations: an event, or a child to create (a spawn).
struct PlayEvent {
    int32_t position;      // ticks (relative to the source while seeking)
    int32_t length;        // note length in ticks; automation value of automation events
    int32_t end;           // position + length for notes; 0 for other events
    int32_t refPos;        // ticks: locate position given to a child at its creation
    int16_t extra;         // audio events: high bits of the segment's second word
    uint8_t status, data1, data2, port;
    uint8_t aux;           // release velocity; mixer device number of a mixer event
    uint8_t eventFlags;    // kEvent...
    uint8_t kind;          // kind of child to create, kKindPlainEvent for an event
    uint8_t spare;         // spawns: the loop count of a looping child (255 endless)
    void* object;          // TrackRecord of a child; system exclusive data; audio id
    void* callback;        // function of an internal event, or its data
    uint8_t reserved[8];
    int16_t paramIndex;    // automation parameter
    int16_t slot;          // spawns of edit-slot players: the slot number
};

// A prepared message waiting for its output time.
struct OutputNode {
    OutputNode* next;
    int32_t time;          // half-ticks of the output clock; absolute players: the position
    MidiOutWord word;      // status below 0x80: an internal event
    void* data;            // system exclusive data, or an internal event's function
    int16_t tag;           // 0x8000 + track number for a note-on that becomes its note-off
    int16_t sendFlags;     // bit 0: send at once (audition)
};

// The song model's SlotPlayer part holds readPos (current read position in the source),
// cycleReadPos (read position at the left locator) and nextEventPos (ticks of the next event
// to read): the song's list edits move them for the edit-slot players.
struct TrackPlayer : SlotPlayer {
    TrackPlayer* next;
    TrackPlayer* prev;
    TrackPlayer* follower;     // takes over from this one; moved with it at a cycle wrap
    OutputNode* pending;       // sorted by output time
    OutputNode* pendingTail;   // its last node while pending is not null; whoever links a node
                               // anywhere but at the head keeps it
    OutputNode* insertAfter;   // a pending node an insertion may walk on from (the last one
                               // inserted), or null; whoever takes a node off or drops the
                               // list clears it when it goes
    const PlayerOps* ops;
    ChaseBuffer* chase;
    void* dataStart;           // first record, edit list head, or first arrangement record
    TrackPlayer* listHead;     // head sentinel of its list
    TrackPlayer* parent;
    TrackPlayer* outputNext;   // next player of the output chain
    void* audioData;
    int32_t nextDue;           // output time of the first pending node; kNever when none
    TrackRecord* part;         // part, track, arrangement record or edit slot list played
    int16_t flags;             // kPlayer...
    int16_t order;             // sort key in its list and in the output chain
    int32_t lead;              // extra look-ahead in ticks
    int32_t endPos;            // ticks where the source ends; kNever open
    int32_t delay;             // ticks added to every event position (the track's delay)
    int32_t base;              // ticks: position offset of the source
    uint32_t ctlState;         // kCtl...
    int16_t kind;
    uint8_t loopsLeft;         // 255 endless
    uint8_t audioIndex;        // audio event players; edit-slot players: their record slot
    int8_t slot;               // edit slot of an edit-slot player
    int8_t bankCopy;
    int8_t programCopy;
};

// The operation table of a player kind (13 slots; slots 7 and 10 are never called).
struct PlayerOps {
    int16_t (*prepare)(TrackPlayer* player, int32_t position);
    PlayEvent* (*read)(TrackPlayer* player, void* readPos, PlayEvent* ev);
    PlayEvent* (*seek)(TrackPlayer* player, void* dataStart, PlayEvent* ev);
    int16_t (*filter)(PlayEvent* ev, TrackPlayer* player);
    int16_t (*emit)(TrackPlayer* player, PlayEvent* ev);
    int16_t (*start)(TrackPlayer* player, PlayEvent* spawn, int32_t position);
    void* (*advance)(void* readPos);
    void (*unused7)();
    void (*seekChase)(TrackPlayer* player, PlayEvent* ev, int32_t position);
    void (*sendChase)(TrackPlayer* player, int32_t position);
    void (*unused10)();
    void (*spawnAtStart)(TrackPlayer* player, PlayEvent* ev);
    int16_t flags;         // bit 0: no prepare step
};
constexpr int16_t kOpsNoPrepare = 0x1;

constexpr int16_t kHeadOrder = 0;
constexpr int16_t kTailOrder = 1000;
constexpr int16_t kRootOrder = 1;
constexpr int16_t kGroupOrderBase = 30;
constexpr int16_t kAudioOrderBase = 60;
constexpr int16_t kPartOrderBase = 100;

// One list: its two sentinels.
struct PlayerList {
    TrackPlayer head;
    TrackPlayer tail;
};
extern PlayerList main_lists[2];     // one is current (the arrangement), the other gets the cycle copy
extern PlayerList cycle_lists[2];
extern PlayerList slot_list;         // edit slots, audio event lists, style parts
extern TrackPlayer audition_player;  // outside all lists
extern std::atomic<int16_t> current_main_list;   // 0 or 1
TrackPlayer* current_main_head();
// The first player of the output chain (the current main list's head).
extern std::atomic<TrackPlayer*> output_chain;
// The earliest output time of all players, half-ticks; 0 makes the next output pass run.
extern std::atomic<int32_t> earliest_due;

// Pools of players and nodes.
extern RecordPool player_pool;
extern RecordPool output_node_pool;

int16_t reset_player_lists();
// Empties the lists without a new pool block (the pools are going away).
void empty_player_lists();
TrackPlayer* alloc_player();
// Frees the record and its pending nodes; an edit slot's record stops naming it.
int16_t free_player(TrackPlayer* player);
// An edit-slot player becomes the one its slot's record names, so that the song model's edits
// of the played list move this player's read positions.
void attach_slot_player(TrackPlayer* player);
OutputNode* alloc_output_node();
OutputNode* free_output_node(OutputNode* node);
int16_t unlink_player(TrackPlayer* player);
void insert_player(TrackPlayer* player);
void rebuild_output_chain();
int16_t free_player_list(TrackPlayer* first);
int16_t set_list_head(TrackPlayer* head);
OutputNode* append_node(OutputNode* node, OutputNode** head);
TrackPlayer* find_part_player(TrackPlayer* first, const TrackRecord* part);
int16_t player_index(TrackPlayer* first, const TrackPlayer* player);
void flush_and_drain(TrackPlayer* player);
// Takes a finished player out: marks it removed, unlinks it, flushes and drains it, frees it.
void remove_finished_player(TrackPlayer* player);
// The song model's word that an edit slot goes (before its list is freed): the slot's track
// player, when the record names one, is removed at once.
void remove_slot_player(SlotPlayer* player);

// The output critical section (locate against the automation renderer), with its nesting.
void init_output_lock();
void delete_output_lock();
void enter_output_lock();
void leave_output_lock();
int16_t output_lock_depth();
