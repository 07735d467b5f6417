#pragma once
// The arrangement window's mouse tools in the part area: the arrow selects, moves and copies
// parts (a double click opens the part's editor), the magnifier listens, the eraser deletes,
// the pencil makes a part or moves a part's start or end, the combine tool grooves one part
// by another, the cross mutes, the scissors split and the glue tube glues. Every change goes
// through arrangement_edit, so each gesture is one undo step. The press handlers follow the
// mouse through the shell's drag tracker; what they do with its results is in the functions
// below them, which the tests call straight.

#include <cstdint>
#include "shell/windows/drag_tracking.h"
#include "song/model/records.h"

struct ArrangementView;
struct TrackRef;

enum ArrangementTool : uint8_t {
    kToolArrow = 1,
    kToolListen = 2,
    kToolErase = 3,
    kToolPencil = 4,
    kToolCombine = 5,
    kToolMute = 6,
    kToolSplit = 7,
    kToolGlue = 8,
};

// The drags of the part area.
enum PartDragKind : int16_t {
    kDragParts = 0,
    kDragBand = 1,
    kDragPencilEnd = 2,
    kDragCombine = 3,
    kDragPencilStart = 4,
};

constexpr int32_t kTextOtherClass = 1082;       // track texts
constexpr int32_t kTextGroupOrHiddenPart = 1076;
constexpr int32_t kNewPartLength = 1536;
constexpr int32_t kMinLocatorSpan = 192;

// The edit kind parts dragged by the arrow are moved with (2 move, 3 copy, 10 merge).
extern int16_t dragEditKind;

void part_area_mouse_down(ArrangementView* view);
void empty_area_mouse_down(ArrangementView* view, TrackRecord* part, int16_t row);
void part_double_click(TrackRef* ref);
void choose_arrangement_tool(ArrangementView* view);
TrackRecord* new_part_at(TrackRecord* track, int32_t position);
void setup_part_drag(DragRecord* drag, ArrangementView* view, int16_t kind);
void snap_part_drag(DragRecord* drag);
void part_drag_result(DragRecord* drag);
void band_drag_result(DragRecord* drag);
void show_drag_position(int16_t x, ArrangementView* view);

// The part under a point of the part area (client coordinates), and its row (always set);
// null for none. A part holds the ticks from its start to its end, both included; hidden
// records (undo copies) are never hit, and of overlapping parts the last in the chain wins.
TrackRecord* part_at_point(ArrangementView* view, int16_t x, int16_t y, int16_t* row);
// Moves or copies the parts with the move mark by dt ticks and dr rows with the edit kind;
// answers the count of parts refused because the target row holds another kind of track.
int16_t move_marked_parts(ArrangementView* view, int32_t dt, int16_t dr, int16_t kind, int16_t copy_flag);
// The pencil's result: a new start (start drag, only to the left) or a new end.
void pencil_resize(ArrangementView* view, TrackRecord* part, int32_t position, bool start_drag);
void split_with_scissors(ArrangementView* view, TrackRecord* part, int32_t position);
void toggle_part_mute(ArrangementView* view, TrackRecord* part);
// Selects (with Shift: deselects) the parts of rows top..bottom that overlap a..b.
void band_select(ArrangementView* view, int16_t top, int16_t bottom, int32_t a, int32_t b, bool shift);
