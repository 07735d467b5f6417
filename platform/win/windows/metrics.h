#pragma once
// System metrics of the fixed classic profile and the non-client layout of a window.
//
// The sizes are those of the classic look at 96 dots per inch: a sizing frame of 4 pixels, a
// dialog frame of 3, a border of 1, a caption of 19 (18 of bar and 1 of line below it), a
// menu bar of 19, a 3-D client edge of 2 and scroll bars of 16. The screen size follows the
// emulated screen. One layout function (nc_layout) places every part of a window's frame, so
// that the default client rectangle, the hit test and the frame painting always agree.

#include <cstdint>

#include "platform/win/types.h"

namespace plat::win {

enum class Metric : int {
    CxScreen = 0,
    CyScreen = 1,
    CxVScroll = 2,
    CyHScroll = 3,
    CyCaption = 4,
    CxBorder = 5,
    CyBorder = 6,
    CxDlgFrame = 7,
    CyDlgFrame = 8,
    CyVThumb = 9,
    CxHThumb = 10,
    CxIcon = 11,
    CyIcon = 12,
    CxCursor = 13,
    CyCursor = 14,
    CyMenu = 15,
    CxFullScreen = 16,
    CyFullScreen = 17,
    CyKanjiWindow = 18,
    MousePresent = 19,
    CyVScroll = 20,
    CxHScroll = 21,
    Debug = 22,
    SwapButton = 23,
    CxMin = 28,
    CyMin = 29,
    CxSize = 30,
    CySize = 31,
    CxFrame = 32,
    CyFrame = 33,
    CxMinTrack = 34,
    CyMinTrack = 35,
    CxDoubleClk = 36,
    CyDoubleClk = 37,
    CxIconSpacing = 38,
    CyIconSpacing = 39,
    MenuDropAlignment = 40,
    CMouseButtons = 43,
    CxEdge = 45,
    CyEdge = 46,
    CxMinSpacing = 47,
    CyMinSpacing = 48,
    CxSmIcon = 49,
    CySmIcon = 50,
    CySmCaption = 51,
    CxSmSize = 52,
    CySmSize = 53,
    CxMenuSize = 54,
    CyMenuSize = 55,
    Arrange = 56,
    CxMinimized = 57,
    CyMinimized = 58,
    CxMaxTrack = 59,
    CyMaxTrack = 60,
    CxMaximized = 61,
    CyMaximized = 62,
    Network = 63,
    CleanBoot = 67,
    CxDrag = 68,
    CyDrag = 69,
    ShowSounds = 70,
    CxMenuCheck = 71,
    CyMenuCheck = 72,
    SlowMachine = 73,
    MidEastEnabled = 74,
    MouseWheelPresent = 75,
    XVirtualScreen = 76,
    YVirtualScreen = 77,
    CxVirtualScreen = 78,
    CyVirtualScreen = 79,
    CMonitors = 80,
    SameDisplayFormat = 81,
};

// The value of a metric; 0 for an index the profile does not know.
int metric(Metric m);
int metric(int index);
// The number of monitors the profile reports (Metric::CMonitors); 0 or less restores 1. The
// virtual screen stays the one emulated screen. reset_desktop restores the default.
void set_monitor_count(int count);

// Every part of a window's non-client area, in the coordinates of the window rectangle it
// was computed for. Absent parts are empty rectangles.
struct NcLayout {
    Rect window;
    int frame_x = 0, frame_y = 0;   // thickness of the outer frame (sizing, dialog or border)
    bool thick_frame = false;       // a sizing frame
    bool dialog_frame = false;      // a dialog (fixed) frame
    bool border = false;            // a one-pixel border only
    Rect caption;                   // the caption bar with its line below
    Rect caption_bar;               // the coloured bar only
    Rect sys_menu;                  // the system-menu icon
    Rect close, maximize, minimize, help;  // caption buttons
    Rect menu;                      // the menu bar
    Rect client_edge;               // outside of the 3-D client edge (the edge lies inside it)
    Rect vscroll, hscroll, size_box;
    Rect client;
};

// style and ex_style: Style:: and ExStyle:: bits; menu: the window shows a menu bar (menu_height
// pixels, 0 for the standard height); minimized: the window shows only its caption.
NcLayout nc_layout(Rect window, uint32_t style, uint32_t ex_style, bool menu, bool minimized = false,
                   int menu_height = 0);

// The window rectangle that gives the client rectangle `client`.
Rect adjust_window_rect(Rect client, uint32_t style, uint32_t ex_style, bool menu);

// The hit-test code of a point (same coordinates as window) over a window of that layout.
// sizable: the frame answers the sizing codes (it has a sizing frame and is not maximised).
int nc_hit_test(const NcLayout& layout, Point p, bool sizable);

}  // namespace plat::win
