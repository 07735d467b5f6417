#pragma once
// The overview files beside audio files: the audio file's path with everything from its last
// "." replaced by ".ovw".

#include <cstdint>

// Changes both paths' extensions to ".ovw" in place and renames the overview file; 1 when it
// was renamed.
int16_t rename_overview_file(char* old_path, char* new_path);
// Changes the path's extension to ".ovw" in place; 1 when such a file existed and was deleted.
int16_t delete_overview_file(char* path);
