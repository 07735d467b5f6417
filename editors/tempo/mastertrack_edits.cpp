/*
 * Edits the working copy of the tempo track, a linked list of tempo, signature, marker and name
 * events, and holds bar positions, marker names and marker links together while events change.
 * Moves, copies and pastes are built on mastertrack_insert_event and mastertrack_delete_event,
 * which call mastertrack_resnap_signatures when a signature comes or goes. Those working functions
 * take no lock themselves; the locked operations further down wrap them, and mastertrack_command
 * opens an undo step before a cut, paste or delete. Copied markers carry a provisional link id
 * until mastertrack_renumber_copies gives the pair a real one. A separate edit slot holds one note
 * per marker, rebuilt from the list.
 */
#include "editors/tempo/mastertrack_edits.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/master_track.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/time/bar_position.h"

// Edit slot of the marker notes, or -1 while there is none. mastertrack_free_marker_notes puts it
// back to -1.
int16_t marker_notes_slot = -1;
// Raised when a slice marker is deleted, moved or copied. It is set before the check whether the
// event may be deleted, so a refused delete raises it too.
uint8_t audio_slices_changed = 0;

namespace {

constexpr int32_t kTextMarkerFromMidi = 16523;
constexpr int32_t kTextUndoCut = 16467;
constexpr int32_t kTextUndoPaste = 16468;
constexpr int32_t kTextUndoDelete = 16469;
constexpr int32_t kTextUndo = 16458;
constexpr uint16_t kMutedNote = 0x0100;
constexpr uint16_t kMarkerNoteLength = 64;

TrackRecord marker_note_track{};  // owner of the marker notes
int16_t undo_menu_state = 1;       // 1 undo, 2 redo

// The upper 16 bits of a time marker's value hold the tag; the lower half plays no part in the
// test.
bool is_slice_marker(const EventNode* n) { return n->status == kMtTimeMarker && (mastertrack_event_value(n) >> 16) == kSliceMarkerTag; }
EventNode* name_node(const EventNode* marker)
{
    // A name is the event directly behind its marker and counts only while the marker has
    // kMtContinues, so nothing may be linked in between the two.
    return (marker->flags & kMtContinues) != 0 && !mt_is_tail(marker->next) && marker->next->status == kMtName ? marker->next : nullptr;
}

// The track an event of this type belongs to. A marker's track can be null, which
// mastertrack_insert_event takes as a refusal; the other types share the pseudo track inside the
// copy.
TrackRecord* owner_of(MastertrackWorkingCopy& c, uint8_t type)
{
    if (type == kMtPositionMarker) return c.marker_a;
    if (type == kMtTimeMarker) return c.marker_b;
    return &c.pseudo;
}

EventNode* cleared_node()
{
    EventNode* n = new_event_node();
    // A dummy node is turned into null here, so callers have one failure to test and the dummy is
    // not overwritten by the memset.
    if (n == nullptr || is_dummy(n)) return nullptr;
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    return n;
}

// The visible event of the type that sits exactly at the position, or null.
EventNode* event_at(EventNode* list, int32_t position, uint8_t type)
{
    // The lookup may answer with an event at another position, hence the second test.
    EventNode* n = mastertrack_last_at(list, nullptr, position, type);
    return n != nullptr && n->position == position ? n : nullptr;
}

void store_name(MastertrackWorkingCopy& c, EventNode* name, const char* text)
{
    // One byte more than the longest name, for the end mark. Longer text is cut at
    // kMarkerNameChars, and null text stores just the end mark.
    uint8_t bytes[kMarkerNameChars + 1];
    size_t length = text != nullptr ? std::min<size_t>(std::strlen(text), kMarkerNameChars) : 0;
    if (length > 0) std::memcpy(bytes, text, length);
    bytes[length] = kLongDataEnd;
    name->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(bytes, c.slot, 0));
}

// Moves every event (with its continuations) whose position lies below its predecessor's to
// its place; ties keep their order.
void resort_by_position(EventNode* list)
{
    for (EventNode* n = list->next; !mt_is_tail(n);) {
        // A marker and its name move as one run from n to last. The successor is taken before
        // relinking, because last->next changes below.
        EventNode* last = mt_last_of(n);
        EventNode* after = last->next;
        EventNode* q = n->prev;
        // The list head is the node without a predecessor, so the walk back stops there. With
        // positions 0, 400, 300 the event at 300 passes 400 and is put behind 0; the strict
        // comparison leaves equal positions in order.
        if (q->prev != nullptr && q->position > n->position) {
            while (q->prev != nullptr && q->position > n->position) q = q->prev;
            n->prev->next = after;
            after->prev = n->prev;
            n->prev = q;
            last->next = q->next;
            q->next->prev = last;
            q->next = n;
        }
        n = after;
    }
}

void clear_moved_flags(EventNode* list)
{
    // kMtMoved is a mark for the length of one operation. A mark left behind would make a later
    // shift or resnap pass over the event.
    for (EventNode* n = list->next; !mt_is_tail(n); n = n->next) n->flags &= uint16_t(~kMtMoved);
}

void set_undo_text(int32_t text) { mastertrack_set_undo_text(mastertrack_text(text), 1); }

// ---- The clipboard's content: copies of the selected events.

struct ClipEvent {
    // The position in the song at the time of copying; pasting measures it from the first event's
    // position.
    int32_t position;
    uint8_t type;
    int32_t value;
    // For a linked marker the id with kFreshLinkBit added, 0 for everything else.
    int16_t link;
    uint8_t extra;
    // Tells an event without a name from a marker whose name is empty.
    bool named;
    std::string name;
};
using ClipEvents = std::vector<ClipEvent>;

// Counterpart of the new in clip_add. Its address also serves clip_events as proof of what the
// data is.
void free_clip_events(intptr_t data, intptr_t) { delete reinterpret_cast<ClipEvents*>(data); }
// The size word counts the events: the clipboard frees its data only when it is not 0.
int16_t clip_add(void* source, intptr_t* data, intptr_t* size)
{
    // The first event added creates the vector; later ones are appended to it.
    if (*data == 0) *data = reinterpret_cast<intptr_t>(new ClipEvents);
    auto* events = reinterpret_cast<ClipEvents*>(*data);
    events->push_back(*static_cast<ClipEvent*>(source));
    *size = intptr_t(events->size());
    return 1;
}
intptr_t clip_nothing(int16_t, intptr_t, intptr_t, intptr_t*) { return 0; }

const ClipEvents* clip_events()
{
    const InternalClipboard& clip = internal_clipboard(1);
    // The data is cast to ClipEvents only when both the kind and the free function match, since
    // other content is laid out differently.
    if (clip.kind != kMastertrackClipKind || clip.free != free_clip_events) return nullptr;
    return reinterpret_cast<const ClipEvents*>(clip.data);
}


}  // namespace

// ---- Insert, change, delete

EventNode* mastertrack_insert_event(MastertrackState* state, int32_t position, uint8_t type, int32_t value, const char* name)
{
    // Returns the new event, or null when there is no list, the marker has no track, the place is
    // refused or no node is left.
    MastertrackWorkingCopy& c = state->copy;
    if (c.list == nullptr) return nullptr;
    if (mt_is_marker(type) && owner_of(c, type) == nullptr) return nullptr;
    int32_t p = std::max(position, 0);
    EventNode* q = mastertrack_last_at(c.list, nullptr, p, type);
    // The lookup can return an event behind p. Such an event neither governs this position nor
    // stands in its place, so it is dropped.
    if (q != nullptr && q->position > p) q = nullptr;
    if (type == kMtSignature && q != nullptr) {
        const int32_t bar = mt_bar_length(mastertrack_event_value(q));
        // Rounds a signature down to a bar line counted from the signature in force. With that one
        // at 1000 and a bar of 400, a request for 1900 gives 1000 + 900 - 100 = 1800.
        p = q->position + (p - q->position) - (p - q->position) % bar;
    }
    // Tested after the rounding, so a signature asked for inside the first bar of one at 0 is
    // refused as well. The tempo and signature at 0 change through mastertrack_set_value.
    if ((type == kMtTempo || type == kMtSignature) && p == 0) return nullptr;
    // Replaces an event of the same type in the same place. For a signature this delete first sets
    // later ones back to the bar length of the signature before, which is the old length the
    // resnap below starts from.
    if ((type == kMtTempo || type == kMtSignature || mt_is_marker(type)) && q != nullptr && q->position == p)
        mastertrack_delete_event(state, q, false);
    EventNode* node = cleared_node();
    if (node == nullptr) return nullptr;
    node->position = p;
    node->status = type;
    node->part = owner_of(c, type);
    set_mt_time(node, kTimeUnset);
    mastertrack_store_value(node, value);
    mastertrack_insert_new(find_event_at(c.list->next, p), node);
    // Must follow the linking in, as the name is hooked between the marker and its successor. A
    // marker gets a name event even when no name is given, so mastertrack_copy_name finds one to
    // fill.
    if (mt_is_marker(type)) mastertrack_add_name(&c, node, name != nullptr ? name : "");
    // Until now the bars from p on were those of the previous signature, so its value is the old
    // one for the resnap.
    if (type == kMtSignature)
        if (EventNode* previous = mastertrack_previous(node, kMtSignature))
            mastertrack_resnap_signatures(state, c.list, p, mastertrack_event_value(previous));
    mastertrack_note_change(state, node);
    return node;
}

bool mastertrack_set_value(MastertrackState* state, EventNode* node, int32_t value)
{
    // Returns true when the value changed. A tempo is clamped first, so a request beyond the limit
    // on an event already at the limit counts as no change.
    if (node->status == kMtTempo) value = std::clamp(value, kMtMinTempo, kMtMaxTempo);
    if (node->status == kMtSignature) value = int16_t(value);
    const int32_t old = mastertrack_event_value(node);
    if (value == old) return false;
    // The old state has to be saved before the value is overwritten.
    mastertrack_save_old(state, node);
    mastertrack_store_value(node, value);
    // Runs after the store, because the resnap reads the new bar length from the list and needs
    // the old one passed in.
    if (node->status == kMtSignature) mastertrack_resnap_signatures(state, state->copy.list, node->position, old);
    mastertrack_note_change(state, node);
    return true;
}

// Returns 1 when the event was hidden, 0 when it may not be deleted. Pass unlink as false when a
// replacement takes over the link id, otherwise the partner loses its link.
int16_t mastertrack_delete_event(MastertrackState* state, EventNode* node, bool unlink)
{
    if ((node->flags & kMtSelected) != 0) mastertrack_deselect(state, node);
    if (is_slice_marker(node)) audio_slices_changed = 1;
    if (!mastertrack_can_delete(node)) return 0;
    mastertrack_note_change(state, node);
    if (mt_is_marker(node->status) && mt_link_id(node) != 0 && unlink) mastertrack_unlink_partner(state, node);
    const bool signature = node->status == kMtSignature;
    // Position and value are read before the node is hidden, as the resnap needs them afterwards.
    const int32_t position = node->position;
    const int32_t old = mastertrack_event_value(node);
    // Hiding comes before the resnap, which looks up the signature now in force at this position
    // and must find the earlier one.
    mastertrack_hide(state, node);
    if (signature) mastertrack_resnap_signatures(state, state->copy.list, position, old);
    return 1;
}

bool mastertrack_delete_selected_of(MastertrackState* state, uint8_t type)
{
    bool any = false;
    for (EventNode* n = mastertrack_first_selected(state->copy.list, type); n != nullptr;) {
        // An event that may not be deleted loses its selection flag. The search starts from the
        // first selected event again after each step, so without this the loop would not end.
        if (mastertrack_delete_event(state, n, true) == 0) n->flags &= uint16_t(~kMtSelected);
        else any = true;
        n = mastertrack_first_selected(state->copy.list, type);
    }
    return any;
}

// Keeps the number of bars between a changed signature and the next one. The list must already
// hold the new state, and old_signature must give a bar length other than 0, as it is the divisor.
void mastertrack_resnap_signatures(MastertrackState* state, EventNode* list, int32_t position, int32_t old_signature)
{
    EventNode* now = mastertrack_last_at(list, nullptr, position, kMtSignature);
    if (now == nullptr || now->position > position) return;
    EventNode* s = mastertrack_next(now, kMtSignature);
    while (s != nullptr && s->position <= position) s = mastertrack_next(s, kMtSignature);
    if (s == nullptr) return;
    const int32_t old_bar = mt_bar_length(old_signature);
    const int32_t new_bar = mt_bar_length(mastertrack_event_value(now));
    // The gap is counted in whole old bars. If the bar goes from 400 to 300 and the next signature
    // lies 1600 further on, that is 4 bars, so delta is -100 * 4 = -400 and the gap becomes 1200.
    const int32_t delta = (new_bar - old_bar) * ((s->position - position) / old_bar);
    if (delta == 0) return;
    for (EventNode* n = s; n != nullptr; n = mastertrack_next(n, 0)) {
        mastertrack_save_old(state, n);
        // The signatures from s on shift by the same delta. Tempos and markers stay where they
        // are, so the list can be out of order until the sort below.
        if (n->status != kMtSignature || (n->flags & kMtMoved) != 0) continue;
        n->position += delta;
        n->flags |= kMtMoved;
        mastertrack_note_change(state, n);
    }
    resort_by_position(list);
    clear_moved_flags(list);
}

// Pulls signatures back onto bar lines counted from the signature before them. Returns true when
// at least one was moved.
bool mastertrack_snap_signatures(MastertrackState* state, int16_t slot)
{
    EventNode* list = get_edit_list(slot);
    bool moved = false;
    int32_t d = 0;
    int32_t bar = 0;
    EventNode* first = mastertrack_first(list, kMtSignature);
    // The mask leaves bit 7 and the bits above 15 out of the value before the bar length is taken.
    if (first != nullptr) bar = mt_bar_length(mastertrack_event_value(first) & 0xFF7F);
    for (EventNode* n = first != nullptr ? mastertrack_next(first, kMtSignature) : nullptr; n != nullptr;) {
        EventNode* next = mastertrack_next(n, kMtSignature);
        // Two signatures in one place: the later in the list is hidden, and d and bar stay those
        // of the one kept.
        if (n->position == d && n->position != 0) {
            mastertrack_hide(state, n);
            n = next;
            continue;
        }
        // With the signature before at 800 and a bar of 300, one at 1500 is 700 away; 700 % 300 =
        // 100, so it moves back to 1400.
        const int32_t off = (n->position - d) % bar;
        if (off != 0) {
            mastertrack_save_old(state, n);
            n->position -= off;
            resort_by_position(list);
            mastertrack_note_change(state, n);
            moved = true;
        }
        // Distance and bar length for the next signature are taken from the corrected position of
        // this one.
        d = n->position;
        bar = mt_bar_length(mastertrack_event_value(n) & 0xFF7F);
        n = next;
    }
    return moved;
}

// ---- Move, copy, shift, repeat

EventNode* mastertrack_move_event(MastertrackState* state, EventNode* node, int32_t position)
{
    if (position == node->position) return node;
    if (is_slice_marker(node)) audio_slices_changed = 1;
    if (!mastertrack_can_delete(node)) return nullptr;
    // A copy by value, as the value, link and flags are needed after the node may have been
    // deleted.
    const EventNode kept = *node;
    char name[kMarkerNameChars + 1] = {};
    const bool named = mastertrack_event_name(node, name) >= 0;
    const bool signature = node->status == kMtSignature;
    // A signature goes first: left in the list it would count as a signature at its old place
    // while the new one is rounded to a bar line and later ones are resnapped. Other types are
    // deleted last, so a refused insertion leaves them untouched.
    if (signature) mastertrack_delete_event(state, node, false);
    EventNode* moved = mastertrack_insert_event(state, position, kept.status, mastertrack_event_value(&kept), named ? name : nullptr);
    if (moved == nullptr) {
        // The signature is already gone although the move failed, so the track counts as modified
        // and is refreshed here.
        if (signature) {
            state->modified = 1;
            mastertrack_refresh(state);
        }
        return nullptr;
    }
    if (mt_is_marker(kept.status)) {
        moved->data3 = kept.data3;
        // The new marker takes over the link id, and the delete below runs without unlinking, so
        // the partner now finds the new marker.
        set_mt_link_id(moved, mt_link_id(&kept));
    }
    if ((kept.flags & kMtSelected) != 0) mastertrack_select(state, moved);
    if (!signature) {
        mastertrack_delete_event(state, node, false);
    } else {
        state->modified = 1;
        mastertrack_refresh(state);
    }
    return moved;
}

EventNode* mastertrack_copy_event(MastertrackState* state, EventNode* node, int32_t position)
{
    if (is_slice_marker(node)) audio_slices_changed = 1;
    char name[kMarkerNameChars + 1] = {};
    const bool named = mastertrack_event_name(node, name) >= 0;
    EventNode* copy = mastertrack_insert_event(state, position, node->status, mastertrack_event_value(node), named ? name : nullptr);
    if (copy == nullptr) return nullptr;
    if (mt_is_marker(node->status)) {
        copy->data3 = node->data3;
        // The bit sets the copy's id apart from the original's. When both halves of a pair are
        // copied they share the marked id and find each other, not the originals, until
        // mastertrack_renumber_copies runs.
        if (mt_link_id(node) != 0) set_mt_link_id(copy, int16_t(mt_link_id(node) | kFreshLinkBit));
    }
    // The selection passes from the original to the copy.
    if ((node->flags & kMtSelected) != 0) {
        mastertrack_select(state, copy);
        mastertrack_deselect(state, node);
    }
    return copy;
}

bool mastertrack_shift(MastertrackState* state, int32_t delta, bool copy)
{
    EventNode* list = state->copy.list;
    EventNode* first = mastertrack_first_selected(list, 0);
    if (first == nullptr || delta == 0) return false;
    EventNode* last = mastertrack_last_selected(list, 0);
    const int32_t f = first->position;
    const int32_t l = last->position;
    // When a tempo is among the selected events, the unselected tempos in the target range make
    // way. With the selection from 400 to 800 and delta 200 that is 600 up to, but not including,
    // 1000.
    if (mastertrack_first_selected(list, kMtTempo) != nullptr)
        for (EventNode* n = mastertrack_first(list, kMtTempo); n != nullptr;) {
            EventNode* next = mastertrack_next(n, kMtTempo);
            if ((n->flags & kMtSelected) == 0 && n->position >= f + delta && n->position < l + delta)
                mastertrack_delete_event(state, n, true);
            n = next;
        }
    // Finds the next event to shift, passing over unselected ones and those marked as just placed.
    const auto step = [&](EventNode* n) {
        EventNode* s = n;
        do s = delta < 0 ? mastertrack_next_selected(s, 0) : mastertrack_previous(s, 0);
        while (s != nullptr && ((s->flags & kMtMoved) != 0 || (s->flags & kMtSelected) == 0));
        return s;
    };
    bool changed = false;
    // Works from the front when shifting left and from the back when shifting right, so an event
    // does not land on a selected one that still has to move.
    for (EventNode* n = delta < 0 ? mastertrack_first_selected(list, 0) : mastertrack_last_selected(list, 0); n != nullptr;) {
        // Found before the move, since afterwards n may be hidden or deselected.
        EventNode* next = step(n);
        EventNode* made = copy ? mastertrack_copy_event(state, n, n->position + delta) : mastertrack_move_event(state, n, n->position + delta);
        if (made != nullptr) {
            made->flags |= kMtMoved;
            changed = true;
        }
        n = next;
    }
    clear_moved_flags(list);
    // Runs after the whole selection is copied, so both halves of a link are there to be paired.
    if (copy) mastertrack_renumber_copies(state, list);
    return changed;
}

// Copies the events from from up to, but not including, to. With 400, 800, destination 1200 and
// count 2, an event at 500 goes to 1300 and 1700. An empty range or a count of 0 does nothing.
void mastertrack_repeat(MastertrackState* state, int32_t from, int32_t to, int32_t destination, int16_t count)
{
    EventNode* list = state->copy.list;
    for (int16_t pass = 0; pass < count && to > from; ++pass) {
        // The sources are gathered first, because copies can land inside the range and would
        // otherwise be met again by the walk.
        std::vector<EventNode*> sources;
        for (EventNode* n = mastertrack_first_from(list, from, 0); n != nullptr && n->position < to; n = mastertrack_next(n, 0))
            sources.push_back(n);
        for (EventNode* n : sources) mastertrack_copy_event(state, n, destination + n->position - from);
        destination += to - from;
        // Done per pass: the next pass gives its copies the same marked ids, which would mix the
        // pairs of two passes.
        mastertrack_renumber_copies(state, list);
    }
}

bool mastertrack_delete_range(MastertrackState* state, int32_t from, int32_t to, uint8_t type, bool keep_selected)
{
    bool any = false;
    for (EventNode* n = mastertrack_first_from(state->copy.list, from, type); n != nullptr && n->position < to;) {
        // Taken before the delete, as n may be hidden afterwards. The event at to itself is not
        // part of the range.
        EventNode* next = mastertrack_next(n, type);
        if (!(keep_selected && (n->flags & kMtSelected) != 0)) any |= mastertrack_delete_event(state, n, true) != 0;
        n = next;
    }
    return any;
}

// ---- Clipboard

void mastertrack_copy_to_clipboard(MastertrackState* state)
{
    clip_register(1, kMastertrackClipKind, free_clip_events, clip_add, clip_nothing);
    for (EventNode* n = mastertrack_first_selected(state->copy.list, 0); n != nullptr; n = mastertrack_next_selected(n, 0)) {
        ClipEvent e{n->position, n->status, mastertrack_event_value(n), mt_link_id(n), n->data3, false, {}};
        // The marked id lets pasted markers find each other rather than the originals, which may
        // still be in the list.
        if (mt_is_marker(n->status) && e.link != 0) e.link = int16_t(e.link | kFreshLinkBit);
        if (!mt_is_marker(n->status)) e.link = 0;
        char name[kMarkerNameChars + 1] = {};
        if (mastertrack_event_name(n, name) >= 0) {
            e.named = true;
            e.name = name;
        }
        // Events are added in list order. mastertrack_paste_at relies on this when it takes the
        // first and last entry as the ends of the range.
        clip_copy(1, &e);
    }
}

// Returns the position behind the pasted content, or -1 when the clipboard holds nothing usable or
// there is no list.
int32_t mastertrack_paste_at(MastertrackState* state, int32_t position)
{
    EventNode* list = state->copy.list;
    if (list == nullptr) return -1;
    if (const ClipEvents* clip = clip_events(); clip != nullptr && !clip->empty()) {
        const int32_t first = clip->front().position;
        // Copied from 400 to 1000 and pasted at 2000, the content ends at 2600. The types it
        // contains are cleared from 2000 up to, but not including, 2600.
        const int32_t end = position + clip->back().position - first;
        std::bitset<256> types;
        for (const ClipEvent& e : *clip) types.set(e.type);
        // Starts at 1 because type 0 stands for events of every type and would clear the whole
        // range.
        for (int t = 1; t < 256; ++t)
            if (types.test(size_t(t))) mastertrack_delete_range(state, position, end, uint8_t(t), false);
        bool only_signatures = true;
        int32_t after_signature = end;
        for (const ClipEvent& e : *clip) {
            const int32_t target = position + e.position - first;
            // An event still standing at the target takes the pasted value. This is how a tempo or
            // signature pasted at 0 gets through, where an insertion is refused.
            EventNode* made = event_at(list, target, e.type);
            if (made != nullptr) {
                mastertrack_set_value(state, made, e.value);
            } else {
                made = mastertrack_insert_event(state, target, e.type, e.value, e.named ? e.name.c_str() : nullptr);
                if (made == nullptr) continue;
                if (mt_is_marker(e.type)) {
                    set_mt_link_id(made, e.link);
                    made->data3 = e.extra;
                }
                mastertrack_select(state, made);
            }
            if (e.type != kMtSignature) only_signatures = false;
            else after_signature = made->position + mt_bar_length(mastertrack_event_value(made));
        }
        mastertrack_renumber_copies(state, list);
        // Signatures alone end one bar after the last one pasted, so pasting again at the returned
        // position continues with the next bar.
        return only_signatures ? after_signature : end;
    }
    const InternalClipboard& clip = internal_clipboard(1);
    // Content of kind 1 is a linked list of records whose positions count from 0, so the paste
    // position is simply added.
    if (clip.kind == 1 && clip.data != 0) {
        const auto* records = reinterpret_cast<const EventNode*>(clip.data);
        int32_t last = 0;
        std::bitset<256> types;
        for (const EventNode* r = records; r != nullptr; r = r->next) {
            last = std::max(last, r->position);
            types.set(r->status);
        }
        const int32_t end = position + last;
        for (int t = 1; t < 256; ++t)
            if (types.test(size_t(t))) mastertrack_delete_range(state, position, end, uint8_t(t), false);
        // The first record decides for the whole list: MIDI note-ons (0x90) or controllers (0xB0)
        // become one time marker per record.
        const uint8_t kind = records->status & 0xF0;
        if (kind == 0x90 || kind == 0xB0)
            for (const EventNode* r = records; r != nullptr; r = r->next)
                if (EventNode* m = mastertrack_insert_event(state, position + r->position, kMtTimeMarker, 0, mastertrack_text(kTextMarkerFromMidi)))
                    mastertrack_select(state, m);
        mastertrack_rebuild_marker_notes(state);
        mastertrack_renumber_copies(state, list);
        return end;
    }
    return -1;
}

// ---- Markers

int16_t mastertrack_event_name(const EventNode* node, char* text)
{
    text[0] = 0;
    const EventNode* name = name_node(node);
    if (name == nullptr) return -1;
    uint8_t bytes[kMarkerNameChars + 1] = {};
    const int32_t n = name->long_data != nullptr
                          ? get_sysex_data(reinterpret_cast<const PackedEvent*>(name->long_data), bytes, kMarkerNameChars + 1)
                          : 0;
    int16_t length = 0;
    while (length < n && length < kMarkerNameChars && bytes[length] != kLongDataEnd) {
        text[length] = char(bytes[length]);
        ++length;
    }
    text[length] = 0;
    return length;
}

void mastertrack_copy_name(MastertrackWorkingCopy* copy, EventNode* to, const EventNode* from)
{
    EventNode* target = name_node(to);
    // The target must already have a name event; none is created here. A source without a name
    // leaves the target with an empty one.
    if (target == nullptr) return;
    char text[kMarkerNameChars + 1];
    mastertrack_event_name(from, text);
    store_name(*copy, target, text);
}

void mastertrack_add_name(MastertrackWorkingCopy* copy, EventNode* marker, const char* text)
{
    EventNode* name = cleared_node();
    if (name == nullptr) return;
    name->position = marker->position;
    name->status = kMtName;
    name->part = marker->part;
    store_name(*copy, name, text);
    // The marker must already be in the list, as its successor is relinked. kMtContinues is what
    // makes the name belong to it.
    name->prev = marker;
    name->next = marker->next;
    marker->next->prev = name;
    marker->next = name;
    name->flags = kMtNew;
    marker->flags |= kMtContinues;
}

// Returns the lowest unused id, or 0, which means unlinked, when 1 to kMaxLinkId are taken.
// Looking at position markers is enough, because a link joins one position marker and one time
// marker.
int16_t mastertrack_free_link_id(EventNode* list)
{
    std::bitset<kMaxLinkId + 1> used;
    for (EventNode* n = mastertrack_first(list, kMtPositionMarker); n != nullptr; n = mastertrack_next(n, kMtPositionMarker))
        if (const int16_t id = mt_link_id(n); id <= kMaxLinkId) used.set(size_t(id));
    for (int16_t id = 1; id <= kMaxLinkId; ++id)
        if (!used.test(size_t(id))) return id;
    return 0;
}

EventNode* mastertrack_partner(EventNode* list, const EventNode* marker)
{
    const int16_t id = mt_link_id(marker);
    if (id == 0 || !mt_is_marker(marker->status)) return nullptr;
    // The partner is a marker of the other type with the same id; two markers of one type do not
    // form a link.
    const uint8_t other = marker->status == kMtPositionMarker ? kMtTimeMarker : kMtPositionMarker;
    for (EventNode* n = mastertrack_first(list, other); n != nullptr; n = mastertrack_next(n, other))
        if (mt_link_id(n) == id) return n;
    return nullptr;
}

void mastertrack_unlink(MastertrackState* state, EventNode* a, EventNode* b)
{
    if (a == nullptr || b == nullptr || !mt_is_marker(a->status) || !mt_is_marker(b->status)) return;
    // Both must carry the same id other than 0. Both are saved before either changes, so undo can
    // bring back the pair.
    if (mt_link_id(a) == 0 || mt_link_id(a) != mt_link_id(b)) return;
    mastertrack_save_old(state, a);
    mastertrack_save_old(state, b);
    set_mt_link_id(a, 0);
    set_mt_link_id(b, 0);
}

void mastertrack_unlink_partner(MastertrackState* state, EventNode* marker)
{
    mastertrack_unlink(state, marker, mastertrack_partner(state->copy.list, marker));
}

void mastertrack_renumber_copies(MastertrackState*, EventNode* list)
{
    for (EventNode* n = mastertrack_first(list, kMtPositionMarker); n != nullptr; n = mastertrack_next(n, kMtPositionMarker)) {
        if ((mt_link_id(n) & kFreshLinkBit) == 0) continue;
        EventNode* partner = mastertrack_partner(list, n);
        if (partner == nullptr) continue;
        // Both are cleared before the search, so the pair's own id does not count as taken. With
        // 1, 2 and 5 in use the pair gets 3; when no id is free it ends up unlinked.
        set_mt_link_id(n, 0);
        set_mt_link_id(partner, 0);
        const int16_t id = mastertrack_free_link_id(list);
        set_mt_link_id(n, id);
        set_mt_link_id(partner, id);
    }
    // A copy whose partner was not copied stays unlinked.
    for (EventNode* n = mastertrack_first(list, 0); n != nullptr; n = mastertrack_next(n, 0))
        if (mt_is_marker(n->status) && (mt_link_id(n) & kFreshLinkBit) != 0 && mastertrack_partner(list, n) == nullptr)
            set_mt_link_id(n, 0);
}

// ---- Marker notes

void mastertrack_free_marker_notes()
{
    // The slot is freed only while the table still lists it as in use.
    if (marker_notes_slot >= 0 && marker_notes_slot < kEditSlots && edit_slot_table.in_use[marker_notes_slot] != 0)
        free_edit_slot(marker_notes_slot);
    marker_notes_slot = -1;
}

void mastertrack_rebuild_marker_notes(MastertrackState* state)
{
    mastertrack_free_marker_notes();
    int16_t slot = 0;
    EventNode* head = alloc_edit_slot(&slot);
    if (head == nullptr || slot < 0) return;
    marker_notes_slot = slot;
    marker_note_track.channel = -1;
    head->part = &marker_note_track;
    EventNode* tail = get_list_tail(slot);
    for (EventNode* m = mastertrack_first(state->copy.list, 0); m != nullptr; m = mastertrack_next(m, 0)) {
        if (!mt_is_marker(m->status)) continue;
        // The note has no status yet; mastertrack_apply_note_templates fills in status, pitch and
        // velocity. If nodes run out, the notes made so far are kept.
        EventNode* note = cleared_node();
        if (note == nullptr) break;
        note->position = m->position;
        // Remembers the marker's type so the templates can be applied again later without the
        // marker.
        note->data3 = m->status;
        note->flags = kNodeHasLength;
        note->length = kMarkerNoteLength;
        note->part = &marker_note_track;
        // Inserting before the tail keeps the notes in the order of the markers.
        insert_node_before(tail, note);
    }
    mastertrack_apply_note_templates();
}

void mastertrack_apply_note_templates()
{
    if (marker_notes_slot < 0) return;
    const ClickMessage* time_template = click_message(0);
    const ClickMessage* position_template = click_message(1);
    for (EventNode* n = get_edit_list(marker_notes_slot)->next; !mt_is_tail(n); n = n->next) {
        // data3 holds the marker type stored when the notes were built and picks the click message
        // to copy.
        const ClickMessage* t = n->data3 == kMtTimeMarker ? time_template : position_template;
        n->status = t->status;
        n->data1 = t->note;
        n->data2 = t->velocity;
        n->flags = uint16_t(time_template->flag != 0 ? n->flags & ~kMutedNote : n->flags | kMutedNote);
    }
    marker_note_track.port = position_template->flag;
}

// ---- Selection stepping

int16_t mastertrack_select_neighbour(MastertrackSpan* axis, MastertrackState* state, bool extend, bool forward, bool scroll)
{
    EventNode* list = state->copy.list;
    EventNode* anchor = forward ? mastertrack_last_selected(list, 0) : mastertrack_first_selected(list, 0);
    if (anchor == nullptr) return 0;
    EventNode* e = forward ? mastertrack_next(anchor, anchor->status) : mastertrack_previous(anchor, anchor->status);
    if (e == nullptr) return 0;
    if (extend) {
        // The callback runs here only if the selection really changed.
        if (mastertrack_select(state, e) && state->change_callback != nullptr) state->change_callback(state->change_user);
    } else {
        mastertrack_select_only(state, e);
    }
    if (scroll && axis != nullptr) {
        const int32_t margin = (axis->end - axis->start) / 6;
        const int32_t span = axis->end - axis->start;
        // Scrolls just far enough to leave a sixth of the window beyond the event, keeping its
        // width. With 0 to 600 shown and the event at 900, start becomes 900 + 100 + 0 - 600 = 400
        // and the end 1000.
        if (e->position > axis->end) axis->start = e->position + margin + axis->start - axis->end;
        else if (e->position < axis->start) axis->start = std::max(0, e->position - margin);
        axis->end = axis->start + span;
    }
    return 1;
}

// ---- Locked operations

EventNode* mastertrack_add_event(MastertrackState* state, int32_t position, uint8_t type, int32_t value, const char* name)
{
    mastertrack_lock();
    EventNode* node = mastertrack_insert_event(state, position, type, value, name);
    if (node != nullptr) {
        state->modified = 1;
        // The new event ends up as the only one selected; after a refused insertion the selection
        // stays as it was.
        for (EventNode* n = mastertrack_first_selected(state->copy.list, 0); n != nullptr; n = mastertrack_next_selected(n, 0))
            if (n != node) mastertrack_deselect(state, n);
        mastertrack_select(state, node);
    }
    mastertrack_unlock();
    // The refresh comes after the lock is released, and also when nothing was inserted.
    mastertrack_refresh(state);
    return node;
}

bool mastertrack_remove_event(MastertrackState* state, EventNode* node)
{
    return mastertrack_locked(state, [&] { return mastertrack_delete_event(state, node, true) != 0; });
}

bool mastertrack_change_value(MastertrackState* state, EventNode* node, int32_t value)
{
    return mastertrack_locked(state, [&] { return mastertrack_set_value(state, node, value); });
}

EventNode* mastertrack_move_to_position(MastertrackState* state, EventNode* node, int32_t position, bool copy)
{
    return mastertrack_locked(state, [&] { return copy ? mastertrack_copy_event(state, node, position) : mastertrack_move_event(state, node, position); });
}

EventNode* mastertrack_move_to_time(MastertrackState* state, EventNode* node, int32_t time, bool copy)
{
    // The time is turned into a position before the lock is taken.
    return mastertrack_move_to_position(state, node, mastertrack_position_at(state, time), copy);
}

bool mastertrack_shift_selection(MastertrackState* state, int32_t delta, bool copy)
{
    return mastertrack_locked(state, [&] {
        const bool shifted = mastertrack_shift(state, delta, copy);
        // Shifted signatures may be off their bar lines, so they are snapped afterwards. Keeping
        // both results in variables makes the snap run even when the shift already reported a
        // change.
        const bool snapped = mastertrack_snap_signatures(state, state->copy.slot);
        return shifted || snapped;
    });
}

void mastertrack_repeat_range(MastertrackState* state, int32_t from, int32_t to, int32_t destination, int16_t count)
{
    mastertrack_locked(state, [&] {
        mastertrack_repeat(state, from, to, destination, count);
        return true;
    });
}

bool mastertrack_delete_selected(MastertrackState* state, uint8_t type)
{
    return mastertrack_locked(state, [&] { return mastertrack_delete_selected_of(state, type); });
}

bool mastertrack_cut(MastertrackState* state, uint8_t type)
{
    return mastertrack_locked(state, [&] {
        // The copy has to come first, as it reads the selection that the delete then removes.
        mastertrack_copy_to_clipboard(state);
        return mastertrack_delete_selected_of(state, type);
    });
}

int32_t mastertrack_paste(MastertrackState* state, int32_t position)
{
    mastertrack_lock();
    // Clears the old selection so that what is selected afterwards comes from the paste.
    for (EventNode* n = mastertrack_first_selected(state->copy.list, 0); n != nullptr; n = mastertrack_next_selected(n, 0))
        mastertrack_deselect(state, n);
    const int32_t end = mastertrack_paste_at(state, position);
    if (end != -1) state->modified = 1;
    mastertrack_unlock();
    mastertrack_refresh(state);
    return end;
}

// ---- Commands

void mastertrack_undo_text(int32_t text)
{
    undo_menu_state = 1;
    set_undo_text(text);
}

// Returns 1 for a command handled here and 0 for one it does not know.
int16_t mastertrack_command(MastertrackState* state, int16_t command)
{
    switch (command) {
    case 1:
        mastertrack_undo(state);
        mastertrack_mark_all_changed(state);
        mastertrack_refresh(state);
        // Undo swaps with redo: running the command again reverses the last undo, and the menu
        // text changes over each time.
        undo_menu_state = undo_menu_state == 1 ? 2 : 1;
        mastertrack_set_undo_text(mastertrack_text(kTextUndo), undo_menu_state);
        return 1;
    case 2:
        // The bits are those of mastertrack_update_edit_menu: 9 is 8 + 1, paste and undo, without
        // the three that need a selection.
        set_edit_menu_state(9, nullptr);
        mastertrack_begin_step(state);
        mastertrack_cut(state, 0);
        mastertrack_undo_text(kTextUndoCut);
        return 1;
    case 3:
        mastertrack_copy_to_clipboard(state);
        set_edit_menu_state(31, nullptr);
        return 1;
    case 4: {
        set_edit_menu_state(31, nullptr);
        mastertrack_begin_step(state);
        const int32_t end = mastertrack_paste(state, live_transport_block().songPosition);
        if (end != -1) {
            // The song position moves to the end of the pasted content, so a repeated paste
            // follows on from the last one.
            const int32_t to = std::max(end, 0);
            goto_position(&to);
        }
        mastertrack_undo_text(kTextUndoPaste);
        return 1;
    }
    case 5:
        mastertrack_begin_step(state);
        mastertrack_delete_selected(state, 0);
        mastertrack_undo_text(kTextUndoDelete);
        return 1;
    case kCommandTempoMapChanged: return 1;
    case 38: mastertrack_select_all(state, 0); return 1;
    default: return 0;
    }
}

void mastertrack_update_edit_menu(MastertrackState* state)
{
    const int16_t kind = clip_kind(1);
    int16_t bits = 0;
    // Bit n - 1 stands for command n: 22 = 2 + 4 + 16 turns on cut, copy and delete. Paste (8)
    // depends on the clipboard's kind and undo (1) on a stored step, so a selection with undo but
    // nothing to paste gives 23.
    if (mastertrack_first_selected(state->copy.list, 0) != nullptr) bits |= 22;
    if (kind == 1 || kind == 5 || kind == 6) bits |= 8;
    if (mastertrack_has_undo(state)) bits |= 1;
    set_edit_menu_state(bits, mastertrack_text(kTextUndo));
}
