/*
 * Records window procedure calls and translates message numbers to names and back. Constructing a
 * MessageTrace registers it in the shared state under the global lock. A call is then appended by
 * begin(), whose answer goes back to end() to fill in the result once the call has returned.
 * Positions keep counting across clear(), so a call begun before a clear cannot write into a later
 * entry. The entries have their own mutex, apart from the global one. The two name lookups search
 * one table in opposite directions.
 */
#include "platform/win/windows/trace.h"

#include <cstdio>

#include "platform/win/codes.h"
#include "platform/win/internal.h"

namespace plat::win {

namespace {

struct Named {
    uint32_t msg;
    const char* name;
};

// Both lookups scan this from the top and stop at the first match, so if a number or name stood
// here twice, the earlier row would win. A message without a row is still traced; it just prints
// as hex.
constexpr Named kNames[] = {
    {Msg::Null, "WM_NULL"},
    {Msg::Create, "WM_CREATE"},
    {Msg::Destroy, "WM_DESTROY"},
    {Msg::Move, "WM_MOVE"},
    {Msg::Size, "WM_SIZE"},
    {Msg::Activate, "WM_ACTIVATE"},
    {Msg::SetFocus, "WM_SETFOCUS"},
    {Msg::KillFocus, "WM_KILLFOCUS"},
    {Msg::Enable, "WM_ENABLE"},
    {Msg::SetRedraw, "WM_SETREDRAW"},
    {Msg::SetText, "WM_SETTEXT"},
    {Msg::GetText, "WM_GETTEXT"},
    {Msg::GetTextLength, "WM_GETTEXTLENGTH"},
    {Msg::Paint, "WM_PAINT"},
    {Msg::Close, "WM_CLOSE"},
    {Msg::QueryEndSession, "WM_QUERYENDSESSION"},
    {Msg::Quit, "WM_QUIT"},
    {Msg::QueryOpen, "WM_QUERYOPEN"},
    {Msg::EraseBkgnd, "WM_ERASEBKGND"},
    {Msg::SysColorChange, "WM_SYSCOLORCHANGE"},
    {Msg::EndSession, "WM_ENDSESSION"},
    {Msg::ShowWindow, "WM_SHOWWINDOW"},
    {Msg::WinIniChange, "WM_WININICHANGE"},
    {Msg::ActivateApp, "WM_ACTIVATEAPP"},
    {Msg::CancelMode, "WM_CANCELMODE"},
    {Msg::SetCursor, "WM_SETCURSOR"},
    {Msg::MouseActivate, "WM_MOUSEACTIVATE"},
    {Msg::ChildActivate, "WM_CHILDACTIVATE"},
    {Msg::GetMinMaxInfo, "WM_GETMINMAXINFO"},
    {Msg::DrawItem, "WM_DRAWITEM"},
    {Msg::MeasureItem, "WM_MEASUREITEM"},
    {Msg::SetFont, "WM_SETFONT"},
    {Msg::GetFont, "WM_GETFONT"},
    {Msg::WindowPosChanging, "WM_WINDOWPOSCHANGING"},
    {Msg::WindowPosChanged, "WM_WINDOWPOSCHANGED"},
    {Msg::Notify, "WM_NOTIFY"},
    {Msg::Help, "WM_HELP"},
    {Msg::ContextMenu, "WM_CONTEXTMENU"},
    {Msg::StyleChanging, "WM_STYLECHANGING"},
    {Msg::StyleChanged, "WM_STYLECHANGED"},
    {Msg::DisplayChange, "WM_DISPLAYCHANGE"},
    {Msg::GetIcon, "WM_GETICON"},
    {Msg::SetIcon, "WM_SETICON"},
    {Msg::NcCreate, "WM_NCCREATE"},
    {Msg::NcDestroy, "WM_NCDESTROY"},
    {Msg::NcCalcSize, "WM_NCCALCSIZE"},
    {Msg::NcHitTest, "WM_NCHITTEST"},
    {Msg::NcPaint, "WM_NCPAINT"},
    {Msg::NcActivate, "WM_NCACTIVATE"},
    {Msg::GetDlgCode, "WM_GETDLGCODE"},
    {Msg::NcMouseMove, "WM_NCMOUSEMOVE"},
    {Msg::NcLButtonDown, "WM_NCLBUTTONDOWN"},
    {Msg::NcLButtonUp, "WM_NCLBUTTONUP"},
    {Msg::NcLButtonDblClk, "WM_NCLBUTTONDBLCLK"},
    {Msg::NcRButtonDown, "WM_NCRBUTTONDOWN"},
    {Msg::NcRButtonUp, "WM_NCRBUTTONUP"},
    {Msg::NcRButtonDblClk, "WM_NCRBUTTONDBLCLK"},
    {Msg::NcMButtonDown, "WM_NCMBUTTONDOWN"},
    {Msg::NcMButtonUp, "WM_NCMBUTTONUP"},
    {Msg::NcMButtonDblClk, "WM_NCMBUTTONDBLCLK"},
    {Msg::KeyDown, "WM_KEYDOWN"},
    {Msg::KeyUp, "WM_KEYUP"},
    {Msg::Char, "WM_CHAR"},
    {Msg::DeadChar, "WM_DEADCHAR"},
    {Msg::SysKeyDown, "WM_SYSKEYDOWN"},
    {Msg::SysKeyUp, "WM_SYSKEYUP"},
    {Msg::SysChar, "WM_SYSCHAR"},
    {Msg::SysDeadChar, "WM_SYSDEADCHAR"},
    {Msg::InitDialog, "WM_INITDIALOG"},
    {Msg::Command, "WM_COMMAND"},
    {Msg::SysCommand, "WM_SYSCOMMAND"},
    {Msg::Timer, "WM_TIMER"},
    {Msg::HScroll, "WM_HSCROLL"},
    {Msg::VScroll, "WM_VSCROLL"},
    {Msg::InitMenu, "WM_INITMENU"},
    {Msg::InitMenuPopup, "WM_INITMENUPOPUP"},
    {Msg::MenuSelect, "WM_MENUSELECT"},
    {Msg::MenuChar, "WM_MENUCHAR"},
    {Msg::EnterIdle, "WM_ENTERIDLE"},
    {Msg::CtlColorEdit, "WM_CTLCOLOREDIT"},
    {Msg::MouseMove, "WM_MOUSEMOVE"},
    {Msg::LButtonDown, "WM_LBUTTONDOWN"},
    {Msg::LButtonUp, "WM_LBUTTONUP"},
    {Msg::LButtonDblClk, "WM_LBUTTONDBLCLK"},
    {Msg::RButtonDown, "WM_RBUTTONDOWN"},
    {Msg::RButtonUp, "WM_RBUTTONUP"},
    {Msg::RButtonDblClk, "WM_RBUTTONDBLCLK"},
    {Msg::MButtonDown, "WM_MBUTTONDOWN"},
    {Msg::MButtonUp, "WM_MBUTTONUP"},
    {Msg::MButtonDblClk, "WM_MBUTTONDBLCLK"},
    {Msg::MouseWheel, "WM_MOUSEWHEEL"},
    {Msg::ParentNotify, "WM_PARENTNOTIFY"},
    {Msg::EnterMenuLoop, "WM_ENTERMENULOOP"},
    {Msg::NextMenu, "WM_NEXTMENU"},
    {Msg::ExitMenuLoop, "WM_EXITMENULOOP"},
    {Msg::Sizing, "WM_SIZING"},
    {Msg::CaptureChanged, "WM_CAPTURECHANGED"},
    {Msg::Moving, "WM_MOVING"},
    {Msg::MdiActivate, "WM_MDIACTIVATE"},
    {Msg::EnterSizeMove, "WM_ENTERSIZEMOVE"},
    {Msg::ExitSizeMove, "WM_EXITSIZEMOVE"},
    {Msg::DropFiles, "WM_DROPFILES"},
    {Msg::QueryNewPalette, "WM_QUERYNEWPALETTE"},
    {Msg::PaletteChanged, "WM_PALETTECHANGED"},
    {Msg::User, "WM_USER"},
    {Msg::App, "WM_APP"},
};

}  // namespace

MessageTrace::MessageTrace() {
    detail::Guard lock(detail::mutex());
    detail::State& s = detail::state();
    // An older trace that was registered keeps its entries and stays usable, but the state no
    // longer points to it.
    s.trace = this;
    // Goes up with every construction, so the number tells two traces apart even when the second
    // is built at the address of the first.
    ++s.trace_serial;
}

MessageTrace::~MessageTrace() {
    detail::Guard lock(detail::mutex());
    detail::State& s = detail::state();
    // Unregisters only itself: if A was made and then B, the state points to B, and destroying A
    // must leave B in place.
    if (s.trace == this) s.trace = nullptr;
}

// Answers a copy taken under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<TraceEntry> MessageTrace::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void MessageTrace::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moves the base past the dropped entries before they go. With base_ 0 and 5 entries, base_
    // becomes 5 and the next begin() answers 5, so no index is handed out twice.
    base_ += entries_.size();
    entries_.clear();
}

// Appends the entry before the call has a result. Entries are thus ordered by when calls start,
// and a nested call stands after the one that made it.
size_t MessageTrace::begin(const TraceEntry& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(e);
    return base_ + entries_.size() - 1;
}

void MessageTrace::end(size_t index, intptr_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A call that outlives a clear() ends with an index below base_ and is dropped. With base_ 5,
    // index 3 is ignored and index 6 goes to entries_[1]. The first test also keeps the unsigned
    // subtraction from wrapping around.
    if (index >= base_ && index - base_ < entries_.size()) entries_[index - base_].result = result;
}

std::string message_name(uint32_t msg) {
    for (const Named& n : kNames)
        if (n.msg == msg) return n.name;
    // The longest text is "0x" with eight digits and the terminator, 11 bytes. Four digits is the
    // least width, not the most: 0x3FF prints as "0x03FF", 0x12345 as "0x12345".
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", msg);
    return buf;
}

// The match is exact and case-sensitive, and the hex text that message_name() makes is not read
// back. As WM_NULL is itself number 0, the answer 0 does not tell it from an unknown name.
uint32_t message_number(std::string_view name) {
    for (const Named& n : kNames)
        if (name == n.name) return n.msg;
    return 0;
}

}  // namespace plat::win
