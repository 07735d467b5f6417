/*
 * Turns the selection, or the record slots during a recording, into a list of edit slots and opens
 * one editor window on them. Loaded slots belong to the opening until the window exists: a failure
 * on the way gives back those that slot_editor_count shows no editor using. The window receives
 * the slots both as single arguments and as a bit mask, and a window's subtype is read as such a
 * mask to find editors that share a slot. The closing and releasing helpers work on the same
 * masks, one bit per slot below kPlayerSlots.
 */
#include "editors/editor_opening.h"
#include "shell/windows/keys.h"
#include <algorithm>
#include "editors/arrangement_selection.h"
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement_commands.h"
#include "editors/functions/event_edits.h"
#include "editors/functions/record_slots.h"
#include "editors/parteditor/editor_neighbours.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/parts.h"

namespace {

constexpr int16_t kEditorWindowStyle = 0xAF;
constexpr int32_t kTextNoSelectionToEdit = 1074;   // track texts
constexpr int32_t kTextPartNotLoadable = 1116;
constexpr int32_t kAudioEditorKind = 0x2000;
constexpr int kMaxSlots = 16;
constexpr int kSlotArgs = 11;

// Holds each slot number once. release() indexes slot_editor_count with the entries unchecked, so
// only valid, non-negative slots may be added.
struct SlotList {
    int16_t slots[kMaxSlots];
    int n = 0;
    // False when the list is full and the slot not in it.
    bool add(int16_t slot)
    {
        if (std::find(slots, slots + n, slot) != slots + n)
            return true;
        if (n == kMaxSlots)
            return false;
        slots[n++] = slot;
        return true;
    }
    // One bit per slot: slots 0 and 3 give 9. A number outside the player slots sets no bit, which
    // also keeps the shift within range.
    uint32_t mask() const
    {
        uint32_t m = 0;
        for (int i = 0; i < n; ++i)
            if (slots[i] >= 0 && slots[i] < kPlayerSlots)
                m |= 1u << slots[i];
        return m;
    }
    void release() const
    {
        for (int i = 0; i < n; ++i)
            if (slot_editor_count[slots[i]] == 0)
                release_edit_slot(slots[i]);
    }
};

bool editor_window(const ChildWindow* w) { return (w->type & kEditorWindowKinds) != 0; }

uint32_t record_slot_mask()
{
    uint32_t m = 0;
    for (int16_t s : slot_record_state.record_slots)
        if (s >= 0 && s < kPlayerSlots)
            m |= 1u << s;
    return m;
}

// Loads what the selection names; 1, or the answer the opening ends with (*done set).
int16_t load_selection(int16_t kind, SlotList& list, bool& done)
{
    // An answer of 1 with done still false means only that nothing failed. The list may be empty
    // then, and the caller warns about it.
    const int16_t arrangement = current_arrangement;
    TrackRecord* track = first_selected_track(arrangement);
    if (track != nullptr)
        track_notes_off(track);
    TrackRecord* part = first_selected_part(arrangement);
    if (part != nullptr && record_class(part) != kTrackClassGroup && !is_hidden_record(part)) {
        if ((kMultiPartKinds & kind) != 0) {
            for (TrackRecord* t = get_track(0, arrangement); t != nullptr && is_track_record(t); t = t->next)
                for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) {
                    if ((p->flags & kRecordSelected) == 0 || is_hidden_record(p))
                        continue;
                    // One part that cannot be loaded ends the whole opening: the slots collected
                    // so far go back before the warning, and the caller stops with 0.
                    const int16_t slot = load_part_for_edit(p);
                    if (slot < 0) {
                        list.release();
                        editor_links.show_warning(kTextPartNotLoadable);
                        done = true;
                        return 0;
                    }
                    // A slot beyond the listed ones would stay loaded with no editor on it.
                    if (!list.add(slot) && slot_editor_count[slot] == 0)
                        release_edit_slot(slot);
                }
            return 1;
        }
        // An audio editor that is already open is raised instead, before anything is loaded, so no
        // slot has to be given back.
        if (is_audio_record(part))
            if (ChildWindow* audio = find_window_of_type(kAudioEditorKind)) {
                bring_window_to_top(audio);
                done = true;
                return 1;
            }
        const int16_t slot = load_part_for_edit(part);
        if (slot < 0) {
            done = true;
            return slot;
        }
        list.add(slot);
    } else if (track != nullptr) {
        // A track that fails to load adds nothing, so the caller then shows the same warning as
        // for an empty selection.
        const int16_t slot = load_track_for_edit(arrangement, track->track_number);
        if (slot >= 0)
            list.add(slot);
    }
    return 1;
}

}  // namespace

int16_t open_part_editor(ClassicHandler handler, int16_t kind)
{
    if (current_arrangement < 0)
        return 0;
    SlotList list;
    if (is_recording() != 0) {
        if (audio_record_slot_open != 0)
            return 1;
        for (int16_t s : slot_record_state.record_slots)
            if (s >= 0)
                list.add(s);
        // The window gets its slots in ascending order, whatever order the record slots hold them
        // in.
        std::sort(list.slots, list.slots + list.n);
    } else {
        bool done = false;
        const int16_t answer = load_selection(kind, list, done);
        if (done)
            return answer;
    }
    // Loading can leave out_of_memory set even when slots came back. The flag is cleared once
    // reported, or the next opening would fail on it too.
    if (out_of_memory != 0) {
        list.release();
        show_memory_full();
        out_of_memory = 0;
        return 0;
    }
    if (list.n == 0) {
        editor_links.show_warning(kTextNoSelectionToEdit);
        return 0;
    }
    clip_clear(0);
    set_undo_menu_text(nullptr, kUndoItemDisabled);
    // Arguments 0 to 10 are slot numbers, with -1 for unused places; 12 and 13 carry the low and
    // high halves of the slot mask.
    int16_t args[16] = {};
    for (int i = 0; i < kSlotArgs; ++i)
        args[i] = i < list.n ? list.slots[i] : int16_t(-1);
    args[11] = -1;
    const uint32_t mask = list.mask();
    args[12] = int16_t(mask & 0xFFFF);
    args[13] = int16_t(mask >> 16);
    push_draw_target();
    ChildWindow* window = create_child_window(handler, kEditorWindowStyle, kind, args, ChildWindow::kDocument);
    pop_draw_target();
    if (window == nullptr) {
        list.release();
        return 0;
    }
    if (clip_kind(0) == kEventClipKind)
        clip_clear(0);
    // The new window is left out by the pointer test, since its own slots are in the mask. The
    // next pointer is read first because closing can take the window off the list.
    if ((arrangement_command_links.modifiers() & kModShift) == 0)
        for (ChildWindow* w = document_windows; w != nullptr;) {
            ChildWindow* next = w->next;
            if (w != window && editor_window(w) && (uint32_t(w->subtype) & mask) != 0)
                close_wind(w, kCloseClose);
            w = next;
        }
    return 1;
}

void release_edit_slots(uint32_t mask)
{
    for (int16_t s = 0; s < kPlayerSlots; ++s)
        if ((mask >> s & 1u) != 0 && slot_editor_count[s] == 0)
            release_edit_slot(s);
}

void close_part_editors(uint32_t mask, int16_t argument)
{
    // With no record slots either, the mask stays 0, no window matches and nothing closes.
    if (mask == 0)
        mask = record_slot_mask();
    for (ChildWindow* w = document_windows; w != nullptr;) {
        ChildWindow* next = w->next;
        if (editor_window(w) && (uint32_t(w->subtype) & mask) != 0)
            close_wind(w, argument);
        w = next;
    }
}

uint32_t part_editor_mask()
{
    uint32_t mask = 0;
    for (const ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if (editor_window(w))
            mask |= uint32_t(w->subtype);
    return mask;
}
