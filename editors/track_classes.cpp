// The track class table, its dispatch and the class change.

#include "editors/track_classes.h"
#include "editors/audio_track_class.h"
#include "editors/midi_track_class.h"
#include "editors/part_colours.h"
#include "editors/part_drawing.h"
#include "song/files/song_chunks.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/bitmaps.h"
#include "editors/editor_opening.h"
#include "editors/parteditor/part_editor.h"
#include <string>
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/editor_links.h"
#include "sequencer/transport.h"
#include "shell/start/application.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/message_boxes.h"
#include "song/model/event_block.h"

// Holds one handler per class id and sends event codes to it; an empty slot answers 0.
// Registration asks a handler for its id, stores it in that slot and then sends the load event, so
// classes must be registered before tracks are drawn or changed. Lookups mask the record's class
// byte and go through the table. A class change turns a menu position into an id, checks locks and
// data, lets the old class leave and then attaches the new one to the track and its parts.
TrackClassHandler trackClassTable[kTrackClassSlots];

namespace {

constexpr int32_t kNoneClassText = 1104;
// The warning joins these around two names: first text, old class, second text, new class, third
// text.
constexpr int32_t kRefusalTexts[3] = {1102, 1103, 1115};
constexpr uint8_t kPartLocked = 0x04;
constexpr int16_t kUndoNotAvailable = 3;

// Zero can mean a missing handler as well as a handler's own answer. The upper check matters
// because four bits can give 15, while the slots end at 14.
intptr_t call_slot(int16_t id, TrackRef* ref, int16_t code, void* args)
{
    if (id < 0 || id >= kTrackClassSlots || trackClassTable[id] == nullptr)
        return 0;
    return trackClassTable[id](ref, code, args);
}

intptr_t class_text(int32_t id) { return reinterpret_cast<intptr_t>(get_track_text(id)); }

void clear_class_undo()
{
    clip_clear(0);
}

// Never returns null, because the result is appended to a std::string.
const char* class_name(int16_t id, TrackRef* ref)
{
    const auto* name = reinterpret_cast<const char*>(call_slot(id, ref, kClassName, nullptr));
    return name != nullptr ? name : "";
}

// A part can own an event block and still be empty: then the end mark is already its first event.
bool part_has_events(const TrackRecord* part)
{
    return part->data != nullptr && packed_position(*part->data) != kEndOfPart;
}

bool any_part_locked(const TrackRecord* track)
{
    for (const TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if ((p->flags & kPartLocked) != 0)
            return true;
    return false;
}

}  // namespace

// The id question comes with a null ref, so a handler must answer it without a record. An id
// outside the table is returned too but nothing is stored; a handler already in the slot is
// replaced.
int16_t register_track_class(TrackClassHandler handler)
{
    const auto id = int16_t(handler(nullptr, kClassId, nullptr));
    if (id < 0 || id >= kTrackClassSlots)
        return id;
    trackClassTable[id] = handler;
    // Sent after the slot is filled, since call_slot finds the handler through the table.
    call_slot(id, nullptr, kClassLoad, nullptr);
    return id;
}

void register_builtin_track_classes()
{
    register_track_class(none_track_class);
    register_track_class(midi_track_class);
    register_track_class(mixer_track_class);
    // The audio class joins when the devices are activated (the audio system's start-up).
    device_registry_links.register_audio_track_class = register_audio_track_class;
    // The arrangement's song settings and its part contents picture start with the classes;
    // the shell's colour palettes register the settings' song chunks when they are made.
    set_default_part_colours(&partColourTable);
    refresh_part_palette();
    join_colour_palettes();
    // An existing picture is kept when the classes are registered again.
    if (partContentBitmap.bits == nullptr)
        create_part_content_bitmap();
}

// Sends the free event with a null ref. The handlers stay in the table, so they can still be
// called afterwards.
void free_track_class_icons()
{
    for (int16_t id = 0; id < kTrackClassSlots; ++id)
        call_slot(id, nullptr, kClassFree, nullptr);
    unregister_chunk_handler(&part_colour_chunk);
    unregister_chunk_handler(&editor_palette_chunk);
    free_part_content_bitmap();
    if (partColourPalette)
        delete_gdi_object(partColourPalette);
    // Emptied so that a second call does not delete the same palette again.
    partColourPalette = {};
}

// The upper four bits do not count: a byte of 0x24 gives class 4.
int16_t track_class_of(const TrackRecord* record) { return int16_t(record->track_class & trackClassIds); }

// Needs a ref with a track, because the class is read from it before the lookup.
intptr_t track_class_call(TrackRef* ref, int16_t code, void* args)
{
    return call_slot(track_class_of(ref->track), ref, code, args);
}

uintptr_t track_class_icon(int16_t id) { return uintptr_t(call_slot(id, nullptr, kClassIcon, nullptr)); }

// Both arrays need room for up to kTrackClassSlots - 1 entries. The names are the handlers' own
// pointers, not copies.
int16_t list_track_classes(const char** names, int16_t* ids)
{
    int16_t count = 0;
    for (int16_t id = 1; id < kTrackClassSlots; ++id) {
        if (trackClassTable[id] == nullptr || call_slot(id, nullptr, kClassId, nullptr) == kTrackClassDeviceMixer)
            continue;
        names[count] = reinterpret_cast<const char*>(call_slot(id, nullptr, kClassName, nullptr));
        ids[count] = id;
        ++count;
    }
    return count;
}

// Counts from 1 over filled slots and, unlike the list, includes the device mixer: with MIDI,
// mixer and audio registered, audio is 3. Returns -1 for the none class and for a class without a
// handler.
int16_t track_class_menu_position(const TrackRecord* track)
{
    int16_t count = 0;
    for (int16_t id = 1; id < kTrackClassSlots; ++id) {
        if (trackClassTable[id] == nullptr)
            continue;
        ++count;
        if (call_slot(id, nullptr, kClassId, nullptr) == track_class_of(track))
            return count;
    }
    return -1;
}

// Returns 1 after a change and 0 when it is refused or there is nothing to do. The target may be a
// menu position or, when no position matches, a class id.
int16_t change_track_class(TrackRef* ref, int16_t target)
{
    if (ref == nullptr || ref->track == nullptr)
        return 0;
    TrackRecord* track = ref->track;
    int16_t old = track_class_of(track);
    // A class without a handler is treated as the none class, for the comparison as well as for
    // the farewell events.
    if (trackClassTable[old] == nullptr)
        old = 0;
    int16_t count = 0;
    // With three filled slots after slot 0, a target of 3 becomes the third one's id, while 4
    // matches no position and stays as the id 4.
    for (int16_t id = 1; id < kTrackClassSlots; ++id)
        if (trackClassTable[id] != nullptr && ++count == target) {
            target = id;
            break;
        }
    if (is_recording() != 0 || target == old)
        return 0;
    // A part answers for its own lock; a track is held back by a lock on any of its parts.
    const bool is_part = track->part_back != nullptr;
    if (is_part ? (track->flags & kPartLocked) != 0 : any_part_locked(track))
        return 0;
    // Comes before the data question, so a change refused there has already cleared this, while
    // the refusals above leave it alone.
    clear_class_undo();
    bool holds_data = false;
    const bool group = call_slot(target, nullptr, kClassId, nullptr) == kTrackClassGroup ||
                       call_slot(old, nullptr, kClassId, nullptr) == kTrackClassGroup;
    // When either class is the group class, even a part without events counts as data.
    for (const TrackRecord* p = track->part_next; p != nullptr && !holds_data; p = p->part_next)
        holds_data = group || part_has_events(p);
    if (holds_data) {
        // Positive lets the change go on, zero refuses with the warning and negative refuses
        // silently. A target without a handler gives zero and so is refused with the warning.
        const intptr_t answer = call_slot(target, ref, kClassMayTakeData, nullptr);
        if (answer <= 0) {
            if (answer == 0) {
                std::string text = get_track_text(kRefusalTexts[0]);
                text += class_name(old, ref);
                text += get_track_text(kRefusalTexts[1]);
                text += class_name(target, ref);
                text += get_track_text(kRefusalTexts[2]);
                show_warning(text.c_str());
            }
            return 0;
        }
    }
    if ((track->flags88 & kRecordTimeLocked) != 0 && editor_links.clear_track_time_lock != nullptr)
        editor_links.clear_track_time_lock(track);
    // The old class is called while the record still carries its class byte, before the attach
    // below can overwrite it.
    if (trackClassTable[old] != nullptr) {
        call_slot(old, ref, kClassLeaving, nullptr);
        call_slot(old, ref, kClassDetach, nullptr);
    }
    // The class byte is left to the handler; this function does not write it.
    call_slot(target, ref, kClassAttach, nullptr);
    const bool multi = editor_links.multi_record_mode != nullptr && editor_links.multi_record_mode();
    if ((track->flags & kRecordSelected) != 0 && !multi)
        call_slot(target, ref, kClassTaken, nullptr);
    // Parts carry a class byte of their own, so each gets its attach with a ref of its own and the
    // same view.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
        TrackRef part{ref->view, p};
        call_slot(target, &part, kClassAttach, nullptr);
    }
    arrangementRedrawFlags |= kArrangeRedrawTrackList | kArrangeRedrawInspector;
    clear_class_undo();
    set_undo_menu_text(nullptr, kUndoNotAvailable);
    return 1;
}

// Without a handler the class id itself comes back, otherwise the handler's answer.
intptr_t open_track_class_editor(TrackRecord* track)
{
    const int16_t id = track_class_of(track);
    if (trackClassTable[id] == nullptr)
        return id;
    // The mask has one bit per class, so class 4 gives 16. It runs before the editor opens.
    deselect_other_classes(current_arrangement, int16_t(1 << id));
    TrackRef ref{nullptr, track};
    return call_slot(id, &ref, kClassOpenEditor, nullptr);
}

intptr_t none_track_class(TrackRef*, int16_t code, void*)
{
    return code == kClassName ? class_text(kNoneClassText) : 0;
}

