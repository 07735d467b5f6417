#pragma once
// The toolbar at the top of the tempo-track editor's graphic window and the small controls it
// and the information line are made of: push cells (text or bitmap buttons, optionally
// toggling), popup buttons whose entries carry a status character (' ' normal, '!' checked,
// '(' disabled), snap buttons, and three readouts of the pointer's time, position and tempo.
// The toolbar also keeps the time format of its readouts, the snap settings the lanes' grid
// follows and the grid tolerance of the marker grid lines, and runs the function menu: load,
// save, repeat, thin out, smooth and fit.
//
// Control rectangles are inclusive (left, top, right, bottom) in window coordinates.

#include <cstdint>
#include <string>
#include <vector>
#include "editors/tempo/mastertrack_lanes.h"

constexpr int16_t kCellText = 1001;
constexpr int16_t kCellBitmap = 1002;

struct MastertrackCell {
    ClassicRect rect{};
    uint16_t flags = 7;         // 1 enabled, 4 visible
    int16_t kind = kCellText;
    std::string caption;
    int16_t bitmap = 0;
    void (*font)() = nullptr;
    void (*press)(MastertrackCell* cell) = nullptr;
    void (*release)(MastertrackCell* cell) = nullptr;
    void* owner = nullptr;
    uint8_t toggle = 0;
    uint8_t state = 0;          // 0 off, 1 on
};

void cell_init(MastertrackCell* cell, bool toggle, int16_t kind, const char* caption, void (*font)(), int16_t bitmap);
void cell_set_callbacks(MastertrackCell* cell, void (*press)(MastertrackCell*), void (*release)(MastertrackCell*), void* owner);
bool cell_press(MastertrackCell* cell);
bool cell_release(MastertrackCell* cell);
uint8_t cell_state(const MastertrackCell* cell);
void cell_set_state(MastertrackCell* cell, uint8_t state);
bool cell_click(MastertrackCell* cell, const MastertrackMouse& mouse);
void cell_paint(const MastertrackCell* cell, bool pressed = false);
void cell_place(MastertrackCell* cell, const ClassicRect& rect);

struct MastertrackPopup {
    ClassicRect rect{};
    uint16_t flags = 7;
    std::string caption;
    std::vector<std::string> entries;  // status character first
    int16_t current = 0;
    // how 1: before the menu opens and after a choice (set the marks); 0: the choice.
    void (*callback)(MastertrackPopup* popup, int16_t how) = nullptr;
    void* owner = nullptr;
};
// The texts of the numbers behind a normal status; 0 is a separator.
void mastertrack_popup_entries(MastertrackPopup* popup, const int32_t* numbers, int count);
bool mastertrack_popup_click(MastertrackPopup* popup, const MastertrackMouse& mouse);
void mastertrack_popup_select(MastertrackPopup* popup, int16_t index);
void mastertrack_popup_paint(const MastertrackPopup* popup, bool pressed = false);
// Sets an entry's status character, keeping its text.
void mastertrack_popup_mark(MastertrackPopup* popup, int16_t index, char status);

struct MastertrackSnapButton {
    ClassicRect rect{};
    std::string caption;
    int16_t index = 16;         // snap setting, 0..23
};
void mastertrack_snap_button_paint(const MastertrackSnapButton* button);
// Opens the snap choice; the chosen setting (or -1) goes to the toolbar's set_snap_index.
bool mastertrack_snap_button_click(MastertrackSnapButton* button, const MastertrackMouse& mouse);

struct MastertrackToolbar;
// What the function menu asks of the program; the defaults are the shell's dialogs.
struct MastertrackToolbarLink {
    bool (*choose_load)(char* path);     // path: 260 bytes
    bool (*choose_save)(char* path);
    int16_t (*repeat_count)();
    void (*fit_dialog)(MastertrackState* state, int16_t time_format);
};
extern MastertrackToolbarLink mastertrack_toolbar_link;
void reset_mastertrack_toolbar_link();

enum ToolbarPopup : int16_t { kPopupGoto = 0, kPopupFunctions = 1, kPopupFormat = 2, kPopupGrid = 8, kPopupAudio = 15 };

struct MastertrackToolbar {
    ClassicRect rect{};
    MastertrackState* owner = nullptr;
    MastertrackPopup go_to, functions, format, grid, audio;
    ClassicRect readout[3]{};          // time, position, value
    std::string readout_text[3];
    MastertrackSnapButton snap[2];     // the lanes' grid, the marker functions'
    MastertrackCell toggles[6];        // in table order: 9..14
    uint8_t time_format = 0;           // 0..4, position_text's format code
    uint8_t audio_attached = 0;
    int32_t shown_position = -2;       // what the readouts show; -2 nothing yet
    int32_t shown_value = -2;
};

void toolbar_layout(MastertrackToolbar* toolbar, const ClassicRect& rect);
void toolbar_build(MastertrackToolbar* toolbar);
void toolbar_paint(MastertrackToolbar* toolbar);
bool toolbar_click(MastertrackToolbar* toolbar, const MastertrackMouse& mouse);
void toolbar_show_readouts(MastertrackToolbar* toolbar, int32_t position, int32_t value);
uint8_t toolbar_time_format(const MastertrackToolbar* toolbar);
void toolbar_set_time_format(MastertrackToolbar* toolbar, uint8_t format);
int32_t grid_tolerance(const MastertrackToolbar* toolbar);
void toolbar_set_grid(MastertrackToolbar* toolbar, int16_t index);

int32_t snap_length_at(MastertrackToolbar* toolbar, int32_t position);
int32_t snap_position(MastertrackToolbar* toolbar, int32_t position);
void set_snap_group(MastertrackToolbar* toolbar, int16_t group);
void toggle_snap_triplet(MastertrackToolbar* toolbar);
void toggle_snap_dotted(MastertrackToolbar* toolbar);
void set_snap_index(MastertrackToolbar* toolbar, int16_t index);

// The function menu's choice (entries 0..18); 8 and later do nothing.
void toolbar_function(MastertrackToolbar* toolbar, int16_t entry);
// The function menu's marks from the working copy.
void toolbar_function_marks(MastertrackToolbar* toolbar);
