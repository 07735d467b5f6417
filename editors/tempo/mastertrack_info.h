#pragma once
// Showing and editing one event of the tempo-track editor: the value entry that edits an
// event's value, position or time in place (the graphic window's information line and the
// list's cells use it), the information line itself (the single selected event's time,
// position, type and value, a click opens the entry), and the signature lane, which draws
// each time signature as a small numerator/denominator label.

#include <cstdint>
#include "editors/tempo/mastertrack_toolbar.h"

enum MastertrackEntryMode : int16_t { kEntryValue = 0, kEntryPosition = 2, kEntryTime = 3 };

// Opens the entry for the event over the rectangle and answers once it closed: 1 when an entry
// ran. Without apply every change goes to the event at once; with apply each change calls it
// with the rectangle, and the final value is applied once after the entry. minimum: the least
// position or time. No event, audio references, a time entry for a signature and a value
// entry for a marker do nothing.
int16_t mastertrack_edit_event(MastertrackState* state, EventNode* event, const ClassicRect& rect, int16_t mode,
                               void (*apply)(const ClassicRect& rect), int32_t minimum);
// Whether an entry is open.
bool mastertrack_entry_open();

// The one selected event, or null when none or several are selected.
EventNode* mastertrack_selected_event(MastertrackState* state);

struct MastertrackInfoLine {
    ClassicRect rect{};
    uint16_t flags = 7;            // 4 visible
    MastertrackState* owner = nullptr;
    MastertrackToolbar* toolbar = nullptr;  // its time format
    MastertrackCell labels[3];     // time, position, type
    MastertrackCell values[3];     // time, position, value
    uint8_t busy = 0;              // an entry of the line runs
};
enum InfoCell : int16_t { kInfoTime = 0, kInfoPosition = 1, kInfoValue = 2 };

void info_line_layout(MastertrackInfoLine* line, const ClassicRect& rect);
void info_line_build(MastertrackInfoLine* line);
void info_line_paint(MastertrackInfoLine* line);
bool info_line_click(MastertrackInfoLine* line, const MastertrackMouse& mouse);
// how 1: refresh the texts and repaint the value cells (1 when the line is visible); how 2:
// repaint the whole line.
int16_t info_line_update(MastertrackInfoLine* line, int16_t how);
// The texts the cells show for the selected event.
void info_line_texts(MastertrackInfoLine* line);

void signature_lane_init(MastertrackLane* lane);
// The signature as "n/d" (4/4, 12/8); the answer is its width in the current font.
int16_t signature_text(int32_t value, char* text, int16_t* height);
// The label box of a signature at the event rectangle in the lane, for a text height.
ClassicRect signature_box(const ClassicRect& lane, const ClassicRect& event, int16_t height);
