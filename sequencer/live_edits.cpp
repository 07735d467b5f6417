// Keeping the players in step with song edits.

#include "sequencer/live_edits.h"

#include <algorithm>

#include "sequencer/chase.h"
#include "sequencer/audition.h"
#include "sequencer/engine_steps.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/parts.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

namespace {

constexpr uint8_t kEditStartAtGiven = 0x02;    // flags69: the start position counts
constexpr uint8_t kEditPartLoops = 0x20;       // flags69
constexpr uint8_t kEditNeverPlayed = 0x09;     // undo_flags: a backup or a new copy
constexpr uint8_t kEditPlayedBySlots = 0x10;   // flags94: the slot list plays the part
constexpr int32_t kEditEndMargin = 4;          // ticks of a part too few to start a player for
constexpr int32_t kEditAuditionLead = 100;

// The one spawn record of the edits.
PlayEvent edit_spawn;

// Keeps what enter_rt_lock returned and hands it back on leaving, so the scope must end on the
// thread that opened it.
class EditRtLock {
public:
    EditRtLock() : entered_(enter_rt_lock()) {}
    ~EditRtLock() { leave_rt_lock(entered_); }
    EditRtLock(const EditRtLock&) = delete;
    EditRtLock& operator=(const EditRtLock&) = delete;

private:
    int16_t entered_;
};

bool edit_clock_runs() { return time_record_now().running != 0; }
bool edit_cycle_on() { return (live_transport_block().modeFlags & kModeCycle) != 0; }
// The last node of a player list only closes it: its next is null and it is not a player. Loops
// that start at head->next stop before it.
bool edit_list_end(const TrackPlayer* p) { return p == nullptr || p->next == nullptr; }
bool edit_is_group_part(const TrackRecord* r) { return r->track_class == kTrackClassGroup || (r->flags & kRecordGroupPart) != 0; }
bool edit_is_part_kind(int16_t kind) { return kind >= kKindMidiPart && kind <= kKindGroupMember; }
bool edit_parent_plays(const TrackPlayer* p, const TrackRecord* group) { return p->parent != nullptr && p->parent->part == group; }

// The first root player of the list, or null when the list has none, which callers have to handle.
TrackPlayer* edit_root_of(TrackPlayer* head)
{
    for (TrackPlayer* p = head->next; !edit_list_end(p); p = p->next)
        if (p->kind == kKindRoot) return p;
    return nullptr;
}
TrackPlayer* edit_main_root() { return edit_root_of(current_main_head()); }
TrackPlayer* edit_cycle_head() { return &cycle_lists[cycle_state.currentCycleList].head; }

// Null for a group index outside the table and for a group whose list holds nothing but its
// closing node.
GroupNode* edit_first_member(const TrackRecord* group)
{
    if (group->group < 0 || group->group >= kGroupTableEntries) return nullptr;
    GroupNode* first = group_heads[group->group].next;
    return first != nullptr && first->next != nullptr ? first : nullptr;
}

// A member player about to read p's entry next makes its group player skip that entry.
void edit_skip_entry_of(TrackPlayer* member, const TrackRecord* p)
{
    TrackPlayer* group = member->parent;
    if (group == nullptr || group->kind != kKindGroup) return;
    auto* entry = static_cast<GroupNode*>(group->readPos);
    if (entry == nullptr || entry->next == nullptr || entry->part != p) return;
    EditRtLock lock;
    group->readPos = entry->next;
}

// More than a test: on a match some modes also move the group's read position on or mark the part
// as stopped. It is therefore called once for each player visited, and a match is then taken out.
bool edit_matches(TrackPlayer* r, void* p, const TrackRecord* group, int16_t mode)
{
    auto* part = static_cast<TrackRecord*>(p);
    switch (mode) {
    case kRemoveGroupMember: return r->kind == kKindGroupMember && r->part == part && edit_parent_plays(r, group);
    case kRemovePart:
        if (r->part != part || !edit_is_part_kind(r->kind)) return false;
        if (r->kind == kKindGroupMember) {
            // A member whose part is open in an edit slot keeps its player in this mode;
            // kRemoveGroupMember and kRemoveMember have no such exception.
            if ((part->flags & kRecordInEditSlot) != 0) return false;
            edit_skip_entry_of(r, part);
        }
        return true;
    case kRemoveGroup: return r->kind == kKindGroup && r->part == part;
    case kRemoveByData:
        // Here p is event data, not a part. Players already muted do not match, so those marked
        // earlier in the same removal are not found again when the walk restarts.
        if (r->dataStart != p || (r->flags & kPlayerMuted) != 0) return false;
        if (r->part != nullptr) r->part->flags |= kRecordStopped;
        return true;
    case kRemoveMember:
        // With no group given, the part matches under any parent.
        if (r->part != part || !edit_is_part_kind(r->kind) || (group != nullptr && !edit_parent_plays(r, group))) return false;
        if (r->kind == kKindGroupMember) edit_skip_entry_of(r, part);
        return true;
    default: return false;
    }
}

// Takes a matched player out: marked for the timer thread while the clock runs, at once else.
void edit_take_out(TrackPlayer* r)
{
    // The marks are gathered in a local and stored with one write. A player with something pending
    // whose part is in an edit slot is not marked idle.
    if (edit_clock_runs()) {
        int16_t flags = static_cast<int16_t>(r->flags | kPlayerExhausted | kPlayerMuted);
        const bool shared = r->part != nullptr && (r->part->flags & kRecordInEditSlot) != 0;
        if (!(r->pending != nullptr && shared)) flags |= kPlayerIdle;
        r->flags = flags;
    } else {
        // The player leaves the list here, so the caller must have read its next pointer
        // beforehand.
        remove_finished_player(r);
    }
}

}  // namespace

// ---- Starting players

TrackPlayer* create_part_player(TrackRecord* part, TrackRecord* group, int32_t a)
{
    // The argument a encodes the start: 0 means the part's own start, -1 means song position 0,
    // and any other value is the position itself. A part starting at 3072 thus begins there for a
    // = 0, at 0 for a = -1 and at 768 for a = 768. Null comes back for audio parts and when no
    // parent player is found.
    if (part == nullptr || part->track_class == kTrackClassAudio) return nullptr;
    const bool running = edit_clock_runs();
    // One shared record, cleared at every call, so no field carries over from the last part; two
    // calls must not overlap.
    PlayEvent& spawn = edit_spawn;
    spawn = PlayEvent{};
    spawn.object = part;
    spawn.eventFlags = kEventExplicitStart;
    if ((part->flags69 & kEditPartLoops) != 0) {
        spawn.eventFlags |= kEventLoops;
        spawn.spare = 255;
    }
    spawn.position = a != 0 ? (a == -1 ? 0 : a) : part->start;
    spawn.length = part->length;
    // Summed in 64 bits and then clamped, so a part near the end of the range cannot wrap to a
    // negative end.
    spawn.end = clamp_position(int64_t{spawn.position} + part->length);
    TrackPlayer* parent;
    // Parts played by the slots hang under the slot list's head and take the given start as
    // reference, never below 0. Others hang under the main root and refer to the fill horizon, or
    // to the song position while stopped.
    if ((part->flags94 & kEditPlayedBySlots) != 0) {
        parent = &slot_list.head;
        spawn.refPos = std::max(a, 0);
    } else {
        parent = edit_main_root();
        spawn.refPos = running ? fill_horizon() : song_position.load();
    }
    // A member always hangs under its group's player, whatever parent was picked above. Without
    // that player there is no parent and nothing is created.
    if (group != nullptr) {
        spawn.kind = kKindGroupMember;
        TrackPlayer* root = edit_main_root();
        parent = root != nullptr ? find_part_player(root, group) : nullptr;
    } else {
        spawn.kind = edit_is_group_part(part)                               ? kKindGroup
                     : part->track_class == kTrackClassDeviceMixer ? kKindMixerPart
                     : part->track_class == kTrackClassDrum        ? kKindDrumPart
                                                                   : kKindMidiPart;
    }
    TrackPlayer* player = parent != nullptr ? create_player(parent, &spawn) : nullptr;
    // While the clock is stopped the new player is filled right here, up to the horizon plus its
    // own lead.
    if (player != nullptr && !running) fill_player(player, fill_horizon() + player->lead);
    spawn.eventFlags = 0;
    return player;
}

// The position counts only for a group member or a part flagged to start at a given place;
// otherwise 0 is passed on, which selects the part's own start.
TrackPlayer* start_part_player_at(TrackRecord* part, int32_t position, TrackRecord* group)
{
    int32_t a = (part->flags69 & kEditStartAtGiven) != 0 || group != nullptr ? position : 0;
    if (group != nullptr && a == 0) a = -1;   // a member at song position 0 starts at 0
    return create_part_player(part, group, a);
}

// The group is started like a plain part with no parent group, so the position is used only if its
// flag asks for it. The entry argument is not read.
TrackPlayer* start_group_player_at(TrackRecord* group, GroupNode*, int32_t position)
{
    return start_part_player_at(group, position, nullptr);
}

void start_part_or_group_at(int32_t position, TrackRecord* part, TrackRecord* group)
{
    if (part == nullptr) return;
    // A group part goes its own way: the group argument is dropped and the stopped mark is left as
    // it is.
    if (edit_is_group_part(part)) {
        start_group_player_at(part, edit_first_member(part), position);
        return;
    }
    // Clears the mark that removal by data sets.
    part->flags = static_cast<uint8_t>(part->flags & ~kRecordStopped);
    start_part_player_at(part, position, group);
}

void audition_part_ahead(TrackRecord* part)
{
    if (part == nullptr) return;
    int16_t numerator = 4, denominator = 4;
    // The look-up starts 100 ticks past the fill horizon, and one bar is then added to the
    // position it returns. At 1536 ticks for a whole note, 4/4 adds 1536 and both 3/4 and 6/8 add
    // 1152. The denominator is held to at least 1 to keep the division defined.
    const int32_t bar = position_to_bar(current_arrangement, fill_horizon() + kEditAuditionLead, &numerator, &denominator, nullptr);
    const int32_t a = bar + numerator * 1536 / std::max<int16_t>(denominator, 1);
    // start_part_player_at would otherwise ignore the computed position. The flag is set for this
    // one start and is clear afterwards, whatever it was before.
    part->flags69 |= kEditStartAtGiven;
    start_part_or_group_at(a, part, nullptr);
    part->flags69 = static_cast<uint8_t>(part->flags69 & ~kEditStartAtGiven);
}

// Starts a player for every part or group member that should be sounding at the fill horizon but
// has none. Returns 0 only for an arrangement that is out of range or absent.
int16_t sync_players_to_arrangement(int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kArrangements) return 0;
    TrackRecord* head = arrangement_table.heads[arrangement];
    if (head == nullptr) return 0;
    for (TrackRecord* p = head->next; p != nullptr && p->next != nullptr; p = p->next) {
        if (p->part_back == nullptr) continue;   // tracks
    again:
        // Read anew on each try. If the horizon moves between the tests and a start, the same part
        // is tested again from here; members started on the first try then count as live and are
        // not started twice.
        const int32_t h = fill_horizon();
        // The last four ticks do not count: a part at 1000 of length 100 qualifies for horizons
        // 1000 to 1095.
        if (h < p->start || h >= int64_t{p->start} + p->length - kEditEndMargin || (p->flags & kRecordMuted) != 0 ||
            (p->undo_flags & kEditNeverPlayed) != 0)
            continue;
        if (edit_is_group_part(p)) {
            for (GroupNode* n = edit_first_member(p); n != nullptr && n->next != nullptr; n = n->next) {
                TrackRecord* member = n->part;
                if (member == nullptr) continue;
                const int64_t d = int64_t{p->start} + n->offset;
                // The member is cut off at the group's end less the margin. For a group at 1000 of
                // length 400, a member at offset 300 of length 200 runs from 1300 to 1396, not to
                // 1500.
                const int64_t e = std::min<int64_t>(d + member->length, int64_t{p->start} + p->length - kEditEndMargin);
                if (h < d || h >= e || (member->flags & kRecordMuted) != 0) continue;
                if (has_no_live_player(member, p) == 0) continue;
                if (fill_horizon() != h) goto again;
                const int32_t at = clamp_position(d);
                // The member's place comes from the group, so it is passed explicitly. Position 0
                // becomes -1, because 0 would select the member's own start.
                create_part_player(member, p, at != 0 ? at : -1);
            }
        } else if (has_no_live_player(p, nullptr) != 0) {
            if (fill_horizon() != h) goto again;
            create_part_player(p, nullptr, 0);
        }
    }
    return 1;
}

int16_t rebuild_players()
{
    sync_players_to_arrangement(current_arrangement);
    return 1;
}

// ---- Which parts play

int16_t has_no_live_player(const TrackRecord* part, const TrackRecord* group)
{
    // Returns 1 when nothing plays the part. The search begins behind the main root, or at the
    // start of the list when there is no root.
    TrackPlayer* root = edit_main_root();
    TrackPlayer* first = root != nullptr ? root->next : current_main_head()->next;
    const bool groupPart = edit_is_group_part(part);
    for (TrackPlayer* q = first; !edit_list_end(q); q = q->next) {
        // An exhausted player does not count, so a part marked for removal may get a new player
        // before the old one has left the list.
        if ((q->flags & kPlayerExhausted) != 0 || q->part != part) continue;
        // For a group part any player will do. A plain part asked about without a group ignores
        // edit-slot players, and with a group only a player whose parent plays that group counts.
        if (groupPart || (group == nullptr && q->kind != kKindEditSlot) || (group != nullptr && edit_parent_plays(q, group)))
            return 0;
    }
    return 1;
}

int16_t part_has_player(const TrackRecord* part) { return has_no_live_player(part, nullptr) != 0 ? 0 : 1; }

int16_t part_needs_player(const TrackRecord* part, const TrackRecord* group)
{
    // With the clock stopped the answer is always 0: no player is wanted, and only the MIDI thru
    // is refreshed.
    if (edit_clock_runs()) return has_no_live_player(part, group);
    update_midi_thru(1);
    return 0;
}

// ---- Removing players

int16_t remove_part_players(void* p, TrackRecord* group, int16_t mode)
{
    // Walks one player list and takes out what edit_matches accepts for the mode. Returns 1 if at
    // least one player matched, including players that are only marked for now.
    if (p == nullptr) return 0;
    TrackPlayer* head = current_main_head();
    // Removal by data passes an event list in p, so p must not be read as a part; that mode always
    // works on the main list.
    if (mode != kRemoveByData) {
        const auto* part = static_cast<const TrackRecord*>(p);
        if ((part->flags94 & kEditPlayedBySlots) != 0 || (group != nullptr && (group->flags94 & kEditPlayedBySlots) != 0))
            head = &slot_list.head;
    }
    int16_t found = 0;
    player_list_changed = 0;
    for (TrackPlayer* r = head->next; !edit_list_end(r);) {
        // Saved before the removal, after which r may be gone.
        TrackPlayer* next = r->next;
        if (!edit_matches(r, p, group, mode)) {
            r = next;
            continue;
        }
        found = 1;
        // The members are matched through their parent's part, so the group player has to stay in
        // place until they are out. The saved next may have been one of them, hence the fresh read
        // afterwards.
        if (r->kind == kKindGroup) {
            // Its members go first; then the player after it is read again.
            for (void* e = r->dataStart; e != nullptr && static_cast<GroupNode*>(e)->next != nullptr;) {
                PlayEvent ev{};
                if (r->ops->read(r, e, &ev) != nullptr && ev.object != nullptr)
                    remove_part_players(ev.object, r->part, kRemoveGroupMember);
                void* after = r->ops->advance(e);
                // Ends the loop if advancing leaves the entry where it is.
                if (after == e) break;
                e = after;
            }
            next = r->next;
        }
        edit_take_out(r);
        if (mode == kRemoveGroup) break;
        // When the list has changed or the next player is already flagged as removed, the saved
        // pointer cannot be relied on, and the walk starts again from the head.
        if (player_list_changed.load() != 0 || (!edit_list_end(next) && (next->flags & kPlayerRemoved) != 0)) {
            player_list_changed = 0;
            next = head->next;
        }
        r = next;
    }
    return found;
}

int16_t remove_players_of_part(TrackRecord* part) { return remove_part_players(part, nullptr, kRemovePart); }
int16_t remove_group_player(TrackRecord* group) { return remove_part_players(group, nullptr, kRemoveGroup); }
int16_t remove_member_players(TrackRecord* part, TrackRecord* group) { return remove_part_players(part, group, kRemoveMember); }

TrackPlayer* stop_part_players(PackedEvent* data)
{
    if (data == nullptr) return nullptr;
    TrackPlayer* last = nullptr;
    // Looked up before the removal, because the removal mutes these players and they would no
    // longer match.
    for (TrackPlayer* r = current_main_head()->next; !edit_list_end(r); r = r->next)
        if (r->dataStart == data && (r->flags & kPlayerMuted) == 0) last = r;
    remove_part_players(data, nullptr, kRemoveByData);
    // Players on the cycle list are only marked here, not taken out.
    for (TrackPlayer* r = edit_cycle_head()->next; !edit_list_end(r); r = r->next)
        if (r->dataStart == data) r->flags |= kPlayerExhausted | kPlayerIdle;
    return last;
}

int16_t stop_cycle_part_players(TrackRecord* part)
{
    if (part == nullptr || !edit_cycle_on() || edit_is_group_part(part)) return 0;
    int16_t found = 0;
    // Matches by event data rather than by part, so players of other parts that share the same
    // data are marked too. A part without data matches none.
    for (TrackPlayer* r = edit_cycle_head()->next; !edit_list_end(r); r = r->next)
        if (r->dataStart == part->data && part->data != nullptr) {
            r->flags |= kPlayerExhausted | kPlayerIdle | kPlayerMuted;
            found = 1;
        }
    return found;
}

// Moves group players off an entry that is about to go, both their read position and their start.
// It has to run while entry->next still leads to the following entry.
int16_t unlink_group_entry(GroupNode* entry)
{
    if (entry == nullptr) return 0;
    player_list_changed = 0;
    for (TrackPlayer* r = current_main_head()->next; !edit_list_end(r);) {
        if (r->kind == kKindGroup && (r->readPos == entry || r->dataStart == entry)) {
            EditRtLock lock;
            if (r->readPos == entry) r->readPos = entry->next;
            if (r->dataStart == entry) r->dataStart = entry->next;
        }
        // A change to the list during the walk may have taken r out, so the walk begins again.
        // Players already moved on no longer match.
        if (player_list_changed.load() != 0) {
            player_list_changed = 0;
            r = current_main_head()->next;
            continue;
        }
        r = r->next;
    }
    if (edit_cycle_on())
        for (TrackPlayer* r = edit_cycle_head()->next; !edit_list_end(r); r = r->next)
            if (r->kind == kKindGroupMember && r->part == entry->part) {
                // The walk ends here, since the list it was following has just been rebuilt.
                rebuild_cycle();
                break;
            }
    return 1;
}

// ---- The root's read position

TrackRecord* get_root_read_entry()
{
    TrackPlayer* root = edit_main_root();
    return root != nullptr ? static_cast<TrackRecord*>(root->readPos) : nullptr;
}

TrackRecord* get_cycle_root_read_entry()
{
    TrackPlayer* root = edit_root_of(edit_cycle_head());
    return root != nullptr ? static_cast<TrackRecord*>(root->readPos) : nullptr;
}

// Makes part the next one the main root reads. Both fields change under one lock, so the position
// always belongs to the entry. A null part, or no root at all, gives kNever.
int32_t set_root_read_entry(TrackRecord* part)
{
    TrackPlayer* root = edit_main_root();
    if (root == nullptr) return kNever;
    EditRtLock lock;
    root->readPos = part;
    root->nextEventPos = part != nullptr ? part->start : kNever;
    return root->nextEventPos;
}

// ---- Edit-slot players

TrackPlayer* slot_track_player(int16_t slot)
{
    if (slot < 0 || slot >= kPlayerSlots) return nullptr;
    // Several players may carry the same slot number; this finds the first, while
    // release_slot_notes goes through all of them.
    for (TrackPlayer* p = slot_list.head.next; !edit_list_end(p); p = p->next)
        if (p->kind == kKindEditSlot && p->slot == slot) return p;
    return nullptr;
}

void mute_slot_player(int16_t slot)
{
    if (slot < 0 || slot >= kPlayerSlots || edit_slot_table.in_use[slot] == 0) return;
    if (TrackPlayer* p = slot_track_player(slot)) p->flags |= kPlayerMuted;
}

void release_slot_notes(int16_t slot)
{
    if (slot < 0 || slot >= kPlayerSlots || edit_slot_table.in_use[slot] == 0) return;
    // Read once, so every player of the slot is flushed against the same time.
    const int32_t c = output_clock.load();
    const bool running = edit_clock_runs();
    for (TrackPlayer* p = slot_list.head.next; !edit_list_end(p); p = p->next) {
        if (p->kind != kKindEditSlot || p->slot != slot) continue;
        flush_player(p, c);
        // With the clock running the flush is all that is done here. When stopped, the events up
        // to two ticks ahead are also output and sent at once.
        if (running) continue;
        output_player_events(p, c + 2);
        send_deferred_output();
    }
}

void unmute_slot_player(int16_t slot)
{
    if (TrackPlayer* p = slot_track_player(slot)) p->flags = static_cast<int16_t>(p->flags & ~kPlayerMuted);
}

void reseek_slot_cycle_start(int16_t slot, int32_t a)
{
    TrackPlayer* p = slot_track_player(slot);
    if (p == nullptr || p->dataStart == nullptr) return;
    // A slot with its own play range, one bit per slot (slot 3 is 0x08), uses that range's start
    // in place of a. Without a range, the position matters only while the cycle is on.
    if ((slot_play_range_mask.load() & (1u << slot)) != 0)
        a = slot_play_ranges[slot].start;
    else if (!edit_cycle_on())
        return;
    p->cycleReadPos = find_event_at(static_cast<EventNode*>(p->dataStart), a);
}

void restart_slot_player(int16_t slot)
{
    const int16_t chase = chase_on_locate.load();
    const bool running = edit_clock_runs();
    // Chasing is switched off globally while the slot restarts under a running clock. The saved
    // value is put back at the end, on the path without a player as well.
    if (running) chase_on_locate = 0;
    TrackPlayer* p = slot >= 0 && slot < kPlayerSlots && edit_slot_table.in_use[slot] != 0 ? slot_track_player(slot) : nullptr;
    if (p != nullptr && p->dataStart != nullptr) {
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerFilling);
        p->base = 0;
        // Reading begins behind the first node, which dataStart points to.
        p->readPos = static_cast<EventNode*>(p->dataStart)->next;
        PlayEvent spawn{};
        start_part_player(p, &spawn, running ? fill_horizon() : song_position.load());
        // While stopped the player is unmuted and filled up to the horizon here, with the filling
        // flag set just for that call. While running it stays muted if it was; the caller decides
        // about that.
        if (!running) {
            unmute_slot_player(slot);
            p->flags |= kPlayerFilling;
            fill_player(p, fill_horizon());
            p->flags = static_cast<int16_t>(p->flags & ~kPlayerFilling);
        }
    }
    chase_on_locate = chase;
}

// ---- The song model's entries

void install_live_edit_links()
{
    // Fills the song model's function tables, so the model can reach the players without calling
    // this code by name. The lambdas capture nothing, and what they report is read at each call.
    ArrangementLink& l = arrangement_link;
    l.song_position = [] { return song_position.load(); };
    l.play_position = [] { return song_position.load(); };
    l.left_locator = [] { return live_transport_block().left; };
    l.right_locator = [] { return live_transport_block().right; };
    l.cycle_on = [] { return edit_cycle_on(); };
    song_link.play_position = l.play_position;
    song_link.left_locator = l.left_locator;
    song_link.cycle_on = l.cycle_on;
    l.flush_record_list = [] { flush_record_list(); };
    l.arrangement_next_part = get_root_read_entry;
    l.set_arrangement_next_part = [](TrackRecord* part) { set_root_read_entry(part); };
    l.cycle_player_part = get_cycle_root_read_entry;
    l.stop_part_player = [](TrackRecord* part) {
        if (part->data != nullptr) stop_part_players(part->data);
    };
    l.stop_group_player = [](TrackRecord* part, TrackRecord* group) {
        // No part means the group's own player goes, and its members with it. If the group is null
        // too, nothing happens.
        if (part != nullptr)
            remove_member_players(part, group);
        else
            remove_group_player(group);
    };
    l.remove_part_players = [](TrackRecord* part, TrackRecord* group) {
        // Unlike stop_group_player, the member mode used here does not move the group's read
        // position past the entry.
        remove_part_players(part, group, group != nullptr ? kRemoveGroupMember : kRemovePart);
    };
    l.remove_group_players = [](TrackRecord* group) { remove_group_player(group); };
    l.remove_member_player = [](GroupNode* member) { unlink_group_entry(member); };
    l.start_part_player = [](TrackRecord* part, int32_t position, TrackRecord* group) {
        start_part_or_group_at(position, part, group);
    };
    l.group_player_running = [](TrackRecord* group) { return part_has_player(group) != 0; };
    l.start_group_player = [](TrackRecord* group, int32_t position) {
        start_group_player_at(group, edit_first_member(group), position);
    };
    // Reports false whenever the clock is stopped, so parts are not started then on the strength
    // of this answer.
    l.part_not_playing = [](TrackRecord* part, TrackRecord* group) { return part_needs_player(part, group) != 0; };
    l.mark_cycle_players = [](TrackRecord* part) { stop_cycle_part_players(part); };
    l.rebuild_cycle_players = [] { rebuild_cycle(); };
    l.update_midi_thru = [] { update_midi_thru(1); };
    l.mute_slot_player = mute_slot_player;
    // The slot's player goes back to the play position, re-chased, and sounds again.
    l.position_slot_player = [](int16_t slot) {
        restart_slot_player(slot);
        // Needed after the restart, which unmutes only while the clock is stopped.
        unmute_slot_player(slot);
    };
}
