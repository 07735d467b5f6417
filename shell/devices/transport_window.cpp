#include "shell/devices/transport_window.h"

#include "platform/win/codes.h"
#include "platform/win/menus/menu.h"
#include "platform/win/windows/window.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"

namespace pw = plat::win;

WindowPlaceRecord transport_place = {};
int16_t transport_shown = 1;

namespace {

TransportWindowLink window_link;
ChildWindow* published_record = nullptr;

constexpr uint32_t kTransportMenuEntry = 820;
constexpr int16_t kFirstMemoryKey = 9181;
constexpr int16_t kLastMemoryKey = 9190;

}  // namespace

void set_transport_window_link(const TransportWindowLink& link) { window_link = link; }

void set_transport_window_record(ChildWindow* record) { published_record = record; }
ChildWindow* transport_window_record() { return published_record; }

pw::WinId transport_window() { return published_record != nullptr ? published_record->window : pw::WinId{}; }

void enable_transport_window(bool on)
{
    if (const pw::WinId window = transport_window())
        pw::enable_window(window, on);
}

void restore_transport_window()
{
    const pw::WinId window = transport_window();
    if (!window)
        return;
    const pw::Rect r = pw::window_rect(window);
    const pw::WinId parent = pw::parent(window);
    const pw::Point at = parent ? pw::screen_to_client(parent, {r.left, r.top}) : pw::Point{r.left, r.top};
    transport_place = {int16_t(at.x), int16_t(at.y), int16_t(r.width()), int16_t(r.height())};
    const int16_t state = settings_io(kSettingsTransport, 0, intptr_t(window.v), &transport_place);
    set_transport_hidden(state == -1 || state == 5 ? 0 : 1);
}

void save_transport_window(ChildWindow* window)
{
    if (window == nullptr)
        return;
    settings_io(kSettingsTransport, 1, intptr_t(window->window.v), &transport_place);
}

void set_transport_hidden(int16_t hidden)
{
    ChildWindow* record = find_window(transport_window());
    if (hidden == -1) {
        toggle_window_visible(record);
        hidden = int16_t(record == nullptr || !pw::is_visible(record->window));
    } else {
        show_or_hide_window(record, hidden == 0);
    }
    if (const pw::MenuId menu = pw::get_menu(frame_window))
        pw::modify_menu(menu, kTransportMenuEntry, pw::Mf::ByCommand | pw::Mf::String, kTransportMenuEntry,
                        common_text(hidden != 0 ? 49 : 50));
    transport_shown = int16_t(hidden == 0);
}

int16_t transport_window_key(ChildWindow* window)
{
    if (window_link.text_entry_active != nullptr && window_link.text_entry_active())
        return 0;
    if (shared_key_code >= kFirstMemoryKey && shared_key_code <= kLastMemoryKey) {
        if (window_link.numbered_memory != nullptr)
            window_link.numbered_memory(int16_t(shared_key_code - kFirstMemoryKey));
        return 1;
    }
    if (window_link.transport_key != nullptr && window_link.transport_key(window) != 0)
        return 1;
    return window_link.second_key != nullptr ? window_link.second_key(window) : 0;
}
