#pragma once
// The arrangement view: everything one song arrangement's window keeps, from where its part
// area is scrolled and zoomed to its per-arrangement transport settings. A view outlives its
// window; a song file stores it as a 202-byte image (build_view_image, load_view_image).
// In memory the fields keep the image's order; coordinates are 16-bit client pixels,
// positions 32-bit song ticks (384 per quarter note).

#include <cstdint>
#include "shell/dialogs/scrollers.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;

struct ArrangementView {
    ChildWindow* window;            // null while the window is closed
    int32_t shownPosition;          // song position at which the position line is drawn
    int32_t shownLeftLocator;       // left locator as drawn
    int32_t shownRightLocator;      // right locator as drawn
    int32_t leftTick;               // position at the part area's left edge (a bar start)
    int32_t rightTick;              // leftTick + ticksPerPixel x part-area width
    int32_t displayTickOffset;      // handed to the time record while current
    int16_t zoomIndex;              // 0..20 into the horizontal zoom steps
    int16_t ticksPerPixel;          // that step's value
    int16_t rowHeight;              // 13..42
    int16_t firstRow;               // first visible track row
    int16_t lastRow;                // row under the part area's bottom edge
    ClassicRect rulerRect;
    ClassicRect partRect;           // closed window: bottom = window top + height - 16
    ClassicRect listRect;           // track list
    ClassicRect infoRect;           // info line at the top
    int16_t sideLeft;               // side strip right of the vertical scroll bar
    int16_t sideTop;
    int16_t clientRight;            // client right edge; the width when reopened
    int16_t sideBottom;
    int16_t sideFirst;
    int16_t sideLast;
    uint8_t snapMode;               // 0 off, 1 bar, 2 half, 3 quarter, 4 eighth, 5 sixteenth
    uint8_t quantiseIndex;          // 1..23 into the shell's quantise table
    Scroller hScroll;               // the image keeps its first 42 bytes
    Scroller vScroll;
    int16_t listWidth;              // track list width
    int16_t slot;                   // arrangement slot 0..15
    uint8_t tool;                   // mouse tool 1..8
    uint8_t reserved;
    uintptr_t toolCursor;           // cursor of the tool (run time)
    int32_t timeOffset;             // SMPTE start offset handed to the extension
    uint16_t flags;                 // kView... bits
    int32_t tempo;                  // bpm x 1000, 1000..250000
    uint8_t* scoreBlock;            // the arrangement's score settings block, or null
    ClassicRect inspectorRect;      // track inspector column at the left
    uint16_t scoreMark;             // kScoreMark once scoreBlock was set up for this view
    int16_t windowTop;              // window place while closed (not in the image)
    int16_t windowLeft;
};

// ArrangementView::flags
// The companion record's 16-bit bar display offset.
constexpr int kCompanionBarOffset = 190;

constexpr uint16_t kViewSolo = 0x01;          // solo mode of this arrangement
constexpr uint16_t kViewTempoTrack = 0x02;    // tempo track on
constexpr uint16_t kViewTimeRuler = 0x04;     // positions as time; cleared when the window opens
constexpr uint16_t kViewWindowOpen = 0x08;
constexpr uint16_t kViewActivated = 0x10;     // current through its window
constexpr uint16_t kViewInspector = 0x20;     // inspector shown
constexpr uint16_t kViewMaximised = 0x40;     // the window's state bit 8, kept while inactive
constexpr uint16_t kViewSinglePart = 0x4000;  // one part box drawn outside a part-area redraw

constexpr uint16_t kScoreMark = 0x55A5;
constexpr int kViewImageBytes = 202;
constexpr int kTimeZoomSteps = 21;
constexpr int16_t kMinRowHeight = 13;
constexpr int16_t kMaxRowHeight = 42;
constexpr int32_t kSongEnd = 0xEA5A00;        // 10000 bars of 4/4
constexpr int32_t kFirstLeftTick = -1536;

// A bit of arrangementRedrawFlags asks the next run_arrangement_redraw for a region.
constexpr uint8_t kArrangeRedrawParts = 0x01;
constexpr uint8_t kArrangeRedrawTrackList = 0x02;
constexpr uint8_t kArrangeRedrawRuler = 0x08;
constexpr uint8_t kArrangeRedrawMuteCells = 0x10;    // alone: only every track's mute cell
constexpr uint8_t kArrangeRedrawInspector = 0x20;

// Shared by all arrangement code.
extern uint8_t arrangementRedrawFlags;
extern ArrangementView* activeView;           // the view whose window was activated last
extern int32_t currentQuantiseTicks;          // get_snap_ticks of the active quantiseIndex
