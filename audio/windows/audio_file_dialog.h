#pragma once
// Choosing audio files: the file selector with the audio panel (template 1613), whose format
// display names a selected file's rate, sample size and channels, size and length, and whose
// preview button plays the selected file while the engine is open; the
// chosen files that can be added (not in use, a length, 2 or 3 bytes a sample) as an import
// list; one file, or a loop file. User-interface thread only.

#include <cstdint>
#include <string>

struct AudioFileInfo;
struct AudioFileRecord;
struct ImportListNode;

// The four texts of the format display for a file of `bytes` bytes; `separator` is the
// user's decimal separator, put between digits in place of a point or comma.
struct FormatDisplay {
    std::string rate, sample, size, length;
};
FormatDisplay format_display(const AudioFileInfo& info, int64_t bytes, char separator);
// The locale's decimal separator; a comma when it gives none.
char user_decimal_separator();

// The selector with the audio panel: several files (`several` > 0, the result buffer's size
// in 256-byte units) or one; the selector's answer (0 cancelled).
int16_t audioFileDialog(char* buffer, int16_t several, const char** filters);
// The files chosen (Wave and AIFF) that can be added, as a new import list (null when none
// was); Shift held as the selector closes opens it again. Audio text 24701 once when a file
// could not be added.
ImportListNode* chooseAudioFiles();
// One file into `path` (260 bytes): true when chosen and it can be added.
bool chooseAudioFile(char* path);
// One file chosen (or the path handed over): a new import list of it; null with `pooled` set
// when the file is already in the pool, null (and the user told) when it cannot be added.
ImportListNode* chooseOneAudioFile(AudioFileRecord** pooled);
bool chooseLoopFile(char* path);
// A path handed over from outside (a drop): the next choice takes it instead of asking.
void hand_over_audio_path(const char* path);
