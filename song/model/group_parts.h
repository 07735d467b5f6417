#pragma once
// Groups and group parts. A group is a named set of parts, each with an offset in ticks;
// a group part (class 5, kRecordGroupPart, no data of its own) places the whole set on a
// track and plays each member at its own start + the member's offset. The song has 64
// groups, each free (owner -1) or owned by one arrangement.
//
// Each group is a doubly linked list of member nodes between a head entry and a tail entry
// of the group table; the entries have the nodes' layout, so the list needs no special case
// at its ends. Member nodes come from the group member pool.

#include <cstdint>
#include "song/model/records.h"

constexpr int kGroupTableEntries = 64;
constexpr int kGroupNameBytes = 10;

// Member node, and the layout of the table's head and tail entries.
struct GroupNode {
    GroupNode* next;          // head: first member (the tail when empty); tail: null
    GroupNode* prev;          // head: null; tail: last member (the head when empty)
    int32_t offset;           // member: ticks from the group's start; head 0x80000001, tail 0x7FFFFFFF
    int16_t owner_or_count;   // head: owner arrangement, -1 free; tail: member count (song writer)
    int16_t number;           // head and tail: group number 0..63
    TrackRecord* part;        // member: the member part
};

// A group's name record: a word kept with the song and the name (not terminated when full).
struct GroupName {
    uint32_t word;
    char name[kGroupNameBytes];
};

extern GroupNode group_heads[kGroupTableEntries];
extern GroupNode group_tails[kGroupTableEntries];
extern GroupName group_names[kGroupTableEntries];

int16_t reset_group_pool();
void init_group_table();
int16_t alloc_group(int16_t owner);
GroupNode* alloc_group_member();
void free_group_member(GroupNode* node);
// Appends a member to a group: the node, or null for a bad group or an exhausted pool.
GroupNode* append_group_member(int16_t group, TrackRecord* part, int32_t offset);
int32_t group_length(int16_t group);
int16_t create_group_part(int32_t position, int16_t group, int16_t arrangement, int16_t track, bool make_room);
bool delete_group_parts(int16_t group, bool del);
void free_group(int16_t group);
void free_arrangement_groups(int16_t arrangement);
void drop_group_member_refs(TrackRecord* part, int16_t arrangement, int16_t users);
int16_t free_group_if_empty(int16_t group);
// Whether the part is a member of the group.
bool group_has_member(int16_t group, const TrackRecord* part);
