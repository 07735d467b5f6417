#pragma once
// The arrangement window of a song arrangement: its handler, opening, activating,
// deactivating and closing, the per-arrangement transport state it hands over when it
// becomes current, the stored view image, and the deferred redraw every arrangement unit
// asks for through arrangementRedrawFlags.

#include <cstdint>
#include "editors/arrangement_view.h"
#include "framework/ui/windows/classic_window.h"
#include "song/model/classic_geometry.h"

// The window's style and type bits, and the close dialog's template.
constexpr int16_t kArrangementStyle = 175;
constexpr int16_t kCloseDialogTemplate = 1008;
constexpr int16_t kTitlePrefixText = 1075;    // of the track text block
constexpr int16_t kCloseSaveChoice = 1;
constexpr int16_t kCloseCancelChoice = 2;
constexpr int16_t kCloseDiscardChoice = 3;
constexpr int16_t kCloseKeepChoice = 4;

int16_t arrangement_window_handler(ChildWindow* window, int16_t event);

ArrangementView* get_arrangement_view(int16_t slot);
ArrangementView* set_score_block(int16_t slot, uint8_t* block);
uint8_t* get_score_block(int16_t slot);
int16_t load_view_image(int16_t slot, const uint8_t* image);
const uint8_t* build_view_image(int16_t slot);
void copy_arrangement_name(int16_t slot, char* text);
int16_t any_arrangement_open();
int16_t first_free_arrangement_slot();
void run_arrangement_redraw(ArrangementView* view);

int16_t open_arrangement_view(ChildWindow* window);
void set_arrangement_title(ChildWindow* window, int16_t slot);
void activate_arrangement_window(ChildWindow* window);
void deactivate_arrangement_window(ArrangementView* view);
int16_t close_arrangement_window(ChildWindow* window);
ArrangementView* activate_next_arrangement(ArrangementView* view);
void free_arrangement_view(ArrangementView* view);
// rect: the update rectangle, or null for the whole client area.
void paint_arrangement(ArrangementView* view, const ClassicRect* rect);
void arrangement_tick(ArrangementView* view);
// A press in the window, by region: the list divider, the part area (through the links),
// the track list, the info line, the inspector, the ruler, the scroll bars, the inspector
// switch below the list. 0.
int16_t arrangement_mouse_down(ArrangementView* view);

void store_solo_state(ArrangementView* view);
void apply_view_transport_settings(ArrangementView* view);
void apply_arrangement_time_settings(int32_t offset, int16_t slot);
void store_record_slots(int16_t slot);
void restore_record_slots(int16_t slot);

// Opens the window of a song arrangement (a new view when force_new is not 0): the window,
// or null when the slot holds no arrangement or memory is short.
ChildWindow* open_arrangement(int16_t slot, int16_t force_new);
