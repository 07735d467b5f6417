#pragma once
// The File menu's song operations: new arrangement, open by type, save, revert, the Standard
// MIDI File import, and opening dropped, handed-over and command-line files by extension.

#include <cstdint>
#include <string>
#include "framework/ui/windows/classic_window.h"

// File type bits.
enum FileTypeBit : int16_t {
    kSongFileType = 2,
    kArrangementFileType = 4,
    kPartFileType = 8,
    kMidiFileType = 128,
    kPictureFileType = 256,
};

extern int16_t open_type_choice;    // the type last chosen in the Open dialog
extern int16_t open_filter_index;   // that type's bit number
extern std::string song_name;       // the current song's path (empty: none)
extern std::string last_loaded_song;
extern int16_t open_with_control;
// Whether the edition offers part files (set by the start-up from the edition switch).
extern bool part_files_offered;
// What the operations use of the layers above the shell (the program fills it; a null entry
// does nothing).
struct FileMenuLinks {
    bool (*control_key_down)();          // the Control key when a file is opened
    void (*locate)(int32_t position);     // the transport's locate
    void (*clear_thru_top_bits)();        // the two top bits of the sequencer's thru flags
    void (*end_mixer_automation)();       // the mixer windows' automation state
    void (*reset_song_settings)();        // the per-run values after a song load
};
extern FileMenuLinks file_menu_links;
// Ends the mixer automation state of the arrangement before a new one is made.
void end_mixer_automation();

int16_t free_arrangement_slot();
void new_arrangement();
void open_file();
int16_t load_by_type(int16_t type);
void revert_song();
void save_file(int16_t id);
int16_t import_midi_file(int16_t target, bool ask);
int16_t finish_midi_import(int16_t slot, bool into_current);
ChildWindow* open_arrangement_window(int16_t slot, int16_t argument);
void show_loaded_song();
void apply_song_settings();
int16_t choose_song_file(char* path, const char* pattern, const char* title);
int16_t choose_song_file_to_save(char* path, const char* pattern, const char* title);
int16_t choose_file_with_items(char* path, const char** filters, int16_t first_filter, const char* title);
int16_t choose_file_plain(char* path, const char* title);
int16_t open_by_name(const char* name);
int16_t open_by_name(const char* name, ChildWindow* window);
int16_t match_extension(const char* name, const char* pattern, char* out_path);
struct MainCommandLinks;
// Fills the song-file entries of the links that are null with these operations.
void fill_file_menu_links(MainCommandLinks& links);
