/*
 * Carries out the edit commands of the arrangement window together with its cut, copy, paste and
 * undo. A command enters through arrangement_edit(), which opens an undo step if asked, lets
 * run_edit_command() check and act, and then renumbers tracks and rebuilds players. Cut and copy
 * hang copies on the part clipboard as a chain whose starts are relative to part_copy_base; paste
 * adds its own position to them. The sign of arrangement_last_command tells arrangement_undo()
 * whether the next toggle undoes or redoes.
 */
#include "editors/arrangement/arrangement_edits.h"
#include "shell/windows/keys.h"
#include <algorithm>
#include <array>
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/functions/grooves.h"
#include "editors/track_list.h"
#include "sequencer/part_edits.h"
#include "sequencer/transport.h"
#include "song/model/takes.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

// Raised by mark_modified() once per call, not once per user action: cutting three parts adds
// three.
int32_t arrangement_edit_counters[kArrangements];
// Start of the first selected part at the latest cut or copy; clip_part() subtracts it, so it must
// be set before a part is clipped.
int32_t part_copy_base = 0;
int32_t part_copy_end = 0;

namespace {

constexpr const char* kNotOwner = "You are not the owner of this track!";
// Size of the table in which paste notes the target track chosen for each source track number.
constexpr int kPasteTrackTable = 1024;
constexpr int16_t kUndoForm = 1;
constexpr int16_t kRedoForm = 2;

// A track that takes a recording while the sequencer records is not deleted under it.
bool track_records_now(const TrackRecord* track)
{
    if (is_recording() == 0)
        return false;
    for (const TrackRecord* target : recorder_state.record_target)
        if (target == track)
            return true;
    return false;
}

bool owner(TrackRecord* track)
{
    return is_track_owner(track);
}
TrackRecord* track_of(const TrackRecord* part) { return get_track(part->track_number, part->arrangement); }

// Sets the undo menu's text for the command at hand; a command that leaves this out leaves the
// text as it was.
void name_step(int32_t text) { set_undo_menu_text(get_message_text(text), kUndoForm); }

void mark_modified(int16_t arrangement)
{
    // The number is used as an index into the counters, so anything outside 0 to kArrangements - 1
    // is ignored.
    if (arrangement < 0 || arrangement >= kArrangements)
        return;
    arrangement_link.mark_arrangement_changed(arrangement, 1);
    ++arrangement_edit_counters[arrangement];
}

// A refusal: the warning, the cursor back; nothing of the completion happens.
int16_t refuse(int32_t text)
{
    editor_links.show_warning(text);
    // arrangement_edit() has switched the wait cursor on and returns at once on 0, so it has to be
    // switched off here.
    arrangement_command_links.wait_cursor(false);
    return 0;
}
int16_t refuse_not_owner()
{
    arrangement_link.show_warning(kNotOwner);
    arrangement_command_links.wait_cursor(false);
    return 0;
}


// Copies the part onto the track: 1 done, 0 refused (text shown), -1 out of memory.
int16_t copy_command(int16_t type, EditCommand* c)
{
    TrackRecord* subject = c->part;
    if (!owner(get_track(c->row, c->slot)))
        return refuse_not_owner();
    // A ghost copy is only made from a track the user owns. With a foreign source the command is
    // not refused but makes an ordinary copy.
    int16_t ghost = c->value;
    if (!owner(track_of(subject)))
        ghost = 0;
    // For a group part this command type means removal, and no copy is made; the target track's
    // owner has already been checked.
    if (is_group_part_record(subject) && type == kEditCopyOrRemoveGroup) {
        remove_for_undo(subject);
        return 1;
    }
    subject->flags |= kRecordSelected;
    if (part_open_in_editor(subject))
        return refuse(kTextPartLocked);
    TrackRecord* copy = copy_part_to(subject, c->row, c->slot, c->position, ghost != 0 ? 1 : 0);
    // Memory can run out with a copy already returned, so that copy is deleted before the failure
    // is reported.
    if (copy == nullptr || out_of_memory != 0) {
        if (copy != nullptr)
            delete_part(copy, c->slot);
        return -1;
    }
    subject->flags &= uint8_t(~kRecordSelected);
    // Marks the new part for the undo step; install_arrangement_edit_links() hands out the same
    // function as mark_added.
    mark_part_removed(copy);
    name_step(type == kEditCopyPart ? 15538 : type == kEditRepeatCopy ? 15403 : 15539);
    return 1;
}

int16_t resize_command(EditCommand* c)
{
    TrackRecord* p = c->part;
    if (part_open_in_editor(p))
        return refuse(kTextPartLocked);
    if (!owner(track_of(p)))
        return refuse_not_owner();
    const int16_t mods = arrangement_command_links.modifiers();
    // Dragging the end outwards with Ctrl or Alt repeats the part instead of stretching it. For
    // start 0, length 1000 and position 4000 the count is 4000 / 1000 - 1 = 3; at 1500 it is 0,
    // since the division drops the rest. The length test also keeps the division from a zero
    // divisor. Ctrl asks for ghost copies.
    if ((mods & (kModCtrl | kModAlt)) != 0 && c->position > record_end(p) && p->length > 0) {
        // repeat_selected_parts() works on the selection, so the part must be in it; other
        // selected parts are repeated along with it.
        p->flags |= kRecordSelected;
        if (ArrangementView* view = current_arrangement_view())
            repeat_selected_parts(view, int16_t((c->position - p->start) / p->length - 1), (mods & kModCtrl) != 0);
        return 1;
    }
    name_step(15544);
    // A position before the start pulls the start to the left; any other position sets a new end.
    if (c->position < p->start) {
        copy_for_undo(p);
        extend_part_start(p, c->position);
    } else {
        // A position equal to the start is taken one further, so that the range handed to the
        // snapping is not empty.
        const int32_t end = snap_range(p->start, c->position == p->start ? p->start + 1 : c->position);
        // Kept before the length changes, because the audio events are resized from the old length
        // to the new end.
        const int32_t old_length = p->length;
        set_part_length(p, std::max(kMinResizedLength, end - p->start));
        if (record_class(p) == kTrackClassAudio)
            arrangement_command_links.resize_audio_events(p, p->start + p->length, old_length);
    }
    sync_part_player(p);
    return 1;
}

// Runs the command's own checks and action; 1 done, 0 refused, -1 out of memory.
int16_t run_edit_command(int16_t type, EditCommand* c)
{
    TrackRecord* subject = c->part;
    const int16_t mods = arrangement_command_links.modifiers();
    switch (type) {
    case kEditDeletePart:
        if (!owner(track_of(subject)))
            return refuse_not_owner();
        if (part_open_in_editor(subject))
            return refuse(kTextPartLocked);
        // With Alt the removal covers more than this part and may find nothing to remove, so the
        // step is named only if something went.
        if ((mods & kModAlt) != 0) {
            if (remove_unprotected_parts(subject) != 0)
                name_step(15536);
        } else {
            name_step(15536);
            remove_for_undo(subject);
        }
        return 1;
    case kEditMovePart:
        if (part_open_in_editor(subject))
            return refuse(kTextPartLocked);
        // A move changes two tracks, so both the one the part leaves and the one it goes to must
        // belong to the user.
        if (!owner(track_of(subject)) || !owner(get_track(c->row, c->slot)))
            return refuse_not_owner();
        name_step(15537);
        // The position has to be remembered before move_part() overwrites it. A target before the
        // song's start is raised to 0, so -480 becomes 0.
        remember_position_for_undo(subject);
        move_part(subject, c->row, c->slot, std::max(0, c->position));
        arrangement_link.retime_locked_part(subject, 5);
        return 1;
    case kEditCopyPart:
    case kEditRepeatCopy:
    case kEditCopyOrRemoveGroup: return copy_command(type, c);
    case kEditSplit:
        if (part_open_in_editor(subject))
            return refuse(kTextPartLocked);
        if (!owner(track_of(subject)))
            return refuse_not_owner();
        name_step(15541);
        clear_track_flags(c->slot, kRecordWorkMark);
        subject->flags &= uint8_t(~kRecordSelected);
        // Audio events are split only on the path without Alt, and only once the part itself has
        // been split.
        if ((mods & kModAlt) != 0)
            split_all_parts_at(subject, c->position);
        else if (split_part_at(subject, c->position) != 0 && record_class(subject) == kTrackClassAudio)
            arrangement_command_links.split_audio_events(subject, c->position);
        return 1;
    case kEditGlue: {
        if (!owner(track_of(subject)))
            return refuse_not_owner();
        TrackRecord* next = subject->part_next;
        // Hidden parts stay in the track's chain, so they are stepped over to find the next
        // visible one. If there is none, the command counts as done and no step is named.
        while (next != nullptr && is_hidden_record(next))
            next = next->part_next;
        if (next == nullptr)
            return 1;
        name_step(15542);
        if ((mods & kModAlt) != 0) {
            glue_following_parts(subject);
            return 1;
        }
        if (part_open_in_editor(subject) || part_open_in_editor(next))
            return refuse(kTextPartLocked);
        glue_with_next(subject);
        return 1;
    }
    case kEditDeleteTrack: {
        TrackRecord* track = c->track;
        if (!owner(track))
            return refuse_not_owner();
        if (track_is_locked(track))
            return refuse(kTextPartLocked);
        // Deleting a track that is being recorded does nothing, yet counts as done: no warning
        // appears and the completion still runs.
        if (track_records_now(track))
            return 1;
        // The order matters: the place is remembered while the track still stands there, then the
        // track moves to the end, and only then is it removed.
        remember_position_for_undo(track);
        name_step(15536);
        move_track(track, count_visible_tracks(c->slot));   // behind the last visible track
        remove_for_undo(track);
        return 1;
    }
    case kEditMoveTrack:
        name_step(15537);
        remember_position_for_undo(c->track);
        move_track(c->track, c->row);
        return 1;
    case kEditPlaceGroupPart:
        set_undo_menu_text(nullptr, kUndoItemDisabled);
        if (TrackRecord* target = c->records[0]) {
            // With value 1 the new group part replaces what lies at the position, so the old part
            // is taken out before the new one is created.
            if (c->value == 1)
                if (TrackRecord* there = find_part_at(c->position, target->track_number, c->slot))
                    remove_for_undo(there);
            // create_group_part() is used only as a yes or no, so the new part is looked up by its
            // position to be marked for undo.
            if (TrackRecord* placed = create_group_part(c->position, c->group, c->slot, target->track_number, false)
                                          ? find_part_at(c->position, target->track_number, c->slot)
                                          : nullptr)
                mark_part_removed(placed);
        }
        return 1;
    case kEditNothing:
    case kEditNothingToo: return 1;
    case kEditMergeIntoTrack:
        if (track_has_locked_part(c->row, c->slot) != 0)
            return refuse(kTextPartLocked);
        if (!owner(get_track(c->row, c->slot)))
            return refuse_not_owner();
        // The step gets its name only if data was really merged; the command counts as done either
        // way.
        if (paste_part_data(subject, c->row, c->slot, c->position) != 0 && out_of_memory == 0)
            name_step(15540);
        return 1;
    case kEditGrooveDrop:
        // The second part is the one that gets changed, the subject only supplies the groove, so
        // only the second part's track needs to be owned.
        if (!owner(track_of(c->second)))
            return refuse_not_owner();
        name_step(15543);
        if (is_hidden_record(c->second) || part_open_in_editor(c->second))
            return refuse(kTextPartLocked);
        // The copy must be taken before the quantizing changes the part's events.
        copy_for_undo(c->second);
        subject->flags &= uint8_t(~kRecordSelected);
        groove_quantize_drop(subject, c->second, c->value);
        return 1;
    case kEditResize: return resize_command(c);
    case kEditPlaceChain:
        name_step(15545);
        for (TrackRecord* p = subject; p != nullptr;) {
            // Read before the part is put on its track, since that may change its link. Each part
            // of the chain starts at the song position and keeps its own track number.
            TrackRecord* next = p->next;
            p->start = arrangement_link.song_position();
            mark_part_removed(p);
            set_part_track(p, c->slot, p->track_number, p->start);
            restart_part_playback(p);
            p = next;
        }
        return 1;
    default: return 1;
    }
}

// The chain of copies on the part clipboard: data its first element, size its last.
TrackRecord* clip_first() { return reinterpret_cast<TrackRecord*>(internal_clipboard(kPartClipboard).data); }

void clip_free_callback(intptr_t data, intptr_t)
{
    auto* first = reinterpret_cast<TrackRecord*>(data);
    // This clears only the local pointer, so the clipboard's two fields must be zeroed here or
    // they would keep pointing at freed records.
    free_part_clip(&first);
    internal_clipboard(kPartClipboard).data = 0;
    internal_clipboard(kPartClipboard).size = 0;
}
int16_t clip_append_callback(void* source, intptr_t* data, intptr_t* size)
{
    // The clipboard's two integer fields are used in place as record pointers, so
    // append_part_clip() updates the first and last element directly.
    auto** first = reinterpret_cast<TrackRecord**>(data);
    auto** last = reinterpret_cast<TrackRecord**>(size);
    append_part_clip(static_cast<TrackRecord*>(source), first, last);
    return 1;
}
intptr_t clip_iterate_callback(int16_t mode, intptr_t data, intptr_t size, intptr_t* extra)
{
    return reinterpret_cast<intptr_t>(iterate_part_clip(mode, reinterpret_cast<TrackRecord*>(data),
                                                        reinterpret_cast<TrackRecord*>(size),
                                                        reinterpret_cast<TrackRecord**>(extra)));
}
void own_part_clipboard()
{
    // Tells the clipboard how to free, extend and walk this kind of content; cut and copy call it
    // before they add their first part.
    clip_register(kPartClipboard, kPartClipKind, clip_free_callback, clip_append_callback, clip_iterate_callback);
}

// A copy of the part with its own events, unlinked, its start relative to the copy base.
bool clip_part(TrackRecord* part)
{
    TrackRecord* copy = copy_part(part, 0);
    if (copy == nullptr || out_of_memory != 0) {
        if (copy != nullptr)
            free_part(copy);
        return false;
    }
    // The clipboard copy must not carry the source's undo marks, because the undo finds its
    // records by these flags.
    copy->undo_flags = 0;
    copy->flags &= uint8_t(~kRecordInEditSlot);
    // With a base of 3840 a part at 4800 is stored as 960; pasted at 9600 it lands at 10560.
    copy->start -= part_copy_base;
    clip_copy(kPartClipboard, copy);
    return true;
}

// One part of Cut: a selected, unlocked part goes to the clipboard and out of the song;
// false when memory ran out.
bool cut_part_callback(TrackRecord* part)
{
    // Skipped parts answer true so that the caller goes on to the next one; false is kept for a
    // lack of memory.
    if (!record_selected(part) || is_hidden_record(part) || part_open_in_editor(part))
        return true;
    // The copy comes before the removal, so a part that could not be copied stays in the song.
    if (!clip_part(part))
        return false;
    mark_modified(part->arrangement);
    remove_for_undo(part);
    return true;
}

void deselect_view_parts(ArrangementView* view)
{
    const ClassicRect& r = view->partRect;
    const ClassicRect area{r.left, r.top, r.right, int16_t(r.bottom - 2)};
    arrangement_command_links.clip(view, &area);
    for_each_part(view, deselect_part);
    arrangement_command_links.clip(view, nullptr);
}

// Also runs after a paste that stopped halfway, so the parts placed until then are numbered and
// playable. The song position moves only if something was pasted and the clock stands still.
void finish_paste(ArrangementView* view, bool pasted, int32_t latest_end)
{
    arrangement_command_links.rebuild_players();
    arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList;
    renumber_tracks(view->slot);
    if (pasted && !arrangement_link.clock_running())
        arrangement_link.locate(latest_end);
    arrangement_command_links.wait_cursor(false);
}

bool same_device_route(const TrackRecord* a, const TrackRecord* b)
{
    return a->port == b->port && a->device == b->device && a->channel == b->channel;
}

// Expects both tracks to be of the same class, which search_tracks() checks first. by_route makes
// a difference for drum tracks only.
bool class_matches(const TrackRecord* track, const TrackRecord* source, bool by_route)
{
    switch (record_class(source)) {
    case kTrackClassDeviceMixer: return track->pan == source->pan;
    case kTrackClassAudio: return same_device_route(track, source);
    case kTrackClassGroup: return true;
    case kTrackClassDrum: return by_route ? same_device_route(track, source) : track->pan == source->pan;
    default: return track->port == source->port && track->channel == source->channel;
    }
}

TrackRecord* search_tracks(int16_t arrangement, TrackRecord* source, int32_t position, int16_t first_track)
{
    for (TrackRecord* t = first_arrangement_record(arrangement); t != nullptr && is_track_record(t); t = t->next) {
        if (is_hidden_record(t) || t->track_number < first_track || record_class(t) != record_class(source) ||
            !owner(t))
            continue;
        // A track is busy if a part lies in the stretch that the source would cover, from the
        // position over the source's length.
        const bool busy = track_part_at(t, position, source->length) != nullptr;
        if (class_matches(t, source, false) && !busy)
            return t;
        // A drum track may also match by its device route. Both tests are made per track, so an
        // earlier track that matches by route wins over a later one that matches by pan.
        if (record_class(source) == kTrackClassDrum && class_matches(t, source, true) && !busy)
            return t;
    }
    return nullptr;
}

}  // namespace

// Runs one command: 1 done, 0 refused or nothing to do, -1 failed. Only a result other than 0 from
// the command leads to the completion.
int16_t arrangement_edit(int16_t type, EditCommand* c)
{
    if (c == nullptr)
        return 0;
    if (type != kEditMoveTrack && c->part != nullptr && is_hidden_record(c->part))
        return 0;
    if (out_of_memory != 0)
        return 0;
    arrangement_command_links.wait_cursor(true);
    // The flag is cleared in the caller's command, so a caller that sends the same command again
    // adds to the same undo step; repeat_selected_parts() relies on this.
    if (c->newUndo != 0) {
        install_arrangement_undo();
        c->newUndo = 0;
    }
    TrackRecord* subject = c->part;
    if (subject != nullptr && is_group_part_record(subject) && subject->part_back != nullptr) {
        // A group part standing in a track needs a valid group number whose head is in use; the
        // range is tested first because the number indexes the table.
        if (subject->group < 0 || subject->group >= kGroupTableEntries ||
            group_heads[subject->group].owner_or_count == -1) {
            arrangement_command_links.wait_cursor(false);
            return -1;
        }
    }
    if (subject != nullptr && record_class(subject) == kTrackClassAudio)
        arrangement_link.audio_song_changed();
    mark_modified(c->slot);
    const int16_t done = run_edit_command(type, c);
    // refuse() and refuse_not_owner() have already put the cursor back. A result of -1 goes on
    // through the completion and is returned at the end.
    if (done == 0)
        return 0;
    // Stored as a positive number, which arrangement_undo() reads as a step that can be undone.
    arrangement_last_command = type;
    renumber_tracks(c->slot);
    arrangement_command_links.rebuild_players();
    arrangement_link.audio_song_changed();
    arrangement_command_links.wait_cursor(false);
    return done;
}

int16_t track_has_locked_part(int16_t track_number, int16_t arrangement)
{
    TrackRecord* track = get_track(track_number, arrangement);
    return track != nullptr && track_is_locked(track) != 0 ? 1 : 0;
}

int16_t repeat_selected_parts(ArrangementView* view, int16_t count, int16_t ghost)
{
    EditCommand c{};
    c.slot = view->slot;
    c.newUndo = 1;
    c.value = ghost;
    // The parts to repeat are marked before the first copy, because copying changes the selection
    // and adds parts to the very chains walked below.
    for (TrackRecord* t = first_arrangement_record(view->slot); t != nullptr && is_track_record(t); t = t->next)
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next)
            if (record_selected(p) && !is_hidden_record(p))
                p->flags |= kRecordWorkMark;
    int16_t n = 0, low = 0, high = 0;
    int32_t first = 0, last = 0;
    get_selection_bounds(view->slot, &n, &first, &last, &low, &high);
    for (TrackRecord* t = first_arrangement_record(view->slot); t != nullptr && is_track_record(t); t = t->next)
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) {
            if ((p->flags & kRecordWorkMark) == 0)
                continue;
            // Cleared before the copies are made, so that a copy cannot take over the mark and be
            // repeated itself.
            p->flags &= uint8_t(~kRecordWorkMark);
            c.part = p;
            c.row = p->track_number;
            for (int16_t i = 0; i < count; ++i) {
                // Copies are spaced by the length of the whole selection, which keeps the parts'
                // distances. For a selection from 0 to 2000, a part at 500 goes to 2500, 4500 and
                // 6500.
                c.position = (last - first) * (i + 1) + p->start;
                // Only a failure ends the run; a refused copy returns 0 and the loop goes on.
                if (arrangement_edit(kEditRepeatCopy, &c) < 0 || out_of_memory != 0)
                    return 0;
            }
        }
    return 1;
}

int16_t arrangement_cut(ArrangementView* view)
{
    // Without a selection the clipboard and the undo step are left untouched.
    TrackRecord* first = first_selected_part(view->slot);
    if (first == nullptr)
        return 0;
    arrangement_command_links.wait_cursor(true);
    clip_clear(kPartClipboard);
    set_undo_menu_text(nullptr, kUndoItemDisabled);
    part_copy_base = first->start;
    own_part_clipboard();
    // Cut does not go through arrangement_edit(), so it opens the undo step and records the last
    // command itself.
    install_arrangement_undo();
    arrangement_last_command = kCommandUndoStep;
    int16_t n = 0, low = 0, high = 0;
    int32_t earliest = 0, latest = 0;
    // Taken before the parts are removed, since the gap to close can no longer be read from the
    // selection afterwards.
    get_selection_bounds(view->slot, &n, &earliest, &latest, &low, &high);
    for (TrackRecord* t = first_arrangement_record(view->slot); t != nullptr && is_track_record(t); t = t->next)
        for (TrackRecord* p = t->part_next; p != nullptr;) {
            TrackRecord* next = p->part_next;
            if (!cut_part_callback(p))
                break;
            p = next;
        }
    // With Alt the gap is closed: for a cut from 1000 to 3000 a part at 5000 moves to 3000. Parts
    // that start before the cut's end stay.
    if ((arrangement_command_links.modifiers() & kModAlt) != 0 && latest > earliest) {
        for_each_arrangement_part(view->slot, [&](TrackRecord* p) {
            if (!is_hidden_record(p) && p->start >= latest) {
                remember_position_for_undo(p);
                move_part(p, p->track_number, view->slot, p->start - (latest - earliest));
            }
        });
    }
    arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList;
    if (!arrangement_link.clock_running())
        arrangement_link.locate(part_copy_base);
    arrangement_command_links.wait_cursor(false);
    return 1;
}

int16_t arrangement_copy(ArrangementView* view)
{
    TrackRecord* first = first_selected_part(view->slot);
    if (first == nullptr)
        return 0;
    arrangement_command_links.wait_cursor(true);
    part_copy_end = 0;
    part_copy_base = first->start;
    own_part_clipboard();
    for (TrackRecord* t = first_arrangement_record(view->slot); t != nullptr && is_track_record(t); t = t->next)
        for (TrackRecord* p = t->part_next; p != nullptr && out_of_memory == 0; p = p->part_next)
            if (record_selected(p) && !is_hidden_record(p) && clip_part(p))
                part_copy_end = std::max(part_copy_end, record_end(p));
    // While the clock stands still, the song position goes to the latest end among the copied
    // parts.
    if (!arrangement_link.clock_running())
        arrangement_link.locate(part_copy_end);
    arrangement_command_links.wait_cursor(false);
    return 1;
}

int16_t arrangement_paste(ArrangementView* view, int32_t position)
{
    if (clip_kind(kPartClipboard) != kPartClipKind)
        return 0;
    begin_arrangement_undo(get_message_text(kTextPaste));
    arrangement_command_links.wait_cursor(true);
    deselect_view_parts(view);
    const int16_t arrangement = view->slot;
    TrackRecord* copy = clip_first();
    const int32_t span = part_clip_span(copy);
    // With Alt room is made first: for a span of 2000 and position 4000 a part at 5000 moves to
    // 7000, one at 3000 stays. This must precede the pasting, or the new parts would be shifted as
    // well.
    if (copy != nullptr && (arrangement_command_links.modifiers() & kModAlt) != 0 && span != 0)
        for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
            if (!is_hidden_record(p) && p->start >= position) {
                remember_position_for_undo(p);
                move_part(p, p->track_number, arrangement, p->start + span);
            }
        });
    std::array<int16_t, kPasteTrackTable> tracks;
    // -1 means that no target is chosen yet. Once one is found, further parts from that source
    // track go to the same track.
    tracks.fill(-1);
    bool pasted = false;
    int32_t latest_end = 0;
    for (; copy != nullptr; copy = copy->next) {
        mark_modified(arrangement);
        const int32_t at = position + copy->start;
        int16_t track = copy->track_number;
        // Within the same arrangement a part returns to its own track number; from another one, a
        // matching track is searched or created.
        if (copy->arrangement != arrangement) {
            // Source numbers of 1023 and above share the last entry of the table.
            const int source = std::clamp<int>(copy->track_number, 0, kPasteTrackTable - 1);
            if (tracks[source] < 0) {
                TrackRecord* found = find_matching_free_track(arrangement, copy, at);
                if (found == nullptr) {
                    editor_links.show_warning(kTextNoTrackForPaste);
                    break;
                }
                tracks[source] = found->track_number;
            }
            track = tracks[source];
        }
        // A foreign track ends the paste here; parts already placed stay and finish_paste() still
        // runs.
        if (!owner(get_track(track, arrangement)))
            break;
        TrackRecord* part = copy_part_to(copy, track, arrangement, at, 0);
        if (part == nullptr || out_of_memory != 0)
            break;
        mark_part_removed(part);
        part->flags &= uint8_t(~kRecordInEditSlot);
        latest_end = std::max(latest_end, record_end(part));
        pasted = true;
    }
    finish_paste(view, pasted, latest_end);
    return pasted ? 1 : 0;
}

int16_t arrangement_undo(ArrangementView* view)
{
    // The kind of content in clipboard 0 decides what is toggled: an audio edit has its own undo,
    // and anything but the arrangement's undo is left alone.
    const int16_t kind = clip_kind(0);
    if (kind == kAudioEditClipKind) {
        audio_edit_undo_toggle();
        arrangementRedrawFlags |= kArrangeRedrawParts;
        return 1;
    }
    if (kind != kUndoClipKind)
        return 0;
    // A negative last command means that the step is undone at present. This call redoes it, so
    // the menu must offer the undo next.
    set_undo_menu_text(nullptr, arrangement_last_command < 0 ? kUndoForm : kRedoForm);
    const int16_t slot = view->slot;
    const bool track_delete = arrangement_last_command == kEditDeleteTrack || arrangement_last_command == -kEditDeleteTrack;
    TrackRecord* remembered = nullptr;
    int16_t remembered_number = 0;
    if (track_delete) {
        TrackRecord* r = first_arrangement_record(slot);
        // The deleted track is found by its undo marks, before the toggle changes them. Stopping
        // on the last record counts as not found.
        while (r != nullptr && r->next != nullptr && (r->undo_flags & (kUndoRemoved | kUndoAdded)) == 0)
            r = r->next;
        if (r == nullptr || r->next == nullptr || !is_track_record(r))
            return 0;
        // On a redo the track disappears again, so the track before it is remembered for the
        // selection. On an undo the track itself comes back and is remembered with its saved
        // number.
        if (arrangement_last_command < 0) {
            if (r->prev != nullptr && is_track_record(r->prev)) {
                r->prev->flags &= uint8_t(~kRecordSelected);
                remembered = r->prev;
            }
            remembered_number = r->track_number;
        } else {
            remembered = r;
            remembered_number = int16_t(r->saved_track);
        }
    }
    mark_modified(slot);
    toggle_arrangement_undo();
    // The sign flips with each toggle, so that the next call goes the other way.
    arrangement_last_command = int16_t(-arrangement_last_command);
    renumber_tracks(slot);
    arrangement_command_links.rebuild_players();
    if (track_delete) {
        for (TrackRecord* t = first_arrangement_record(slot); t != nullptr && is_track_record(t); t = t->next)
            t->flags &= uint8_t(~kRecordSelected);
        // If the remembered track is missing or hidden, the one before the noted number is
        // selected: number 5 gives 4, and 0 stays 0.
        if (remembered != nullptr && !is_hidden_record(remembered))
            remembered->flags |= kRecordSelected;
        else if (TrackRecord* t = get_visible_track(std::max<int16_t>(0, int16_t(remembered_number - 1)), slot))
            t->flags |= kRecordSelected;
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
    }
    arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList;
    arrangement_link.audio_song_changed();
    return 1;
}

TrackRecord* find_matching_free_track_from(int16_t arrangement, TrackRecord* source, int32_t position,
                                           int16_t first_track)
{
    return search_tracks(arrangement, source, position, first_track);
}

TrackRecord* find_matching_free_track(int16_t arrangement, TrackRecord* source, int32_t position)
{
    if (TrackRecord* t = search_tracks(arrangement, source, position, 0))
        return t;
    // A new track is made only while the visible tracks are below the limit; otherwise the caller
    // gets null.
    if (count_visible_tracks(arrangement) >= kMaxTracks)
        return nullptr;
    TrackRecord* t = new_track(source, arrangement, int16_t(count_tracks(arrangement) + 1));
    if (t == nullptr || out_of_memory != 0)
        return nullptr;
    // The new track takes over the values that class_matches() compares, so that later parts of
    // the same source can match it.
    t->channel = source->channel;
    t->device = source->device;
    t->port = source->port;
    t->pan = source->pan;
    return t;
}

void free_part_clip_data(TrackRecord* part)
{
    if (part->data == nullptr || is_track_record(part) || is_group_part_record(part))
        return;
    // Data that parts in the arrangement still share is kept; only the last user's data is freed.
    // The arrangement must exist before its parts can be counted.
    if (part->arrangement < kArrangements && head_of_arrangement(part->arrangement) != nullptr &&
        count_part_copies(part->arrangement, part->data) != 0)
        return;
    free_packed_data(block_of_payload(part->data));
    part->data = nullptr;
}

// Measured from the copy base, as starts on the clipboard are relative: parts ending at 500 and
// 1440 give 1440, and an empty chain gives 0.
int32_t part_clip_span(TrackRecord* first)
{
    int32_t span = 0;
    for (TrackRecord* p = first; p != nullptr; p = p->next)
        span = std::max(span, record_end(p));
    return span;
}

void append_part_clip(TrackRecord* copy, TrackRecord** first, TrackRecord** last)
{
    // A record may still carry a link from its former place, so it is cut to become the new end.
    // The last pointer is read only when the chain is not empty.
    copy->next = nullptr;
    if (*first == nullptr)
        *first = copy;
    else
        (*last)->next = copy;
    *last = copy;
}

TrackRecord* iterate_part_clip(int16_t mode, TrackRecord* first, TrackRecord*, TrackRecord** cursor)
{
    // Mode 0 begins at the first element, 1 steps on and any other mode repeats the current one.
    // Past the end the cursor stays null.
    if (mode == 0)
        return *cursor = first;
    if (mode == 1)
        return *cursor = (*cursor != nullptr ? (*cursor)->next : nullptr);
    return *cursor;
}

void free_part_clip(TrackRecord** first)
{
    while (TrackRecord* p = *first) {
        *first = p->next;
        // The data is released while the record can still be read, and the link to the next
        // element was taken before; at the end the caller's pointer is null.
        free_part_clip_data(p);
        free_track_record(p);
    }
}

void install_arrangement_edit_links()
{
    arrangement_command_links.cut_parts = [](ArrangementView* view) { arrangement_cut(view); };
    arrangement_command_links.copy_parts = [](ArrangementView* view) { arrangement_copy(view); };
    arrangement_command_links.paste_parts = [](ArrangementView* view, int32_t at) { arrangement_paste(view, at); };
    arrangement_command_links.arrangement_undo = [](ArrangementView* view) { arrangement_undo(view); };
    // Part edits made elsewhere record their changes through these three, and so take part in the
    // same undo step as the commands here.
    part_edit_undo.keep_copy = copy_for_undo;
    part_edit_undo.mark_added = mark_part_removed;
    part_edit_undo.remove = remove_for_undo;
}
