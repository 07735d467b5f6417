/*
 * Turns song data into players and lets them find their place. create_player picks an operation
 * table by kind, fills in the player, runs the table's start step and inserts the player in its
 * list. Roots and groups start by walking their entries and creating child players through
 * create_player again; parts, styles and edit slots seek into their events. Readers turn one
 * record into a PlayEvent, and the seekers leave readPos and nextEventPos for the next read. The
 * kPlayerFilling flag runs through all of it: a filling player queues its settings, while a
 * located one sends them at once.
 */
#include "sequencer/player_kinds.h"

#include <algorithm>
#include <cstring>

#include "sequencer/engine_steps.h"
#include "sequencer/hangers.h"
#include "sequencer/sequencer_state.h"
#include "song/time/bar_position.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/tempo_map.h"

// init_player_ops fills all five tables together, so create_player can test root_ops.read alone to
// learn whether any of them is ready.
PlayerOps root_ops{};
PlayerOps group_ops{};
PlayerOps part_ops{};
PlayerOps style_ops{};
PlayerOps slot_ops{};

namespace {

// TrackRecord bits the players test.
constexpr uint8_t kNoGroupPlayer = 0x2C;      // flags: stopped, in an edit slot, muted
constexpr uint8_t kNoPartPlayer = 0x28;       // flags: stopped, muted
constexpr uint8_t kNoMemberPlayer = 0x20;     // flags: muted
constexpr uint8_t kPlaysInSlot = 0x04;        // flags: its events play through an edit slot
constexpr uint8_t kHiddenCopy = 0x09;         // undo_flags: a backup or a new copy
constexpr uint8_t kLoopingPart = 0x20;        // flags69
// Clears bits 6, 7 and 12 (0x0040, 0x0080, 0x1000) of the parent's flags; the rest pass to a part
// or style child, so both must agree on what the other bits mean.
constexpr int16_t kInheritMask = static_cast<int16_t>(0xEF3F);
constexpr int16_t kMemberClears = 0x2000;

// The return value tells start_part_player whether a prepare step may have placed readPos already;
// 0 means it must seek from dataStart.
int16_t ops_prepare_none(TrackPlayer*, int32_t) { return 0; }
int16_t ops_prepare_one(TrackPlayer*, int32_t) { return 1; }
int16_t ops_no_filter(PlayEvent*, TrackPlayer*) { return 1; }
void ops_no_send_chase(TrackPlayer*, int32_t) {}
void ops_never_called() {}

int16_t ops_emit_child(TrackPlayer* player, PlayEvent* ev) { return create_player(player, ev) != nullptr ? 1 : 0; }
void ops_spawn_child(TrackPlayer* player, PlayEvent* ev) { create_player(player, ev); }
void* ops_next_packed(void* record) { return next_packed_event(static_cast<PackedEvent*>(record)); }
void* ops_next_member(void* entry) { return entry != nullptr ? static_cast<GroupNode*>(entry)->next : nullptr; }

bool being_filled(const TrackPlayer* p) { return (p->flags & kPlayerFilling) != 0; }
bool is_hidden_copy(const TrackRecord* r) { return (r->undo_flags & kHiddenCopy) != 0; }
// False while filling, because the output then has to be queued with a time instead of being sent
// at once.
bool chase_applies_to(const TrackPlayer* p) { return chase_on() && (p->flags & (kPlayerFilling | kPlayerNoSettings)) == 0; }
bool is_part_entry(const TrackRecord* r) { return r->part_back != nullptr; }

bool has_prepare_step(const TrackPlayer* p) { return (p->ops->flags & kOpsNoPrepare) == 0; }

// The edit slot's player that plays the part's events, or null.
TrackPlayer* slot_player_of(const TrackRecord* part)
{
    // The record whose next is null is the list's tail, so the loop ends before testing it as a
    // player.
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        if (p->kind == kKindEditSlot && p->slot == static_cast<int8_t>(part->edit_slot)) return p;
    return nullptr;
}

// Initial track settings of a new part player.
void give_part_settings(TrackPlayer* player, TrackRecord* part, int32_t refPos)
{
    // The player's flags must be final before this runs. With chase off, a located part gets its
    // settings only when the position is exactly its start: for a start of 3840, a position of
    // 3840 sends them and 3841 does not.
    if (being_filled(player)) {
        queue_part_settings(player, part);
    } else if ((player->flags & kPlayerNoSettings) == 0 && (chase_on() || refPos == part->start)) {
        send_part_settings(player, part, refPos, true);
    }
}

// Moves base to the spawn position, which for a located loop is the start of the repetition being
// played, not the start of the part. Call it after flags are assigned, or kPlayerLoops is lost.
void set_loop(TrackPlayer* player, const PlayEvent* spawn)
{
    if ((spawn->eventFlags & kEventLoops) == 0) return;
    player->flags |= kPlayerLoops;
    player->base = spawn->position;
    player->loopsLeft = spawn->spare;
}

// The continuation record of the event at r, behind the time record of a time-locked part.
PackedEvent* continuation_of(PackedEvent* r, const TrackRecord* part)
{
    PackedEvent* c = packed_next(r);
    if (c != nullptr && part != nullptr && is_time_locked(part)) c = packed_next(c);
    return c;
}

// Copied with memcpy because a four-byte value at offset 2 of a record need not be aligned for a
// direct read.
uint32_t packed_value_word(const PackedEvent* c)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(c) + 2, 4);
    return v;
}

// A block can begin with continuations of an event in the block before it; those cannot be read
// alone, so they are passed over. Null means that the block holds nothing else.
PackedEvent* first_event_of_block(EventBlock* block)
{
    auto* r = reinterpret_cast<PackedEvent*>(block->payload);
    for (int i = 0; i < kEventsPerBlock; ++i, ++r)
        if (!is_continuation(*r)) return r;
    return nullptr;
}

}  // namespace

// The initialisers are positional and several neighbours share a signature, so a swapped pair such
// as read and seek would still compile. The part, style and slot tables have no spawnAtStart; that
// is sound only because they use start_part_player, which never calls it.
void init_player_ops()
{
    root_ops = PlayerOps{ops_prepare_none, read_arrangement_entry, read_arrangement_entry, ops_no_filter, ops_emit_child,
                         start_list_player, next_arrangement_entry, ops_never_called, chase_passed_part,
                         chase_track_settings, ops_never_called, ops_spawn_child, 1};
    group_ops = PlayerOps{ops_prepare_one, read_group_member, read_group_member, ops_no_filter, ops_emit_child,
                          start_list_player, ops_next_member, ops_never_called, chase_passed_part,
                          ops_no_send_chase, ops_never_called, ops_spawn_child, 2};
    part_ops = PlayerOps{ops_prepare_none, read_packed_event, seek_packed, transform_event, queue_event,
                         start_part_player, ops_next_packed, ops_never_called, seek_packed_with_chase,
                         send_chase_state, ops_never_called, nullptr, 1};
    style_ops = PlayerOps{style_prepare, read_packed_event, seek_packed, transform_event, queue_event,
                          start_part_player, ops_next_packed, ops_never_called, seek_packed_with_chase,
                          send_chase_state, ops_never_called, nullptr, 0};
    slot_ops = PlayerOps{slot_prepare, read_event_node, seek_event_node, transform_event, queue_event,
                         start_part_player, next_event_node, ops_never_called, seek_nodes_with_chase,
                         send_chase_state, ops_never_called, nullptr, 0};
}

// Returns null both for children that need no player and when alloc_player has none left, so
// callers must accept null. The start step runs before insert_player, so the children of a root or
// group are inserted ahead of their parent.
TrackPlayer* create_player(TrackPlayer* parent, PlayEvent* spawn)
{
    if (root_ops.read == nullptr) init_player_ops();
    // For an edit slot the object is an EventNode, so q must not be used in that case; it casts
    // the object again.
    auto* q = static_cast<TrackRecord*>(spawn->object);
    const uint8_t kind = spawn->kind;
    const bool explicitStart = (spawn->eventFlags & kEventExplicitStart) != 0;

    // Which children get no player at all.
    switch (kind) {
    case kKindRoot: break;
    case kKindGroup:
        if (q == nullptr || (q->flags & kNoGroupPlayer) != 0 || is_hidden_copy(q)) return nullptr;
        break;
    case kKindEditSlot: {
        auto* head = static_cast<EventNode*>(spawn->object);
        if (head == nullptr || head->part == nullptr || head->part->track_class == kTrackClassAudio) return nullptr;
        break;
    }
    case kKindMidiPart:
    case kKindMixerPart:
    case kKindDrumPart:
        if (q == nullptr) return nullptr;
        // The slot branch needs the 0x04 bit as well as a reason to refuse the part. Flags 0x0C
        // qualify, since 0x0C & 0x28 is 0x08; with 0x04 alone and no copy mark the part gets its
        // own player.
        if ((q->flags & kNoPartPlayer) != 0 || is_hidden_copy(q)) {
            // The part's events play through its edit slot's player: only its settings are given.
            if ((q->flags & kPlaysInSlot) != 0 && (parent->flags & kPlayerAbsolute) == 0) {
                if (TrackPlayer* slotPlayer = slot_player_of(q)) {
                    // The slot player takes on this part along with its settings; read_event_node
                    // changes it again at the next node that names a part.
                    slotPlayer->part = q;
                    if (being_filled(parent))
                        queue_part_settings(slotPlayer, q);
                    else
                        send_part_settings(slotPlayer, q, spawn->refPos, true);
                }
            }
            return nullptr;
        }
        break;
    case kKindStylePart:
        if (q == nullptr || (q->flags & kNoPartPlayer) != 0 || is_hidden_copy(q)) return nullptr;
        break;
    case kKindGroupMember:
        if (q == nullptr || (q->flags & kNoMemberPlayer) != 0 || is_hidden_copy(q)) return nullptr;
        // Positions are absolute here, as start_list_player has added the group's base. In a group
        // from 3840 to 5760, a member at 5760 gives min(its end, 5760) = 5760 and gets no player;
        // a member of zero length fails the same test.
        if (spawn->position >= std::min(clamp_position(int64_t{spawn->position} + spawn->length), parent->endPos))
            return nullptr;
        break;
    default: return nullptr;   // audio parts and unknown kinds
    }

    TrackPlayer* player = alloc_player();
    if (player == nullptr) return nullptr;
    player->nextDue = kNever;
    player->bankCopy = player->programCopy = -1;
    player->kind = kind;

    switch (kind) {
    case kKindRoot:
        player->ops = &root_ops;
        player->endPos = kNever;
        player->parent = parent;
        player->dataStart = player->readPos = q;
        player->part = q;
        player->order = kRootOrder;
        // The root is created with the list head as its parent. Every other kind copies
        // parent->listHead, so the whole tree shares this one head.
        player->listHead = parent;
        player->base = explicitStart ? spawn->position : 0;
        player->flags = (spawn->eventFlags & kEventNoSettings) != 0 ? kPlayerListPlaying | kPlayerNoSettings
                                                                     : kPlayerListPlaying;
        break;
    case kKindGroup: {
        player->ops = &group_ops;
        player->part = q;
        // An index outside the table gives a null first entry; start_list_player then skips its
        // walk and the group has no children.
        GroupNode* first = q->group >= 0 && q->group < kGroupTableEntries ? group_heads[q->group].next : nullptr;
        player->dataStart = player->readPos = first;
        if (explicitStart) {
            player->base = spawn->position;
            player->endPos = clamp_position(int64_t{spawn->position} + q->length);
        } else {
            // Filling passes down with the parent's flags, and start_list_player depends on it. An
            // explicitly started group keeps the flags alloc_player left.
            player->flags = static_cast<int16_t>((parent->flags & ~kPlayerListPlaying) | kPlayerIdle);
            player->base = q->start;
            player->endPos = clamp_position(int64_t{q->start} + q->length);
        }
        player->parent = parent;
        player->listHead = parent->listHead;
        player->order = static_cast<int16_t>(kGroupOrderBase + q->track_number);
        // set_loop comes first because the end is measured from the base it moves. A looping group
        // ends by the length of its contents, not of its record: base 7680 with contents of 3840
        // ends at 11520.
        if ((spawn->eventFlags & kEventLoops) != 0) {
            set_loop(player, spawn);
            player->endPos = clamp_position(int64_t{player->base} + group_length(q->group));
        }
        break;
    }
    case kKindEditSlot: {
        auto* head = static_cast<EventNode*>(spawn->object);
        TrackRecord* owner = head->part;
        player->ops = &slot_ops;
        player->part = owner;
        player->listHead = parent->listHead;
        player->parent = parent;
        player->endPos = kNever;
        player->delay = owner->delay;
        player->slot = static_cast<int8_t>(spawn->slot);
        player->dataStart = head;
        // Reading starts behind the head sentinel. cycleReadPos is where the take loop resumes
        // after a wrap, until a seek with a play range moves it to the range's start.
        player->readPos = player->cycleReadPos = head->next;
        player->order = static_cast<int16_t>(kPartOrderBase + owner->track_number);
        player->flags = kPlayerListPlaying;
        attach_slot_player(player);
        break;
    }
    case kKindStylePart:
        player->ops = &style_ops;
        player->endPos = spawn->end;
        player->base = q->start;
        if (explicitStart)
            player->base = spawn->position;
        else
            player->flags = static_cast<int16_t>(parent->flags & kInheritMask);
        player->part = q;
        player->dataStart = player->readPos = q->data;
        player->parent = parent;
        player->order = static_cast<int16_t>(kPartOrderBase + q->track_number);
        player->delay = q->delay;
        player->listHead = parent->listHead;
        set_loop(player, spawn);
        player->flags |= kPlayerPart;
        // Stricter than give_part_settings: with chase off, a located style gets no settings even
        // when the position is exactly its start.
        if (being_filled(player))
            queue_part_settings(player, q);
        else if (chase_on() && (player->flags & kPlayerNoSettings) == 0)
            send_part_settings(player, q, spawn->refPos, true);
        break;
    default: {   // part players
        if (kind == kKindGroupMember) {
            // A member is cut at the end of its group: one at 4800 with length 1920 in a group
            // ending at 5760 stops at 5760, not at 6720.
            player->endPos = std::min(clamp_position(int64_t{spawn->position} + spawn->length), parent->endPos);
            player->base = spawn->position;
        } else {
            player->endPos = spawn->end;
            player->base = q->start;
        }
        // This assignment replaces the whole flag word, so it has to come before
        // give_part_settings, which tests the filling bit, and before set_loop, which adds to the
        // flags.
        if (explicitStart)
            player->base = spawn->position;
        else
            player->flags = static_cast<int16_t>(parent->flags & kInheritMask);
        player->ops = &part_ops;
        player->part = q;
        player->dataStart = player->readPos = q->data;
        player->parent = parent;
        give_part_settings(player, q, spawn->refPos);
        player->order = static_cast<int16_t>(kPartOrderBase + q->track_number);
        player->delay = q->delay;
        player->listHead = parent->listHead;
        set_loop(player, spawn);
        // Done last, so that the inherited 0x2000 bit is really gone. A member also does not get
        // kPlayerPart, which marks parts that stand in the arrangement themselves.
        if (kind == kKindGroupMember)
            player->flags = static_cast<int16_t>(player->flags & ~kMemberClears);
        else
            player->flags |= kPlayerPart;
        break;
    }
    }

    // Under a filling parent the child begins at its own base; otherwise it begins at the located
    // position, which may lie inside it.
    const int32_t a = being_filled(parent) ? player->base : spawn->refPos;
    player->ops->start(player, spawn, a);
    insert_player(player);
    return player;
}

int16_t start_part_player(TrackPlayer* player, PlayEvent* spawn, int32_t a)
{
    void* p = player->dataStart;
    if (!being_filled(player) && chase_on()) init_chase_buffer(player);
    // The pre-seek flag serves one start only and is cleared as soon as it is used. The position
    // it supplies matters just for the plain seek, since seekChase is given no start record.
    if (has_prepare_step(player) && player->ops->prepare(player, a) != 0 && (player->flags & kPlayerPreSeeked) != 0) {
        p = player->readPos;
        player->flags = static_cast<int16_t>(player->flags & ~kPlayerPreSeeked);
    }
    // The seekers expect a position relative to the player's base: locating to 5000 in a part
    // based at 3840 seeks 1160. This overwrites the caller's event, so callers must save the
    // absolute position first.
    spawn->position = a - player->base;
    if (chase_on())
        player->ops->seekChase(player, spawn, a);
    else
        player->ops->seek(player, p, spawn);
    if (chase_applies_to(player)) {
        player->ops->sendChase(player, a);
        // kDefaultPlayOptions leaves bit 3 clear, so with those defaults this step is skipped.
        if ((play_options.flags & 0x8) != 0) chase_data_entry(player, a);
    }
    return 1;
}

// Walks the entries up to position a, creates players for those that sound there and leaves
// readPos at the first entry after a, or at the tail.
int16_t start_list_player(TrackPlayer* player, PlayEvent*, int32_t a)
{
    void* b = player->dataStart;
    if (!being_filled(player) && chase_on()) init_chase_buffer(player);
    while (b != nullptr) {
        PlayEvent ev{};
        if (player->ops->read(player, b, &ev) == nullptr) break;
        if ((ev.eventFlags & kEventSkip) != 0) {
            player->nextEventPos = ev.position;
        } else {
            if (chase_applies_to(player)) player->ops->seekChase(player, &ev, a);
            if (ev.kind == kKindGroupMember) {
                // read_group_member gives an offset and no end; both become absolute here, before
                // the comparisons with a. The 64-bit sum is clamped so that a far position cannot
                // overflow.
                ev.position = clamp_position(int64_t{ev.position} + player->base);
                ev.end = clamp_position(int64_t{ev.position} + ev.length);
            }
            // Saved before the spawn, because start_part_player rewrites ev.position; the stop
            // test below relies on this copy.
            player->nextEventPos = ev.position;
            ev.refPos = a;
            if (being_filled(player)) {
                // No end test here: under a filling parent a is the player's own base, so this
                // picks up the entries at the very start and leaves the later ones to readPos.
                if (a >= ev.position) player->ops->spawnAtStart(player, &ev);
            } else if (a >= ev.position && a < ev.end) {
                // For a start of 3840, a length of 1920 and a = 8000, the position steps to 5760
                // and 7680, and the end becomes 9600. Without the length test a loop of zero
                // length would never leave the inner while.
                if ((ev.eventFlags & kEventLoops) != 0 && ev.length > 0) {
                    // A located loop starts at the repetition that holds the position.
                    while (int64_t{ev.position} + ev.length <= a) ev.position += ev.length;
                    ev.end = ev.position + ev.length;
                }
                player->ops->spawnAtStart(player, &ev);
            }
        }
        // Stops before advancing, so an entry later than a stays at readPos for the fill. An entry
        // exactly at a has been spawned and is passed.
        if (a < player->nextEventPos) break;
        // The chains end in two ways: next_arrangement_entry returns the tail itself again, while
        // ops_next_member returns null there.
        void* next = player->ops->advance(b);
        if (next == b) break;   // the chain's last record
        b = next;
    }
    if (chase_applies_to(player)) player->ops->sendChase(player, a);
    if (has_prepare_step(player)) player->ops->prepare(player, a);
    player->readPos = b;
    return 1;
}

// Null means the tail and ends a walk. A record that is no part comes back with kEventSkip
// instead, so the walk steps over it.
PlayEvent* read_arrangement_entry(TrackPlayer* player, void* record, PlayEvent* ev)
{
    ev->eventFlags = static_cast<uint8_t>(ev->eventFlags & ~(kEventSkip | kEventLoops));
    auto* r = static_cast<TrackRecord*>(record);
    if (r == nullptr || r->next == nullptr) {
        ev->eventFlags |= kEventSkip;
        return nullptr;
    }
    ev->object = r;
    ev->position = r->start;
    ev->length = r->length;
    // The head sentinel and the tracks before the parts name no child.
    if (!is_part_entry(r)) {
        ev->eventFlags |= kEventSkip;
        ev->kind = 0;
        return ev;
    }
    // The group test comes first, so a record flagged as a group part plays as a group whatever
    // its class. Audio parts are reported too, although create_player refuses them, so that the
    // list still moves past them.
    if (r->track_class == kTrackClassGroup || (r->flags & kRecordGroupPart) != 0)
        ev->kind = kKindGroup;
    else if (r->track_class == kTrackClassDeviceMixer)
        ev->kind = kKindMixerPart;
    else if (r->track_class == kTrackClassDrum)
        ev->kind = kKindDrumPart;
    else if (r->track_class == kTrackClassAudio)
        ev->kind = kKindAudioPart;
    else
        ev->kind = kKindMidiPart;
    if ((r->flags69 & kLoopingPart) != 0) {
        ev->eventFlags |= kEventLoops;
        ev->spare = 255;
        // When locating, the end spans many repetitions so that start_list_player accepts a
        // position in a later one and then narrows it down; while filling, one repetition is
        // enough.
        const int64_t repetitions = being_filled(player) ? 1 : kMaxLocatedLoops;
        ev->end = clamp_position(int64_t{r->start} + repetitions * r->length);
    } else {
        ev->end = clamp_position(int64_t{r->start} + r->length);
    }
    return ev;
}

// Hidden copies are passed over only when stepping from part to part. The step from the tracks to
// the first part can land on one, which create_player then refuses. The tail returns itself.
void* next_arrangement_entry(void* record)
{
    auto* r = static_cast<TrackRecord*>(record);
    if (r == nullptr || r->next == nullptr) return r;
    TrackRecord* n = r->next;
    if (is_part_entry(r)) {
        while (n->next != nullptr && is_hidden_copy(n)) n = n->next;
    } else {
        while (n->next != nullptr && !is_part_entry(n)) n = n->next;
    }
    return n;
}

// An entry without a part ends the walk just as the tail does. The length is read from the part
// each time, so a changed part length takes effect at the next read.
PlayEvent* read_group_member(TrackPlayer*, void* entry, PlayEvent* ev)
{
    ev->eventFlags = static_cast<uint8_t>(ev->eventFlags & ~(kEventSkip | kEventLoops));
    auto* g = static_cast<GroupNode*>(entry);
    if (g == nullptr || g->next == nullptr || g->part == nullptr) {
        ev->eventFlags |= kEventSkip;
        return nullptr;
    }
    ev->kind = kKindGroupMember;
    ev->object = g->part;
    ev->position = g->offset;
    ev->length = g->part->length;
    return ev;
}

// Positions are relative to the part. Null stands for the end of the data, and also for a value
// event whose part fails hanger_valid.
PlayEvent* read_packed_event(TrackPlayer* player, void* record, PlayEvent* ev)
{
    auto* r = static_cast<PackedEvent*>(record);
    if (r == nullptr) return nullptr;
    const int32_t position = packed_position(*r);
    if (position == kEndOfPart) return nullptr;
    const TrackRecord* part = player->part;
    ev->position = position;
    ev->status = r->status;
    ev->data1 = r->data1;
    ev->data2 = r->data2 & 0x7F;
    ev->end = 0;
    ev->object = nullptr;
    ev->kind = kKindPlainEvent;
    ev->eventFlags = 0;
    const uint8_t status = r->status;
    if (status >= kKindValueFirst && status <= kKindValueLast) {
        if (!hanger_valid(part)) return nullptr;
        // A value event is spread over two records: the parameter comes from the first and the
        // value from its continuation, or 0 if there is none.
        ev->paramIndex = static_cast<int16_t>(hanger_packed_parameter(part, r));
        PackedEvent* value = continuation_of(r, part);
        ev->length = value != nullptr ? hanger_packed_value(part, value) : 0;
        return ev;
    }
    if ((status & 0x80) == 0) return ev;
    PackedEvent* c = continuation_of(r, part);
    if (c == nullptr || !is_continuation(*c)) return ev;   // damaged data: the event stands alone
    if (status <= 0x9F) {
        ev->eventFlags |= kEventHasLength;
        ev->aux = c->position[0] & 0x7F;
        // The length is stored low byte first: bytes 0x80 and 0x07 give 0x0780, or 1920 ticks.
        ev->length = c->position[1] | (c->position[2] << 8);
        ev->end = position + ev->length;
        if (status == 0x80) {   // an audio event: its id and segment bits in the value record
            ev->eventFlags = static_cast<uint8_t>(ev->eventFlags & ~kEventHasLength);
            PackedEvent* v = packed_next(c);
            if (v != nullptr && is_continuation(*v)) {
                const uint32_t word = packed_value_word(v);
                // The object field carries a number here and must not be dereferenced. A word of
                // 0x30000012 gives object 0x12 and extra 3, the top four bits.
                ev->object = reinterpret_cast<void*>(static_cast<uintptr_t>(word & 0xFFFF));
                ev->extra = static_cast<int16_t>((word >> 16) >> 12);
            }
        }
    } else if (status == 0xF0) {
        // Points into the part's own records without copying them, so the event is valid only as
        // long as that data stays in place.
        ev->object = c;
    }
    return ev;
}

PlayEvent* seek_packed(TrackPlayer* player, void* dataStart, PlayEvent* ev)
{
    auto* start = static_cast<PackedEvent*>(dataStart);
    const int32_t target = ev->position;
    PackedEvent* from = start;
    if (start != nullptr) {
        // Coarse step over whole blocks: stop at the block before the first block whose first
        // event lies at or after the target.
        EventBlock* block = block_of_record(start);
        // With blocks whose first events lie at 0, 960 and 1920, a target of 1500 starts the fine
        // search at 960. A block starting exactly at the target also stops the step, because the
        // block before it may end with events at the same position.
        for (EventBlock* b = block->forward; b != nullptr && b != &dummy_block; b = b->forward) {
            PackedEvent* first = first_event_of_block(b);
            if (first == nullptr || first->data1 == kForwardLinkMark) {
                from = start;   // a block that starts with a link: search from the start
                break;
            }
            if (is_end_record(*first) || packed_position(*first) >= target) break;
            from = first;
        }
    }
    PackedEvent* r = from;
    while (r != nullptr && !is_end_record(*r) && packed_position(*r) < target) r = next_packed_event(r);
    if (r == nullptr || is_end_record(*r)) {
        player->flags |= kPlayerExhausted;
        // A player with something still pending is not idled, even though it has no more events to
        // read.
        if (player->pending == nullptr) player->flags |= kPlayerIdle;
        player->nextEventPos = kNever;
    } else {
        // nextEventPos is absolute and includes the track delay: an event at 1160 with base 3840
        // and delay 10 gives 5010.
        player->nextEventPos = packed_position(*r) + player->base + player->delay;
    }
    player->readPos = r;
    return ev;
}

PlayEvent* read_event_node(TrackPlayer* player, void* record, PlayEvent* ev)
{
    auto* node = static_cast<EventNode*>(record);
    if (node != nullptr && node->prev == nullptr) node = node->next;   // the head sentinel
    if (node == nullptr || node->next == nullptr) return nullptr;
    ev->eventFlags = 0;
    // Deleted or hidden nodes are still returned, marked as skipped, because null would end the
    // reading.
    if ((node->flags & (kNodeDeletedPlaying | kNodeHidden)) != 0) ev->eventFlags |= kEventSkip;
    ev->position = node->position;
    ev->status = node->status;
    ev->data1 = node->data1;
    ev->data2 = node->data2;
    ev->port = node->data3;
    ev->end = 0;
    ev->object = nullptr;
    ev->kind = kKindNodeEvent;
    // One slot can hold events of several parts, so the node's part becomes the player's part
    // before the value lookup below uses it. Nodes without a part keep the last one.
    if (node->part != nullptr) {
        player->part = node->part;
        player->delay = node->part->delay;
    }
    const uint8_t status = node->status;
    if (status >= kKindValueFirst && status <= kKindValueLast) {
        if (!hanger_valid(player->part)) return nullptr;
        ev->paramIndex = static_cast<int16_t>(hanger_node_parameter(player->part, node));
        ev->length = hanger_node_value(player->part, node);
    } else if (status >= 0x80 && status <= 0x9F) {
        if (status == 0x80)
            ev->object = node->next != nullptr && (node->flags & kNodeContinues) != 0
                             ? reinterpret_cast<void*>(static_cast<uintptr_t>(node->next->length))
                             : nullptr;
        else
            ev->object = node->part;
        ev->aux = node->data3;
        ev->length = node->length;
        ev->end = node->position + node->length;
        ev->eventFlags |= kEventHasLength;
    } else if (status == 0xF0) {
        ev->object = node->long_data;
    }
    return ev;
}

// Passes over an event's continuation nodes. It can return the tail, for which read_event_node
// gives null, and at the tail it returns the same node again.
void* next_event_node(void* record)
{
    auto* node = static_cast<EventNode*>(record);
    if (node == nullptr) return nullptr;
    while (node->next != nullptr && (node->flags & kNodeContinues) != 0) node = node->next;
    return node->next != nullptr ? node->next : node;
}

PlayEvent* seek_event_node(TrackPlayer* player, void* dataStart, PlayEvent* ev)
{
    auto* head = static_cast<EventNode*>(dataStart);
    int32_t target = ev->position;
    const int slot = player->slot;
    const bool range = slot >= 0 && slot < 32 && (slot_play_range_mask.load() & (1u << slot)) != 0;
    if (!range) {
        EventNode* at = find_event_at(head, target);
        player->readPos = at;
        player->nextEventPos = at != nullptr && at->next != nullptr ? at->position + player->base + player->delay
                                                                    : kNever;
        return ev;
    }
    SlotPlayRange& r = slot_play_ranges[slot];
    // Taken off before folding, so the lead can wrap too: in a range from 3840 to 7680, target
    // 3850 with a lead of 20 becomes 3830 and folds by ticks to 7670.
    if (time_record_now().running != 0) target -= player->lead;
    const int32_t folded = fold_into_play_range(target, r.start, r.end);
    // Shifts base by what the fold removed, so event times stay absolute. Target 9600 in a range
    // from 0 to 3840 folds by ticks to 1920; base grows by 7680, and the event at 1920 is again
    // due at 9600.
    player->base += target - folded;
    EventNode* at = find_event_at(head, folded);
    player->readPos = at;
    player->cycleReadPos = find_event_at(head, r.start);
    player->nextEventPos = at != nullptr && at->next != nullptr ? at->position + player->base + player->delay : kNever;
    r.current = fold_into_play_range(r.current, r.start, r.end);
    return ev;
}

int32_t fold_into_play_range(int32_t position, int32_t start, int32_t end)
{
    const int64_t length = int64_t{end} - start;
    // An empty or reversed range returns the position unchanged, which also keeps the remainder
    // below from dividing by zero.
    if (length <= 0 || (position >= start && position < end)) return position;
    auto by_ticks = [&](int64_t p) {
        int64_t offset = (p - start) % length;
        // The remainder of a negative number is negative in C++, so a position before the range is
        // lifted back into it.
        if (offset < 0) offset += length;
        return static_cast<int32_t>(start + offset);
    };
    if (current_arrangement < 0) return by_ticks(position);
    // The same place in the bar, in the bar of the range that the bar of the position falls on
    // when the range's bars repeat: bar lengths outside the range do not shift the fold.
    const TempoMapRecord* signatures = first_signature_of(current_arrangement);
    int32_t bar = 0, firstBar = 0, lastBar = 0;
    const int32_t barStart = locate_bar(signatures, position, nullptr, &bar);
    locate_bar(signatures, start, nullptr, &firstBar);
    // The end is exclusive: an end exactly on a bar line would otherwise count one bar too many.
    locate_bar(signatures, end - 1, nullptr, &lastBar);
    const int64_t bars = int64_t{lastBar} - firstBar + 1;
    // With a range over bars 2 and 3, a position in bar 7 gives (7 - 2) % 2 = 1, the second bar of
    // the range, which is bar 3.
    int64_t k = (int64_t{bar} - firstBar) % bars;
    if (k < 0) k += bars;
    const int64_t folded =
        int64_t{bar_start(signatures, static_cast<int32_t>(firstBar + k), nullptr)} + (int64_t{position} - barStart);
    // A bar only partly in the range, or a place beyond a shorter bar: the rest by ticks.
    if (folded >= start && folded < end) return static_cast<int32_t>(folded);
    return by_ticks(folded);
}

int16_t slot_prepare(TrackPlayer* player, int32_t position)
{
    const int slot = player->slot;
    const uint32_t bit = slot >= 0 && slot < 32 ? 1u << slot : 0;
    if (multi_record_active() && current_record_slot() == slot) {
        auto* node = static_cast<EventNode*>(player->readPos);
        const int32_t limit = punch_out_on() ? time_record_now().rightLocator : kNever;
        // Only a real node that the position has already passed is marked, and with punch-out on
        // only up to the right locator. Testing both bits sets the slot's mask bit just when a
        // node is newly marked.
        if (node != nullptr && node->next != nullptr && node->prev != nullptr && position > node->position &&
            node->position <= limit && (node->flags & 0x2040) != 0x2040) {
            node->flags |= 0x2040;
            played_slots_mask.fetch_or(bit);
        }
    }
    const bool range = (slot_play_range_mask.load() & bit) != 0;
    if (!range && (player->flags & kPlayerListPlaying) != 0) return 0;
    // A slot outside 0 to 31 has no mask bit, so range is false and entry 0 is bound here without
    // being read.
    SlotPlayRange& r = slot_play_ranges[slot >= 0 && slot < 32 ? slot : 0];
    if (!range) {
    } else if (being_filled(player)) {
        auto* node = static_cast<EventNode*>(player->readPos);
        if (node == nullptr || node->next == nullptr || node->position >= r.end) {
            // Moving base by the range length places the next round behind this one: for a range
            // from 960 to 4800, base 0 becomes 3840 and the event at 960 is next due at 4800, plus
            // any delay.
            player->base += r.end - r.start;   // the take loop wraps
            player->readPos = player->cycleReadPos;
            auto* again = static_cast<EventNode*>(player->readPos);
            player->nextEventPos = again != nullptr && again->next != nullptr
                                       ? again->position + player->base + player->delay
                                       : kNever;
        }
    } else if (chase_on()) {
        PlayEvent ev{};
        // seek_event_node takes a position relative to base and may move base itself, so the
        // subtraction has to use the value from before the call.
        ev.position = position - player->base;
        seek_event_node(player, player->dataStart, &ev);
    }
    player->flags |= kPlayerPreSeeked;
    return 1;
}
