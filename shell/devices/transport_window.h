#pragma once
// The classic transport window's place and visibility, kept in settings group 1 across runs,
// the Window menu's show/hide entry (820) that follows it, and the window's key handling,
// which hands the keys to the sequencer's transport handlers. User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"
#include "shell/start/settings_store.h"

// The transport panel publishes its classic record while it exists (null withdraws it);
// transport_window and enable_transport_window (shell/start/pending_services.h) act on it.
void set_transport_window_record(ChildWindow* record);
ChildWindow* transport_window_record();

// The transport window's position record (outer rectangle, frame client coordinates).
extern WindowPlaceRecord transport_place;
// Whether the transport window is shown.
extern int16_t transport_shown;

// Start-up: its current rectangle as the default, the stored place and state; shown when no
// state was stored or the stored state is visible, else hidden.
void restore_transport_window();
void save_transport_position(ChildWindow* window);
// -1 toggles the window, 0 hides it, 1 shows it; the menu entry's text, the record and the
// panel follow.
void show_hide_transport(int16_t how);
int16_t transport_window_key(ChildWindow* window);
// The transport panel's own show and hide, which its views follow; set while the panel exists
// (null: none). show_hide_transport calls it with the state it leaves.
void set_transport_panel_show(void (*show)(bool on));

// The sequencer's and the transport panel's side; every entry may stay null.
struct TransportWindowLink {
    void (*numbered_memory)(int16_t memory) = nullptr;          // key commands 9181..9190 as 0..9
    int16_t (*transport_key)(ChildWindow* window) = nullptr;    // non-zero when it took the key
    int16_t (*second_key)(ChildWindow* window) = nullptr;       // its answer is the window's
    bool (*text_entry_active)() = nullptr;                      // the window's text entry runs
};
void set_transport_window_link(const TransportWindowLink& link);
