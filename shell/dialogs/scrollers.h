#pragma once
// Scroll bars of classic windows: a system scroll bar described by a Scroller record the
// window owns, optionally with a zoom slider (a trackbar in a static container at the bar's
// end); the scroll and trackbar messages turned into mouse presses on the owner and into
// actions.

#include <cstdint>
#include "platform/win/types.h"

struct ChildWindow;

struct Scroller {
    int16_t rect[4];      // left, top, right, bottom in the owner window
    int16_t flags;        // kScrollerHorizontal, kScrollerZoom
    int32_t position;
    int32_t minimum;
    int32_t maximum;
    int32_t page;         // thousandths of the range the thumb shows
    int32_t line_step;
    int32_t page_step;
    // Told after the position or the zoom changed; answers the pixels the content moved.
    int32_t (*scrolled)(Scroller* scroller);
    void* zoom_user_data;
    ChildWindow* owner;
    plat::win::WinId scroll_bar;
    plat::win::WinId trackbar;
    int32_t zoom;
    int32_t zoom_minimum;
    int32_t zoom_maximum;
    void (*zoom_callback)(void* user_data, int32_t change);
    plat::win::WinId container;
};

inline constexpr int16_t kScrollerHorizontal = 0x1;
inline constexpr int16_t kScrollerZoom = 0x10;

// Actions decoded from the last scroll message.
enum ScrollAction : int16_t {
    kScrollNone = 0,
    kScrollThumbTrack = 1,
    kScrollLineUp = 2,
    kScrollLineDown = 3,
    kScrollPageUp = 4,
    kScrollPageDown = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollThumbPosition = 8,
    kScrollEnd = 9,
    kZoomDown = 10,
    kZoomUp = 11,
    kZoomThumbTrack = 12,
    kZoomTop = 13,
    kZoomBottom = 14,
    kZoomThumbPosition = 15,
    kZoomEnd = 16,
};

int32_t scroller_ctl(int16_t operation, Scroller* scroller, int32_t argument);
void scroller_scroll(Scroller* scroller, int16_t action, void (*callback)(void* user_data, int32_t change),
                     void* user_data);
// A scroll message (WM_HSCROLL / WM_VSCROLL) from a scroll bar or trackbar of a classic window.
void scroll_message(plat::win::WinId window, uint32_t message, uintptr_t code_word, plat::win::WinId control);

// The message translation's shared state (tests read it).
struct ScrollState {
    uint16_t code = 0;
    uint16_t thumb = 0;
    int16_t source = 0;  // 0 unknown, 1 scroll bar, 2 trackbar
    Scroller* current = nullptr;
    bool tracking = false;
    int32_t press_position = -1;  // the trackbar's position at the last press, or -1
};
ScrollState& scroll_state();
