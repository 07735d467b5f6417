#pragma once
// The MIDI track class (ordinary MIDI tracks: presets, the preferred MIDI editor, the track
// list's mute, record, output and channel columns, the four record slots and the MIDI rows
// of the inspector) and the device mixer class (mix automation tracks of a device: the mute
// column and a delay row). User-interface thread only.

#include <cstdint>
#include "editors/track_classes.h"
#include "song/model/takes.h"
#include "editors/track_inspector.h"
#include "framework/ui/windows/classic_window.h"

struct ArrangementView;

// The mixer track of the audio mixer's automation.
constexpr int8_t kAudioMixerDevice = 8;
// The transport's record flag set when a selection change stopped a recording.
constexpr int16_t kRecordInterrupted = 0x0080;
// The inspector rows the keys open.
constexpr int16_t kTransposeRowTop = 241;
constexpr int16_t kVelocityRowTop = 261;

// What the MIDI class asks of units that are not the arrangement's. Null entries answer the
// neutral value: no output is a SoundFont one, General MIDI names are empty, nothing opens.
struct MidiClassLinks {
    // A short message to an output port byte (default: sent at once).
    void (*send_message)(uint8_t port, uint8_t status, uint8_t data1, uint8_t data2);
    // Waits between the bank messages, in 16 ms timer ticks (default: a busy wait).
    void (*wait_ticks)(int16_t ticks);
    bool (*is_soundfont_output)(uint8_t port);
    // The bank chosen from the output's bank list, -1 when cancelled.
    int16_t (*choose_soundfont_bank)(uint8_t port, int16_t current, int16_t x, int16_t y);
    const char* (*soundfont_program_name)(uint8_t port, int16_t bank, int16_t program);
    // The program chosen from the bank's list, -1 when cancelled.
    int16_t (*choose_soundfont_program)(uint8_t port, int16_t bank, int16_t current, int16_t x, int16_t y);
    // The General MIDI device is active and the port is its output.
    bool (*is_gm_port)(uint8_t port);
    const char* (*gm_program_name)(int16_t program);
    // 1-based program chosen from the General MIDI list; 0 or less when cancelled.
    int16_t (*choose_gm_program)(int16_t current, int16_t x, int16_t y);
    void (*open_audio_mixer_window)();
    // The score editor's window handler (the program installs it); null: nothing opens.
    ClassicHandler score_editor;
};
extern MidiClassLinks midi_class_links;
void reset_midi_class_links();

intptr_t midi_track_class(TrackRef* ref, int16_t code, void* args);
intptr_t mixer_track_class(TrackRef* ref, int16_t code, void* args);

int16_t record_slot_of_track(const TrackRecord* track);
int16_t first_free_record_slot();
// Multi-record mode: the next record slot becomes current and its track selected; 0 when
// the mode is off.
int16_t next_record_slot(ArrangementView* view);
void edit_transpose_by_key(ArrangementView* view);
void edit_velocity_by_key(ArrangementView* view);
// Program change and volume to the track's output at once, unless Alt is held (then the
// answer is 1 and nothing is sent).
int16_t send_program_change(const TrackRecord* track);
int16_t send_track_volume(const TrackRecord* track);
// The bank text of the record: byte 92 + 128 x byte 93, -1 when off.
int32_t record_bank_number(const TrackRecord* record);
// Stores a bank value on the record's bytes (SoundFont outputs keep the high part first) and
// sends the bank select and the program change to its output.
void apply_bank(TrackRef* ref, int32_t bank, bool soundfont);

// The output row's value applied: a shown part's selected parts or a shown track's parts,
// with exactly Ctrl held (modifier bits) every record of the arrangement.
void apply_output_row(TrackRef* ref, uint8_t port, int16_t modifiers);

extern InspectorRow midiInspectorRows[9];
extern InspectorRow mixerInspectorRows[2];
