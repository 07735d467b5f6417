#pragma once
// The search for an audio file that is no longer at its stored path: first the song's folder
// and its "audio" subfolder, then the folders where earlier missing files turned up, then on
// request a walk over the drives or a file selector. Every candidate (a file of the same name)
// is shown with its dates before it is taken, unless the user chose to take files from known
// folders without asking. The user's answers to skip all further missing files and to take
// without asking last until the next song is loaded. Main thread only.
//
// Paths are Windows paths (platform/base/paths.h); drives are the letters of the drive map.

#include <cstdint>
#include <string>

inline constexpr int32_t kSearchFolderChars = 256;

// A node of the search folder list, and of the list that receives a search's result.
struct SearchFolderNode {
    SearchFolderNode* back;             // the node it was inserted after
    SearchFolderNode* next;
    char folder[kSearchFolderChars];    // always terminated
    int16_t use;                        // tried by a search of all folders
    int16_t song_folder;                // the song's folder or its "audio" subfolder
};

// Audio system texts of the search.
enum FileSearchText : int32_t {
    kTextCandidateQuestion = 24658,   // name; created y m d h min; changed y m d h min; path
    kTextAnswerYes = 24659,           // takes the candidate; yes to 24667 and 24668
    kTextAnswerNo = 24660,            // goes on; no to 24667 and 24668
    kTextAnswerSkip = 24661,          // gives up this file
    kTextWalkTitle = 24662,           // name
    kTextNotFoundQuestion = 24663,    // name
    kTextAnswerSearchDrives = 24664,
    kTextAnswerLocate = 24665,
    kTextLocateTitle = 24666,         // name
    kTextTakeFromFolder = 24667,      // folder
    kTextSkipAllFiles = 24668,
};

// How the drive of a letter is searched: only fixed, removable and unknown drives are walked.
enum class SearchDriveKind : int16_t { None, Unknown, Removable, Fixed, Network, CdRom, RamDisk };

// What the search asks of the user and of the machine; the defaults are the program's
// question boxes, progress box and file selector, the song file's path and the drive map.
struct FileSearchLinks {
    // The index (0 to 2) of the answer, anything else when no answer could be had.
    int16_t (*ask3)(const char* text, const char* first, const char* second, const char* third);
    int16_t (*ask)(const char* text, const char* first, const char* second);
    // The walk's progress box: opened (false when it could not be), shown or hidden, updated
    // with the folder searched and the progress in hundredths (false when the user cancelled).
    bool (*progress_open)(const char* title);
    void (*progress_show)(bool shown);
    bool (*progress_update)(const char* folder, int32_t hundredths);
    void (*progress_close)();
    // The path chosen in the file selector (Wave, AIFF, Slx types), empty when none was.
    std::string (*choose_file)(const char* title);
    const char* (*song_path)();
    SearchDriveKind (*drive_kind)(char letter);
    // Used clusters (total minus free) and bytes per cluster of a drive; false when the drive
    // cannot be read.
    bool (*drive_usage)(char letter, uint64_t* used_clusters, uint64_t* cluster_bytes);
    const char* (*text)(int32_t number);
};
FileSearchLinks& file_search_links();

// The full search for the file whose stored path is in the buffer: 1 with the found path in
// the buffer (the stored one when the file is where it was) and its modification time, or 0.
int16_t search_missing_audio_file(char* path, int32_t length, int32_t* modified);
// Shows the file selector at once: 1 with the chosen path when it names a file that exists.
int16_t locate_audio_file(char* path, int32_t length, int32_t* modified);
// Clears the skip-all and take-without-asking answers (a song is loaded).
void reset_missing_file_questions();
// Frees the search folder list (the audio system closes).
void free_search_folders();

// The folder part of a path is added: 0 when the list holds it already (ignoring case);
// kind 1 or 2 puts it at the front as a song folder, kind 0 at the end.
int16_t add_search_folder(const char* path, int16_t kind);
// The search folders in order (the head's successors); null when there are none.
const SearchFolderNode* search_folders();

// The text after the last backslash or colon, and the text before the last backslash (or up
// to and including a colon, or empty); both cut to length - 1 characters and terminated.
void path_file_name(const char* path, char* buffer, int32_t length);
void path_folder(const char* path, char* buffer, int32_t length);
