#pragma once
// The track class table: one handler per class id, asked by event code for everything the
// arrangement window leaves to a track's class (name, icon, presets, editor, the class
// columns of the track list, inspector rows, selection and class changes).

#include <cstdint>
#include "song/model/records.h"

struct ArrangementView;

// A track or part record seen from a view (the view may be unset).
struct TrackRef {
    ArrangementView* view;
    TrackRecord* track;
};

// The handler's answer is a number or a pointer, by event.
using TrackClassHandler = intptr_t (*)(TrackRef* ref, int16_t code, void* args);

constexpr int kTrackClassSlots = 15;
// The class of a track: the low four bits of its class byte.
constexpr uint8_t trackClassIds = 0x0F;

enum trackClassEvents : int16_t {
    kClassId = 0,
    kClassAttach = 1,
    kClassDetach = 2,
    kClassName = 3,
    kClassIcon = 4,
    kClassLoad = 5,
    kClassFree = 6,
    kClassOpenEditor = 7,
    kClassMayTakeData = 8,
    kClassInspectorRows = 12,
    kClassTaken = 23,
    kClassLeaving = 24,
    kClassSelected = 25,
    kClassDeselected = 26,
    kClassMuteClick = 27,
    kClassMuteDraw = 28,
    kClassRecordClick = 29,
    kClassRecordDraw = 30,
    kClassOutputClick = 31,
    kClassOutputDraw = 32,
    kClassChannelClick = 33,
    kClassChannelDraw = 34,
};

extern TrackClassHandler trackClassTable[kTrackClassSlots];

void register_builtin_track_classes();
int16_t register_track_class(TrackClassHandler handler);
void free_track_class_icons();
int16_t track_class_of(const TrackRecord* record);
intptr_t track_class_call(TrackRef* ref, int16_t code, void* args);
uintptr_t track_class_icon(int16_t id);
int16_t list_track_classes(const char** names, int16_t* ids);
int16_t track_class_menu_position(const TrackRecord* track);
int16_t change_track_class(TrackRef* ref, int16_t target);
intptr_t open_track_class_editor(TrackRecord* track);
// 1 when the audio material of the part may go onto the track: both audio, and the part's
// track switched to the target's layout where needed (editors/audio_track_class.h).
int16_t match_audio_part_to_track(const TrackRecord* part, const TrackRecord* track);

intptr_t none_track_class(TrackRef* ref, int16_t code, void* args);
// The MIDI and device mixer classes: editors/midi_track_class.h; the audio class:
// editors/audio_track_class.h.
