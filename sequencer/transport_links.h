#pragma once
// What the transport commands ask of the units around them: the record control, locate and
// cycle, the input path and key commands, the arrangement views, the transport panel, the
// audio side, the devices and the shell's services. Every entry is set; the defaults do the
// least harmless thing (nothing, or the answer that lets the command go on), except those
// whose unit is built, which call it. The owners replace their entries when they start up;
// tests replace entries to see what the commands call.

#include <cstdint>

struct ChildWindow;
struct ArrangementView;   // the arrangement window's view record

// The panel's in-place value entry: what is edited, its range and the callback that shows
// every accepted number while the user types.
struct PanelValue {
    int16_t kind;         // value kind: 21 tempo, 23 signature, else a position
    int32_t value;
    int32_t minimum;
    int32_t maximum;
    void (*live)(const int32_t* value);
};

struct TransportLink {
    // Record control: type 1 record, 2 stop, 4 play; 1 accepted, 0 refused. The default
    // applies the status and permission changes of each type and starts or stops the clock.
    int16_t (*record_control)(int16_t type);

    // Locate, stop and cycle.
    void (*rebuild_cycle)();
    void (*apply_locators)(int32_t left, int32_t right);   // default: the sequencer's own
    void (*prepare_cycle_on)();
    void (*prepare_cycle_off)();
    void (*update_cycle_time)();

    // Outputs, input, key commands.
    void (*reset_all_outputs)();
    int16_t (*transport_key_command)(int16_t id);          // 1 handled
    int16_t (*window_key_command)(ChildWindow* window, int16_t id);
    int16_t (*remote_key_held)();                          // the key's entry in the input key table
    // Fast forward (1) or rewind (0) for as long as remote_key_held answers non-zero.
    void (*wind_while_held)(int16_t forward);
    int16_t (*remote_command)(int32_t message, int32_t unused);  // remote message to command id

    // Arrangement views and audio record tracks.
    ArrangementView* (*current_view)();
    int16_t (*view_has_document)(ArrangementView* view);
    int16_t (*view_flags)(ArrangementView* view);
    void (*set_view_fixed_tempo)(ArrangementView* view, int32_t tempo);
    void (*redraw_view_track)(ArrangementView* view, int16_t track);
    void (*deselect_view_parts)(ArrangementView* view);
    void (*update_arrangement_edit_menu)(ArrangementView* view, int16_t on);
    void (*arm_audio_record_tracks)(ArrangementView* view);
    void (*report_transport_status)(int16_t status);
    void (*set_arrangement_redraw)(int16_t bits);          // ORs bits into the redraw flags
    void (*update_left_locator_line)();
    void (*update_right_locator_line)();
    int32_t (*arrangement_end)(int16_t arrangement);       // -1 when the arrangement has none

    // Transport panel.
    int16_t (*panel_open)();
    void (*open_panel)();
    void (*close_panel)();
    void (*redraw_panel)();
    void (*show_position)(int32_t position);
    void (*show_locators)();
    void (*show_cycle)(int16_t on);
    void (*show_punch)(int16_t in, int16_t out);
    void (*show_tempo)(int32_t tempo, const char* text);
    void (*show_song_end)(int32_t end);                    // the position slider, value 4112
    int16_t (*enter_panel_value)(int16_t id, PanelValue* value);   // 1 when a value was entered

    // Audio side and devices.
    int16_t (*audio_record_ready)();
    // Before the clock starts from where it stands (TM 2): the audio side gets ready to start
    // there with it, which may take a moment (the engine's first reads from the disk).
    void (*prepare_audio_start)();
    void (*update_audio_event_positions)(int16_t how);
    void (*notify_devices_song_changed)();
    void (*hold_song_notifications)();
    void (*release_song_notifications)();
    void (*suspend_device_outputs)(int16_t on);

    // Shell and song model.
    void (*suspend_ui_effects)();    // the default also keeps the screen saver off for Record
    void (*restore_ui_effects)();
    int32_t (*smpte_to_ppq)(int32_t time);
    int16_t (*get_timer_step)();
    void (*delay_ticks)(int16_t n);
    void (*set_tempo_mode)(intptr_t map);                  // TM 27's argument: 0, -1, -2 or a map
    void (*set_undo_menu_text)(int32_t common_text, int16_t mode);   // text by its number
    void (*run_deferred_shell_work)();
    void (*ensure_free_event_blocks)(int32_t count);
    void (*compact_event_blocks)();
    int16_t (*program_started)();
    void (*show_memory_full)();
    void (*reset_edit_state)();
    void (*apply_sync_ports)(int16_t on);
    void (*apply_sync_settings)();
    void (*toggle_slot_auto_flags)();                      // the four per-slot auto flags
    void (*install_new_tempo_map)();                       // the map the sync side built
    const uint8_t* (*sync_tempo_map)();                    // the map pointer the sync side left
    void (*score_set_signature)(int32_t signature);
    // The two event words of a classic window, delivered to the framework view behind it.
    int16_t (*deliver_dialog_event)(ChildWindow* window, int16_t code, int16_t argument);

    // Windows.
    ChildWindow* (*front_window)();
    ChildWindow* (*front_document_window)();
    ChildWindow* (*find_window_of_type)(int32_t mask);
    int16_t (*modal_dialog_open)();
    void (*broadcast_command)(const int16_t args[16]);
    void (*broadcast_event)(int16_t event, const int16_t args[16]);
    int16_t (*send_window_event)(ChildWindow* window, int16_t event, const int16_t args[16]);
    void (*close_windows_of_type)(int32_t mask);
    void (*push_draw_target)(ChildWindow* window);
    void (*pop_draw_target)();
    void (*set_wait_cursor)(int16_t on);
};

extern TransportLink transport_link;
// Puts every entry back to its default.
void reset_transport_link();
