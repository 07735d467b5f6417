/*
 * Keeps each group's member list and the group parts that place a group on a track. Nodes are
 * linked between the head and tail entries of the table, so adding or removing one touches only
 * its neighbours. A head whose next is null has never been set up, while an owner of -1 marks a
 * free group. Freeing a group deletes its group parts first and its member nodes after that, and
 * deleting an ordinary part can in turn empty a group and free it.
 */
#include "song/model/group_parts.h"

#include <algorithm>
#include <cstring>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

GroupNode group_heads[kGroupTableEntries];
GroupNode group_tails[kGroupTableEntries];
GroupName group_names[kGroupTableEntries];

static_assert(sizeof(GroupNode) == 32, "a member node is one record of the group member pool");

namespace {

bool valid_group(int16_t group) { return group >= 0 && group < kGroupTableEntries; }

bool group_is_empty(int16_t group) { return group_heads[group].next == &group_tails[group]; }

// Reads the successor before calling f, so f may free the node it is given, whose links are then
// cleared. It must not free the following node.
template <class F>
void for_each_member(int16_t group, F f)
{
    for (GroupNode* n = group_heads[group].next; n != nullptr && n != &group_tails[group];) {
        GroupNode* next = n->next;
        f(n);
        n = next;
    }
}

} // namespace

void init_group_table()
{
    for (int16_t g = 0; g < kGroupTableEntries; ++g) {
        GroupNode& head = group_heads[g];
        GroupNode& tail = group_tails[g];
        // An empty list is head and tail pointing at each other, which is the state group_is_empty
        // tests for.
        head = GroupNode{&tail, nullptr, kHeadSentinelStart, -1, g, nullptr};
        tail = GroupNode{nullptr, &head, kTailSentinelStart, 0, g, nullptr};
    }
}

int16_t reset_group_pool()
{
    init_group_table();
    pool_new_block(group_member_pool);
    return 1;
}

// Claims the lowest free group for the owner, or returns -1 when all 64 are taken.
int16_t alloc_group(int16_t owner)
{
    for (int16_t g = 0; g < kGroupTableEntries; ++g) {
        // a table never set up reads as all free
        if (group_heads[g].next == nullptr) init_group_table();
        if (group_heads[g].owner_or_count == -1) {
            group_heads[g].owner_or_count = owner;
            return g;
        }
    }
    return -1;
}

GroupNode* alloc_group_member()
{
    void* record = pool_alloc(group_member_pool);
    // The pool's dummy record becomes null here, so callers have a single failure test.
    if (is_dummy(record)) return nullptr;
    auto* node = static_cast<GroupNode*>(record);
    *node = GroupNode{};
    return node;
}

void free_group_member(GroupNode* node)
{
    if (node == nullptr) return;
    // Each neighbour is tested, so a node that was never linked into a list can be freed too.
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    push_free_record(group_member_pool, node);
}

GroupNode* append_group_member(int16_t group, TrackRecord* part, int32_t offset)
{
    if (!valid_group(group) || part == nullptr) return nullptr;
    GroupNode* node = alloc_group_member();
    if (node == nullptr) return nullptr;
    // Needs a table that is set up, because tail.prev is followed without a test; in an empty
    // group it is the head. Linking before the tail keeps members in the order they were added.
    GroupNode& tail = group_tails[group];
    node->offset = offset;
    node->part = part;
    node->next = &tail;
    node->prev = tail.prev;
    tail.prev->next = node;
    tail.prev = node;
    return node;
}

int32_t group_length(int16_t group)
{
    if (!valid_group(group) || group_heads[group].next == nullptr) return 0;
    // The furthest member end counts, not the sum of lengths: members at offsets 0 and 960, each
    // 1920 long, give 2880. Adding in 64 bits avoids overflow before the result is capped.
    int64_t length = 0;
    for_each_member(group, [&](GroupNode* n) {
        if (n->part != nullptr) length = std::max(length, int64_t{n->offset} + n->part->length);
    });
    return static_cast<int32_t>(std::min<int64_t>(length, kTailSentinelStart));
}

bool group_has_member(int16_t group, const TrackRecord* part)
{
    if (!valid_group(group) || group_heads[group].next == nullptr) return false;
    bool found = false;
    for_each_member(group, [&](GroupNode* n) { found = found || n->part == part; });
    return found;
}

int16_t create_group_part(int32_t position, int16_t group, int16_t arrangement, int16_t track, bool make_room)
{
    if (!valid_group(group) || head_of_arrangement(arrangement) == nullptr) return 0;
    const int32_t length = group_length(group);
    // A group without length cannot be placed. It is freed together with any group parts that
    // still refer to it, and the call reports 0.
    if (length == 0) {
        free_group(group);
        arrangement_link.redraw(arrangement, kRedrawGroups, nullptr);
        return 0;
    }
    if (make_room) {
        if (TrackRecord* there = find_part_at(position, track, arrangement)) {
            // The new part takes the start of the part found there, not the requested position:
            // asking for 1000 inside a part that starts at 960 places the group at 960.
            position = there->start;
            shift_track_parts(there, length);
        }
    }
    TrackRecord* r = alloc_track();
    if (r == nullptr) return 0;
    // The track's record supplies the settings. Its links, data and extensions must then be
    // cleared, or the new part would point at storage belonging to the track.
    if (TrackRecord* t = get_track(track, arrangement)) *r = *t;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->data = nullptr;
    r->last_block = nullptr;
    r->extensions = nullptr;
    r->start = position;
    r->length = length;
    r->flags = kRecordGroupPart;
    r->track_class = kTrackClassGroup;
    r->pan = -1;
    std::memset(r->name, 0, kTrackNameBytes);
    // Copying stops one byte short of the zeroed field, so the name ends in a zero even when the
    // group's own name fills all its bytes.
    std::memcpy(r->name, group_names[group].name, std::min<size_t>(kGroupNameBytes, kTrackNameBytes - 1));
    r->group = group;
    if (!set_part_track(r, arrangement, track, position)) {
        free_track_record(r);
        return 0;
    }
    restart_part_playback(r);
    return 1;
}

// With del false this is only a query that stops at the first match; with del true it removes the
// group's parts from all arrangements.
bool delete_group_parts(int16_t group, bool del)
{
    bool exists = false;
    for (int16_t a = 0; a < kArrangements; ++a) {
        if (head_of_arrangement(a) == nullptr) continue;
        for (TrackRecord* p = first_part(a); p != nullptr && p->next != nullptr;) {
            TrackRecord* next = p->next;
            if (is_group_record(p) && p->group == group) {
                exists = true;
                if (!del) return true;
                delete_part(p, a);
            }
            p = next;
        }
    }
    return exists;
}

void free_group(int16_t group)
{
    if (!valid_group(group) || group_heads[group].next == nullptr) return;
    // Marking the group free first makes drop_group_member_refs skip it should that run while the
    // parts are being deleted.
    group_heads[group].owner_or_count = -1;
    delete_group_parts(group, true);
    for_each_member(group, [](GroupNode* n) { free_group_member(n); });
}

void free_arrangement_groups(int16_t arrangement)
{
    for (int16_t g = 0; g < kGroupTableEntries; ++g)
        if (group_heads[g].next != nullptr && group_heads[g].owner_or_count == arrangement) free_group(g);
}

int16_t free_group_if_empty(int16_t group)
{
    if (valid_group(group) && group_heads[group].next != nullptr && group_is_empty(group)) {
        // The owner is read before free_group overwrites it with -1, since the redraw needs it.
        const int16_t owner = group_heads[group].owner_or_count;
        free_group(group);
        arrangement_link.redraw(owner, kRedrawGroups, nullptr);
    }
    return 1;
}

// Takes a part out of the groups owned by the arrangement. With users nonzero, a different owner
// of the shared data replaces it in the node, so the group keeps its member and offset.
void drop_group_member_refs(TrackRecord* part, int16_t arrangement, int16_t users)
{
    for (int16_t g = 0; g < kGroupTableEntries; ++g) {
        if (group_heads[g].next == nullptr || group_heads[g].owner_or_count != arrangement) continue;
        bool removed = false;
        for_each_member(g, [&](GroupNode* n) {
            if (n->part != part) return;
            if (users != 0) {
                // another part that still uses the data stands in for the deleted one
                TrackRecord* owner = shared_data_owner(part);
                if (owner != nullptr && owner != part) {
                    n->part = owner;
                    return;
                }
            }
            arrangement_link.remove_member_player(n);
            free_group_member(n);
            removed = true;
        });
        // Done after the walk, because freeing the group takes its list apart.
        if (removed) free_group_if_empty(g);
    }
}
