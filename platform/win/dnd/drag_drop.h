#pragma once
// Drag and drop between the windows of the desktop, and from the host into them.
//
// The protocol is the classic one, with its interfaces, result codes and numbers: a window
// registers a drop target (one per window, held with a reference until revoked or until the
// window goes); do_drag_drop runs the modal drag loop for a data object and a drop source on
// the calling thread: while the source lets it go on it follows the pointer, tells the target
// under it (the window under the pointer or its nearest ancestor with a target) DragEnter,
// DragOver and DragLeave, asks the source for feedback (the default cursors: the no-drop cursor
// for no effect, the arrow otherwise; the targets' answers count only as far as the source
// allows them) and ends with Drop on the target whose last answer
// allowed an effect, or with DragLeave. Mouse and key messages that arrive meanwhile belong to
// the drag; everything else is dispatched, so painting and timers go on.
//
// Data comes as formats: Text (CF_TEXT, CP1252 text with a terminating zero) and FileList
// (CF_HDROP, the drop-files block: a 20-byte header whose first word is the offset of the
// names, then the drop point, a non-client flag and a wide flag, then zero-terminated CP1252
// names ending with an empty one), each in a global memory block (mem::MemRef).
//
// What the host drops on the host window (files or text) is handed to the drop target under
// the pointer as such a data object, Enter, Over and then Drop (or Leave when the target
// allows no effect), from the window's own thread as it retrieves its messages; files go the
// WM_DROPFILES way (dropfiles.h) when no window there has a target. Blocks from a data object
// are outside input: their readers check every size.
//
// User-interface thread only, except where said.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/memory.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

namespace plat::dnd {

using com::Guid;
using com::HResult;
using win::Point;
using win::WinId;

// Limits on what comes from a data object or the host.
inline constexpr std::size_t kMaxTextBytes = 16u << 20;
inline constexpr std::size_t kMaxDroppedFiles = 4096;


// Clipboard formats.
inline constexpr uint16_t kCfText = 1;
inline constexpr uint16_t kCfHDrop = 15;
// Storage media, aspects.
inline constexpr uint32_t kTymedNull = 0;
inline constexpr uint32_t kTymedHGlobal = 1;
inline constexpr uint32_t kAspectContent = 1;
// Drop effects.
inline constexpr uint32_t kEffectNone = 0;
inline constexpr uint32_t kEffectCopy = 1;
inline constexpr uint32_t kEffectMove = 2;
inline constexpr uint32_t kEffectLink = 4;
// Key state bits of the drag calls.
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;
inline constexpr uint32_t kMkAlt = 0x0020;

// Results.
inline constexpr HResult kDropSDrop = 0x00040100;
inline constexpr HResult kDropSCancel = 0x00040101;
inline constexpr HResult kDropSUseDefaultCursors = 0x00040102;
inline constexpr HResult kDropENotRegistered = com::hresult(0x80040100);
inline constexpr HResult kDropEAlreadyRegistered = com::hresult(0x80040101);
inline constexpr HResult kDropEInvalidHwnd = com::hresult(0x80040102);
inline constexpr HResult kDvEFormatEtc = com::hresult(0x80040064);
inline constexpr HResult kDvETymed = com::hresult(0x80040069);

// Interface ids.
inline constexpr Guid kIidDropSource{0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidDropTarget{0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidEnumFormatEtc{0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct FormatEtc {
    uint16_t format = 0;
    void* device = nullptr;   // target device; always null here
    uint32_t aspect = kAspectContent;
    int32_t index = -1;
    uint32_t tymed = kTymedHGlobal;
};
// A format with no device, the content aspect, index -1 and a global block.
constexpr FormatEtc format_of(uint16_t format) { return FormatEtc{format, nullptr, kAspectContent, -1, kTymedHGlobal}; }

struct StgMedium {
    uint32_t tymed = kTymedNull;
    mem::MemRef hglobal;
    com::IUnknown* release = nullptr;  // frees the medium when set; else the block is freed
};
// Frees what a medium holds: Release on its release object, else the block; clears it.
void release_medium(StgMedium& medium);

struct IEnumFormatEtc : com::IUnknown {
    virtual HResult Next(uint32_t count, FormatEtc* out, uint32_t* fetched) = 0;
    virtual HResult Skip(uint32_t count) = 0;
    virtual HResult Reset() = 0;
    virtual HResult Clone(IEnumFormatEtc** out) = 0;

protected:
    ~IEnumFormatEtc() = default;
};

struct IDataObject : com::IUnknown {
    virtual HResult GetData(const FormatEtc& format, StgMedium* medium) = 0;
    virtual HResult GetDataHere(const FormatEtc& format, StgMedium* medium) = 0;
    virtual HResult QueryGetData(const FormatEtc& format) = 0;
    virtual HResult GetCanonicalFormatEtc(const FormatEtc& in, FormatEtc* out) = 0;
    virtual HResult SetData(const FormatEtc& format, StgMedium* medium, int release) = 0;
    // direction 1: the formats GetData serves.
    virtual HResult EnumFormatEtc(uint32_t direction, IEnumFormatEtc** out) = 0;
    virtual HResult DAdvise(const FormatEtc& format, uint32_t flags, com::IUnknown* sink, uint32_t* connection) = 0;
    virtual HResult DUnadvise(uint32_t connection) = 0;
    virtual HResult EnumDAdvise(com::IUnknown** out) = 0;

protected:
    ~IDataObject() = default;
};

struct IDropSource : com::IUnknown {
    // escape: Esc was pressed since the last call; keys: Mk bits held now.
    virtual HResult QueryContinueDrag(int escape, uint32_t keys) = 0;
    virtual HResult GiveFeedback(uint32_t effect) = 0;

protected:
    ~IDropSource() = default;
};

struct IDropTarget : com::IUnknown {
    // Points are in screen coordinates; effect comes in as what the source allows and goes
    // out as what the target would do.
    virtual HResult DragEnter(IDataObject* data, uint32_t keys, Point screen, uint32_t* effect) = 0;
    virtual HResult DragOver(uint32_t keys, Point screen, uint32_t* effect) = 0;
    virtual HResult DragLeave() = 0;
    virtual HResult Drop(IDataObject* data, uint32_t keys, Point screen, uint32_t* effect) = 0;

protected:
    ~IDropTarget() = default;
};

// kOk with a reference taken; kDropEInvalidHwnd for no window, kDropEAlreadyRegistered when
// the window has a target, kInvalidArg for a null target.
HResult register_drag_drop(WinId win, IDropTarget* target);
// Releases the window's target; kDropENotRegistered when it has none.
HResult revoke_drag_drop(WinId win);
// The target registered for the window (no reference added), null when none; a window that
// went without revoking its target still names it.
IDropTarget* drop_target_of(WinId win);
// The window under the screen point that has a target, walking up from the deepest window
// there; null when none.
WinId drop_window_at(Point screen);

// The modal drag loop. kDropSDrop with the effect the target's Drop reported, or
// kDropSCancel with kEffectNone when the source cancelled or no target took the drop;
// kInvalidArg for a null object, source or effect, kUnexpected when a drag runs already.
HResult do_drag_drop(IDataObject* data, IDropSource* source, uint32_t allowed, uint32_t* effect);
// Whether a drag loop runs now.
bool drag_running();

// Data objects of the layer's own, with a count of 1 for the caller: one format each.
// Files are Windows paths (CP1252); text is CP1252.
IDataObject* make_file_list_data(const std::vector<std::string>& files, Point point);
IDataObject* make_text_data(std::string_view text);

// A new drop-files block for the names, or null when it cannot be made.
mem::MemRef make_drop_block(const std::vector<std::string>& files, Point point);
// Readers of a drop-files block from anywhere: a block that is not one (too small, offset
// outside it, names without their end) has no files.
uint32_t dropped_count(mem::MemRef drop);
// The name at the index; empty when there is none. Each call reads the block up to that
// name: a reader of many names takes them all at once with dropped_files.
std::string dropped_file(mem::MemRef drop, uint32_t index);
std::vector<std::string> dropped_files(mem::MemRef drop);
Point dropped_point(mem::MemRef drop);
// A text block: the characters up to the first zero or the end of the block, at most
// max_bytes of them; false for a stale block.
bool read_text_block(mem::MemRef block, std::string* out, std::size_t max_bytes = kMaxTextBytes);
// A new block with the text and a terminating zero, or null.
mem::MemRef make_text_block(std::string_view text);

// What the host dropped on the host window at a screen point: absolute host paths (UTF-8),
// of which those that no drive maps are left out, or UTF-8 text. Queued on the calling thread
// (the one that owns the host window and the desktop's windows) and delivered when it next
// dispatches its messages. Whether anything was queued.
bool host_drop_files(Point screen, const std::vector<std::string>& host_paths);
bool host_drop_text(Point screen, std::string_view utf8);

}  // namespace plat::dnd
