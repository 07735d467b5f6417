/*
 * Keeps one undoable step as marks on the arrangement's own records, hidden ones included, instead
 * of a separate log. A step must be opened first, which registers the callbacks of clipboard 0.
 * The recorders then mark records and put the latest one on that clipboard, where it serves to
 * name the arrangement when the content is freed and the step commits. The toggle walks the record
 * chain and exchanges the two states, with the work mark keeping a record from being handled
 * twice. The commit walks the same chain, deletes what is hidden and clears the marks.
 */
#include "editors/arrangement/arrangement_undo.h"

#include <cstddef>
#include <cstring>
#include "editors/arrangement_commands.h"
#include "editors/editor_links.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "song/files/midi_import.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"
#include "song/model/master_track.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/bar_position.h"

int16_t arrangement_last_command = 0;
void (*audio_edit_undo_hook)() = [] {};

namespace {

// The contents an undo swaps: every field behind the four chain links.
constexpr size_t kUndoableOffset = offsetof(TrackRecord, data);
// Runs to the end of the record, so the undo fields may change places too; toggle_copy therefore
// sets undo_flags and undo_link again after each swap.
constexpr size_t kUndoableBytes = sizeof(TrackRecord) - kUndoableOffset;

// The work mark means handled in this toggle. The toggle clears it on the whole chain before it
// starts.
bool marked(const TrackRecord* r) { return (r->flags & kRecordWorkMark) != 0; }
void mark(TrackRecord* r) { r->flags |= kRecordWorkMark; }
void deselect(TrackRecord* r) { r->flags &= uint8_t(~kRecordSelected); }
void select(TrackRecord* r) { r->flags |= kRecordSelected; }
bool plain_part(const TrackRecord* r) { return is_part_record(r) && !is_group_record(r) && r->track_class != kTrackClassGroup; }

void stop_playing(TrackRecord* part)
{
    if (is_group_record(part))
        detach_part_player(part, nullptr);
    else
        stop_part_playback(part);
}

// The clipboard's content is the last record recorded.
void hand_to_clipboard(TrackRecord* record)
{
    // With another kind on clipboard 0 the record keeps its marks but that content is not
    // replaced.
    if (clip_kind(0) == kUndoClipKind)
        clip_copy(0, record);
}

// The content is just a record pointer, so freeing it means committing the step of that record's
// arrangement.
void clip_free(intptr_t data, intptr_t) { commit_arrangement_undo(reinterpret_cast<TrackRecord*>(data)); }
int16_t clip_record(void* source, intptr_t* data, intptr_t* size)
{
    *data = reinterpret_cast<intptr_t>(source);
    *size = 1; // the shell frees only content with a size
    return 1;
}
intptr_t clip_paste(int16_t, intptr_t, intptr_t, intptr_t*) { return 0; }

// The chain links stay where they are, so the neighbours' pointers remain valid and each record
// keeps its place in the lists while its contents change.
void swap_undoable(TrackRecord* a, TrackRecord* b)
{
    uint8_t keep[kUndoableBytes];
    auto* pa = reinterpret_cast<uint8_t*>(a) + kUndoableOffset;
    auto* pb = reinterpret_cast<uint8_t*>(b) + kUndoableOffset;
    std::memcpy(keep, pa, kUndoableBytes);
    std::memcpy(pa, pb, kUndoableBytes);
    std::memcpy(pb, keep, kUndoableBytes);
}

// Every other plain part of the arrangement that uses `from` takes `to`.
void repoint_parts_sharing(int16_t arrangement, const TrackRecord* except1, const TrackRecord* except2,
                           PackedEvent* from, PackedEvent* to)
{
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (p == except1 || p == except2 || !plain_part(p) || (p->flags & kRecordGroupPart) != 0 || p->data != from)
            return;
        // Playback stops before the stream is exchanged and restarts only after the part's end has
        // been scanned again from the new events.
        stop_part_playback(p);
        p->data = to;
        scan_part_end(p, false);
        arrangement_link.notify_association(kAssociationPart, kAssociationDataChanged, p);
        restart_part_playback(p);
    });
}

void free_tempo_map_slot(int16_t slot)
{
    // The slot is set to null after the free, so a second call finds nothing to release.
    if (arrangement_table.tempo_maps[slot] != nullptr) {
        free_block_chain(block_of_payload(arrangement_table.tempo_maps[slot]));
        arrangement_table.tempo_maps[slot] = nullptr;
    }
}

void redraw_parts(int16_t arrangement) { arrangement_link.redraw(arrangement, kRedrawTracksAndParts, nullptr); }

// Step 4a of the toggle: the undo copy r and its live record s change places.
void toggle_copy(TrackRecord* r, int16_t arrangement)
{
    TrackRecord* s = r->undo_link.undo_record;
    // Read before the swap, which can overwrite the undo flags of both records.
    const uint8_t kept = uint8_t(r->undo_flags & (kUndoGhostsFollow | kUndoHasCopy));
    stop_playing(s);
    swap_undoable(r, s);
    // Say the live part uses stream A and its copy stream B. After the swap the live part has B
    // and the copy A, so the ghosts still on A are moved to B and go on following the live part.
    if ((kept & kUndoGhostsFollow) != 0)
        repoint_parts_sharing(arrangement, r, s, r->data, s->data);
    s->undo_flags = 0;
    s->undo_link.undo_record = r;
    r->undo_link.undo_record = s;
    r->undo_flags = uint8_t(kUndoCopy | kept);
    if (!is_group_record(s))
        scan_part_end(s, false);
    // With equal starts both records are still in the right place, so only selection and playback
    // need renewing. Otherwise the swap has put a new start into an old list position, and both
    // records have to be placed again.
    if (r->start == s->start) {
        if (is_part_record(s))
            select(s);
        restart_part_playback(s);
        return;
    }
    for (TrackRecord* x : {s, r}) {
        if (marked(x))
            continue;
        move_part(x, x->track_number, arrangement, x->start);
        arrangement_link.retime_locked_part(x, 5);
    }
    // A moved copy can turn up again later in the walk. The mark stops the toggle from swapping it
    // straight back.
    mark(s);
    mark(r);
}

// Step 4d: a moved record goes back to its saved place and keeps the place it left.
void toggle_move(TrackRecord* r, int16_t arrangement)
{
    if (is_part_record(r)) {
        // The present place is read before move_part changes it. A part moved from track 2, tick 0
        // to track 5, tick 1536 goes back to 2 and 0 and then keeps 5 and 1536, so the next toggle
        // redoes the move.
        const int16_t track = r->track_number;
        const int32_t start = r->start;
        move_part(r, int16_t(r->saved_track), arrangement, r->undo_link.undo_start);
        arrangement_link.retime_locked_part(r, 5);
        mark(r);
        r->undo_link.undo_start = start;
        r->saved_track = uint16_t(track);
        redraw_parts(arrangement);
        return;
    }
    const int16_t b = r->track_number;
    const int16_t saved = int16_t(r->saved_track);
    mark(r);
    // A move towards a higher number passes one more than the saved number: from 3 with 6 saved
    // the target is 7, from 6 with 3 saved it is 3.
    move_track(r, int16_t(b < saved ? saved + 1 : saved));
    r->saved_track = uint16_t(b);
}

}  // namespace

void install_arrangement_undo() { clip_register(0, kUndoClipKind, clip_free, clip_record, clip_paste); }

int16_t start_arrangement_undo_step()
{
    // Registering comes before any recorder runs, because releasing the previous step clears every
    // undo flag in its arrangement and would wipe marks already set for the new one.
    install_arrangement_undo();
    arrangement_last_command = kCommandUndoStep;
    return 1;
}

int16_t begin_arrangement_undo(const char* text)
{
    start_arrangement_undo_step();
    set_undo_menu_text(text, 1);
    set_edit_menu_state(int16_t(edit_menu_bits() & ~1), nullptr);
    return 1;
}

// Nothing is unlinked or freed here: the record stays in its lists until the commit, and an undo
// only has to change the mark. The parts of a track are marked too, so the toggle and the commit
// treat them like parts removed singly.
int16_t remove_for_undo(TrackRecord* record)
{
    record->undo_flags |= kUndoRemoved;
    if (is_part_record(record)) {
        retarget_slot_parts(record);
        deselect(record);
        stop_playing(record);
        sync_part_player(record);
    } else {
        for (TrackRecord* p = record->part_next; p != nullptr; p = p->part_next) {
            p->undo_flags |= kUndoRemoved;
            deselect(p);
            stop_playing(p);
        }
    }
    hand_to_clipboard(record);
    return 1;
}

// Sets kUndoAdded, the mark of a record the step has brought in. The toggle turns it into
// kUndoRemoved, and the commit leaves the record in place and only clears the mark.
int16_t mark_part_removed(TrackRecord* record)
{
    record->undo_flags |= kUndoAdded;
    hand_to_clipboard(record);
    return 1;
}

// Has to be called before the move, since it saves the start and track the record has now. A
// second call in the same step replaces the first saved place.
int16_t remember_position_for_undo(TrackRecord* record)
{
    record->undo_link.undo_start = record->start;
    record->saved_track = uint16_t(record->track_number);
    record->undo_flags |= kUndoMoved;
    hand_to_clipboard(record);
    return 1;
}

// Puts a copy of the part on the same track and links it from the part. An ordinary part's events
// are duplicated; a ghost's or group's copy keeps the same data pointer. With own_data 1 the other
// parts sharing the events move to the copy's stream, so the coming edit changes this part alone;
// with 0 they stay on the live stream and show the edit. Returns null on failure.
TrackRecord* make_undo_copy(TrackRecord* part, int16_t own_data)
{
    TrackRecord* copy = alloc_track();
    if (copy == nullptr || out_of_memory != 0)
        return nullptr;
    *copy = *part;
    // The plain assignment also copied the links and the edit slot, which belong to the original
    // only.
    copy->next = copy->prev = copy->part_back = copy->part_next = nullptr;
    copy->extensions = nullptr;
    // Both copying recorders replace this with kUndoCopy once they have the copy.
    copy->undo_flags = kUndoRemoved;
    copy->edit_slot = kNoEditSlot;
    copy->flags &= uint8_t(~kRecordInEditSlot);
    const bool ghost = (part->flags & kRecordSharesData) != 0;
    const bool ordinary = !is_group_record(part) && part->track_class != kTrackClassGroup && !ghost;
    if (ordinary && part->data != nullptr) {
        PackedEvent* data = new_packed_stream(kPurposePartData);
        if (data == nullptr || copy_packed_stream(part->data, data) == nullptr || out_of_memory != 0) {
            if (data != nullptr)
                free_packed_data(block_of_payload(data));
            free_track_record(copy);
            return nullptr;
        }
        copy->data = data;
        scan_part_end(copy, false);
    }
    const int16_t arrangement = part->arrangement;
    // Only a stream made here is freed on failure; the one a ghost copy points to is still in use.
    // The part itself has not been touched up to this point.
    if (!set_part_track(copy, arrangement, part->track_number, copy->start)) {
        if (ordinary)
            free_packed_data(block_of_payload(copy->data));
        free_track_record(copy);
        return nullptr;
    }
    part->undo_link.undo_record = copy;
    if (ordinary && own_data == 1)
        repoint_shared_parts(part, copy->data);
    if (ghost || (ordinary && part_shares_events(part) != 0))
        arrangement_link.notify_association(kAssociationPart, kAssociationDataChanged, part);
    renumber_tracks(arrangement);
    return copy;
}

// Keeps the contents of one part, or of a track's parts one after the other, before an edit that
// is not to reach the sharing parts. A track stops at the first failure and returns 0, with the
// copies already made left in place.
int16_t copy_for_undo(TrackRecord* record)
{
    if (!is_part_record(record)) {
        for (TrackRecord* p = record->part_next; p != nullptr; p = p->part_next)
            if (copy_for_undo(p) == 0)
                return 0;
        return 1;
    }
    // Refused while any part on the same events is open in an editor, not just this one.
    if (shared_data_locked(record) != 0)
        return 0;
    TrackRecord* copy = make_undo_copy(record, 1);
    if (copy == nullptr)
        return 0;
    copy->undo_flags = kUndoCopy;
    copy->undo_link.undo_record = record;
    mark(copy);
    deselect(copy);
    hand_to_clipboard(copy);
    return 1;
}

// Like copy_for_undo, but for edits that the ghosts are to show as well. A ghost has no events of
// its own to save, so its owner is copied in its place.
int16_t copy_for_undo_following(TrackRecord* record)
{
    if (!is_part_record(record)) {
        for (TrackRecord* p = record->part_next; p != nullptr; p = p->part_next)
            if (copy_for_undo_following(p) == 0)
                return 0;
        return 1;
    }
    if (shared_data_locked(record) != 0)
        return 0;
    TrackRecord* part = record;
    if ((record->flags & kRecordSharesData) != 0) {
        part = shared_data_owner(record);
        if (part == record || (part->undo_flags & kUndoHasCopy) != 0)
            return 1;
    }
    // One copy per step is enough: the first holds the state before the step, and a later one
    // would save contents that are already partly edited. This counts as success.
    if ((part->undo_flags & kUndoHasCopy) != 0)
        return 1;
    TrackRecord* copy = make_undo_copy(part, 0);
    if (copy == nullptr)
        return 0;
    // kUndoGhostsFollow makes the toggle repoint the sharing parts along with the live one.
    copy->undo_flags = kUndoCopy | kUndoGhostsFollow;
    copy->undo_link.undo_record = part;
    mark(copy);
    deselect(copy);
    part->undo_flags |= kUndoHasCopy;
    hand_to_clipboard(copy);
    return 1;
}

int16_t clear_undo_state(TrackRecord* record)
{
    record->undo_flags = 0;
    record->undo_link.undo_record = nullptr;
    record->extensions = nullptr;
    return 1;
}

// Copies the arrangement's tempo map into the given slot, whose old content is released first.
// Without a map the slot stays null and the result is still 1; for the spare slot that means the
// toggle leaves the tempo alone.
int16_t copy_tempo_map_for_undo(int16_t arrangement, int16_t slot)
{
    free_tempo_map_slot(slot);
    const uint8_t* map = arrangement_table.tempo_maps[arrangement];
    if (map == nullptr)
        return 1;
    EventBlock* first = alloc_event_blocks(kPurposeTempoMap);
    if (first == nullptr)
        return 0;
    EventBlock* to = first;
    for (EventBlock* from = block_of_payload(const_cast<uint8_t*>(map)); from != nullptr; from = from->forward) {
        std::memcpy(to->payload, from->payload, kPayloadBytes);
        // Leaving here after the last source block avoids appending an empty block to the copy.
        if (from->forward == nullptr)
            break;
        EventBlock* next = next_event_block(to);
        if (next == nullptr) {
            // The partial chain is freed as a whole and the slot stays null, so no half map can be
            // swapped in.
            free_block_chain(first);
            return 0;
        }
        to = next;
    }
    arrangement_table.tempo_maps[slot] = first->payload;
    return 1;
}

int16_t part_shares_events(TrackRecord* part)
{
    int16_t shares = 0;
    for_each_arrangement_part(part->arrangement, [&](TrackRecord* p) {
        if (p != part && plain_part(p) && (p->flags & kRecordGroupPart) == 0 && p->data == part->data)
            shares = 1;
    });
    return shares;
}

// The part itself is among those tested, so its own open editor locks it too.
int16_t shared_data_locked(TrackRecord* part)
{
    int16_t locked = 0;
    for_each_arrangement_part(part->arrangement, [&](TrackRecord* p) {
        if (p->data == part->data && (p->flags & kRecordInEditSlot) != 0)
            locked = 1;
    });
    return locked;
}

void repoint_shared_parts(TrackRecord* part, PackedEvent* data)
{
    repoint_parts_sharing(part->arrangement, part, nullptr, part->data, data);
}

int16_t commit_arrangement_undo(TrackRecord* record)
{
    if (record == nullptr)
        return 0;
    const int16_t arrangement = record->arrangement;
    TrackRecord* head = head_of_arrangement(arrangement);
    // The walks treat the last record as an end marker, so a chain without a record in front of it
    // has nothing to commit.
    if (head == nullptr || head->next == nullptr || head->next->next == nullptr)
        return 0;
    free_master_saved_data(arrangement);
    free_tempo_map_slot(kSpareTempoMap);
    const auto freed = reinterpret_cast<TrackRecord*>(~uintptr_t{0});
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr;) {
        TrackRecord* next = r->next;
        if ((r->undo_flags & kUndoStepFlags) != 0) {
            // Removed records and undo copies are deleted for good. Added and moved records are
            // the accepted result and only lose their marks.
            if ((r->undo_flags & (kUndoRemoved | kUndoCopy)) != 0) {
                if (!is_part_record(r)) {
                    // A step removes at most one track, behind every visible one: the step
                    // ends with it.
                    delete_part(r, arrangement);
                    renumber_tracks(arrangement);
                    return 1;
                }
                // An undo copy is left out because its live record goes on existing.
                if (is_audio_record(r) && (r->undo_flags & kUndoCopy) == 0)
                    arrangement_link.audio_remove_events(r);
                if (delete_part(r, arrangement) == 0)
                    r->undo_link.undo_record = nullptr;
            } else {
                r->undo_flags = 0;
                r->undo_link.undo_record = nullptr;
            }
        }
        // An all-ones prev marks a freed record. If the deletion took the saved next record along,
        // the walk starts again from the head instead of following it.
        r = next->prev == freed ? head->next : next;
    }
    renumber_tracks(arrangement);
    // Reaches flags outside kUndoStepFlags, which the loop skips: kUndoHasCopy is 0x40, and 0x40 &
    // 0x0F is 0. Left set, it would make copy_for_undo_following skip the copy in the next step.
    clear_all_undo_flags(arrangement);
    arrangement_link.notify_association(0, 0x4000, nullptr);
    return 1;
}

int16_t commit_undo_callback(TrackRecord* record, intptr_t)
{
    commit_arrangement_undo(record);
    return 1;
}

int16_t toggle_arrangement_undo()
{
    const int16_t arrangement = current_arrangement;
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr)
        return 0;
    uint8_t*& spare = arrangement_table.tempo_maps[kSpareTempoMap];
    const bool tempo = spare != nullptr;
    if (tempo) {
        arrangement_link.set_tempo_mode(spare, 0);
        // The replaced map goes into the spare slot, so the next toggle brings it back.
        std::swap(spare, arrangement_table.tempo_maps[arrangement]);
    }
    swap_master_saved_data();
    if (tempo) {
        const int32_t front = tempo_track_link.front_window_type();
        if (front != -1 && (front & 0x100) == 0)
            tempo_track_link.send_window_command(kTempoTrackWindowMask, kWindowCommandRefresh, kRefreshArgument);
    }
    // Added parts fall silent and are deselected before anything moves. Clearing the work marks
    // matters because the copying recorders leave their copies marked, and the second pass would
    // skip those.
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        if (is_part_record(r) && (r->undo_flags & kUndoAdded) != 0) {
            stop_playing(r);
            deselect(r);
        }
        r->flags &= uint8_t(~kRecordWorkMark);
    }
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr;) {
        // Taken now, because the toggle can move r to another place in the chain.
        TrackRecord* next = r->next;
        // The tests below use this snapshot. A track falls through from the added case to the
        // removed one, and reading the flags afresh there would turn its new kUndoRemoved back at
        // once.
        const uint8_t f = r->undo_flags;
        if ((f & kUndoStepFlags) == 0) {
            r = next;
            continue;
        }
        const bool part = is_part_record(r);
        if ((f & kUndoCopy) != 0 && !marked(r) && r->undo_link.undo_record != nullptr) {
            toggle_copy(r, arrangement);
            r = next;
            continue;
        }
        if ((f & kUndoAdded) != 0 && !marked(r)) {
            r->undo_flags = uint8_t((r->undo_flags & ~kUndoAdded) | kUndoRemoved);
            sync_part_player(r);
            if (part) {
                r = next;
                continue;
            }
        }
        if ((f & kUndoRemoved) != 0 && !marked(r)) {
            r->undo_flags = uint8_t((r->undo_flags & ~kUndoRemoved) | kUndoAdded);
            if (part) {
                restart_part_playback(r);
                select(r);
                r = next;
                continue;
            }
        }
        // Reached by moved parts and by tracks, which can also have been added or removed in the
        // same step; an added or removed part has already left the loop body.
        if ((f & kUndoMoved) != 0 && !marked(r))
            toggle_move(r, arrangement);
        r = next;
    }
    renumber_tracks(arrangement);
    resync_arrangement_player(arrangement);
    arrangement_link.audio_song_changed();
    return 1;
}

void clear_all_undo_flags(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr)
        return;
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
        if (r->undo_flags != 0) {
            r->undo_flags = 0;
            r->flags &= uint8_t(~kRecordInEditSlot);
        }
}

void audio_edit_undo_toggle()
{
    audio_edit_undo_hook();
}

void arrangement_undo_command()
{
    const int16_t kind = clip_kind(0);
    if (kind == kAudioEditClipKind) {
        audio_edit_undo_toggle();
        return;
    }
    if (kind != kUndoClipKind)
        return;
    toggle_arrangement_undo();
    // The sign tells which way the next toggle goes: 15 becomes -15 after an undo, which selects
    // text form 2, and 15 again after the redo, which selects form 1.
    arrangement_last_command = int16_t(-arrangement_last_command);
    set_undo_menu_text(nullptr, arrangement_last_command < 0 ? 2 : 1);
}

void install_arrangement_undo_links()
{
    editor_links.register_arrangement_undo = install_arrangement_undo;
    arrangement_link.clear_undo_state = [](TrackRecord* r) { clear_undo_state(r); };
    arrangement_link.mark_part_moved = [](TrackRecord* p) { remember_position_for_undo(p); };
    arrangement_link.open_undo_edit = [](const char* name) { begin_arrangement_undo(name); };
    arrangement_link.keep_undo_copy = [](TrackRecord* p) { copy_for_undo(p); };
    midi_import_link.begin_arrangement_undo = [](const char* name) { begin_arrangement_undo(name); };
    arrangement_command_links.arrangement_undo = [](ArrangementView*) { arrangement_undo_command(); };
}
