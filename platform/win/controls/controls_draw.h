#pragma once
// What the standard controls (button, static, edit, tool-tip) share: their per-window
// records, the talk with the parent (notifications in WM_COMMAND, the colour questions) and
// the drawing of the classic look (fonts, grey text, painting now or in WM_PAINT).
//
// A control's record lives from WM_NCCREATE to WM_NCDESTROY. It is kept in a table of the
// unit rather than in the window's data words, which belong to the program (subclassing code
// stores its own pointers there). Any send to another window may destroy the control, so
// code that goes on after a send looks its record up again and stops when it is gone.

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "platform/win/windows/window.h"

namespace plat::win::controls {

template <class T> class Records {
public:
    // A fresh record for the window; forgets records of windows that are gone without
    // their last message (a desktop reset destroys windows silently).
    T* create(WinId win) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = map_.begin(); it != map_.end();)
            it = is_window(WinId{it->first}) ? std::next(it) : map_.erase(it);
        auto& slot = map_[win.v];
        slot = std::make_unique<T>();
        return slot.get();
    }
    T* get(WinId win) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = map_.find(win.v);
        return it == map_.end() ? nullptr : it->second.get();
    }
    void remove(WinId win) {
        std::unique_ptr<T> gone;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = map_.find(win.v);
        if (it == map_.end()) return;
        gone = std::move(it->second);
        map_.erase(it);
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint32_t, std::unique_ptr<T>> map_;
};

// The control's font, or the system font when none was set.
gfx::GdiId font_or_default(gfx::GdiId font);

// The window that hears of the control: its parent (the owner of a top-level control).
WinId notify_target(WinId win);
// WM_COMMAND with the control id and a notification code to the parent.
void notify_parent(WinId win, uint16_t code);

// Asks the parent for the colours of the control (a WM_CTLCOLOR* message): sets the text
// and background colours of dc and answers the brush for the background. An answer that is
// not a brush gets the default colours of that message instead.
gfx::GdiId ask_colors(WinId win, uint32_t msg, gfx::DcId dc);

// Text in the classic look: the DC's text colour when enabled, embossed grey (highlight
// under shadow, one pixel apart) when disabled. format: dt:: flags.
void draw_text_state(gfx::DcId dc, std::string_view text, Rect r, uint32_t format, bool enabled);

// Paints the control now through a window DC (for state changes that should show at
// once), when the window is visible.
void paint_now(WinId win, void (*paint)(WinId, gfx::DcId));
// Answers WM_PAINT through paint.
void paint_message(WinId win, void (*paint)(WinId, gfx::DcId));

}  // namespace plat::win::controls
