#pragma once
// Key commands of the transport: the shell's key dispatcher hands a command id of the
// accelerator and menu resources, with the modifier state it keeps, to these three. Ids
// 9181..9190 go to locator_memory_key (id - 9181); any other first to transport_key_command
// and, when that declines, to window_key_command, which sends a window command to the front
// window or runs a transport or track action itself. Remote MIDI commands take the same way
// (poll_transport_requests). User-interface thread only.

#include <cstdint>

struct ChildWindow;

// 1 handled, 0 declined.
int16_t transport_key_command(ChildWindow* window, int16_t id);
int16_t window_key_command(ChildWindow* window, int16_t id);
// Stores or recalls locator pair n (0..9) or mute set n, by the modifiers; always 1.
int16_t locator_memory_key(int16_t index);

// Stored locator pairs in the arrangement's companion record: left n at word 20 + n, right n
// at word 30 + n (the words the old-format conversion doubles as positions).
inline constexpr int kCompanionStoredLeft = 80;
inline constexpr int kCompanionStoredRight = 120;
inline constexpr int kStoredLocators = 10;

// What the key commands ask of the shell, the transport panel and the editors. Every entry
// is set; the defaults call the unit where it is built, else do the least harmless thing.
// Tests replace entries to see what the keys call.
struct KeyCommandLink {
    int16_t (*modifiers)();                             // 1 Ctrl, 2 Alt, 4 Shift
    int16_t (*page_keys_held)();                        // Page Up or Page Down held now
    // The panel's fast-forward (rewind) value pressed while test answers non-zero.
    void (*panel_forward_while)(int16_t (*test)());
    void (*panel_rewind_while)(int16_t (*test)());
    void (*panel_press_record)();
    void (*panel_press_play)();
    void (*panel_press_stop)();
    void (*panel_toggle_sync)();
    int16_t (*send_command_front)(int16_t code, int16_t argument);
    ChildWindow* (*transport_dialog)();                 // the classic transport dialog, or null
    int16_t (*window_usable)(ChildWindow* window);      // visible and enabled
    int16_t (*active_document_type)();                  // type mask of the active document window
    int16_t (*editing_options)();                       // the shell's editing options word
    void (*check_menu_item)(int16_t item, bool checked);   // in the main menu
    void (*insert_song_clipboard)();
    void (*apply_play_parameters)();
    // Earliest start and latest end of the arrangement's selected parts; the count of them.
    int16_t (*get_selection_bounds)(int16_t slot, int32_t* start, int32_t* end);
    void (*sync_shared_arrangement)();                  // the synchronisation of a shared arrangement
};
extern KeyCommandLink key_command_link;
void reset_key_command_link();

// The least form of get_selection_bounds, over the song records.
int16_t selected_parts_bounds(int16_t slot, int32_t* start, int32_t* end);
