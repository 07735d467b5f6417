#pragma once
// Modal dialogs of the score worked with scripted mouse and keys on the headless frame, as a
// user works them: the dialog items' drawing and presses as the program's start-up installs
// them, a step to run once the next dialog is up, and the points and steps of a script.

#include <cstring>
#include <functional>
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/event_links.h"

namespace scoredialogs {

namespace pw = plat::win;

// What the test does once the dialog is up (the window layer's after-create hook).
inline std::function<void(ChildWindow*)> when_up;
inline void (*outer_after_create)(ChildWindow*) = nullptr;
inline ShellEventLinks kept_links{};

inline void install()
{
    kept_links = shell_event_links();
    install_classic_layer(true);
    install_dialog_item_links();
    dialog_runner() = DialogRunner{};
    dialog_item_state() = DialogItemState{};
    ShellEventLinks links = shell_event_links();
    outer_after_create = links.after_create;
    links.after_create = [](ChildWindow* w) {
        if (outer_after_create != nullptr)
            outer_after_create(w);
        if (when_up) {
            auto run = std::move(when_up);
            when_up = nullptr;
            run(w);
        }
    };
    set_shell_event_links(links);
}

inline void remove()
{
    when_up = nullptr;
    pw::script_clear();
    set_shell_event_links(kept_links);
    install_classic_layer(false);
}

// The middle of an item's control on the screen.
inline pw::Point middle(ChildWindow* w, int16_t id)
{
    const pw::Rect r = pw::window_rect(item_window(w, id));
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// User steps, each a little after the one before, from now on.
struct Script {
    uint32_t at = plat::clock_ms() + 20;
    void click(pw::Point p)
    {
        pw::script_click(at, p);
        at += 150;
    }
    void key(uint16_t vk)
    {
        pw::script_key(at, vk, true);
        pw::script_key(at + 5, vk, false);
        at += 100;
    }
    void text(const char* typed)
    {
        pw::script_text(at, typed);
        at += 100 + 5 * uint32_t(std::strlen(typed));
    }
    // A popup list's menu entry, the entry-th from the top with the arrow keys.
    void choose(pw::Point list, int entry)
    {
        click(list);
        for (int i = 0; i < entry; ++i)
            key(pw::Vk::Down);
        key(pw::Vk::Return);
    }
};

}  // namespace scoredialogs
