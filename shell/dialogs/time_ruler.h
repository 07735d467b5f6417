#pragma once
// The time ruler above a song view and the position cursor across it.
//
// The ruler shows the song axis of a ScaleMapping in bars and beats (format 0) or in one of
// the five time formats of the position texts (1 SMPTE with subframes, 2 milliseconds,
// 3 frames, 4 feet of 40 frames, 5 feet of 16 frames with quarter frames). Each pass finds
// the finest grid whose lines stay a label gap apart, the coarsest level with a line in view
// (the top level), and up to 50 labels that do not crowd one another; a label shows the
// fields of its level with their unit letters, the first label on the top level the whole
// text. Nothing is kept between passes.
//
// The position cursor is a line across a view at a song position, drawn with the not-XOR
// raster mode so that drawing it twice takes it off. One count governs every cursor's
// visibility: views lower it before they redraw their contents and raise it afterwards, so
// that a redraw never leaves a stale line. A cursor that follows the song asks its view to
// scroll when the line leaves the visible range. Main thread only.

#include <cstdint>
#include "platform/gfx/types.h"
#include "shell/drawing/scale_mapping.h"
#include "song/model/classic_geometry.h"
#include "song/time/tempo_map.h"

constexpr int kRulerLevels = 12;
constexpr int kRulerLabels = 50;
constexpr int16_t kRulerTickLength = 8;       // pixels of a tick without a top-level label
constexpr int16_t kLabelDistance = 36;        // pixels between labels
constexpr int16_t kFirstLabelDistance = 72;   // after the first top-level label, when that is not bars

struct RulerContext;
struct RulerDescription;
// Draws a tick in place of the default tick and label.
using RulerTickDrawer = void (*)(const RulerDescription* ruler, RulerContext* scratch, int16_t x, int16_t level);

// Filled by the view before each pass.
struct RulerDescription {
    int16_t format;              // 0 bars and beats, 1..5 the time formats
    ScaleMapping* mapping;
    ClassicRect area;            // the ruler strip
    RulerTickDrawer tick_drawer; // null: ticks and labels as below
    int8_t label_gap;            // minimum pixels between grid lines
    uint8_t hanging;             // ticks hang from the top edge
};

struct RulerLevel {
    int32_t spacing;   // ticks (bars) or time units of 1/80 frame
    uint8_t text_from; // character positions of the level's field in the position text;
    uint8_t text_to;   // 0-0: the level has no label
};

struct RulerLabel {
    int32_t position;  // ticks or time units
    int16_t x;
    int16_t level;
    uint8_t odd_bar;   // the label is on an odd bar
    uint8_t replaced;  // it took the place of an earlier label
};

// The scratch of one pass, cleared at its start.
struct RulerContext {
    RulerDescription description;
    ClassicRect clipped;        // the area within the rectangle being redrawn
    int32_t range_start;        // positions (bars) or offsets (time) at the area's edges
    int32_t range_end;
    int32_t clipped_start;      // the same at the clipped area's edges
    int32_t clipped_end;
    RulerLevel levels[kRulerLevels];
    int16_t level_count;
    int16_t level;              // the chosen grid level
    int16_t top_level;
    const TempoMapRecord* signature;  // the signature in force (bar ruler)
    int32_t signature_position;
    RulerLabel labels[kRulerLabels];
    int16_t label_cursor;
    int16_t label_count;
    int16_t first_top_label;    // -1 while there is none
};

// The character positions of the label fields and the unit legends, per format.
extern const uint8_t kRulerTextPositions[kPositionFormats][9][2];
extern const char* const kRulerLegends[kPositionFormats];

// One pass over the area within the redraw rectangle. The walker is a cleared TempoWalker
// that the pass sets up when it is not (null: one of the pass's own). Format 0 draws a bar
// ruler; formats outside 0..5 and areas without width draw nothing.
void draw_time_ruler(const RulerDescription* description, const ClassicRect* redraw, TempoWalker* walker);
void draw_bar_ruler(const RulerDescription* description, const ClassicRect* redraw, TempoWalker* walker);

// The level table of a time format at a frame rate (answers the count), and the bar ruler's
// table for a signature (null: 4/4). Spacings below 1 are raised to 1, so that no grid
// divides by 0.
int16_t ruler_time_levels(int16_t format, int16_t fps, RulerLevel* levels);
int16_t ruler_bar_levels(const TempoMapRecord* signature, RulerLevel* levels);
// What a label shows: its level's field and unit letters, or with whole the full text
// without blanks; leading zeros go except in format 1 (a lone zero stays). Empty for a
// level without a field.
void ruler_label_text(int16_t format, int32_t position, int16_t level, bool whole, char* out);

// ---- Position cursor

constexpr uint8_t kCursorNearMarker = 0x1;
constexpr uint8_t kCursorFarMarker = 0x2;
constexpr uint8_t kCursorFollowSong = 0x4;
constexpr uint8_t kCursorVertical = 0x8;

struct PositionCursor {
    ScaleMapping* mapping;
    ClassicRect area;           // where the line may appear
    uint8_t flags;              // kCursor...
    int16_t pen;                // pen index of the line
    plat::gfx::GdiId marker;    // drawn at the marked ends
    int16_t offset;             // the line from the area's left (vertical) or top edge
    int32_t position;           // ticks
    void (*scroll_request)(PositionCursor* cursor, int32_t origin);
};

// The visibility count of all cursors: 1 at start; a cursor is drawn only while it is above 0.
extern int16_t cursor_visibility;

// Where the follow hook is registered: the sequencer's set_follow_hook (the program fills
// it in; null: attaching registers nothing).
struct PositionCursorLinks {
    void (*set_follow_hook)(void (*hook)(int32_t position, void* context), void* context);
};
extern PositionCursorLinks position_cursor_links;

// Draws (or, drawn again, removes) the line within the clip and the area; null: no clip.
void cursor_line_draw(PositionCursor* cursor, const ClassicRect* clip);
void cursor_line_hide(PositionCursor* cursor);
void cursor_line_show(PositionCursor* cursor);
// Moves the line to the position: the new origin its view should scroll to, or -1.
int32_t cursor_line_move(PositionCursor* cursor, int32_t position);
// The follow hook: moves the cursor and hands a new origin to its scroll request.
int32_t cursor_line_follow(int32_t position, PositionCursor* cursor);
void cursor_line_attach_follow(PositionCursor* cursor);
void cursor_line_detach_follow();
