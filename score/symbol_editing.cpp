/*
 * Edits score symbols together with the song events they show. An edit changes the event list
 * through undoable calls (backup, insert, delete), sets the slot's bit in the window's
 * changedParts, and then makes, relinks, moves or removes the symbols to match. Removal can take
 * two stages: events are marked with kEventRemove and symbols with kSymbolDead, and
 * purge_marked_events and remove_dead_symbols take them out later. The window is taken from
 * currentScoreWindow, and one remembered template symbol and the selection force are shared
 * between calls. The end holds rounding and line geometry for drawing.
 */
#include "score/symbol_editing.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include "editors/functions/event_edits.h"
#include "score/change_records.h"
#include "score/interpretation.h"
#include "score/refresh.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "shell/start/texts.h"
#include "shell/windows/keys.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "shell/commands/main_menu.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/system_services.h"

namespace {

constexpr int32_t kTieSearchBack = 6144;   // ticks before a note its tied pieces are sought from
// Ticks added before and after a glued note to the range that glue_note reports as changed.
constexpr int32_t kGlueMargin = 384;
constexpr uint8_t kChordNameStatus = 0x80;
constexpr uint8_t kVoiceBits = 0x60;       // data2 bits 5 and 6: the place within a voice group
// Chord names: the continuation's two chord words lie in its length field (word 0 the display
// word's place, word 1 the length's); bit 5 of word 1 is the flag the name does not show. Word
// 0's bit 5 is a stored tension, so the voice group goes to word 1.
constexpr uint16_t kChordWordSecondGroup = 0x20;
constexpr int16_t kUndoNamed = 1;          // the Edit menu's Undo item with an action's name
// A tied piece: a continuation within a line, or the piece that continues a tie from the line
// before.
constexpr uint16_t kTiedPiece = kNoteTieContinuation | kNoteTiedFrom;

// While set, select_symbol and deselect_symbol also act on symbols outside the visible area.
bool selectionForce = false;
// Not owned: it points at a symbol in a staff's list. delete_symbol_with_event and
// remove_dead_symbols clear it before that symbol is deleted.
ScoreSymbol* templateSymbol = nullptr;
uint16_t templateType = 0;
// While set, remember_if_asked keeps a symbol as the template without the Alt key.
bool stickyTemplate = false;

ScoreWindow* editing_window() { return currentScoreWindow; }

// The range is tested before the table is read, because edit_slot_of gives -1 for an event without
// a slot.
bool slot_loaded(int16_t slot) { return slot >= 0 && slot < kEditSlots && edit_slot_table.in_use[slot] != 0; }

// Answers -1 for an event without a part, and for slot numbers from 32 up, which have no bit in
// the 32-bit part masks.
int16_t edit_slot_of(const EventNode* e)
{
    return e != nullptr && e->part != nullptr && e->part->edit_slot < 32 ? int16_t(e->part->edit_slot) : int16_t(-1);
}

// The window records the slot as changed (its parts are reported to the other editors).
void record_slot_changed(int16_t slot)
{
    ScoreWindow* w = editing_window();
    // changedParts has one bit per slot, and shifting by a negative count or by 32 or more is
    // undefined.
    if (w == nullptr || slot < 0 || slot >= 32)
        return;
    w->changedParts |= 1u << slot;
    w->commitMode = kCommitChangedParts;
}

// Sets the slot's bit but leaves commitMode as it is. The selection functions use it, since they
// change an event's marks and not its content.
void record_slot_redraw(int16_t slot)
{
    ScoreWindow* w = editing_window();
    if (w != nullptr && slot >= 0 && slot < 32)
        w->changedParts |= 1u << slot;
}

// The low four status bits are the channel, so 0x90 to 0x9F are all note-ons. In MIDI a note-on
// with velocity 0 ends a note, so it does not count as sounding.
bool sounding_note_on(const EventNode* e) { return e->status >= 0x90 && e->status <= 0x9F && e->data2 != 0; }

// The part of the slot's track that covers the position: the list's own part when the slot
// holds one part, else the track's part whose span holds the position (the first otherwise).
TrackRecord* part_covering(int16_t slot, int32_t position)
{
    if (!slot_loaded(slot))
        return nullptr;
    TrackRecord* part = get_edit_list(slot)->part;
    if (part == nullptr || part->part_back != nullptr || part->data != nullptr)
        return part;
    // Spans are half open. With parts at 0 and 3840, each 3840 long, position 3840 belongs to the
    // second.
    for (TrackRecord* p = part->part_next; p != nullptr; p = p->part_next)
        if (position >= p->start && position < p->start + p->length)
            return p;
    return part->part_next != nullptr ? part->part_next : part;
}

// Steps back over continuation nodes to the node that heads the chain. Null gives null.
EventNode* first_of_chain(EventNode* e)
{
    while (e != nullptr && is_continuation_node(e))
        e = e->prev;
    return e;
}

bool is_front_attribute(const EventNode* e) { return e->status == kAttributeXY || e->status == kAttributeY || e->status == kAttributeX; }

// The event a chain shows: the first node that is not an attribute in front of it.
EventNode* chain_event(EventNode* first)
{
    EventNode* e = first;
    // Stops at a node without kNodeContinues even when that node is an attribute, so the walk
    // cannot run into the next event's chain.
    while (e != nullptr && is_front_attribute(e) && (e->flags & kNodeContinues) != 0 && e->next != nullptr)
        e = e->next;
    return e;
}

// In front of the first event head at or after the position, outside the chain from skipFirst
// to skipLast.
EventNode* insertion_point(int16_t slot, int32_t position, const EventNode* skipFirst = nullptr, const EventNode* skipLast = nullptr)
{
    EventNode* head = get_edit_list(slot);
    EventNode* b = find_event_at(head, position);
    // The list head is no event, so a search that ends there, or finds nothing, starts from the
    // first node after it.
    if (b == nullptr || b == head)
        b = head->next;
    // The last node closes the list and is no event either. A position behind every event
    // therefore ends on it, and the new chain goes in front of it.
    while (b != nullptr && b->next != nullptr) {
        // A chain being moved must not serve as its own target, so the walk jumps over it to the
        // node behind skipLast.
        if (skipFirst != nullptr && b == skipFirst) {
            b = skipLast->next;
            continue;
        }
        // Continuations are passed over so that nothing is put into the middle of a chain. Because
        // of the >=, a new event goes in front of the events already at its position.
        if (!is_continuation_node(b) && b->position >= position)
            break;
        b = b->next;
    }
    return b;
}

EventNode* copy_event_node(const EventNode* source)
{
    EventNode* c = new_event_node();
    // A dummy node or a set out_of_memory counts as failure just as null does. The callers clear
    // out_of_memory themselves when they give up.
    if (c == nullptr || is_dummy(c) || out_of_memory != 0)
        return nullptr;
    *c = *source;
    // The struct copy took over the source's links. Left in place, they would lead a walk along
    // the copy into the live list.
    c->next = c->prev = nullptr;
    // The copy has no undo record of its own yet.
    c->flags = uint16_t(c->flags & ~kNodeBackedUp);
    return c;
}

// Meant for copies that no list holds yet: the nodes go straight back to the pool, without undo
// records or the real-time lock. Null frees nothing.
void free_private_chain(EventNode* first)
{
    while (first != nullptr) {
        EventNode* next = first->next;
        first->next = first->prev = nullptr;
        free_event_node(first);
        first = next;
    }
}

// Marks the event with its attributes (in front: 51, 114, 117; after: 52) with the flags.
void mark_with_attributes(EventNode* e, uint16_t set, uint16_t clear = 0)
{
    // Null is passed over, so a missing attribute needs no case of its own. The clear bits go
    // first, so a bit named in both masks ends up set.
    auto mark = [&](EventNode* n) {
        if (n != nullptr)
            n->flags = uint16_t((n->flags & ~clear) | set);
    };
    const int16_t lock = enter_rt_lock();
    mark(e);
    mark(offset_attribute_before(e));
    mark(offset_attribute_after(e));
    leave_rt_lock(lock);
}

// Shows the event: a linked symbol other than a note, or a note that is not a tied piece.
bool shows_its_event(const ScoreSymbol* symbol)
{
    // The linked bit is tested before the cast, because the event field belongs to linked symbols.
    if ((symbol->key & kKeyLinked) == 0 || static_cast<const LinkedSymbol*>(symbol)->event == nullptr)
        return false;
    // The pieces of a tied note share one event, and the first piece stands for it. Selecting or
    // deleting a later piece therefore leaves the event alone.
    return symbol_type(symbol) != kSymNote || (static_cast<const NoteSymbol*>(symbol)->noteFlags & kNoteTieContinuation) == 0;
}

EventNode* linked_event_of(const ScoreSymbol* symbol)
{
    return (symbol->key & kKeyLinked) != 0 ? static_cast<const LinkedSymbol*>(symbol)->event : nullptr;
}

// The callers here select the staff's metrics before they ask.
bool shown_in_area(StaffRecord* staff, ScoreSymbol* symbol)
{
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    return score_box_visible(staff, &box);
}

// Deletes the chain with undo; a note's score attribute records after it go with it.
// Answers the node after what went.
EventNode* delete_chain_with_records(EventNode* first)
{
    // What is needed of the chain, namely its kind, its position and the node after it, is read
    // before the deletion takes its nodes out of the list.
    EventNode* event = chain_event(first);
    const bool note = sounding_note_on(event);
    const int32_t at = event->position;
    EventNode* after = last_node_of_event(first)->next;
    delete_event_undoable(first);
    // Attribute records that follow directly at the note's position belong to it. The first other
    // event, or the node that closes the list, ends the loop.
    while (note && after != nullptr && after->next != nullptr && is_score_attribute_record(after) && after->position == at) {
        EventNode* next = last_node_of_event(after)->next;
        delete_event_undoable(after);
        after = next;
    }
    return after;
}

// The note symbols (tied pieces included) that show the note event leave their lists.
void drop_note_symbols(const EventNode* note)
{
    struct Found {
        const EventNode* event;
        std::vector<ScoreSymbol*> symbols;
    } found{note, {}};
    ScoreWindow* w = editing_window();
    // The walk only collects the symbols. They are deleted afterwards, since a deletion here would
    // change the list under the walk.
    for_each_symbol_in_range(
        [](ScoreSymbol* s, void* user) -> ScoreSymbol* {
            auto* f = static_cast<Found*>(user);
            if (symbol_type(s) == kSymNote && static_cast<NoteSymbol*>(s)->event == f->event)
                f->symbols.push_back(s);
            return s;
        },
        w->startTick, w->endTick, kAllStaves, &found);
    for (ScoreSymbol* s : found.symbols) {
        // groupEnd names the last symbol of the chord's group. When that symbol goes, the one
        // before it takes over, or null when the chord itself stands directly before.
        if (ChordSymbol* c = prev_chord(s, false); c != nullptr && c->groupEnd == s)
            c->groupEnd = s->prev != c ? s->prev : nullptr;
        if (w->selectedSymbol == s)
            w->selectedSymbol = nullptr;
        // The staff's count must follow the deletion, because set_selected_lengths passes over
        // staves whose count is 0.
        if (StaffRecord* staff = staff_of_symbol(s); staff != nullptr && (s->flags & kSymbolSelected) != 0 && staff->selectedCount > 0)
            --staff->selectedCount;
        delete_symbol(s);
    }
}

}  // namespace

// ---- Events and symbols ----

void stamp_staff_voice(const StaffRecord* staff, EventNode* event)
{
    if (staff == nullptr || event == nullptr)
        return;
    const uint8_t index = staff->voiceIndex;
    // Indexes from 4 up form the second voice group. Index 6, for example, sets the group bit, and
    // for the kinds that store a place it gives (6 & 3) << 5 = 0x40 in data2.
    const bool second = index >= 4;
    const int16_t lock = enter_rt_lock();
    // The group bit of a chord name is kept in its continuation, so this branch needs a node
    // behind the name.
    if (event->status == kChordNameStatus && (event->flags & kNodeContinues) != 0 && event->next != nullptr) {
        EventNode* words = event->next;
        words->length = uint16_t(second ? words->length | kChordWordSecondGroup : words->length & ~kChordWordSecondGroup);
    } else {
        event->flags = uint16_t(second ? event->flags | kNodeData2High : event->flags & ~kNodeData2High);
        // The place within the group goes into data2 for these kinds alone. For other events data2
        // means something else, such as the velocity of a note, and must stay as it is.
        if (event->status == 112 || event->status == kQuantiseEventStatus ||
            (event->status == kScoreAttributeKind && (event->data1 == 6 || event->data1 == 7))) {
            // The bits are cleared first: an event moved to another voice carries only the new one.
            event->data2 = uint8_t((event->data2 & ~kVoiceBits) | (index & 3) << 5);
        }
    }
    // Both branches write into events of a live list, so the lock is held until the last field is
    // written.
    leave_rt_lock(lock);
}

// Sets up a start state for the part's staves, gives it the insertion point on the one staff
// concerned and lets the ordinary symbol makers work from that. Answers null when no symbol came
// of it; the event itself stays in its list either way.
ScoreSymbol* make_event_symbol(StaffRecord* staff, EventNode* event)
{
    if (staff == nullptr || event == nullptr)
        return nullptr;
    // The record of the staff's line that holds the position.
    for (StaffRecord* s = editing_window() != nullptr ? editing_window()->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->track == staff->track && s->lineIndex == staff->lineIndex && s->position <= event->position &&
            event->position < s->endPosition) {
            staff = s;
            break;
        }
    StaffRecord* first = first_staff_of_part(staff);
    StartState state{};
    state.staff = first != nullptr ? first : staff;
    state.staffCount = gather_part_staves(state.staff, state.staves);
    int16_t index = -1;
    for (int16_t i = 0; i < state.staffCount; ++i)
        if (state.staves[i] == staff || (state.staves[i]->track == staff->track && state.staves[i]->lineIndex == staff->lineIndex))
            index = i;
    // A staff that the part's gathered staves do not include is treated as a part of one staff, so
    // the index into the state stays valid.
    if (index < 0) {
        state.staffCount = 1;
        index = 0;
    }
    // The line that holds the position, not the part's first line.
    state.staves[index] = staff;
    // The staff record of the line that holds the position takes the symbol.
    ScoreSymbol* before = seek_before(event->position, staff);
    state.insertion[index] = before;
    ScoreSymbol* made = nullptr;
    if (sounding_note_on(event)) {
        made = make_note_symbol(&state, index, event, event->position);
    } else {
        if (attach_event_symbol(&state, index, event) == 0)
            return nullptr;
        // An attached symbol is recognised by the insertion point having moved to it. If the point
        // still stands at the old symbol, nothing was made.
        if (state.insertion[index] != before)
            made = state.insertion[index];
    }
    if (made == nullptr)
        return nullptr;
    if ((made->key & kKeyVariant) != 0) {
        // A variant stands where the note of its tied chain stands.
        for (EventNode* e = event->prev; e != nullptr && e->prev != nullptr && e->position == event->position; e = e->prev)
            if (sounding_note_on(e)) {
                if (ScoreSymbol* note = symbol_of_event(e); note != nullptr && note->position != made->position) {
                    made->position = note->position;
                    // The staff's list is kept in position order, so the changed position calls
                    // for a new place in it.
                    resort_symbol(made);
                }
                break;
            }
    }
    StaffRecord* line = staff_of_symbol(made);
    if (line == nullptr)
        line = staff;
    select_staff_metrics(line->metrics);
    place_in_staff(line, made);
    made->flags |= kSymbolChanged;
    return made;
}

// Makes an event, enters it into the track's list with undo and, when a staff is given, makes its
// symbol. With a staff, null means that no event is left behind. Without one, the first node is
// answered and request->made stays null.
EventNode* create_event_symbol(CreateEventRequest* request)
{
    ScoreWindow* w = editing_window();
    if (request != nullptr)
        request->made = nullptr;
    if (w == nullptr || request == nullptr || !slot_loaded(request->track) || (request->keyFlags & kCreateLyric) != 0)
        return nullptr;
    if (event_memory_full())
        return nullptr;
    EventNode* e = new_event_node();
    if (e == nullptr || is_dummy(e) || out_of_memory != 0)
        return nullptr;
    *e = EventNode{};
    e->position = request->position;
    e->part = part_covering(request->track, request->position);
    e->flags = kEventCreated;
    // fill may put nodes in front of the event and behind it, and answers the first node of the
    // result. Null from it calls the creation off, and just the event node is freed here.
    EventNode* first = request->fill != nullptr ? request->fill(e, request->data) : e;
    if (first == nullptr) {
        free_event_node(e);
        return nullptr;
    }
    // The nodes that fill put in front of the event get the created mark and, when they have no
    // part, the event's part.
    for (EventNode* n = first; n != nullptr; n = n->next) {
        n->flags |= kEventCreated;
        if (n->part == nullptr)
            n->part = e->part;
        if (n == e)
            break;
    }
    // The new chain ends at the event's last node.
    EventNode* last = e;
    while ((last->flags & kNodeContinues) != 0 && last->next != nullptr)
        last = last->next;
    // The chain is closed here so that the insertion takes in exactly this chain.
    last->next = nullptr;
    // The chain enters the list before its symbol is made, because make_event_symbol looks at the
    // event's neighbours to place a variant.
    insert_events_undoable(insertion_point(request->track, request->position), first);
    record_slot_changed(request->track);
    if (request->staff == nullptr)
        return first;
    stamp_staff_voice(request->staff, e);
    ScoreSymbol* symbol = make_event_symbol(request->staff, e);
    if (symbol == nullptr) {
        // No symbol record: the half-made event goes again.
        for (EventNode* n = first; n != nullptr;) {
            // The follower and the end test are worked out before the deletion takes the node out
            // of the chain.
            EventNode* next = last_node_of_event(n)->next;
            const bool end = last_node_of_event(n) == last || n == e;
            delete_event_undoable(n);
            if (end)
                break;
            n = next;
        }
        return nullptr;
    }
    remember_if_asked(symbol, symbol_type(symbol), request->modifiers);
    ScoreChangeRequest change{};
    change.symbol = symbol;
    note_change(kChangeSymbolPlaced, change);
    request->made = symbol;
    return first;
}

// Symbols hold the address of their event node, so a node replaced by a copy leaves them pointing
// at the old one. This moves the symbols in the window's range over to the new node.
void relink_event_symbols(EventNode* event, EventNode* replacement)
{
    ScoreWindow* w = editing_window();
    if (w == nullptr || event == nullptr)
        return;
    struct Relink {
        EventNode* from;
        EventNode* to;
    } relink{event, replacement};
    for_each_symbol_in_range(
        [](ScoreSymbol* s, void* user) -> ScoreSymbol* {
            auto* r = static_cast<Relink*>(user);
            if ((s->key & kKeyLinked) != 0 && static_cast<LinkedSymbol*>(s)->event == r->from)
                static_cast<LinkedSymbol*>(s)->event = r->to;
            return s;
        },
        w->startTick, w->endTick, kAllStaves, &relink);
}

// Changes a chain by exchange: it builds a private copy without the nodes that filter refuses,
// lets after rework the copy, and then puts it in the old chain's place. Answers the last node of
// the new chain, or the node before the old chain when that one stays.
EventNode* replace_event_chain(EventNode* event, ChainFilter filter, ChainAfter after, void* data)
{
    EventNode* first = first_of_chain(event);
    if (first == nullptr)
        return nullptr;
    EventNode* oldLast = last_node_of_event(first);
    std::vector<std::pair<EventNode*, EventNode*>> copies;
    EventNode* newFirst = nullptr;
    EventNode* newLast = nullptr;
    for (EventNode* n = first;; n = n->next) {
        if (filter == nullptr || filter(n, data)) {
            EventNode* c = copy_event_node(n);
            if (c == nullptr) {
                // The old chain stays as it is.
                out_of_memory = 0;
                free_private_chain(newFirst);
                return first->prev;
            }
            c->prev = newLast;
            if (newLast != nullptr)
                newLast->next = c;
            else
                newFirst = c;
            newLast = c;
            copies.emplace_back(n, c);
        }
        if (n == oldLast)
            break;
    }
    // Symbols of copied nodes move to the copies here, before the old nodes are deleted below.
    for (const auto& [from, to] : copies)
        relink_event_symbols(from, to);
    // after gets the finished private copy, may add nodes to it and answers its first node.
    if (after != nullptr)
        newFirst = after(newFirst, data);
    if (newFirst == nullptr)
        return first->prev;
    // The end is sought again because after may have added nodes behind the last copy.
    newLast = newFirst;
    while (newLast->next != nullptr)
        newLast = newLast->next;
    // When filter drops the old last node, the node before it still carries the continuation mark.
    // Left set, it would join the following event to this chain.
    newLast->flags = uint16_t(newLast->flags & ~kNodeContinues);
    // The slot is read from the old chain while its nodes are still in the list.
    const int16_t slot = edit_slot_of(first);
    // A player never sees the old chain and its copy together.
    const int16_t lock = enter_rt_lock();
    // The copy goes in front of the old chain, which then serves as the insertion point and must
    // be deleted second.
    insert_events_undoable(first, newFirst);
    delete_event_undoable(first);
    leave_rt_lock(lock);
    record_slot_changed(slot);
    return newLast;
}

// other has to be a node or chain that no list holds, because its links are rewritten and its
// nodes become part of the event's chain. The event's own nodes are exchanged for copies, so a
// pointer to one of them is out of date afterwards.
EventNode* append_to_chain(EventNode* event, EventNode* other)
{
    if (event == nullptr || other == nullptr)
        return nullptr;
    return replace_event_chain(
        event, nullptr,
        [](EventNode* chain, void* data) {
            auto* appended = static_cast<EventNode*>(data);
            EventNode* last = chain;
            while (last->next != nullptr)
                last = last->next;
            // Without this mark a walk over the chain would stop at the former last node and leave
            // out the appended ones.
            last->flags |= kNodeContinues;
            last->next = appended;
            appended->prev = last;
            // The appended chain ends where its own continuations end.
            EventNode* end = appended;
            while ((end->flags & kNodeContinues) != 0 && end->next != nullptr)
                end = end->next;
            end->next = nullptr;
            return chain;
        },
        other);
}

// Moves the chain's own nodes, so symbols stay linked to them. Answers the node that followed the
// chain before the move, from which a walk over the list can go on, or null when nothing could be
// moved.
EventNode* move_event_chain(EventNode* event, int32_t position)
{
    ScoreWindow* w = editing_window();
    EventNode* first = first_of_chain(event);
    const int16_t slot = edit_slot_of(first);
    if (w == nullptr || first == nullptr || !slot_loaded(slot))
        return nullptr;
    // No event goes in front of the window's left tick, so the final position can be later than
    // the one asked for.
    position = std::max(position, w->leftTick);
    EventNode* last = last_node_of_event(first);
    EventNode* following = last->next;
    // Every node of the chain is backed up before the first one changes, so undo finds the old
    // position and part of each.
    for (EventNode* n = first;; n = n->next) {
        backup_event(n);
        if (n == last)
            break;
    }
    // The target is sought with the chain itself left out. With events at 480, 960 and 1920,
    // moving the last to 960 puts it in front of the one already there.
    EventNode* before = insertion_point(slot, position, first, last);
    TrackRecord* part = part_covering(slot, position);
    const int16_t lock = enter_rt_lock();
    for (EventNode* n = first;; n = n->next) {
        n->position = position;
        n->part = part;
        // shift_events uses kEventShifted to recognise a chain it has moved already.
        n->flags |= kEventShifted | kNodeSplit;
        if (n == last)
            break;
    }
    // A player of the slot steps past the chain first.
    if (before != nullptr && before != first) {
        if (slot < kPlayerSlots)
            move_played_event(first, before, slot);
        else
            move_event_before(first, before);
    }
    leave_rt_lock(lock);
    record_slot_changed(slot);
    return following;
}

// Copies from the given node to the end of its chain, so attributes in front come along when the
// chain's first node is passed. If memory runs out, the partial copy is freed, the track stays as
// it was and null is answered.
EventNode* copy_event_chain_to(EventNode* event, int32_t position, int16_t track)
{
    if (event == nullptr || !slot_loaded(track))
        return nullptr;
    TrackRecord* part = part_covering(track, event->position);
    EventNode* last = last_node_of_event(event);
    EventNode* copyFirst = nullptr;
    EventNode* copyLast = nullptr;
    for (EventNode* n = event;; n = n->next) {
        EventNode* c = copy_event_node(n);
        if (c == nullptr) {
            out_of_memory = 0;
            free_private_chain(copyFirst);
            return nullptr;
        }
        c->position = position;
        c->part = part;
        c->flags |= kEventCreated;
        c->prev = copyLast;
        if (copyLast != nullptr)
            copyLast->next = c;
        else
            copyFirst = c;
        copyLast = c;
        if (n == last)
            break;
    }
    // The copy ends here, so its last node must not claim the event behind it as a continuation.
    copyLast->flags = uint16_t(copyLast->flags & ~kNodeContinues);
    if (ScoreSymbol* source = symbol_of_event(event); source != nullptr)
        source->flags |= kSymbolChanged;
    insert_events_undoable(insertion_point(track, position), copyFirst);
    record_slot_changed(track);
    return copyFirst;
}

// Without a staff or a loaded slot there is no list start to hold to, and the position comes back
// unchanged.
int32_t not_before_list_start(const StaffRecord* staff, int32_t position)
{
    if (staff == nullptr || !slot_loaded(staff->track))
        return position;
    return std::max(position, slot_range_start(*get_edit_list(staff->track)));
}

void shift_events(EventNode* list, int32_t delta)
{
    if (list == nullptr)
        return;
    // Marks left by earlier moves would make the walk below skip chains, so the whole list is
    // cleared first.
    for (EventNode* n = list->next; n != nullptr && n->next != nullptr; n = n->next)
        n->flags = uint16_t(n->flags & ~kEventShifted);
    for (EventNode* n = list->next; n != nullptr && n->next != nullptr;) {
        // A moved chain can land ahead of the walk and be met again. With events at 0 and 240 and
        // a delta of 480, the first goes to 480, behind the second; the second then goes to 720,
        // and the walk comes to the first again and skips it by its mark.
        if ((n->flags & kEventShifted) != 0 || is_continuation_node(n)) {
            n = n->next;
            continue;
        }
        // Positions are held at 0 or later. A move that is refused answers null and so ends the
        // walk.
        EventNode* following = move_event_chain(n, std::max<int32_t>(0, n->position + delta));
        n = following;
    }
}

void move_linked_symbol(StaffRecord* staff, ScoreSymbol* symbol, int32_t position)
{
    EventNode* e = symbol != nullptr ? linked_event_of(symbol) : nullptr;
    if (staff == nullptr || e == nullptr)
        return;
    stamp_staff_voice(staff, e);
    e->flags |= kNodeSplit;
    move_event_chain(e, position);
    // Read back from the event, because move_event_chain may have raised the position to the
    // window's left tick.
    symbol->position = e->position;
    // A mark of the layout part is stored with the layout again.
    if ((symbol->key & kKeyLayoutPart) != 0 && editing_window() != nullptr)
        editing_window()->snapshotValues.edited = 1;
    resort_symbol(symbol);
    ScoreChangeRequest change{};
    change.symbol = symbol;
    note_change(kChangeSymbolPlaced, change);
}

// Finds another symbol that shows the same note event as a tied continuation, or null. The symbol
// passed in is left out, so a continuation does not find itself.
NoteSymbol* tied_note_symbol(ScoreSymbol* symbol)
{
    ScoreWindow* w = editing_window();
    EventNode* e = symbol != nullptr ? linked_event_of(symbol) : nullptr;
    if (w == nullptr || e == nullptr || !sounding_note_on(e))
        return nullptr;
    struct Search {
        const EventNode* event;
        const ScoreSymbol* own;
        NoteSymbol* found;
    } search{e, symbol, nullptr};
    const StaffRecord* staff = staff_of_symbol(symbol);
    // A staff with a track from 0 to 31 narrows the search to that track. Otherwise the shift
    // would be undefined and all staves are searched.
    const uint32_t mask = staff != nullptr && staff->track >= 0 && staff->track < 32 ? 1u << staff->track : kAllStaves;
    for_each_symbol_in_range(
        [](ScoreSymbol* s, void* user) -> ScoreSymbol* {
            auto* f = static_cast<Search*>(user);
            if (s != f->own && symbol_type(s) == kSymNote) {
                auto* n = static_cast<NoteSymbol*>(s);
                if (n->event == f->event && (n->noteFlags & kNoteTieContinuation) != 0) {
                    f->found = n;
                    // One match is enough, and null is answered in place of the symbol to end the
                    // walk.
                    return nullptr;
                }
            }
            return s;
        },
        std::max(w->startTick, symbol->position - kTieSearchBack), w->endTick, mask, &search);
    return search.found;
}

// The symbol goes at once, while its event is only marked and stays in the list until
// purge_marked_events. Answers 1 when the symbol was deleted and 0 when it was not.
int16_t delete_symbol_with_event(ScoreSymbol* symbol, ScoreHit* argument, DeleteRequest* request)
{
    ScoreWindow* w = editing_window();
    if (w == nullptr || symbol == nullptr)
        return 0;
    // The request's undo flag is used up here, so several deletions with the same request share
    // one undo step.
    if (request != nullptr && request->undo != 0) {
        begin_score_undo();
        request->undo = 0;
    }
    // A null answer to command 2 calls the deletion off before the symbol or its event is touched.
    if (symbol_command(2, symbol, argument) == nullptr)
        return 0;
    if ((request == nullptr || request->deselect != 0) && (symbol->flags & kSymbolSelected) != 0) {
        StaffRecord* staff = argument != nullptr && argument->staff != nullptr ? argument->staff : staff_of_symbol(symbol);
        if (staff != nullptr) {
            // The symbol's area is reported while the symbol still exists and is still selected.
            ScoreChangeRequest area{};
            area.symbol = symbol;
            note_change(kChangeSymbolArea, area);
            deselect_symbol(symbol, staff);
        }
    }
    if (ChordSymbol* c = prev_chord(symbol, false); c != nullptr && c->groupEnd == symbol)
        c->groupEnd = symbol->prev != c ? symbol->prev : nullptr;
    // A later piece of a tied note goes alone, as the event is still shown by the first piece.
    if (shows_its_event(symbol)) {
        EventNode* e = linked_event_of(symbol);
        backup_event(e);
        mark_with_attributes(e, kEventRemove);
        record_slot_changed(edit_slot_of(e));
        pendingEventDeletions = true;
    }
    // Command 17 needs the symbol, so it is sent before the symbol is deleted.
    symbol_command(17, symbol, argument);
    if (w->selectedSymbol == symbol)
        w->selectedSymbol = nullptr;
    if (templateSymbol == symbol)
        remember_template(nullptr, 0);
    delete_symbol(symbol);
    return 1;
}

void purge_marked_events()
{
    ScoreWindow* w = editing_window();
    if (w == nullptr)
        return;
    for (int16_t slot = 0; slot < 32; ++slot) {
        if ((w->partMask >> slot & 1u) == 0 || !slot_loaded(slot))
            continue;
        EventNode* head = get_edit_list(slot);
        bool changed = false;
        for (EventNode* n = head->next; n != nullptr && n->next != nullptr;) {
            EventNode* first = first_of_chain(n);
            EventNode* last = last_node_of_event(first);
            // Read now, because the chain is deleted or exchanged below and its nodes can no
            // longer lead on.
            EventNode* following = last->next;
            bool any = false;
            bool whole = false;
            for (EventNode* m = first;; m = m->next) {
                any = any || (m->flags & kEventRemove) != 0;
                if (m == last)
                    break;
            }
            if (any) {
                changed = true;
                // A mark on the event the chain shows takes the whole chain. A mark on another
                // node takes just that node out, by way of a copied chain.
                whole = (chain_event(first)->flags & kEventRemove) != 0;
                if (whole) {
                    // Attribute records after a note go with it, so the node to go on from is the
                    // one answered and not the one read above.
                    following = delete_chain_with_records(first);
                } else {
                    // Inside the chain: the chain again without the marked events and their
                    // attributes.
                    replace_event_chain(
                        first,
                        [](const EventNode* m, void*) {
                            if ((m->flags & kEventRemove) != 0)
                                return false;
                            // An offset attribute belongs to its neighbour: one in front goes with
                            // the marked node after it, and a kAttributeXYAfter goes with the
                            // marked node before it. Left behind, it would apply to another event.
                            if (is_front_attribute(m) && m->next != nullptr && (m->next->flags & kEventRemove) != 0)
                                return false;
                            return !(m->status == kAttributeXYAfter && m->prev != nullptr && (m->prev->flags & kEventRemove) != 0);
                        },
                        nullptr, nullptr);
                }
            }
            n = following;
        }
        if (changed)
            record_slot_changed(slot);
    }
}

void remove_dead_symbols()
{
    ScoreWindow* w = editing_window();
    if (w == nullptr)
        return;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0;) {
            // The follower is read first, because the symbol may be deleted in this round.
            ScoreSymbol* next = s->next;
            if ((s->flags & kSymbolDead) != 0) {
                // The chord, the staff's count, the window's selection and the template can each
                // refer to the symbol, so they are put right before it goes.
                if (ChordSymbol* c = prev_chord(s, false); c != nullptr && c->groupEnd == s)
                    c->groupEnd = s->prev != c ? s->prev : nullptr;
                if ((s->flags & kSymbolSelected) != 0 && staff->selectedCount > 0)
                    --staff->selectedCount;
                if (w->selectedSymbol == s)
                    w->selectedSymbol = nullptr;
                if (templateSymbol == s)
                    remember_template(nullptr, 0);
                delete_symbol(s);
            }
            s = next;
        }
    }
}

// Marks the symbol and its event for removal and reports the area; both stay in their lists. The
// two pending flags record that purging is due.
void mark_symbol_changed(ScoreSymbol* symbol)
{
    if (symbol == nullptr)
        return;
    // A tied continuation marks its note's event here too, unlike in delete_symbol_with_event.
    if (EventNode* e = linked_event_of(symbol); e != nullptr) {
        backup_event(e);
        mark_with_attributes(e, kEventRemove);
        record_slot_changed(edit_slot_of(e));
        pendingEventDeletions = true;
    }
    symbol->flags |= kSymbolChanged | kSymbolDead;
    pendingSymbolRemovals = true;
    ScoreChangeRequest change{};
    change.symbol = symbol;
    note_change(kChangeSymbolArea, change);
}

// ---- Selection ----

void select_symbol(ScoreSymbol* symbol, StaffRecord* staff)
{
    // A symbol already selected is turned away so that it is not counted twice in selectedCount.
    if (symbol == nullptr || staff == nullptr || (symbol->flags & (kSymbolSelected | kSymbolHidden)) != 0)
        return;
    select_staff_metrics(staff->metrics);
    // Without the force, a symbol outside the visible area stays unselected and uncounted.
    if (selectionForce || shown_in_area(staff, symbol)) {
        symbol->flags |= kSymbolSelected;
        symbol_command(7, symbol, nullptr);
        if (shows_its_event(symbol)) {
            EventNode* e = linked_event_of(symbol);
            mark_with_attributes(e, kEventShownSelected);
            record_slot_redraw(edit_slot_of(e));
        }
        ++staff->selectedCount;
        staff->flags |= kStaffHoldsSelected;
    }
    // Command 15 is sent even when the symbol was out of view and stayed unselected.
    symbol_command(15, symbol, nullptr);
}

void deselect_symbol(ScoreSymbol* symbol, StaffRecord* staff)
{
    if (symbol == nullptr || staff == nullptr || (symbol->flags & kSymbolSelected) == 0 || (symbol->flags & kSymbolHidden) != 0)
        return;
    select_staff_metrics(staff->metrics);
    if (selectionForce || shown_in_area(staff, symbol)) {
        // Command 8 runs while the symbol still carries its selected flag, which is cleared below.
        symbol_command(8, symbol, nullptr);
        if (shows_its_event(symbol)) {
            EventNode* e = linked_event_of(symbol);
            mark_with_attributes(e, kNodeSplit, kNodeSelected);
            record_slot_redraw(edit_slot_of(e));
        }
        symbol->flags = uint16_t(symbol->flags & ~kSymbolSelected);
        if (staff->selectedCount > 0)
            --staff->selectedCount;
        // The staff's flag stands for a count above 0, so it goes with the last selected symbol.
        if (staff->selectedCount == 0)
            staff->flags = uint16_t(staff->flags & ~kStaffHoldsSelected);
    }
    symbol_command(16, symbol, nullptr);
}

void set_selection_force(int16_t on) { selectionForce = on != 0; }

// ---- Templates ----

void remember_template(ScoreSymbol* symbol, uint16_t type)
{
    templateSymbol = symbol;
    // Without a symbol the type is 0, so no old type stays behind.
    templateType = symbol != nullptr ? type : 0;
}

ScoreSymbol* template_of(uint16_t type)
{
    if (templateSymbol == nullptr)
        return nullptr;
    // Bit 15 in the type asked for accepts the template whatever its own type is.
    return templateType == type || (type & 0x8000) != 0 ? templateSymbol : nullptr;
}

void remember_if_asked(ScoreSymbol* symbol, uint16_t type, int16_t modifiers)
{
    // A template already remembered is kept; a new one has to wait until the old one is cleared.
    if (templateSymbol == nullptr && (stickyTemplate || modifiers_match(modifiers, kModAlt)))
        remember_template(symbol, type);
}

void set_sticky_template(int16_t on) { stickyTemplate = on != 0; }

bool modifiers_match(int16_t modifiers, int16_t mask)
{
    constexpr int16_t kAll = kModCtrl | kModAlt | kModShift;
    // The match is exact over Ctrl, Alt and Shift: Ctrl with Alt does not match a mask of Alt
    // alone.
    if ((modifiers & kAll) == mask)
        return true;
    // When the caller passes 0, the keys held down at this moment decide instead.
    return modifiers == 0 && modifier_keys_down(kAll) == mask;
}

// ---- Note edits ----

int16_t glue_note(ScoreSymbol* symbol)
{
    ScoreWindow* w = editing_window();
    if (w == nullptr || symbol == nullptr || symbol_type(symbol) != kSymNote)
        return 0;
    EventNode* e = static_cast<NoteSymbol*>(symbol)->event;
    if (e == nullptr || !sounding_note_on(e))
        return 0;
    EventNode* next = nullptr;
    // Looks for the next sounding note of the same pitch behind this note's chain. Notes of other
    // pitches in between are passed over.
    for (EventNode* n = last_node_of_event(e)->next; n != nullptr && n->next != nullptr; n = n->next)
        if (!is_continuation_node(n) && sounding_note_on(n) && n->data1 == e->data1) {
            next = n;
            break;
        }
    if (next == nullptr)
        return 0;
    // Runs from this note's start to the next one's end, so a gap between them is filled. A note
    // at 0 and one at 960 with length 240 give 960 - 0 + 240 = 1200, whatever the first one's
    // length was.
    const int64_t length = int64_t(next->position) - e->position + next->length;
    // The length field holds 16 bits: a longer note is not made.
    if (length > 0xFFFF)
        return 0;
    // Undo is opened after the last refusal, so a glue that does nothing leaves no empty undo
    // step.
    begin_score_undo();
    set_undo_menu_text(score_text(kTextGlueUndo), kUndoNamed);
    const int16_t slot = edit_slot_of(e);
    ScoreChangeRequest change{};
    change.staffMask = slot >= 0 ? 1u << slot : kAllStaves;
    change.from = e->position - kGlueMargin;
    change.to = e->position + int32_t(length) + kGlueMargin;
    change.notesChanged = 1;
    backup_event(e);
    const int16_t lock = enter_rt_lock();
    e->length = uint16_t(length);
    leave_rt_lock(lock);
    // The second note's symbols go first, because they point at the event that the next call
    // deletes.
    drop_note_symbols(next);
    // Starts at the chain's first node so that attributes in front of the note go with it.
    delete_chain_with_records(first_of_chain(next));
    record_slot_changed(slot);
    note_change(kChangeRange, change);
    return 1;
}

int16_t cut_tied_note(ScoreSymbol* symbol)
{
    ScoreWindow* w = editing_window();
    if (w == nullptr || symbol == nullptr || symbol_type(symbol) != kSymNote)
        return 0;
    auto* note = static_cast<NoteSymbol*>(symbol);
    EventNode* e = note->event;
    if (e == nullptr || !sounding_note_on(e) || (note->noteFlags & kTiedPiece) == 0)
        return 0;
    const int32_t cut = symbol->position;
    // The cut has to lie strictly inside the note, or one half would have no length. A piece that
    // starts with the note is turned away here.
    if (cut <= e->position || cut >= e->position + e->length)
        return 0;
    const int16_t slot = edit_slot_of(e);
    // The range is taken from the uncut note, so it covers both halves.
    ScoreChangeRequest change{};
    change.staffMask = slot >= 0 ? 1u << slot : kAllStaves;
    change.from = e->position;
    change.to = e->position + e->length;
    change.notesChanged = 1;
    note_change(kChangeRange, change);
    // Copied before undo is opened, so running out of memory leaves the note and the undo list
    // unchanged.
    EventNode* rest = copy_event_node(e);
    if (rest == nullptr) {
        out_of_memory = 0;
        return 0;
    }
    begin_score_undo();
    rest->position = cut;
    // Uses the old length and must come before the note is shortened below. A note at 1920 with
    // length 960, cut at 2304, keeps 384 and leaves 576 for the rest.
    rest->length = uint16_t(e->position + e->length - cut);
    // The rest is a copy of the note's node alone, without its continuations, so the mark that
    // announces them has to go.
    rest->flags = uint16_t((rest->flags & ~kNodeContinues) | kEventCreated);
    rest->note_attribute = uint16_t(rest->note_attribute & ~kDisplayRebuildMarks);
    backup_event(e);
    const int16_t lock = enter_rt_lock();
    e->length = uint16_t(cut - e->position);
    leave_rt_lock(lock);
    insert_events_undoable(insertion_point(slot, cut), rest);
    record_slot_changed(slot);
    return 1;
}

void set_selected_lengths(int32_t length)
{
    ScoreWindow* w = editing_window();
    if (w == nullptr)
        return;
    // The event's length field holds 16 bits, and a note gets at least 1 tick.
    const uint16_t value = uint16_t(std::clamp<int32_t>(length, 1, 0xFFFF));
    begin_score_undo();
    // Starts as an empty range, which the first widen_range call fills.
    RefreshRange range{0, kEmptyFrom, kEmptyTo, 1};
    set_widen_nesting(1);
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        if (staff->selectedCount <= 0)
            continue;
        select_staff_metrics(staff->metrics);
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            if (symbol_type(s) != kSymNote || (s->flags & kSymbolSelected) == 0 || !shown_in_area(staff, s))
                continue;
            auto* note = static_cast<NoteSymbol*>(s);
            // Later tied pieces share the first piece's event, which is set once through the first
            // piece.
            if ((note->noteFlags & kNoteTieContinuation) != 0 || note->event == nullptr)
                continue;
            // Widened once with the old length and again below with the new one, so the refresh
            // covers what the note occupied before and what it occupies now.
            widen_range(staff, note, note->event, &range.from, &range.to);
            backup_event(note->event);
            const int16_t lock = enter_rt_lock();
            note->event->length = value;
            leave_rt_lock(lock);
            widen_range(staff, note, note->event, &range.from, &range.to);
            if (staff->track >= 0 && staff->track < 32)
                range.staffMask |= 1u << staff->track;
            record_slot_changed(staff->track);
        }
    }
    set_widen_nesting(0);
    refresh_changed(&range);
}

// In a polyphonic staff the voice comes from the staff, or from the pitch when it has a drum map.
// Otherwise it is the part's channel and, when that is negative, the channel in the note's status
// byte.
int16_t note_voice(const StaffRecord* staff, const EventNode* note)
{
    if (note == nullptr)
        return 0;
    const TrackSettings* settings = staff != nullptr && staff->settings != nullptr ? staff->settings : &defaultTrackSettings;
    if (staff != nullptr && settings->polyphonyMode != 0) {
        if ((staff->extra & kStaffDrumMap) == 0)
            return staff->voiceEntry;
        const TrackRecord* track = note->part;
        const int16_t voice = drum_voice_of_pitch(note->data1, track);
        // A pitch without a voice from 0 to 7, or a voice whose entry is negative, falls through
        // to the channel.
        if (voice >= 0 && voice <= 7 && settings->voices[voice][0] >= 0)
            return settings->voices[voice][0];
    }
    if (note->part != nullptr && note->part->channel >= 0)
        return note->part->channel;
    return int16_t(note->status & 0x0F);
}

// ---- Geometry ----

int32_t round_multiple(int32_t value, int32_t grid, int16_t mode)
{
    if (grid == 0)
        return value;
    // Worked in 64 bits, because the absolute value of INT32_MIN does not fit in 32.
    const int64_t g = std::abs(int64_t(grid));
    const int64_t r = int64_t(value) % g;
    if (r == 0)
        return value;
    // toward and away are the multiples on either side of the value. For 100 on a grid of 48 they
    // are 96 and 144; mode 1 takes 144, and mode 0 takes 96, the nearer.
    const int64_t toward = int64_t(value) - r;
    const int64_t away = toward + (value < 0 ? -g : g);
    bool up = mode == 1;
    // Halves go away from zero: -72 on a grid of 48 has the remainder -24, and 2 * 24 reaches 48,
    // so the result is -96. Modes other than 0 and 1 round toward zero.
    if (mode == 0)
        up = 2 * std::abs(r) >= g;
    const int64_t result = up ? away : toward;
    return int32_t(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

// Answers a * b / c, with the product in 64 bits so that it cannot overflow. A c of 0 gives 0, and
// a result beyond 32 bits is held at the limit.
int32_t scaled_round(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return 0;
    const int64_t p = int64_t(a) * b;
    int64_t q = p / c;
    const int64_t rem = p % c;
    // The remainder is weighed in whole thousandths and has to exceed 500, so an exact half stays
    // toward zero: 7 / 2 gives 3, while 5 / 3 has 666 thousandths and gives 2.
    if (rem != 0 && std::abs(rem) * 1000 / std::abs(int64_t(c)) > 500)
        q += (p < 0) != (c < 0) ? -1 : 1;
    return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

int16_t y_on_line(const ScoreLine& line, int16_t x)
{
    const int32_t dx = line.right - line.left;
    // A vertical line has no single y at an x, so its top stands for it and the division by zero
    // is avoided.
    if (dx == 0)
        return line.top;
    // An x outside the line's ends is allowed and gives a point on its extension.
    const int32_t n = (line.bottom - line.top) * (x - line.left);
    // rounded to nearest, halves away from zero
    const int32_t q = (2 * n + (n >= 0 ? std::abs(dx) : -std::abs(dx))) / (2 * std::abs(dx));
    // The division used the absolute dx, so the sign returns here. A line from (0,0) to (10,5) at
    // x 5 has n = 25, and (50 + 10) / 20 = 3, the half of 2.5 going up.
    return int16_t(line.top + (dx > 0 ? q : -q));
}

// Gives the stretch of the line's course between x1 and x2, moved down by dy. The new line is
// complete before it is stored, so out may point at the line passed in.
void band_part(const ScoreLine& line, ScoreLine* out, int16_t x1, int16_t x2, int16_t dy)
{
    if (out == nullptr)
        return;
    *out = ScoreLine{x1, int16_t(y_on_line(line, x1) + dy), x2, int16_t(y_on_line(line, x2) + dy)};
}

void draw_band(const ScoreLine& line, int16_t thickness)
{
    const ScoreWindow* w = editing_window();
    const bool printing = w != nullptr && (w->flags & kScorePrinting) != 0 && current_staff_metrics() != nullptr &&
                          current_staff_metrics()->scale != nullptr;
    // A level band is a plain rectangle. When printing with a scale, it goes through the polygon
    // below like a slanted one.
    if (line.top == line.bottom && !printing) {
        fill_rect(ClassicRect{line.left, line.top, line.right, int16_t(line.top + thickness)});
        return;
    }
    // The corners run round the band in order. The thickness is added to y alone, so a slanted
    // band keeps the same height at every x.
    const ClassicPoint points[4] = {{line.left, line.top},
                                    {line.right, line.bottom},
                                    {line.right, int16_t(line.bottom + thickness)},
                                    {line.left, int16_t(line.top + thickness)}};
    paint_polygon_region(points, 4);
}

// Gives the same place measured from another staff's origin. One step of an origin counts 16 point
// units, so origins at 10 and 4 add 96. Without both staves the point comes back unchanged.
ClassicPoint map_point_to_staff(const StaffRecord* from, ClassicPoint point, const StaffRecord* to)
{
    if (from == nullptr || to == nullptr)
        return point;
    return ClassicPoint{int16_t(point.x + (from->xOrigin - to->xOrigin) * 16), int16_t(point.y + (from->yOrigin - to->yOrigin) * 16)};
}

void point_rects(const ClassicPoint* points, int16_t count, ClassicRect* out)
{
    const ScoreWindow* w = editing_window();
    const int16_t zoom = w != nullptr && w->zoomPercent > 0 ? w->zoomPercent : 100;
    // Half the side of each square: 3 at 100 percent and 6 at 200. At 25 percent the division
    // gives 0, so the lower limit of 1 keeps the square from vanishing.
    const int16_t grow = int16_t(std::max(1, 3 * zoom / 100));
    // out must have room for count rectangles; a count of 0 writes none.
    for (int16_t i = 0; i < count; ++i)
        out[i] = ClassicRect{int16_t(points[i].x - grow), int16_t(points[i].y - grow), int16_t(points[i].x + grow),
                             int16_t(points[i].y + grow)};
}

void draw_bitmap_at(plat::gfx::GdiId bitmap, int16_t x, int16_t y) { draw_bitmap(bitmap, units_to_pixels_x(x), units_to_pixels_y(y)); }
