#pragma once
// The key editor's pitch rows and keyboard: the pitches on the editor tables' row units (an
// octave is 14 units, seven white keys of two), the key kind's operation table (which events are
// notes on rows, where a row and a note bar are, how they are drawn and scrolled), the
// keyboard with its labels and key states, and the keys drawn pressed while they are held at
// the MIDI input. The top pitch is PartEditor::firstRow. User-interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/part_editor.h"
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

// Key states of draw_key and draw_key_label.
constexpr int16_t kKeyReleased = 0;   // released and pressed both invert
constexpr int16_t kKeyPressed = 1;
constexpr int16_t kKeyHovered = 2;
constexpr int16_t kKeyNormal = 3;

bool is_white_key(int32_t pitch);
bool key_note_shown(PartEditor* editor, const EventNode* event);
int16_t key_event_y(PartEditor* editor, const EventNode* event);
// The pitch of a unit row counted from the top pitch, -1 below pitch 0.
int16_t key_row_pitch(PartEditor* editor, int16_t unit_row);
// Notes only; an edge more than 65535 pixels away is -1.
bool key_note_rect(PartEditor* editor, const EventNode* event, ClassicRect* out);
void draw_note(PartEditor* editor, EventNode* event);
void draw_note_clipped(PartEditor* editor, EventNode* event);
// The event area's row lines (parts bit 1) and the keyboard (bit 4).
void draw_keyboard_rows(PartEditor* editor, const ClassicRect* area, int16_t parts);
// Direction 1 up, 2 down: the units the rows moved.
int16_t scroll_key_rows(PartEditor* editor, int16_t n, int16_t direction);
void note_pitch_range(PartEditor* editor, int16_t* lowest, int16_t* highest);
EditorKindOps key_kind_operations();

void draw_key(PartEditor* editor, int16_t pitch, int16_t state);
void draw_key_label(const ClassicRect& rect, int16_t pitch, int16_t row_height, int16_t state);
// The key list follows the keys held at the MIDI input; with release_all every key is drawn
// released and the list emptied.
void update_pressed_keys(PartEditor* editor, bool release_all);
// The brush of an event: highlight when selected, else the colour of its channel.
int16_t event_brush(const EventNode* event);
