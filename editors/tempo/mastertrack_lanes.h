#pragma once
// The lanes of the tempo-track editor's graphic window: one horizontal strip per event type
// over a shared time axis, with hit testing, painting of the changed span only, and the mouse
// tools (select and drag, erase, pencil, line, link cutter, nudge back and forward). The tempo
// lane draws each tempo as a bar down from its value's height; the tempo scale strip beside it
// is also the live tempo control: dragging it while the song plays records tempo changes at
// the song position, while stopped it sets the tempo in force there.
//
// A lane follows the mouse by polling while the button is held (mastertrack_pointer), so the
// tools run the same under a test's scripted pointer as under the real one.

#include <cstdint>
#include "editors/tempo/mastertrack_axis.h"
#include "editors/tempo/mastertrack_edits.h"
#include "editors/tempo/mastertrack_processing.h"
#include "song/model/classic_geometry.h"

constexpr int32_t kAxisMaxPosition = 1534464;  // 999 bars of 4/4
constexpr int16_t kAxisZooms = 24;
// The draw mode that inverts what a line crosses: drawn twice, the line is gone.
constexpr int16_t kInvertMode = 2;

// Tool numbers.
enum MastertrackTool : int16_t {
    kToolSelect = 1,
    kToolAudition = 2,
    kToolErase = 3,
    kToolPencil = 4,
    kToolLine = 5,
    kToolLinkCutter = 6,
    kToolNudgeBack = 7,
    kToolNudgeForward = 8,
};

struct MastertrackTimeAxis {
    int16_t left = 0;             // pixels of the axis rectangle
    int16_t right = 0;
    int32_t start = 0;            // ticks at the left edge
    int16_t zoom = 8;             // 0..23
    int16_t time_linear = 0;      // x follows time instead of ticks
    MastertrackState* converters = nullptr;  // the working copy's position/time conversions
};

// The time axis's messages (codes of the lanes' requests); unknown codes answer -1.
int32_t mastertrack_axis_message(MastertrackTimeAxis* axis, int16_t code, int32_t value);
int32_t mastertrack_ticks_per_pixel(int16_t zoom);
int32_t mastertrack_x_to_position(const MastertrackTimeAxis* axis, int16_t x);
int16_t mastertrack_position_to_x(const MastertrackTimeAxis* axis, int32_t position);

struct MastertrackLane;
struct MastertrackMouse {
    int16_t x, y;
    int16_t button;               // 1 primary, 2 secondary
    int16_t modifiers;            // kMod... of shell/windows/keys.h
    int16_t clicks;               // 2 for a double click
    int16_t tool;
};

struct MastertrackLane {
    ClassicRect rect{};
    uint16_t flags = 7;           // 1 enabled, 4 visible
    MastertrackState* owner = nullptr;
    MastertrackValueAxis* value_axis = nullptr;
    MastertrackTimeAxis* time_axis = nullptr;
    uint8_t type = 0;
    uint16_t tool_mask = 0;       // bit n allows tool n
    uint8_t line_mode = 0;        // the pencil draws ramps
    uint8_t modify_existing = 0;  // the pencil changes the event it hits
    uint8_t time_locked = 0;      // the lane's events keep their time
    int16_t glyph_offset = 0;
    int16_t glyph_width = 0;
    MastertrackLane* partner = nullptr;
    uint8_t upper = 0;
    void (*draw)(MastertrackLane* lane, EventNode* event, const ClassicRect& rect) = nullptr;
    void (*event_rect)(MastertrackLane* lane, EventNode* event, int16_t x, ClassicRect* rect) = nullptr;
    int32_t (*value_at)(MastertrackLane* lane, int16_t y) = nullptr;
    bool (*in_range)(MastertrackLane* lane, int16_t x, int16_t y, const ClassicRect& rect) = nullptr;
    void (*drag_out)(MastertrackLane* lane, EventNode* event, int16_t x, int16_t y) = nullptr;
    int32_t (*grid_step)(MastertrackLane* lane, int32_t position) = nullptr;  // ticks
};

// What the tools poll while the button is held, and what the live drag asks of the
// sequencer; the defaults are the shell's and the sequencer's.
struct MastertrackPointer {
    int16_t (*held)();                      // 1 while the button is held
    void (*position)(int16_t* x, int16_t* y);
    bool (*running)();                      // the sequencer plays
    int32_t (*song_position)();             // ticks
    bool (*follows_map)();                  // the real-time side plays the tempo map
    void (*set_fixed_tempo)(int32_t tempo); // the real-time side's tempo, off the map
    void (*show_tempo)(int32_t tempo);      // the toolbar's readout
};
extern MastertrackPointer mastertrack_pointer;
void reset_mastertrack_pointer();

void mastertrack_init_tempo_lane(MastertrackLane* lane);
// The grid point nearest to the position (half a step rounds up).
int32_t mastertrack_snap(MastertrackLane* lane, int32_t position);

EventNode* mastertrack_hit(MastertrackLane* lane, int16_t x, int16_t y, uint8_t type);

// Tracks a rubber band while the button is held: mode 0 moves the start rectangle, 1 and 4
// resize it at its right and bottom edges (4 draws a rubber line), 2 only at the right, 3 only
// at the bottom; the moving corner goes to report after each change. The last pass's edge
// code (8 right of the limit, 4 left, 2 below, 1 above, 0 inside), 0x10 added when the band
// changed; out: the final width and height (mode 0: left and top).
int16_t track_rubber_band(int16_t mode, int16_t* out_a, int16_t* out_b, const ClassicRect& limit, const ClassicRect& start,
                          void (*report)(int16_t a, int16_t b, void* argument), void* argument);
void mastertrack_lane_paint(MastertrackLane* lane, bool force);
bool mastertrack_lane_mouse(MastertrackLane* lane, const MastertrackMouse& mouse);

// The tempo scale strip.
struct MastertrackStrip {
    ClassicRect rect{};
    MastertrackLane* lane = nullptr;  // the tempo lane whose value axis it shares
};
bool mastertrack_tempo_drag(MastertrackStrip* strip, const MastertrackMouse& mouse);
void mastertrack_tempo_scale_paint(MastertrackStrip* strip);
// Text is drawn in one of the editor's own fonts, selected before each piece so that it does
// not depend on what was drawn last: the small font (lanes, scale, time ruler), the list font.
void mastertrack_select_small_font();
void mastertrack_select_list_font();
