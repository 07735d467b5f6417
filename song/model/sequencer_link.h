#pragma once
// What the song model asks of the layers above it (the sequencer, the editors and the
// shell's window list). The song library sits below them, so they reach it through this
// callback record, which they fill at start-up; every entry starts as a harmless default
// (clock stopped, nothing recording, no editor window open, no player made).

#include <cstdint>
#include <string>
#include <vector>
#include "song/model/records.h"

struct SongLink {
    // Sequencer.
    void (*setup_lists)();                       // first step of init_record_pools
    bool (*is_running)();                        // the clock runs
    bool (*is_recording)();                      // MIDI recording runs (transport bit 15)
    bool (*in_timer_task)();                     // called from inside a timer task
    void (*set_status_bits)(uint16_t bits);      // the sequencer's status word
    SlotPlayer* (*create_player)(int16_t slot);  // null when it cannot be made
    void (*unmute_player)(SlotPlayer* player);
    void (*remove_player)(SlotPlayer* player);   // marks it for removal
    void (*clear_slot_masks)(int16_t slot);      // own loop playback and the two others
    void (*end_editor_solo)();
    bool (*cycle_on)();                          // cycle playback of the transport
    bool (*slot_own_loop)(int16_t slot);         // the slot plays its own loop
    int32_t (*slot_loop_start)(int16_t slot);    // ticks
    int32_t (*slot_position)(int16_t slot);      // the slot's own current position, ticks
    int32_t (*play_position)();                  // ticks
    int32_t (*left_locator)();                   // ticks
    void (*refresh_thru)();                      // before an event is inserted in a played list
    void (*clear_editor_playback)();             // the two editor-playback words
    void (*record_slots)(int16_t slots[4]);      // -1 where not set
    void (*release_idle_record_slots)();
    void (*load_port_name_texts)();
    // Editors.
    void (*rebuild_record_slots)();
    // Shell.
    bool (*editor_window_open)();
    bool (*load_text_block)(int32_t block, std::vector<std::string>& texts);
    // Popup menu at a screen point: the chosen item's index, or -1.
    int16_t (*popup_menu)(int16_t x, int16_t y, const std::vector<std::string>& items, int16_t preselected);
};

extern SongLink song_link;

// Puts every entry back to its default.
void reset_song_link();
