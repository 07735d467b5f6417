#pragma once
// Windows: creation and destruction with their message order, the window tree (parent,
// owner, z-ordered children), text, data words, subclassing, and the questions callers ask
// about windows (where, which, what state).
//
// Creation sends WM_GETMINMAXINFO (windows with a sizing frame, overlapped windows), WM_NCCREATE,
// WM_NCCALCSIZE, WM_CREATE, WM_SIZE and WM_MOVE, then WM_PARENTNOTIFY to the parent of a
// child, and shows the window when it has Style::Visible. Destruction hides the window
// (activation and focus move on), destroys owned windows, sends WM_DESTROY to the window and
// then to its children (parents before children) and WM_NCDESTROY to the children and last
// to the window. Only the thread that made a window may destroy it. Top-level windows are
// children of the desktop window, which covers the screen.
// Coordinates: a window's rectangle is kept in its parent's client coordinates (screen
// coordinates for top-level windows); window_rect answers screen coordinates.

#include <climits>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace plat::win {

inline constexpr int kUseDefault = INT_MIN;  // a default position or size

struct CreateInfo {
    uint32_t ex_style = 0;
    std::string class_name;
    std::string title;
    uint32_t style = 0;
    int x = kUseDefault, y = kUseDefault;
    int width = kUseDefault, height = kUseDefault;
    WinId parent;               // the parent of a child window, the owner of another
    uintptr_t id_or_menu = 0;   // child id, or the menu of a top-level window
    uintptr_t instance = 0;
    void* param = nullptr;      // CreateStruct::create_params
};

// Null with the last error set: CannotFindClass, InvalidWindowHandle (bad parent),
// InvalidParameter (a child without parent); also when WM_NCCREATE answered 0 or WM_CREATE -1.
WinId create_window(const CreateInfo& info);
bool destroy_window(WinId win);
bool is_window(WinId win);
WinId desktop_window();
// The thread that owns the window (0 for the desktop and for no window).
uint64_t window_thread(WinId win);

// Text through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH (CP1252 bytes).
bool set_window_text(WinId win, std::string_view text);
std::string window_text(WinId win);
int window_text_length(WinId win);
// The stored text, without asking the window procedure.
std::string internal_window_text(WinId win);

// Window data: a Gwl:: index, or a byte offset into the window's extra bytes (4 bytes,
// sign-extended; the _ptr forms 8 bytes). Setting answers the previous value; an index out
// of range answers 0 with the last error InvalidIndex. Gwl::Style and Gwl::ExStyle send
// WM_STYLECHANGING and WM_STYLECHANGED; the frame changes only with Swp::FrameChanged.
intptr_t window_long(WinId win, int index);
intptr_t set_window_long(WinId win, int index, intptr_t value);
intptr_t window_long_ptr(WinId win, int index);
intptr_t set_window_long_ptr(WinId win, int index, intptr_t value);
uint32_t window_style(WinId win);
uint32_t window_ex_style(WinId win);
// Subclassing: answers the previous procedure, which the new one passes messages on to
// with call_window_proc.
WndProc set_window_proc(WinId win, WndProc proc);
intptr_t call_window_proc(WndProc proc, WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);

// The tree. parent() answers the parent of a child window and the owner of any other.
WinId parent(WinId win);
// Answers the previous parent; null parent makes the window top-level.
WinId set_parent(WinId win, WinId new_parent);
WinId ancestor(WinId win, int how);  // Ga::
WinId get_window(WinId win, int cmd);  // Gw::
bool is_child(WinId parent, WinId win);  // win descends from parent through child links
// Top-level windows by class and title (empty: any), compared without regard to case.
WinId find_window(std::string_view class_name, std::string_view title);
// Children of parent (null: top-level windows) after `after` (null: from the first).
WinId find_window_ex(WinId parent, WinId after, std::string_view class_name, std::string_view title);
// Top-level windows in z-order, topmost first; stops when f answers false.
void enum_windows(const std::function<bool(WinId)>& f);
// Every descendant, each child followed by its own descendants.
void enum_child_windows(WinId parent, const std::function<bool(WinId)>& f);
// Children of parent (null: top-level windows) in z-order, topmost first.
std::vector<WinId> z_order(WinId parent = {});

// Geometry.
Rect window_rect(WinId win);   // screen coordinates
Rect client_rect(WinId win);   // client coordinates: (0, 0, width, height)
Point client_to_screen(WinId win, Point p);
Point screen_to_client(WinId win, Point p);
// From the client coordinates of `from` into those of `to` (null: the screen).
bool map_window_points(WinId from, WinId to, std::span<Point> points);
// The deepest visible window under a screen point; a disabled child gives its parent, a
// window of the calling thread that answers WM_NCHITTEST with Ht::Transparent gives way to
// the one below.
WinId window_from_point(Point screen);
// The child under a point of the parent's client area (Cwp:: flags), the parent itself when
// no child is there, null outside the parent.
WinId child_window_from_point(WinId parent, Point client, uint32_t flags = 0);

// State.
bool is_visible(WinId win);    // the window and all its ancestors have Style::Visible
bool is_enabled(WinId win);
bool is_zoomed(WinId win);
bool is_iconic(WinId win);
// Sends WM_ENABLE when the state changes; disabling takes the focus and the capture away
// from the window. Answers whether the window was disabled before.
bool enable_window(WinId win, bool enable);

}  // namespace plat::win
