#pragma once
// The part editors' toolbar: 24 numbered elements (toggle buttons, the go-to, edit-mode,
// insert, length and quantise popups, the pointer position, the pitch display, the locators
// and, in the second row, the info line or the list editor's kind buttons), their drawing,
// clicks and key commands, and the step input they arm. It reads and writes only the
// EditorToolbar record inside the editor. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

constexpr int16_t kToolbarElements = 24;
constexpr uint8_t kScoreEditorType = 5;
constexpr uint8_t kToolbarPlainType = 4;   // no loop, locator, record or step-input elements

// EditorToolbar::flags beside the ones in part_editor.h.
constexpr uint16_t kToolbarEditModeMask = 0x6;   // 2 all events, 4 toolbar locators, 6 song locators
constexpr uint16_t kToolbarPitchNumber = 0x10;
constexpr uint16_t kToolbarLaneToggle = 0x40;
constexpr uint16_t kToolbarAudition = 0x200;     // audition on click
constexpr uint16_t kToolbarTakePitch = 0x400;
constexpr uint16_t kToolbarTakeVelocity = 0x800;
constexpr uint16_t kToolbarTakeRelease = 0x1000;
constexpr uint16_t kToolbarInsertMode = 0x2000;
constexpr uint16_t kToolbarFollow = 0x8000;

// The toolbar's key commands.
constexpr int16_t kKeySetQuantise = 39;
constexpr int16_t kKeyLoop = 50;

// Whether the editor's first slot holds an audio part.
bool slot_is_audio(const PartEditor* editor);
// The element's rectangle in window coordinates; false when the element does not exist.
bool toolbar_element_rect(const PartEditor* editor, int16_t element, ClassicRect* out);
void draw_toolbar_element(PartEditor* editor, int16_t element);
// The same, clipped to the toolbar, into the editor's window.
void draw_toolbar_element_clipped(PartEditor* editor, int16_t element);
void draw_toolbar(PartEditor* editor);
void draw_toolbar_button(plat::gfx::GdiId bitmap, ClassicRect rect, bool pressed);
void set_toolbar_flag(PartEditor* editor, int16_t element, uint16_t bits, bool on);
// Shows the bits inverted while the button is held over the element; whether they changed.
bool track_toolbar_toggle(PartEditor* editor, int16_t element, uint16_t bits);
// The first element 1..24 containing the point (24 also when none does).
int16_t toolbar_hit(const PartEditor* editor, int16_t x, int16_t y);
// click kind 1: a plain click. The element that acted, 0 none.
int16_t toolbar_click(PartEditor* editor, int16_t x, int16_t y, int16_t click_kind);
// 0 not handled, else the redraw hint 2, 5, 10, 20 or 21.
int16_t toolbar_key(PartEditor* editor, int16_t command, int16_t value);
// step >= 0 sets the index, -1 one coarser, -2 one finer.
void set_quantise_index(PartEditor* editor, int16_t step);
void apply_loop_to_slots(PartEditor* editor, bool on);
// Whether the locators span the least loop (the snap value of index 10).
bool locators_can_loop(const PartEditor* editor);
// Inserts the next MIDI input note at the step position: 1 when a note went in.
int16_t step_input(PartEditor* editor, TrackRecord* part);
int32_t length_for_index(int16_t index);
int16_t lowest_set_bit(uint32_t mask);
