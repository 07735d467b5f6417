#pragma once
// Keeping the players in step with song edits. Parts are added, moved, muted, deleted and
// rewritten while the song plays: a removed or rewritten part stops sounding, a part that now
// sounds at the fill horizon gets a player that chases into it, and a reopened edit slot
// restarts its player.
//
// Threads: everything here runs on the user-interface thread while the timer thread keeps
// filling and sending. While the clock runs a player is never unlinked here: it is marked
// (exhausted, muted, idle) and the timer thread takes it out at its next fill step. The walks
// take no lock; they start again from the first player when the timer thread removed a player
// meanwhile (the list-changed flag) or the player they were to visit next is being removed.

#include <cstdint>

#include "sequencer/players.h"
#include "song/model/records.h"

struct GroupNode;

// remove_part_players modes.
constexpr int16_t kRemoveGroupMember = 1;   // the member players of a part inside a group
constexpr int16_t kRemovePart = 2;          // every part player of a part
constexpr int16_t kRemoveGroup = 3;         // the group player of a group part
constexpr int16_t kRemoveByData = 4;        // the players reading a part's data
constexpr int16_t kRemoveMember = 5;        // the part players of a part (in a group)

int16_t rebuild_players();
int16_t sync_players_to_arrangement(int16_t arrangement);
TrackPlayer* create_part_player(TrackRecord* part, TrackRecord* group, int32_t a);
TrackPlayer* start_part_player_at(TrackRecord* part, int32_t position, TrackRecord* group);
TrackPlayer* start_group_player_at(TrackRecord* group, GroupNode* first, int32_t position);
void start_part_or_group_at(int32_t position, TrackRecord* part, TrackRecord* group);
void audition_part_ahead(TrackRecord* part);
int16_t has_no_live_player(const TrackRecord* part, const TrackRecord* group);
int16_t part_has_player(const TrackRecord* part);
int16_t part_needs_player(const TrackRecord* part, const TrackRecord* group);
// p: the part, or for kRemoveByData its data.
int16_t remove_part_players(void* p, TrackRecord* group, int16_t mode);
int16_t remove_players_of_part(TrackRecord* part);
int16_t remove_group_player(TrackRecord* group);
int16_t remove_member_players(TrackRecord* part, TrackRecord* group);
TrackPlayer* stop_part_players(PackedEvent* data);
int16_t stop_cycle_part_players(TrackRecord* part);
int16_t unlink_group_entry(GroupNode* entry);
TrackRecord* get_root_read_entry();
TrackRecord* get_cycle_root_read_entry();
int32_t set_root_read_entry(TrackRecord* part);
void mute_slot_player(int16_t slot);
void unmute_slot_player(int16_t slot);
// The slot's sounding notes end at once: its players' pending output is pulled to the output
// clock (note-offs kept, notes not yet sounding dropped, controllers reset); with the clock
// stopped it is sent here, else by the timer thread's next pass. The players read on.
void release_slot_notes(int16_t slot);
void reseek_slot_cycle_start(int16_t slot, int32_t a);
void restart_slot_player(int16_t slot);
// The edit slot's player (slots 0-31), or null.
TrackPlayer* slot_track_player(int16_t slot);

// Fills the song model's link entries that reach these operations.
void install_live_edit_links();
