/*
 * Keeps the transport window's place and shown state in step with the settings store, the frame's
 * menu entry and the panel. The panel publishes its record here, and the place, visibility and
 * enable functions reach the window through that record. At start-up restore_transport_window
 * corrects the place, offers it to the store as the default and passes the stored state to
 * show_hide_transport, which sets transport_shown and informs the menu and the panel. Keys are
 * offered to the handlers in window_link in a fixed order.
 */
#include "shell/devices/transport_window.h"

#include <algorithm>

#include "platform/win/codes.h"
#include "platform/win/menus/menu.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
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
void (*panel_show)(bool on) = nullptr;

constexpr uint32_t kTransportMenuEntry = 820;
constexpr int16_t kFirstMemoryKey = 9181;
constexpr int16_t kLastMemoryKey = 9190;

}  // namespace

void set_transport_window_link(const TransportWindowLink& link) { window_link = link; }
void set_transport_panel_show(void (*show)(bool on)) { panel_show = show; }

void set_transport_window_record(ChildWindow* record) { published_record = record; }
ChildWindow* transport_window_record() { return published_record; }

pw::WinId transport_window() { return published_record != nullptr ? published_record->window : pw::WinId{}; }

void enable_transport_window(bool on)
{
    if (const pw::WinId window = transport_window())
        pw::enable_window(window, on);
}

namespace {

// The place a window moves to: a child's in its parent's client area, the panel's (a top-level
// window owned by the frame) on the screen.
WindowPlaceRecord place_of(pw::WinId window)
{
    const pw::Rect r = pw::window_rect(window);
    const pw::WinId parent = pw::parent(window);
    // A parent alone does not prove a child, since an owned top-level window can report its owner
    // here. The style bit decides whether the origin is converted.
    const bool child = (pw::window_style(window) & pw::Style::Child) != 0 && parent;
    const pw::Point at = child ? pw::screen_to_client(parent, {r.left, r.top}) : pw::Point{r.left, r.top};
    return {int16_t(at.x), int16_t(at.y), int16_t(r.width()), int16_t(r.height())};
}

// A top-level panel made before the frame took its place may lie off the screen: it then starts
// at the bottom left of the document area.
void bring_onto_screen(pw::WinId window)
{
    if ((pw::window_style(window) & pw::Style::Child) != 0 || !mdi_client)
        return;
    const pw::Rect r = pw::window_rect(window);
    const int screen_width = pw::metric(pw::Metric::CxScreen);
    const int screen_height = pw::metric(pw::Metric::CyScreen);
    // One edge outside is enough: a left of -1 moves the window.
    if (r.left >= 0 && r.top >= 0 && r.right <= screen_width && r.bottom <= screen_height)
        return;
    const pw::Rect area = pw::client_rect(mdi_client);
    // With a document area 700 high and a panel 60 high the top becomes 640, so both bottom edges
    // meet. Negative screen results are raised to 0.
    const pw::Point corner = pw::client_to_screen(mdi_client, {area.left, area.bottom - r.height()});
    pw::move_window(window, std::max(0, corner.x), std::max(0, corner.y), r.width(), r.height(), true);
}

}  // namespace

void restore_transport_window()
{
    const pw::WinId window = transport_window();
    if (!window)
        return;
    bring_onto_screen(window);
    // Taken after the move, so the default offered to the store is the corrected place.
    transport_place = place_of(window);
    const int16_t state = settings_io(kSettingsTransport, 0, intptr_t(window.v), &transport_place);
    // -1 means no stored state and 5 is the Win32 state SW_SHOW; other answers hide the window.
    show_hide_transport(state == -1 || state == 5 ? 1 : 0);
}

void save_transport_position(ChildWindow* window)
{
    if (window == nullptr)
        return;
    settings_io(kSettingsTransport, 1, intptr_t(window->window.v), &transport_place);
}

void show_hide_transport(int16_t how)
{
    ChildWindow* record = find_window(transport_window());
    bool shown = how == 1;
    // A toggle names no target state, so the result is read back from the window afterwards;
    // without a record it counts as hidden.
    if (how == -1) {
        toggle_window_visible(record);
        shown = record != nullptr && pw::is_visible(record->window);
    } else {
        show_or_hide_window(record, shown);
    }
    if (const pw::MenuId menu = pw::get_menu(frame_window))
        pw::modify_menu(menu, kTransportMenuEntry, pw::Mf::ByCommand | pw::Mf::String, kTransportMenuEntry,
                        common_text(shown ? 50 : 49));
    transport_shown = int16_t(shown ? 1 : 0);
    if (panel_show != nullptr)
        panel_show(shown);
}

int16_t transport_window_key(ChildWindow* window)
{
    // A running text entry comes first, so that typed keys do not trigger transport functions.
    if (window_link.text_entry_active != nullptr && window_link.text_entry_active())
        return 0;
    if (shared_key_code >= kFirstMemoryKey && shared_key_code <= kLastMemoryKey) {
        if (window_link.numbered_memory != nullptr)
            window_link.numbered_memory(int16_t(shared_key_code - kFirstMemoryKey));
        // The number keys count as taken even when no handler is installed.
        return 1;
    }
    if (window_link.transport_key != nullptr && window_link.transport_key(window) != 0)
        return 1;
    return window_link.second_key != nullptr ? window_link.second_key(window) : 0;
}
