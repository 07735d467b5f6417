#pragma once
// The File menu's song operations: new arrangement, open by type, save and export, revert, the
// Standard MIDI File import, and opening dropped, handed-over and command-line files by
// extension. A song that does not load leaves the song in memory as it was (the song file
// replaces it only when the whole file checked out); its windows open again.

#include <cstdint>
#include <string>
#include "framework/ui/windows/classic_window.h"
#include "song/model/records.h"

// File type bits.
enum FileTypeBit : int16_t {
    kSongFileType = 2,
    kArrangementFileType = 4,
    kPartFileType = 8,
    kMidiFileType = 128,
    kPictureFileType = 256,
    kWaveFileType = 257,
    kAiffFileType = 258,
    kLoopFileType = 259,
    kTrackFileType = 260,
};

extern int16_t open_type_choice;    // the type last chosen in the Open dialog
extern int16_t open_filter_index;   // that type's bit number
extern std::string song_name;       // the current song's path (empty: none)
extern std::string last_loaded_song;
extern int16_t open_with_control;
// The audio import path the audio and loop file importers read; they empty it when they took
// the file.
extern char audio_import_path[260];
// What the operations use of the layers above the shell (the program fills what exists; a
// null entry does nothing, and an importer that is missing refuses its file).
struct FileMenuLinks {
    void (*locate)(int32_t position);     // the transport's locate
    void (*stop_transport)();             // stops the transport when it plays or records
    void (*clear_thru_top_bits)();        // the two top bits of the sequencer's thru flags
    void (*end_mixer_automation)();       // the mixer windows' automation state
    void (*reset_edit_state)();           // the MIDI edit functions' state before a song load
    void (*reset_run_values)();           // the sequencer's per-run values after a song load
    void (*apply_click_settings)();       // the song's click settings
    void (*refresh_audio_mixer)();        // the audio mixer's state after a song load
    // The song's master-track switch through the transport's master-track command.
    void (*toggle_master_track)();
    void (*clip_clear)(int16_t clipboard);    // empties an internal clipboard
    void (*clear_arrangement_redraw)();       // the arrangement window's redraw flags
    void (*redraw_arrangement_window)();      // a full redraw of the arrangement window
    // The parts the arrangement window has selected (Export Part); null or 0: none.
    int16_t (*selected_parts)(TrackRecord** parts, int16_t room);
    // The part background picture: 1 loaded, 0 refused.
    int16_t (*load_part_background)(const char* file, int16_t quiet);
    // The audio file import (.wav, .aif) and the loop and track imports for a window.
    void (*import_audio_file)(ChildWindow* window);
    int16_t (*import_loop_file)(ChildWindow* window, int16_t from_window);
    int16_t (*import_track_file)(ChildWindow* window, int16_t from_window);
};
extern FileMenuLinks file_menu_links;
// Ends the mixer automation state of the arrangement before a new one is made.
void end_mixer_automation();

// The song slots' remembered files (260 characters each), allocated at start-up (0 when
// memory runs out, which stops the start) with the song files' texts and boxes through the
// shell's; freed at shut-down.
extern char* arrangement_paths[16];
int16_t alloc_arrangement_paths();
void free_arrangement_paths();
void install_song_file_shell(bool on);

int16_t free_arrangement_slot();
void new_arrangement();
void open_file();
int16_t load_by_type(int16_t type);
void revert_song();
// 104 Save, 105 Save As, 110 Export Arrangement (the current one), 121 Export Part (the
// arrangement window's selected parts).
void save_file(int16_t id);
// Save: the song under its own name, or under a name chosen when it has none; 1 saved.
int16_t save_current_song();
int16_t import_midi_file(int16_t target, bool ask);
int16_t finish_midi_import(int16_t slot, bool into_current);
ChildWindow* open_arrangement_window(int16_t slot, int16_t argument);
void show_loaded_song();
void apply_song_settings();
// The file selector in open (or save) mode for the pattern: the choice (0 when cancelled).
int16_t choose_song_file(char* path, const char* pattern, const char* title);
int16_t choose_song_file_to_save(char* path, const char* pattern, const char* title);
int16_t choose_file_with_items(char* path, const char** filters, int16_t first_filter, const char* title);
int16_t choose_file_plain(char* path, const char* title);
// Opens a dropped, handed-over or command-line file by its extension: 1 handled, 0 not.
int16_t open_by_name(const char* name);
int16_t open_by_name(const char* name, ChildWindow* window);
int16_t match_extension(const char* name, const char* pattern, char* out_path);
struct MainCommandLinks;
// Fills the song-file entries of the links that are null with these operations.
void fill_file_menu_links(MainCommandLinks& links);
