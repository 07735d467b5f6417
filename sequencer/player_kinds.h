#pragma once
// Player kinds: what a player reads and what it does with what it reads. The arrangement root
// reads the arrangement's parts and creates a player for each part that sounds; a group player
// does the same for the members of a group part; part players read packed part data; edit-slot
// players read an editor's event list. Each kind has its operation table; create_player makes
// a player from a spawn record and starts it at the locate position.

#include <cstdint>

#include "sequencer/players.h"

// Kinds (the kind byte of a spawn record).
constexpr uint8_t kKindRoot = 1;
constexpr uint8_t kKindGroup = 3;
constexpr uint8_t kKindAudioEvents = 31;
constexpr uint8_t kKindEditSlot = 32;
constexpr uint8_t kKindMidiPart = 33;
constexpr uint8_t kKindMixerPart = 34;
constexpr uint8_t kKindDrumPart = 35;
constexpr uint8_t kKindAudioPart = 36;
constexpr uint8_t kKindStylePart = 37;
constexpr uint8_t kKindGroupMember = 38;

constexpr int kMaxLocatedLoops = 12;   // repetitions a located looping part plans at most

// The operation tables: R root, G group, P part, T style part, S edit slot.
extern PlayerOps root_ops;
extern PlayerOps group_ops;
extern PlayerOps part_ops;
extern PlayerOps style_ops;
extern PlayerOps slot_ops;
void init_player_ops();

TrackPlayer* create_player(TrackPlayer* parent, PlayEvent* spawn);
int16_t start_part_player(TrackPlayer* player, PlayEvent* spawn, int32_t position);
int16_t start_list_player(TrackPlayer* player, PlayEvent* spawn, int32_t position);

PlayEvent* read_arrangement_entry(TrackPlayer* player, void* record, PlayEvent* ev);
PlayEvent* read_group_member(TrackPlayer* player, void* entry, PlayEvent* ev);
PlayEvent* read_packed_event(TrackPlayer* player, void* record, PlayEvent* ev);
PlayEvent* read_event_node(TrackPlayer* player, void* node, PlayEvent* ev);
PlayEvent* seek_packed(TrackPlayer* player, void* dataStart, PlayEvent* ev);
PlayEvent* seek_event_node(TrackPlayer* player, void* dataStart, PlayEvent* ev);
void* next_arrangement_entry(void* record);
void* next_event_node(void* node);
int16_t slot_prepare(TrackPlayer* player, int32_t position);
// A position outside [start, end) folded into it through the current arrangement's bars (the
// same place in the matching bar of the repeating range); inside, or an empty range: as is.
int32_t fold_into_play_range(int32_t position, int32_t start, int32_t end);
