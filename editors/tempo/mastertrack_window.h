#pragma once
// Opening and closing the tempo-track editor, and its graphic form: a classic document window
// of type 256 with a toolbar, an information line, a bar ruler, the signature, position-marker,
// tempo and time-marker lanes, a time ruler, the tempo scale strip left of the tempo lane and
// the song-position line. Both forms (this one and the list) share the working copy: the
// first window to open makes it, the last to close writes it back, unless any of them was
// closed by discarding (key 9101 or close code 1027).

#include <cstdint>
#include "editors/tempo/mastertrack_files.h"
#include "editors/tempo/mastertrack_info.h"
#include "editors/tempo/mastertrack_markers.h"
#include "editors/tempo/mastertrack_lanes.h"
#include "editors/tempo/mastertrack_toolbar.h"
#include "framework/ui/windows/classic_window.h"

struct MastertrackGraphicWindow {
    ChildWindow* window = nullptr;
    ClassicRect content{};
    MastertrackTimeAxis axis;
    MastertrackValueAxis values;
    ClassicRect toolbar{}, info_line{}, bar_ruler{}, time_ruler{}, margin{}, hscroll{}, vscroll{};
    MastertrackLane signature, position_markers, time_markers, tempo;
    MastertrackStrip strip;
    MastertrackToolbar tools;
    MastertrackInfoLine info;
    MastertrackLinkLines links;
    MastertrackScroller hbar, vbar;
    int16_t tool = kToolSelect;
    int32_t down_position = 0;     // song position at the last press
    uint8_t step_entry = 0;
    int16_t spare = 1;
    uint8_t show_info = 1, show_time_ruler = 1, show_signature = 1, show_markers = 1;
    int16_t line_x = -1;           // the song-position line as drawn, -1 hidden
};

// The toolbar's six toggles, in its table's order.
enum MastertrackToggle : int16_t {
    kToggleInfoLine = 0,
    kToggleTimeRuler = 1,
    kToggleMarkers = 2,
    kToggleSignatures = 3,
    kToggleTimeLinear = 4,
    kToggleStepEntry = 5,
};

extern MastertrackGraphicWindow mastertrack_graphic;

void open_mastertrack_editor(int16_t graphic);
ChildWindow* mastertrack_open_window(int16_t argument, int16_t graphic);
void mastertrack_window_closed(bool commit);
void mastertrack_close_editor();
int16_t mastertrack_graphic_handler(ChildWindow* window, int16_t event);

// Where a window of the editor stood when it last closed; it reopens there.
struct MastertrackPlace {
    bool known = false;
    ClassicRect rect{};
};
void mastertrack_restore_place(const MastertrackPlace& place, ChildWindow* w);
void mastertrack_keep_place(MastertrackPlace* place, const ChildWindow* w);

void mastertrack_layout(MastertrackGraphicWindow* g, const ClassicRect& content);
void mastertrack_store_settings(const MastertrackGraphicWindow* g, MastertrackSettings* s);
void mastertrack_apply_settings(MastertrackGraphicWindow* g, const MastertrackSettings& s);
// The go-to popup's entries 0..5: centre the view on a position.
void mastertrack_go_to(MastertrackGraphicWindow* g, int16_t entry);

// Installs the editor into the program: the Master Track command, the close at shut-down and
// the song's settings block.
void install_mastertrack_editor_links();
